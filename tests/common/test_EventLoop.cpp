// Manual event loop: timers fire in time order, never re-enter, Sleep moves time, Post runs.
// Descriptor watches of the manual and the real loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "EventLoop.h"

namespace {

TEST(ManualEventLoop, TimersFireInTimeOrderAsTimeAdvances) {
  TManualEventLoop loop(46000.5);
  std::string trace;
  loop.StartTimer(30, [&] { trace += "a" + std::to_string(loop.TickMs()) + " "; });
  loop.StartTimer(20, [&] { trace += "b" + std::to_string(loop.TickMs()) + " "; });
  loop.Sleep(65);
  EXPECT_EQ(trace, "b20 a30 b40 a60 b60 ");
  EXPECT_EQ(loop.TickMs(), 65);
  EXPECT_DOUBLE_EQ(loop.Now(), 46000.5 + 65 / 86400000.0);
}

TEST(ManualEventLoop, ATimerIsNotReenteredByASleepInItsCallback) {
  TManualEventLoop loop;
  int depth = 0, maxDepth = 0, fired = 0, other = 0;
  loop.StartTimer(10, [&] {
    ++fired;
    maxDepth = std::max(maxDepth, ++depth);
    loop.Sleep(35);  // waits inside the callback: other timers keep running
    --depth;
  });
  loop.StartTimer(5, [&] { ++other; });
  loop.Sleep(100);
  EXPECT_EQ(maxDepth, 1);
  EXPECT_GE(fired, 2);
  EXPECT_GE(other, 15);
}

TEST(ManualEventLoop, StopTimerInsideItsCallbackAndPostedWork) {
  TManualEventLoop loop;
  int count = 0;
  TEventLoop::TTimerId id = 0;
  id = loop.StartTimer(10, [&] {
    if (++count == 3) loop.StopTimer(id);
  });
  std::string posted;
  loop.Post([&] { posted += "1"; });
  std::thread other([&] { loop.Post([&] { posted += "2"; }); });
  other.join();
  loop.ProcessMessages();
  EXPECT_EQ(posted, "12");
  loop.Sleep(100);
  EXPECT_EQ(count, 3);
}

TEST(ManualEventLoop, RunEndsOnQuitFromACallback) {
  TManualEventLoop loop;
  int ticks = 0;
  loop.StartTimer(100, [&] {
    if (++ticks == 4) loop.Quit();
  });
  loop.Run();
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(loop.TickMs(), 400);
  loop.RunFor(250);  // a later run is bounded by its own time limit
  EXPECT_EQ(ticks, 6);
}

// A pipe whose read end a test watches; closed at the end.
struct TPipe {
  TPipe() { EXPECT_EQ(pipe(fd), 0); }
  ~TPipe() {
    close(fd[0]);
    close(fd[1]);
  }
  void Put() { EXPECT_EQ(write(fd[1], "x", 1), 1); }
  int Drain() {
    char buf[16];
    return static_cast<int>(read(fd[0], buf, sizeof buf));
  }
  int fd[2] = {-1, -1};
};

TEST(ManualEventLoop, AWatchRunsWhenItsDescriptorHasDataAndNotBefore) {
  TManualEventLoop loop;
  TPipe p;
  int calls = 0, bytes = 0;
  const auto id = loop.WatchFd(p.fd[0], [&] {
    ++calls;
    bytes += p.Drain();
  });
  loop.Advance(50);
  EXPECT_EQ(calls, 0);
  p.Put();
  p.Put();
  loop.Advance(1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(bytes, 2);
  loop.UnwatchFd(id);
  p.Put();
  loop.Advance(10);
  EXPECT_EQ(calls, 1);
  // A test may also fire a watch by hand (a descriptor that is not real).
  int fired = 0;
  loop.WatchFd(12345, [&] { ++fired; });
  EXPECT_TRUE(loop.FireWatch(12345));
  EXPECT_FALSE(loop.FireWatch(54321));
  EXPECT_EQ(fired, 1);
}

TEST(ManualEventLoop, AWatchIsNotReenteredByAWaitInItsCallbackAndMayEndItself) {
  TManualEventLoop loop;
  TPipe p;
  int depth = 0, maxDepth = 0, calls = 0;
  TEventLoop::TWatchId id = 0;
  id = loop.WatchFd(p.fd[0], [&] {
    ++calls;
    maxDepth = std::max(maxDepth, ++depth);
    loop.Sleep(20);  // the descriptor is still readable during the wait
    p.Drain();
    --depth;
    if (calls == 2) loop.UnwatchFd(id);
  });
  p.Put();
  loop.Advance(1);
  p.Put();
  loop.Advance(100);
  EXPECT_EQ(maxDepth, 1);
  EXPECT_EQ(calls, 2);
  p.Put();
  loop.Advance(10);
  EXPECT_EQ(calls, 2);
}

TEST(RealEventLoop, AWatchWakesRunWhenAnotherThreadWrites) {
  TRealEventLoop loop;
  TPipe p;
  std::atomic<bool> seen{false};
  loop.WatchFd(p.fd[0], [&] {
    p.Drain();
    seen = true;
    loop.Quit();
  });
  // The bound: a run that the watch never ends is ended by this timer.
  const int bound = loop.StartTimer(10000, [&] { loop.Quit(); });
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.Put();
  });
  loop.Run();
  writer.join();
  loop.StopTimer(bound);
  EXPECT_TRUE(seen);
}

TEST(RealEventLoop, SleepRunsWatchesAndWorkPostedFromTheLoopsOwnThread) {
  TRealEventLoop loop;
  TPipe p;
  int calls = 0;
  loop.WatchFd(p.fd[0], [&] {
    p.Drain();
    ++calls;
  });
  p.Put();
  int posted = 0;
  loop.Post([&] { ++posted; });
  loop.Sleep(5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(posted, 1);
}

}  // namespace
