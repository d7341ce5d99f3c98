// The controller's machine operations.
#include "DispensingOperations.h"

#include "DispCleanPump.h"
#include "DispDispenseRecipe.h"
#include "DispEmptyCanister.h"
#include "DispMoveDispenser.h"
#include "ZarnSettings.h"

TDispensingOperations::TDispensingOperations(TZarnLogic* pLogic) : FLogic(pLogic) {
  if (FLogic && FLogic->Settings()) globOvershootHelper().ReadFromFile(FLogic->Settings()->IniFileName());
}

void TDispensingOperations::DispenseRecipe(TRecipe& Recipe) { TDispenseRecipe(FLogic).Execute(&Recipe); }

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
  if (!FConfigurationWindow) TUnavailableOperations::Unavailable("configuration window");
  FConfigurationWindow();
}
