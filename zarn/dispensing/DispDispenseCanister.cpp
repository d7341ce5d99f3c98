// One recipe line on the machine, and the plain variant that empties a canister.
#include "DispDispenseCanister.h"

#include <cmath>

#include "DispDispenseRecipe.h"
#include "DispMoveDispenser.h"
#include "DispenseJournal.h"
#include "Dispenser.h"
#include "DispenserComponents.h"
#include "EventLoop.h"
#include "ORVANE_PROTOCOL.h"
#include "QivLogFunctions.h"
#include "ZarnSettings.h"

namespace {
// What is left below this (uL or mg) needs no further stroke; without the scale the strokes add
// up to the target exactly, apart from rounding.
constexpr double NOTHING_LEFT = 1e-6;
// Separator placed before the extra figures appended to a progress text: a line break and an
// indent, so the figures show on a line of their own.
const char* const EXTRA_TAIL = "\r\n  ";
// Used both as the key for GetUDCPTextParm and as the text shown when the empty check gives up.
const char* const EMPTY_CANISTER_TEXT = "Empty canister detected. Fill the canister first. Press OK afterwards.";
// Appended to the ready message only when this line set the overshoot flag.
const char* const OVERSHOOT_TEXT = "Overshoot detected";

// Maps the dispense type to the valve code that DispenseColorant puts into the stroke command; a
// value outside the three cases falls through the switch and throws.
int UseValveOf(TDispenseType dType) {
  switch (dType) {
    case dtDispense:
      return UV_DISPENSE;
    case dtPurge:
      return UV_PURGE;
    case dtRecirculate:
      return UV_RECIRCULATE;
  }
  throw std::runtime_error("Unknown Code in GetUseValve");
}

// Recirculation and purge get their own progress text; dtDispense and any other value share the
// dispense text.
int ProgressCodeOf(TDispenseType dType) {
  switch (dType) {
    case dtPurge:
      return P_PROCES_PURGING_COLOR;
    case dtRecirculate:
      return P_PROCES_RECIRCULATE_COLOR;
    default:
      return P_PROCES_DISPENSE_COLOR;
  }
}

// The operator's abort and the emergency stop always leave; other failures of an extra step may
// be absorbed.
bool MustLeave(const std::exception& e) {
  // True for the two types or any type derived from them; everything else is left to the caller to
  // absorb or pass on.
  return dynamic_cast<const EDispenserAbort*>(&e) || dynamic_cast<const EDispenserNotStopCommand*>(&e);
}
}  // namespace

TDispenseCanister::TDispenseCanister(TZarnLogic* pLogic) : TDispOperation(pLogic) {}

// The colorant's density, or DEFAULT_DENSITY_GL when no colorant is set; zero or below throws, so
// the divisions in CalcStrokeVolume and AdjustVolumes never divide by zero.
int TDispenseCanister::Density() const {
  const int density = FCanister && FCanister->Colorant() ? FCanister->Colorant()->Density() : DEFAULT_DENSITY_GL;
  if (density <= 0)
    throw EDispenserConfig(Format("Invalid density for colorant '%s'", {CanisterText(FCanister)}), E_CONFIG_ERROR);
  return density;
}

// Restores the whole stroke state in one go, without taring or touching the machine; the stroke
// volume starts equal to the planned stroke, as it does before a weighing.
void TDispenseCanister::SetState(TCanister* Canister, TDispenseType dType, bool bUseScale, int nStroke, double Target,
                                 double Dispensed, double Previous, bool bStrokeMade, double Planned) {
  FStrokeMade = bStrokeMade;
  FPlannedStroke = Planned;
  FStrokeVolume = Planned;
  FCanister = Canister;
  FDispenseType = dType;
  FUseScale = bUseScale;
  FStroke = nStroke;
  FDispenseAmount = Target;
  FDispensedAmount = Dispensed;
  FPrevDispensedAmount = Previous;
}

// Clears the per-line counters; with the scale it also tares, so every later reading is the weight
// dispensed since this point. A failed tare, other than abort or emergency stop, gets one reset
// and one more tare; a second failure goes to the caller.
void TDispenseCanister::InitializeValues() {
  FCancel = false;
  FDispensedAmount = 0;
  FPrevDispensedAmount = 0;
  FStrokeVolume = 0;
  FEmptyRecognitionUndershootCounter = 0;
  FEmptyRecognitionNoDispenseCounter = 0;
  if (!FUseScale) return;
  TDispenser& d = Facade();
  try {
    d.ScaleTare(TARE_SLEEP_MS);
  } catch (const std::exception& e) {
    if (MustLeave(e)) throw;
    Log(ltDebug, ClassName(), "ScaleTare failed. Will reset dispenser and try again.");
    d.Reset();
    d.ScaleTare(TARE_SLEEP_MS);
  }
}

void TDispenseCanister::Execute(TCanister* Canister, TDispenseType dType, double Amount_uL) {
  // Checked before any member is touched, so a null canister leaves the previous state as it was.
  if (!Canister) throw std::runtime_error("Canister not assigned");
  FCanister = Canister;
  FDispenseType = dType;
  FUseScale = Settings().UseScale();
  FStroke = Settings().Stroke();
  FDispensedOk = false;
  FLastStrokeOk = false;
  // With the scale the target is held in mg, otherwise in uL; e.g. 2000 uL at 1200 g/L gives 2000
  // * 1200 / 1000 = 2400 mg.
  FDispenseAmount = FUseScale ? Amount_uL * Density() / 1000.0 : Amount_uL;
  try {
    InitializeValues();
    // A zero target still runs Finish below, so extra cleaning happens even when nothing is
    // dispensed.
    if (FDispenseAmount == 0 && dType == dtDispense) {
      Log(ltDebug, ClassName(), "Amount to dispense is 0, skipped");
    } else if (FDispenseAmount == 0 && dType == dtPurge && Canisters().PurgeVolume_uL() < 0) {
      ValvePurge();
    } else {
      RunStrokeLoop();
      // The dispensed/target summary needs a weighed amount, so it is shown only with the scale.
      if (Settings().ExtraColourantInfo() && FUseScale) {
        std::string tail = EXTRA_TAIL + Format("(%.3f / %.3f) [ml]", {FDispensedAmount / 1000, FDispenseAmount / 1000});
        if (FLogic->OverShootDetected()) tail += std::string(EXTRA_TAIL) + OVERSHOOT_TEXT;
        ProgressCode(P_COLORANT_READY, {}, FLogic->OverShootDetected() ? lmtWarning : lmtInformation, 0, tail);
        Loop().Sleep(COLORANT_READY_MS);
      }
    }
  } catch (const std::exception&) {
    // Finish runs on the failure path too; its own failure is only logged so that the original
    // exception is the one rethrown.
    try {
      Finish(FLastStrokeOk);
    } catch (const std::exception& e2) {
      Log(ltError, ClassName(), e2.what());
    }
    throw;
  }
  Finish(FLastStrokeOk);
}

// AfterDispense runs only when the line was not cancelled and its last stroke completed; extra
// cleaning runs in either case. FCanister must be set, which both Execute variants ensure before
// they get here.
void TDispenseCanister::Finish(bool bLastStrokeOk) {
  TProgressGuard close(FLogic);
  TDispenser& d = Facade();
  if (!FCancel && bLastStrokeOk) d.AfterDispense();
  TPump* pump = FCanister->Pump();
  if (pump && pump->ExtraClean() > 0) {
    ProgressCode(P_PROCES_POSITION_COLOR, {CanisterText(FCanister), RecipeText()}, lmtInformation, BTNS_ABORT);
    ProgressCode(P_PROCES_CLEANING_COLOR, {CanisterText(FCanister), RecipeText()}, lmtInformation, BTNS_ABORT);
    d.TriggerCleaning(pump->ExtraClean());
  }
}

// Clearing the stir and recirculation flags makes each of them run once per line; clearing the
// overshoot flag keeps a previous line's warning out of this one. Each round waits when the
// machine is not ready, otherwise plans and sends one stroke; the limits check then decides
// whether another round is needed.
void TDispenseCanister::RunStrokeLoop() {
  FCancel = false;
  FLogic->SetRecircDone(false);
  FLogic->SetStirDone(false);
  FLogic->SetOverShootDetected(false);
  TDispenser& d = Facade();
  do {
    if (FLogic->Terminating()) RaiseUserAbort();
    FStrokeMade = false;
    if (!FCancel) {
      if (!d.StatusReady()) {
        // Nothing was dispensed in this round; look again a moment later.
        FStrokeVolume = 0;
        Loop().Sleep(NOT_READY_POLL_MS);
      } else if (CalcStrokeVolume()) {
        DoDispenseThisStrokeVol();
      }
    }
  } while (!DoesTheDispenseIsWithinLimits() && !FCancel);
}

void TDispenseCanister::ValvePurge() {
  TDispenser& d = Facade();
  const std::string text = CanisterText(FCanister);
  // The destructor closes the progress and moves the valve to the middle on every exit, exceptions
  // included; its own errors are only logged because a destructor must not throw.
  struct TMiddle {
    TDispenseCanister& Self;
    TDispenser& D;
    ~TMiddle() {
      try {
        Self.CloseProgress();
        D.MoveValue(MV_MIDDLE);
      } catch (const std::exception& e) {
        Log(ltError, Self.ClassName(), e.what());
      }
    }
  } middle{*this, d};
  FLogic->ShowProgress(DispCodeUDCP(P_PROCES_POSITION_COLOR, {text}), DispCodeText(P_PROCES_POSITION_COLOR, {text}),
                       P_PROCES_RECIRCULATE_COLOR, lmtInformation, BTNS_ABORT);
  d.MoveTableToDispenseCanister(FCanister, MA_FREE);
  // Only the size of the purge volume counts, as a number of valve openings: -3.4 gives 3 and -2.5
  // gives 3, since lround rounds halves away from zero.
  const int times = static_cast<int>(std::lround(std::fabs(Canisters().PurgeVolume_uL())));
  for (int i = 0; i < times; ++i) {
    ProgressCode(P_VALVE_MOVEMENT_OPEN, {text}, lmtInformation, BTNS_ABORT);
    try {
      d.MoveValue(MV_OPEN);
      Loop().Sleep(VALVE_OPEN_MS);
    } catch (const std::exception&) {
      ProgressCode(P_VALVE_MOVEMENT_CLOSE, {text}, lmtInformation, BTNS_ABORT);
      try {
        d.MoveValue(MV_CLOSE);
      } catch (const std::exception& e2) {
        Log(ltError, ClassName(), e2.what());
      }
      throw;
    }
    ProgressCode(P_VALVE_MOVEMENT_CLOSE, {text}, lmtInformation, BTNS_ABORT);
    d.MoveValue(MV_CLOSE);
  }
}

// Returns false, with FStrokeVolume left at 0, when nothing or a negative amount remains; the
// caller then sends no stroke in this round.
bool TDispenseCanister::CalcStrokeVolume() {
  FStrokeVolume = 0;
  if (FUseScale) LogFmt(ltDebug, ClassName(), "FStroke size: %d", {FStroke});
  LogFmt(ltDebug, ClassName(), "FDispenseAmount: %f FDispensedAmount: %f", {FDispenseAmount, FDispensedAmount});
  double remaining = FDispenseAmount - FDispensedAmount;
  if (remaining < 0) {
    Log(ltDebug, ClassName(), "Negative Amount to be dispensed");
    return false;
  }
  if (remaining <= NOTHING_LEFT) return false;
  if (FUseScale) remaining = remaining / Density() * 1000;
  const double maxStroke = FCanister->MaxStrokeVol_uL();
  if (maxStroke <= 0) throw EDispenserConfig("Max StrokeVolume for this pump = 0", E_CONFIG_ERROR);
  LogFmt(ltDebug, ClassName(), "Max. Pump Stroke Volume: %f uL", {maxStroke});
  // An exact multiple of the largest stroke still gives one stroke more.
  const int strokes = static_cast<int>(std::trunc(remaining / maxStroke)) + 1;
  LogFmt(ltDebug, ClassName(), "%d strokes needed for %f uL", {strokes, remaining});
  // A last single stroke on the scale is scaled down or up: the low stroke setting starts at 90 %,
  // and each counted stroke that gave nothing adds STROKE_STEP_FACTOR; e.g. 50 uL, low setting,
  // counter 0 gives 45 uL.
  if (strokes < 2) {
    FStrokeVolume = std::min(remaining, maxStroke);
    if (FUseScale && FDispenseType == dtDispense) {
      const double base = FStroke == STROKE_SETTING_LOW ? 0.90 : 1.00;
      FStrokeVolume *= base + STROKE_STEP_FACTOR * FEmptyRecognitionNoDispenseCounter;
    }
  } else {
    // Equal shares, e.g. 250 uL over 3 strokes gives 83.33 uL; only this share is sent, and the
    // next round plans again from what was actually dispensed.
    FStrokeVolume = std::min(remaining / strokes, maxStroke);
  }
  LogFmt(ltDebug, ClassName(), "Next StrokeVolume %f uL", {FStrokeVolume});
  // The stroke must stay strictly below the canister's amount; an equal amount throws as well.
  const double available = FCanister->AvailableAmount();
  if (available < 0)
    throw EDispenserConfig(Format("Colorant '%s' is empty", {CanisterText(FCanister)}), E_CONFIG_ERROR);
  if (available <= FStrokeVolume)
    throw EDispenserConfig(Format("StrokeVolume > Existing Volume for Colorant '%s'", {CanisterText(FCanister)}),
                           E_CONFIG_ERROR);
  return true;
}

// Logs the failure, resets the dispenser and prepares it again, so the dispense can go on; a
// failure of the reset itself goes to the caller.
void TDispenseCanister::BeforeDispenseAfterError(const std::exception& e) {
  Log(ltError, ClassName(), e.what());
  TDispenser& d = Facade();
  d.Reset();
  d.BeforeDispense();
}

// Moves to the stir station, stirs and moves back to the dispense station; any failure other than
// abort or emergency stop is absorbed.
void TDispenseCanister::StirBeforeDispense() {
  TDispenser& d = Facade();
  try {
    ProgressCode(P_PROCES_POSITION_COLOR, {CanisterText(FCanister), RecipeText()}, lmtInformation, BTNS_ABORT);
    d.MoveTableToStirCanister(FCanister, MA_FREE);
    d.TriggerStirring(FCanister, Settings().StirBeforeDispenseTime(), Settings().StirBeforeDispensePercentage());
    d.MoveTableToDispenseCanister(FCanister, MA_FREE);
  } catch (const std::exception& e) {
    if (MustLeave(e)) throw;
    BeforeDispenseAfterError(e);
  }
  // Once per line, also when it failed: a failing stirrer must not hold up every stroke.
  FLogic->SetStirDone(true);
}

void TDispenseCanister::RecircBeforeDispense() {
  TDispenser& d = Facade();
  ProgressCode(P_PROCES_RECIRCULATE_COLOR, {CanisterText(FCanister)}, lmtInformation, BTNS_ABORT);
  // The setting is a percentage of a full recirculation, e.g. 50 gives half of RECIRC_FULL_STEPS.
  const double steps = Settings().RecircBeforeDispensePercentage() / 100.0 * RECIRC_FULL_STEPS;
  for (int i = 0; i < Settings().RecircBeforeDispenseTimes(); ++i) {
    // Each repetition absorbs its own failure, so the later repetitions still run.
    try {
      d.Dispense(FCanister->RecirculateColorant(steps));
    } catch (const std::exception& e) {
      if (MustLeave(e)) throw;
      BeforeDispenseAfterError(e);
    }
  }
  FLogic->SetRecircDone(true);
}

void TDispenseCanister::DoDispenseThisStrokeVol() {
  std::string extra;
  if (Settings().ExtraColourantInfo()) {
    extra = EXTRA_TAIL + (FUseScale ? Format("%.3f (%.3f / %.3f) [ml]",
                                             {FStrokeVolume / 1000, FDispensedAmount / 1000, FDispenseAmount / 1000})
                                    : Format("%.3f [ml]", {FStrokeVolume / 1000}));
  }
  // Only real dispensing stirs or recirculates first, and only once per line through the flags
  // cleared in RunStrokeLoop.
  if (FDispenseType == dtDispense) {
    if (Settings().StirBeforeDispenseEnabled() && !FLogic->StirDone()) StirBeforeDispense();
    if (Settings().RecircBeforeDispenseEnabled() && !FLogic->RecircDone()) RecircBeforeDispense();
  }
  TDispenserMove::MoveDispensePosition(FLogic, FCanister);
  ProgressCode(ProgressCodeOf(FDispenseType), {CanisterText(FCanister), RecipeText()}, lmtInformation, BTNS_ABORT,
               extra);
  const TPumpStroke cmd = FCanister->DispenseColorant(UseValveOf(FDispenseType), FStrokeVolume);
  TDispenser& d = Facade();
  FLastStrokeOk = false;
  // Keeps the planned volume: AdjustVolumes replaces FStrokeVolume with the weighed volume, and
  // the no-dispense check compares against this planned one.
  FPlannedStroke = FStrokeVolume;
  // When dispense mode is not entered the round ends with no stroke made and no journal entry, and
  // the loop tries again.
  if (!EnterDispenseMode(d, FDispenseType)) return;
  // The journal knows the stroke before the controller does: a manager that stops before the
  // booking leaves it to the next start.
  if (FJournal)
    FJournal->StrokeSent(FCanister->Id(), FCanister->Colorant() ? FCanister->Colorant()->Code() : "", FStrokeVolume,
                         FCanister->Amount_uL(), FDispenseType != dtRecirculate);
  try {
    d.Dispense(cmd);
  } catch (const std::exception& e) {
    bool bDone = false;
    // HandledStrokeError reports whether the stroke counts as done and whether the error is
    // absorbed; an absorbed error ends this round like a normal stroke.
    const bool bHandled = HandledStrokeError(d, e, FDispenseType, bDone);
    FLastStrokeOk = bDone;
    FStrokeMade = bDone;
    // A stroke that counts as done is booked before the error travels on.
    if (bDone) AdjustVolumes();
    if (FJournal) {
      if (bDone) FJournal->StrokeConfirmed(FStrokeVolume);
      else FJournal->StrokeRefused();
    }
    if (!bHandled) throw;
    return;
  }
  FLastStrokeOk = true;
  FStrokeMade = true;
  AdjustVolumes();
  if (FJournal) FJournal->StrokeConfirmed(FStrokeVolume);
}

// The scale reading is cumulative since the tare, so the stroke is the difference to the previous
// reading turned into uL: previous 1200 mg, reading 1680 mg, density 1200 gives 480 / 1200 * 1000
// = 400 uL, and 1680 becomes the new total.
void TDispenseCanister::AdjustVolumes() {
  if (FUseScale) {
    const double planned = FStrokeVolume;
    try {
      TDispenser& d = Facade();
      Loop().Sleep(WEIGH_SETTLE_MS);
      int weight = d.ScaleWeigh(WT_SINGLE, WEIGH_SLEEP_MS);
      // A reading of zero or below, or one equal to the previous total, is taken once more with
      // the longer retry wait.
      if (weight <= 0 || weight == FDispensedAmount) {
        weight = d.ScaleWeigh(WT_SINGLE, WEIGH_RETRY_SLEEP_MS);
        if (std::fabs(weight - FDispensedAmount) < SAME_WEIGHT_MG) {
          Log(ltError, ClassName(), "Het zelfde gewicht als het gewicht wat er eerst op stond was gewogen.");
          ProgressCode(P_REFILL_CANISTER, {}, lmtInformation, 0);
        } else if (weight <= 0) {
          Log(ltError, ClassName(), "Het gewicht is negatief.");
          ProgressCode(P_REFILL_CANISTER, {}, lmtInformation, 0);
          weight = 0;
        }
      }
      FStrokeVolume = (weight - FDispensedAmount) / Density() * 1000;
      FDispensedAmount = weight;
    } catch (const std::exception&) {
      // The stroke reached the machine: without a weight its planned volume is booked.
      if (FDispenseType != dtRecirculate) {
        FCanister->AddAmount(-planned);
        FCanister->SaveIniLevel();
      }
      throw;
    }
  } else {
    // Without the scale the planned strokes are taken as exact and simply add up.
    FDispensedAmount += FStrokeVolume;
  }
  // Recirculated colorant goes back into its canister, so its level is not lowered.
  if (FDispenseType != dtRecirculate) {
    FCanister->AddAmount(-FStrokeVolume);
    FCanister->SaveIniLevel();
  }
  LogFmt(ltDebug, ClassName(), "Dispensed Amount [ml]: %8.3f", {FStrokeVolume / 1000});
  LogFmt(ltDebug, ClassName(), "Current Amount   [ml]: %8.3f", {FDispensedAmount / 1000});
}

bool TDispenseCanister::DoesTheDispenseIsWithinLimits() {
  LogFmt(ltDebug, ClassName(), "DispenseAmount %d, StrokeVolume %d",
         {static_cast<long long>(std::llround(FDispenseAmount)), static_cast<long long>(std::llround(FStrokeVolume))});
  const TOvershootHelper& h = globOvershootHelper();
  // A zero target counts as done at once, which also keeps the percentage division below from
  // dividing by zero.
  if (FDispenseAmount == 0) return true;
  // Without the scale the strokes are exact: the line is done when all of it went out.
  const double maxUnder = FUseScale ? h.FMaxAbsUndershoot_mg : NOTHING_LEFT;
  bool bOvershoot = false;
  double dev = 0;
  switch (h.FDetermineByOvershoot) {
    case byGrams:
      // E.g. target 2400 mg and 2450 mg dispensed gives a deviation of 50, an overshoot when above
      // FMaxAbsOvershoot_mg; as a percentage it would be 50 / 2400 * 100 = 2.08.
      dev = FDispensedAmount - FDispenseAmount;
      bOvershoot = dev > h.FMaxAbsOvershoot_mg;
      break;
    case byPercentage:
      dev = (FDispensedAmount - FDispenseAmount) / FDispenseAmount * 100;
      bOvershoot = dev > h.FMaxRelOvershoot_pct;
      break;
    default:
      throw std::runtime_error("Undefined DetermineByOvershootType.");
  }
  // No stroke in this round: done once the target is reached, unless an excess beyond the
  // limit is waiting for the operator.
  if (!FStrokeMade && !(bOvershoot && h.FActionOnOvershoot == acReport))
    return FDispensedAmount >= FDispenseAmount - NOTHING_LEFT;

  bool bWithin = false;
  if (h.FDetermineByOvershoot == byGrams) {
    LogFmt(ltDebug, ClassName(), "Deviation : %3.3f by Grams", {dev});
    if (bOvershoot) {
      LogFmt(ltDebug, ClassName(), "Overshoot detected : %3.3f [mg]", {dev / 1000});
      if (h.FActionOnOvershoot == acReport) {
        FLogic->SetOverShootDetected(true);
        // With report the flag feeds the ready message in Execute; OK goes on, Abort raises the
        // operator's abort. Any other action only logs the excess.
        if (DlgCode(E_TO_MUCH_DISPENSED_GRAM, {dev / 1000}, lmtWarning, BTNS_OK_ABORT, 1) == lbAbort) RaiseUserAbort();
      } else if (h.FActionOnOvershoot == acRaise) {
        throw EDispenserConfig(E_TO_MUCH_DISPENSED_GRAM, {dev / 1000});
      }
    }
    // Within means the deviation lies between the undershoot and overshoot limits; e.g. target
    // 2400, overshoot 50, undershoot 20: 2385 is within, 2370 is not, and the next round plans the
    // missing 30 mg.
    bWithin = (dev >= 0 && dev <= h.FMaxAbsOvershoot_mg) || (dev <= 0 && -dev <= maxUnder);
  } else {
    const double maxRelUnder = FUseScale ? h.FMaxRelUndershoot_pct : NOTHING_LEFT;
    LogFmt(ltDebug, ClassName(), "Deviation : %3.3f by percentage", {dev});
    if (bOvershoot) {
      LogFmt(ltDebug, ClassName(), "Overshoot detected : %3.3f [proc]", {dev});
      if (h.FActionOnOvershoot == acReport) {
        FLogic->SetOverShootDetected(true);
        if (DlgCode(E_TO_MUCH_DISPENSED, {dev}, lmtWarning, BTNS_OK_ABORT, 1) == lbAbort) RaiseUserAbort();
      } else if (h.FActionOnOvershoot == acRaise) {
        throw EDispenserConfig(E_TO_MUCH_DISPENSED, {dev});
      }
    }
    bWithin = (dev >= 0 && dev <= h.FMaxRelOvershoot_pct) || (dev <= 0 && -dev <= maxRelUnder);
  }
  FDispensedOk = bWithin;

  // Only a weighed stroke tells whether anything came out.
  if (FUseScale && FStrokeMade) {
    const double added = FDispensedAmount - FPrevDispensedAmount;
    const bool bNothing = added <= NO_DISPENSE_MG || (added < h.FEmptyRecognitionNoDispense_mg &&
                                                       FPlannedStroke > NO_DISPENSE_MIN_STROKE_UL && !bWithin);
    // The counter raises the next single stroke in CalcStrokeVolume; the previous total is not
    // advanced, so the next check measures across both strokes.
    if (bNothing) {
      ++FEmptyRecognitionNoDispenseCounter;
      LogFmt(ltDebug, ClassName(), "Empty Recognition No Dispense found [%d#%d]",
             {FEmptyRecognitionNoDispenseCounter, h.FEmptyDispenseTries});
      // After FEmptyDispenseTries empty strokes the operator is asked to refill; the counter
      // restarts and false keeps the loop going after OK.
      if (FEmptyRecognitionNoDispenseCounter >= h.FEmptyDispenseTries) {
        FDispensedOk = false;
        FLogic->ShowDlg(GetUDCPTextParm(EMPTY_CANISTER_TEXT), EMPTY_CANISTER_TEXT, 0, lmtWarning, BTNS_OK);
        FEmptyRecognitionNoDispenseCounter = 0;
        return false;
      }
      return bWithin;
    }
  }
  // Advanced only after a stroke that gave colorant, a round without a stroke, or a dispense
  // without the scale.
  FPrevDispensedAmount = FDispensedAmount;
  LogFmt(ltDebug, ClassName(), "result OK: %s", {bWithin ? "True" : "False"});
  return bWithin;
}

// ---- TDispenseEmptyCanister -------------------------------------------------------------------

bool TDispenseEmptyCanister::CalcStrokeVolume() {
  // Amounts stay in uL here: no density conversion, no stroke scaling and no check of the
  // canister's amount.
  FStrokeVolume = 0;
  const double remaining = FDispenseAmount - FDispensedAmount;
  if (remaining <= NOTHING_LEFT) return false;
  const double maxStroke = FCanister->MaxStrokeVol_uL();
  if (maxStroke <= 0) throw EDispenserConfig("Max StrokeVolume for this pump = 0", E_CONFIG_ERROR);
  const int strokes = static_cast<int>(std::trunc(remaining / maxStroke)) + 1;
  FStrokeVolume = strokes > 1 ? std::min(remaining / strokes, maxStroke) : std::min(remaining, maxStroke);
  LogFmt(ltDebug, ClassName(), "Next StrokeVolume %f uL", {FStrokeVolume});
  return true;
}

void TDispenseEmptyCanister::Execute(TCanister* Canister, TDispenseType dType, double Amount_uL) {
  (void)dType;  // emptying always goes through the nozzle
  if (!Canister) throw std::runtime_error("Canister not assigned");
  FCanister = Canister;
  FDispenseAmount = Amount_uL;
  FDispensedAmount = 0;
  FDispensedOk = false;
  FCancel = false;
  TDispenser& d = Facade();
  TProgressGuard close(FLogic);
  bool bStrokeOk = false;
  // A round that planned a stroke keeps the loop going; the round after it finds nothing left,
  // sets the stroke to 0 and so ends the loop.
  auto within = [&] { return FDispenseAmount == 0 || (FStrokeVolume == 0 && FDispensedAmount >= FDispenseAmount - NOTHING_LEFT); };
  // No scale is read here: the planned stroke is booked as dispensed and taken off the canister.
  auto book = [&] {
    FDispensedAmount += FStrokeVolume;
    FCanister->AddAmount(-FStrokeVolume);
    FCanister->SaveIniLevel();
  };
  do {
    if (FLogic->Terminating()) RaiseUserAbort();
    if (!FCancel) {
      if (!d.StatusReady()) {
        FStrokeVolume = 0;
        Loop().Sleep(TDispenseCanister::NOT_READY_POLL_MS);
      } else if (CalcStrokeVolume()) {
        TDispenserMove::MoveDispensePosition(FLogic, FCanister);
        ProgressCode(P_PROCES_DISPENSE_COLOR, {CanisterText(FCanister), RecipeText()}, lmtInformation, BTNS_ABORT);
        const TPumpStroke cmd = FCanister->DispenseColorant(UV_DISPENSE, FStrokeVolume);
        bStrokeOk = false;
        // continue in a do-while jumps to the condition, and a planned stroke is nonzero, so the
        // loop runs another round.
        if (!EnterDispenseMode(d, dtDispense)) continue;
        try {
          d.Dispense(cmd);
        } catch (const std::exception& e) {
          bool bDone = false;
          const bool bHandled = HandledStrokeError(d, e, dtDispense, bDone);
          // A stroke that counts as done is booked before the error travels on.
          if (bDone) book();
          if (!bHandled) throw;
          continue;
        }
        bStrokeOk = true;
        book();
        // The loop goes on until nothing is left; a planned stroke is never judged.
        continue;
      }
    }
  } while (!within() && !FCancel);
  FDispensedOk = within();
  // AfterDispense only follows a last successful stroke; the progress guard closes the progress
  // when the method returns.
  if (!FCancel && bStrokeOk) d.AfterDispense();
}
