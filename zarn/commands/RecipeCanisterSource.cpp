// Recipe and validation look-ups on the canister list.
#include "RecipeCanisterSource.h"

#include "DispenserComponents.h"

// The canister list is kept as a plain pointer. Every method checks it for null, so a source
// without a list answers 0, null or empty.
TCanistersRecipeSource::TCanistersRecipeSource(TCanisters* pCanisters, std::function<int()> ConfiguredCount,
                                               std::function<void(int, int)> AutoTaskStack)
    : FCanisters(pCanisters), FConfiguredCount(std::move(ConfiguredCount)), FAutoTaskStack(std::move(AutoTaskStack)) {}

// Without a callback the count is 0, so Prepare raises E_CANISTER_NOT_AVAILABLE for every canister
// number above 0.
int TCanistersRecipeSource::ConfiguredCanisterCount() const { return FConfiguredCount ? FConfiguredCount() : 0; }

int TCanistersRecipeSource::CanisterListCount() const { return FCanisters ? FCanisters->Count() : 0; }

TCanister* TCanistersRecipeSource::FindCanister(int Number) { return FCanisters ? FCanisters->FindByID(Number) : nullptr; }

TCanister* TCanistersRecipeSource::BestCanisterForColor(const std::string& sCode, double DispVolume_uL) {
  // The list reads the code's first character: an empty code is a miss here, not an error.
  if (!FCanisters || sCode.empty()) return nullptr;
  // Both the choice among canisters and the use of the volume are left to the canister list.
  return FCanisters->GetBestCanisterForColor(sCode, DispVolume_uL);
}

int TCanistersRecipeSource::CanisterNumber(const TCanister* pCanister) const { return pCanister ? pCanister->Id() : 0; }

// A null canister is never valid.
bool TCanistersRecipeSource::CanisterValid(TCanister* pCanister) { return pCanister && pCanister->isValid(); }

std::string TCanistersRecipeSource::ColorantCode(const TCanister* pCanister) const {
  // A canister without a colorant answers an empty code.
  return pCanister && pCanister->Colorant() ? pCanister->Colorant()->Code() : std::string();
}

int TCanistersRecipeSource::ColorantDensity(const TCanister* pCanister) const {
  // A density of 0 makes Prepare refuse the canister for weight recipes.
  return pCanister && pCanister->Colorant() ? pCanister->Colorant()->Density() : 0;
}

// ValidatePurge turns a negative answer into a default amount of 0.
double TCanistersRecipeSource::PurgeVolume_uL() const { return FCanisters ? FCanisters->PurgeVolume_uL() : 0; }

// The new name becomes both code and description and is saved at once. A canister without a
// colorant is left untouched.
void TCanistersRecipeSource::RenameColorant(TCanister* pCanister, const std::string& sName) {
  if (!pCanister || !pCanister->Colorant()) return;
  pCanister->Colorant()->SetCode(sName);
  pCanister->Colorant()->SetDescription(sName);
  pCanister->Colorant()->SaveToIni();
}

void TCanistersRecipeSource::SetAutoTaskStackHeight(int iHeight, int iMode) {
  // Without a callback, for example when no machine is connected, this does nothing.
  if (FAutoTaskStack) FAutoTaskStack(iHeight, iMode);
}
