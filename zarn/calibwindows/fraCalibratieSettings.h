// The calibration page of the configuration window as a frame: pick a canister, start a session
// from a template or open a saved one, look at its points, and write them into the pump curve.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "CalibrationPageLogic.h"

class QComboBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class TfraCalibrationSettings : public QWidget {
 public:
  // Chooses a file to open: initial folder, filter (Qt form), title; "" when cancelled.
  using TFileChooser = std::function<std::string(const std::string& sFolder, const std::string& sFilter,
                                                 const std::string& sTitle)>;
  // Shows the details window of a session (modally).
  using TDetailsWindow = std::function<void(TZarnLogic* Logic, TMeasurementSession* Session)>;

  explicit TfraCalibrationSettings(QWidget* Parent = nullptr);
  ~TfraCalibrationSettings() override;

  // Sets the logic and fills the page (the configuration window calls it whenever it fills
  // itself and a dispenser exists). Without a dispenser: EDispenserConfig.
  void Initialize(TZarnLogic* Logic);

  // Tests and hosts may replace the file dialogs and the details window.
  void SetFileChooser(TFileChooser f) { FChooseFile = std::move(f); }
  void SetDetailsWindow(TDetailsWindow f) { FShowDetails = std::move(f); }

  TCalibrationPageLogic* PageLogic() const { return FPage.get(); }
  void NewSessionClicked();
  void OpenSessionClicked();
  void DetailsClicked();
  void UpdateCalibrationClicked();

 private:
  void BuildControls();
  void ApplySelection();
  void DrawSession();
  void ShowDetails();

  std::unique_ptr<TCalibrationPageLogic> FPage;
  TFileChooser FChooseFile;
  TDetailsWindow FShowDetails;
  QComboBox* cbxPumpAndColorantNames = nullptr;
  QFrame* pnlColourantColor = nullptr;
  QLineEdit* edColorantDensity = nullptr;
  QPushButton* btnUpdateCalibration = nullptr;
  QGroupBox* gbxMeasurementSession = nullptr;
  QTreeWidget* lvMeasurementSessions = nullptr;
  QPushButton* btnNewSession = nullptr;
  QPushButton* btnOpenSession = nullptr;
  QPushButton* btnDetailsSession = nullptr;
};
