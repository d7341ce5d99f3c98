// The controller's prompt sets and the prompt dialog helpers: the button sets its prompts
// offer, the dialog's button limit, captions and the host's form of answers and codes. The
// prompt request types themselves are shared (OrvaneTypes.h).
#pragma once

#include <string>
#include <vector>

#include "InterfaceCodes.h"
#include "OrvaneTypes.h"

// A dialog offers at most this many buttons.
inline constexpr int MAX_DIALOG_BUTTONS = 5;

// The button sets of the controller's prompts.
inline constexpr TQIVBtns BTNS_OK = Btns({lbOK});                    // 4
inline constexpr TQIVBtns BTNS_OK_ABORT = Btns({lbOK, lbAbort});     // 20
inline constexpr TQIVBtns BTNS_ABORT = Btns({lbAbort});              // 16
inline constexpr TQIVBtns BTNS_YES_NO = Btns({lbYes, lbNo});         // 3
inline constexpr TQIVBtns BTNS_ABORT_RETRY = Btns({lbAbort, lbRetry});     // 48
inline constexpr TQIVBtns BTNS_CANCEL_IGNORE = Btns({lbCancel, lbIgnore});  // 72
inline constexpr TQIVBtns BTNS_CANCEL_RETRY = Btns({lbCancel, lbRetry});    // 40

// Button captions ("&" marks the access key).
std::string GetButtonCaption(TQIVBtn Btn);
// The offered buttons in ascending ordinal order.
std::vector<TQIVBtn> OfferedButtons(TQIVBtns Buttons);
// The default button: the offered button whose position among the offered ones is DefBtnIndex,
// else lbAbort (also when lbAbort is not offered).
TQIVBtn DefaultButton(TQIVBtns Buttons, int DefBtnIndex);
// Ordinals of the offered buttons joined by ", " ("2, 4").
std::string ButtonOrdinalsText(TQIVBtns Buttons);
// The answer a host's reply value stands for: the ordinal n (0..10) for which value >> n == 1;
// false when no ordinal fits (0, or a bit above lbHelp).
bool ButtonFromHostValue(int Value, TQIVBtn& Btn);
// The code of a message as a UDCP host knows it: 30001..30999 -> 500 + code mod 100,
// 31001..31099 -> 600 + code mod 100, 31101..31199 -> 700 + code mod 100, others unchanged.
int HostMessageCode(int Code);
