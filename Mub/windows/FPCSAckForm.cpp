// The position window (see FPCSAckForm.h).
#include "FPCSAckForm.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "QivAscii.h"
#include "StrUtils.h"

namespace {
constexpr int PCS_WIDTH = 411;
constexpr int PCS_HEIGHT = 178;
constexpr const char* PCS_PANEL_COLOR = "#959595";  // 9803157 as the toolkit counts colours
// Order of the pictures on the window, left to right, with their display bits.
const unsigned ARROW_BITS[8] = {paLeft0, paLeft1, paLeft2, paLeftIn, paRightIn, paRight2, paRight1, paRight0};
// Index i matches ARROW_BITS[i]; indexes 3 and 4, the inner pictures, are drawn dark green in the
// constructor.
const char* const ARROW_TEXT[8] = {"\u25C0", "\u25C0", "\u25C0", "\u25B6", "\u25C0", "\u25B6", "\u25B6", "\u25B6"};
}  // namespace

TFormPCSAck::TFormPCSAck(TPcsAckLogic& logic, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog | Qt::WindowStaysOnTopHint), m_Logic(logic) {
  setObjectName("FormPCSAck");
  setFixedSize(PCS_WIDTH, PCS_HEIGHT);
  setStyleSheet(QString("TFormPCSAck { background: %1; }").arg(PCS_PANEL_COLOR));
  auto* grid = new QGridLayout(this);
  auto* arrows = new QHBoxLayout();
  // The text panel is inserted right after the fourth picture, between the left and right groups.
  for (int i = 0; i < 8; ++i) {
    m_Arrows[i] = new QLabel(QString::fromUtf8(ARROW_TEXT[i]), this);
    m_Arrows[i]->setStyleSheet(i == 3 || i == 4 ? "font-size: 28pt; color: darkgreen;" : "font-size: 28pt; color: navy;");
    m_Arrows[i]->setVisible(false);
    arrows->addWidget(m_Arrows[i]);
    if (i == 3) {
      m_Panel = new QLabel("??", this);
      m_Panel->setObjectName("PanelToPosition");
      m_Panel->setAlignment(Qt::AlignCenter);
      m_Panel->setMinimumWidth(60);
      m_Panel->setStyleSheet("color: red; font-weight: bold; font-size: 20pt;");
      arrows->addWidget(m_Panel);
    }
  }
  grid->addLayout(arrows, 0, 0, 1, 2);
  m_Ok = new QPushButton("OK", this);
  m_Ok->setObjectName("btnOK");
  m_Ok->setDefault(true);
  // OK stays disabled until the logic's display enables it in Show.
  m_Ok->setEnabled(false);
  m_Abort = new QPushButton("Abort", this);
  m_Abort->setObjectName("btnAbort");
  grid->addWidget(m_Ok, 1, 0);
  grid->addWidget(m_Abort, 1, 1);
  // OK answers with cancel false, Abort with cancel true; both buttons are disabled at once by
  // Answer, so one answer goes out.
  connect(m_Ok, &QPushButton::clicked, this, [this] { Answer(false); });
  connect(m_Abort, &QPushButton::clicked, this, [this] { Answer(true); });
  m_Timer = new QTimer(this);
  m_Timer->setInterval(PCS_TIMER_INTERVAL_MS);
  connect(m_Timer, &QTimer::timeout, this, &TFormPCSAck::Tick);
}

void TFormPCSAck::Show() {
  const TPcsDisplay& d = m_Logic.Display();
  // Each picture is visible exactly when its bit is set in the display's arrows mask.
  for (int i = 0; i < 8; ++i) m_Arrows[i]->setVisible((d.arrows & ARROW_BITS[i]) != 0);
  m_Panel->setText(QString::fromStdString(d.panelText));
  m_Ok->setEnabled(d.okEnabled);
  if (m_Logic.Answered()) m_Abort->setEnabled(false);
  if (d.focusOk) m_Ok->setFocus();
  if (d.focusAbort) m_Abort->setFocus();
  // The focus state is reported back after the focus requests above have been applied.
  m_Logic.SetOkHasFocus(m_Ok->hasFocus());
}

void TFormPCSAck::Tick() {
  // Waits inside the exchanges may let the timer fire again: one tick at a time.
  if (m_Finished || m_InTick) return;
  // The guard flag is cleared on every exit from Tick, exceptions included.
  struct TMark {
    bool& flag;
    explicit TMark(bool& f) : flag(f) { flag = true; }
    ~TMark() { flag = false; }
  } mark(m_InTick);
  raise();
  // Events run inside the tick, which is why re-entry has to be blocked above.
  QApplication::processEvents();
  const bool running = m_Logic.Tick();
  Show();
  // The logic reports the move as over: the timer stops and accept ends exec, or Execute sees
  // m_Finished before exec is entered.
  if (!running) {
    m_Finished = true;
    m_Timer->stop();
    accept();
  }
}

void TFormPCSAck::Answer(bool cancel) {
  m_Ok->setEnabled(false);
  m_Abort->setEnabled(false);
  m_Logic.Answer(cancel);
}

// Escape sends one abort while no answer has been given; it is consumed so that QDialog does not
// reject.
void TFormPCSAck::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (!m_Logic.Answered()) Answer(true);
    return;
  }
  QDialog::keyPressEvent(event);
}

// The window closes only when the controller ends the move.
void TFormPCSAck::reject() {
  // Closing by the window manager or by Escape is ignored until the move is finished.
  if (m_Finished) QDialog::reject();
}

void TFormPCSAck::Execute(TQivAscii& executor, const std::string& command, int top, int left, std::string& answer) {
  // When Start fails, the function returns and answer keeps whatever Start put there.
  TPcsAckLogic logic(executor, 0);
  if (!logic.Start(command, answer)) return;
  TFormPCSAck form(logic);
  form.m_Timer->start();
  // The first tick runs at once; if the move has already ended, no window is shown.
  form.Tick();
  if (!form.m_Finished) {
    const QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry() : QRect();
    // Centred unless a left is configured, rounding halves to even: screen width 1920 gives
    // (1920-411)/2 = 754.5, so x = 754. A missing top puts the window at y 0.
    const int x = left != -1 ? left : static_cast<int>(RoundHalfEven((screen.width() - form.width()) / 2.0));
    form.move(x, top != -1 ? top : 0);
    form.exec();
  }
  // After a successful start, the answer is always the move's final status from the logic.
  answer = logic.LastStatus();
}
