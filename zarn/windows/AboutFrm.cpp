// The about window (see AboutFrm.h).
#include "AboutFrm.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvaneUtils.h"
#include "SplashFrm.h"
#include "ZarnLogic.h"

namespace {
// Builds the label text as "Version", program, version; for example VersionText("DCB", "X.XX.XX")
// gives "Version DCB X.XX.XX".
QString VersionText(const char* sProgram, const std::string& sVersion) {
  return QString("Version %1 %2").arg(sProgram, QString::fromStdString(sVersion));
}
}  // namespace

// The window has no frame, so it has no title bar to drag by; the mouse handlers below move it
// instead.
TFrmAbout_NO_TRANS::TFrmAbout_NO_TRANS(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("TFrmAbout_NO_TRANS");
  setWindowTitle(QString::fromUtf8(COMPANY_NAME_TEXT));
  setFixedSize(FORM_WIDTH, FORM_HEIGHT);
  setAttribute(Qt::WA_StyledBackground);
  // The selector names only this dialog's object, so the white background and grey border do not
  // spread to the labels; WA_StyledBackground makes the style sheet's background get painted.
  setStyleSheet("QDialog#TFrmAbout_NO_TRANS { background: white; border: 1px solid grey; }");
  auto* logo = new QLabel(this);
  SetLogoOrCompanyName(logo);
  LabelApplication = new QLabel("Zarn", this);
  QFont bold = LabelApplication->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 4);
  LabelApplication->setFont(bold);
  LabelZarnVersion = new QLabel(this);
  LabelMubVersion = new QLabel(this);
  LabelDCBVersion = new QLabel(this);
  LabelURL = new QLabel(QString::fromUtf8(WEB_ADDRESS_TEXT), this);
  LabelURL->setStyleSheet("color: blue;");
  auto* ButtonSluit = new QPushButton(tr("&Close"), this);
  ButtonSluit->setObjectName("ButtonSluit");
  ButtonSluit->setDefault(true);
  connect(ButtonSluit, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(logo);
  layout->addSpacing(12);
  for (QLabel* l : {LabelApplication, LabelZarnVersion, LabelMubVersion, LabelDCBVersion, LabelURL}) {
    l->setAlignment(Qt::AlignCenter);
    layout->addWidget(l);
  }
  layout->addStretch(1);
  layout->addWidget(ButtonSluit, 0, Qt::AlignHCenter);
  // Filled in once without a logic so the labels carry text even when FillIn is never called
  // again.
  FillIn(nullptr);
}

void TFrmAbout_NO_TRANS::FillIn(TZarnLogic* pZarnLogic) {
  // Every program of the installation carries the product version.
  LabelZarnVersion->setText(VersionText("Zarn", VersionToString(ZARN_VERSION_NUMBER)));
  // Without a logic or dispenser, the Mub label shows the product version and the DCB label the
  // placeholder.
  std::string mub = VersionToString(ZARN_VERSION_NUMBER);
  std::string dcb = UNKNOWN_DCB_VERSION;
  if (pZarnLogic && pZarnLogic->Dispenser()) {
    // A controller that does not answer leaves the placeholders.
    try {
      // Both reads share one try: if the DCB read throws after the Mub read succeeded, mub keeps
      // the controller's value and dcb keeps the placeholder.
      mub = VersionToString(pZarnLogic->Dispenser()->GetMubVersion());
      dcb = VersionToString(pZarnLogic->Dispenser()->GetDCBVersion());
    } catch (const std::exception&) {
    }
  }
  LabelMubVersion->setText(VersionText("Mub", mub));
  LabelDCBVersion->setText(VersionText("DCB", dcb));
}

// The dialog lives on the stack: exec blocks until accept (the Close button or any key), and the
// dialog is freed on return.
void TFrmAbout_NO_TRANS::Execute(TZarnLogic* pZarnLogic) {
  TFrmAbout_NO_TRANS frm;
  frm.FillIn(pZarnLogic);
  frm.exec();
}

QString TFrmAbout_NO_TRANS::ZarnVersionText() const { return LabelZarnVersion->text(); }
QString TFrmAbout_NO_TRANS::MubVersionText() const { return LabelMubVersion->text(); }
QString TFrmAbout_NO_TRANS::DCBVersionText() const { return LabelDCBVersion->text(); }

// Any key closes the window, Escape and Enter included.
void TFrmAbout_NO_TRANS::keyPressEvent(QKeyEvent*) { accept(); }

// Only the left button may start a drag; the press point and window position are kept so each move
// is measured from the start, not summed step by step.
void TFrmAbout_NO_TRANS::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  FPressed = true;
  FDragging = false;
  FPressAt = e->globalPosition().toPoint();
  FWindowAt = pos();
}

void TFrmAbout_NO_TRANS::mouseMoveEvent(QMouseEvent* e) {
  if (!FPressed) return;
  const QPoint delta = e->globalPosition().toPoint() - FPressAt;
  // With a threshold of 5, moving 3 right and 3 down (Manhattan length 6) starts the drag; after
  // that the window follows the full delta from the press point.
  if (!FDragging && delta.manhattanLength() > DRAG_THRESHOLD_PX) FDragging = true;
  if (FDragging) move(FWindowAt + delta);
}

// The next press starts anew, so a click after a drag cannot move the window by itself.
void TFrmAbout_NO_TRANS::mouseReleaseEvent(QMouseEvent*) { FPressed = FDragging = false; }
