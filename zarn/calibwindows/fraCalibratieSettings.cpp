// The calibration page frame.
#include "fraCalibratieSettings.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "FMeasurementSessionDetails.h"
#include "OrvaneUtils.h"
#include "ZarnLogic.h"

namespace {
// Converts a standard string for the Qt widgets.
QString Q(const std::string& s) { return QString::fromStdString(s); }
const char* const TEMPLATE_FILTER = "Templates (*.qst);;Text files (*.txt *.TXT);;All files (*)";
const char* const SESSION_FILTER = "Sessions (*.qsf)";
// The sixth list column, which holds each row's Enabled text, is hidden; DrawSession gives columns
// 1 up to it the figure width.
constexpr int ENABLED_COLUMN = 5;
constexpr int FIGURE_COLUMN_WIDTH = 110;
}  // namespace

// Installs the default file dialog and modal details window, which SetFileChooser and
// SetDetailsWindow can replace. The page has no logic until Initialize, so every handler returns
// early before then.
TfraCalibrationSettings::TfraCalibrationSettings(QWidget* Parent) : QWidget(Parent) {
  setObjectName("fraCalibrationSettings");
  FChooseFile = [this](const std::string& folder, const std::string& filter, const std::string& title) {
    // A cancelled dialog gives an empty QString, and so "".
    return QFileDialog::getOpenFileName(this, Q(title), Q(folder), Q(filter)).toStdString();
  };
  FShowDetails = [this](TZarnLogic* Logic, TMeasurementSession* Session) {
    TMeasurementSessionDetailsForm::Execute(Logic, Session, this);
  };
  BuildControls();
}

TfraCalibrationSettings::~TfraCalibrationSettings() = default;

void TfraCalibrationSettings::BuildControls() {
  auto* top = new QVBoxLayout(this);
  auto* head = new QGridLayout;
  cbxPumpAndColorantNames = new QComboBox(this);
  cbxPumpAndColorantNames->setMinimumWidth(260);
  pnlColourantColor = new QFrame(this);
  pnlColourantColor->setMinimumSize(60, 22);
  edColorantDensity = new QLineEdit(this);
  edColorantDensity->setReadOnly(true);
  edColorantDensity->setAlignment(Qt::AlignRight);
  edColorantDensity->setMaximumWidth(90);
  btnUpdateCalibration = new QPushButton("Update Calibration", this);
  // Stays disabled until DrawSession asks the page logic.
  btnUpdateCalibration->setEnabled(false);
  head->addWidget(new QLabel("Pump", this), 0, 0);
  head->addWidget(cbxPumpAndColorantNames, 0, 1);
  head->addWidget(new QLabel("Color", this), 1, 0);
  head->addWidget(pnlColourantColor, 1, 1, Qt::AlignLeft);
  head->addWidget(new QLabel("Density [kg/L]", this), 2, 0);
  head->addWidget(edColorantDensity, 2, 1, Qt::AlignLeft);
  head->addWidget(btnUpdateCalibration, 0, 2);
  head->setColumnStretch(3, 1);
  top->addLayout(head);

  gbxMeasurementSession = new QGroupBox("Measurement session", this);
  auto* box = new QVBoxLayout(gbxMeasurementSession);
  lvMeasurementSessions = new QTreeWidget(gbxMeasurementSession);
  lvMeasurementSessions->setRootIsDecorated(false);
  // The columns follow the order in which each row is built: caption, average, average error,
  // standard deviation, dispenses and the hidden enabled text.
  lvMeasurementSessions->setColumnCount(6);
  lvMeasurementSessions->setColumnHidden(ENABLED_COLUMN, true);
  box->addWidget(lvMeasurementSessions);
  auto* buttons = new QHBoxLayout;
  btnNewSession = new QPushButton("New...", gbxMeasurementSession);
  btnOpenSession = new QPushButton("Open...", gbxMeasurementSession);
  btnDetailsSession = new QPushButton("Details...", gbxMeasurementSession);
  buttons->addWidget(btnNewSession);
  buttons->addWidget(btnOpenSession);
  buttons->addWidget(btnDetailsSession);
  buttons->addStretch(1);
  box->addLayout(buttons);
  top->addWidget(gbxMeasurementSession, 1);

  // Initialize blocks this signal while it refills the combo box and then calls ApplySelection
  // once itself.
  connect(cbxPumpAndColorantNames, &QComboBox::currentIndexChanged, this, [this](int) { ApplySelection(); });
  // An error that the page's logic does not show itself goes to the controller's handler, never
  // out of the event handler.
  auto guarded = [this](void (TfraCalibrationSettings::*action)()) {
    return [this, action] {
      // Only std::exception and types derived from it are caught. After reporting, the page is
      // redrawn so the buttons and list match the state the failed action left.
      try {
        (this->*action)();
      } catch (const std::exception& e) {
        if (FPage && FPage->Logic()) FPage->Logic()->ApplicationException(e);
        DrawSession();
      }
    };
  };
  connect(btnNewSession, &QPushButton::clicked, this, guarded(&TfraCalibrationSettings::NewSessionClicked));
  connect(btnOpenSession, &QPushButton::clicked, this, guarded(&TfraCalibrationSettings::OpenSessionClicked));
  connect(btnDetailsSession, &QPushButton::clicked, this, guarded(&TfraCalibrationSettings::DetailsClicked));
  connect(btnUpdateCalibration, &QPushButton::clicked, this, guarded(&TfraCalibrationSettings::UpdateCalibrationClicked));
}

void TfraCalibrationSettings::Initialize(TZarnLogic* Logic) {
  // Each call creates new page logic, which destroys the previous one together with its session
  // state.
  FPage = std::make_unique<TCalibrationPageLogic>(Logic);
  FPage->Initialize();
  // The blocker lasts to the end of the function, so clear, addItem and setCurrentIndex trigger no
  // ApplySelection of their own.
  const QSignalBlocker block(cbxPumpAndColorantNames);
  cbxPumpAndColorantNames->clear();
  for (const auto& item : FPage->CanisterItems()) cbxPumpAndColorantNames->addItem(Q(item));
  cbxPumpAndColorantNames->setCurrentIndex(FPage->SelectedIndex());
  ApplySelection();
  DrawSession();
}

void TfraCalibrationSettings::ApplySelection() {
  if (!FPage) return;
  FPage->SelectCanister(cbxPumpAndColorantNames->currentIndex());
  // The value keeps red in the low byte, green in the next and blue in the third: 0x0000FF shows
  // as rgb(255,0,0).
  const int bgr = FPage->ColourantColor();
  pnlColourantColor->setStyleSheet(QString("background-color: rgb(%1,%2,%3); border: 1px solid gray;")
                                       .arg(bgr & 0xFF)
                                       .arg((bgr >> 8) & 0xFF)
                                       .arg((bgr >> 16) & 0xFF));
  edColorantDensity->setText(Q(FPage->DensityText()));
  // The list is emptied; the session itself stays.
  lvMeasurementSessions->clear();
}

// New and Open are always enabled, while Details and Update follow the logic. Without a session it
// stops after the header, leaving the list empty and the group title unchanged.
void TfraCalibrationSettings::DrawSession() {
  btnNewSession->setEnabled(true);
  btnOpenSession->setEnabled(true);
  btnDetailsSession->setEnabled(FPage && FPage->DetailsEnabled());
  if (!FPage) return;
  QStringList captions;
  for (const auto& c : FPage->ColumnCaptions()) captions << Q(c);
  lvMeasurementSessions->setHeaderLabels(captions);
  // The caption column is wider in volume mode.
  lvMeasurementSessions->setColumnWidth(0, FPage->VolumeMode() ? TCalibrationPageLogic::VOLUME_CAPTION_WIDTH : 80);
  for (int c = 1; c < ENABLED_COLUMN; ++c) lvMeasurementSessions->setColumnWidth(c, FIGURE_COLUMN_WIDTH);
  lvMeasurementSessions->clear();
  btnUpdateCalibration->setEnabled(FPage->UpdateEnabled());
  if (!FPage->SessionManager().RefToSession()) return;
  gbxMeasurementSession->setTitle(Q(FPage->GroupCaption()));
  for (const auto& r : FPage->Rows()) {
    auto* item = new QTreeWidgetItem(lvMeasurementSessions, {Q(r.Caption), Q(r.Average), Q(r.AvgError), Q(r.StdDev),
                                                            Q(r.Dispenses), Q(r.Enabled)});
    // Every row is shown checked in the first column, and the four figure columns are
    // right-aligned.
    item->setCheckState(0, Qt::Checked);
    for (int c = 1; c < 5; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  }
}

void TfraCalibrationSettings::ShowDetails() {
  if (!FPage || !FPage->SessionManager().RefToSession()) return;
  // The details window is modal, so DetailsClosed runs only after it closes, and the redraw shows
  // what was changed there.
  FShowDetails(FPage->Logic(), FPage->SessionManager().RefToSession());
  FPage->DetailsClosed();
  DrawSession();
}

void TfraCalibrationSettings::NewSessionClicked() {
  if (!FPage) return;
  // The unsaved session is offered for saving before the dialog opens, even if the user then
  // cancels.
  FPage->AskSaveUnsaved();
  const std::string file = FChooseFile(getTemplatesFolder(), TEMPLATE_FILTER, "Select template");
  // A cancelled dialog passes "", and NewSession decides what that means. A created session is
  // shown in details at once; otherwise the page is redrawn.
  if (FPage->NewSession(file))
    ShowDetails();
  else
    DrawSession();
}

void TfraCalibrationSettings::OpenSessionClicked() {
  if (!FPage) return;
  FPage->AskSaveUnsaved();
  const std::string file = FChooseFile(getSessionsFolder(), SESSION_FILTER, "Select session");
  // Unlike a new session, a cancelled open never reaches the logic.
  if (!file.empty() && FPage->OpenSession(file))
    ShowDetails();
  else
    DrawSession();
}

void TfraCalibrationSettings::DetailsClicked() { ShowDetails(); }

void TfraCalibrationSettings::UpdateCalibrationClicked() {
  if (!FPage) return;
  FPage->UpdateCalibration();
  // The redraw lets the buttons follow the state the update left.
  DrawSession();
}
