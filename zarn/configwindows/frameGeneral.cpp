// The general settings frame.
#include "frameGeneral.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ZarnLogic.h"
#include "fraControls.h"
#include "ZarnSettings.h"

namespace {
using namespace fraControls;
// Purge and minimum amounts are shown with three decimals.
constexpr int AMOUNT_DECIMALS = 3;
// Changed fields turn blue until SetData clears them; the error label is red.
const char* const CHANGED_COLOR = "color: blue;";
const char* const ERROR_COLOR = "color: red;";

// These fields have the same 0 to SPIN_MAX range as Spin, although the tips say 0 to 100. A value
// outside the settings' range is therefore reported by Check rather than clamped by the field.
QDoubleSpinBox* DoubleSpin(const QString& tip) {
  auto* s = new QDoubleSpinBox;
  s->setRange(0, SPIN_MAX);
  s->setDecimals(AMOUNT_DECIMALS);
  s->setStatusTip(tip);
  return s;
}
// Clearing and refilling changes the current index, which fires currentIndexChanged. Callers set
// FFilling first so MarkChanged ignores these signals.
void SetItems(QComboBox* c, const std::vector<std::string>& items) {
  c->clear();
  for (const auto& i : items) c->addItem(QString::fromStdString(i));
}
}  // namespace

TfraGeneral::TfraGeneral(QWidget* Parent) : QWidget(Parent) {
  setObjectName("fraGeneral");
  // The default handlers are message boxes; the question returns true only for Yes.
  FShowMessage = [this](const QString& m) { QMessageBox::warning(this, windowTitle(), m); };
  FAskYesNo = [this](const QString& m) {
    return QMessageBox::information(this, windowTitle(), m, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  // All controls exist after construction, but SetData, Apply and UpdateErrors do nothing until
  // Init creates FSettings.
  Build();
}

TfraGeneral::~TfraGeneral() = default;

void TfraGeneral::Build() {
  cbxPreferredMoveAbsolute = Combo("Direction in which the table turns to a canister");
  cbxDispenseOrder = Combo("Order in which the colorants of a recipe are dispensed");
  cbxVolUnits = Combo("Unit of large volumes (canister levels, fill amounts)");
  sedVolUnitDec = Spin("Decimals shown for large volumes (0 to 10)");
  cbxShotUnits = Combo("Unit of small volumes (purge and minimum amounts)");
  sedShotUnitDec = Spin("Decimals shown for small volumes (0 to 10)");
  cbxSilentMode = Check("Silent mode", "Errors are not shown; the host program answers the messages");
  edDispenserConfigFile = Edit("Dispenser configuration file in the dispensers folder");
  edCommandFile = Edit("The host's command file; the result file is written beside it");
  btnCommandFile = new QPushButton("...");
  btnCommandFile->setStatusTip("Select the command file");
  edLogFile = Edit("The dispense log");
  edBusyFile = Edit("The busy file while a command runs");
  // The busy file is shown from the settings' BusyFileName. It is not change-tracked and not in
  // Values.
  edBusyFile->setReadOnly(true);
  cbxEnableUDCP = Check("Enable UDCP", "The command exchange uses the UDCP folder and its signal files");
  cbxAutoDeleteResult = Check("Auto delete result file", "The result file is deleted at every poll");
  sedPurgeAmount = DoubleSpin("Amount purged per canister by the morning program (0 to 100)");
  lblPurgeAmount = new QLabel("Purge amount");
  SpinEditAirRemocalTimes = Spin("Purge strokes per canister in air removal (1 to 20)");
  sedMinimumAmount = DoubleSpin("Smallest amount a canister dispenses (0 to 100)");
  lblMinimumAmount = new QLabel("Minimum amount");
  sedOneStroke = Spin("Stroke after a refill, percent of a full stroke (0 to 400)");
  cbxConfirmPlaceCan = Check("Confirm can placement", "The operator confirms that the can is placed");
  sedDefaultCleanTime = Spin("Nozzle cleaning time per canister in seconds");
  CheckBoxMorningProgramEnabled = Check("Enabled", "The morning program is offered at start-up");
  sedMorningDays = Spin("Offer the morning program after this many days (0 to 10)");
  sedMorningMaxDays = Spin("Insist on the morning program after this many days (0 to 10)");
  lblLastRun = new QLabel("-");
  lblLastIgnored = new QLabel("-");
  sedDialogAutoHide = Spin("Seconds after which self-closing messages close");
  cbxColorantVariant = Combo("How colorants are named in the messages");
  cbxCanInfoVariant = Combo("Which can information the messages show");
  cbxMandatoryBatch = Check("Mandatory batch number", "A batch number must be entered when a canister is filled");
  btnApply = new QPushButton("Apply");
  btnApply->setObjectName("btnApply");
  btnApply->setStatusTip("Store the changed settings");
  BtnMubServiceWindow = new QPushButton("Advanced..");
  BtnMubServiceWindow->setStatusTip("The dispenser's own service window");
  lblErrors = new QLabel;
  lblErrors->setObjectName("lblErrors");
  lblErrors->setStyleSheet(ERROR_COLOR);
  lblErrors->setWordWrap(true);

  // Object names for tests and style sheets.
  for (auto [w, n] : std::initializer_list<std::pair<QWidget*, const char*>>{
           {cbxPreferredMoveAbsolute, "cbxPreferredMoveAbsolute"},
           {cbxDispenseOrder, "cbxDispenseOrder"},
           {cbxVolUnits, "cbxVolUnits"},
           {sedVolUnitDec, "sedVolUnitDec"},
           {cbxShotUnits, "cbxShotUnits"},
           {sedShotUnitDec, "sedShotUnitDec"},
           {cbxSilentMode, "cbxSilentMode"},
           {edDispenserConfigFile, "edDispenserConfigFile"},
           {edCommandFile, "edCommandFile"},
           {btnCommandFile, "btnCommandFile"},
           {edLogFile, "edLogFile"},
           {edBusyFile, "edBusyFile"},
           {cbxEnableUDCP, "cbxEnableUDCP"},
           {cbxAutoDeleteResult, "cbxAutoDeleteResult"},
           {sedPurgeAmount, "sedPurgeAmount"},
           {lblPurgeAmount, "lblPurgeAmount"},
           {SpinEditAirRemocalTimes, "SpinEditAirRemocalTimes"},
           {sedMinimumAmount, "sedMinimumAmount"},
           {lblMinimumAmount, "lblMinimumAmount"},
           {sedOneStroke, "sedOneStroke"},
           {cbxConfirmPlaceCan, "cbxConfirmPlaceCan"},
           {sedDefaultCleanTime, "sedDefaultCleanTime"},
           {CheckBoxMorningProgramEnabled, "CheckBoxMorningProgramEnabled"},
           {sedMorningDays, "sedMorningDays"},
           {sedMorningMaxDays, "sedMorningMaxDays"},
           {lblLastRun, "lblLastRun"},
           {lblLastIgnored, "lblLastIgnored"},
           {sedDialogAutoHide, "sedDialogAutoHide"},
           {cbxColorantVariant, "cbxColorantVariant"},
           {cbxCanInfoVariant, "cbxCanInfoVariant"},
           {cbxMandatoryBatch, "cbxMandatoryBatch"},
           {BtnMubServiceWindow, "BtnMubServiceWindow"}})
    w->setObjectName(n);

  // This returns a group box together with its form layout, so each group below fills its own
  // form.
  auto group = [](const QString& title) {
    auto* g = new QGroupBox(title);
    auto* f = new QFormLayout(g);
    f->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    return std::make_pair(g, f);
  };
  auto [gTable, fTable] = group("Dispenser");
  fTable->addRow("Table movement", cbxPreferredMoveAbsolute);
  fTable->addRow("Dispense order", cbxDispenseOrder);
  auto [gUnits, fUnits] = group("Units");
  auto* volRow = new QHBoxLayout;
  volRow->addWidget(cbxVolUnits, 1);
  volRow->addWidget(new QLabel("Decimals"));
  volRow->addWidget(sedVolUnitDec);
  fUnits->addRow("Volume", volRow);
  auto* shotRow = new QHBoxLayout;
  shotRow->addWidget(cbxShotUnits, 1);
  shotRow->addWidget(new QLabel("Decimals"));
  shotRow->addWidget(sedShotUnitDec);
  fUnits->addRow("Shot", shotRow);
  auto [gIf, fIf] = group("Interface");
  fIf->addRow(cbxSilentMode);
  fIf->addRow("Dispenser file", edDispenserConfigFile);
  auto* cmdRow = new QHBoxLayout;
  cmdRow->addWidget(edCommandFile, 1);
  cmdRow->addWidget(btnCommandFile);
  fIf->addRow("Command file", cmdRow);
  fIf->addRow("Log file", edLogFile);
  fIf->addRow("Busy file", edBusyFile);
  fIf->addRow(cbxEnableUDCP);
  fIf->addRow(cbxAutoDeleteResult);
  auto [gSet, fSet] = group("Settings");
  fSet->addRow(lblPurgeAmount, sedPurgeAmount);
  fSet->addRow("Air removal times", SpinEditAirRemocalTimes);
  auto* minRow = new QHBoxLayout;
  minRow->addWidget(sedMinimumAmount);
  minRow->addWidget(new QLabel("/10"));
  minRow->addStretch();
  fSet->addRow(lblMinimumAmount, minRow);
  fSet->addRow("One stroke [%]", sedOneStroke);
  fSet->addRow(cbxConfirmPlaceCan);
  fSet->addRow("Default clean time [s]", sedDefaultCleanTime);
  auto [gMorning, fMorning] = group("Morning program");
  fMorning->addRow(CheckBoxMorningProgramEnabled);
  fMorning->addRow("Number of days", sedMorningDays);
  fMorning->addRow("Max days", sedMorningMaxDays);
  fMorning->addRow("Last run", lblLastRun);
  fMorning->addRow("Last ignored", lblLastIgnored);
  auto [gDialog, fDialog] = group("Dialog settings");
  fDialog->addRow("Autohide timer [s]", sedDialogAutoHide);
  fDialog->addRow("Colorant", cbxColorantVariant);
  fDialog->addRow("Can info", cbxCanInfoVariant);
  auto [gRefill, fRefill] = group("Refill settings");
  fRefill->addRow(cbxMandatoryBatch);

  auto* left = new QVBoxLayout;
  left->addWidget(gTable);
  left->addWidget(gUnits);
  left->addWidget(gIf);
  left->addWidget(gRefill);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(gSet);
  right->addWidget(gMorning);
  right->addWidget(gDialog);
  right->addStretch();
  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lblErrors, 1);
  buttons->addWidget(BtnMubServiceWindow);
  buttons->addWidget(btnApply);
  // The groups scroll on a small screen; Apply stays in sight.
  auto* groups = new QWidget;
  groups->setLayout(columns);
  auto* scroll = new QScrollArea;
  scroll->setWidget(groups);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // On a small screen the groups' end is out of sight: a line under them says so.
  lblMoreBelow = new QLabel(QString::fromUtf8("\u25BC More settings below: scroll down"));
  lblMoreBelow->setObjectName("lblMoreBelow");
  lblMoreBelow->setAlignment(Qt::AlignHCenter);
  lblMoreBelow->setVisible(false);
  QScrollBar* bar = scroll->verticalScrollBar();
  // The line shows only while there is something to scroll and the view is not at the end.
  // Example: with range 0 to 120, a value of 40 shows it and a value of 120 hides it.
  auto updateMore = [this, bar] { lblMoreBelow->setVisible(bar->maximum() > 0 && bar->value() < bar->maximum()); };
  connect(bar, &QScrollBar::rangeChanged, this, updateMore);
  connect(bar, &QScrollBar::valueChanged, this, updateMore);
  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  main->addWidget(scroll, 1);
  main->addWidget(lblMoreBelow);
  main->addLayout(buttons);

  // Change tracking.
  for (QComboBox* c : {cbxPreferredMoveAbsolute, cbxDispenseOrder, cbxVolUnits, cbxShotUnits, cbxColorantVariant,
                       cbxCanInfoVariant})
    connect(c, &QComboBox::currentIndexChanged, this, [this, c] { MarkChanged(c); });
  for (QSpinBox* s : {sedVolUnitDec, sedShotUnitDec, SpinEditAirRemocalTimes, sedOneStroke, sedDefaultCleanTime,
                      sedMorningDays, sedMorningMaxDays, sedDialogAutoHide})
    connect(s, &QSpinBox::valueChanged, this, [this, s] { MarkChanged(s); });
  for (QDoubleSpinBox* s : {sedPurgeAmount, sedMinimumAmount})
    connect(s, &QDoubleSpinBox::valueChanged, this, [this, s] { MarkChanged(s); });
  for (QCheckBox* c : {cbxSilentMode, cbxEnableUDCP, cbxAutoDeleteResult, cbxConfirmPlaceCan,
                       CheckBoxMorningProgramEnabled, cbxMandatoryBatch})
    connect(c, &QCheckBox::toggled, this, [this, c] { MarkChanged(c); });
  for (QLineEdit* e : {edDispenserConfigFile, edCommandFile, edLogFile})
    connect(e, &QLineEdit::textEdited, this, [this, e] { MarkChanged(e); });
  connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(BtnMubServiceWindow, &QPushButton::clicked, this, [this] {
    if (FOnAdvanced) FOnAdvanced();
  });
  // A chosen command file is stored at once from the stored values, not the edited ones. The
  // following SetData reloads every field, so other unsaved edits on the page are dropped.
  connect(btnCommandFile, &QPushButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, "Select recipe file", edCommandFile->text(),
                                                   "All recipes files (*.*);;Recipe log files (*.log);;dat files (*.dat)");
    if (f.isEmpty() || !FSettings) return;
    // The choice is stored at once.
    TGeneralValues v = FSettings->Read();
    v.CommandFile = f.toStdString();
    const TApplyResult r = FSettings->Apply(v);
    if (!r.Ok) FShowMessage(QString::fromStdString(r.Text()));
    SetData();
  });
}

// This creates the settings logic for this frame, so calling Init again replaces it. Change
// notifications from the settings are passed on through FOnChanged.
void TfraGeneral::Init(TZarnLogic* Logic) {
  FLogic = Logic;
  FSettings = std::make_unique<TGeneralSettingsLogic>(Logic);
  FSettings->SetOnChanged([this] {
    if (FOnChanged) FOnChanged();
  });
  // The fixed item lists are loaded under FFilling so their index changes do not mark fields as
  // changed.
  FFilling = true;
  SetItems(cbxDispenseOrder, TGeneralSettingsLogic::DispenseOrderItems());
  SetItems(cbxVolUnits, TGeneralSettingsLogic::VolumeUnitNames());
  SetItems(cbxShotUnits, TGeneralSettingsLogic::VolumeUnitNames());
  SetItems(cbxColorantVariant, TGeneralSettingsLogic::ColorantVariantItems());
  SetItems(cbxCanInfoVariant, TGeneralSettingsLogic::CanInfoVariantItems());
  FFilling = false;
  SetData();
}

void TfraGeneral::SetData() {
  if (!FSettings) return;
  FFilling = true;
  const TGeneralValues v = FSettings->Read();
  // The movement items come from the settings object and are rebuilt on every fill, not only in
  // Init.
  SetItems(cbxPreferredMoveAbsolute, FSettings->MovementItems());
  cbxPreferredMoveAbsolute->setCurrentIndex(v.PreferredMovement);
  cbxDispenseOrder->setCurrentIndex(v.DispenseOrder);
  // A stored unit missing from the list is appended and selected, so it is shown and written back
  // unchanged. Example: a stored "gal" not among the names becomes the last item.
  auto selectUnit = [](QComboBox* c, const std::string& name) {
    int i = c->findText(QString::fromStdString(name));
    if (i < 0) {
      c->addItem(QString::fromStdString(name));
      i = c->count() - 1;
    }
    c->setCurrentIndex(i);
  };
  selectUnit(cbxVolUnits, v.LargeUnit);
  selectUnit(cbxShotUnits, v.SmallUnit);
  sedVolUnitDec->setValue(v.LargeDecimals);
  sedShotUnitDec->setValue(v.SmallDecimals);
  cbxSilentMode->setChecked(v.SilentMode);
  edDispenserConfigFile->setText(QString::fromStdString(v.DispenserFileName));
  edCommandFile->setText(QString::fromStdString(v.CommandFile));
  edLogFile->setText(QString::fromStdString(v.DispenseLogFile));
  edBusyFile->setText(QString::fromStdString(FLogic->Settings()->BusyFileName()));
  cbxEnableUDCP->setChecked(v.UDCP);
  cbxAutoDeleteResult->setChecked(v.DeleteResultFile);
  lblPurgeAmount->setText(QString::fromStdString(FSettings->PurgeLabel()));
  lblMinimumAmount->setText(QString::fromStdString(FSettings->MinimumLabel()));
  // A negative purge amount (valves only) is shown as 0 and kept unless it is changed.
  sedPurgeAmount->setValue(std::max(0.0, v.PurgeAmount));
  SpinEditAirRemocalTimes->setValue(v.AirRemoveTimes);
  sedMinimumAmount->setValue(std::max(0.0, v.MinimumAmount));
  sedOneStroke->setValue(v.OneStrokePerc);
  cbxConfirmPlaceCan->setChecked(v.ConfirmPlaceCan);
  sedDefaultCleanTime->setValue(v.CleanTime);
  CheckBoxMorningProgramEnabled->setChecked(v.MorningEnabled);
  sedMorningDays->setValue(v.MorningPeriodDays);
  sedMorningMaxDays->setValue(v.MorningMaxDays);
  lblLastRun->setText(QString::fromStdString(v.MorningLastRun));
  lblLastIgnored->setText(QString::fromStdString(v.MorningLastIgnored));
  sedDialogAutoHide->setValue(v.DialogAutoHide);
  cbxColorantVariant->setCurrentIndex(v.ColorantVariantIndex);
  cbxCanInfoVariant->setCurrentIndex(v.CanInfoVariant);
  cbxMandatoryBatch->setChecked(v.MandatoryRefillBatch);
  // Reloading clears every change mark, the error text and the Apply button, so the page matches
  // the stored settings.
  for (auto& [w, dirty] : FDirty) w->setStyleSheet({});
  FDirty.clear();
  FChanged = false;
  btnApply->setEnabled(false);
  lblErrors->clear();
  FFilling = false;
  // Enabling runs after FFilling is cleared; enabling a field fires none of the tracked signals.
  ApplyEnabling();
  // The frame keeps its own copy of the level and reports a change of it.
  const TUserLevel level = FSettings->Level();
  // A change is reported only when an earlier level was recorded, so a fill that finds FShownLevel
  // still ulUnknown only records the level. Later fills call FOnUserLevelChange when it differs.
  const bool levelChanged = FShownLevel != ulUnknown && FShownLevel != level;
  FShownLevel = level;
  if (levelChanged && FOnUserLevelChange) FOnUserLevelChange();
}

void TfraGeneral::ApplyEnabling() {
  const bool service = FSettings && FSettings->ServiceFieldsEnabled();
  const bool files = FSettings && FSettings->FileFieldsEnabled();
  // The service fields and the file fields follow separate permissions. The morning, dialog and
  // refill fields are never disabled here.
  for (QWidget* w : std::initializer_list<QWidget*>{
           cbxSilentMode, cbxAutoDeleteResult, cbxPreferredMoveAbsolute, cbxDispenseOrder, cbxVolUnits, sedVolUnitDec,
           cbxShotUnits, sedShotUnitDec, sedPurgeAmount, SpinEditAirRemocalTimes, sedMinimumAmount, sedOneStroke,
           cbxConfirmPlaceCan, sedDefaultCleanTime})
    w->setEnabled(service);
  for (QWidget* w : std::initializer_list<QWidget*>{edDispenserConfigFile, edCommandFile, btnCommandFile, edLogFile,
                                                    cbxEnableUDCP})
    w->setEnabled(files);
  // Advanced needs a dispenser that has been initialized.
  BtnMubServiceWindow->setEnabled(FLogic && FLogic->Dispenser() && FLogic->Initialized());
}

TGeneralValues TfraGeneral::Values() const {
  // The result starts from the stored values, so anything this page does not edit, such as the
  // morning program's last-run texts, passes through unchanged.
  TGeneralValues v = FSettings ? FSettings->Read() : TGeneralValues{};
  v.PreferredMovement = cbxPreferredMoveAbsolute->currentIndex();
  v.DispenseOrder = cbxDispenseOrder->currentIndex();
  v.LargeUnit = cbxVolUnits->currentText().toStdString();
  v.SmallUnit = cbxShotUnits->currentText().toStdString();
  v.LargeDecimals = sedVolUnitDec->value();
  v.SmallDecimals = sedShotUnitDec->value();
  v.SilentMode = cbxSilentMode->isChecked();
  v.DispenserFileName = edDispenserConfigFile->text().toStdString();
  v.CommandFile = edCommandFile->text().toStdString();
  v.DispenseLogFile = edLogFile->text().toStdString();
  v.UDCP = cbxEnableUDCP->isChecked();
  v.DeleteResultFile = cbxAutoDeleteResult->isChecked();
  // Untouched amounts keep their stored value (a negative purge amount included).
  if (FDirty.count(sedPurgeAmount)) v.PurgeAmount = sedPurgeAmount->value();
  if (FDirty.count(sedMinimumAmount)) v.MinimumAmount = sedMinimumAmount->value();
  v.AirRemoveTimes = SpinEditAirRemocalTimes->value();
  v.OneStrokePerc = sedOneStroke->value();
  v.ConfirmPlaceCan = cbxConfirmPlaceCan->isChecked();
  v.CleanTime = sedDefaultCleanTime->value();
  v.MorningEnabled = CheckBoxMorningProgramEnabled->isChecked();
  v.MorningPeriodDays = sedMorningDays->value();
  v.MorningMaxDays = sedMorningMaxDays->value();
  v.DialogAutoHide = sedDialogAutoHide->value();
  v.ColorantVariantIndex = cbxColorantVariant->currentIndex();
  v.CanInfoVariant = cbxCanInfoVariant->currentIndex();
  v.MandatoryRefillBatch = cbxMandatoryBatch->isChecked();
  return v;
}

void TfraGeneral::MarkChanged(QWidget* w) {
  // Changes made by SetData or Init are ignored. Each real change marks the field blue and
  // rechecks the whole page at once.
  if (FFilling) return;
  FDirty[w] = true;
  w->setStyleSheet(CHANGED_COLOR);
  FChanged = true;
  UpdateErrors();
}

void TfraGeneral::UpdateErrors() {
  if (!FSettings) return;
  const auto errors = FSettings->Check(Values());
  QString text;
  // Messages are joined one per line. Apply is enabled only when something changed and Check finds
  // no error.
  for (const auto& e : errors) text += (text.isEmpty() ? "" : "\n") + QString::fromStdString(e);
  lblErrors->setText(text);
  btnApply->setEnabled(FChanged && errors.empty());
}

bool TfraGeneral::Apply() {
  if (!FSettings) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TApplyResult r = FSettings->Apply(Values());
  QApplication::restoreOverrideCursor();
  // A failed Apply keeps the edits and their marks, and shows the reason both in the label and
  // through FShowMessage.
  if (!r.Ok) {
    lblErrors->setText(QString::fromStdString(r.Text()));
    FShowMessage(QString::fromStdString(r.Text()));
    return false;
  }
  // On success the page is reloaded from the stored settings, which clears the marks.
  SetData();
  return true;
}

void TfraGeneral::AskSaveChanges() {
  // Without changes this returns at once. A Yes whose Apply succeeds keeps the stored values; a
  // No, or a failed Apply, reloads the page and drops the edits.
  if (!FChanged) return;
  if (FAskYesNo("Settings are changed.\r\nSave changes ?")) {
    if (Apply()) return;
  }
  SetData();
}
