// The event loop of the window programs: the manager's timers and posted work run inside Qt's
// event processing, and every wait and sleep keeps processing window events, so that an Abort
// button or a timer acts in the middle of a long operation without extra threads.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "EventLoop.h"

class QObject;
class QTimer;
class QEventLoop;
class QSocketNotifier;

// Needs a QCoreApplication (or QApplication) on the calling thread, which becomes the loop's
// thread. Clock and wall time are those of the real loop.
class TQtEventLoop : public TRealEventLoop {
 public:
  TQtEventLoop();
  ~TQtEventLoop() override;

  // Waits ms milliseconds while processing window events, timers and posted work.
  void Sleep(int ms) override;
  // Runs Qt's event processing until Quit (or QCoreApplication::quit).
  void Run() override;
  // Ends the innermost Run once control is back in it; safe from any thread.
  void Quit() override;

  // Errors of timers and posted work that Qt's event processing runs go here (the program's
  // handler of errors nobody caught); an error must never pass through Qt. Without a handler
  // they are written to the standard error output.
  void SetOnException(std::function<void(const std::exception&)> Handler) { m_OnException = std::move(Handler); }

  // Watches through a socket notifier, so that window event processing serves them too.
  TWatchId WatchFd(int fd, std::function<void()> onReadable) override;
  void UnwatchFd(TWatchId id) override;

 protected:
  void WakeUp() override;

 private:
  // Runs due timers and posted work and sets the pump for the next due timer.
  void Pump();
  void ArmPump();
  // Runs a callback of the loop from Qt's event processing: errors go to the error handler.
  void Guarded(const std::function<void()>& Work);

  std::unique_ptr<QObject> m_Context;
  QTimer* m_PumpTimer;   // child of m_Context: the next due timer of the loop
  QTimer* m_SleepTimer;  // child of m_Context: ends the wait for events of a Sleep
  std::atomic<bool> m_WakePending{false};
  std::vector<QEventLoop*> m_RunLoops;
  std::function<void(const std::exception&)> m_OnException;
  struct TNotifierWatch {
    QSocketNotifier* notifier;  // child of m_Context
    std::shared_ptr<std::function<void()>> callback;
  };
  std::map<TWatchId, TNotifierWatch> m_Notifiers;
  TWatchId m_NextNotifierId = 1;
};
