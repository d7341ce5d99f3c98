// The emergency-stop window (see FNotStop.h).
#include "FNotStop.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "DispenserWindows.h"

namespace {
// Fixed window size and the blink half-period: the label colour flips every 500 ms, so one blink
// cycle lasts a second.
constexpr int NOTSTOP_WIDTH = 478;
constexpr int NOTSTOP_HEIGHT = 50;
constexpr int NOTSTOP_BLINK_MS = 500;
}  // namespace

// An unparented tool window kept above the others.
TFormNotStop::TFormNotStop(TNotStopLogic& logic)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), m_Logic(logic) {
  setObjectName("FormNotStop");
  setWindowTitle("Caution");
  setFixedSize(NOTSTOP_WIDTH, NOTSTOP_HEIGHT);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::red);
  setPalette(pal);
  auto* layout = new QHBoxLayout(this);
  m_Label = new QLabel("EMERGENCY SWITCH ON. ", this);
  m_Label->setObjectName("LabelNotStop");
  m_Label->setAlignment(Qt::AlignCenter);
  layout->addWidget(m_Label);
  // One blink up front gives the label its style before the first timer tick; since m_BlinkGrey
  // starts false, this first call shows it grey.
  Blink();
  // Bottom-right corner: with a screen 1920 wide and 1040 of available height, the window goes to
  // (1920-478, 1040-50) = (1442, 990).
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->geometry().width() - width(), screen->availableGeometry().height() - height());
  m_TimerStopSwitch = new QTimer(this);
  m_TimerStopSwitch->setInterval(NOTSTOP_TIMER_INTERVAL_MS);
  // The check timer is created here but runs only after StartWatch. A tick does nothing while the
  // watch is paused, for example during the service window's exchanges.
  connect(m_TimerStopSwitch, &QTimer::timeout, this, [this] {
    if (m_Logic.TimerPaused()) return;
    m_Logic.Check();
    Sync();
  });
  m_TimerBlink = new QTimer(this);
  m_TimerBlink->setInterval(NOTSTOP_BLINK_MS);
  connect(m_TimerBlink, &QTimer::timeout, this, &TFormNotStop::Blink);
  m_TimerBlink->start();
}

void TFormNotStop::Blink() {
  m_BlinkGrey = !m_BlinkGrey;
  m_Label->setStyleSheet(QString("font-weight: bold; font-size: 14pt; color: %1;")
                             .arg(m_BlinkGrey ? palette().color(QPalette::Disabled, QPalette::WindowText).name()
                                              : palette().color(QPalette::WindowText).name()));
}

void TFormNotStop::Sync() {
  // No showing or hiding while the application shuts down.
  if (QApplication::closingDown()) return;
  if (m_Logic.Visible()) {
    if (!isVisible()) show();
    // The window is raised only when the watch's front count changes, so repeated syncs do not
    // take the focus on every tick.
    if (m_Logic.FrontCount() != m_FrontSeen) {
      m_FrontSeen = m_Logic.FrontCount();
      raise();
      activateWindow();
    }
  } else if (isVisible()) {
    hide();
  }
}

void TFormNotStop::StartWatch() { m_TimerStopSwitch->start(); }

void TFormNotStop::StopWatch() { m_TimerStopSwitch->stop(); }
