// The program's end on SIGTERM and SIGINT: the request reaches the controller through the event
// loop, as the operator's Abort does; a program still running after a grace period (held in a
// long device-library call that no abort reaches, such as a parameter download) is ended hard,
// after the command in flight was answered as aborted and the busy file removed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TEventLoop;

class TZarnTermination {
 public:
  // Time the controller gets to end the running work through its abort path.
  static constexpr int GRACE_MS = 4000;
  // Exit status of a hard end.
  static constexpr int EXIT_HARD_END = 3;

  // OnRequest runs on the loop's thread; OnHardEnd on the watchdog's thread, just before the
  // process ends (it must take its own locks).
  TZarnTermination(TEventLoop& Loop, std::function<void(int)> OnRequest, std::function<void()> OnHardEnd,
                   int GraceMs = GRACE_MS);
  ~TZarnTermination();
  TZarnTermination(const TZarnTermination&) = delete;
  TZarnTermination& operator=(const TZarnTermination&) = delete;

  // A termination signal arrived; safe on any thread. A second signal ends the program hard
  // at once.
  void Signal(int sig);
  // The program ended its loop normally: no hard end.
  void Ended();
  bool Requested() const { return FRequested; }

 private:
  void Watch();

  TEventLoop& FLoop;
  std::function<void(int)> FOnRequest;
  std::function<void()> FOnHardEnd;
  const int FGraceMs;
  std::atomic<bool> FRequested{false};
  std::mutex FLock;
  std::condition_variable FWake;
  bool FEnded = false;
  bool FHurry = false;
  std::thread FWatchdog;
};
