// SIGTERM/SIGINT: the loop's abort path first, a hard end after the grace period.
#include "ZarnTermination.h"

#include <unistd.h>

#include <chrono>

#include "EventLoop.h"
#include "QivLogFunctions.h"

namespace {
const char* const SOURCE = "ZarnTermination";
}

TZarnTermination::TZarnTermination(TEventLoop& Loop, std::function<void(int)> OnRequest,
                                   std::function<void()> OnHardEnd, int GraceMs)
    : FLoop(Loop), FOnRequest(std::move(OnRequest)), FOnHardEnd(std::move(OnHardEnd)), FGraceMs(GraceMs) {}

// Ended comes first so a watchdog still waiting wakes and returns instead of ending the process;
// only then is it joined.
TZarnTermination::~TZarnTermination() {
  Ended();
  if (FWatchdog.joinable()) FWatchdog.join();
}

// Only the first signal posts the request and starts the watchdog; any later one sets FHurry,
// which cuts the watchdog's wait short so the hard end follows at once.
void TZarnTermination::Signal(int sig) {
  if (FRequested.exchange(true)) {
    std::lock_guard<std::mutex> lock(FLock);
    FHurry = true;
    FWake.notify_all();
    return;
  }
  LogFmt(ltStatus, SOURCE, "Signal %d: ending", {sig});
  FLoop.Post([this, sig] {
    if (FOnRequest) FOnRequest(sig);
  });
  std::lock_guard<std::mutex> lock(FLock);
  // No watchdog is started once Ended has run, so a signal arriving after the loop ended cannot
  // end the process hard.
  if (!FEnded && !FWatchdog.joinable()) FWatchdog = std::thread([this] { Watch(); });
}

void TZarnTermination::Ended() {
  std::lock_guard<std::mutex> lock(FLock);
  FEnded = true;
  FWake.notify_all();
}

void TZarnTermination::Watch() {
  {
    std::unique_lock<std::mutex> lock(FLock);
    FWake.wait_for(lock, std::chrono::milliseconds(FGraceMs), [this] { return FEnded || FHurry; });
    if (FEnded) return;
  }
  LogFmt(ltError, SOURCE, "Not ended within %d ms: ending now", {FGraceMs});
  try {
    if (FOnHardEnd) FOnHardEnd();
  } catch (...) {
  }
  _exit(EXIT_HARD_END);
}
