// Shared base of the dispensing operations.
#include "DispHelpers.h"

#include "Dispenser.h"
#include "DispenserComponents.h"
#include "QivLogFunctions.h"
#include "ZarnSettings.h"

// Shared plumbing for the dispensing operations. Code texts are looked up with a fall-back to the
// no-description text whenever the lookup throws. The accessors reach the dispenser facade and its
// canister list through the controller and throw EDispenserCommand when either is missing. The
// coded prompts send the UDCP form and the plain text with the same tail. EnterDispenseMode and
// HandledStrokeError leave dispense mode and pass a failure to HandledDispenseException, and
// TProgressGuard closes the progress message when its scope ends.
std::string DispCodeText(int Code, const TFormatArgs& Args) {
  try {
    return GetCodeDescription(Code, 0, Args);
  } catch (const std::exception&) {
    return NoDescriptionText(Code);
  }
}

rUDCPMessage DispCodeUDCP(int Code, const TFormatArgs& Args) {
  try {
    return GetUDCPMsgParm(Code, Args);
  } catch (const std::exception&) {
    return GetUDCPTextParm(NoDescriptionText(Code));
  }
}

std::string CanisterText(const TCanister* pCanister) { return pCanister ? pCanister->FormatDescription() : ""; }

// Both hops may come back empty: no machine, or a machine without a facade, gives the same
// EDispenserCommand, so callers handle one kind of error.
TDispenser& TDispOperation::Facade() const {
  IZarnMachine* machine = FLogic->Dispenser();
  TDispenser* facade = machine ? machine->DispenserFacade() : nullptr;
  if (!facade) throw EDispenserCommand("No dispenser", E_MUB_GENERAL_EXCEPTION);
  return *facade;
}

TZarnSettings& TDispOperation::Settings() const { return *FLogic->Settings(); }

// Goes through Facade, so a missing dispenser throws before the list itself is checked.
TCanisters& TDispOperation::Canisters() const {
  TCanisters* list = Facade().Canisters();
  if (!list) throw EDispenserCommand("No canisters", E_MUB_GENERAL_EXCEPTION);
  return *list;
}

TEventLoop& TDispOperation::Loop() const { return FLogic->Loop(); }

std::string TDispOperation::RecipeText() const { return FLogic->CurrentRecipeDescription(); }

void TDispOperation::ProgressCode(int Code, const TFormatArgs& Args, TQIVMessageType Type, TQIVBtns Buttons,
                                  const std::string& sTail, int DefBtn, bool bAutoClose) {
  rUDCPMessage udcp = DispCodeUDCP(Code, Args);
  // The tail goes onto the UDCP form's original text as well as onto the plain text, so both carry
  // the same words.
  udcp.sMsgOrig += sTail;
  FLogic->ShowProgress(udcp, DispCodeText(Code, Args) + sTail, Code, Type, Buttons, DefBtn, false, bAutoClose);
}

TQIVBtn TDispOperation::DlgCode(int Code, const TFormatArgs& Args, TQIVMessageType Type, TQIVBtns Buttons,
                                int DefBtn, bool bAutoClose, const std::string& sTail) {
  rUDCPMessage udcp = DispCodeUDCP(Code, Args);
  udcp.sMsgOrig += sTail;
  return FLogic->ShowDlg(udcp, DispCodeText(Code, Args) + sTail, Code, Type, Buttons, DefBtn, false, bAutoClose);
}

void TDispOperation::CloseProgress() { FLogic->CloseProgressDlg(); }

bool TDispOperation::EnterDispenseMode(TDispenser& d, TDispenseType aDispenseType) {
  if (d.InDispenseMode()) return true;
  try {
    d.BeforeDispense();
    return true;
  } catch (const std::exception& e) {
    // bDone is dropped here: no stroke went out, so there is nothing to book whichever way the
    // handling decides.
    bool bDone = false;
    if (!HandledStrokeError(d, e, aDispenseType, bDone)) throw;
    return false;
  }
}

bool TDispOperation::HandledStrokeError(TDispenser& d, const std::exception& e, TDispenseType aDispenseType,
                                        bool& bDone) {
  try {
    // Leaving dispense mode comes before the handling; its own failure is only logged, so it never
    // replaces the error e.
    d.AfterDispense();
  } catch (const std::exception& e2) {
    Log(ltError, ClassName(), e2.what());
  }
  bool bCancel = false;
  bDone = false;
  const bool bHandled = HandledDispenseException(e, bDone, bCancel, aDispenseType);
  // Overwritten on every call, so a handled error that does not cancel clears a cancel left by an
  // earlier one.
  FCancel = bCancel;
  return bHandled;
}

void TDispOperation::RaiseUserAbort() { throw EDispenserAbort(P_USER_ABORTED); }

TProgressGuard::~TProgressGuard() {
  try {
    // Exceptions are caught here because one leaving a destructor during stack unwinding ends the
    // program.
    FLogic->CloseProgressDlg();
  } catch (const std::exception& e) {
    Log(ltDebug, "TProgressGuard", e.what());
  }
}
