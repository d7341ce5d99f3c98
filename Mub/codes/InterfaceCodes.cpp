// Interface codes: message list, exceptions and the lookup of texts and help files by language.
#include "InterfaceCodes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <unistd.h>

#include "FileReplace.h"
#include "IniFile.h"
#include "OrvaneUtils.h"
#include "PathUtils.h"
#include "StrUtils.h"

namespace fs = std::filesystem;

// One entry per code with its name and message type; the array's size is TEXT_MESSAGES_COUNT, so
// the entry count and that constant must be changed together, and fewer entries would leave
// zero-filled entries at the end.
const std::array<TTextMessage, TEXT_MESSAGES_COUNT> TEXT_MESSAGES = {{
    {30001, "E_MUB_INIT_EXCEPTION", lmtError},
    {30002, "E_MUB_REGISTER_EXCEPTION", lmtError},
    {30003, "E_MUB_GENERAL_EXCEPTION", lmtError},
    {30004, "E_NO_DISPENSERINI_FOUND ", lmtError},
    {30005, "E_MUB_COMPORT_OPEN_ERROR ", lmtError},
    {31001, "E_ZARN_INTERFACE_ERROR", lmtError},
    {31002, "E_NO_COMMAND", lmtError},
    {31003, "E_INVALID_VERSION_EXTENSION", lmtError},
    {31004, "E_INVALID_MACHINE_EXTENSION", lmtError},
    {31005, "E_INVALID_FILL_EXTENSION", lmtError},
    {31006, "E_INVALID_PUMP", lmtError},
    {31007, "E_INVALID_RESET_COMMAND", lmtError},
    {31008, "E_INVALID_PURGE_COMMAND", lmtError},
    {31009, "E_INVALID_CLEAN_COMMAND", lmtError},
    {31010, "E_INVALID_FILE_FORMAT", lmtError},
    {31011, "E_INVALID_PARAM", lmtError},
    {31012, "E_INVALID_NUMBER_PARAMS", lmtError},
    {31013, "E_RECIPE_UNIT_NOT_DEFINED", lmtError},
    {31016, "E_INVALID_CANISTER_POSITION", lmtError},
    {31018, "E_TO_MUCH_DISPENSED", lmtError},
    {31019, "E_INVALID_STROKES", lmtError},
    {31020, "E_COLORANT_DROPS_BELOW_MINIMUM_LEVEL", lmtError},
    {31021, "E_COLORANT_DROPPED_BELOW_WARNING_LEVEL", lmtInformation},
    {31022, "E_MAX_DISENSE_AMOUNT", lmtError},
    {31023, "E_NOVALIDCOLORANT_INCANISTER", lmtError},
    {31024, "E_DISPENSER_INITIALIZE_FAILED", lmtError},
    {31025, "E_CONFIG_ERROR", lmtError},
    {31026, "E_DISPENSER_RESET_FAILED", lmtError},
    {31027, "E_CANISTER_NOT_AVAILABLE", lmtError},
    {31028, "E_CANISTER_COUNT_DIFFERENT", lmtWarning},
    {31029, "E_ZARN_HOST_COMM_ERROR", lmtError},
    {31030, "E_UNKNOWN_RECIPE_COLOR", lmtError},
    {31031, "W_CANISTER_BECOMES_INVALID", lmtWarning},
    {31032, "E_COLORANT_BELOW_MINIMUM_AMOUNT", lmtWarning},
    {31033, "E_COLORANT_DROPPED_BELOW_WARNING_LEVEL_REV_1", lmtWarning},
    {31101, "P_PLACE_CAN_TEXT", lmtInformation},
    {31102, "P_REMOVE_CAN_TEXT", lmtInformation},
    {31103, "P_STATUS_START_APPLICATION", lmtInformation},
    {31104, "P_STATUS_DISPENSER_INIT", lmtInformation},
    {31105, "P_STATUS_INITIALIZE_READY", lmtInformation},
    {31106, "P_STATUS_DISPENSER_RESET", lmtInformation},
    {31107, "P_USER_ABORTED", lmtInformation},
    {31108, "P_PROCES_POSITION_COLOR", lmtInformation},
    {31109, "P_PROCES_PURGING_COLOR", lmtInformation},
    {31110, "P_PROCES_CLEANING_COLOR", lmtInformation},
    {31111, "P_PROCES_DISPENSE_COLOR", lmtInformation},
    {31112, "P_PROCES_RECIRCULATE_COLOR", lmtInformation},
    {31113, "P_EMPTYCAN_INTO_CANISTER", lmtInformation},
}};

namespace {

// Section and key of the message file whose first two letters CheckDefaultErrorMessageFiles
// compares with the language in use.
constexpr const char* SEC_ERRORMESSAGES_GENERAL = "General";
constexpr const char* KEY_ERRORMESSAGES_LANGUAGE = "Language";
// Section holding the texts, keyed "<code>" or "<code>_<command>".
constexpr const char* SEC_ERRORMESSAGES_ERROR = "error";
// Returned by GetWindowsLanguage whenever the locale gives no usable language.
constexpr const char* FALLBACK_LOCALE_LANGUAGE = "ENU";
// Letters that end a placeholder in a message text.
constexpr std::string_view PLACEHOLDER_TYPES = "defgmnpsux";

// Guards only g_BaseDirOverride; an empty override means the default folder under the root is
// used.
std::mutex g_BaseDirLock;
std::string g_BaseDirOverride;

// Both sides go through UpperCase, so "en" and "EN" are equal.
bool SameNoCase(const std::string& a, const std::string& b) { return UpperCase(a) == UpperCase(b); }

// An empty text stays empty, so an empty directory is never turned into "/".
std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// The entry of dir named name in any case (exact spelling first); empty when there is none.
fs::path FindEntryNoCase(const fs::path& dir, const std::string& name, bool wantDir) {
  // Errors land in ec instead of throwing; an unreadable folder or a failed check ends the search
  // with an empty path.
  std::error_code ec;
  const fs::path exact = dir / name;
  if (wantDir ? fs::is_directory(exact, ec) : fs::is_regular_file(exact, ec)) return exact;
  // The scan returns the first match in directory order when several spellings of the name exist.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const bool isDir = it->is_directory(ec);
    if (isDir == wantDir && SameNoCase(it->path().filename().string(), name)) return it->path();
  }
  return {};
}

// Search order: language subfolder (when asked), then EN, then each remaining subfolder in
// directory order, then the base folder itself; empty when the base folder is missing or the name
// is empty.
std::string FindErrorFileFrom(const std::string& sName, bool withLanguage) {
  if (sName.empty()) return {};
  const fs::path base = GetErrorMessagesBaseDir();
  std::error_code ec;
  if (!fs::is_directory(base, ec)) return {};

  // Upper-case names of the subfolders already searched, so that the sweep below does not search
  // them twice.
  std::vector<std::string> tried;
  auto tryFolder = [&](const fs::path& folder) -> std::string {
    // An empty folder means the subfolder was not found; without this check dir / name would
    // become a path relative to the working directory.
    if (folder.empty()) return {};
    const fs::path file = FindEntryNoCase(folder, sName, false);
    return file.empty() ? std::string() : file.string();
  };
  auto trySubfolder = [&](const std::string& lang) -> std::string {
    tried.push_back(UpperCase(lang));
    return tryFolder(FindEntryNoCase(base, lang, true));
  };

  // Without the language, its subfolder is neither tried here nor recorded in tried, so the sweep
  // still reaches it.
  if (withLanguage) {
    if (std::string hit = trySubfolder(GetLanguageInUse()); !hit.empty()) return hit;
  }
  if (std::string hit = trySubfolder(DEFAULT_ERRORMESSAGES_LANGUAGE); !hit.empty()) return hit;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    const std::string name = UpperCase(it->path().filename().string());
    if (std::find(tried.begin(), tried.end(), name) != tried.end()) continue;
    if (std::string hit = tryFolder(it->path()); !hit.empty()) return hit;
  }
  // Last resort: files lying directly in the base folder, where CheckDefaultErrorMessageFiles
  // copies the language set.
  return tryFolder(base);
}

std::string FolderMissingText() {
  return "The folder '" + GetErrorMessagesBaseDir() + "' does not exists.";
}

// Turns an empty search result into EErrorMessagesNotFound carrying the folder text; DescribeCode
// catches it.
std::string FindDescriptionFile(bool withLanguage) {
  std::string file = FindErrorFileFrom(FILE_ERRORMESSAGES, withLanguage);
  if (file.empty()) throw EErrorMessagesNotFound(FolderMissingText());
  return file;
}

std::string LocaleName() {
  // A variable set to an empty value is skipped like an unset one.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// Text without '%' is returned without calling TryFormat; when TryFormat reports failure the raw
// text is kept rather than a partial result.
std::string FormatOrKeep(const std::string& text, const TFormatArgs& args) {
  if (text.find('%') == std::string::npos) return text;
  std::string out;
  return TryFormat(text, args, out) ? out : text;
}

}  // namespace

// ---- Folders and language -----------------------------------------------------------------------

std::string GetErrorMessagesBaseDir() {
  {
    // The lock covers only the read of the override; the default path is built outside it.
    std::lock_guard<std::mutex> lock(g_BaseDirLock);
    if (!g_BaseDirOverride.empty()) return g_BaseDirOverride;
  }
  // Recomputed on every call from getRootFolder, matching each folder name in any case.
  return WithSlash(ResolvePathNoCase(getRootFolder(), std::string(DIR_CONFIG) + "/" + DIR_ERRORMESSAGES));
}

void SetErrorMessagesBaseDir(const std::string& sDir) {
  std::lock_guard<std::mutex> lock(g_BaseDirLock);
  // Passing an empty text stores an empty override, which makes GetErrorMessagesBaseDir return the
  // default again.
  g_BaseDirOverride = WithSlash(sDir);
}

std::string GetWindowsLanguage(int kind) {
  (void)kind;  // the abbreviated name is the only kind this system asks for
  std::string locale = LocaleName();
  // "language[_territory][.codeset][@modifier]"
  locale = locale.substr(0, locale.find_first_of(".@"));
  // "C.UTF-8" reaches this test as "C" and so gives the fall-back.
  if (locale.empty() || locale == "C" || locale == "POSIX") return FALLBACK_LOCALE_LANGUAGE;
  const std::size_t sep = locale.find_first_of("_-");
  std::string language = locale.substr(0, sep);
  // The language part must be at least two letters: "english_GB" gives "EN" plus "G", i.e. "ENG";
  // "e_US" gives the fall-back.
  if (language.size() < 2 || !std::all_of(language.begin(), language.end(), [](unsigned char c) { return std::isalpha(c); }))
    return FALLBACK_LOCALE_LANGUAGE;
  std::string name = UpperCase(language.substr(0, 2));
  // The territory letter is added only when a letter follows the separator: "de_" and "de" both
  // give "DE".
  if (sep != std::string::npos && sep + 1 < locale.size() && std::isalpha(static_cast<unsigned char>(locale[sep + 1])))
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(locale[sep + 1])));
  return name;
}

// "ENU" becomes "EN"; a two-letter name such as "DE" is kept whole.
std::string GetLanguageInUse() { return GetWindowsLanguage(LOCALE_SABBREVLANGNAME).substr(0, 2); }

std::string FindErrorFile(const std::string& sName) { return FindErrorFileFrom(sName, true); }

std::string FindErrorFileEn(const std::string& sName) { return FindErrorFileFrom(sName, false); }

// Compares the language stored in the base folder's message file with the language in use, and on
// a mismatch or a missing file copies every regular file of the matching language subfolder into
// the base folder.
void CheckDefaultErrorMessageFiles() {
  try {
    const fs::path base = GetErrorMessagesBaseDir();
    const std::string language = GetLanguageInUse();
    const fs::path current = FindEntryNoCase(base, FILE_ERRORMESSAGES, false);
    if (!current.empty()) {
      TMemIniFile ini(current.string());
      const std::string setLanguage = ini.ReadString(SEC_ERRORMESSAGES_GENERAL, KEY_ERRORMESSAGES_LANGUAGE, "");
      // A missing Language key reads as empty and never matches, so the files are copied.
      if (SameNoCase(setLanguage.substr(0, 2), language)) return;
    }
    const fs::path source = FindEntryNoCase(base, language, true);
    // Without a subfolder for the language in use, the set already in the base folder stays as it
    // is.
    if (source.empty()) return;
    std::error_code ec;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code fileEc;
      if (!it->is_regular_file(fileEc)) continue;
      // Replace any spelling of the name in the folder; copy beside it first so that a reader
      // never sees a half-written file.
      const std::string name = it->path().filename().string();
      // Reuses an existing spelling so that, for example, "ShortDescription.ini" is overwritten
      // instead of a second file appearing beside it.
      fs::path target = FindEntryNoCase(base, name, false);
      if (target.empty()) target = base / name;
      // The manager and the device library run this at the same start-up: each copies under
      // a temporary name of its own.
      ReplaceFileCopy(target.string(), it->path().string(), ReplacementMode(target.string()));
    }
  } catch (...) {
    // Bringing the language set into place is a convenience; the lookups fall back on their own.
  }
}

// ---- Texts ----------------------------------------------------------------------------------------

std::string NoDescriptionText(int32_t code) {
  return "No error description found for error " + std::to_string(code) + ".";
}

std::string GetCodeDescription(int32_t code, int32_t command, const TFormatArgs& args) {
  const std::string file = FindDescriptionFile(true);
  TMemIniFile ini(file);
  // Code 31006 with command 4 uses key "31006_4" when it exists, else "31006".
  const std::string commandKey = std::to_string(code) + "_" + std::to_string(command);
  const std::string key = ini.ValueExists(SEC_ERRORMESSAGES_ERROR, commandKey) ? commandKey : std::to_string(code);
  std::string text = ini.ReadString(SEC_ERRORMESSAGES_ERROR, key, "");
  // A missing or empty text gives the fall-back sentence; the arguments are then not applied.
  if (text.empty()) return NoDescriptionText(code);
  return FormatOrKeep(text, args);
}

std::string GetCodeFileName(int32_t code, int32_t command) {
  // Code 31006 with command 4 tries only "31006_4.RTF"; with command 0 it tries "31006_0.RTF" and
  // then "31006.RTF".
  std::string file = FindErrorFile(std::to_string(code) + "_" + std::to_string(command) + ".RTF");
  if (file.empty() && command == 0) file = FindErrorFile(std::to_string(code) + ".RTF");
  return file;
}

rUDCPMessage GetUDCPMsgParm(int32_t code, const TFormatArgs& args) {
  // English-first lookup, and only the "<code>" key: the command code plays no part here.
  const std::string file = FindDescriptionFile(false);
  TMemIniFile ini(file);
  std::string text = ini.ReadString(SEC_ERRORMESSAGES_ERROR, std::to_string(code), "");
  // The fall-back sentence contains no '%', so the result has no parameters.
  if (text.empty()) text = NoDescriptionText(code);
  return GetUDCPTextParm(text, args);
}

// Example: "Pump %d holds %5.2f l" gives sMsgOrig "Pump $1$ holds $2$ l", and with two arguments
// sMsgParams holds each formatted alone.
rUDCPMessage GetUDCPTextParm(const std::string& sText, const TFormatArgs& args) {
  rUDCPMessage result;
  std::string text = sText;
  std::vector<std::string> placeholders;
  for (;;) {
    const std::size_t start = text.find('%');
    if (start == std::string::npos) break;
    std::size_t end = start + 1;
    while (end < text.size() && PLACEHOLDER_TYPES.find(text[end]) == std::string_view::npos) ++end;
    const std::string placeholder = text.substr(start, std::min(end + 1, text.size()) - start);
    // A lone '%' at the very end stops the scan and stays in the text.
    if (placeholder == "%") break;
    placeholders.push_back(placeholder);
    // The replacement has no '%', so each pass removes at least one and the loop ends.
    text.replace(start, placeholder.size(), "$" + std::to_string(placeholders.size()) + "$");
  }
  result.sMsgOrig = text;
  // Surplus arguments are ignored, and placeholders without an argument get no entry, so
  // sMsgParams can be shorter than the number of $n$ markers.
  for (std::size_t i = 0; i < placeholders.size() && i < args.size(); ++i) {
    std::string formatted;
    // A placeholder that does not fit its argument keeps its own text rather than failing the
    // whole message (the message usually travels inside an error being reported).
    if (!TryFormat(placeholders[i], {args[i]}, formatted)) formatted = placeholders[i];
    result.sMsgParams.push_back(formatted);
  }
  return result;
}

// ---- Exceptions -----------------------------------------------------------------------------------

namespace {

// Description and UDCP message of a code. Without message files the exception still carries its
// code (which is what reaches the host) and says why its text is missing.
void DescribeCode(int32_t code, int32_t cmdCode, const TFormatArgs& args, std::string& message, rUDCPMessage& udcp) {
  // When the description lookup fails, the message becomes that failure's text, such as the
  // missing-folder sentence.
  try {
    message = GetCodeDescription(code, cmdCode, args);
  } catch (const std::exception& e) {
    message = e.what();
  }
  try {
    udcp = GetUDCPMsgParm(code, args);
  } catch (const std::exception&) {
    // The fall-back is split without arguments.
    udcp = GetUDCPTextParm(NoDescriptionText(code));
  }
}

}  // namespace

// Delegates with command code 0 and no arguments.
QivException::QivException(int32_t code) : QivException(code, 0, TFormatArgs{}) {}

QivException::QivException(int32_t code, const TFormatArgs& args) : QivException(code, 0, args) {}

// The help context is the code itself; both texts are filled by DescribeCode.
QivException::QivException(int32_t code, int32_t cmdCode, const TFormatArgs& args)
    : FHelpContext(code), FErrorCode(code), FCmdCode(cmdCode) {
  DescribeCode(code, cmdCode, args, FMessage, rUDCPMsg);
}

// The plain message is split without arguments: placeholders become $n$ markers but no parameters
// are produced.
QivException::QivException(const std::string& message, int32_t code, int32_t cmdCode)
    : QivException(message, code, cmdCode, GetUDCPTextParm(message)) {}

QivException::QivException(const std::string& message, int32_t code, int32_t cmdCode, rUDCPMessage udcpMsg)
    : FMessage(message), FHelpContext(code), FErrorCode(code), FCmdCode(cmdCode), rUDCPMsg(std::move(udcpMsg)) {}
