// The controller's machine operations.
#include "DispensingOperations.h"

#include "DispCleanPump.h"
#include "DispDispenseRecipe.h"
#include "DispEmptyCanister.h"
#include "DispMoveDispenser.h"
#include "DispenseJournal.h"
#include "Dispenser.h"
#include "DispenserComponents.h"
#include "PromptTypes.h"
#include "QivLogFunctions.h"
#include "ZarnSettings.h"

// The overshoot helper is global, so its tolerance settings are read from the controller's
// settings file on each construction; without logic or settings nothing is read.
TDispensingOperations::TDispensingOperations(TZarnLogic* pLogic) : FLogic(pLogic) {
  if (FLogic && FLogic->Settings()) globOvershootHelper().ReadFromFile(FLogic->Settings()->IniFileName());
}

// Each operation builds a fresh operation object on FLogic and runs it at once, so nothing of a
// dispense is kept in this class between calls.
void TDispensingOperations::DispenseRecipe(TRecipe& Recipe) { TDispenseRecipe(FLogic).Execute(&Recipe); }

// A formula check runs the recipe through TFakeDispenseRecipe instead of TDispenseRecipe.
void TDispensingOperations::FormulaCheck(TRecipe& Recipe) { TFakeDispenseRecipe(FLogic).Execute(&Recipe); }

void TDispensingOperations::CleanCanister(TCanister& Canister, int iCleanTime_s) {
  TCleanPump(FLogic).CleanCanister(&Canister, iCleanTime_s, false);
}

void TDispensingOperations::MoveToFillPosition(TCanister& Canister) {
  TDispenserMove::MoveFillPosition(FLogic, &Canister);
}

void TDispensingOperations::EmptyCanister(TCanister& Canister) { TEmptyCanister(FLogic).Execute(&Canister); }

void TDispensingOperations::OfferRefill(TCanister& Canister) { TFillCanister::Fill(FLogic, &Canister, false); }

void TDispensingOperations::ShowConfigurationWindow() {
  // Without a window set through SetConfigurationWindow, the operation is reported unavailable.
  if (!FConfigurationWindow) TUnavailableOperations::Unavailable("configuration window");
  FConfigurationWindow();
}

void TDispensingOperations::RecoverInterruptedCommand() {
  try {
    // Any missing link from logic to machine to facade, or a facade without canisters, means there
    // is nothing to recover, and the method returns quietly.
    IZarnMachine* machine = FLogic ? FLogic->Dispenser() : nullptr;
    TDispenser* facade = machine ? machine->DispenserFacade() : nullptr;
    if (!facade || !facade->Canisters()) return;
    // The journal's path is derived from the levels file of the dispenser file; recovery books
    // into the facade's canisters and writes to the settings' dispense log file.
    const TJournalRecovery r =
        RecoverDispenseJournal(TDispenseJournal::FileOf(LevelsFileOf(facade->DispenserFile())),
                               *facade->Canisters(), FLogic->Settings()->DispenseLogFile());
    // In silent mode the prompts go to the host, which asked for nothing now: the log tells.
    if (r.Interrupted && !FLogic->Settings()->SilentMode())
      FLogic->ShowDlg({}, r.Message, 0, lmtWarning, BTNS_OK);
  } catch (const std::exception& e) {
    // A failed recovery is logged and not passed on, so the caller keeps running.
    LogFmt(ltError, "TDispensingOperations", "Interrupted recipe not settled: %s", {std::string(e.what())});
  }
}
