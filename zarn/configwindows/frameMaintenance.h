// The maintenance page of the configuration window: reset, morning program, nozzle cleaning and
// air removal; while one runs the buttons are off and the cursor is the hourglass.
#pragma once

#include <QWidget>

class QPushButton;
class TZarnServiceLogic;

class TfraMaintenance : public QWidget {
 public:
  explicit TfraMaintenance(QWidget* Parent = nullptr);
  void Init(TZarnServiceLogic* Logic);

  QPushButton* ResetButton() const { return btnReset; }
  QPushButton* MorningButton() const { return btnMorningProgram; }
  QPushButton* CleanButton() const { return btnCleanNozzles; }
  QPushButton* AirRemovalButton() const { return btnAirRemoval; }

 private:
  void Run(int Action);
  void SetButtonsEnabled(bool b);

  TZarnServiceLogic* FLogic = nullptr;
  QPushButton *btnReset, *btnMorningProgram, *btnCleanNozzles, *btnAirRemoval;
};
