// What the controller needs of the machine and of the dispensing operations, as two interfaces:
// IZarnMachine is implemented over the dispenser facade (ZarnFacadeMachine), and
// IZarnOperations by the operation classes (recipe, cleaning, filling, emptying). Tests put
// stand-ins behind both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "Format.h"
#include "InterfaceCodes.h"

class TCanisters;
class TCanister;
class TDispenser;
class TRecipe;
class IRecipeCanisterSource;

class IZarnMachine {
 public:
  virtual ~IZarnMachine() = default;

  virtual std::string DispenserFile() const = 0;
  virtual void SetDispenserFile(const std::string& sFile) = 0;
  virtual void SetCircuitFile(const std::string& sFile) = 0;
  virtual void SetOnInfo(std::function<void(const std::string&)> h) = 0;
  virtual void SetOnMessage(std::function<void(int nCode, const TFormatArgs& Args)> h) = 0;
  virtual void SetOnCommTimeOut(std::function<void(bool& bAbort)> h) = 0;

  virtual void Initialize() = 0;
  virtual bool StatusReady() = 0;
  virtual void Reset() = 0;
  virtual void Reboot() = 0;
  // Cancels the running operation (a flag on the command channel).
  virtual void Cancel() = 0;
  virtual void SetAbort(bool bValue) = 0;
  virtual void DisableAutoTasks() = 0;
  virtual void EnableAutoTasks() = 0;
  virtual void ReleaseInDispenseMode() = 0;
  // True when the sensor of the mask is active (1024: the emergency stop is pressed).
  virtual bool CheckSensor(int nMask) = 0;
  virtual bool CanPlaced(int nTimes, int nTimeOut) = 0;
  virtual int getLastResult() = 0;
  virtual int GetMubVersion() = 0;
  virtual int GetDCBVersion() = 0;
  // The machine feature word and the canister count of the dispenser configuration.
  virtual uint32_t Features() = 0;
  virtual int ConfiguredCanisterCount() = 0;
  // The canister model (null when there is none).
  virtual TCanisters* Canisters() = 0;
  virtual IRecipeCanisterSource* RecipeSource() = 0;
  virtual int ShowServiceWindow(int nUserLevel) = 0;
  // The dispenser facade behind the machine, on which the dispensing operations and the windows
  // act; null for a machine without one (stand-ins).
  virtual TDispenser* DispenserFacade() { return nullptr; }
  // A controller parameter; a machine without a controller to ask raises.
  virtual int GetParameter(int nParameter) {
    throw std::runtime_error("Controller parameter " + std::to_string(nParameter) + " not available");
  }
};

// Makes the machine object for a dispenser file.
using TMachineFactory = std::function<std::unique_ptr<IZarnMachine>(const std::string& sDispenserFile)>;

// The machine operations of the command handlers.
class IZarnOperations {
 public:
  virtual ~IZarnOperations() = default;
  // Dispenses the prepared recipe (recipe or purge) and sets its count of dispensed cans.
  virtual void DispenseRecipe(TRecipe& Recipe) = 0;
  // Goes through the recipe without dispensing (levels only).
  virtual void FormulaCheck(TRecipe& Recipe) = 0;
  // Cleans the nozzle of the canister for the given time.
  virtual void CleanCanister(TCanister& Canister, int iCleanTime_s) = 0;
  // Moves the canister to the fill position.
  virtual void MoveToFillPosition(TCanister& Canister) = 0;
  virtual void EmptyCanister(TCanister& Canister) = 0;
  // The fill dialog for a canister below its warning level.
  virtual void OfferRefill(TCanister& Canister) = 0;
  // The configuration window at the current user level.
  virtual void ShowConfigurationWindow() = 0;
  // At start-up, once the machine is ready: settles what a command cut off by the program's end
  // left undone. Never throws.
  virtual void RecoverInterruptedCommand() {}
};

// Stands in until the dispensing operations exist: every operation fails with
// EDispenserCommand E_MUB_GENERAL_EXCEPTION (30003) "Operation not available: <name>", which
// the host reads as that code (30035 in the UDCP layout).
class TUnavailableOperations : public IZarnOperations {
 public:
  void DispenseRecipe(TRecipe& Recipe) override;
  void FormulaCheck(TRecipe& Recipe) override;
  void CleanCanister(TCanister& Canister, int iCleanTime_s) override;
  void MoveToFillPosition(TCanister& Canister) override;
  void EmptyCanister(TCanister& Canister) override;
  void OfferRefill(TCanister& Canister) override;
  void ShowConfigurationWindow() override;

  [[noreturn]] static void Unavailable(const std::string& sOperation);
};
