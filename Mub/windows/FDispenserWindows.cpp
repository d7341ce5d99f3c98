// The library's windows on Qt Widgets (see FDispenserWindows.h).
#include "FDispenserWindows.h"

#include <QApplication>
#include <QPointer>
#include <QThread>

#include <cstdlib>

#include "Dispenser.h"
#include "EventLoop.h"
#include "FNotStop.h"
#include "FPCSAckForm.h"
#include "ServiceFrm.h"
#include "SimpleSplashFrm.h"

namespace {

// The command line of the application the library makes for itself (it must outlive it).
int g_AppArgc = 1;
char g_AppName[] = "libmub";
char* g_AppArgv[] = {g_AppName, nullptr};

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool MubDisplayAvailable() { return EnvSet("QT_QPA_PLATFORM") || EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY"); }

struct TQtDispenserWindows::TState {
  QPointer<TFormNotStop> notStop;
  // The application this library made for a window session, while it runs.
  std::unique_ptr<QApplication> ownApp;
  int sessions = 0;
};

TQtDispenserWindows::TQtDispenserWindows(TEventLoop& loop) : TDispenserWindows(loop), m_State(std::make_unique<TState>()) {}

TQtDispenserWindows::~TQtDispenserWindows() { DropWindows(); }

bool TQtDispenserWindows::HasApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

void TQtDispenserWindows::DropWindows() {
  DestroySimpleSplashForm(false);
  if (m_State->notStop) delete m_State->notStop.data();
  m_State->notStop = nullptr;
}

TFormNotStop* TQtDispenserWindows::NotStopForm() const { return m_State->notStop.data(); }

void TQtDispenserWindows::PositionExecute(TQivAscii& executor, const std::string& command, int top, int left,
                                          std::string& answer) {
  if (!HasApplication()) {
    TDispenserWindows::PositionExecute(executor, command, top, left, answer);
    return;
  }
  TFormPCSAck::Execute(executor, command, top, left, answer);
}

void TQtDispenserWindows::SyncNotStop() {
  if (!HasApplication()) return;
  if (!m_State->notStop) {
    if (!m_NotStop.Visible()) return;
    m_State->notStop = new TFormNotStop(m_NotStop);
    m_State->notStop->StartWatch();
  }
  m_State->notStop->Sync();
}

void TQtDispenserWindows::NotStopInteract(TQivCommunication& port, std::function<bool()> portBusy) {
  TDispenserWindows::NotStopInteract(port, std::move(portBusy));
  SyncNotStop();
}

void TQtDispenserWindows::NotStopCheck(TQivCommunication* port) {
  TDispenserWindows::NotStopCheck(port);
  SyncNotStop();
}

void TQtDispenserWindows::NotStopRelease(TQivCommunication* port) {
  TDispenserWindows::NotStopRelease(port);
  if (m_NotStop.Port() == nullptr && m_State->notStop) {
    delete m_State->notStop.data();
    m_State->notStop = nullptr;
  }
}

void TQtDispenserWindows::Beep() {
  if (HasApplication()) QApplication::beep();
}

std::shared_ptr<void> TQtDispenserWindows::EnterWindowSession() {
  if (HasApplication() && !m_State->ownApp) {
    // Windows live on the application's thread only; another thread would crash the host.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
      throw EMubError("The service window must be opened from the host's window thread");
    return {};
  }
  if (!m_State->ownApp) {
    if (QCoreApplication::instance() != nullptr)
      throw EMubError("The host runs a toolkit application without windows; no window can be shown");
    if (!MubDisplayAvailable()) throw EMubError("No display for the service window (DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM)");
    m_State->ownApp = std::make_unique<QApplication>(g_AppArgc, g_AppArgv);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  ++m_State->sessions;
  // The application of the session goes with its last window; the watch goes on headless.
  return std::shared_ptr<void>(nullptr, [this](void*) {
    if (--m_State->sessions > 0) return;
    DropWindows();
    m_State->ownApp.reset();
  });
}

int TQtDispenserWindows::ShowServiceWindow(TDispenser& dispenser, int userLevel) {
  auto session = EnterWindowSession();
  // The window's exchanges let window messages run while they wait: the periodic
  // emergency-stop check must not come in between on the same port.
  struct TPause {
    TNotStopLogic& watch;
    bool was;
    explicit TPause(TNotStopLogic& w) : watch(w), was(w.TimerPaused()) { watch.SetTimerPaused(true); }
    ~TPause() { watch.SetTimerPaused(was); }
  } pause(m_NotStop);
  return RunServiceWindow(dispenser, m_Loop, userLevel);
}

void TQtDispenserWindows::ShowProgress(const std::string& text) {
  if (!HasApplication()) return;
  TFrmSimpleSplash* splash = SimpleSplashForm();
  if (!splash->isVisible()) splash->ShowCentred();
  splash->ShowStatus(QString::fromStdString(text));
}

void TQtDispenserWindows::CloseProgress() {
  if (!HasApplication() || !SimpleSplashExists()) return;
  m_Loop.Sleep(SIMPLE_SPLASH_CLOSE_DELAY_MS);
  DestroySimpleSplashForm(false);
}
