// Nozzle cleaning.
#include "DispCleanPump.h"

#include "DispMoveDispenser.h"
#include "Dispenser.h"
#include "ORVANE_PROTOCOL.h"
#include "QivLogFunctions.h"
#include "uDispenserConfiguration.h"

void TCleanPump::CleanCanister(TCanister* Canister, int CleanTime_s, bool bForce) {
  TDispenser& d = Facade();
  if (CleanTime_s == 0 || (d.Configuration().NoCleaningBrush() && !bForce)) return;
  try {
    TDispenserMove::MoveCleanPosition(FLogic, Canister);
  } catch (const EDispenserAbort&) {
    throw;  // the operator's abort is no failed move
  } catch (const std::exception& e) {
    // One more attempt without asking; a second failure goes to the caller.
    Log(ltDebug, ClassName(), e.what());
    TDispenserMove::MoveCleanPosition(FLogic, Canister);
  }
  LogFmt(ltDebug, ClassName(), "Clean Canister for %d s", {CleanTime_s});
  TProgressGuard close(FLogic);
  ProgressCode(P_PROCES_CLEANING_COLOR, {CanisterText(Canister), std::string()}, lmtInformation, BTNS_ABORT);
  d.TriggerCleaning(CleanTime_s);
}

void TCleanPump::CleanCanisters(TCanister* Canister) {
  Log(ltDebug, ClassName(), "Clean all canister by moving pumps over the brush.");
  TProgressGuard close(FLogic);
  ProgressCode(P_MTURN_ALL_CANISTERS_CLEAN, {}, lmtInformation, BTNS_ABORT);
  try {
    Facade().MoveTableToDispenseCanister(Canister, MA_FREE);
  } catch (const EDispenserCommand& e) {
    // The free movement ends off the station grid; the controller reports that as code 6.
    if (e.ErrorCode() != E_INCOMPATIBLE_TABLE_POS) throw;
  }
}
