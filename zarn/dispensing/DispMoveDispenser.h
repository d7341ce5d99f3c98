// Brings a canister to a station of the turntable (dispensing nozzle, cleaning brush, fill
// opening), with operator recovery after a failed move and a prompt for tables turned by hand.
#pragma once

#include "DispHelpers.h"

class TDispenserMove : public TDispOperation {
 public:
  using TDispOperation::TDispOperation;

  void MoveToDispensePosition(TCanister* pCanister);
  void MoveToCleanPosition(TCanister* pCanister);
  void MoveToFillPosition(TCanister* pCanister);
  static void MoveDispensePosition(TZarnLogic* pLogic, TCanister* pCanister);
  static void MoveCleanPosition(TZarnLogic* pLogic, TCanister* pCanister);
  static void MoveFillPosition(TZarnLogic* pLogic, TCanister* pCanister);

  void MoveToPosition(TCanister* pCanister, int nType);
  void ManualTurnTable(TCanister* pCanister, int nType);

  std::string ClassName() const override { return "TDispenserMove"; }

  // The controller's pump-count parameter: a hand-turned table needs a prompt only with more
  // than one pump.
  static constexpr int PAR_PUMP_COUNT = 59;
};
