// Time and waiting for all non-window logic: one injectable interface, a real
// implementation and a manual one that tests drive without real waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Every time-out, poll, sleep and timer of the manager, the device library and the
// backup tool goes through this interface. Long waits call Sleep, which keeps
// timers and posted work running, so that an abort can arrive in the middle of a wait.
class TEventLoop {
 public:
  using TTimerId = int;
  virtual ~TEventLoop() = default;

  // Monotonic milliseconds since an arbitrary start.
  virtual int64_t TickMs() const = 0;
  // Local wall-clock time as a date-time: days since 30-12-1899, fraction = time of day.
  virtual double Now() const = 0;

  // Waits ms milliseconds while running due timers and posted work.
  virtual void Sleep(int ms) = 0;
  // Runs due timers and posted work without waiting.
  virtual void ProcessMessages() = 0;

  // A repeating timer. A timer is never re-entered while its own callback runs.
  virtual TTimerId StartTimer(int intervalMs, std::function<void()> onTimer) = 0;
  virtual void StopTimer(TTimerId id) = 0;

  // Queues work for the loop's thread; safe to call from any thread.
  virtual void Post(std::function<void()> work) = 0;

  // Calls onReadable on the loop's thread whenever fd has data to read (level-triggered: the
  // callback must read what is there). Like a timer, a watch is never re-entered while its own
  // callback runs. The descriptor stays the caller's; unwatch it before closing it.
  using TWatchId = int;
  virtual TWatchId WatchFd(int fd, std::function<void()> onReadable) = 0;
  virtual void UnwatchFd(TWatchId id) = 0;

  // Runs until Quit is called (from a callback or another thread).
  virtual void Run() = 0;
  virtual void Quit() = 0;
};

// Shared timer and posted-work bookkeeping of both implementations.
class TEventLoopBase : public TEventLoop {
 public:
  TTimerId StartTimer(int intervalMs, std::function<void()> onTimer) override;
  void StopTimer(TTimerId id) override;
  void Post(std::function<void()> work) override;
  void ProcessMessages() override;
  TWatchId WatchFd(int fd, std::function<void()> onReadable) override;
  void UnwatchFd(TWatchId id) override;

 protected:
  // Milliseconds until the next timer falls due (-1: no timer).
  int64_t MsToNextTimer() const;
  bool HasPosted() const;
  virtual void WakeUp() {}
  // Waits at most timeoutMs (-1: without end, 0: not at all) until one of the watched
  // descriptors or extraFd (-1: none) is readable, then runs the callbacks of the readable
  // watches. True when extraFd became readable.
  bool PollWatches(int timeoutMs, int extraFd = -1);
  bool HasWatches() const { return !m_Watches.empty(); }
  // Runs the callbacks of every watch on fd; false when none watches it.
  bool RunWatchesOn(int fd);
  void RunWatch(TWatchId id);

 private:
  struct TWatch {
    int fd;
    std::shared_ptr<std::function<void()>> callback;
    bool running = false;
  };
  std::map<TWatchId, TWatch> m_Watches;
  TWatchId m_NextWatchId = 1;
  struct TTimer {
    int intervalMs;
    int64_t dueMs;
    std::shared_ptr<std::function<void()>> callback;
    bool running = false;
  };
  std::map<TTimerId, TTimer> m_Timers;
  TTimerId m_NextId = 1;
  mutable std::mutex m_PostedLock;
  std::vector<std::function<void()>> m_Posted;
};

// The real loop: steady clock, system local time, sleeps that wake for posted work.
class TRealEventLoop : public TEventLoopBase {
 public:
  TRealEventLoop();
  ~TRealEventLoop() override;
  int64_t TickMs() const override;
  double Now() const override;
  void Sleep(int ms) override;
  void Run() override;
  void Quit() override;

 protected:
  void WakeUp() override;

 private:
  void WaitUntil(int64_t untilMs);
  int m_WakeFd[2] = {-1, -1};
  // Set by Quit, which may come from another thread (a signal watcher).
  std::atomic<bool> m_Quit{false};
  // The thread inside WaitUntil: a wake-up from there is not needed (the wait is worked out
  // again after every callback), and writing the pipe would only wake the loop once more.
  std::atomic<std::thread::id> m_WaitingThread{};
};

// The manual loop for tests: time moves only through Sleep and Advance. Watched descriptors
// are looked at (without waiting) whenever the loop processes messages, so a file event that
// a test causes is seen at the next step; FireWatch runs a watch's callback as if its
// descriptor were readable.
class TManualEventLoop : public TEventLoopBase {
 public:
  // startNow: the wall-clock date-time at tick 0.
  explicit TManualEventLoop(double startNow = 46000.5);
  int64_t TickMs() const override { return m_TickMs; }
  double Now() const override;
  // Advances time by ms, firing every timer that falls due on the way, in time order.
  void Sleep(int ms) override;
  void Advance(int ms) { Sleep(ms); }
  // Runs posted work and timers until Quit or until maxMs of simulated time passed.
  void Run() override;
  void RunFor(int maxMs);
  void Quit() override { m_Quit = true; }
  void ProcessMessages() override;
  // Runs the callbacks of every watch on fd; false when none watches it.
  bool FireWatch(int fd);

 private:
  int64_t m_TickMs = 0;
  double m_StartNow;
  bool m_Quit = false;
};
