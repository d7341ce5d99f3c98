// The progress window (see SimpleSplashFrm.h).
#include "SimpleSplashFrm.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {
constexpr int SPLASH_WIDTH = 477;
constexpr int SPLASH_HEIGHT = 101;
constexpr int SPLASH_TICK_MS = 1000;

// A function-local static pointer to the process's one progress window; QPointer turns null as
// soon as that window is deleted, so SimpleSplashExists and SimpleSplashForm notice however it
// went.
QPointer<TFrmSimpleSplash>& Instance() {
  static QPointer<TFrmSimpleSplash> instance;
  return instance;
}
}  // namespace

TFrmSimpleSplash::TFrmSimpleSplash(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
  setWindowTitle(QString());
  setFixedSize(SPLASH_WIDTH, SPLASH_HEIGHT);
  setStyleSheet("TFrmSimpleSplash { border: 1px solid grey; background: white; }");
  auto* layout = new QHBoxLayout(this);
  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
  layout->addWidget(picture);
  m_Label = new QLabel(this);
  m_Label->setWordWrap(true);
  m_Label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(m_Label, 1);
  // Keeps the window painted while the host's thread is busy between two exchanges.
  m_Timer = new QTimer(this);
  m_Timer->setInterval(SPLASH_TICK_MS);
  connect(m_Timer, &QTimer::timeout, this, [] { QApplication::processEvents(); });
  m_Timer->start();
}

void TFrmSimpleSplash::ShowCentred() {
  QWidget* main = nullptr;
  // The last visible top-level window that has no parent and is not a dialog counts as the host's
  // main window.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this && w->isVisible() && w->parentWidget() == nullptr && !qobject_cast<QDialog*>(w)) main = w;
  QRect area = main ? main->frameGeometry()
                    : (QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768));
  // With a 1024-wide area and the 477-wide window, (1024 - 477) / 2 = 273.5 rounds to a left
  // offset of 274.
  move(area.left() + qRound((area.width() - width()) / 2.0), area.top() + qRound((area.height() - height()) / 2.0));
  show();
  // Lets the window paint before the caller goes on with blocking work.
  QApplication::processEvents();
}

void TFrmSimpleSplash::ShowStatus(const QString& text) {
  m_Label->setText(text);
  QApplication::processEvents();
}

QString TFrmSimpleSplash::Text() const { return m_Label->text(); }

TFrmSimpleSplash* SimpleSplashForm() {
  auto& instance = Instance();
  if (!instance) {
    instance = new TFrmSimpleSplash();
    // The new window is not shown here; ShowCentred must be called for that.
    QApplication::processEvents();
  }
  return instance;
}

bool SimpleSplashExists() { return !Instance().isNull(); }

void DestroySimpleSplashForm(bool wait) {
  auto& instance = Instance();
  if (!instance) return;
  // Blocks the calling thread for the whole pause.
  if (wait) QThread::msleep(SIMPLE_SPLASH_CLOSE_DELAY_MS);
  delete instance.data();
  instance = nullptr;
}
