// Refilling a canister: the operation around the canister window (automatic tasks off, the
// canister at the fill opening, the confirmed copy saved), and the window's stand-in that asks
// for the amount through the prompt dialog while the window is not part of the program.
#pragma once

#include <functional>
#include <string>

#include "DispHelpers.h"

// The canister window: shows the details of Canister (on a private copy) and answers whether
// the operator confirmed; with bHidden only the amount entry is shown.
using TFillCanisterWindow = std::function<bool(TZarnLogic* Logic, TCanister* Canister, bool bHidden)>;

class TFillCanister : public TDispOperation {
 public:
  // Proposed refill in litres when the settings file names none ("General"/"DEFAULT_FILL_AMOUNT").
  static constexpr double DEFAULT_FILL_AMOUNT_L = 1.0;

  using TDispOperation::TDispOperation;

  // Creates the operation, runs it and answers whether the refill was confirmed.
  static bool Fill(TZarnLogic* Logic, TCanister* Canister, bool bHidden);
  bool Execute(TCanister* Canister, bool bHidden);

  std::string ClassName() const override { return "TFillCanister"; }
};

// The window stand-in: proposes the default fill amount and books it on OK (refill factor and
// refill log as the window's "Fill..." does); Cancel leaves the canister unchanged.
bool PromptFillCanister(TZarnLogic* Logic, TCanister* Canister, bool bHidden);

// The proposed fill amount of the settings file, in microlitres (whole large units).
double DefaultFillAmount_uL(TZarnLogic* Logic);
