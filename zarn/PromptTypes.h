// Prompt request types shared by the controller, the prompt dialog logic and its windows:
// buttons and button sets, the kinds of request and the request record itself.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "InterfaceCodes.h"

enum TQIVBtn : int {
  lbYes = 0,
  lbNo = 1,
  lbOK = 2,
  lbCancel = 3,
  lbAbort = 4,
  lbRetry = 5,
  lbIgnore = 6,
  lbAll = 7,
  lbNoToAll = 8,
  lbYesToAll = 9,
  lbHelp = 10
};
inline constexpr int QIVBTN_FIRST = lbYes;
inline constexpr int QIVBTN_LAST = lbHelp;
// A dialog offers at most this many buttons.
inline constexpr int MAX_DIALOG_BUTTONS = 5;

// A set of buttons: bit n stands for the button of ordinal n. The numbers are written into the
// host's message files, so they are part of the exchange.
using TQIVBtns = uint16_t;

constexpr TQIVBtns Btns(std::initializer_list<TQIVBtn> buttons) {
  TQIVBtns set = 0;
  for (TQIVBtn b : buttons) set = static_cast<TQIVBtns>(set | (1u << b));
  return set;
}
constexpr bool HasBtn(TQIVBtns set, TQIVBtn b) { return (set >> b) & 1u; }

// The button sets of the controller's prompts.
inline constexpr TQIVBtns BTNS_OK = Btns({lbOK});                    // 4
inline constexpr TQIVBtns BTNS_OK_ABORT = Btns({lbOK, lbAbort});     // 20
inline constexpr TQIVBtns BTNS_ABORT = Btns({lbAbort});              // 16
inline constexpr TQIVBtns BTNS_YES_NO = Btns({lbYes, lbNo});         // 3
inline constexpr TQIVBtns BTNS_ABORT_RETRY = Btns({lbAbort, lbRetry});     // 48
inline constexpr TQIVBtns BTNS_CANCEL_IGNORE = Btns({lbCancel, lbIgnore});  // 72
inline constexpr TQIVBtns BTNS_CANCEL_RETRY = Btns({lbCancel, lbRetry});    // 40

enum TProgressInfoType : int { piClose = 0, piShow = 1, piDlg = 2 };

using TOnButtonPress = std::function<void(TQIVBtn Btn)>;

// One request to the prompt dialog.
struct TProgressInfoRec {
  TProgressInfoType piType = piClose;
  uint16_t iMsgCode = 0;
  std::string sMsg;  // "<brk>" marks a line break
  rUDCPMessage UDCPMsg;
  TQIVMessageType DlgType = lmtUnspecified;
  TQIVBtns Buttons = 0;
  int32_t DefBtnIndex = 0;
  TQIVBtn result = lbAbort;
  TOnButtonPress OnBtn;
};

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
