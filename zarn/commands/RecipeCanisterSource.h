// The canister list as recipe preparation and command validation see it, for the dispenser
// facade and for tools that work on a dispenser file without a machine.
#pragma once

#include <functional>

#include "RecipeComponents.h"

class TCanisters;

class TCanistersRecipeSource : public IRecipeCanisterSource {
 public:
  // ConfiguredCount answers the controller's canister count; AutoTaskStack sets the dispenser's
  // automatic-task stack height (may be empty without a machine).
  TCanistersRecipeSource(TCanisters* pCanisters, std::function<int()> ConfiguredCount,
                         std::function<void(int, int)> AutoTaskStack = {});

  int ConfiguredCanisterCount() const override;
  int CanisterListCount() const override;
  TCanister* FindCanister(int Number) override;
  TCanister* BestCanisterForColor(const std::string& sCode, double DispVolume_uL) override;
  int CanisterNumber(const TCanister* pCanister) const override;
  bool CanisterValid(TCanister* pCanister) override;
  std::string ColorantCode(const TCanister* pCanister) const override;
  int ColorantDensity(const TCanister* pCanister) const override;
  double PurgeVolume_uL() const override;
  void RenameColorant(TCanister* pCanister, const std::string& sName) override;
  void SetAutoTaskStackHeight(int iHeight, int iMode) override;

 private:
  TCanisters* FCanisters;
  std::function<int()> FConfiguredCount;
  std::function<void(int, int)> FAutoTaskStack;
};
