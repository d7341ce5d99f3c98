// Qt-backed event loop (see QtEventLoop.h).
#include "QtEventLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <limits>

TQtEventLoop::TQtEventLoop()
    : m_Context(std::make_unique<QObject>()),
      m_PumpTimer(new QTimer(m_Context.get())),
      m_SleepTimer(new QTimer(m_Context.get())) {
  // Precise timers: a coarse one may fire a little early and wake the loop twice for nothing.
  for (QTimer* t : {m_PumpTimer, m_SleepTimer}) {
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer);
  }
  QObject::connect(m_PumpTimer, &QTimer::timeout, m_Context.get(), [this] { Pump(); });
}

TQtEventLoop::~TQtEventLoop() = default;

void TQtEventLoop::WakeUp() {
  // Called by Post and StartTimer. On the loop's thread the pump is set at once; from another
  // thread a queued call reaches the loop's thread and wakes Qt's dispatcher (one in flight is
  // enough).
  if (QThread::currentThread() == m_Context->thread()) {
    ArmPump();
    return;
  }
  if (m_WakePending.exchange(true)) return;
  QMetaObject::invokeMethod(
      m_Context.get(),
      [this] {
        m_WakePending = false;
        Pump();
      },
      Qt::QueuedConnection);
}

void TQtEventLoop::Pump() {
  Guarded([this] { ProcessMessages(); });
  ArmPump();
}

void TQtEventLoop::Guarded(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const std::exception& e) {
    if (m_OnException) {
      try {
        m_OnException(e);
      } catch (...) {
      }
    } else {
      std::cerr << "Error in the event loop: " << e.what() << "\n";
    }
  } catch (...) {
    std::cerr << "Unknown error in the event loop\n";
  }
}

TEventLoop::TWatchId TQtEventLoop::WatchFd(int fd, std::function<void()> onReadable) {
  const TWatchId id = m_NextNotifierId++;
  auto* notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, m_Context.get());
  auto callback = std::make_shared<std::function<void()>>(std::move(onReadable));
  m_Notifiers[id] = TNotifierWatch{notifier, callback};
  QObject::connect(notifier, &QSocketNotifier::activated, m_Context.get(), [this, id] {
    auto it = m_Notifiers.find(id);
    if (it == m_Notifiers.end()) return;
    // Off while its callback runs: a wait inside the callback must not enter it again.
    QSocketNotifier* n = it->second.notifier;
    auto cb = it->second.callback;
    n->setEnabled(false);
    Guarded(*cb);
    if (m_Notifiers.count(id)) n->setEnabled(true);
  });
  return id;
}

void TQtEventLoop::UnwatchFd(TWatchId id) {
  auto it = m_Notifiers.find(id);
  if (it == m_Notifiers.end()) return;
  it->second.notifier->setEnabled(false);
  // Deleted later: UnwatchFd may be called from the notifier's own callback.
  it->second.notifier->deleteLater();
  m_Notifiers.erase(it);
}

void TQtEventLoop::ArmPump() {
  const int64_t next = HasPosted() ? 0 : MsToNextTimer();
  if (next < 0) {
    m_PumpTimer->stop();
    return;
  }
  m_PumpTimer->start(static_cast<int>(std::min<int64_t>(next, std::numeric_limits<int>::max())));
}

void TQtEventLoop::Sleep(int ms) {
  const int64_t until = TickMs() + std::max(ms, 0);
  for (;;) {
    ProcessMessages();
    const int64_t now = TickMs();
    if (now >= until) break;
    int64_t wait = until - now;
    const int64_t timer = MsToNextTimer();
    if (timer >= 0 && timer < wait) wait = timer;
    if (HasPosted()) wait = 0;
    if (wait <= 0) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      continue;
    }
    // The sleep timer's event ends the wait at the latest; a window event ends it earlier.
    m_SleepTimer->start(static_cast<int>(wait));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    m_SleepTimer->stop();
  }
  ArmPump();
}

void TQtEventLoop::Run() {
  QEventLoop loop;
  m_RunLoops.push_back(&loop);
  // The first pass runs inside exec: a Quit from work that is due now must find the loop running.
  QMetaObject::invokeMethod(m_Context.get(), [this] { Pump(); }, Qt::QueuedConnection);
  loop.exec();
  m_RunLoops.pop_back();
}

void TQtEventLoop::Quit() {
  QMetaObject::invokeMethod(
      m_Context.get(),
      [this] {
        if (!m_RunLoops.empty()) m_RunLoops.back()->exit(0);
      },
      Qt::QueuedConnection);
}
