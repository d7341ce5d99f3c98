// Manual event loop: timers fire in time order, never re-enter, Sleep moves time, Post runs.
#include <gtest/gtest.h>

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

}  // namespace
