// The controller's machine operations carried out by the dispensing operation classes.
#pragma once

#include <functional>

#include "DispCalibrate.h"
#include "DispFillCanister.h"
#include "ZarnMachine.h"

class TZarnLogic;

class TDispensingOperations : public IZarnOperations {
 public:
  // Loads the tolerance settings from the controller's settings file.
  explicit TDispensingOperations(TZarnLogic* pLogic);

  void DispenseRecipe(TRecipe& Recipe) override;
  void FormulaCheck(TRecipe& Recipe) override;
  void CleanCanister(TCanister& Canister, int iCleanTime_s) override;
  void MoveToFillPosition(TCanister& Canister) override;
  void EmptyCanister(TCanister& Canister) override;
  void OfferRefill(TCanister& Canister) override;
  void ShowConfigurationWindow() override;
  // A recipe journal left behind (DispenseJournal): its strokes booked, its dispense log entry
  // written, an error logged and, unless the host answers the prompts, the operator told.
  void RecoverInterruptedCommand() override;

  // The canister window (none: the prompt stand-in) and the configuration window (none: the
  // operation is not available).
  const TFillCanisterWindow& FillWindow() const { return FFillWindow; }
  void SetFillWindow(TFillCanisterWindow f) { FFillWindow = std::move(f); }
  void SetConfigurationWindow(std::function<void()> f) { FConfigurationWindow = std::move(f); }
  // The value entry dialog (none: weights cannot be typed by hand).
  const TValueEntryWindow& ValueEntry() const { return FValueEntry; }
  void SetValueEntry(TValueEntryWindow f) { FValueEntry = std::move(f); }

 private:
  TZarnLogic* FLogic;
  TFillCanisterWindow FFillWindow;
  std::function<void()> FConfigurationWindow;
  TValueEntryWindow FValueEntry;
};
