// Interface codes between host, manager and device library, the exceptions that carry them in
// the manager, and the lookup of their texts and help files in the language-dependent message files.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "Format.h"
#include "OrvaneTypes.h"

// ---- Codes ------------------------------------------------------------------------------------
// Result of a failed dispenser registration in the device library.
inline constexpr int32_t E_RD_EXCEPTION = -3;

// Result of a command that the operator or the host aborted, as the result file shows it.
inline constexpr int32_t RESULT_ABORTED = 2;

// Device library errors.
inline constexpr int32_t E_MUB_INIT_EXCEPTION = 30001;
inline constexpr int32_t E_MUB_REGISTER_EXCEPTION = 30002;
inline constexpr int32_t E_MUB_GENERAL_EXCEPTION = 30003;
inline constexpr int32_t E_MUB_DISPENSERFILE_NOTFOUND = 30004;
inline constexpr int32_t E_MUB_COMPORT_OPEN_ERROR = 30005;

// Manager errors (command files, recipes, levels, configuration).
inline constexpr int32_t E_ZARN_INTERFACE_ERROR = 31001;
inline constexpr int32_t E_NO_COMMAND = 31002;
inline constexpr int32_t E_INVALID_VERSION_EXTENSION = 31003;
inline constexpr int32_t E_INVALID_MACHINE_EXTENSION = 31004;
inline constexpr int32_t E_INVALID_FILL_EXTENSION = 31005;
inline constexpr int32_t E_INVALID_PUMP = 31006;
inline constexpr int32_t E_INVALID_RESET_COMMAND = 31007;
inline constexpr int32_t E_INVALID_PURGE_COMMAND = 31008;
inline constexpr int32_t E_INVALID_CLEAN_COMMAND = 31009;
inline constexpr int32_t E_INVALID_FILE_FORMAT = 31010;
inline constexpr int32_t E_INVALID_PARAM = 31011;
inline constexpr int32_t E_INVALID_NUMBER_PARAMS = 31012;
inline constexpr int32_t E_RECIPE_UNIT_NOT_DEFINED = 31013;
inline constexpr int32_t E_INVALID_CANISTER_POSITION = 31016;
inline constexpr int32_t E_TO_MUCH_DISPENSED = 31018;
inline constexpr int32_t E_INVALID_STROKES = 31019;
inline constexpr int32_t E_COLORANT_DROPS_BELOW_MINIMUM_LEVEL = 31020;
inline constexpr int32_t E_COLORANT_DROPPED_BELOW_WARNING_LEVEL = 31021;
inline constexpr int32_t E_MAX_DISENSE_AMOUNT = 31022;
inline constexpr int32_t E_NOVALIDCOLORANT_INCANISTER = 31023;
inline constexpr int32_t E_DISPENSER_INITIALIZE_FAILED = 31024;
inline constexpr int32_t E_CONFIG_ERROR = 31025;
inline constexpr int32_t E_DISPENSER_RESET_FAILED = 31026;
inline constexpr int32_t E_CANISTER_NOT_AVAILABLE = 31027;
inline constexpr int32_t E_CANISTER_COUNT_DIFFERENT = 31028;
inline constexpr int32_t E_ZARN_HOST_COMM_ERROR = 31029;
inline constexpr int32_t E_UNKNOWN_RECIPE_COLOR = 31030;
inline constexpr int32_t W_CANISTER_BECOMES_INVALID = 31031;
inline constexpr int32_t E_COLORANT_BELOW_MINIMUM_AMOUNT = 31032;
inline constexpr int32_t E_COLORANT_DROPPED_BELOW_WARNING_LEVEL_REV_1 = 31033;
inline constexpr int32_t E_TO_MUCH_DISPENSED_GRAM = 31034;

// Progress and prompt texts.
inline constexpr int32_t P_PLACE_CAN_TEXT = 31101;
inline constexpr int32_t P_REMOVE_CAN_TEXT = 31102;
inline constexpr int32_t P_STATUS_START_APPLICATION = 31103;
inline constexpr int32_t P_STATUS_DISPENSER_INIT = 31104;
inline constexpr int32_t P_STATUS_INITIALIZE_READY = 31105;
inline constexpr int32_t P_STATUS_DISPENSER_RESET = 31106;
inline constexpr int32_t P_USER_ABORTED = 31107;
inline constexpr int32_t P_PROCES_POSITION_COLOR = 31108;
inline constexpr int32_t P_PROCES_PURGING_COLOR = 31109;
inline constexpr int32_t P_PROCES_CLEANING_COLOR = 31110;
inline constexpr int32_t P_PROCES_DISPENSE_COLOR = 31111;
inline constexpr int32_t P_PROCES_RECIRCULATE_COLOR = 31112;
inline constexpr int32_t P_EMPTYCAN_INTO_CANISTER = 31113;
inline constexpr int32_t P_MTURN_CANISTER_DISPENSE = 31114;
inline constexpr int32_t P_MTURN_CANISTER_FILL = 31115;
inline constexpr int32_t P_MTURN_CANISTER_CLEAN = 31116;
inline constexpr int32_t P_MTURN_ALL_CANISTERS_CLEAN = 31117;
inline constexpr int32_t P_REFILL_CANISTER = 31118;
inline constexpr int32_t P_RESOLVING_NOTSTOP = 31119;
inline constexpr int32_t P_COLORANT_READY = 31120;
inline constexpr int32_t P_NO_SCALE_ATTACHED = 31121;
inline constexpr int32_t P_VALVE_MOVEMENT_OPEN = 31122;
inline constexpr int32_t P_VALVE_MOVEMENT_CLOSE = 31123;
inline constexpr int32_t P_PLACE_GENERAL_CAN_TEXT = 31124;
inline constexpr int32_t P_REMOVE_GENERAL_CAN_TEXT = 31125;
inline constexpr int32_t P_BATCH_NUMBER = 31126;
inline constexpr int32_t P_DIALOG_CAN = 31127;
inline constexpr int32_t P_DIALOG_BASE = 31128;
inline constexpr int32_t P_DIALOG_PRODUCT = 31129;
inline constexpr int32_t P_DIALOG_COLOR = 31130;

// Every code constant of this unit, in value order (the message files describe each).
inline constexpr std::array<int32_t, 67> INTERFACE_CODES = {
    E_RD_EXCEPTION,
    30001, 30002, 30003, 30004, 30005,
    31001, 31002, 31003, 31004, 31005, 31006, 31007, 31008, 31009, 31010, 31011, 31012, 31013,
    31016, 31018, 31019, 31020, 31021, 31022, 31023, 31024, 31025, 31026, 31027, 31028, 31029,
    31030, 31031, 31032, 31033, 31034,
    31101, 31102, 31103, 31104, 31105, 31106, 31107, 31108, 31109, 31110, 31111, 31112, 31113,
    31114, 31115, 31116, 31117, 31118, 31119, 31120, 31121, 31122, 31123, 31124, 31125, 31126,
    31127, 31128, 31129, 31130};

// ---- Message types and UDCP messages ----------------------------------------------------------
// TQIVMessageType and rUDCPMessage are shared types (OrvaneTypes.h).

struct TTextMessage {
  int32_t Code;
  const char* Name;
  TQIVMessageType MessageType;
};

// The message list: library errors, manager errors and the progress texts that have a type.
inline constexpr int TEXT_MESSAGES_COUNT = 48;
extern const std::array<TTextMessage, TEXT_MESSAGES_COUNT> TEXT_MESSAGES;

// ---- Other constants ------------------------------------------------------------------------
inline constexpr int FIRST_SENSOR_ID = 0;
inline constexpr int LAST_SENSOR_ID = 11;

inline constexpr const char* DIR_CONFIG = "Config";
inline constexpr const char* DIR_DISPENSERS = "dispensers";
inline constexpr const char* DIR_ERRORMESSAGES = "Errormessages";
inline constexpr const char* DIR_LOG = "Log";
inline constexpr const char* FILE_ERRORMESSAGES = "shortdescription.ini";

// The English set, the last resort of every lookup.
inline constexpr const char* DEFAULT_ERRORMESSAGES_LANGUAGE = "EN";

// Kind of language name asked from GetWindowsLanguage.
inline constexpr int LOCALE_SABBREVLANGNAME = 3;

// ---- Exceptions (manager only) ----------------------------------------------------------------
using TFormatArgs = std::vector<TFormatArg>;

// A failure with an interface code. The derived classes below all derive directly from this
// one, so that a handler for one of them never catches another.
class QivException : public std::exception {
 public:
  // Message and UDCP message are the code's descriptions; command code 0; help context = code.
  explicit QivException(int32_t code);
  // The same with the arguments formatted into both texts.
  QivException(int32_t code, const TFormatArgs& args);
  // The description for one command of the controller (key "<code>_<command>" first).
  QivException(int32_t code, int32_t cmdCode, const TFormatArgs& args);
  // A message given directly (for example the device library's own description); the UDCP
  // message is made from the plain text unless given.
  QivException(const std::string& message, int32_t code, int32_t cmdCode = 0);
  QivException(const std::string& message, int32_t code, int32_t cmdCode, rUDCPMessage udcpMsg);

  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const { return FMessage; }
  int32_t ErrorCode() const { return FErrorCode; }
  int32_t CmdCode() const { return FCmdCode; }
  int32_t HelpContext() const { return FHelpContext; }
  const rUDCPMessage& UDCPMsg() const { return rUDCPMsg; }

 protected:
  std::string FMessage;
  int32_t FHelpContext = 0;
  int32_t FErrorCode = 0;
  int32_t FCmdCode = 0;
  rUDCPMessage rUDCPMsg;
};

// The operator or the host aborted the running operation (typically P_USER_ABORTED).
class EDispenserAbort : public QivException {
 public:
  using QivException::QivException;
};

// A command to the dispenser failed; the code is the device library's or the controller's.
class EDispenserCommand : public QivException {
 public:
  using QivException::QivException;
};

// The emergency stop switch is pressed.
class EDispenserNotStopCommand : public QivException {
 public:
  using QivException::QivException;
};

// A configuration error (no dispenser file, library not loadable, ...).
class EDispenserConfig : public QivException {
 public:
  using QivException::QivException;
};

// The host's command file is wrong; shown to the operator unless silent.
class EZarnInterface : public QivException {
 public:
  using QivException::QivException;
};

// The same, raised where the command processing wants no dialog of its own.
class EZarnInterfaceSilent : public QivException {
 public:
  using QivException::QivException;
};

// ---- Lookup -----------------------------------------------------------------------------------
// Raised by the lookups when no message file can be found.
class EErrorMessagesNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The error-message folder with a trailing "/": root + "Config/Errormessages/", the root being
// the parent of the running program's folder. SetErrorMessagesBaseDir replaces it (the device
// library passes the root it was given, tests a scratch folder); an empty text restores it.
std::string GetErrorMessagesBaseDir();
void SetErrorMessagesBaseDir(const std::string& sDir);

// The user's language as the host's abbreviated language name: the two letters of the locale's
// language in upper case followed by the first letter of its territory ("en_US.UTF-8" gives
// "ENU", "nl_NL" gives "NLN", "de" gives "DE"). The locale is taken from LC_ALL, else
// LC_MESSAGES, else LANG (the first non-empty one); none, "C" and "POSIX" give "ENU".
std::string GetWindowsLanguage(int kind = LOCALE_SABBREVLANGNAME);
// The language in use: the first two letters of the abbreviated name ("EN", "NL", ...).
std::string GetLanguageInUse();

// Full path of a message file: the language subfolder, then EN, then every other subfolder,
// then the folder itself; empty when none has it. Names and folders match in any case.
std::string FindErrorFile(const std::string& sName);
// The same without the language subfolder (English first).
std::string FindErrorFileEn(const std::string& sName);

// Copies the language subfolder's files into the folder unless the folder's set is already in
// the language in use. Runs once at start of the manager and of the device library; never fails.
void CheckDefaultErrorMessageFiles();

// The text of a code in the language in use ("<code>_<command>" first, then "<code>"), with the
// arguments formatted in; unformatted when they do not fit. Raises EErrorMessagesNotFound when
// there is no message file at all.
std::string GetCodeDescription(int32_t code, int32_t command = 0, const TFormatArgs& args = {});
// Full path of the code's help file "<code>_<command>.RTF" (or "<code>.RTF" for command 0), or empty.
std::string GetCodeFileName(int32_t code, int32_t command = 0);
// The English general text of a code, split for a UDCP host. Raises EErrorMessagesNotFound
// when there is no message file.
rUDCPMessage GetUDCPMsgParm(int32_t code, const TFormatArgs& args = {});
// Splits a text: each placeholder becomes $n$, its argument formatted alone goes to sMsgParams.
rUDCPMessage GetUDCPTextParm(const std::string& sText, const TFormatArgs& args = {});

// The fall-back text of a code without description.
std::string NoDescriptionText(int32_t code);
