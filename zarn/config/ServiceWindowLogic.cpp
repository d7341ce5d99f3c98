// The configuration window's logic.
#include "ServiceWindowLogic.h"

#include <algorithm>

#include "DispEmptyCanister.h"
#include "DispFillCanister.h"
#include "Dispenser.h"
#include "DispenserComponents.h"
#include "InterfaceCodes.h"
#include "MaintenancePrograms.h"
#include "QivLogFunctions.h"
#include "QivUnits.h"
#include "UserInteract.h"
#include "ZarnLogic.h"
#include "ZarnSettings.h"

namespace {
const char* const SOURCE = "TZarnServiceWindow";
const char* const CAPTION_TEXT = "Dispenser maintenance";
const char* const CAPTION_EMPTY_CANISTER = "Empty canister";

// Switches silent mode off while an operator action shows its dialogs.
class TSilentOff {
 public:
  // Remembers the silent mode held in the settings and switches the dialogs out of silent mode for
  // this object's lifetime.
  explicit TSilentOff(TZarnLogic& L) : FLogic(L), FSilent(L.Settings()->SilentMode()) { L.UserDlg().SetSilentMode(false); }
  // Restores the dialogs to the settings' value taken at construction, not to whatever the dialogs
  // held before.
  ~TSilentOff() { FLogic.UserDlg().SetSilentMode(FSilent); }
  // Not copyable, so the restore runs exactly once per action.
  TSilentOff(const TSilentOff&) = delete;
  TSilentOff& operator=(const TSilentOff&) = delete;

 private:
  TZarnLogic& FLogic;
  bool FSilent;
};
}  // namespace

// spPageCount, and any value outside the enum, gives an empty caption.
const char* ServicePageCaption(TServicePage Page) {
  switch (Page) {
    case spGeneral: return "General";
    case spCanister: return "Canisters";
    case spCalibration: return "Calibration";
    case spMaintenance: return "Maintenance";
    case spPlugin: return "Plugins";
    case spPrint: return "Print configuration";
    case spPageCount: break;
  }
  return "";
}

// For example, an operator with a dispenser sees only Canisters and Maintenance. Calibration needs
// both a raised level and a dispenser.
bool ServicePageVisible(TServicePage Page, TUserLevel Level, bool bHasDispenser, bool bPrintAvailable) {
  const bool raised = Level > ulOperator;
  switch (Page) {
    case spGeneral:
    case spPlugin: return raised;
    case spCanister:
    case spMaintenance: return bHasDispenser;
    case spCalibration: return raised && bHasDispenser;
    case spPrint: return raised && bPrintAvailable;
    case spPageCount: break;
  }
  return false;
}

TServicePage ServiceInitialPage(TUserLevel Level) { return Level == ulDeveloper ? spGeneral : spCanister; }

std::string ServiceWindowCaption(const std::string& sVersion) {
  return Format("%s - %s", {std::string(CAPTION_TEXT), sVersion});
}

std::string UserLevelName(TUserLevel Level) {
  // Clamped so that a level outside the table reads the first or last name instead of indexing
  // past LevelNames.
  return LevelNames[std::clamp(static_cast<int>(Level), 0, USER_LEVEL_COUNT - 1)];
}

TZarnServiceLogic::TZarnServiceLogic(TZarnLogic* Logic) : FLogic(Logic) {
  if (!FLogic) throw std::invalid_argument("Logic not assigned");
}

TUserLevel TZarnServiceLogic::Level() const { return FLogic->Settings()->CurrentUserLevel(); }

// Setting the current level again changes nothing and writes no log line.
void TZarnServiceLogic::SetLevel(TUserLevel Level) {
  if (Level == this->Level()) return;
  FLogic->Settings()->SetCurrentUserLevel(Level);
  LogFmt(ltDebug, SOURCE, "New UserLevel : %s", {UserLevelName(Level)});
}

bool TZarnServiceLogic::HasDispenser() const { return FLogic->Dispenser() != nullptr; }

// Uses the facade's own connection state when there is one; otherwise the logic's initialised flag
// stands in.
bool TZarnServiceLogic::Connected() const {
  IZarnMachine* m = FLogic->Dispenser();
  if (!m) return false;
  if (TDispenser* f = m->DispenserFacade()) return f->Connected();
  return FLogic->Initialized();
}

bool TZarnServiceLogic::PrintAvailable() const { return FLogic->Print(); }

bool TZarnServiceLogic::PageVisible(TServicePage Page) const {
  return ServicePageVisible(Page, Level(), HasDispenser(), PrintAvailable());
}

std::string TZarnServiceLogic::Caption() const { return ServiceWindowCaption(FLogic->Settings()->GetVersionStr()); }

TCanisters* TZarnServiceLogic::Canisters() const {
  IZarnMachine* m = FLogic->Dispenser();
  return m ? m->Canisters() : nullptr;
}

std::vector<std::string> TZarnServiceLogic::CanisterColumns() const {
  TUnit* u = FLogic->Settings()->LargeVolUnit();
  auto withUnit = [u](const char* s) { return u ? u->TextWithCode(s) : std::string(s); };
  return {"Colorant Name", "Current Level [%]", withUnit("Current Level"), withUnit("Maximum Level"),
          withUnit("Warning Level"), withUnit("Minimum Level")};
}

int TZarnServiceLogic::CanisterCount() const {
  TCanisters* cs = Canisters();
  return cs ? cs->Count() : 0;
}

TCanister* TZarnServiceLogic::FindCanister(int Id) const {
  TCanisters* cs = Canisters();
  return cs ? cs->FindByID(Id) : nullptr;
}

// Walks ids 1 to Count after sorting, so a missing id is skipped and an id above Count is not
// listed. Invalid canisters appear only for ulExternalService and ulDeveloper. They carry only
// their id as the name, and their other fields keep default values.
std::vector<TCanisterRow> TZarnServiceLogic::CanisterRows(bool bBelowWarningOnly) const {
  std::vector<TCanisterRow> rows;
  TCanisters* cs = Canisters();
  if (!cs) return rows;
  cs->SortOnId();
  TUnit* u = FLogic->Settings()->LargeVolUnit();
  auto text = [u](double v) { return u ? u->ValueAsString(v) : Format("%.0f", {v}); };
  const bool listInvalid = Level() == ulExternalService || Level() == ulDeveloper;
  for (int id = 1; id <= cs->Count(); ++id) {
    TCanister* c = cs->FindByID(id);
    if (!c) continue;
    const bool valid = c->isValid();
    if (!valid && !listInvalid) continue;
    // Also applies to invalid canisters, through isBelowWarningLevel.
    if (bBelowWarningOnly && !c->isBelowWarningLevel()) continue;
    TCanisterRow r;
    r.Id = id;
    r.Valid = valid;
    if (valid) {
      r.Name = c->Colorant() ? c->Colorant()->Description() : "";
      // Clamped so that an empty canister still draws a bar at MIN_BAR_FRACTION and an overfull
      // one stops at 1.
      r.Fraction = std::clamp(c->calcContents(), MIN_BAR_FRACTION, 1.0);
      r.Color = c->Colorant() ? c->Colorant()->GetColor() : COLOR_WHITE;
      // A negative amount is shown as 0.
      r.Current = text(std::max(0.0, c->Amount_uL()));
      r.Maximum = text(c->MaxLevel_uL());
      r.Warning = text(c->WarningLevel_uL());
      r.Minimum = text(c->MinLevel_uL());
      r.BelowWarning = c->isBelowWarningLevel();
      // A minimum level of 0 never marks a canister. An amount equal to the minimum counts as
      // below it.
      r.BelowMinimum = c->MinLevel_uL() > 0 && c->Amount_uL() <= c->MinLevel_uL();
    } else {
      r.Name = std::to_string(id);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// Answers false when the canister is missing, the dispenser is not connected, or anything is
// thrown; otherwise it answers Fill's result. An abort is logged at debug level only.
bool TZarnServiceLogic::FillCanister(int Id) {
  TCanister* c = FindCanister(Id);
  if (!c || !Connected()) return false;
  TSilentOff silent(*FLogic);
  try {
    return TFillCanister::Fill(FLogic, c, false);
  } catch (const EDispenserCommand& e) {
    FLogic->HandleException(e);
  } catch (const EDispenserAbort& e) {
    Log(ltDebug, SOURCE, e.Message());
  } catch (const std::exception& e) {
    // Nothing may leave a window's event handler.
    FLogic->ApplicationException(e);
  }
  return false;
}

void TZarnServiceLogic::EmptyCanister(int Id) {
  TCanister* c = FindCanister(Id);
  if (!c || !Connected() || !EmptyAllowed()) return;
  TSilentOff silent(*FLogic);
  try {
    // If starting the process fails with a dispenser command error, the method returns without
    // calling StopProcess.
    FLogic->StartProcess(CAPTION_EMPTY_CANISTER, true, true);
  } catch (const EDispenserCommand& e) {
    FLogic->HandleException(e);
    return;
  }
  try {
    TEmptyCanister(FLogic).Execute(c);
  } catch (const EDispenserCommand& e) {
    FLogic->HandleException(e);
  } catch (const EDispenserAbort& e) {
    Log(ltDebug, SOURCE, e.Message());
  } catch (const std::exception& e) {
    FLogic->ApplicationException(e);
  }
  // Reached after every outcome of Execute, since all std::exception types are caught above.
  FLogic->StopProcess(true, true);
}

// FRunning blocks a second call while one runs. OnBusy(true) comes before the action, and
// OnBusy(false) comes on every way out.
void TZarnServiceLogic::RunMaintenance(TMaintenanceAction Action, const std::function<void(bool)>& OnBusy) {
  if (FRunning || !HasDispenser()) return;
  FRunning = true;
  if (OnBusy) OnBusy(true);
  // Its destructor clears FRunning and calls OnBusy(false), also when the action throws.
  struct TDone {
    TZarnServiceLogic& S;
    const std::function<void(bool)>& OnBusy;
    ~TDone() {
      S.FRunning = false;
      if (OnBusy) OnBusy(false);
    }
  } done{*this, OnBusy};
  try {
    // An action outside these four cases does nothing.
    switch (Action) {
      case maReset: FLogic->DoDispenserReboot(); break;
      case maMorningProgram: MaintenancePrograms::DoMorningProgram(*FLogic); break;
      case maCleanNozzles: MaintenancePrograms::DoCleanNozzles(*FLogic); break;
      case maAirRemoval: MaintenancePrograms::DoAirRemoval(*FLogic); break;
    }
  } catch (const std::exception& e) {
    // The programs report their own errors; what still escapes must not take the window down.
    Log(ltError, SOURCE, e.what());
  }
}

void TZarnServiceLogic::ShowDispenserServiceWindow() {
  IZarnMachine* m = FLogic->Dispenser();
  if (!m) return;
  LogFmt(ltDebug, SOURCE, "Mub ShowServiceWindow as %s", {UserLevelName(Level())});
  try {
    // The dispenser gets the current user level as an int.
    m->ShowServiceWindow(static_cast<int>(Level()));
  } catch (const EDispenserCommand& e) {
    FLogic->HandleException(e);
  } catch (const std::exception& e) {
    FLogic->ApplicationException(e);
  }
  // The service window may have changed the controller.
  try {
    // Runs whether or not the service window call failed.
    m->Initialize();
  } catch (const EDispenserCommand& e) {
    FLogic->HandleException(e);
  } catch (const std::exception& e) {
    FLogic->ApplicationException(e);
  }
}

void TZarnServiceLogic::WindowClosed() {
  // Closing the window always drops the level back to ulOperator, without SetLevel's check or its
  // log line.
  FLogic->Settings()->SetCurrentUserLevel(ulOperator);
  Log(ltDebug, SOURCE, "Closed");
}
