// The manager's application settings: load with migration of old keys, save, exchange file names.
#include "ZarnSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "GeneralUtils.h"
#include "IniFile.h"
#include "InterfaceCodes.h"
#include "OrvaneUtils.h"
#include "QivLogFunctions.h"
#include "QivUnits.h"
#include "Registry.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* LOG_SOURCE = "TZarnSettings";

// Keys of earlier versions that are removed on load.
constexpr const char* OLD_KEY_CONFIRM_DISPENSE = "ConfirmDispense";
constexpr const char* OLD_KEY_CLEAN_TYPE = "CleanType";
constexpr const char* OLD_KEY_CLEAN_DELAY = "CleanDelay";
constexpr const char* OLD_KEY_PREF_TABLE_TURNS = "PREF_TABLE_TURNS";
// These two keys are deleted from the paintmaker section, not the general one; MigrateOldKeys
// removes them there.
constexpr const char* OLD_KEY_SHOTS_UNIT = "SHOTS_UNIT";
constexpr const char* OLD_KEY_SHOTS_FRACTION = "SHOTS_FRACTION";

// The can names of the can-name list, by index.
const std::vector<std::string>& CanNames() {
  // The stored can-name index is a position in this list of six entries (0..5); GetCanName checks
  // the index against the list's size, and SetCanName looks a name up here to find its position.
  static const std::vector<std::string> names = {"can", "cup", "bucket", "container", "", ""};
  return names;
}

// Turns every backslash into a forward slash, e.g. "cmd\in.txt" becomes "cmd/in.txt", so the paths
// from the ini file and the registry can be joined and tested with '/' below.
std::string Slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// An empty text stays empty, so an unset folder never becomes "/", which FullPath would treat as
// an absolute path.
std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// Lower-cases the extension, dot included, so "MUB.INI" gives ".ini" and CheckDispenserIni matches
// files of any case; the lambda takes unsigned char because tolower needs a value in that range.
std::string LowerExt(const fs::path& p) {
  std::string e = p.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

void DeleteKeyIfPresent(TIniFile& f, const char* section, const char* key) {
  if (f.ValueExists(section, key)) f.DeleteKey(section, key);
}

// An enumeration stored as an integer: a value outside its range reads as the default.
template <class TEnum>
TEnum ReadEnum(const TIniFile& f, const char* section, const char* key, TEnum def, int maxValue) {
  // The accepted range is 0..maxValue. With doDispenser as the default and doRecipe as the
  // maximum, a stored -1 or 7 reads as doDispenser.
  const int v = f.ReadInteger(section, key, static_cast<int>(def));
  return (v < 0 || v > maxValue) ? def : static_cast<TEnum>(v);
}

// Writes a status-level log line under this file's source name; LogSettings uses it for the
// summary written after loading.
void Status(const std::string& msg) { Log(ltStatus, LOG_SOURCE, msg); }

}  // namespace

// Only stores the arguments and turns on buffered saving; nothing is read until AfterConstruction
// runs.
TZarnSettings::TZarnSettings(int ID, std::string sIniFileName) : TIniBasedBaseClass(ID, std::move(sIniFileName)) {
  // One save of about fifty keys touches no other object's file: collect it and write once.
  FBufferedSave = true;
}

TZarnSettings::~TZarnSettings() = default;

// Sets the defaults before the read because ReadIniItems passes many current field values as the
// fallbacks of its reads. Both units are created first because MigrateOldKeys and ReadIniItems
// call into them without a null check.
void TZarnSettings::AfterConstruction() {
  FLargeVolUnit = std::make_unique<TUnit>();
  FSmallVolUnit = std::make_unique<TUnit>();
  FCurrentUserLevel = ulOperator;
  FExtraColourantInfo = false;
  FExtraCanInfo = false;
  FScaleReadDelay = DEFAULT_SCALE_READ_DELAY_MS;
  FShowValueCleaning = false;
  FDialogAutoHide = DEFAULT_DIALOG_AUTOHIDE_S;
  FColorantDisplayVariant = DEFAULT_COLORANT_DISPLAY_VARIANT;
  FCanInfoDisplayVariant = 0;
  FRecircBeforeDispenseEnabled = false;
  FRecircBeforeDispenseTimes = DEFAULT_RECIRC_TIMES;
  FRecircBeforeDispensePercentage = DEFAULT_BEFORE_DISPENSE_PERCENTAGE;
  FStirBeforeDispenseEnabled = false;
  FStirBeforeDispenseTime = DEFAULT_STIR_TIMES;
  FStirBeforeDispensePercentage = DEFAULT_BEFORE_DISPENSE_PERCENTAGE;
  FAirRemoveEnabled = true;
  FAirRemoveTimes = DEFAULT_AIR_REMOVE_TIMES;
  FMarabuBaseType = DEFAULT_MARABU_BASE_TYPE;
  FUseScale = false;
  FShowVolumeInCalibration = false;
  // Reads the file through ReadIniItems, which also migrates old keys and saves the result back.
  TIniBasedBaseClass::AfterConstruction();
  // Runs after the read so the log shows the loaded values rather than the defaults.
  LogSettings();
}

// ---- Load and save ------------------------------------------------------------------------------

void TZarnSettings::MigrateOldKeys(TIniFile& f) {
  // Runs before any current key is read, so the values moved here (the units and the can-name
  // index) are found under their new names by the reads that follow.
  DeleteKeyIfPresent(f, SEC_GENERAL, OLD_KEY_CONFIRM_DISPENSE);
  DeleteKeyIfPresent(f, SEC_GENERAL, OLD_KEY_CLEAN_TYPE);
  DeleteKeyIfPresent(f, SEC_GENERAL, OLD_KEY_CLEAN_DELAY);
  DeleteKeyIfPresent(f, SEC_GENERAL, OLD_KEY_PREF_TABLE_TURNS);
  // The old section is read as a large unit, written under the current section and erased.
  // ReadIniItems reads the unit again from the new section later.
  if (f.SectionExists(FILLUNIT)) {
    FLargeVolUnit->ReadIniFile(f, FILLUNIT, usLarge);
    FLargeVolUnit->WriteIniFile(f, SEC_LARGE_VOL_UNIT);
    f.EraseSection(FILLUNIT);
  }
  if (f.SectionExists(SHOTUNIT)) {
    FSmallVolUnit->ReadIniFile(f, SHOTUNIT, usSmall);
    FSmallVolUnit->WriteIniFile(f, SEC_SMALL_VOL_UNIT);
    f.EraseSection(SHOTUNIT);
  }
  DeleteKeyIfPresent(f, SEC_PAINTMAKER, OLD_KEY_SHOTS_UNIT);
  DeleteKeyIfPresent(f, SEC_PAINTMAKER, OLD_KEY_SHOTS_FRACTION);
  // The can-name index moves from the default section to the general one. The value read here also
  // becomes the fallback of the later read from the general section.
  if (f.ValueExists(SEC_DEFAULT, KEY_CAN_NAME_INDEX)) {
    FCanNameIndex = f.ReadInteger(SEC_DEFAULT, KEY_CAN_NAME_INDEX, 0);
    f.WriteInteger(SEC_GENERAL, KEY_CAN_NAME_INDEX, FCanNameIndex);
    f.DeleteKey(SEC_DEFAULT, KEY_CAN_NAME_INDEX);
  }
  // Erased only after the index has been moved out, so whatever else is left in the old default
  // section is dropped.
  if (f.SectionExists(SEC_DEFAULT)) f.EraseSection(SEC_DEFAULT);
}

void TZarnSettings::ReadIniItems(TIniFile& f) {
  std::error_code ec;
  // A missing file is only logged. Every read then falls back to its default, and the save at the
  // end of this method writes those values out.
  if (!fs::exists(FIniFileName, ec))
    Log(ltWarning, LOG_SOURCE, "Settings file " + FIniFileName + " not found, using the defaults");

  MigrateOldKeys(f);

  FConfirmPlaceCan = f.ReadBool(SEC_GENERAL, KEY_CONFIRM_PLACE_CAN, false);
  FDispenseOrder = ReadEnum(f, SEC_GENERAL, KEY_DISPENSE_ORDER, doDispenser, doRecipe);
  FDispenserFileName = f.ReadString(SEC_GENERAL, KEY_MUB_CONFIG_FILE_SETTING, "");
  FCircuitFileName = f.ReadString(SEC_GENERAL, KEY_CIRCUIT_CONFIG_FILE_SETTING, DEFAULT_CIRCUIT_FILE);
  FUDCP = f.ReadBool(SEC_UDCP, KEY_ENABLE, false);
  // The folder comes from the registry on every load; SaveIniItems never writes it to the ini
  // file.
  ReadUDCPDirectoryFromRegistry();
  // The UDCP file names are fixed constants, not ini keys, and are filled in by position. The
  // getters below append them to the UDCP folder.
  FUDCPSettings = {UDCP_COMMAND, UDCP_COMMANDSIG, UDCP_BUSY,    UDCP_RESULT,     UDCP_RESULTSIG, UDCP_ABORT,
                   UDCP_ABORTSIG, UDCP_MESSAGE,   UDCP_MESSAGESIG, UDCP_REPLY,   UDCP_REPLYSIG};
  // SetCommandFile and SetBusyFileName create the folder of their file at once; SetSilentMode also
  // notifies the SettingsChanged listener.
  SetCommandFile(f.ReadString(SEC_FLINK, KEY_FLINK_FILE, ""));
  SetBusyFileName(f.ReadString(SEC_GENERAL, KEY_FENDRAL_BUSY_FILE, ""));
  SetSilentMode(f.ReadBool(SEC_FLINK, KEY_SILENT_MODE, false));
  SetDeleteResultFile(f.ReadBool(SEC_FLINK, KEY_AUTO_DELETE_RESULT_FILE, false));

  FCleanTime = f.ReadInteger(SEC_GENERAL, KEY_CLEAN_TIME, DEFAULT_CLEAN_TIME_S);
  // Stored with forward slashes but still relative; DispenseLogFile resolves it against the root
  // folder on each call.
  FDispenseLogFile = Slashes(f.ReadString(SEC_FLINK, KEY_DISPENSE_LOG, ""));
  FPreferredMovement = ReadEnum(f, SEC_GENERAL, KEY_PREF_MOVE_ABSOLUTE, MA_FREE, MA_LINEAR);
  FLastPurgedMorningProgramCanister = f.ReadInteger(SEC_GENERAL, KEY_MORNING_PROGRAM, 0);
  FHideCanisterNumberForOperator = f.ReadInteger(SEC_GENERAL, KEY_HIDE_CANISTER_NUMBER, 0);
  FCanNameIndex = f.ReadInteger(SEC_GENERAL, KEY_CAN_NAME_INDEX, FCanNameIndex);
  FDialogAutoHide = f.ReadInteger(SEC_GENERAL, KEY_DIALOG_AUTOHIDE, FDialogAutoHide);
  FColorantDisplayVariant = f.ReadInteger(SEC_GENERAL, KEY_COLORANT_DISPLAY_VARIANT, FColorantDisplayVariant);
  FMandatoryRefillBatch = f.ReadBool(SEC_GENERAL, KEY_MANDATORY_REFILL_BATCH, false);
  FCanInfoDisplayVariant = f.ReadInteger(SEC_GENERAL, KEY_CAN_INFO_DISPLAY_VARIANT, FCanInfoDisplayVariant);
  FDisplayTop = f.ReadInteger(SEC_FRM, KEY_TOP, 0);
  FDisplayLeft = f.ReadInteger(SEC_FRM, KEY_LEFT, 0);
  // These are stored as TDateTime numbers; RunMorningProgramNow and ForceMorningProgramNow compare
  // only their whole-day parts.
  FMorningProgramLastRun = f.ReadFloat(SEC_MORNING_PROGRAM, KEY_LAST_RUN, 0);
  FMorningProgramLastIgnored = f.ReadFloat(SEC_MORNING_PROGRAM, KEY_LAST_IGNORED, 0);
  FMorningProgramEnabled = f.ReadBool(SEC_MORNING_PROGRAM, KEY_ENABLED, false);
  FMorningProgramPeriodDays = f.ReadInteger(SEC_MORNING_PROGRAM, KEY_PERIOD_DAYS, DEFAULT_MORNING_PERIOD_DAYS);
  FMorningProgramMaxDaysAllowed = f.ReadInteger(SEC_MORNING_PROGRAM, KEY_MAX_DAYS_ALLOWED, DEFAULT_MORNING_MAX_DAYS);
  FExtraColourantInfo = f.ReadBool(SEC_GENERAL, KEY_COLOR_INFO, FExtraColourantInfo);
  FExtraCanInfo = f.ReadBool(SEC_GENERAL, KEY_CAN_INFO, FExtraCanInfo);
  FScaleReadDelay = f.ReadInteger(SEC_GENERAL, KEY_SCALE_READ_DELAY, FScaleReadDelay);
  FShowValueCleaning = f.ReadBool(SEC_GENERAL, KEY_SHOW_VALVE, FShowValueCleaning);
  FLargeVolUnit->ReadIniFile(f, SEC_LARGE_VOL_UNIT, usLarge);
  FSmallVolUnit->ReadIniFile(f, SEC_SMALL_VOL_UNIT, usSmall);
  FRecircBeforeDispenseEnabled = f.ReadBool(SEC_RECIRC_BEFORE_DISPENSE, KEY_ENABLED, FRecircBeforeDispenseEnabled);
  FRecircBeforeDispenseTimes = f.ReadInteger(SEC_RECIRC_BEFORE_DISPENSE, KEY_TIMES, FRecircBeforeDispenseTimes);
  SetRecircBeforeDispensePercentage(
      f.ReadInteger(SEC_RECIRC_BEFORE_DISPENSE, KEY_PERCENTAGE, FRecircBeforeDispensePercentage));
  FStirBeforeDispenseEnabled = f.ReadBool(SEC_STIR_BEFORE_DISPENSE, KEY_ENABLED, FStirBeforeDispenseEnabled);
  FStirBeforeDispenseTime = f.ReadInteger(SEC_STIR_BEFORE_DISPENSE, KEY_TIMES, FStirBeforeDispenseTime);
  SetStirBeforeDispensePercentage(
      f.ReadInteger(SEC_STIR_BEFORE_DISPENSE, KEY_PERCENTAGE, FStirBeforeDispensePercentage));
  FAirRemoveEnabled = f.ReadBool(SEC_AIR_REMOVE, KEY_ENABLED, FAirRemoveEnabled);
  FAirRemoveTimes = f.ReadInteger(SEC_AIR_REMOVE, KEY_TIMES, FAirRemoveTimes);
  {
    // The value is read as an int and kept only when it fits 0..255; e.g. 300 or -1 leaves the
    // value set in AfterConstruction.
    const int baseType = f.ReadInteger(SEC_MARABU, KEY_BASE_TYPE, FMarabuBaseType);
    if (baseType >= 0 && baseType <= UINT8_MAX) FMarabuBaseType = static_cast<uint8_t>(baseType);
  }
  FUseScale = f.ReadBool(SEC_GENERAL, KEY_USE_SCALE, FUseScale);
  FStroke = f.ReadInteger(SEC_GENERAL, KEY_STROKE, 0);
  FPrinter = f.ReadString(SEC_PRINT, KEY_PRINTER, DEFAULT_PRINTER);
  FCopyCount = f.ReadInteger(SEC_PRINT, KEY_COPY_COUNT, DEFAULT_COPY_COUNT);
  FTemplate = f.ReadString(SEC_PRINT, KEY_TEMPLATE, "");
  FAutomaticPrint = f.ReadBool(SEC_PRINT, KEY_AUTOMATIC_PRINT, false);
  FEnablePrint = f.ReadBool(SEC_PRINT, KEY_ENABLE_PRINT, true);
  FMergeProgram = f.ReadString(SEC_PRINT, KEY_MERGE_PROGRAM, DEFAULT_MERGE_PROGRAM);
  FPrintProgram = f.ReadString(SEC_PRINT, KEY_PRINT_PROGRAM, DEFAULT_PRINT_PROGRAM);
  FPrinterListProgram = f.ReadString(SEC_PRINT, KEY_PRINTER_LIST_PROGRAM, DEFAULT_PRINTER_LIST_PROGRAM);
  FStressTest = f.ReadBool(SEC_GENERAL, KEY_STRESS_TEST, false);
  FUseSemicolonInRefillLog = f.ReadBool(SEC_GENERAL, KEY_USE_SEMICOLON_IN_REFILL_LOG, false);
  FShowVolumeInCalibration = f.ReadBool(SEC_GENERAL, KEY_SHOW_VOLUME_IN_CALIBRATION, FShowVolumeInCalibration);
  // When the paintmaker section is absent, the generic unit name keeps its previous value instead
  // of being cleared.
  if (f.SectionExists(SEC_PAINTMAKER)) FGenericUnit = f.ReadString(SEC_PAINTMAKER, KEY_UNIT, "");

  // The same reading as the device library's service window: one source of codes.
  const TAccessCodes codes = ReadAccessCodes(f);
  FAccessCodeExternalService = codes.ExternalService;
  FAccessCodeOrvaneService = codes.OrvaneService;
  FAccessCodeDeveloper = codes.Developer;

  // May adopt a dispenser file and save once more. It raises EDispenserConfig when the configured
  // file is missing and the dispenser folder holds more than one .ini file.
  CheckDispenserIni();
  // Writes the loaded and migrated state back at once, so the defaults of missing keys end up in
  // the file. This runs inside the read, and because FBufferedSave is set it goes through an
  // in-memory copy that replaces the file once.
  SaveToIni();
}

// Several values read on load are not written by this method: the merge, print and printer-list
// programs, the stress-test, semicolon and show-volume flags, the generic unit and the access
// codes. The file keeps its own text for those keys.
void TZarnSettings::SaveIniItems(TIniFile& f) {
  f.WriteBool(SEC_GENERAL, KEY_CONFIRM_PLACE_CAN, FConfirmPlaceCan);
  f.WriteInteger(SEC_GENERAL, KEY_DISPENSE_ORDER, static_cast<int>(FDispenseOrder));
  f.WriteString(SEC_GENERAL, KEY_MUB_CONFIG_FILE_SETTING, FDispenserFileName);
  f.WriteString(SEC_GENERAL, KEY_CIRCUIT_CONFIG_FILE_SETTING, FCircuitFileName);
  f.WriteString(SEC_GENERAL, KEY_FENDRAL_BUSY_FILE, FBusyFileName);
  f.WriteString(SEC_FLINK, KEY_FLINK_FILE, FCommandFile);
  f.WriteBool(SEC_FLINK, KEY_SILENT_MODE, FSilentMode);
  f.WriteBool(SEC_FLINK, KEY_AUTO_DELETE_RESULT_FILE, FDeleteResultFile);
  f.WriteInteger(SEC_GENERAL, KEY_CLEAN_TIME, FCleanTime);
  f.WriteString(SEC_FLINK, KEY_DISPENSE_LOG, FDispenseLogFile);
  f.WriteInteger(SEC_GENERAL, KEY_PREF_MOVE_ABSOLUTE, static_cast<int>(FPreferredMovement));
  f.WriteInteger(SEC_GENERAL, KEY_MORNING_PROGRAM, FLastPurgedMorningProgramCanister);
  f.WriteInteger(SEC_GENERAL, KEY_HIDE_CANISTER_NUMBER, FHideCanisterNumberForOperator);
  f.WriteInteger(SEC_GENERAL, KEY_CAN_NAME_INDEX, FCanNameIndex);
  f.WriteInteger(SEC_GENERAL, KEY_DIALOG_AUTOHIDE, FDialogAutoHide);
  f.WriteInteger(SEC_GENERAL, KEY_COLORANT_DISPLAY_VARIANT, FColorantDisplayVariant);
  f.WriteBool(SEC_GENERAL, KEY_MANDATORY_REFILL_BATCH, FMandatoryRefillBatch);
  f.WriteInteger(SEC_GENERAL, KEY_CAN_INFO_DISPLAY_VARIANT, FCanInfoDisplayVariant);
  // These sections are written only where the installation has them.
  if (f.SectionExists(SEC_FRM)) {
    f.WriteInteger(SEC_FRM, KEY_TOP, FDisplayTop);
    f.WriteInteger(SEC_FRM, KEY_LEFT, FDisplayLeft);
  }
  if (f.SectionExists(SEC_MORNING_PROGRAM)) {
    f.WriteFloat(SEC_MORNING_PROGRAM, KEY_LAST_RUN, FMorningProgramLastRun);
    f.WriteFloat(SEC_MORNING_PROGRAM, KEY_LAST_IGNORED, FMorningProgramLastIgnored);
    f.WriteBool(SEC_MORNING_PROGRAM, KEY_ENABLED, FMorningProgramEnabled);
    f.WriteInteger(SEC_MORNING_PROGRAM, KEY_PERIOD_DAYS, FMorningProgramPeriodDays);
    f.WriteInteger(SEC_MORNING_PROGRAM, KEY_MAX_DAYS_ALLOWED, FMorningProgramMaxDaysAllowed);
  }
  f.WriteBool(SEC_GENERAL, KEY_COLOR_INFO, FExtraColourantInfo);
  f.WriteBool(SEC_GENERAL, KEY_CAN_INFO, FExtraCanInfo);
  f.WriteInteger(SEC_GENERAL, KEY_SCALE_READ_DELAY, FScaleReadDelay);
  f.WriteBool(SEC_GENERAL, KEY_SHOW_VALVE, FShowValueCleaning);
  if (FLargeVolUnit) FLargeVolUnit->WriteIniFile(f, SEC_LARGE_VOL_UNIT);
  if (FSmallVolUnit) FSmallVolUnit->WriteIniFile(f, SEC_SMALL_VOL_UNIT);
  if (f.SectionExists(SEC_RECIRC_BEFORE_DISPENSE)) {
    f.WriteBool(SEC_RECIRC_BEFORE_DISPENSE, KEY_ENABLED, FRecircBeforeDispenseEnabled);
    f.WriteInteger(SEC_RECIRC_BEFORE_DISPENSE, KEY_TIMES, FRecircBeforeDispenseTimes);
    f.WriteInteger(SEC_RECIRC_BEFORE_DISPENSE, KEY_PERCENTAGE, FRecircBeforeDispensePercentage);
  }
  if (f.SectionExists(SEC_STIR_BEFORE_DISPENSE)) {
    f.WriteBool(SEC_STIR_BEFORE_DISPENSE, KEY_ENABLED, FStirBeforeDispenseEnabled);
    f.WriteInteger(SEC_STIR_BEFORE_DISPENSE, KEY_TIMES, FStirBeforeDispenseTime);
    f.WriteInteger(SEC_STIR_BEFORE_DISPENSE, KEY_PERCENTAGE, FStirBeforeDispensePercentage);
  }
  if (f.SectionExists(SEC_AIR_REMOVE)) {
    f.WriteBool(SEC_AIR_REMOVE, KEY_ENABLED, FAirRemoveEnabled);
    f.WriteInteger(SEC_AIR_REMOVE, KEY_TIMES, FAirRemoveTimes);
  }
  if (f.SectionExists(SEC_MARABU)) f.WriteInteger(SEC_MARABU, KEY_BASE_TYPE, FMarabuBaseType);
  f.WriteBool(SEC_GENERAL, KEY_USE_SCALE, FUseScale);
  f.WriteInteger(SEC_GENERAL, KEY_STROKE, FStroke);
  f.WriteBool(SEC_UDCP, KEY_ENABLE, FUDCP);
  f.WriteString(SEC_PRINT, KEY_PRINTER, FPrinter);
  f.WriteInteger(SEC_PRINT, KEY_COPY_COUNT, FCopyCount);
  f.WriteString(SEC_PRINT, KEY_TEMPLATE, FTemplate);
  f.WriteBool(SEC_PRINT, KEY_AUTOMATIC_PRINT, FAutomaticPrint);
  f.WriteBool(SEC_PRINT, KEY_ENABLE_PRINT, FEnablePrint);
}

// When the registry holds no value, the folder stays as it was. A found path gets forward slashes
// and a trailing slash, e.g. "D:\Udcp" becomes "D:/Udcp/".
void TZarnSettings::ReadUDCPDirectoryFromRegistry() {
  std::string path;
  if (RegistryReadString(REG_KEY_UDCP, REG_VALUE_COMMAND_PATH, path)) SetUDCPDirectory(WithSlash(Slashes(path)));
}

// ---- Paths ----------------------------------------------------------------------------------------

std::string TZarnSettings::FullPath(const std::string& sPath) {
  // An empty path stays empty, so an unset file resolves to nothing. A path starting with '/' is
  // returned as is; any other path is appended to getRootFolder() with no separator added.
  if (sPath.empty()) return {};
  const std::string p = Slashes(sPath);
  if (!p.empty() && p.front() == '/') return p;
  return getRootFolder() + p;
}

// Creates every missing folder on the way to a file; a bare file name has no parent and needs
// nothing. A failure is only logged, so the setters do not throw for a folder that cannot be made.
void TZarnSettings::ForceFolderOf(const std::string& sFile) {
  const fs::path folder = fs::path(sFile).parent_path();
  if (folder.empty()) return;
  std::error_code ec;
  // create_directories answers false without an error when the folder already exists, so only a
  // set error code is logged.
  if (!fs::exists(folder, ec) && !fs::create_directories(folder, ec) && ec)
    Log(ltWarning, LOG_SOURCE, "Unable to create the folder " + folder.string() + ": " + ec.message());
}

// Keeps the path in its stored, possibly relative form, which is what SaveIniItems writes back;
// only the folder is created, resolved against the root.
void TZarnSettings::SetCommandFile(const std::string& sPath) {
  FCommandFile = Slashes(sPath);
  ForceFolderOf(FullPath(FCommandFile));
}

void TZarnSettings::SetBusyFileName(const std::string& sPath) {
  FBusyFileName = Slashes(sPath);
  ForceFolderOf(FullPath(FBusyFileName));
}

void TZarnSettings::SetDispenseLogFile(const std::string& sPath) {
  FDispenseLogFile = Slashes(sPath);
  ForceFolderOf(FullPath(FDispenseLogFile));
}

// The folder always ends with '/' so the getters can append the fixed file names directly. An
// empty folder skips the creation.
void TZarnSettings::SetUDCPDirectory(const std::string& sPath) {
  FUDCPDirectory = WithSlash(Slashes(sPath));
  if (FUDCPDirectory.empty()) return;
  std::error_code ec;
  const std::string full = FullPath(FUDCPDirectory);
  if (!fs::exists(full, ec) && !fs::create_directories(full, ec) && ec)
    Log(ltWarning, LOG_SOURCE, "Unable to create the folder " + full + ": " + ec.message());
}

std::string TZarnSettings::DispenseLogFile() const { return FullPath(FDispenseLogFile); }

// Gives the folder of the native command file with a trailing '/', e.g. root + "cmd/in.txt" gives
// root + "cmd/". It is empty when no command file is set, and the native result, abort, message
// and reply names are then returned without a folder.
std::string TZarnSettings::GetCommandFolder() const {
  const std::string full = FullPath(FCommandFile);
  if (full.empty()) return {};
  return WithSlash(fs::path(full).parent_path().string());
}

std::string TZarnSettings::GetCommandFile() const {
  // In UDCP mode every exchange file is a fixed name in the UDCP folder. Otherwise the configured
  // command and busy files are used, and the other files sit beside the command file.
  return FUDCP ? FullPath(FUDCPDirectory + FUDCPSettings.Command) : FullPath(FCommandFile);
}
// Signal files exist only in UDCP mode; in native mode each signal getter answers an empty name.
std::string TZarnSettings::GetCommandSignal() const {
  return FUDCP ? FullPath(FUDCPDirectory + FUDCPSettings.CommandSig) : std::string();
}
std::string TZarnSettings::GetBusyFileName() const {
  return FUDCP ? FullPath(FUDCPDirectory + FUDCPSettings.Busy) : FullPath(FBusyFileName);
}
std::string TZarnSettings::GetResultFile() const {
  return FUDCP ? FullPath(FUDCPDirectory + FUDCPSettings.Result) : GetCommandFolder() + NATIVE_RESULT_FILE;
}
std::string TZarnSettings::GetResultSignal() const {
  return FUDCP ? FullPath(FUDCPDirectory + FUDCPSettings.ResultSig) : std::string();
}
std::string TZarnSettings::GetAbortFile() const {
  return FUDCP ? FullPath(FUDCPDirectory + FUDCPSettings.Abort) : GetCommandFolder() + NATIVE_ABORT_FILE;
}
std::string TZarnSettings::GerAbortSignal() const {
  return FUDCP ? FullPath(FUDCPDirectory + FUDCPSettings.AbortSig) : std::string();
}
std::string TZarnSettings::GetMessageFile() const {
  return FUDCP ? FullPath(FUDCPDirectory + FUDCPSettings.Message) : GetCommandFolder() + NATIVE_MESSAGE_FILE;
}
std::string TZarnSettings::GetMessageSignal() const {
  return FUDCP ? FullPath(FUDCPDirectory + FUDCPSettings.MessageSig) : std::string();
}
std::string TZarnSettings::GetMessageReplyFile() const {
  return FUDCP ? FullPath(FUDCPDirectory + FUDCPSettings.Reply) : GetCommandFolder() + NATIVE_REPLY_FILE;
}
std::string TZarnSettings::GetReplySignal() const {
  return FUDCP ? FullPath(FUDCPDirectory + FUDCPSettings.ReplySig) : std::string();
}
// The temporary message file stays beside the native command file in both modes.
std::string TZarnSettings::GetTempMessageFile() const { return GetCommandFolder() + NATIVE_TEMP_MESSAGE_FILE; }

std::string TZarnSettings::DispenserFile() const { return getDispenserFolder() + FDispenserFileName; }

std::string TZarnSettings::CircuitFile() const { return getDispenserFolder() + FCircuitFileName; }

// Uses the dispenser file name without its extension, an underscore and the refill-log name, all
// in the dispenser folder; e.g. "mub.ini" gives the folder + "mub_" + REFILL_LOG.
std::string TZarnSettings::RefillLogFile() const {
  return getDispenserFolder() + fs::path(FDispenserFileName).replace_extension().string() + "_" + REFILL_LOG;
}

// Removes every occurrence of the extension text, not only the final one: "mub.ini" gives "mub"
// and "b.ini.ini" gives "b". The match is case-sensitive.
std::string TZarnSettings::DispenserName() const {
  const std::string ext = fs::path(FDispenserFileName).extension().string();
  std::string name = FDispenserFileName;
  if (ext.empty()) return name;
  for (std::size_t pos; (pos = name.find(ext)) != std::string::npos;) name.erase(pos, ext.size());
  return name;
}

// A configured file that exists is kept. Otherwise the dispenser folder is scanned for .ini files
// of any case: with none the name stays as it is, with exactly one that file is adopted and saved,
// and with several EDispenserConfig is raised. An unreadable folder ends the scan with what was
// found so far, without an exception.
void TZarnSettings::CheckDispenserIni() {
  std::error_code ec;
  if (!FDispenserFileName.empty() && fs::is_regular_file(DispenserFile(), ec)) return;
  std::vector<std::string> candidates;
  for (fs::directory_iterator it(getDispenserFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    if (it->is_regular_file(fileEc) && LowerExt(it->path()) == ".ini") candidates.push_back(it->path().filename().string());
  }
  if (candidates.empty()) return;
  if (candidates.size() > 1) throw EDispenserConfig(E_MUB_DISPENSERFILE_NOTFOUND);
  FDispenserFileName = candidates.front();
  SaveToIni();
}

// ---- Other operations -----------------------------------------------------------------------------

void TZarnSettings::FireSettingsChanged() {
  // Lets SetSilentMode and SetUDCPMode tell the listener about a flag change without writing the
  // file; without a listener nothing is called.
  if (!FSettingsChanged) return;
  try {
    FSettingsChanged(this);
  } catch (...) {
    // The owner's reaction never undoes the change of the flag.
  }
}

void TZarnSettings::SetSilentMode(bool b) {
  FSilentMode = b;
  FireSettingsChanged();
}

// From the next call on, this switches every file and signal getter between the UDCP and the
// native names.
void TZarnSettings::SetUDCPMode(bool b) {
  FUDCP = b;
  FireSettingsChanged();
}

std::string TZarnSettings::GetVersionStr() const { return GetVersionString(""); }

// Drops the dots and parses the rest, e.g. "3.1.5" gives 315. Because stoi stops at the first
// non-digit, "3.1.5b" also gives 315. A text that does not start with a number, or whose number is
// out of the int range, gives 0.
int TZarnSettings::GetVersionInt() const {
  std::string digits = GetVersionStr();
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  try {
    return std::stoi(digits);
  } catch (const std::exception&) {
    return 0;
  }
}

TUnit* TZarnSettings::GetHarbillFactor() const { return AllUnits.GetUnitsByName(UNIT_NAME_HARBILL); }

TUnit* TZarnSettings::GetGenericFactor() const { return AllUnits.GetUnitsByName(FGenericUnit); }

// Throws std::out_of_range for an index outside the list, e.g. 9 read from the file.
std::string TZarnSettings::GetCanName() const {
  const auto& names = CanNames();
  if (FCanNameIndex < 0 || FCanNameIndex >= static_cast<int>(names.size())) throw std::out_of_range("Invalid Canname Index");
  return names[static_cast<std::size_t>(FCanNameIndex)];
}

// The match is exact and case-sensitive. An empty name is refused, so the empty entries of the
// list can be reached only through the stored index.
void TZarnSettings::SetCanName(const std::string& sName) {
  const auto& names = CanNames();
  const auto it = std::find(names.begin(), names.end(), sName);
  if (sName.empty() || it == names.end()) throw std::invalid_argument("CanName " + sName + " not found in base list");
  FCanNameIndex = static_cast<int>(it - names.begin());
}

// Releases any earlier lock before creating the new one, so two lock objects never exist at once,
// even for the same name. Without a busy file name no lock is made.
void TZarnSettings::CreateBusyFile() {
  const std::string name = GetBusyFileName();
  if (name.empty()) return;
  FBusyFile.reset();
  FBusyFile = std::make_unique<TSimpleLockfile>(name);
}

void TZarnSettings::DeleteBusyFile() { FBusyFile.reset(); }

// Only the operator level gets the configured value; every other level sees 0.
int TZarnSettings::getHideCanisterNumberForOperator() const {
  return FCurrentUserLevel == ulOperator ? FHideCanisterNumberForOperator : 0;
}

// Works on whole days, the floor of each TDateTime. It answers false on the day the run was
// ignored; otherwise the run is due once the period in days has passed. E.g. last run on day 100,
// period 1, now 101.3: 101 − 100 = 1 ≥ 1, so true.
bool TZarnSettings::RunMorningProgramNow(TDateTime Now) const {
  if (!FMorningProgramEnabled) return false;
  const double today = std::floor(Now);
  if (today == std::floor(FMorningProgramLastIgnored)) return false;
  return today - std::floor(FMorningProgramLastRun) >= FMorningProgramPeriodDays;
}

// The gap must be strictly more than the maximum: with the last run on day 100 and a maximum of 3,
// the run is forced from day 104 on. An ignored day does not matter here.
bool TZarnSettings::ForceMorningProgramNow(TDateTime Now) const {
  if (!FMorningProgramEnabled) return false;
  return std::floor(Now) - std::floor(FMorningProgramLastRun) > FMorningProgramMaxDaysAllowed;
}

// DISPLAY_CENTERED in a stored coordinate centres the form; any other value is used as stored. The
// screen and the form are halved separately, e.g. a screen of 1025 and a form of 300 give 512 −
// 150 = 362.
void TZarnSettings::PrepareDisplaySettings(int ScreenWidth, int ScreenHeight, int FormWidth, int FormHeight, int& Left,
                                           int& Top) const {
  // Halves round to even, as the toolkit's Round does.
  auto half = [](int v) { return static_cast<int>(std::nearbyint(v / 2.0)); };
  Left = FDisplayLeft == DISPLAY_CENTERED ? half(ScreenWidth) - half(FormWidth) : FDisplayLeft;
  Top = FDisplayTop == DISPLAY_CENTERED ? half(ScreenHeight) - half(FormHeight) : FDisplayTop;
}

// The result file is logged in its resolved UDCP or native form; the other paths are logged as
// stored.
void TZarnSettings::LogSettings() const {
  Status("Version: " + std::to_string(GetVersionInt()));
  Status("DispenserFile: " + FDispenserFileName);
  Status("BusyFile: " + FBusyFileName);
  Status("CommandFile: " + FCommandFile);
  Status("ResultFile: " + GetResultFile());
  Status("DispenseLogFile: " + FDispenseLogFile);
  Status("Silentmode: " + std::to_string(FSilentMode ? 1 : 0));
  Status("UDCP: " + std::to_string(FUDCP ? 1 : 0));
  Status("UDCP Path: " + FUDCPDirectory);
  Status("Confirm Can: " + std::to_string(FConfirmPlaceCan ? 1 : 0));
}

// Passes the password, nUserLevel and the three access codes read on load to getUserLevel, in that
// order.
TUserLevel TZarnSettings::UserLevelForCode(const std::string& sPassword, TUserLevel nUserLevel) const {
  return getUserLevel(sPassword, nUserLevel, {FAccessCodeExternalService, FAccessCodeOrvaneService, FAccessCodeDeveloper});
}
