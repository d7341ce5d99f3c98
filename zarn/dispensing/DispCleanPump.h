// Nozzle cleaning over the brush: one canister for a given time, or all nozzles in one free
// table movement (machines without table motor).
#pragma once

#include "DispHelpers.h"

class TCleanPump : public TDispOperation {
 public:
  using TDispOperation::TDispOperation;

  void CleanCanister(TCanister* Canister, int CleanTime_s, bool bForce);
  void CleanCanisters(TCanister* Canister);

  std::string ClassName() const override { return "TCleanPump"; }
};
