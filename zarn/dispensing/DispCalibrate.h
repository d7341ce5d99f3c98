// The calibration run of a pump: dispenses each point of a measurement session onto the scale
// (or a scale read by the operator), weighs every dispense and stores it as a volume in the
// session. The pump curve itself changes only when a session is applied to a canister.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "DispHelpers.h"

class TMeasurementSession;
class TSessionStep;
class TDispenserCanCheck;
class TCleanPump;
class TDispenserMove;
class QivException;

// The value entry dialog: caption, label, negative numbers allowed, decimals shown, and the
// value (in: shown first; out: typed). False when the operator cancelled.
using TValueEntryWindow =
    std::function<bool(const std::string& sCaption, const std::string& sText, bool bNegAllowed, int Digits, double& rValue)>;

class TDispenserCalibrate : public TDispOperation {
 public:
  // The scale settles this long before taring and before a reading.
  static constexpr int TARE_SLEEP_MS = 500;
  static constexpr int WEIGH_SLEEP_MS = 3000;
  static constexpr int MANUAL_WEIGHT_DECIMALS = 3;
  static constexpr int MG_PER_G = 1000;
  static constexpr int UL_PER_ML = 1000;

  // ValueEntry: where the operator types a weight read by hand (none: a hand-read scale
  // cannot be used).
  explicit TDispenserCalibrate(TZarnLogic* pLogic, TValueEntryWindow ValueEntry = {});
  ~TDispenserCalibrate() override;

  void Execute(TMeasurementSession* pSession);

  std::string ClassName() const override { return "TDispenserCalibrate"; }

 private:
  bool CheckScaleOk();
  void DoCheckVolumesBeforeDispense();
  void DoPurge();
  void DoTareScale();
  void ProcessStep(TSessionStep& Step);
  int DispenseAndWeigh(int iDispenseSteps);
  void DispenseOnce(int iDispenseSteps);
  int DoWeighScale();
  // Scale errors the operator may retry; false when the error is not one of them.
  bool HandledScaleException(const QivException& e);
  // True when the dispense's weight may be stored; otherwise the operator was asked and the
  // weighing is repeated (Abort raises the operator's abort).
  bool AcceptedWeight(int nReading, int nWeight);
  int ScaleMaxWeight_mg();
  void ManualTare();
  void ManualWeigh(int& nWeight);

  TMeasurementSession* FSession = nullptr;
  std::unique_ptr<TDispenserCanCheck> FCanCheck;
  int FTotalWeight = 0;
  double FManWeightValue = 0;
  std::unique_ptr<TCleanPump> FCleanPump;
  std::unique_ptr<TDispenserMove> FMovePump;
  TCanister* FCanister = nullptr;
  TValueEntryWindow FValueEntry;
  bool FHasScale = false;
  // The scale's largest reading in mg; 0 when not known.
  int FMaxWeight_mg = 0;
};

// The calibration program of the details window: silent mode off, the process bracket around
// the run; a dispenser error is shown to the operator, an abort ends quietly.
void DoCalibrate(TZarnLogic& Logic, TMeasurementSession& Session);
