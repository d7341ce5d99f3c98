// Real and manual event loops (see EventLoop.h).
#include "EventLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>

namespace {
constexpr double MS_PER_DAY = 86400000.0;
// Days between 30-12-1899 and 01-01-1970.
constexpr double UNIX_EPOCH_DAYS = 25569.0;
}  // namespace

// Ids count up from 1 and are not reused. Intervals below 1 ms become 1 ms, so a timer cannot be
// due in every pass. The first firing is one interval after now, and WakeUp lets a blocked wait
// work out its time-out again.
TEventLoop::TTimerId TEventLoopBase::StartTimer(int intervalMs, std::function<void()> onTimer) {
  const TTimerId id = m_NextId++;
  const int interval = std::max(intervalMs, 1);
  m_Timers[id] = TTimer{interval, TickMs() + interval,
                        std::make_shared<std::function<void()>>(std::move(onTimer))};
  WakeUp();
  return id;
}

void TEventLoopBase::StopTimer(TTimerId id) { m_Timers.erase(id); }

TEventLoop::TWatchId TEventLoopBase::WatchFd(int fd, std::function<void()> onReadable) {
  const TWatchId id = m_NextWatchId++;
  m_Watches[id] = TWatch{fd, std::make_shared<std::function<void()>>(std::move(onReadable))};
  WakeUp();
  return id;
}

void TEventLoopBase::UnwatchFd(TWatchId id) { m_Watches.erase(id); }

// The running flag stops the watch from being re-entered when its callback waits: PollWatches
// skips running watches. The map is searched again after the call because the callback may have
// removed the watch. On an exception the flag is cleared before it is rethrown.
void TEventLoopBase::RunWatch(TWatchId id) {
  auto it = m_Watches.find(id);
  if (it == m_Watches.end() || it->second.running) return;
  it->second.running = true;
  auto callback = it->second.callback;  // survives UnwatchFd inside the callback
  try {
    (*callback)();
  } catch (...) {
    it = m_Watches.find(id);
    if (it != m_Watches.end()) it->second.running = false;
    throw;
  }
  it = m_Watches.find(id);
  if (it != m_Watches.end()) it->second.running = false;
}

// The ids are collected first because the callbacks may add or remove watches while they run.
bool TEventLoopBase::RunWatchesOn(int fd) {
  std::vector<TWatchId> ids;
  for (const auto& [id, w] : m_Watches)
    if (w.fd == fd) ids.push_back(id);
  for (TWatchId id : ids) RunWatch(id);
  return !ids.empty();
}

// Watch descriptors go first and extraFd goes last, so fds[i] belongs to ids[i] and fds.back() is
// extraFd. A timeout or a poll error runs nothing and returns false.
bool TEventLoopBase::PollWatches(int timeoutMs, int extraFd) {
  std::vector<pollfd> fds;
  std::vector<TWatchId> ids;
  for (const auto& [id, w] : m_Watches) {
    if (w.running) continue;
    fds.push_back(pollfd{w.fd, POLLIN, 0});
    ids.push_back(id);
  }
  if (extraFd >= 0) fds.push_back(pollfd{extraFd, POLLIN, 0});
  if (fds.empty()) return false;
  if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return false;
  for (size_t i = 0; i < ids.size(); ++i)
    if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) RunWatch(ids[i]);
  return extraFd >= 0 && (fds.back().revents & POLLIN);
}

// The lock covers only the queue. WakeUp makes a loop that is blocked in poll on its own thread
// return and run the work.
void TEventLoopBase::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(m_PostedLock);
    m_Posted.push_back(std::move(work));
  }
  WakeUp();
}

bool TEventLoopBase::HasPosted() const {
  std::lock_guard<std::mutex> lock(m_PostedLock);
  return !m_Posted.empty();
}

// An overdue timer counts as 0 ms. Running timers are left out, so a wait inside a timer callback
// does not spin on that same timer.
int64_t TEventLoopBase::MsToNextTimer() const {
  int64_t best = -1;
  const int64_t now = TickMs();
  for (const auto& [id, t] : m_Timers) {
    if (t.running) continue;
    const int64_t left = std::max<int64_t>(t.dueMs - now, 0);
    if (best < 0 || left < best) best = left;
  }
  return best;
}

// The queue is swapped out under the lock and run without it. Work that posts more work therefore
// has it run on the next pass, not in this one.
void TEventLoopBase::ProcessMessages() {
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard<std::mutex> lock(m_PostedLock);
    posted.swap(m_Posted);
  }
  for (auto& work : posted) work();

  // Fire due timers in order of due time; a callback may start or stop timers.
  const int64_t now = TickMs();
  std::vector<std::pair<int64_t, TTimerId>> due;
  for (const auto& [id, t] : m_Timers)
    if (!t.running && t.dueMs <= now) due.emplace_back(t.dueMs, id);
  // Sorting by due time, then by id, fires timers in due order with ties in the order they were
  // started.
  std::sort(due.begin(), due.end());
  for (const auto& [dueMs, id] : due) {
    auto it = m_Timers.find(id);
    // Each timer is checked again because an earlier callback may have stopped it, or fired it
    // through a nested wait.
    if (it == m_Timers.end() || it->second.running || it->second.dueMs > now) continue;
    it->second.running = true;
    // The next due time counts from now, not from the old due time, so missed periods are not
    // caught up. For example, an interval of 100 that was due at 1000 and fires at 1350 is next
    // due at 1450.
    it->second.dueMs = now + it->second.intervalMs;
    auto callback = it->second.callback;  // survives StopTimer inside the callback
    (*callback)();
    it = m_Timers.find(id);
    if (it != m_Timers.end()) it->second.running = false;
  }
}

// ---- real loop ----

TRealEventLoop::TRealEventLoop() {
  // Without a pipe, WakeUp does nothing and WaitUntil sleeps with plain poll time-outs of at most
  // 1 s.
  if (pipe2(m_WakeFd, O_NONBLOCK | O_CLOEXEC) != 0) m_WakeFd[0] = m_WakeFd[1] = -1;
}

TRealEventLoop::~TRealEventLoop() {
  for (int fd : m_WakeFd)
    if (fd >= 0) close(fd);
}

int64_t TRealEventLoop::TickMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Local time is UTC milliseconds plus the zone offset of that moment. For example, Unix time 0
// with an offset of +3600 s gives 25569 + 1/24.
double TRealEventLoop::Now() const {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  const time_t secs = static_cast<time_t>(ms / 1000);
  struct tm local {};
  localtime_r(&secs, &local);
  const double localMs = static_cast<double>(ms) + static_cast<double>(local.tm_gmtoff) * 1000.0;
  return UNIX_EPOCH_DAYS + localMs / MS_PER_DAY;
}

void TRealEventLoop::WakeUp() {
  if (std::this_thread::get_id() == m_WaitingThread.load()) return;
  if (m_WakeFd[1] >= 0) {
    const char c = 1;
    // The pipe is non-blocking. A write that fails because the pipe is full loses nothing, since
    // unread bytes already wake the loop.
    [[maybe_unused]] ssize_t n = write(m_WakeFd[1], &c, 1);
  }
}

// When untilMs is -1 the wait has no deadline. Each pass runs messages and then sleeps until the
// sooner of the deadline and the next timer. It does not sleep at all if work is posted, and never
// sleeps more than 1 s.
void TRealEventLoop::WaitUntil(int64_t untilMs) {
  // A nested wait (a Sleep inside a callback) runs on the same thread: keep the mark until the
  // outermost wait ends.
  const std::thread::id outer = m_WaitingThread.exchange(std::this_thread::get_id());
  struct TRestore {
    std::atomic<std::thread::id>& mark;
    std::thread::id value;
    ~TRestore() { mark = value; }
  } restore{m_WaitingThread, outer};
  for (;;) {
    ProcessMessages();
    if (m_Quit) return;
    const int64_t now = TickMs();
    if (untilMs >= 0 && now >= untilMs) return;
    int64_t wait = untilMs >= 0 ? untilMs - now : -1;
    const int64_t timer = MsToNextTimer();
    if (timer >= 0 && (wait < 0 || timer < wait)) wait = timer;
    if (HasPosted()) wait = 0;
    const int timeout = wait < 0 ? -1 : static_cast<int>(std::min<int64_t>(wait, 1000));
    // PollWatches returns true only when the wake pipe is readable. The pipe is then drained so
    // the next poll blocks again.
    if (PollWatches(timeout, m_WakeFd[0])) {
      char buf[64];
      while (read(m_WakeFd[0], buf, sizeof buf) > 0) {
      }
    } else if (m_WakeFd[0] < 0 && !HasWatches() && timeout != 0) {
      poll(nullptr, 0, timeout);
    }
  }
}

// A Quit during the sleep ends the sleep early and stays set, so an enclosing Run ends too. If
// Quit was already set, Sleep returns after one pass of messages.
void TRealEventLoop::Sleep(int ms) {
  const bool quit = m_Quit;
  WaitUntil(TickMs() + std::max(ms, 0));
  if (quit) m_Quit = true;
}

void TRealEventLoop::Run() {
  // Clearing the flag here lets a loop run again after Quit. It also means a Quit made before Run
  // has no effect.
  m_Quit = false;
  WaitUntil(-1);
}

void TRealEventLoop::Quit() {
  m_Quit = true;
  WakeUp();
}

// ---- manual loop ----

TManualEventLoop::TManualEventLoop(double startNow) : m_StartNow(startNow) {}

// The default startNow of 46000.5 puts tick 0 at noon, and each 86400000 ticks add one day.
double TManualEventLoop::Now() const { return m_StartNow + static_cast<double>(m_TickMs) / MS_PER_DAY; }

// Time jumps to each timer due inside the window. For example, with a 300 ms timer started at tick
// 0, Sleep(1000) fires it at 300, 600 and 900, then sets the tick to 1000.
void TManualEventLoop::Sleep(int ms) {
  const int64_t until = m_TickMs + std::max(ms, 0);
  for (;;) {
    ProcessMessages();
    const int64_t next = MsToNextTimer();
    if (next < 0 || m_TickMs + next > until) break;
    m_TickMs += std::max<int64_t>(next, 0);
    if (next == 0) {
      // Due timers still pending are running (re-entrant wait); move on in 1 ms steps.
      ProcessMessages();
      if (m_TickMs >= until) break;
      // A 1 ms step makes sure time moves on, so the loop ends.
      m_TickMs += 1;
    }
  }
  // A nested sleep inside a callback may have moved time past until, and time never goes
  // backwards.
  m_TickMs = std::max(m_TickMs, until);
  ProcessMessages();
}

void TManualEventLoop::ProcessMessages() {
  // A zero time-out checks real descriptors without blocking, so simulated time is unaffected.
  if (HasWatches()) PollWatches(0);
  TEventLoopBase::ProcessMessages();
}

bool TManualEventLoop::FireWatch(int fd) { return RunWatchesOn(fd); }

void TManualEventLoop::RunFor(int maxMs) {
  m_Quit = false;
  const int64_t until = m_TickMs + maxMs;
  while (!m_Quit && m_TickMs < until) {
    const int64_t next = MsToNextTimer();
    // With no timer, or an overdue one, the loop steps 1 ms at a time. Otherwise it jumps to the
    // next timer, never past until.
    const int step = next <= 0 ? 1 : static_cast<int>(std::min<int64_t>(next, until - m_TickMs));
    Sleep(step);
  }
}

// The limit is about 1073741823 ms of simulated time, roughly 12.4 days.
void TManualEventLoop::Run() { RunFor(std::numeric_limits<int>::max() / 2); }
