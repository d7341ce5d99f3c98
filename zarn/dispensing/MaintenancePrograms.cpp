// The maintenance programs.
#include "MaintenancePrograms.h"

#include <cmath>
#include <memory>

#include "DispCleanPump.h"
#include "DispDispenseRecipe.h"
#include "DispMoveDispenser.h"
#include "Dispenser.h"
#include "DispenserComponents.h"
#include "ORVANE_PROTOCOL.h"
#include "QivLogFunctions.h"
#include "QivUnits.h"
#include "ZarnLogic.h"
#include "ZarnSettings.h"
#include "uDispenserConfiguration.h"

namespace MaintenancePrograms {
namespace {
// The log source name of every log call in this file.
const char* const SOURCE = "TZarnLogic";
const char* const PURGE_CAN_NAME = "Purge";
const char* const VALVES_ONLY_TEXT =
    "The morning program will not make any dispenses. Only the valves will be opened and closed.";
// Purge volumes are held in microlitres and recipe amounts in millilitres: a purge volume of 500
// uL becomes an amount of 0.5.
constexpr double UL_PER_ML = 1000;

// Switches silent mode off for a program and restores it afterwards.
class TNotSilent {
 public:
  // The guard touches the setting only when silent mode was on; when it was off, neither
  // constructor nor destructor changes anything.
  explicit TNotSilent(TZarnSettings& s) : FSettings(s), FWas(s.SilentMode()) {
    if (FWas) FSettings.SetSilentMode(false);
  }
  ~TNotSilent() {
    if (FWas) FSettings.SetSilentMode(true);
  }
  TNotSilent(const TNotSilent&) = delete;
  TNotSilent& operator=(const TNotSilent&) = delete;

 private:
  TZarnSettings& FSettings;
  bool FWas;
};

// Switches the scale off for a program and restores the setting afterwards.
class TNoScale {
 public:
  // Unlike TNotSilent, this guard always writes: scale off now, the remembered value back on
  // destruction.
  explicit TNoScale(TZarnSettings& s) : FSettings(s), FWas(s.UseScale()) { FSettings.SetUseScale(false); }
  ~TNoScale() { FSettings.SetUseScale(FWas); }
  TNoScale(const TNoScale&) = delete;
  TNoScale& operator=(const TNoScale&) = delete;

 private:
  TZarnSettings& FSettings;
  bool FWas;
};

// The process bracket: StopProcess on every way out.
class TProcess {
 public:
  TProcess(TZarnLogic& Logic, const char* sCaption) : FLogic(Logic) { FLogic.StartProcess(sCaption, true, true); }
  // StopProcess may run during unwinding, so its exception is logged here; letting it leave the
  // destructor would terminate the program.
  ~TProcess() {
    try {
      FLogic.StopProcess(true, true);
    } catch (const std::exception& e) {
      Log(ltError, SOURCE, e.what());
    }
  }
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

 private:
  TZarnLogic& FLogic;
};

// A temporary operation is used only to reach the facade; an EDispenserCommand from Facade()
// becomes nullptr, and the programs then return without doing anything.
TDispenser* FacadeOf(TZarnLogic& Logic) {
  TDispOperation probe(&Logic);
  try {
    return &probe.Facade();
  } catch (const EDispenserCommand&) {
    return nullptr;
  }
}

void CleanAll(TZarnLogic& Logic, TDispenser& d) {
  TZarnSettings& s = *Logic.Settings();
  TCleanPump clean(&Logic);
  TCanisters* list = d.Canisters();
  if (!list) return;
  // Without a table motor, canister 1 is handed to CleanCanisters and the per-canister loop is
  // skipped.
  if (d.Configuration().NoTableMotor()) {
    clean.CleanCanisters(list->FindByID(1));
    return;
  }
  // A clean time of 0 or 2 still gives 5 s per canister.
  const int seconds = std::max(s.CleanTime(), MIN_CLEAN_TIME_S);
  const T_MOVE_ABSOLUTE move = s.PreferredMovement();
  const bool bDown = move == MA_LEFT || move == MA_LINEAR;
  const int count = list->Count();
  for (int i = 0; i < count; ++i) {
    // With 4 canisters, left or linear movement visits IDs 4, 3, 2, 1, and any other movement 1,
    // 2, 3, 4; missing or invalid IDs are skipped.
    const int nr = bDown ? count - i : i + 1;
    TCanister* c = list->FindByID(nr);
    if (c && c->isValid()) clean.CleanCanister(c, seconds, false);
  }
}
}  // namespace

void DoCleanNozzles(TZarnLogic& Logic) {
  TDispenser* d = FacadeOf(Logic);
  if (!d) return;
  TZarnSettings& s = *Logic.Settings();
  TNotSilent notSilent(s);
  TProcess process(Logic, CAPTION_CLEAN_NOZZLES);
  // The guards are destroyed in reverse order: the scale setting is restored first, then the
  // process stops, then silent mode returns.
  TNoScale noScale(s);
  try {
    d->Reset();
    CleanAll(Logic, *d);
  } catch (const EDispenserCommand& e) {
    // Command errors are shown to the operator; an abort is logged only at debug level.
    Logic.ShowDlg(e.UDCPMsg(), e.Message(), e.ErrorCode(), lmtError, BTNS_OK_ABORT);
  } catch (const EDispenserAbort& e) {
    Log(ltDebug, SOURCE, e.Message());
  }
}

void DoMorningProgram(TZarnLogic& Logic) {
  TDispenser* d = FacadeOf(Logic);
  if (!d || !d->Canisters()) return;
  TZarnSettings& s = *Logic.Settings();
  TCanisters& list = *d->Canisters();
  // Saved last, after silent mode is back (the resume point survives a restart).
  struct TSave {
    TZarnSettings& S;
    // Declared before every other guard, so it is destroyed last: the settings are saved after
    // silent mode and the resume point are back in them.
    ~TSave() {
      try {
        S.SaveToIni();
      } catch (const std::exception& e) {
        Log(ltError, SOURCE, e.what());
      }
    }
  } save{s};
  TNotSilent notSilent(s);
  auto recipe = std::make_unique<TRecipe>(&s);
  recipe->SetEventLoop(&Logic.Loop());
  TDispenseRecipe dispense(&Logic);
  // Set just before the dispense, so an early return or error leaves the resume point unchanged.
  bool bDispensed = false;  // the dispensing step ran (the resume point is then decided)
  {
    TProcess process(Logic, CAPTION_MORNING_PROGRAM);
    TNoScale noScale(s);
    struct TResume {
      TZarnSettings& S;
      TRecipe*& R;
      TDispenseRecipe& D;
      bool& Ran;
      ~TResume() {
        if (!Ran || !R) return;
        const int lines = R->Colorants()->Count();
        const int done = D.CompletedLines();
        if (lines == 0 || done >= lines) S.SetLastPurgedMorningProgramCanister(0);
        else if (done > 0) S.SetLastPurgedMorningProgramCanister(R->Colorants()->GetItem(done - 1)->CanisterNumber());
      }
    };
    TRecipe* pRecipe = recipe.get();
    // TResume holds a reference to pRecipe, so after the recipe is replaced it judges the recipe
    // actually dispensed.
    TResume resume{s, pRecipe, dispense, bDispensed};
    try {
      recipe->Can()->SetName(PURGE_CAN_NAME);
      recipe->SetDispenseType(dtPurge);
      recipe->SetDispenseOrder(RECIPE_ORDER_DISPENSER);
      recipe->ColorDef()->SetBaseName(CAPTION_MORNING_PROGRAM);
      // A stored 500000 becomes 500 uL; the list keeps the corrected value.
      if (list.PurgeVolume_uL() >= PURGE_VOLUME_TOO_LARGE_UL) list.SetPurgeVolume_uL(list.PurgeVolume_uL() / 1000);
      const double purge = list.PurgeVolume_uL();
      // A negative purge volume means valves only: the lines get amount 0 and nozzle cleaning is
      // skipped; Abort returns before any dispense, also skipping the volume check.
      if (purge < 0 && Logic.ShowDlg(GetUDCPTextParm(VALVES_ONLY_TEXT), VALVES_ONLY_TEXT, 0, lmtConfirmation,
                                     BTNS_OK_ABORT) == lbAbort)
        return;
      const int configured = d->Configuration().Sensors().CanisterCount;
      for (int nr = 1; nr <= configured; ++nr) {
        TCanister* c = list.FindByID(nr);
        if (!c || !c->isValid()) continue;
        recipe->Colorants()->AddColor(c->Colorant()->Code(), purge < 0 ? 0 : purge / UL_PER_ML, c, nr);
      }
      if (recipe->Colorants()->Count() > 0) recipe->Prepare(Logic.Dispenser()->RecipeSource());
      // Resume after the canister that was purged last time.
      int last = s.LastPurgedMorningProgramCanister();
      // A resume point beyond the canister count is discarded and the run starts from the first
      // canister.
      if (last > list.Count()) last = 0;
      if (last != 0) {
        auto rest = std::make_unique<TRecipe>(&s);
        rest->SetEventLoop(&Logic.Loop());
        rest->Can()->SetName(PURGE_CAN_NAME);
        rest->SetDispenseType(dtPurge);
        rest->SetDispenseOrder(RECIPE_ORDER_RECIPE);
        rest->ColorDef()->SetBaseName(CAPTION_MORNING_PROGRAM);
        bool bFound = false;
        // Only lines after the one for canister last are copied: last 3 of canisters 1..5 gives 4
        // and 5. If no line has that number, the new recipe is empty, nothing is dispensed and the
        // resume point resets to 0.
        for (const auto& line : *recipe->Colorants()) {
          if (bFound) rest->Colorants()->AddColor(line->Code(), line->SourceAmount(), line->Canister(), line->CanisterNumber());
          if (line->CanisterNumber() == last) bFound = true;
        }
        if (rest->Colorants()->Count() > 0) rest->Prepare(Logic.Dispenser()->RecipeSource());
        recipe = std::move(rest);
        pRecipe = recipe.get();
      }
      d->Reset();
      bDispensed = true;
      if (recipe->Colorants()->Count() > 0) dispense.Execute(recipe.get());
      // Nozzle cleaning runs while the morning program's process is still open.
      if (s.CleanTime() > 0 && purge >= 0) DoCleanNozzles(Logic);
    } catch (const EDispenserCommand& e) {
      Logic.HandleException(e);
    }
  }
  // Runs after the process is stopped, with the recipe last held, which may be the remaining-lines
  // recipe or an empty one.
  Logic.DoCheckVolumesAfterdispense(recipe.get());
}

void DoAirRemoval(TZarnLogic& Logic) {
  TDispenser* d = FacadeOf(Logic);
  if (!d || !d->Canisters()) return;
  TZarnSettings& s = *Logic.Settings();
  TNotSilent notSilent(s);
  // Closes the progress dialog on every way out of the program.
  struct TClose {
    TZarnLogic& L;
    ~TClose() {
      try {
        L.CloseProgressDlg();
      } catch (const std::exception& e) {
        Log(ltError, SOURCE, e.what());
      }
    }
  } close{Logic};
  TCanisters& list = *d->Canisters();
  double volume = list.AirRemovalVolume_uL();
  if (volume < 0) volume = list.PurgeVolume_uL();
  // The volume falls back from the air removal volume to the purge volume, then to 0.
  if (volume < 0) volume = 0;
  TUnit* small = s.SmallVolUnit();
  // With a small volume unit of positive factor, the volume is converted to it, multiplied by 1000
  // and rounded; otherwise the microlitres are just rounded, 12.6 giving 13.
  const double amount = small && small->Factor() > 0
                            ? std::round(small->ConvertFromBase(volume) * UL_PER_ML)
                            : std::round(volume);
  const int configured = d->Configuration().Sensors().CanisterCount;
  for (int nr = 1; nr <= configured; ++nr) {
    TCanister* c = list.FindByID(nr);
    if (!c) continue;
    try {
      // The table moves to every canister found, also an invalid one, before the validity check
      // skips it.
      d->MoveTableToDispenseCanister(c, MA_FREE);
      if (!c->isValid()) continue;
      Logic.ShowProgress(DispCodeUDCP(P_PROCES_PURGING_COLOR, {c->FormatDescription()}),
                         DispCodeText(P_PROCES_PURGING_COLOR, {c->FormatDescription()}), P_PROCES_PURGING_COLOR,
                         lmtInformation, BTNS_ABORT);
      d->BeforeDispense();
      for (int i = 0; i < s.AirRemoveTimes(); ++i) {
        try {
          d->Dispense(c->DispenseColorant(UV_PURGE, amount));
        } catch (const EDispenserCommand& e) {
          // A failed repetition is logged and the dispenser reset and prepared again, so the
          // remaining repetitions still run.
          Log(ltError, SOURCE, e.Message());
          d->Reset();
          d->BeforeDispense();
        }
      }
      d->AfterDispense();
    } catch (const EDispenserNotStopCommand& e) {
      // Only logged; any other command error also resets the dispenser and disables automatic
      // tasks, and the loop goes on with the next canister.
      Log(ltError, SOURCE, e.Message());
    } catch (const EDispenserCommand& e) {
      Log(ltError, SOURCE, e.Message());
      d->Reset();
      d->DisableAutoTasks();
    }
  }
}
}  // namespace MaintenancePrograms
