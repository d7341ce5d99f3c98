// The plugins page.
#include "framePlugins.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "fraControls.h"

namespace {
using namespace fraControls;
// Turns the settings' std::string values into QString for the line edits and the error texts.
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TfraPlugins::TfraPlugins(QWidget* Parent) : QWidget(Parent) {
  setObjectName("fraPlugins");
  // By default a message is a warning box titled with the frame's window title. SetShowMessage
  // replaces it, for example in tests.
  FShowMessage = [this](const QString& m) { QMessageBox::warning(this, windowTitle(), m); };
  // The fraControls helpers build each control from its tip text, and combo boxes also from their
  // item list. The stored combo indices follow the order of these lists.
  cbxRecircEnabled = Check("Enabled", "Recirculate the canisters of a recipe before dispensing");
  sedRecircTimes = Spin("Recirculation repetitions (0 to 10)");
  sedRecircPerc = Spin("Recirculation amount in percent (0 to 100)");
  cbxStirEnabled = Check("Enabled", "Stir the canisters of a recipe before dispensing");
  sedStirTime = Spin("Stirring time (0 to 10)");
  sedStirPerc = Spin("Stirring speed in percent (0 to 100)");
  // SetData and Values pass the index through unchanged: 0 is "Volume" and 1 is "Weight".
  // Reordering the list changes what stored indices mean, and the same holds for the other combo
  // boxes.
  cbxBaseType = Combo({"Volume", "Weight"}, "How Marabu recipes give their base");
  cbxUseScale = Check("Use feedback by Scale", "Weigh every stroke on the scale");
  cbxShowVolume = Check("Show Volume In Calibration", "Calibration screens show volumes");
  cbxStroke = Combo({"90%", "100%"}, "Part of a full stroke used for dispensing");
  cbxOvershootType = Combo({"by Grams", "by Percentage"}, "How an overshoot is judged");
  // The index of the chosen item, 0 to 2, is what gets stored, not the item text.
  cbxAction = Combo({"acNone", "acReport", "acRaise"}, "What happens on an overshoot");
  edMaxAbsOvershoot = Edit("Largest overshoot in grams");
  edMaxAbsUndershoot = Edit("Largest undershoot in grams");
  edEmptyUndershoots = Edit("Undershoot in grams that marks a canister as empty");
  edEmptyNoDispense = Edit("Weight in grams below which a stroke counts as no dispense");
  edMaxRelOvershoot = Edit("Largest overshoot in percent (0 to 100)");
  edMaxRelUndershoot = Edit("Largest undershoot in percent (0 to 100)");
  edEmptyTries = Edit("Strokes without dispense before a canister counts as empty");
  cbxExtraColourant = Check("Show extra colorant information", "Messages show more about the colorant");
  cbxExtraCan = Check("Show extra can information", "Messages show more about the can");
  // Gets its own object name, so tests can find this page's Apply.
  btnApply = new QPushButton("Apply");
  btnApply->setObjectName("btnApplyPlugins");
  // Red, wrapping label that keeps the last refusal text from Apply until SetData clears it.
  lblErrors = new QLabel;
  lblErrors->setStyleSheet("color: red;");
  lblErrors->setWordWrap(true);

  // Object names for tests and style sheets.
  for (auto [w, n] : std::initializer_list<std::pair<QWidget*, const char*>>{
           {cbxRecircEnabled, "cbxRecircEnabled"},
           {sedRecircTimes, "sedRecircTimes"},
           {sedRecircPerc, "sedRecircPerc"},
           {cbxStirEnabled, "cbxStirEnabled"},
           {sedStirTime, "sedStirTime"},
           {sedStirPerc, "sedStirPerc"},
           {cbxBaseType, "cbxBaseType"},
           {cbxUseScale, "cbxUseScale"},
           {cbxShowVolume, "cbxShowVolume"},
           {cbxStroke, "cbxStroke"},
           {cbxOvershootType, "cbxOvershootType"},
           {cbxAction, "cbxAction"},
           {edMaxAbsOvershoot, "edMaxAbsOvershoot"},
           {edMaxAbsUndershoot, "edMaxAbsUndershoot"},
           {edEmptyUndershoots, "edEmptyUndershoots"},
           {edEmptyNoDispense, "edEmptyNoDispense"},
           {edMaxRelOvershoot, "edMaxRelOvershoot"},
           {edMaxRelUndershoot, "edMaxRelUndershoot"},
           {edEmptyTries, "edEmptyTries"},
           {cbxExtraColourant, "cbxExtraColourant"},
           {cbxExtraCan, "cbxExtraCan"}})
    w->setObjectName(n);

  // Each group box owns its form layout. The lambda returns both, so rows can be added through
  // structured bindings.
  auto group = [](const QString& title) {
    auto* g = new QGroupBox(title);
    return std::make_pair(g, new QFormLayout(g));
  };
  auto [gRecirc, fRecirc] = group("Recirculate before dispense");
  fRecirc->addRow(cbxRecircEnabled);
  fRecirc->addRow("Times", sedRecircTimes);
  fRecirc->addRow("Percentage [%]", sedRecircPerc);
  auto [gStir, fStir] = group("Stir before dispense");
  fStir->addRow(cbxStirEnabled);
  fStir->addRow("Time", sedStirTime);
  fStir->addRow("Percentage [%]", sedStirPerc);
  auto [gScale, fScale] = group("Application scale settings");
  fScale->addRow("Base type", cbxBaseType);
  fScale->addRow(cbxUseScale);
  fScale->addRow(cbxShowVolume);
  fScale->addRow("Stroke", cbxStroke);
  auto [gWeigh, fWeigh] = group("Scale weighing settings");
  fWeigh->addRow("Overshoot Type", cbxOvershootType);
  fWeigh->addRow("Action on overshoot", cbxAction);
  fWeigh->addRow("Max Abs Overshoot [gr]", edMaxAbsOvershoot);
  fWeigh->addRow("Max Abs Undershoot [gr]", edMaxAbsUndershoot);
  fWeigh->addRow("Max Rel Overshoot [%]", edMaxRelOvershoot);
  fWeigh->addRow("Max Rel Undershoot [%]", edMaxRelUndershoot);
  fWeigh->addRow("Empty Recognition Undershoots [gr]", edEmptyUndershoots);
  fWeigh->addRow("Empty Recognition No Dispense [gr]", edEmptyNoDispense);
  fWeigh->addRow("Empty dispense tries", edEmptyTries);
  auto [gExtra, fExtra] = group("Extra Settings");
  fExtra->addRow(cbxExtraColourant);
  fExtra->addRow(cbxExtraCan);
  // Two columns with equal stretch: recirculation, stirring and scale on the left, weighing limits
  // and extra settings on the right. addStretch keeps the groups at the top of each column.
  auto* left = new QVBoxLayout;
  left->addWidget(gRecirc);
  left->addWidget(gStir);
  left->addWidget(gScale);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(gWeigh);
  right->addWidget(gExtra);
  right->addStretch();
  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  // The error label takes all spare width, so Apply stays at the right edge.
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lblErrors, 1);
  bottom->addWidget(btnApply);
  auto* main = new QVBoxLayout(this);
  main->addLayout(columns);
  main->addLayout(bottom);
  // Apply's bool result is dropped here because a failure is already shown in the label and
  // through the message sink.
  connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });
}

TfraPlugins::~TfraPlugins() = default;

void TfraPlugins::Init(TZarnLogic* Logic) {
  // Each Init makes a new settings object and replaces any earlier one. It then fills the controls
  // from it.
  FSettings = std::make_unique<TPluginSettingsLogic>(Logic);
  SetData();
}

void TfraPlugins::SetData() {
  // Before Init there is nothing to read, and the controls keep what they hold.
  if (!FSettings) return;
  const TPluginValues v = FSettings->Read();
  cbxRecircEnabled->setChecked(v.RecircEnabled);
  sedRecircTimes->setValue(v.RecircTimes);
  sedRecircPerc->setValue(v.RecircPercentage);
  cbxStirEnabled->setChecked(v.StirEnabled);
  sedStirTime->setValue(v.StirTime);
  sedStirPerc->setValue(v.StirPercentage);
  cbxBaseType->setCurrentIndex(v.BaseTypeIndex);
  cbxUseScale->setChecked(v.UseScale);
  cbxShowVolume->setChecked(v.ShowVolumeInCalibration);
  cbxStroke->setCurrentIndex(v.StrokeIndex);
  cbxOvershootType->setCurrentIndex(v.OvershootTypeIndex);
  cbxAction->setCurrentIndex(v.ActionIndex);
  // The limits are kept as text, so the line edits take any input. Only the settings object judges
  // it, on Apply.
  edMaxAbsOvershoot->setText(Q(v.MaxAbsOvershoot));
  edMaxAbsUndershoot->setText(Q(v.MaxAbsUndershoot));
  edEmptyUndershoots->setText(Q(v.EmptyUndershoots));
  edEmptyNoDispense->setText(Q(v.EmptyNoDispense));
  edMaxRelOvershoot->setText(Q(v.MaxRelOvershoot));
  edMaxRelUndershoot->setText(Q(v.MaxRelUndershoot));
  edEmptyTries->setText(Q(v.EmptyDispenseTries));
  cbxExtraColourant->setChecked(v.ExtraColourantInfo);
  cbxExtraCan->setChecked(v.ExtraCanInfo);
  // Clears a refusal shown by an earlier Apply.
  lblErrors->clear();
}

// Builds a complete value set from every control, changed or not. Apply hands it over whole.
TPluginValues TfraPlugins::Values() const {
  TPluginValues v;
  v.RecircEnabled = cbxRecircEnabled->isChecked();
  v.RecircTimes = sedRecircTimes->value();
  v.RecircPercentage = sedRecircPerc->value();
  v.StirEnabled = cbxStirEnabled->isChecked();
  v.StirTime = sedStirTime->value();
  v.StirPercentage = sedStirPerc->value();
  v.BaseTypeIndex = cbxBaseType->currentIndex();
  v.UseScale = cbxUseScale->isChecked();
  v.ShowVolumeInCalibration = cbxShowVolume->isChecked();
  v.StrokeIndex = cbxStroke->currentIndex();
  v.OvershootTypeIndex = cbxOvershootType->currentIndex();
  v.ActionIndex = cbxAction->currentIndex();
  // The texts go out unparsed, so "2,5" or an empty field reaches the settings exactly as typed.
  v.MaxAbsOvershoot = edMaxAbsOvershoot->text().toStdString();
  v.MaxAbsUndershoot = edMaxAbsUndershoot->text().toStdString();
  v.EmptyUndershoots = edEmptyUndershoots->text().toStdString();
  v.EmptyNoDispense = edEmptyNoDispense->text().toStdString();
  v.MaxRelOvershoot = edMaxRelOvershoot->text().toStdString();
  v.MaxRelUndershoot = edMaxRelUndershoot->text().toStdString();
  v.EmptyDispenseTries = edEmptyTries->text().toStdString();
  v.ExtraColourantInfo = cbxExtraColourant->isChecked();
  v.ExtraCanInfo = cbxExtraCan->isChecked();
  return v;
}

// Without Init it returns false and shows no message.
bool TfraPlugins::Apply() {
  if (!FSettings) return false;
  const TApplyResult r = FSettings->Apply(Values());
  // On refusal the text goes both to the label, where it stays, and to the message sink. The
  // controls keep the operator's input so it can be corrected.
  if (!r.Ok) {
    lblErrors->setText(Q(r.Text()));
    FShowMessage(Q(r.Text()));
    return false;
  }
  // After success the controls are reloaded through Read, so they show what the settings hold
  // after the write.
  SetData();
  return true;
}
