// Emptying a canister completely into a can.
#pragma once

#include "DispHelpers.h"

class TEmptyCanister : public TDispOperation {
 public:
  static constexpr int READY_POLL_MS = 100;
  // The canister is pumped with this much more than it holds (or than one stroke), so that it
  // ends empty whatever the level said.
  static constexpr double EMPTY_FACTOR = 1.1;
  // Two small strokes at the end clear the nozzle.
  static constexpr int FINAL_STROKES = 2;
  static constexpr double FINAL_STROKE_UL = 0.25;
  inline static const char* const EMPTY_CAN_NAME = "XXX";

  using TDispOperation::TDispOperation;

  void Execute(TCanister* Canister);

  std::string ClassName() const override { return "TEmptyCanister"; }
};
