// The general settings frame of the configuration window: the controls bound to the settings
// through TGeneralSettingsLogic, change tracking (blue text, Apply enabled), range errors shown
// at once beside the fields, and Apply.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "GeneralSettingsLogic.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TZarnLogic;

class TfraGeneral : public QWidget {
 public:
  explicit TfraGeneral(QWidget* Parent = nullptr);
  ~TfraGeneral() override;

  // Fills the lists, then SetData.
  void Init(TZarnLogic* Logic);
  // Puts the settings into the controls (normal colours, Apply off) and the enabling by level.
  void SetData();
  // Reads the controls.
  TGeneralValues Values() const;
  bool Changed() const { return FChanged; }
  // Writes the controls; false with the message shown when a value was refused or the file
  // could not be written.
  bool Apply();
  // Unsaved changes: asks "Settings are changed. Save changes ?"; Yes applies, No reverts.
  void AskSaveChanges();

  void SetOnChanged(std::function<void()> f) { FOnChanged = std::move(f); }
  void SetOnUserLevelChange(std::function<void()> f) { FOnUserLevelChange = std::move(f); }
  // Shows a message to the operator (a message box unless a test replaces it).
  void SetShowMessage(std::function<void(const QString&)> f) { FShowMessage = std::move(f); }
  void SetAskYesNo(std::function<bool(const QString&)> f) { FAskYesNo = std::move(f); }
  // "Advanced..": the device library's own service window.
  void SetOnAdvanced(std::function<void()> f) { FOnAdvanced = std::move(f); }

  // Controls the tests reach by name as well.
  QPushButton* ApplyButton() const { return btnApply; }
  QLabel* ErrorLabel() const { return lblErrors; }
  // "More settings below": shown while the groups scroll and their end is out of sight.
  QLabel* MoreBelowLabel() const { return lblMoreBelow; }

 private:
  void Build();
  void MarkChanged(QWidget* w);
  void UpdateErrors();
  void ApplyEnabling();

  TZarnLogic* FLogic = nullptr;
  std::unique_ptr<TGeneralSettingsLogic> FSettings;
  bool FChanged = false;
  bool FFilling = false;
  TUserLevel FShownLevel = ulUnknown;
  std::function<void()> FOnChanged, FOnUserLevelChange, FOnAdvanced;
  std::function<void(const QString&)> FShowMessage;
  std::function<bool(const QString&)> FAskYesNo;

  QComboBox *cbxPreferredMoveAbsolute, *cbxDispenseOrder, *cbxVolUnits, *cbxShotUnits;
  QSpinBox *sedVolUnitDec, *sedShotUnitDec;
  QCheckBox *cbxSilentMode, *cbxEnableUDCP, *cbxAutoDeleteResult;
  QLineEdit *edDispenserConfigFile, *edCommandFile, *edLogFile, *edBusyFile;
  QPushButton* btnCommandFile;
  QDoubleSpinBox *sedPurgeAmount, *sedMinimumAmount;
  QLabel *lblPurgeAmount, *lblMinimumAmount;
  QSpinBox *SpinEditAirRemocalTimes, *sedOneStroke, *sedDefaultCleanTime;
  QCheckBox* cbxConfirmPlaceCan;
  QCheckBox* CheckBoxMorningProgramEnabled;
  QSpinBox *sedMorningDays, *sedMorningMaxDays;
  QLabel *lblLastRun, *lblLastIgnored;
  QSpinBox* sedDialogAutoHide;
  QComboBox *cbxColorantVariant, *cbxCanInfoVariant;
  QCheckBox* cbxMandatoryBatch;
  QPushButton *btnApply, *BtnMubServiceWindow;
  QLabel* lblErrors;
  QLabel* lblMoreBelow;
  std::map<QWidget*, bool> FDirty;
};
