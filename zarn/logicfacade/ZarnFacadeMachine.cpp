// IZarnMachine over TDispenser: plain forwarding, plus the recipe view of its canister list.
#include "ZarnFacadeMachine.h"

#include "Dispenser.h"
#include "uDispenserConfiguration.h"

// The dispenser reads its canister file here, and the recipe source is built over that list at
// once, so RecipeSource has a source from the start.
TZarnFacadeMachine::TZarnFacadeMachine(const std::string& sDispenserFile, TEventLoop& Loop, int nColorantDisplayVariant)
    : FDispenser(std::make_unique<TDispenser>(sDispenserFile, Loop, nColorantDisplayVariant)) {
  MakeSource();
}

TZarnFacadeMachine::~TZarnFacadeMachine() = default;

// The source's callbacks hold the raw dispenser pointer, which stays valid because FSource is
// destroyed before FDispenser; the canister count is read from the configuration at each call, so
// it shows the controller's count once Initialize has stored it.
void TZarnFacadeMachine::MakeSource() {
  TDispenser* d = FDispenser.get();
  // A nonzero mode also stops the automatic-task timer after the stack height is set.
  FSource = std::make_unique<TCanistersRecipeSource>(
      d->Canisters(), [d] { return d->Configuration().Sensors().CanisterCount; },
      [d](int iHeight, int iMode) { d->SetAutoTaskStackHeight(iHeight, iMode != 0); });
}

std::string TZarnFacadeMachine::DispenserFile() const { return FDispenser->DispenserFile(); }
void TZarnFacadeMachine::SetDispenserFile(const std::string& sFile) {
  // The dispenser keeps its list when the file is unchanged and a list exists, yet the source is
  // rebuilt either way.
  FDispenser->SetDispenserFile(sFile);
  MakeSource();  // the canister list was read anew
}
void TZarnFacadeMachine::SetCircuitFile(const std::string& sFile) { FDispenser->SetCircuitFile(sFile); }
void TZarnFacadeMachine::SetOnInfo(std::function<void(const std::string&)> h) { FDispenser->SetOnInfo(std::move(h)); }
void TZarnFacadeMachine::SetOnMessage(std::function<void(int, const TFormatArgs&)> h) {
  FDispenser->SetOnMessage(std::move(h));
}
void TZarnFacadeMachine::SetOnCommTimeOut(std::function<void(bool&)> h) { FDispenser->SetOnCommTimeOut(std::move(h)); }
void TZarnFacadeMachine::Initialize() { FDispenser->Initialize(); }
bool TZarnFacadeMachine::StatusReady() { return FDispenser->StatusReady(); }
void TZarnFacadeMachine::Reset() { FDispenser->Reset(); }
void TZarnFacadeMachine::Reboot() { FDispenser->Reboot(); }
void TZarnFacadeMachine::Cancel() { FDispenser->Cancel(); }
void TZarnFacadeMachine::SetAbort(bool bValue) { FDispenser->SetAbort(bValue); }
void TZarnFacadeMachine::DisableAutoTasks() { FDispenser->DisableAutoTasks(); }
void TZarnFacadeMachine::EnableAutoTasks() { FDispenser->EnableAutoTasks(); }
void TZarnFacadeMachine::ReleaseInDispenseMode() { FDispenser->ReleaseInDispenseMode(); }
bool TZarnFacadeMachine::CheckSensor(int nMask) { return FDispenser->CheckSensor(nMask); }
bool TZarnFacadeMachine::CanPlaced(int nTimes, int nTimeOut) { return FDispenser->CanPlaced(nTimes, nTimeOut); }
int TZarnFacadeMachine::getLastResult() { return FDispenser->getLastResult(); }
int TZarnFacadeMachine::GetMubVersion() { return FDispenser->GetMubVersion(); }
int TZarnFacadeMachine::GetDCBVersion() { return FDispenser->GetDCBVersion(); }
// Always index 0 of the parameter; the read is repeated on a busy answer and throws when no value
// comes back.
int TZarnFacadeMachine::GetParameter(int nParameter) { return FDispenser->getParameter(nParameter, 0); }
// Initialize stores the word masked with FEATURES_KEEP_MASK; the cast hands the caller the same
// bit pattern as unsigned.
uint32_t TZarnFacadeMachine::Features() { return static_cast<uint32_t>(FDispenser->Configuration().Features()); }
// The controller's count as stored by Initialize, not the number of canisters in the dispenser
// file.
int TZarnFacadeMachine::ConfiguredCanisterCount() { return FDispenser->Configuration().Sensors().CanisterCount; }
TCanisters* TZarnFacadeMachine::Canisters() { return FDispenser->Canisters(); }
IRecipeCanisterSource* TZarnFacadeMachine::RecipeSource() { return FSource.get(); }
int TZarnFacadeMachine::ShowServiceWindow(int nUserLevel) { return FDispenser->ShowServiceWindow(nUserLevel); }

// The loop is captured by reference, so it must outlive every machine the factory makes.
TMachineFactory FacadeMachineFactory(TEventLoop& Loop, int nColorantDisplayVariant) {
  return [&Loop, nColorantDisplayVariant](const std::string& sFile) -> std::unique_ptr<IZarnMachine> {
    return std::make_unique<TZarnFacadeMachine>(sFile, Loop, nColorantDisplayVariant);
  };
}
