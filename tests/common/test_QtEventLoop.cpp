// The Qt-backed event loop: its sleeps keep window events and Qt timers running, its own timers
// run inside Qt's modal loops, work posted from another thread wakes it, and Quit ends Run
// once a nested wait has unwound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "QtEventLoop.h"
#include "WindowTest.h"

namespace {

// Sleep(200) lasts at least 200 ms and under 400 ms, and both the 10 ms Qt timer and the 20 ms
// loop timer fire at least five times, so events keep running during the sleep.
TEST(QtEventLoop, SleepProcessesQtEventsAndKeepsItsTime) {
  TestApp();
  TQtEventLoop loop;
  int qtTicks = 0;
  QTimer qt;
  QObject::connect(&qt, &QTimer::timeout, [&] { ++qtTicks; });
  qt.start(10);
  int loopTicks = 0;
  const int id = loop.StartTimer(20, [&] { ++loopTicks; });
  const int64_t t0 = loop.TickMs();
  loop.Sleep(200);
  const int64_t slept = loop.TickMs() - t0;
  loop.StopTimer(id);
  EXPECT_GE(slept, 200);
  EXPECT_LT(slept, 400);
  EXPECT_GE(qtTicks, 5);
  EXPECT_GE(loopTicks, 5);
}

// The exit code shows what ended the modal loop: 0 from the loop timer's fifth tick, 1 from the
// 2-second bound.
TEST(QtEventLoop, TimersRunInsideAModalQtLoop) {
  TestApp();
  TQtEventLoop loop;
  QEventLoop modal;
  int ticks = 0;
  const int id = loop.StartTimer(10, [&] {
    if (++ticks == 5) modal.exit(0);
  });
  QTimer::singleShot(2000, &modal, [&] { modal.exit(1); });
  EXPECT_EQ(modal.exec(), 0);
  loop.StopTimer(id);
}

// Work posted from another thread is run by Run, and its Quit ends Run; the single shot stops the
// test after 3 s if the wake-up never comes.
TEST(QtEventLoop, PostFromAnotherThreadWakesRunAndQuitEndsIt) {
  TestApp();
  TQtEventLoop loop;
  std::atomic<bool> ran{false};
  std::thread other([&] {
    loop.Post([&] {
      ran = true;
      loop.Quit();
    });
  });
  QTimer::singleShot(3000, [&] { loop.Quit(); });  // bound
  loop.Run();
  other.join();
  EXPECT_TRUE(ran);
}

// The Quit inside the posted work does not cut the following Sleep short; Run returns only after
// that work has finished.
TEST(QtEventLoop, QuitDuringANestedSleepEndsRunAfterTheSleep) {
  TestApp();
  TQtEventLoop loop;
  bool sleptToTheEnd = false;
  loop.Post([&] {
    loop.Quit();
    const int64_t t0 = loop.TickMs();
    loop.Sleep(100);
    sleptToTheEnd = loop.TickMs() - t0 >= 100;
  });
  QTimer::singleShot(3000, [&] { loop.Quit(); });
  const int64_t t0 = loop.TickMs();
  loop.Run();
  EXPECT_TRUE(sleptToTheEnd);
  EXPECT_LT(loop.TickMs() - t0, 1000) << "Run ended by the Quit of the posted work, not by the bound";
}

}  // namespace

namespace {
// The throwing timer's error reaches the handler set with SetOnException, and the counting timer
// still reaches five ticks.
TEST(QtEventLoop, AnErrorOfATimerGoesToTheHandlerAndTheLoopGoesOn) {
  TestApp();
  TQtEventLoop loop;
  std::string caught;
  loop.SetOnException([&](const std::exception& e) { caught = e.what(); });
  int ticks = 0;
  const int failing = loop.StartTimer(10, [&] { throw std::runtime_error("no controller"); });
  const int counting = loop.StartTimer(10, [&] {
    if (++ticks == 5) loop.Quit();
  });
  QTimer::singleShot(3000, [&] { loop.Quit(); });  // bound
  loop.Run();  // the timers run from Qt's event processing here
  loop.StopTimer(failing);
  loop.StopTimer(counting);
  EXPECT_EQ(caught, "no controller");
  EXPECT_EQ(ticks, 5);
}
// The callback sleeps while the pipe is still unread. The depth counter would exceed 1 if the wait
// ran the callback again, and the watch is removed before Quit.
TEST(QtEventLoop, AWatchedDescriptorRunsItsCallbackNotReenteredByAWaitInside) {
  TestApp();
  TQtEventLoop loop;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int calls = 0, depth = 0, maxDepth = 0;
  TEventLoop::TWatchId id = 0;
  id = loop.WatchFd(fds[0], [&] {
    ++calls;
    maxDepth = std::max(maxDepth, ++depth);
    loop.Sleep(20);  // still readable during the wait
    char buf[8];
    [[maybe_unused]] ssize_t n = read(fds[0], buf, sizeof buf);
    --depth;
    loop.UnwatchFd(id);
    loop.Quit();
  });
  std::thread writer([&] { [[maybe_unused]] ssize_t n = write(fds[1], "x", 1); });
  QTimer::singleShot(3000, [&] { loop.Quit(); });  // bound
  loop.Run();
  writer.join();
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(maxDepth, 1);
}
}  // namespace
