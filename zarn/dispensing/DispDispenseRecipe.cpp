// Recipe dispensing, the formula check, can placement and the tolerance settings.
#include "DispDispenseRecipe.h"

#include <cmath>
#include <cstdlib>

#include <utility>

#include "DateTime.h"
#include "DispCleanPump.h"
#include "DispDispenseCanister.h"
#include "DispFillCanister.h"
#include "DispMoveDispenser.h"
#include "DispenseJournal.h"
#include "DispenseLog.h"
#include "Dispenser.h"
#include "DispenserComponents.h"
#include "EventLoop.h"
#include "IniFile.h"
#include "QivLogFunctions.h"
#include "ZarnSettings.h"
#include "uDispenserConfiguration.h"

namespace {
const char* const KEY_ACTION_ON_OVERSHOOT = "ActionOnOvershoot";
const char* const KEY_DETERMINE_BY_OVERSHOOT = "DetermineByOvershootType";
const char* const KEY_MAX_REL_UNDERSHOOT = "MaxRelUndershoot_pct";
const char* const KEY_MAX_REL_OVERSHOOT = "MaxRelOvershoot_pct";
const char* const KEY_EMPTY_UNDERSHOOTS = "EmptyRecognitionUndershoots_mg";
const char* const KEY_MAX_ABS_UNDERSHOOT = "MaxAbsUndershoot_mg";
const char* const KEY_EMPTY_NO_DISPENSE = "EmptyRecognitionNoDispense_mg";
const char* const KEY_MAX_ABS_OVERSHOOT = "MaxAbsOvershoot_mg";
const char* const KEY_EMPTY_TRIES = "EmptyDispenseTries";

const char* const REFILL_QUESTION = "\r\n\r\nRefill canister ?";
const char* const OVERSHOOT_TAIL = "\r\n  Overshoot detected";
const char* const CAN_INFO_TAIL = "\r\n  ";

// Controller errors after which a purge line is tried once more.
bool PurgeRetryCode(int code) { return code == 20 || (code >= 23 && code <= 27) || code == 61 || code == 62; }

// True becomes -1 and false 0, the form in which DispenseLine's last debug line logs both flags.
int BoolNumber(bool b) { return b ? -1 : 0; }

// The recipe's dispense log line and shadow line as they would be written now. Making them early
// for the journal leaves the program's date forms as they were (the log's forms are set by the
// entry written at the end).
std::pair<std::string, std::string> JournalLogLines(const TRecipe& Recipe) {
  const TDateFormatSettings saved = GetDateFormatSettings();
  // False gives the dispense log line and true the shadow line, the same pair TWriteLog in Execute
  // builds once the recipe has ended.
  std::pair<std::string, std::string> lines{Recipe.LogResult(false), Recipe.LogResult(true)};
  SetDateFormatSettings(saved);
  return lines;
}
}  // namespace

// ---- TOvershootHelper -------------------------------------------------------------------------

void TOvershootHelper::ReadFromFile(const std::string& sIniFile) {
  // Each read passes the current field as its default, so a key absent from the section leaves
  // that field unchanged.
  try {
    TMemIniFile f(sIniFile);
    const char* s = SEC_EMPTY_RECOGNITION;
    FActionOnOvershoot = static_cast<TActionOnOvershoot>(f.ReadInteger(s, KEY_ACTION_ON_OVERSHOOT, FActionOnOvershoot));
    FDetermineByOvershoot =
        static_cast<TDetermineByOvershoot>(f.ReadInteger(s, KEY_DETERMINE_BY_OVERSHOOT, FDetermineByOvershoot));
    FMaxRelUndershoot_pct = f.ReadFloat(s, KEY_MAX_REL_UNDERSHOOT, FMaxRelUndershoot_pct);
    FMaxRelOvershoot_pct = f.ReadFloat(s, KEY_MAX_REL_OVERSHOOT, FMaxRelOvershoot_pct);
    FEmptyRecognitionUndershoots_mg = f.ReadInteger(s, KEY_EMPTY_UNDERSHOOTS, FEmptyRecognitionUndershoots_mg);
    FMaxAbsUndershoot_mg = f.ReadInteger(s, KEY_MAX_ABS_UNDERSHOOT, FMaxAbsUndershoot_mg);
    FEmptyRecognitionNoDispense_mg = f.ReadInteger(s, KEY_EMPTY_NO_DISPENSE, FEmptyRecognitionNoDispense_mg);
    FMaxAbsOvershoot_mg = f.ReadInteger(s, KEY_MAX_ABS_OVERSHOOT, FMaxAbsOvershoot_mg);
    FEmptyDispenseTries = f.ReadInteger(s, KEY_EMPTY_TRIES, FEmptyDispenseTries);
  } catch (const std::exception& e) {
    LogFmt(ltWarning, "TOvershootHelper", "%s not read: %s", {sIniFile, e.what()});
  }
}

// Unlike ReadFromFile this catches nothing, so a file that cannot be opened or written reaches the
// caller as an exception.
void TOvershootHelper::SaveToFile(const std::string& sIniFile) const {
  TMemIniFile f(sIniFile);
  const char* s = SEC_EMPTY_RECOGNITION;
  f.WriteInteger(s, KEY_ACTION_ON_OVERSHOOT, FActionOnOvershoot);
  f.WriteInteger(s, KEY_DETERMINE_BY_OVERSHOOT, FDetermineByOvershoot);
  f.WriteFloat(s, KEY_MAX_REL_UNDERSHOOT, FMaxRelUndershoot_pct);
  f.WriteFloat(s, KEY_MAX_REL_OVERSHOOT, FMaxRelOvershoot_pct);
  f.WriteInteger(s, KEY_EMPTY_UNDERSHOOTS, FEmptyRecognitionUndershoots_mg);
  f.WriteInteger(s, KEY_MAX_ABS_UNDERSHOOT, FMaxAbsUndershoot_mg);
  f.WriteInteger(s, KEY_EMPTY_NO_DISPENSE, FEmptyRecognitionNoDispense_mg);
  f.WriteInteger(s, KEY_MAX_ABS_OVERSHOOT, FMaxAbsOvershoot_mg);
  f.WriteInteger(s, KEY_EMPTY_TRIES, FEmptyDispenseTries);
  // The writes above only change the in-memory copy; the file on disk changes only here.
  f.UpdateFile();
}

// The value is milligrams shown as grams, e.g. 1250 gives "1.25" and 5 gives "0.01".
std::string TOvershootHelper::asString(int aValue) { return Format("%.2f", {aValue / 1000.0}); }

int TOvershootHelper::asStrToInt(const std::string& aValue) {
  char* end = nullptr;
  // The result must be a finite number that uses the whole string: "1.25" gives 1250, and "0.0005"
  // rounds half away from zero to 1. An empty string, "1.2g", "inf" or "nan" throws.
  const double v = std::strtod(aValue.c_str(), &end);
  if (aValue.empty() || end == aValue.c_str() || *end != '\0' || !std::isfinite(v))
    throw std::invalid_argument("'" + aValue + "' is not a valid floating point value");
  return static_cast<int>(std::lround(v * 1000));
}

TOvershootHelper& globOvershootHelper() {
  // A function-local static is built on the first call and is the same object on every later call.
  // C++ makes its initialisation happen once, even with concurrent callers.
  static TOvershootHelper helper;
  return helper;
}

// ---- TDispenserCanCheck -----------------------------------------------------------------------

namespace {
// The can prompts name the recipe; a recipe without a description text (the description variant
// that shows none) gets the general prompt instead of "... for ." with an empty name.
struct TCanPrompt {
  int Code;
  TFormatArgs Args;
};
TCanPrompt CanPrompt(int RecipeCode, int GeneralCode, const std::string& sRecipe) {
  // An empty or all-blank text has no non-blank character. Both get the general code with no
  // arguments, so the prompt has no recipe name.
  if (sRecipe.find_first_not_of(" \t") == std::string::npos) return {GeneralCode, {}};
  return {RecipeCode, {sRecipe}};
}
}  // namespace

bool TDispenserCanCheck::HasCanSensor() const { return !Facade().Configuration().NoCanSensor(); }

// Without a sensor a single confirmation dialog is shown and the can is taken on trust. With a
// sensor, a detected can and no confirm setting return at once. Otherwise the code waits until the
// sensor reports a can. Abort raises a user abort in every path.
void TDispenserCanCheck::PlaceCan(const std::string& sCanName, const std::string& sProduct, const std::string& sBase) {
  (void)sCanName;  // the recipe text names the can
  Log(ltDebug, ClassName(), "PlaceCan");
  std::string tail;
  if (Settings().ExtraCanInfo()) tail = CAN_INFO_TAIL + sProduct + CAN_INFO_TAIL + sBase;
  const TCanPrompt place = CanPrompt(P_PLACE_CAN_TEXT, P_PLACE_GENERAL_CAN_TEXT, RecipeText());
  TDispenser& d = Facade();
  if (!HasCanSensor()) {
    if (DlgCode(place.Code, place.Args, lmtConfirmation, BTNS_OK_ABORT, 0, false, tail) == lbAbort)
      RaiseUserAbort();
    return;
  }
  // The || stops early when ConfirmPlaceCan is set, so in that mode the operator confirms even
  // when a can already stands on the sensor.
  if (Settings().ConfirmPlaceCan() || !d.CanPlaced(SENSOR_TRIES, SENSOR_TIMEOUT_MS)) {
    TProgressGuard close(FLogic);
    if (Settings().ConfirmPlaceCan()) {
      for (;;) {
        if (DlgCode(place.Code, place.Args, lmtConfirmation, BTNS_OK_ABORT, 0, false, tail) == lbAbort)
          RaiseUserAbort();
        // Confirming without a can on the sensor shows the dialog again after POLL_MS, until the
        // sensor sees one or the operator aborts.
        if (d.CanPlaced(SENSOR_TRIES, SENSOR_TIMEOUT_MS)) break;
        Loop().Sleep(POLL_MS);
      }
    } else {
      ProgressCode(place.Code, place.Args, lmtInformation, BTNS_ABORT, tail);
      // Each look here uses SENSOR_TRIES_PROGRESS (10) sensor tries, not 4. The loop is left only
      // when a can is seen or the logic is terminating.
      while (!d.CanPlaced(SENSOR_TRIES_PROGRESS, SENSOR_TIMEOUT_MS)) {
        if (FLogic->Terminating()) RaiseUserAbort();
        Loop().Sleep(POLL_MS);
      }
    }
  }
  Log(ltDebug, ClassName(), "Can Placed");
}

void TDispenserCanCheck::RemoveCan(bool bLastCan) {
  Log(ltDebug, ClassName(), "RemoveCan");
  if (Settings().StressTest()) return;
  // OK alone on the last can, so the operator cannot abort after the final can is done.
  const TQIVBtns buttons = bLastCan ? BTNS_OK : BTNS_OK_ABORT;
  const TCanPrompt remove = CanPrompt(P_REMOVE_CAN_TEXT, P_REMOVE_GENERAL_CAN_TEXT, RecipeText());
  TDispenser& d = Facade();
  if (!HasCanSensor()) {
    if (DlgCode(remove.Code, remove.Args, lmtInformation, buttons, 0, true) == lbAbort) RaiseUserAbort();
    Log(ltDebug, ClassName(), "Can Removed");
    return;
  }
  // A sensor that already sees no can means the can is gone, and no message is shown.
  if (!d.CanPlaced(SENSOR_TRIES, SENSOR_TIMEOUT_MS)) return;
  // The destructor runs on every exit past this point, a user abort included. It closes the
  // progress message and, after the last can, pauses LAST_CAN_PAUSE_MS. It catches everything
  // because an exception thrown while another unwinds would end the program.
  struct TAfter {
    TDispenserCanCheck& Self;
    bool Last;
    ~TAfter() {
      try {
        Self.CloseProgress();
        Log(ltDebug, Self.ClassName(), "Include Can Remove TimeOut");
        if (Last) Self.Loop().Sleep(LAST_CAN_PAUSE_MS);
      } catch (const std::exception& e) {
        Log(ltError, Self.ClassName(), e.what());
      }
    }
  } after{*this, bLastCan};
  // The overshoot note is added only on weighing machines whose logic has flagged an overshoot.
  const std::string tail = Settings().UseScale() && FLogic->OverShootDetected() ? OVERSHOOT_TAIL : "";
  ProgressCode(remove.Code, remove.Args, lmtInformation, buttons, tail, 0, true);
  // The loop ends when the sensor no longer sees the can, or on OK after REMOVE_OK_PAUSE_MS.
  // Termination raises an abort instead.
  while (d.CanPlaced(SENSOR_TRIES, REMOVE_TIMEOUT_MS)) {
    if (FLogic->Terminating()) RaiseUserAbort();
    if (FLogic->BtnPressed() && FLogic->PressedButton() == lbOK) {
      Loop().Sleep(REMOVE_OK_PAUSE_MS);
      break;
    }
  }
  Log(ltDebug, ClassName(), "Can Removed");
}

// ---- TDispenseRecipe --------------------------------------------------------------------------

TDispenseRecipe::TDispenseRecipe(TZarnLogic* pLogic)
    : TDispOperation(pLogic), FCancheck(std::make_unique<TDispenserCanCheck>(pLogic)) {}

TDispenseRecipe::~TDispenseRecipe() = default;

// The checks run once for each recipe line with a canister, using the total of all lines that
// share that canister. A canister on two lines is therefore checked twice with the same total.
void TDispenseRecipe::DoCheckVolumesBeforeDispense() {
  TCanisters& list = Canisters();
  for (const auto& line : *FRecipe->Colorants()) {
    TCanister* c = line->Canister();
    if (!c) continue;
    const double total = FRecipe->Colorants()->TotalDispenseVolumeCanister(c);
    const std::string text = CanisterText(c);
    if (FRecipe->DispenseType() == dtDispense && !FMinimumAmountSeen.count(c) &&
        list.MinimumVolume_uL() / 10 > total) {
      if (Settings().SilentMode()) throw EZarnInterface(E_COLORANT_BELOW_MINIMUM_AMOUNT, {text});
      FMinimumAmountSeen.insert(c);
      if (DlgCode(E_COLORANT_BELOW_MINIMUM_AMOUNT, {text}, lmtConfirmation, BTNS_OK_ABORT) == lbAbort)
        RaiseUserAbort();
    }
    // A total larger than the range between maximum and minimum level can never fit, so refilling
    // is not offered.
    if (c->MaxLevel_uL() - c->MinLevel_uL() < total) throw EZarnInterface(E_MAX_DISENSE_AMOUNT, {text});
    // The check uses <=, so ending exactly on the minimum also asks for a refill. For example,
    // level 5000, total 1000 and minimum 4000 prompt. The question repeats after each fill until
    // the level is enough or the operator aborts.
    while (c->Amount_uL() - total <= c->MinLevel_uL()) {
      if (Settings().SilentMode()) throw EZarnInterface(E_COLORANT_DROPS_BELOW_MINIMUM_LEVEL, {text});
      if (DlgCode(E_COLORANT_DROPS_BELOW_MINIMUM_LEVEL, {text}, lmtConfirmation, BTNS_OK_ABORT, 0, false,
                  REFILL_QUESTION) == lbAbort)
        RaiseUserAbort();
      TFillCanister::Fill(FLogic, c, false);
    }
  }
}

void TDispenseRecipe::DoPlaceCan() {
  FCancheck->PlaceCan(FRecipe->Can()->Name(), FRecipe->ProductKey(), FRecipe->BaseKey());
}

void TDispenseRecipe::DoClean() {
  // The brush number is the last line's index and is only logged; it is -1 for a recipe without
  // lines.
  const int brush = FRecipe->Colorants()->Count() - 1;
  const int cleanTime = Settings().CleanTime();
  if (cleanTime <= 0) {
    LogFmt(ltDebug, ClassName(), "Brush %d not cleaned, Cleantime was zero", {brush});
    return;
  }
  // An empty recipe has no last line to fetch, so it returns before GetItem.
  if (FRecipe->Colorants()->Count() == 0) return;
  TRecipeColor* last = FRecipe->Colorants()->GetItem(FRecipe->Colorants()->Count() - 1);
  // The cleaning position is taken from the canister of the recipe's last line.
  TDispenserMove::MoveCleanPosition(FLogic, last->Canister());
  Facade().TriggerCleaning(cleanTime);
  LogFmt(ltDebug, ClassName(), "Brush %d cleaned", {brush});
}

void TDispenseRecipe::DispenseLine(TDispenseCanister& Line, TRecipeColor& Color) {
  LogFmt(ltDebug, ClassName(), "Start Dispense %s", {Color.Code()});
  // The inner try retries only purge recipes, and only for the controller codes PurgeRetryCode
  // accepts. A second failure, or any other error, goes to the outer handler.
  try {
    try {
      Line.Execute(Color.Canister(), FRecipe->DispenseType(), Color.DispenseVolume_uL());
    } catch (const EDispenserCommand& e) {
      if (FRecipe->DispenseType() != dtPurge || !PurgeRetryCode(e.ErrorCode())) throw;
      LogFmt(ltDebug, ClassName(), "Purge of %s tried once more after error %d", {Color.Code(), e.ErrorCode()});
      Line.Execute(Color.Canister(), FRecipe->DispenseType(), Color.DispenseVolume_uL());
    }
  } catch (...) {
    // The dispense log tells what went out, also of a line that ended in an error (a level
    // that could not be written, an abort).
    Color.SetDispensedAmount(Line.DispensedAmount());
    throw;
  }
  LogFmt(ltDebug, ClassName(), "%s Dispensed", {Color.Code()});
  // These are reached only without an exception. After an error the line keeps the amount but not
  // the OK flag.
  Color.SetDispensedOk(Line.DispensedOk());
  Color.SetDispensedAmount(Line.DispensedAmount());
  LogFmt(ltDebug, ClassName(), "DispenseCanister.DispensedOk %s | %s",
         {std::to_string(BoolNumber(Color.DispensedOk())), std::to_string(BoolNumber(true))});
}

void TDispenseRecipe::Execute(TRecipe* pRecipe) {
  if (!pRecipe) throw std::runtime_error("Recipe not assigned");
  FRecipe = pRecipe;
  // Clearing here makes the minimum-amount warning appear once per recipe, across all of its cans.
  FMinimumAmountSeen.clear();
  // One line object serves every line of every can, so its journal is set only once below.
  TDispenseCanister line(FLogic);
  TDispenseLog log;
  log.SetFileName(Settings().DispenseLogFile());
  LogFmt(ltDebug, ClassName(), "Dispense Recipe %d times", {FRecipe->Cans()});
  FRecipe->SetDispensedCans(0);
  FRecipe->SetEventLoop(&Loop());
  // Beside the levels file of the dispenser (none without a facade: nothing to book).
  std::string journalFile;
  // The journal file stays empty when there is no dispenser or no facade.
  if (IZarnMachine* m = FLogic->Dispenser())
    if (TDispenser* f = m->DispenserFacade()) journalFile = TDispenseJournal::FileOf(LevelsFileOf(f->DispenserFile()));
  TDispenseJournal journal(journalFile);
  // The recipe's line goes to the dispense log however the recipe ended; the journal keeps it
  // until it is there.
  struct TWriteLog {
    TDispenseLog& Log_;
    TDispenseJournal& Journal;
    TRecipe& Recipe;
    std::string Source;
    ~TWriteLog() {
      try {
        const std::string line = Recipe.LogResult(false), shadow = Recipe.LogResult(true);
        Journal.Finish(line, shadow, Log_.FileName());
        Log_.DoLog(line, shadow);
        Journal.Remove();
      } catch (const std::exception& e) {
        Log(ltError, Source, e.what());
      }
    }
  } writeLog{log, journal, *FRecipe, ClassName()};
  {
    const auto [logLine, shadowLine] = JournalLogLines(*FRecipe);
    journal.Begin(FRecipe->Can() ? FRecipe->Can()->Name() : "", FRecipe->ProductKey(), FRecipe->BaseKey(),
                  FRecipe->ColorDef() ? FRecipe->ColorDef()->BaseName() : "", logLine, shadowLine);
  }
  // The journal is attached before the first stroke, so every stroke can be booked in it.
  line.SetJournal(&journal);

  TDispenser& d = Facade();
  const int cans = FRecipe->Cans();
  for (int can = 1; can <= cans; ++can) {
    // A negative purge volume skips the level checks. Otherwise they run again before every can,
    // against the levels left by the previous can.
    if (Canisters().PurgeVolume_uL() >= 0) DoCheckVolumesBeforeDispense();
    DoPlaceCan();
    while (!d.StatusReady()) {
      if (FLogic->Terminating()) RaiseUserAbort();
      Loop().Sleep(READY_POLL_MS);
    }
    // This is reset per can. When DispenseLine throws, it holds the number of lines of the current
    // can that finished.
    FCompletedLines = 0;
    for (const auto& color : *FRecipe->Colorants()) {
      DispenseLine(line, *color);
      ++FCompletedLines;
    }
    // The count is raised before CanDone so that the journal's lines already include this can.
    FRecipe->SetDispensedCans(FRecipe->DispensedCans() + 1);
    {
      const auto [logLine, shadowLine] = JournalLogLines(*FRecipe);
      journal.CanDone(logLine, shadowLine);
    }
    LogFmt(ltDebug, ClassName(), "Can %d Dispensed", {can});
    const TDispenserConfiguration& cfg = d.Configuration();
    // Cleaning happens only on machines with position control and no table motor.
    if (cfg.NoTableMotor() && cfg.PositonControlSystem()) DoClean();
    // Cans are removed only when dispensing; auto tasks are enabled before the last can is taken
    // away.
    if (FRecipe->DispenseType() == dtDispense) {
      if (can == cans) d.EnableAutoTasks();
      FCancheck->RemoveCan(can == cans);
    }
  }
}

// ---- TFakeDispenseRecipe ----------------------------------------------------------------------

void TFakeDispenseRecipe::Execute(TRecipe* pRecipe) {
  if (!pRecipe) throw std::runtime_error("Recipe not assigned");
  TCanisters& list = Canisters();
  for (const auto& line : *pRecipe->Colorants()) {
    TCanister* c = line->Canister();
    if (!c) continue;
    const double total = pRecipe->Colorants()->TotalDispenseVolumeCanister(c);
    const std::string text = CanisterText(c);
    if (pRecipe->DispenseType() == dtDispense && list.MinimumVolume_uL() / 10 > total)
      throw EZarnInterfaceSilent(E_COLORANT_BELOW_MINIMUM_AMOUNT, {text});
    if (c->MaxLevel_uL() - c->MinLevel_uL() < total) throw EZarnInterfaceSilent(E_MAX_DISENSE_AMOUNT, {text});
    // Unlike the real check, this one covers all cans at once with a strict comparison. Level
    // 10000, minimum 2000, total 3000 and 3 cans leave 1000 and raise. Ending exactly on the
    // minimum passes.
    if (c->MinLevel_uL() > c->Amount_uL() - total * pRecipe->Cans())
      throw EZarnInterfaceSilent(E_COLORANT_DROPS_BELOW_MINIMUM_LEVEL, {text});
  }
}
