// The session details window: the settings a session was made with, the grid of its points
// and dispenses (editable), the picture of the pump curve with the measurements, and the
// buttons that start the calibration run, stir and remove air.
#pragma once

#include <memory>

#include <QDialog>

#include "MeasurementSessionDetailsLogic.h"

class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class TSessionCurveView;

class TMeasurementSessionDetailsForm : public QDialog {
 public:
  static constexpr int GRID_ROW_HEIGHT = 20;
  // Dispense columns stay wide enough for their header ("Disp. 10 [ml]").
  static constexpr int MIN_DISPENSE_COLUMN_WIDTH = 96;
  // Desktops this small get the window maximised.
  static constexpr int SMALL_DESKTOP_WIDTH = 800;
  static constexpr int SMALL_DESKTOP_HEIGHT = 600;

  TMeasurementSessionDetailsForm(TZarnLogic* Logic, TMeasurementSession* Session, QWidget* Parent = nullptr);
  ~TMeasurementSessionDetailsForm() override;

  // Creates the window, fills it, shows it modally and frees it.
  static void Execute(TZarnLogic* Logic, TMeasurementSession* Session, QWidget* Parent = nullptr);

  TSessionDetailsLogic& DetailsLogic() { return FDetails; }
  // Fills the grid from the session (after every measurement and edit).
  void FillGrid();
  // The Start button's work (also for tests).
  void Start();
  QTableWidget* Grid() const { return sgMeasurementSessions; }

 private:
  void BuildControls();
  void FillIn();
  void Place();

  TSessionDetailsLogic FDetails;
  bool FFilling = false;
  QLineEdit* edPump = nullptr;
  QFrame* pnlColour = nullptr;
  QLineEdit* edCreated = nullptr;
  QLineEdit* edDensity = nullptr;
  QLineEdit* edSpeedUp = nullptr;
  QLineEdit* edSpeedDown = nullptr;
  QLineEdit* edDelayTop = nullptr;
  QLineEdit* edDelayBottom = nullptr;
  QLineEdit* edCanSize = nullptr;
  QWidget* lblCanSize = nullptr;
  QToolButton* SpeedButtonNote = nullptr;
  QPushButton* ButtonStir = nullptr;
  QPushButton* ButtonAirRemove = nullptr;
  QCheckBox* CheckBoxTareBeforeDispense = nullptr;
  QTableWidget* sgMeasurementSessions = nullptr;
  TSessionCurveView* FCurve = nullptr;
  QPushButton* btnStart = nullptr;
  QPushButton* btnClose = nullptr;
};
