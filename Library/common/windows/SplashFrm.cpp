// The splash window (see SplashFrm.h).
#include "SplashFrm.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <memory>

#include "OrvaneUtils.h"

namespace {
// Owns the single splash window; null while none exists.
std::unique_ptr<TFrmSplash> g_SplashFrm;
constexpr int LOGO_HEIGHT = 80;
}  // namespace

void SetLogoOrCompanyName(QLabel* Label) {
  const QString file = QString::fromStdString(getAppFolder() + LOGO_FILE_NAME);
  QPixmap logo;
  // A missing file or one that fails to load as a picture falls back to the company name in bold
  // at twice the label's point size.
  if (QFile::exists(file) && logo.load(file)) {
    Label->setPixmap(logo.scaledToHeight(LOGO_HEIGHT, Qt::SmoothTransformation));
  } else {
    Label->setText(QString::fromUtf8(COMPANY_NAME_TEXT));
    QFont f = Label->font();
    f.setPointSize(f.pointSize() * 2);
    f.setBold(true);
    Label->setFont(f);
  }
  Label->setAlignment(Qt::AlignCenter);
}

// A frameless splash window that stays on top, fixed at FORM_WIDTH by FORM_HEIGHT.
TFrmSplash::TFrmSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("TFrmSplash");
  setFixedSize(FORM_WIDTH, FORM_HEIGHT);
  setStyleSheet("TFrmSplash { background: white; border: 2px solid grey; }");
  // Without this attribute a plain QWidget subclass would not paint the style sheet's white
  // background and grey border.
  setAttribute(Qt::WA_StyledBackground);
  lblLogo = new QLabel(this);
  lblLogo->setObjectName("lblLogo");
  mmoText = new QPlainTextEdit(this);
  mmoText->setObjectName("mmoText");
  mmoText->setReadOnly(true);
  mmoText->setFrameShape(QFrame::NoFrame);
  mmoText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  LabelCompany = new QLabel(this);
  LabelURL = new QLabel(this);
  LabelURL->setStyleSheet("color: blue;");
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(LabelCompany);
  bottom->addStretch(1);
  bottom->addWidget(LabelURL);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(lblLogo);
  layout->addWidget(mmoText, 1);
  layout->addLayout(bottom);
  updateScreen();
}

void TFrmSplash::updateScreen() {
  setWindowTitle(QString::fromUtf8(COMPANY_NAME_TEXT));
  SetLogoOrCompanyName(lblLogo);
  LabelCompany->setText(QString::fromUtf8(COMPANY_NAME_TEXT));
  LabelURL->setText(QString::fromUtf8(WEB_ADDRESS_TEXT));
}

// processEvents lets the new text paint while startup work keeps the event loop busy.
void TFrmSplash::ShowStatus(const std::string& sStatus) {
  mmoText->setPlainText(QString::fromStdString(sStatus));
  raise();
  QCoreApplication::processEvents();
}

QString TFrmSplash::StatusText() const { return mmoText->toPlainText(); }

// Only the first call creates and centres the window, in the primary screen's available area: for
// a 1920 by 1040 area at the origin, the centre (959, 519) minus (200, 132) puts the top left at
// (759, 387). Later calls only show and raise it.
TFrmSplash* SplashForm() {
  if (!g_SplashFrm) {
    g_SplashFrm = std::make_unique<TFrmSplash>();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect r = screen->availableGeometry();
      g_SplashFrm->move(r.center() - QPoint(TFrmSplash::FORM_WIDTH / 2, TFrmSplash::FORM_HEIGHT / 2));
    }
  }
  g_SplashFrm->show();
  g_SplashFrm->raise();
  QCoreApplication::processEvents();
  return g_SplashFrm.get();
}

// Deletes the window; SplashForm builds and centres a new one on its next call.
void DestroySplashForm() { g_SplashFrm.reset(); }

bool isSplashFormActive() { return g_SplashFrm != nullptr; }
