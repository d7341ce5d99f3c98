// The stand-in for the dispensing operations that are not part of this build yet.
#include "ZarnMachine.h"

#include "InterfaceCodes.h"

// Declared [[noreturn]] and throws on every call, so no operation below gets past this call. The
// name is appended as given, so "formula check" yields "Operation not available: formula check".
void TUnavailableOperations::Unavailable(const std::string& sOperation) {
  throw EDispenserCommand("Operation not available: " + sOperation, E_MUB_GENERAL_EXCEPTION);
}

void TUnavailableOperations::DispenseRecipe(TRecipe&) { Unavailable("recipe dispensing"); }
void TUnavailableOperations::FormulaCheck(TRecipe&) { Unavailable("formula check"); }
void TUnavailableOperations::CleanCanister(TCanister&, int) { Unavailable("nozzle cleaning"); }
void TUnavailableOperations::MoveToFillPosition(TCanister&) { Unavailable("move to the fill position"); }
void TUnavailableOperations::EmptyCanister(TCanister&) { Unavailable("emptying a canister"); }
void TUnavailableOperations::OfferRefill(TCanister&) { Unavailable("canister refill"); }
void TUnavailableOperations::ShowConfigurationWindow() { Unavailable("configuration window"); }
