// One running manager per settings file: the single-instance lock, the local socket through
// which a second start passes "SHOWSERVICEWINDOW" to the running instance, and the hand-over of
// SIGTERM/SIGINT into the event loop. Lock and socket live in the station's run folder
// (StationRunFolder: the installation root's "run" folder, whoever starts the manager).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class TEventLoop;
class TNamedMutexLock;

class TZarnInstance {
 public:
  // Request text of the service-window switch on the socket.
  static constexpr const char* REQUEST_SHOW_SERVICE_WINDOW = "SHOWSERVICEWINDOW";
  // A client that connects but sends nothing is dropped after this time.
  static constexpr int CLIENT_TIMEOUT_MS = 1000;
  static constexpr int MAX_REQUEST_SIZE = 64;

  explicit TZarnInstance(const std::string& sSettingsFile);
  ~TZarnInstance();
  TZarnInstance(const TZarnInstance&) = delete;
  TZarnInstance& operator=(const TZarnInstance&) = delete;

  // Blocks SIGTERM and SIGINT for the whole process; call first in main, before any thread.
  static void BlockTerminationSignals();

  // Takes the single-instance lock; false when another instance holds it.
  bool Acquire();
  // Passes the request to the running instance; false (with a reason) when there is none.
  bool SendRequest(const std::string& sRequest, std::string& sError) const;

  // Serves the socket and the termination signals on a helper thread. A socket request is
  // posted into the loop (its handler runs on the loop's thread); OnSignal runs on the helper
  // thread, so that a signal is noticed while the loop's thread is held, and must be thread-safe.
  void StartListening(TEventLoop& Loop, std::function<void()> OnShowServiceWindow, std::function<void(int)> OnSignal);
  void Stop();

  // The folder of the lock and the socket: the installation root's "run" folder; "" when it
  // is not fit for locks (IsSafeRunFolder; then Acquire fails).
  const std::string& RunFolder() const { return FRunFolder; }
  const std::string& SocketPath() const { return FSocketPath; }
  const std::string& MutexName() const { return FMutexName; }

 private:
  void Serve(TEventLoop& Loop, std::function<void()> OnShow, std::function<void(int)> OnSignal);
  void HandleClient(int fd, TEventLoop& Loop, const std::function<void()>& OnShow);

  std::string FMutexName;
  std::string FRunFolder;
  std::string FSocketPath;
  std::unique_ptr<TNamedMutexLock> FLock;
  int FListenFd = -1;
  int FSignalFd = -1;
  // Wakes the helper thread for Stop; without it the thread looks at FStopping on a short
  // period instead, so Stop never waits without bound.
  int FStopPipe[2] = {-1, -1};
  std::atomic<bool> FStopping{false};
  std::thread FThread;
};
