// One recipe line on the machine: the amount split into pump strokes, optional stirring and
// recirculation before the first stroke, weighing and topping up within the over- and
// undershoot limits, empty-canister recognition, and every stroke booked in the canister level.
#pragma once

#include "DispHelpers.h"
#include "RecipeComponents.h"

class TOvershootHelper;
class TDispenseJournal;

class TDispenseCanister : public TDispOperation {
 public:
  // Pause before weighing a stroke; the settle time of a scale reading and its retry.
  static constexpr int WEIGH_SETTLE_MS = 1000;
  static constexpr int WEIGH_SLEEP_MS = 500;
  static constexpr int WEIGH_RETRY_SLEEP_MS = 1000;
  static constexpr int TARE_SLEEP_MS = 500;
  // A second reading closer than this to the weight before the stroke counts as no change.
  static constexpr int SAME_WEIGHT_MG = 100;
  // A stroke that adds at most this much counts as one that dispensed nothing.
  static constexpr double NO_DISPENSE_MG = 100;
  // Only strokes above this volume are judged by the no-dispense weight limit.
  static constexpr double NO_DISPENSE_MIN_STROKE_UL = 5000;
  // How long the colorant-ready message stays.
  static constexpr int COLORANT_READY_MS = 2000;
  static constexpr int VALVE_OPEN_MS = 500;
  // Pause between two looks at a machine that is not ready.
  static constexpr int NOT_READY_POLL_MS = 100;
  // Steps of a full recirculation stroke at 100 percent.
  static constexpr double RECIRC_FULL_STEPS = 10000;
  // The stroke aims this low with the 90-percent stroke setting, plus this much per stroke that
  // dispensed nothing.
  static constexpr int STROKE_SETTING_LOW = 90;
  static constexpr double STROKE_STEP_FACTOR = 0.01;

  explicit TDispenseCanister(TZarnLogic* pLogic);

  void Execute(TCanister* Canister, TDispenseType dType, double Amount_uL);

  bool DispensedOk() const { return FDispensedOk; }
  double DispensedAmount() const { return FDispensedAmount; }
  double DispenseAmount() const { return FDispenseAmount; }
  double StrokeVolume() const { return FStrokeVolume; }
  int NoDispenseCounter() const { return FEmptyRecognitionNoDispenseCounter; }
  // The recipe's journal, told of every stroke sent and of its booking (none: not journalled).
  void SetJournal(TDispenseJournal* pJournal) { FJournal = pJournal; }

  // Exposed for the tests of the stroke plan and the judgement.
  bool CalcStrokeVolume();
  bool DoesTheDispenseIsWithinLimits();
  void SetState(TCanister* Canister, TDispenseType dType, bool bUseScale, int nStroke, double Target,
                double Dispensed, double Previous, bool bStrokeMade, double Planned);

  std::string ClassName() const override { return "TDispenseCanister"; }

 private:
  void InitializeValues();
  void RunStrokeLoop();
  void ValvePurge();
  void DoDispenseThisStrokeVol();
  void StirBeforeDispense();
  void RecircBeforeDispense();
  void AdjustVolumes();
  void Finish(bool bLastStrokeOk);
  int Density() const;
  void BeforeDispenseAfterError(const std::exception& e);

  bool FDispensedOk = false;
  bool FUseScale = false;
  double FDispenseAmount = 0;
  double FPrevDispensedAmount = 0;
  int FEmptyRecognitionUndershootCounter = 0;
  int FEmptyRecognitionNoDispenseCounter = 0;
  double FDispensedAmount = 0;
  double FStrokeVolume = 0;
  TCanister* FCanister = nullptr;
  TDispenseType FDispenseType = dtDispense;
  int FStroke = 0;
  bool FLastStrokeOk = false;
  // A stroke went out in this round of the loop, and the volume it was planned with.
  bool FStrokeMade = false;
  double FPlannedStroke = 0;
  TDispenseJournal* FJournal = nullptr;
};

// The plain variant that empties a canister: strokes without scale, limits or extras.
class TDispenseEmptyCanister : public TDispOperation {
 public:
  using TDispOperation::TDispOperation;

  void Execute(TCanister* Canister, TDispenseType dType, double Amount_uL);

  bool DispensedOk() const { return FDispensedOk; }
  double DispensedAmount() const { return FDispensedAmount; }

  std::string ClassName() const override { return "TDispenseEmptyCanister"; }

 private:
  bool CalcStrokeVolume();

  bool FDispensedOk = false;
  double FDispenseAmount = 0;
  double FDispensedAmount = 0;
  double FStrokeVolume = 0;
  TCanister* FCanister = nullptr;
};
