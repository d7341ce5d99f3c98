// Shared types of the manager and the device library: user levels and access codes, shared
// enumerations, the prompt request types, and the signatures of the device library's exports.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

enum TUserLevel : int {
  ulUnknown = 0,
  ulApprentice = 1,
  ulOperator = 2,
  ulExternalService = 3,
  ulOrvaneService = 4,
  ulDeveloper = 5
};
constexpr int USER_LEVEL_COUNT = 6;
// Display names indexed by TUserLevel (UTF-8).
extern const char* const LevelNames[USER_LEVEL_COUNT];

// The access codes that raise the user level. The installed defaults below may be replaced
// through the application settings; a typed code is never logged.
inline constexpr const char* ACCESS_CODE_EXTERNAL_SERVICE = "3647";
inline constexpr const char* ACCESS_CODE_ORVANE_SERVICE = "8259";
inline constexpr const char* ACCESS_CODE_DEVELOPER = "9517";

// The secret of the one-time login's response formula when the settings give none; the service
// desk's calculator uses the same value.
inline constexpr uint32_t ONE_TIME_SECRET_DEFAULT = 52817;

struct TAccessCodes {
  std::string ExternalService = ACCESS_CODE_EXTERNAL_SERVICE;
  std::string OrvaneService = ACCESS_CODE_ORVANE_SERVICE;
  std::string Developer = ACCESS_CODE_DEVELOPER;
  uint32_t OneTimeSecret = ONE_TIME_SECRET_DEFAULT;
};

// Where an installation keeps its access codes: this section of the manager's settings file
// (Zarn/zarn.ini under the root folder), one key per level. The manager, the device library's
// service window and the tools read them through ReadAccessCodes only.
inline constexpr const char* ACCESS_CODES_SECTION = "AccessCodes";
inline constexpr const char* ACCESS_CODES_KEY_EXTERNAL_SERVICE = "ExternalService";
inline constexpr const char* ACCESS_CODES_KEY_ORVANE_SERVICE = "OrvaneService";
inline constexpr const char* ACCESS_CODES_KEY_DEVELOPER = "Developer";
inline constexpr const char* ACCESS_CODES_KEY_ONE_TIME_SECRET = "OneTimeSecret";
inline constexpr const char* ACCESS_CODES_SETTINGS_FOLDER = "Zarn";
inline constexpr const char* ACCESS_CODES_SETTINGS_FILE = "zarn.ini";

class TIniFile;
// The codes of an open settings file; the installed defaults for keys it does not hold.
TAccessCodes ReadAccessCodes(const TIniFile& Settings);
// The codes of the installation under RootDir (its Zarn/zarn.ini, names matched without regard
// to case); the installed defaults when there is no such file.
TAccessCodes ReadInstallationAccessCodes(const std::string& RootDir);

// The text is trimmed and only its last characters count (as many as the code has, 4 for the
// installed codes). Empty -> ulOperator; a matching code -> its level; else nUserLevel.
TUserLevel getUserLevel(const std::string& sPassword, TUserLevel nUserLevel, const TAccessCodes& codes = {});

enum TDispenseOrder : int { doDispenser = 0, doRecipe = 1 };
enum TValveCleanType : int { vctAutoTask = 0, vctDirect = 1, vctIdleTime = 2 };
// All directions, clockwise only.
enum TTurnType : int { ttAlleRichtingen = 0, ttAlleenRechtom = 1 };
constexpr int TURN_DIRECTION_COUNT = 3;
extern const char* const TurnDirectionCode[TURN_DIRECTION_COUNT];  // "L", "R", "F"

// ---- Messages and prompt requests -----------------------------------------------------------
// The kind of a message: the message list and the prompt dialog both use it.
enum TQIVMessageType : int8_t {
  lmtCancelPreviousMessage = -1,
  lmtUnspecified = 0,
  lmtWarning = 1,
  lmtError = 2,
  lmtInformation = 3,
  lmtConfirmation = 4,
};

// A message for a UDCP host: the English text with numbered places $1$, $2$ ... and the
// formatted arguments that belong there, so that the host can show it in its own language.
struct rUDCPMessage {
  std::string sMsgOrig;
  std::vector<std::string> sMsgParams;
  bool operator==(const rUDCPMessage&) const = default;
};

// The buttons of a prompt; the ordinals are part of the exchange with a host.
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

// A set of buttons: bit n stands for the button of ordinal n. The numbers are written into the
// host's message files, so they are part of the exchange.
using TQIVBtns = uint16_t;

constexpr TQIVBtns Btns(std::initializer_list<TQIVBtn> buttons) {
  TQIVBtns set = 0;
  for (TQIVBtn b : buttons) set = static_cast<TQIVBtns>(set | (1u << b));
  return set;
}
constexpr bool HasBtn(TQIVBtns set, TQIVBtn b) { return (set >> b) & 1u; }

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

// The device library's eight exports (extern "C", bound by name with dlsym).
extern "C" {
typedef int (*TMubGetVersion)();
typedef int (*TMubInit)(const char* sRootDir);
typedef int (*TMubRegisterDispenser)(const char* sConfigFile);
typedef void (*TMubUnregisterDispenser)(int DispenserID);
typedef const char* (*TMubExecute)(int DispenserID, const char* sCommand);
typedef int (*TMubShowServiceWindow)(int DispenserID, int nUserLevel);
typedef const char* (*TMubGetErrorDescription)(int DispenserID, int nError, int nCommandCode);
typedef const char* (*TMubGetErrorFilename)(int DispenserID, int nError, int nCommandCode);
}
