// Shared base of the dispensing operations: the way to the dispenser facade, the settings and the
// canister list, and the coded prompts every operation shows through the controller.
#pragma once

#include <string>

#include "Format.h"
#include "InterfaceCodes.h"
#include "PromptTypes.h"
#include "RecipeComponents.h"
#include "ZarnLogic.h"

class TDispenser;
class TZarnSettings;
class TCanisters;
class TCanister;
class TEventLoop;

// The description text of a code in the operator's language (the fall-back text when the
// message files cannot be read).
std::string DispCodeText(int Code, const TFormatArgs& Args = {});
// The code's text split for a UDCP host.
rUDCPMessage DispCodeUDCP(int Code, const TFormatArgs& Args = {});
// The canister as the operator knows it (its formatted description), or "" without one.
std::string CanisterText(const TCanister* pCanister);

class TDispOperation : public TZarnClassHelper {
 public:
  explicit TDispOperation(TZarnLogic* pLogic) : TZarnClassHelper(pLogic) {}

  // The facade behind the controller's machine; EDispenserCommand when there is none.
  TDispenser& Facade() const;
  TZarnSettings& Settings() const;
  TCanisters& Canisters() const;
  TEventLoop& Loop() const;

 protected:
  // A progress message or a question with the description of a code as its text (plus an
  // optional tail that the host gets through its own pattern and arguments).
  void ProgressCode(int Code, const TFormatArgs& Args, TQIVMessageType Type, TQIVBtns Buttons,
                    const std::string& sTail = "", int DefBtn = 0, bool bAutoClose = false);
  TQIVBtn DlgCode(int Code, const TFormatArgs& Args, TQIVMessageType Type, TQIVBtns Buttons, int DefBtn = 0,
                  bool bAutoClose = false, const std::string& sTail = "");
  void CloseProgress();
  // "Before dispense" unless the machine is in dispense mode already. A failure here is handled
  // like a failed stroke except that nothing is booked: no stroke went out. False: the caller
  // skips its stroke (the error was handled).
  bool EnterDispenseMode(TDispenser& d, TDispenseType aDispenseType);
  // After a failed dispensing step: leaves dispense mode (a failure there is only logged) and
  // lets the usual handling decide (it also sets the cancel flag). True: the error was handled;
  // bDone: the stroke counts as made. The caller rethrows an unhandled error.
  bool HandledStrokeError(TDispenser& d, const std::exception& e, TDispenseType aDispenseType, bool& bDone);
  // Raises the operator's abort (EDispenserAbort P_USER_ABORTED).
  [[noreturn]] static void RaiseUserAbort();
  std::string RecipeText() const;
};

// Closes the progress message on every way out of a block.
class TProgressGuard {
 public:
  explicit TProgressGuard(TZarnLogic* pLogic) : FLogic(pLogic) {}
  ~TProgressGuard();
  TProgressGuard(const TProgressGuard&) = delete;
  TProgressGuard& operator=(const TProgressGuard&) = delete;

 private:
  TZarnLogic* FLogic;
};
