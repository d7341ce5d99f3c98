// The canister window's logic.
#include "FillCanisterLogic.h"

#include <algorithm>
#include <cmath>

#include "DispFillCanister.h"
#include "DispMoveDispenser.h"
#include "Dispenser.h"
#include "ORVANE_PROTOCOL.h"
#include "PromptTypes.h"
#include "DispHelpers.h"
#include "DispenserComponents.h"
#include "GeneralUtils.h"
#include "InterfaceCodes.h"
#include "ModelSupport.h"
#include "QivLogFunctions.h"
#include "QivUnits.h"
#include "StrUtils.h"
#include "ZarnLogic.h"
#include "ZarnSettings.h"

namespace {
const char* const SOURCE = "TFormFillCanister";
const char* const FILL_CAPTION = "Enter fill amount";
const char* const FILL_PROMPT = "Amount to add to canister";
const char* const SET_CAPTION = "Enter canister content";
const char* const SET_PROMPT = "New content of canister";
constexpr double UL_PER_ML = 1000;
constexpr double GL_PER_KGL = 1000;
constexpr int DENSITY_DECIMALS = 3;
// A level edit goes one microlitre below the level above it when it would cross it.
constexpr double LEVEL_GAP_UL = 1;
}  // namespace

TFillCanisterLogic::TFillCanisterLogic(TZarnLogic* Logic, TCanister* Canister) : FLogic(Logic), FCanister(Canister) {
  if (!FLogic || !FCanister) throw std::invalid_argument("Canister not assigned");
  // Window edits go to this copy, made with id -1, and reach the real canister only in Confirm;
  // the service buttons act on the real canister.
  FCopy = CreateIniBased<TCanister>(-1, "", FCanister->ColorantDisplayVariant());
  FCopy->Assign(*FCanister);
  // Both flags are taken when the window opens and do not follow later edits; StirVisible,
  // AirRemovalVisible and BecomesInvalid rely on them.
  FWasEmptyOnStartup = FCopy->Amount_uL() == 0;
  FCanisterWasValid = FCopy->isValid();
  // Clamping keeps the index into LevelNames in range for any stored level.
  const int level = std::clamp(static_cast<int>(Level()), 0, USER_LEVEL_COUNT - 1);
  LogFmt(ltDebug, "TZarnSettings", "FillCanister %d as %s", {FCanister->Id(), std::string(LevelNames[level])});
}

TFillCanisterLogic::~TFillCanisterLogic() = default;

TUserLevel TFillCanisterLogic::Level() const { return FLogic->Settings()->CurrentUserLevel(); }

bool TFillCanisterLogic::CanEdit(TFillField f) const {
  switch (f) {
    // The number and the current content are never edited as fields; the content changes only
    // through a refill.
    case fdNumber:
    case fdCurrent:
      return false;
    case fdWarning:
    case fdName:
    case fdDensity:
    case fdColor:
    case fdMinimum:
      return Level() >= SERVICE_LEVEL;
    case fdCode:
    case fdSize:
      return Level() >= DEVELOPER_LEVEL;
  }
  // Reached only for a value outside the enum.
  return false;
}

bool TFillCanisterLogic::StirVisible() const { return Level() >= SERVICE_LEVEL || FWasEmptyOnStartup; }
bool TFillCanisterLogic::ValveVisible() const {
  return Level() >= SERVICE_LEVEL && FLogic->Settings()->ShowValueCleaning();
}
bool TFillCanisterLogic::OneStrokeVisible() const { return Level() >= SERVICE_LEVEL; }
bool TFillCanisterLogic::NumberHidden() const { return FLogic->Settings()->getHideCanisterNumberForOperator() != 0; }

TUnit* TFillCanisterLogic::LargeUnit() const { return FLogic->Settings()->LargeVolUnit(); }

std::string TFillCanisterLogic::LevelText(double Value_uL) const {
  TUnit* u = LargeUnit();
  // Without a large unit the value is shown as whole microlitres.
  return u ? u->ValueAsString(Value_uL) : Format("%.0f", {Value_uL});
}

std::string TFillCanisterLogic::DensityText() const {
  // The density is kept in g/L; 1250 g/L shows as 1.250 (three decimals, halves rounded up), and a
  // copy without colorant shows DEFAULT_DENSITY_GL.
  const int gl = FCopy->Colorant() ? FCopy->Colorant()->Density() : DEFAULT_DENSITY_GL;
  return FormatFixedHalfUp(gl / GL_PER_KGL, DENSITY_DECIMALS, DisplayDecimalSep());
}

std::string TFillCanisterLogic::CaptionWithUnit(const std::string& sText) const {
  TUnit* u = LargeUnit();
  return u ? u->TextWithCode(sText) : sText;
}

// Even an empty canister shows a bar of 5 % of the width, and an overfull one stops at the full
// width.
double TFillCanisterLogic::BarFraction() const { return std::clamp(FCopy->calcContents(), MIN_BAR_FRACTION, 1.0); }

std::string TFillCanisterLogic::SetLevelText(TFillField f, const std::string& s) {
  // A blank text counts as 0; the text is read in the large unit and converted to microlitres, or
  // read as microlitres when there is no large unit.
  const std::string text = Trim(s).empty() ? "0" : Trim(s);
  double v = 0;
  try {
    TUnit* u = LargeUnit();
    v = u ? u->ConvertToBase(text) : StrToFloatMultinational(text);
  } catch (const std::exception&) {
    return "'" + text + "' is not a valid number.";
  }
  if (v < 0) return "A level cannot be negative.";
  // The old value is kept only for the log line.
  const double old = f == fdSize ? FCopy->MaxLevel_uL() : f == fdWarning ? FCopy->WarningLevel_uL() : FCopy->MinLevel_uL();
  try {
    if (f == fdSize) FCopy->SetMaxLevel_uL(v);
    else if (f == fdWarning) FCopy->SetWarningLevel_uL(v);
    else FCopy->SetMinLevel_uL(v);
  } catch (const std::exception& e) {
    return e.what();
  }
  LogFmt(ltDebug, SOURCE, "Level changed from %.0f to %.0f uL", {old, v});
  return {};
}

std::string TFillCanisterLogic::SetDensityText(const std::string& s) {
  double kgl = 0;
  // A negative or unreadable density is refused, and the message quotes the text as typed,
  // untrimmed.
  if (!TryStrToFloatMultinational(Trim(s).empty() ? "0" : Trim(s), kgl) || kgl < 0)
    return "'" + s + "' is not a valid density.";
  // Converted to g/L and rounded half away from zero: 1.2345 kg/L gives 1235 g/L. Without a
  // colorant the value is checked but not stored.
  const int gl = static_cast<int>(std::lround(kgl * GL_PER_KGL));
  if (FCopy->Colorant() && FCopy->Colorant()->Density() != gl) {
    FCopy->Colorant()->SetDensity(gl);
    LogFmt(ltDebug, SOURCE, "New Density: %.0d", {gl});
  }
  return {};
}

TFillAmountRequest TFillCanisterLogic::FillRequest(TFillMode Mode) const {
  TFillAmountRequest r;
  TUnit* u = LargeUnit();
  r.Caption = Mode == fmAdd ? FILL_CAPTION : SET_CAPTION;
  r.Prompt = CaptionWithUnit(Mode == fmAdd ? FILL_PROMPT : SET_PROMPT);
  r.Decimals = u ? std::max(0, u->Decimals()) : 0;
  // Add proposes the default fill amount; Set proposes the current content, with a negative
  // content shown as 0.
  const double proposed_uL = Mode == fmAdd ? DefaultFillAmount_uL(FLogic) : std::max(0.0, FCopy->Amount_uL());
  r.Proposed = u ? u->ConvertFromBase(proposed_uL) : proposed_uL;
  r.BatchPrompt = DispCodeText(P_BATCH_NUMBER);
  r.MinBatchLength = FLogic->Settings()->MandatoryRefillBatch() ? MIN_BATCH_LENGTH : 0;
  return r;
}

TFillResult TFillCanisterLogic::ApplyFill(const TFillAmountAnswer& Answer, TFillMode Mode) {
  TFillResult r;
  // Rebuilding the request gives the same minimum batch length that the entry was asked with.
  const TFillAmountRequest req = FillRequest(Mode);
  const std::string batch = Trim(Answer.Batch);
  // The batch is trimmed before the length check, so " A " counts one character and is refused
  // when a batch is required.
  if (static_cast<int>(batch.size()) < req.MinBatchLength) {
    r.Error = Format("A batch number of at least %d characters is required.", {req.MinBatchLength});
    return r;
  }
  // NaN and infinity are refused; Add needs more than 0, while Set accepts 0 to empty the
  // canister.
  if (!std::isfinite(Answer.Amount) || Answer.Amount < 0 || (Mode == fmAdd && Answer.Amount == 0)) {
    r.Error = Mode == fmAdd ? "The amount must be greater than 0." : "The content cannot be negative.";
    return r;
  }
  TUnit* u = LargeUnit();
  const double amount_uL = u ? u->ConvertToBase(Answer.Amount) : Answer.Amount;
  const double before = std::max(0.0, FCopy->Amount_uL());
  double logged_uL = amount_uL;
  if (Mode == fmAdd) {
    LogFmt(ltDebug, SOURCE, "Add %0f uL", {amount_uL});
    // The content expected after the refill factor: 100000 uL before, 50000 uL added at factor 90
    // gives 145000 uL; ending below it marks the fill as limited by the size.
    const double wanted = before + amount_uL * FCopy->RefillFactor() / 100.0;
    FCopy->AddAmount(amount_uL);
    r.Limited = FCopy->Amount_uL() < wanted;
  } else {
    LogFmt(ltDebug, SOURCE, "Set %0f uL", {amount_uL});
    FCopy->SetAmount(amount_uL);
    r.Limited = FCopy->Amount_uL() < amount_uL;
    // In Set mode the log receives only the growth of the content, 0 when the content was set
    // lower.
    logged_uL = std::max(0.0, FCopy->Amount_uL() - before);
  }
  // In Set mode this can be negative when the content was lowered.
  r.Booked_uL = FCopy->Amount_uL() - before;
  if (r.Limited) LogFmt(ltWarning, SOURCE, "Fill limited to the canister size %.0f uL", {FCopy->MaxLevel_uL()});
  // The refill is recorded as entered; it stays in the log also when the window is cancelled.
  FLogic->LogCanisterRefill(FCopy.get(), batch, logged_uL / UL_PER_ML);
  r.Ok = true;
  return r;
}

TFillResult TFillCanisterLogic::Fill(const TFillAmountEntry& Entry,
                                     const std::function<void(const std::string&)>& OnRefused, TFillMode Mode) {
  TFillAmountRequest req = FillRequest(Mode);
  TFillAmountAnswer answer;
  answer.Amount = req.Proposed;
  // An empty Entry or a cancel ends the loop; a refused answer is shown through OnRefused and
  // asked again with the previous answer still filled in, and without OnRefused the refusal is
  // returned at once.
  while (Entry && Entry(req, answer)) {
    TFillResult r = ApplyFill(answer, Mode);
    if (r.Ok) return r;
    if (!OnRefused) return r;
    OnRefused(r.Error);
  }
  // A cancel answers Ok = false with an empty Error.
  return {};
}

void TFillCanisterLogic::OrderLevels() {
  // Minimum against warning is settled first, then warning against size; a warning or size of 0
  // leaves the level below it untouched. Minimum 5000 and warning 3000 give minimum 2999.
  TCanister& c = *FCopy;
  // Through the raw order of the rule: minimum < warning < size.
  if (c.MinLevel_uL() > c.WarningLevel_uL() && c.WarningLevel_uL() > 0)
    c.SetMinLevel_uL(c.WarningLevel_uL() - LEVEL_GAP_UL);
  // Warning 12000 with size 10000 becomes 9999; the minimum is not compared again afterwards.
  if (c.WarningLevel_uL() > c.MaxLevel_uL() && c.MaxLevel_uL() > 0)
    c.SetWarningLevel_uL(c.MaxLevel_uL() - LEVEL_GAP_UL);
}

// Only a canister that was valid when the window opened can turn invalid.
bool TFillCanisterLogic::BecomesInvalid() const { return FCanisterWasValid && !FCopy->isValid(); }

void TFillCanisterLogic::Confirm() {
  // The whole copy goes back, including the refills booked in it.
  FCanister->Assign(*FCopy);
  Log(ltDebug, SOURCE, "Ok");
}

bool TFillCanisterLogic::RunService(TFillService Service) {
  TDispOperation op(FLogic);
  TCanister* c = FCanister;
  try {
    TDispenser& d = op.Facade();
    // A failed stroke resets the machine and the next one follows.
    auto strokes = [&](const std::vector<double>& volumes) {
      // Each volume is dispensed as a purge; a failed stroke is logged, the machine reset and
      // prepared again, and the remaining strokes still run.
      d.BeforeDispense();
      for (double v : volumes) {
        try {
          d.Dispense(c->DispenseColorant(UV_PURGE, v));
        } catch (const EDispenserCommand& e) {
          Log(ltError, SOURCE, e.Message());
          d.Reset();
          d.BeforeDispense();
        }
      }
      d.AfterDispense();
    };
    switch (Service) {
      case fsStir:
        d.MoveTableToStirCanister(c, MA_FREE);
        d.TriggerStirring(c, SERVICE_TIME_S, STIR_PERCENT);
        break;
      case fsClean:
        TDispenserMove::MoveCleanPosition(FLogic, c);
        d.TriggerCleaning(SERVICE_TIME_S);
        break;
      case fsAirRemoval: {
        TCanisters& cs = op.Canisters();
        // A negative air removal volume falls back to the purge volume, and a negative one of
        // those to 0.
        double pref = cs.AirRemovalVolume_uL();
        if (pref < 0) pref = cs.PurgeVolume_uL();
        if (pref < 0) pref = 0;
        TUnit* small = FLogic->Settings()->SmallVolUnit();
        // Without a small unit the volume is only rounded to whole microlitres: 1234.6 gives 1235.
        const double volume = std::round((small ? small->ConvertFromBase(pref) : pref / UL_PER_ML) * UL_PER_ML);
        TDispenserMove::MoveDispensePosition(FLogic, c);
        // Strokes run only for a valid canister, AirRemoveTimes of them, with a negative count as
        // none.
        if (c->isValid()) strokes(std::vector<double>(static_cast<size_t>(std::max(0, FLogic->Settings()->AirRemoveTimes())), volume));
        break;
      }
      case fsValve:
        TDispenserMove::MoveDispensePosition(FLogic, c);
        // The flag flips only after MoveValue returns, so a throwing command repeats the same
        // action on the next press.
        d.MoveValue(FValveOpensNext ? MV_OPEN : MV_CLOSE);
        FValveOpensNext = !FValveOpensNext;
        break;
      case fsOneStroke: {
        TDispenserMove::MoveDispensePosition(FLogic, c);
        std::vector<double> volumes;
        const double maxSteps = c->Pump() ? c->Pump()->MaxSteps() : 0;
        // One stroke per whole unit and a last one for the remainder: 2.5 gives strokes of 1, 1
        // and 0.5 times the pump's maximum steps, and no pump means 0 steps.
        for (double p = op.Canisters().PumpStrokeAfterRefillPerc(); p > 0; p -= 1)
          volumes.push_back(c->Colorant()->VolumeBySteps(std::round(std::min(1.0, p) * maxSteps)));
        strokes(volumes);
        break;
      }
    }
  } catch (const EDispenserNotStopCommand& e) {
    Log(ltError, SOURCE, e.Message());
    FLogic->HandleException(e);
    return true;
  } catch (const EDispenserAbort& e) {
    Log(ltDebug, SOURCE, e.Message());
  } catch (const EDispenserCommand& e) {
    Log(ltError, SOURCE, e.Message());
    FLogic->ShowDlg(e.UDCPMsg(), e.Message(), e.ErrorCode(), lmtError, BTNS_OK);
    // A failing reset is logged so that the error still ends here with false.
    try {
      FLogic->ResetDispenser();
      if (FLogic->Dispenser()) FLogic->Dispenser()->DisableAutoTasks();
    } catch (const std::exception& e2) {
      Log(ltError, SOURCE, e2.what());
    }
  } catch (const std::exception& e) {
    Log(ltError, SOURCE, e.what());
    FLogic->ShowDlg(GetUDCPTextParm(e.what()), e.what(), 0, lmtError, BTNS_OK);
  }
  return false;
}
