// The plugins page of the configuration window: recirculation and stirring before dispensing,
// the scale settings, the overshoot limits and the extra information in the dialogs; stored
// only by its own "Apply".
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "GeneralSettingsLogic.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfraPlugins : public QWidget {
 public:
  explicit TfraPlugins(QWidget* Parent = nullptr);
  ~TfraPlugins() override;

  void Init(TZarnLogic* Logic);
  void SetData();
  TPluginValues Values() const;
  bool Apply();
  void SetShowMessage(std::function<void(const QString&)> f) { FShowMessage = std::move(f); }
  QPushButton* ApplyButton() const { return btnApply; }

 private:
  std::unique_ptr<TPluginSettingsLogic> FSettings;
  std::function<void(const QString&)> FShowMessage;
  QCheckBox *cbxRecircEnabled, *cbxStirEnabled, *cbxUseScale, *cbxShowVolume, *cbxExtraColourant, *cbxExtraCan;
  QSpinBox *sedRecircTimes, *sedRecircPerc, *sedStirTime, *sedStirPerc;
  QComboBox *cbxBaseType, *cbxStroke, *cbxOvershootType, *cbxAction;
  QLineEdit *edMaxAbsOvershoot, *edMaxAbsUndershoot, *edEmptyUndershoots, *edEmptyNoDispense, *edMaxRelOvershoot,
      *edMaxRelUndershoot, *edEmptyTries;
  QPushButton* btnApply;
  QLabel* lblErrors;
};
