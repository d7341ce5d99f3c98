// Table moves with recovery.
#include "DispMoveDispenser.h"

#include "Dispenser.h"
#include "ORVANE_PROTOCOL.h"
#include "QivLogFunctions.h"
#include "ZarnSettings.h"
#include "uDispenserConfiguration.h"

// Brings a canister to a station of the turntable. Every public call ends in MoveToPosition with a
// move type; the static ones go through a short-lived operation on pLogic. With a table motor or a
// position control system, it repeats the facade's move under a progress message. A busy answer
// retries at once; any other command error asks Abort/Retry and reboots the controller before the
// next try. With neither, a machine with more than one pump asks the operator to turn the table by
// hand.
void TDispenserMove::MoveToDispensePosition(TCanister* pCanister) { MoveToPosition(pCanister, MT_PUMP_TO_DISPENSE); }
void TDispenserMove::MoveToCleanPosition(TCanister* pCanister) { MoveToPosition(pCanister, MT_PUMP_TO_BRUSH); }
void TDispenserMove::MoveToFillPosition(TCanister* pCanister) { MoveToPosition(pCanister, MT_CANISTER_TO_FILL); }

void TDispenserMove::MoveDispensePosition(TZarnLogic* pLogic, TCanister* pCanister) {
  TDispenserMove(pLogic).MoveToDispensePosition(pCanister);
}
void TDispenserMove::MoveCleanPosition(TZarnLogic* pLogic, TCanister* pCanister) {
  TDispenserMove(pLogic).MoveToCleanPosition(pCanister);
}
void TDispenserMove::MoveFillPosition(TZarnLogic* pLogic, TCanister* pCanister) {
  TDispenserMove(pLogic).MoveToFillPosition(pCanister);
}

void TDispenserMove::MoveToPosition(TCanister* pCanister, int nType) {
  TDispenser& d = Facade();
  const TDispenserConfiguration& cfg = d.Configuration();
  if (!cfg.NoTableMotor() || cfg.PositonControlSystem()) {
    // Nothing moves when the controller already reports this canister at the station; without a
    // canister this check is skipped and the move always runs.
    if (pCanister && d.CurrentPumpTo(nType) == pCanister->Id()) return;
    bool bNeedReset = false;
    // The guard closes the progress message on the return, on the user abort and on any exception
    // this loop does not catch.
    TProgressGuard close(FLogic);
    for (;;) {
      ProgressCode(P_PROCES_POSITION_COLOR, {CanisterText(pCanister), RecipeText()}, lmtInformation, BTNS_ABORT);
      try {
        // Set by the first real failure, so every retry after it starts from a rebooted
        // controller.
        if (bNeedReset) d.Reboot();
        const int direction = Settings().PreferredMovement();
        switch (nType) {
          case MT_PUMP_TO_DISPENSE:
            d.MoveTableToDispenseCanister(pCanister, direction);
            break;
          case MT_PUMP_TO_BRUSH:
            d.MoveTableToCleanPump(pCanister, direction);
            break;
          case MT_CANISTER_TO_FILL:
            d.MoveTableToFillCanister(pCanister, direction);
            break;
          // An unknown type moves nothing, yet it still counts as done and returns.
          default:
            break;
        }
        d.CurrentPumpTo(nType);  // the controller's view after the move; only logged by the library
        return;
      } catch (const EDispenserCommand& e) {
        // Only EDispenserCommand is caught; any other exception leaves the loop through the guard.
        if (e.ErrorCode() <= E_BUSY) continue;  // E_OK or E_BUSY: try again at once, without asking
        bNeedReset = true;
        if (FLogic->ShowDlg(e.UDCPMsg(), e.Message(), e.ErrorCode(), lmtWarning, BTNS_ABORT_RETRY) == lbAbort)
          RaiseUserAbort();
        // Even after Retry, a program that is shutting down stops here instead of trying again.
        if (FLogic->Terminating()) RaiseUserAbort();
      }
    }
  }
  // Reached only without a motor and without position control, since the loop above leaves only by
  // return or throw; a pump count of 1 returns with no prompt.
  if (d.getParameter(PAR_PUMP_COUNT, 0) > 1) ManualTurnTable(pCanister, nType);
}

void TDispenserMove::ManualTurnTable(TCanister* pCanister, int nType) {
  int code = 0;
  switch (nType) {
    case MT_PUMP_TO_DISPENSE:
      code = P_MTURN_CANISTER_DISPENSE;
      break;
    case MT_PUMP_TO_BRUSH:
      code = P_MTURN_CANISTER_CLEAN;
      break;
    case MT_CANISTER_TO_FILL:
      code = P_MTURN_CANISTER_FILL;
      break;
    default:
      return;
  }
  // Without a canister, the prompt names canister 0 and an empty colorant code.
  const int nr = pCanister ? pCanister->Id() : 0;
  const std::string colorant = pCanister && pCanister->Colorant() ? pCanister->Colorant()->Code() : "";
  if (DlgCode(code, {nr, colorant}, lmtConfirmation, BTNS_OK_ABORT) == lbAbort) RaiseUserAbort();
}
