// Emptying a canister.
#include "DispEmptyCanister.h"

#include <algorithm>

#include "DispDispenseCanister.h"
#include "DispDispenseRecipe.h"
#include "DispenseLog.h"
#include "Dispenser.h"
#include "DispenserComponents.h"
#include "EventLoop.h"
#include "QivLogFunctions.h"
#include "ZarnSettings.h"

void TEmptyCanister::Execute(TCanister* Canister) {
  if (!Canister) throw std::runtime_error("Canister not assigned");
  // Opened for its files and folder only: emptying writes no line.
  TDispenseLog log;
  log.SetFileName(Settings().DispenseLogFile());
  LogFmt(ltDebug, ClassName(), "Empty Canister %d", {Canister->Id()});
  TDispenserCanCheck cans(FLogic);
  cans.PlaceCan(EMPTY_CAN_NAME, "", "");
  TDispenser& d = Facade();
  while (!d.StatusReady()) Loop().Sleep(READY_POLL_MS);

  TDispenseEmptyCanister line(FLogic);
  // The lambda reads the level at each call, so the retry pumps 1.1 times what remains after the
  // failed try. A level of 2000 uL with a 500 uL maximum stroke pumps 2200 uL.
  auto amount = [&] { return EMPTY_FACTOR * std::max(Canister->Amount_uL(), Canister->MaxStrokeVol_uL()); };
  try {
    line.Execute(Canister, dtDispense, amount());
  } catch (const EDispenserCommand& e) {
    Log(ltError, ClassName(), e.Message());
    line.Execute(Canister, dtDispense, amount());
  }
  for (int i = 0; i < FINAL_STROKES; ++i) line.Execute(Canister, dtPurge, FINAL_STROKE_UL);
  LogFmt(ltDebug, ClassName(), "Canister %d emptied", {Canister->Id()});
  cans.RemoveCan(true);
}
