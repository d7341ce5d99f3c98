// The controller's machine interface over the dispenser facade (the real machine through the
// device library).
#pragma once

#include <memory>

#include "RecipeCanisterSource.h"
#include "ZarnMachine.h"

class TDispenser;
class TEventLoop;

// Owns the dispenser facade and a recipe view of its canisters; most calls forward unchanged,
// while GetParameter, Features and ConfiguredCanisterCount adapt the facade's values.
class TZarnFacadeMachine : public IZarnMachine {
 public:
  // Builds the dispenser and reads its canister file; the device channel is opened only by the
  // first call that needs it.
  TZarnFacadeMachine(const std::string& sDispenserFile, TEventLoop& Loop, int nColorantDisplayVariant);
  ~TZarnFacadeMachine() override;

  // Same object as DispenserFacade, as a reference for callers that need the full facade.
  TDispenser& Facade() { return *FDispenser; }

  std::string DispenserFile() const override;
  void SetDispenserFile(const std::string& sFile) override;
  void SetCircuitFile(const std::string& sFile) override;
  void SetOnInfo(std::function<void(const std::string&)> h) override;
  void SetOnMessage(std::function<void(int, const TFormatArgs&)> h) override;
  void SetOnCommTimeOut(std::function<void(bool&)> h) override;
  void Initialize() override;
  bool StatusReady() override;
  void Reset() override;
  void Reboot() override;
  void Cancel() override;
  void SetAbort(bool bValue) override;
  void DisableAutoTasks() override;
  void EnableAutoTasks() override;
  void ReleaseInDispenseMode() override;
  bool CheckSensor(int nMask) override;
  bool CanPlaced(int nTimes, int nTimeOut) override;
  int getLastResult() override;
  int GetMubVersion() override;
  int GetDCBVersion() override;
  uint32_t Features() override;
  int ConfiguredCanisterCount() override;
  TCanisters* Canisters() override;
  IRecipeCanisterSource* RecipeSource() override;
  int ShowServiceWindow(int nUserLevel) override;
  int GetParameter(int nParameter) override;
  TDispenser* DispenserFacade() override { return FDispenser.get(); }

 private:
  // Rebuilds FSource over the dispenser's present canister list; needed after every change of the
  // dispenser file.
  void MakeSource();
  std::unique_ptr<TDispenser> FDispenser;
  // Declared after FDispenser so it is destroyed first, since its callbacks use the raw dispenser
  // pointer.
  std::unique_ptr<TCanistersRecipeSource> FSource;
};

// The factory the program uses.
TMachineFactory FacadeMachineFactory(TEventLoop& Loop, int nColorantDisplayVariant);
