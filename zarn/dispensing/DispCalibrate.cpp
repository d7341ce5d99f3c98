// The calibration run of a pump.
#include "DispCalibrate.h"

#include <cmath>

#include "DispCleanPump.h"
#include "DispDispenseCanister.h"
#include "DispDispenseRecipe.h"
#include "DispFillCanister.h"
#include "DispMoveDispenser.h"
#include "Dispenser.h"
#include "DispenserComponents.h"
#include "DispensingOperations.h"
#include "EventLoop.h"
#include "MeasurementSessionMgr.h"
#include "ORVANE_PROTOCOL.h"
#include "QivLogFunctions.h"
#include "QivUnits.h"
#include "ZarnSettings.h"

namespace {
const char* const NO_SCALE_QUESTION = "No scale attached. Weigh manual?";
const char* const REFILL_QUESTION = "\r\n\r\nRefill canister ?";
const char* const TARE_QUESTION = "Tare the scale.";
const char* const WEIGHT_PROMPT = "Enter weight on the scale";
const char* const WEIGHT_UNIT = "g";
const char* const CAPTION_CALIBRATION = "Calibration";
// The %d values are milligrams.
const char* const NOT_POSITIVE_TEXT = "The dispense weighs %d mg. A calibration dispense must weigh more than 0 mg.";
const char* const NO_DENSITY_TEXT =
    "The session of pump %d has no colorant density: weights cannot be turned into volumes.";
const char* const TOO_HEAVY_TEXT = "The scale reads %d mg, more than its maximum of %d g.";

// Lost steps and a missing can at the top are offered a retry in DispenseAndWeigh. Every other
// dispense error goes to the caller.
bool IsRetryableDispenseError(int code) {
  return code == E_STEPS_LOST_GOING_UP || code == E_STEPS_LOST_GOING_DOWN || code == E_NO_CAN_AT_TOP;
}

// These four are the scale errors that HandledScaleException offers to retry.
bool IsScaleError(int code) {
  return code == E_SCALE_UNDERLOAD || code == E_SCALE_COMM_TIMEOUT || code == E_SCALE_OVERLOAD ||
         code == E_SCALE_COMM_CHK;
}

// The pump's dispense settings, put back after the run: the session's settings reach the
// pump only when the session is applied.
struct TPumpDispenseSettings {
  int SuckSpeed, DispSpeed, DispDelay, DripDelay;
  static TPumpDispenseSettings Of(const TPump& p) {
    return {p.DispenseSuckSpeed(), p.DispenseDispSpeed(), p.DispDelay(), p.DripDelay()};
  }
  void ApplyTo(TPump& p) const {
    p.SetDispenseSuckSpeed(SuckSpeed);
    p.SetDispenseDispSpeed(DispSpeed);
    p.SetDispDelay(DispDelay);
    p.SetDripDelay(DripDelay);
  }
};
}  // namespace

TDispenserCalibrate::TDispenserCalibrate(TZarnLogic* pLogic, TValueEntryWindow ValueEntry)
    : TDispOperation(pLogic), FValueEntry(std::move(ValueEntry)) {}

TDispenserCalibrate::~TDispenserCalibrate() = default;

// With a scale nothing more happens. Without one the operator is asked whether to weigh by hand.
// OK routes the facade's tare and weigh to dialogs, so the rest of the run calls ScaleTare and
// ScaleWeigh unchanged. FHasScale also tells TFinally whether to remove those callbacks.
bool TDispenserCalibrate::CheckScaleOk() {
  TDispenser& d = Facade();
  FHasScale = d.HasScale();
  if (FHasScale) return true;
  const std::string q = NO_SCALE_QUESTION;
  if (FLogic->ShowDlg(GetUDCPTextParm(q), q, 0, lmtWarning, Btns({lbOK, lbCancel})) != lbOK) return false;
  d.SetOnScaleTare([this] { ManualTare(); });
  d.SetOnScaleWeigh([this](int& nWeight) { ManualWeigh(nWeight); });
  return true;
}

void TDispenserCalibrate::Execute(TMeasurementSession* pSession) {
  // Both checks run before TFinally exists, so there is nothing to restore yet.
  if (!pSession) throw std::runtime_error("Session not assigned");
  FSession = pSession;
  // Weights become volumes through the density; without one nothing can be stored.
  if (FSession->ColourantDensity() <= 0)
    throw EDispenserCommand(Format(NO_DENSITY_TEXT, {FSession->PumpId()}), E_CONFIG_ERROR);
  // Cancel at the manual-weigh question ends the run without dispensing and without changing the
  // session's status.
  if (!CheckScaleOk()) {
    Log(ltDebug, ClassName(), "No scale: calibration cancelled");
    return;
  }
  TDispenser& d = Facade();
  TZarnSettings& s = Settings();
  const T_MOVE_ABSOLUTE movement = s.PreferredMovement();
  TPump* pump = nullptr;
  // The pump stays null until its settings are copied. If the canister lookup throws, TFinally
  // then writes nothing back to any pump.
  TPumpDispenseSettings pumpBefore{};
  // Always at the end: the hand-read scale leaves the facade, the helpers go, the movement
  // setting and the pump's own settings come back.
  struct TFinally {
    TDispenserCalibrate& Self;
    TDispenser& D;
    TZarnSettings& S;
    T_MOVE_ABSOLUTE Movement;
    TPump*& Pump;
    TPumpDispenseSettings& Before;
    // Runs both on return and on any exception. It removes the manual-scale callbacks, frees the
    // helper operations, and restores the movement setting and the pump's dispense settings.
    ~TFinally() {
      if (!Self.FHasScale) {
        D.SetOnScaleTare(nullptr);
        D.SetOnScaleWeigh(nullptr);
      }
      Self.FCanCheck.reset();
      Self.FCleanPump.reset();
      Self.FMovePump.reset();
      S.SetPreferredMovement(Movement);
      if (Pump) Before.ApplyTo(*Pump);
    }
  } finally{*this, d, s, movement, pump, pumpBefore};

  // The session's pump id is used as the canister id. A canister without a pump is treated as not
  // available.
  FCanister = Canisters().FindByID(FSession->PumpId());
  if (!FCanister || !FCanister->Pump()) throw EDispenserCommand(E_CANISTER_NOT_AVAILABLE, {FSession->PumpId()});
  FCanCheck = std::make_unique<TDispenserCanCheck>(FLogic);
  FCleanPump = std::make_unique<TCleanPump>(FLogic);
  FMovePump = std::make_unique<TDispenserMove>(FLogic);
  s.SetPreferredMovement(MA_FREE);

  pump = FCanister->Pump();
  pumpBefore = TPumpDispenseSettings::Of(*pump);
  // The session's delays and speeds act on the pump only for this run. TFinally restores the
  // values saved on the line above.
  pump->SetDispDelay(FSession->PumpDelayTop());
  pump->SetDripDelay(FSession->PumpDelayBottom());
  pump->SetDispenseSuckSpeed(FSession->PumpSpeedUp());
  pump->SetDispenseDispSpeed(FSession->PumpSpeedDown());

  // Zero means no known capacity, and AcceptedWeight then skips the too-heavy check.
  FMaxWeight_mg = ScaleMaxWeight_mg();
  // The scale reading since the tare. DoWeighScale subtracts it when the scale is not tared before
  // each dispense.
  FTotalWeight = 0;

  std::string canName;
  // For example, a can size that converts to 4.9 large units is named as 4. Without a usable unit
  // the can name stays empty.
  if (TUnit* unit = s.LargeVolUnit(); unit && unit->Factor() > 0) {
    // The can is named by its whole large units (a half-litre can shows as 0 L).
    const double whole = std::trunc(unit->ConvertFromBase(FSession->CanSize()));
    canName = unit->TextWithCode(unit->ValueAsString(unit->ConvertToBase(whole)));
  }
  FCanCheck->PlaceCan(canName, "", "");

  // Order matters: level check and refill, then the purge without the scale, then the tare. The
  // first weighed dispense therefore starts from zero.
  DoCheckVolumesBeforeDispense();
  DoPurge();
  DoTareScale();
  while (TSessionStep* step = FSession->GetNextStepToCalibrate()) ProcessStep(*step);
  // Success is set only after every step. An abort or error leaves through an exception before
  // this line.
  FSession->SetDispenseStatus(msSuccesfull);
  LogFmt(ltStatus, ClassName(), "Calibration of pump %d done", {FSession->PumpId()});
  FCanCheck->RemoveCan(true);
}

void TDispenserCalibrate::DoCheckVolumesBeforeDispense() {
  // A maximum level below the minimum means the canister limits are inconsistent, and nothing is
  // dispensed.
  if (FCanister->MaxLevel_uL() < FCanister->MinLevel_uL())
    throw EZarnInterface(E_MAX_DISENSE_AMOUNT, {CanisterText(FCanister)});
  // Enough colorant above the minimum level needs no refill. Otherwise Abort ends the run and any
  // other answer refills.
  if (FCanister->Amount_uL() > FCanister->MinLevel_uL()) return;
  if (DlgCode(E_COLORANT_DROPS_BELOW_MINIMUM_LEVEL, {CanisterText(FCanister)}, lmtConfirmation, BTNS_OK_ABORT, 0,
              false, REFILL_QUESTION) == lbAbort)
    RaiseUserAbort();
  TFillCanister::Fill(FLogic, FCanister, false);
}

void TDispenserCalibrate::DoPurge() {
  // A negative purge volume is clamped to 0.
  const double purge = Canisters().PurgeVolume_uL();
  TZarnSettings& s = Settings();
  // The purge does not use the scale.
  struct TScaleBack {
    TZarnSettings& S;
    bool Was;
    ~TScaleBack() { S.SetUseScale(Was); }
  } back{s, s.UseScale()};
  // TScaleBack restores the scale setting even when the purge throws.
  s.SetUseScale(false);
  TDispenseCanister(FLogic).Execute(FCanister, dtPurge, purge >= 0 ? purge : 0);
}

void TDispenserCalibrate::DoTareScale() {
  // Repeats until the tare succeeds, the operator aborts, or an error that is not a scale error
  // goes up.
  for (;;) {
    try {
      Facade().ScaleTare(TARE_SLEEP_MS);
      return;
    } catch (const EDispenserCommand& e) {
      if (!HandledScaleException(e)) throw;
    }
  }
}

bool TDispenserCalibrate::HandledScaleException(const QivException& e) {
  // A non-scale error returns false so the caller rethrows it. Both OK and Retry return true, and
  // the caller's loop tries again.
  if (!IsScaleError(e.ErrorCode())) return false;
  if (FLogic->ShowDlg(e.UDCPMsg(), e.Message(), e.ErrorCode(), lmtError, Btns({lbOK, lbAbort, lbRetry})) == lbAbort)
    RaiseUserAbort();
  return true;
}

void TDispenserCalibrate::ProcessStep(TSessionStep& Step) {
  // Steps are capped only when the pump reports a positive maximum. For example, 1200 requested
  // with a maximum of 1000 dispenses 1000. The log below still shows the uncapped 1200.
  int steps = Step.DispenseSteps();
  const double maxSteps = FCanister->Pump()->MaxSteps();
  if (maxSteps > 0 && steps > maxSteps) steps = static_cast<int>(maxSteps);
  try {
    for (int i = 0; i < Step.GetDispense(); ++i) {
      // Repetitions already dispensed are skipped, so a session that was stopped earlier goes on
      // where it stopped.
      if (Step.Dispensed(i)) continue;
      const int weight_mg = DispenseAndWeigh(steps);
      const int density = FSession->ColourantDensity();
      // The weight becomes a volume as weight_mg * UL_PER_ML / density, rounded to the nearest
      // integer. The density was checked positive when Execute started.
      const double amount = std::nearbyint(static_cast<double>(weight_mg) * UL_PER_ML / density);
      Step.UpdateAmount_ul(i, static_cast<int>(amount));
      LogFmt(ltDebug, ClassName(), "Point %d, dispense %d: %d mg = %d uL",
             {Step.DispenseSteps(), i, weight_mg, static_cast<int>(amount)});
      // The session is updated after each single dispense, so results already measured are kept if
      // a later dispense aborts.
      FSession->DoUpdate();
    }
  } catch (const EDispenserAbort&) {
    // An abort marks the session as aborted before it passes on. Other exceptions leave the status
    // unchanged.
    FSession->SetDispenseStatus(msAborted);
    throw;
  }
}

void TDispenserCalibrate::DispenseOnce(int iDispenseSteps) {
  TDispenser& d = Facade();
  // With tare-before-dispense every reading is a single dispense, which DoWeighScale relies on.
  if (FLogic->ScaleTareBeforeDispense()) DoTareScale();
  struct TAfter {
    TDispenser& D;
    TZarnLogic* L;
    // Runs even when Dispense throws. An error from AfterDispense is only logged, so it never
    // replaces the original exception while that is unwinding.
    ~TAfter() {
      try {
        D.AfterDispense();
      } catch (const std::exception& e) {
        Log(ltError, "TDispenserCalibrate", e.what());
      }
      L->CloseProgressDlg();
    }
  } after{d, FLogic};
  d.BeforeDispense();
  ProgressCode(P_PROCES_DISPENSE_COLOR, {CanisterText(FCanister), RecipeText()}, lmtInformation, BTNS_ABORT);
  d.Dispense(FCanister->Pump()->DispenseStroke(UV_DISPENSE, iDispenseSteps));
}

int TDispenserCalibrate::DispenseAndWeigh(int iDispenseSteps) {
  // The move happens once. A retry dispenses again at the same position.
  FMovePump->MoveToDispensePosition(FCanister);
  for (;;) {
    try {
      DispenseOnce(iDispenseSteps);
      break;
    } catch (const EDispenserCommand& e) {
      if (!IsRetryableDispenseError(e.ErrorCode())) throw;
      if (FLogic->ShowDlg(e.UDCPMsg(), e.Message(), e.ErrorCode(), lmtError, BTNS_ABORT_RETRY, 1) == lbAbort)
        RaiseUserAbort();
    }
  }
  // The weighing happens only after a dispense went through.
  return DoWeighScale();
}

int TDispenserCalibrate::DoWeighScale() {
  TDispenser& d = Facade();
  for (;;) {
    int reading = 0;
    try {
      // The settling delay comes before each reading, including readings repeated after an error
      // or a rejected weight.
      Loop().Sleep(Settings().ScaleReadDelay());
      reading = d.ScaleWeigh(WT_AVERAGE, WEIGH_SLEEP_MS);
    } catch (const EDispenserCommand& e) {
      if (!HandledScaleException(e)) throw;
      continue;
    }
    // Without a tare per dispense the readings add up. For example, with a previous total of 2000
    // and a reading of 3450, the weight is 1450 and the total becomes 3450. With a tare the
    // reading is the weight, and the total grows by it.
    const int weight = FLogic->ScaleTareBeforeDispense() ? reading : reading - FTotalWeight;
    // A rejected weight reads the scale again without a new dispense, because the operator chose
    // Retry.
    if (!AcceptedWeight(reading, weight)) continue;
    FTotalWeight = FLogic->ScaleTareBeforeDispense() ? FTotalWeight + weight : reading;
    return weight;
  }
}

bool TDispenserCalibrate::AcceptedWeight(int nReading, int nWeight) {
  std::string text;
  // The capacity check uses the raw reading and comes first. A reading above the maximum is
  // reported in whole grams, by integer division, even if the weight is also not positive.
  if (FMaxWeight_mg > 0 && nReading > FMaxWeight_mg)
    text = Format(TOO_HEAVY_TEXT, {nReading, FMaxWeight_mg / MG_PER_G});
  else if (nWeight <= 0)
    text = Format(NOT_POSITIVE_TEXT, {nWeight});
  if (text.empty()) return true;
  Log(ltWarning, ClassName(), text);
  if (FLogic->ShowDlg(GetUDCPTextParm(text), text, 0, lmtError, BTNS_ABORT_RETRY, 1) == lbAbort) RaiseUserAbort();
  return false;
}

int TDispenserCalibrate::ScaleMaxWeight_mg() {
  try {
    // The controller keeps the scale's capacity in grams, also when the scale is read by hand.
    const int g = Facade().getParameter(PAR_SCALE_MAX_WEIGHT, 0);
    // A non-positive value, or one whose milligram value would overflow an int, gives 0, which
    // means no limit.
    return g > 0 && g < INT32_MAX / MG_PER_G ? g * MG_PER_G : 0;
  } catch (const std::exception& e) {
    Log(ltDebug, ClassName(), std::string("No scale maximum: ") + e.what());
    return 0;
  }
}

void TDispenserCalibrate::ManualTare() {
  const std::string q = TARE_QUESTION;
  // Cancel aborts the run. The typed weight starts again from 0 after a tare.
  if (FLogic->ShowDlg(GetUDCPTextParm(q), q, 0, lmtConfirmation, Btns({lbOK, lbCancel})) == lbCancel) RaiseUserAbort();
  FManWeightValue = 0;
}

void TDispenserCalibrate::ManualWeigh(int& nWeight) {
  const std::string prompt = Format("%s [%s]", {WEIGHT_PROMPT, WEIGHT_UNIT});
  // The entry is prefilled with the last typed weight.
  double value = FManWeightValue;
  if (!FValueEntry) {
    Log(ltWarning, ClassName(), "No value entry: the weight cannot be typed");
    RaiseUserAbort();
  }
  if (!FValueEntry(CAPTION_CALIBRATION, prompt, false, MANUAL_WEIGHT_DECIMALS, value)) RaiseUserAbort();
  FManWeightValue = value;
  // Grams become milligrams, rounded half away from zero.
  nWeight = static_cast<int>(std::lround(value * MG_PER_G));
}

void DoCalibrate(TZarnLogic& Logic, TMeasurementSession& Session) {
  // Without a dispenser the call does nothing and shows nothing.
  if (!Logic.Dispenser()) return;
  TZarnSettings& s = *Logic.Settings();
  // The calibration shows its dialogs also in silent mode.
  struct TSilentBack {
    TZarnSettings& S;
    bool Was;
    // Restores silent mode when DoCalibrate ends, also on an exception.
    ~TSilentBack() { S.SetSilentMode(Was); }
  } silentBack{s, s.SilentMode()};
  s.SetSilentMode(false);
  TValueEntryWindow entry;
  // Only a TDispensingOperations supplies a value entry. Otherwise it stays empty, and manual
  // weighing then aborts the run.
  if (auto* ops = dynamic_cast<TDispensingOperations*>(&Logic.Operations())) entry = ops->ValueEntry();
  auto op = std::make_unique<TDispenserCalibrate>(&Logic, entry);
  struct TStop {
    TZarnLogic& L;
    ~TStop() {
      try {
        L.StopProcess(true, true);
      } catch (const std::exception& e) {
        Log(ltError, "TZarnLogic", e.what());
      }
    }
  };
  try {
    Logic.StartProcess(CAPTION_CALIBRATION, true, true);
    // Created only after StartProcess succeeded, so StopProcess is paired with a started process.
    // It runs before the handlers below show their dialog, and its own errors are only logged.
    TStop stop{Logic};
    op->Execute(&Session);
  } catch (const EDispenserCommand& e) {
    // Command errors are shown and aborts are only logged. Any other exception type goes up to the
    // caller.
    Logic.ShowDlg(e.UDCPMsg(), e.Message(), e.ErrorCode(), lmtError, BTNS_OK_ABORT);
  } catch (const EDispenserAbort& e) {
    Log(ltDebug, "TZarnLogic", e.Message());
  }
}
