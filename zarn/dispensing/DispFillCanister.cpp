// Refilling a canister.
#include "DispFillCanister.h"

#include <cmath>

#include "DispMoveDispenser.h"
#include "Dispenser.h"
#include "DispenserComponents.h"
#include "DispensingOperations.h"
#include "IniFile.h"
#include "ORVANE_PROTOCOL.h"
#include "QivLogFunctions.h"
#include "QivUnits.h"
#include "ZarnSettings.h"

namespace {
const char* const KEY_DEFAULT_FILL_AMOUNT = "DEFAULT_FILL_AMOUNT";
constexpr double UL_PER_LITRE = 1e6;
constexpr double UL_PER_ML = 1000;
const char* const FILL_CAPTION = "Enter fill amount";
const char* const FILL_PROMPT = "Amount to add to canister";
}  // namespace

double DefaultFillAmount_uL(TZarnLogic* Logic) {
  double litres = TFillCanister::DEFAULT_FILL_AMOUNT_L;
  try {
    TMemIniFile f(Logic->Settings()->IniFileName());
    litres = f.ReadFloat(SEC_GENERAL, KEY_DEFAULT_FILL_AMOUNT, litres);
  } catch (const std::exception& e) {
    Log(ltWarning, "TFillCanister", e.what());
  }
  // The operator is offered whole large units.
  if (TUnit* unit = Logic->Settings()->LargeVolUnit(); unit && unit->Factor() > 0) {
    // Unit values are based on microlitres.
    const double inUnit = std::trunc(unit->ConvertFromBase(litres * UL_PER_LITRE));
    // A unit too large for a whole one to fit keeps the proposal as it is.
    if (inUnit > 0) return unit->ConvertToBase(inUnit);
  }
  return litres * UL_PER_LITRE;
}

bool PromptFillCanister(TZarnLogic* Logic, TCanister* Canister, bool bHidden) {
  (void)bHidden;  // the stand-in only has the amount entry
  if (!Canister) return false;
  const double amount = DefaultFillAmount_uL(Logic);
  TUnit* unit = Logic->Settings()->LargeVolUnit();
  const std::string shown = unit ? unit->ValueAsString(amount) + " " + unit->Code()
                                 : Format("%.0f uL", {amount});
  const std::string text = std::string(FILL_CAPTION) + ": " + FILL_PROMPT + " " + CanisterText(Canister) + "<brk>" + shown;
  // A refill batch number cannot be entered here.
  if (Logic->Settings()->MandatoryRefillBatch()) {
    Log(ltDebug, "TFillCanister", "Cancelled: a batch number is required");
    return false;
  }
  if (Logic->ShowDlg(GetUDCPTextParm(text), text, 0, lmtConfirmation, Btns({lbOK, lbCancel})) != lbOK) {
    Log(ltDebug, "TFillCanister", "Cancelled");
    return false;
  }
  LogFmt(ltDebug, "TFillCanister", "Add %0f uL", {amount});
  // The refill is logged in millilitres, so 2000000 uL logs 2000. The canister level is only
  // changed in memory; Execute saves it.
  Logic->LogCanisterRefill(Canister, "", amount / UL_PER_ML);
  Canister->AddAmount(amount);
  Log(ltDebug, "TFillCanister", "Ok");
  return true;
}

bool TFillCanister::Fill(TZarnLogic* Logic, TCanister* Canister, bool bHidden) {
  return TFillCanister(Logic).Execute(Canister, bHidden);
}

bool TFillCanister::Execute(TCanister* Canister, bool bHidden) {
  if (!Canister) throw std::runtime_error("Canister not assigned");
  TDispenser& d = Facade();
  // Auto tasks stay off while the fill runs; TEnable turns them back on at every exit, exceptions
  // included.
  d.DisableAutoTasks();
  struct TEnable {
    TDispenser& D;
    const std::string Source;
    ~TEnable() {
      try {
        D.EnableAutoTasks();
      } catch (const std::exception& e) {
        Log(ltError, Source, e.what());
      }
    }
  } enable{d, ClassName()};
  TDispenserMove::MoveFillPosition(FLogic, Canister);
  bool bConfirmed = false;
  {
    struct TMiddle {
      TDispenser& D;
      ~TMiddle() {
        try {
          D.MoveValue(MV_MIDDLE);
        } catch (const std::exception& e) {
          Log(ltError, "TFillCanister", e.what());
        }
      }
    } middle{d};
    TFillCanisterWindow window = PromptFillCanister;
    // An operations object that offers its own fill window replaces the default prompt.
    if (auto* ops = dynamic_cast<TDispensingOperations*>(&FLogic->Operations()); ops && ops->FillWindow())
      window = ops->FillWindow();
    bConfirmed = window(FLogic, Canister, bHidden);
  }
  // Levels are saved only after a confirmed fill; a cancelled prompt leaves the files untouched.
  if (bConfirmed) {
    Canister->SaveIniLevel();
    Canister->SaveToIni();
    if (Canister->Colorant()) Canister->Colorant()->SaveToIni();
  }
  return bConfirmed;
}
