// The manager's application settings: its options in memory, their ini file, and the names of
// the files of the command-file exchange with the host in native and UDCP mode.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "DateTime.h"
#include "IniBasedBaseClasses.h"
#include "ORVANE_PROTOCOL.h"
#include "OrvaneTypes.h"

// Holds the manager's options in memory and moves them to and from an ini file through the
// TIniBasedBaseClass hooks ReadIniItems and SaveIniItems. It also turns the stored exchange-file
// settings into full paths for the command-file protocol with the host. AfterConstruction must run
// first: it creates the two volume units, sets defaults, reads and rewrites the file and logs the
// result, so the unit pointers are null before it runs. The exchange getters give names for either
// mode: the fixed UDCP names kept in TUDCPSettings, or the native names placed beside the
// configured command file. The busy file is an owned TSimpleLockfile, and BusyFileHeld reports
// whether one is present.
class TUnit;
// Both classes are only declared here, which is enough for the raw pointers and unique_ptr members
// below but not for inline code that would call into them.
class TSimpleLockfile;

// ---- Sections and keys of the settings file ---------------------------------------------------
inline constexpr const char* SEC_GENERAL = "General";
// Section names are the literal text looked up in the file, so changing one leaves values already
// stored under the old name unread.
inline constexpr const char* SEC_DEFAULT = "Default";
inline constexpr const char* SEC_FLINK = "FLink";
inline constexpr const char* SEC_FRM = "FrmWizard";
inline constexpr const char* SEC_MORNING_PROGRAM = "MorningProgram";
inline constexpr const char* SEC_PAINTMAKER = "Paintmaker";
inline constexpr const char* SEC_RECIRC_BEFORE_DISPENSE = "RecircBeforeDispense";
inline constexpr const char* SEC_STIR_BEFORE_DISPENSE = "StirBeforeDispense";
inline constexpr const char* SEC_AIR_REMOVE = "AirRemove";
inline constexpr const char* SEC_UDCP = "UDCP";
inline constexpr const char* SEC_MARABU = "Marabu";
inline constexpr const char* SEC_PRINT = "Print";
inline constexpr const char* SEC_LARGE_VOL_UNIT = "LargeVolUnit";
inline constexpr const char* SEC_SMALL_VOL_UNIT = "SmallVolUnit";
// Access codes of the user levels (read only; built-in values are the defaults).
inline constexpr const char* SEC_ACCESS_CODES = "AccessCodes";

// Key strings are likewise matched against the text in the file, so their spelling and case must
// stay as they are for existing files to keep working.
inline constexpr const char* KEY_CONFIRM_PLACE_CAN = "ConfirmPlaceCan";
inline constexpr const char* KEY_DISPENSE_ORDER = "DispenseOrder";
inline constexpr const char* KEY_MUB_CONFIG_FILE_SETTING = "MubConfigFile";
inline constexpr const char* KEY_CIRCUIT_CONFIG_FILE_SETTING = "CircuitConfigFile";
inline constexpr const char* KEY_FENDRAL_BUSY_FILE = "FendralBusyFile";
inline constexpr const char* KEY_FLINK_FILE = "FLinkFile";
inline constexpr const char* KEY_SILENT_MODE = "SilentMode";
inline constexpr const char* KEY_AUTO_DELETE_RESULT_FILE = "AutoDeleteResultFile";
inline constexpr const char* KEY_CLEAN_TIME = "CleanTime";
inline constexpr const char* KEY_DISPENSE_LOG = "DispenseLog";
inline constexpr const char* KEY_PREF_MOVE_ABSOLUTE = "PREF_MOVE_ABSOLUTE";
// This key contains a space, as KEY_STRESS_TEST does, and the space is part of the name that is
// matched.
inline constexpr const char* KEY_MORNING_PROGRAM = "Morning Program";
inline constexpr const char* KEY_HIDE_CANISTER_NUMBER = "HideCanisterNumber";
inline constexpr const char* KEY_CAN_NAME_INDEX = "CAN_NAME_INDEX";
inline constexpr const char* KEY_DIALOG_AUTOHIDE = "DialogAutoHide";
inline constexpr const char* KEY_COLORANT_DISPLAY_VARIANT = "ColorantDisplayVariant";
inline constexpr const char* KEY_MANDATORY_REFILL_BATCH = "MandatoryRefillBatch";
inline constexpr const char* KEY_CAN_INFO_DISPLAY_VARIANT = "CanInfoDisplayVariant";
inline constexpr const char* KEY_TOP = "Top";
inline constexpr const char* KEY_LEFT = "Left";
inline constexpr const char* KEY_LAST_RUN = "LastRun";
inline constexpr const char* KEY_LAST_IGNORED = "LastIgnored";
inline constexpr const char* KEY_PERIOD_DAYS = "PeriodDays";
inline constexpr const char* KEY_MAX_DAYS_ALLOWED = "MaxDaysAllowed";
inline constexpr const char* KEY_COLOR_INFO = "ColorInfo";
inline constexpr const char* KEY_CAN_INFO = "CanInfo";
inline constexpr const char* KEY_SCALE_READ_DELAY = "ScaleReadDelay";
inline constexpr const char* KEY_SHOW_VALVE = "ShowValve";
// KEY_ENABLED and KEY_ENABLE are two different keys, and a value stored under one is not found
// under the other.
inline constexpr const char* KEY_ENABLED = "Enabled";
inline constexpr const char* KEY_ENABLE = "Enable";
inline constexpr const char* KEY_TIMES = "Times";
inline constexpr const char* KEY_PERCENTAGE = "Percentage";
inline constexpr const char* KEY_BASE_TYPE = "BaseType";
inline constexpr const char* KEY_USE_SCALE = "UseScale";
inline constexpr const char* KEY_STROKE = "Stroke";
inline constexpr const char* KEY_PRINTER = "Printer";
inline constexpr const char* KEY_COPY_COUNT = "Copy_count";
inline constexpr const char* KEY_TEMPLATE = "Template";
inline constexpr const char* KEY_AUTOMATIC_PRINT = "Automatic_print";
inline constexpr const char* KEY_ENABLE_PRINT = "Enable_print";
// The label programs (read only, never written back): gLabels' batch merger, the CUPS print
// command and the CUPS destination lister.
inline constexpr const char* KEY_MERGE_PROGRAM = "MergeProgram";
inline constexpr const char* KEY_PRINT_PROGRAM = "PrintProgram";
inline constexpr const char* KEY_PRINTER_LIST_PROGRAM = "PrinterListProgram";
inline constexpr const char* KEY_STRESS_TEST = "Stress Test";
inline constexpr const char* KEY_USE_SEMICOLON_IN_REFILL_LOG = "UseSemicolonInRefillLog";
inline constexpr const char* KEY_SHOW_VOLUME_IN_CALIBRATION = "ShowVolumeInCalibration";
inline constexpr const char* KEY_UNIT = "Unit";
inline constexpr const char* KEY_ACCESS_EXTERNAL_SERVICE = "ExternalService";
inline constexpr const char* KEY_ACCESS_ORVANE_SERVICE = "OrvaneService";
inline constexpr const char* KEY_ACCESS_DEVELOPER = "Developer";
inline constexpr const char* FILLUNIT = "FillUnit";
inline constexpr const char* SHOTUNIT = "ShotUnit";
inline constexpr const char* REFILL_LOG = "refill.csv";

// Fixed exchange file names of UDCP mode.
inline constexpr const char* UDCP_COMMAND = "cmd.dat";
inline constexpr const char* UDCP_COMMANDSIG = "cmd.sig";
inline constexpr const char* UDCP_BUSY = "busy.flg";
inline constexpr const char* UDCP_RESULT = "result.dat";
inline constexpr const char* UDCP_RESULTSIG = "result.sig";
inline constexpr const char* UDCP_ABORT = "abort.dat";
inline constexpr const char* UDCP_ABORTSIG = "abort.sig";
inline constexpr const char* UDCP_MESSAGE = "msg.dat";
inline constexpr const char* UDCP_MESSAGESIG = "msg.sig";
inline constexpr const char* UDCP_REPLY = "reply.dat";
inline constexpr const char* UDCP_REPLYSIG = "reply.sig";

// Exchange file names of native mode, beside the command file.
inline constexpr const char* NATIVE_RESULT_FILE = "Results.dat";
inline constexpr const char* NATIVE_ABORT_FILE = "Abort.flg";
inline constexpr const char* NATIVE_MESSAGE_FILE = "Msg.dat";
inline constexpr const char* NATIVE_REPLY_FILE = "MsgReply.dat";
inline constexpr const char* NATIVE_TEMP_MESSAGE_FILE = "TmpMsg.dat";

// Where the UDCP exchange folder is registered (local-machine hive).
inline constexpr const char* REG_KEY_UDCP = "SOFTWARE\\UDCP";
// The C++ literal holds an escaped backslash, so the registry path is SOFTWARE, one backslash,
// UDCP; REG_VALUE_COMMAND_PATH names the value beneath that key.
inline constexpr const char* REG_VALUE_COMMAND_PATH = "CommandPath";

// Defaults of the settings file.
inline constexpr const char* DEFAULT_CIRCUIT_FILE = "ConfigCircuits.ini";
// The member initialisers at the end of the class use these constants, so an object already holds
// these values before any file is read.
inline constexpr const char* DEFAULT_PRINTER = "default";
inline constexpr const char* DEFAULT_MERGE_PROGRAM = "glabels-3-batch";
inline constexpr const char* DEFAULT_PRINT_PROGRAM = "lp";
inline constexpr const char* DEFAULT_PRINTER_LIST_PROGRAM = "lpstat";
inline constexpr int DEFAULT_CLEAN_TIME_S = 10;
inline constexpr int DEFAULT_DIALOG_AUTOHIDE_S = 5;
inline constexpr int DEFAULT_COLORANT_DISPLAY_VARIANT = 4;
inline constexpr int DEFAULT_SCALE_READ_DELAY_MS = 1000;
inline constexpr int DEFAULT_MORNING_PERIOD_DAYS = 2;
inline constexpr int DEFAULT_MORNING_MAX_DAYS = 4;
inline constexpr int DEFAULT_RECIRC_TIMES = 3;
inline constexpr int DEFAULT_STIR_TIMES = 5;
inline constexpr int DEFAULT_BEFORE_DISPENSE_PERCENTAGE = 50;
// This is the upper limit that both percentage setters apply with std::min, for example 150 is
// stored as 100 while 40 is stored unchanged.
inline constexpr int MAX_PERCENTAGE = 100;
inline constexpr int DEFAULT_AIR_REMOVE_TIMES = 1;
inline constexpr int DEFAULT_MARABU_BASE_TYPE = 1;
inline constexpr int DEFAULT_COPY_COUNT = 1;
// Window position that centres the dialog on the screen.
inline constexpr int DISPLAY_CENTERED = -1;

// Unit names looked up in the list of known units.
inline constexpr const char* UNIT_NAME_HARBILL = "US Shot 1/192";

// The eleven fixed names of UDCP mode, set on every load.
struct TUDCPSettings {
  // There is one string per UDCP_ constant above, in the same order, and FUDCPSettings holds this
  // object's copy.
  std::string Command, CommandSig, Busy, Result, ResultSig, Abort, AbortSig, Message, MessageSig, Reply, ReplySig;
};

// Paths in the file may be relative: they are taken relative to the installation root, so an
// installation keeps its exchange, busy and log files inside its own folders wherever it lies.
// The file keeps the text as written; the Get... functions answer full paths.
class TZarnSettings : public TIniBasedBaseClass {
 public:
  // After construction every option still has its member initialiser, because the file is read
  // only in AfterConstruction.
  TZarnSettings(int ID, std::string sIniFileName);
  // The destructor is declared here rather than defaulted inline because the unique_ptr members of
  // TUnit and TSimpleLockfile can only delete them where those types are complete.
  ~TZarnSettings() override;

  // Creates the units, sets the defaults, reads (and saves) the file, logs the settings.
  void AfterConstruction() override;

  // ---- Exchange files (full paths; empty signal name: no signal file is used) ----
  std::string GetCommandFile() const;
  // These getters return a fresh std::string on each call, unlike the option accessors further
  // down, which return references to the stored text.
  std::string GetCommandSignal() const;
  std::string GetBusyFileName() const;
  std::string GetResultFile() const;
  std::string GetResultSignal() const;
  std::string GetAbortFile() const;
  std::string GerAbortSignal() const;
  // This forwards to GerAbortSignal, so both names give the same result and only GerAbortSignal
  // needs changing.
  std::string GetAbortSignal() const { return GerAbortSignal(); }
  std::string GetMessageFile() const;
  std::string GetMessageSignal() const;
  std::string GetMessageReplyFile() const;
  std::string GetReplySignal() const;
  std::string GetTempMessageFile() const;
  // Folder of the native command file with a trailing "/" (empty when none is configured).
  std::string GetCommandFolder() const;

  // ---- Dispenser files ----
  std::string DispenserFile() const;
  std::string CircuitFile() const;
  std::string RefillLogFile() const;
  std::string DispenserName() const;
  // Fills in the dispenser file name when exactly one candidate exists; raises
  // EDispenserConfig 30004 when several exist and none is configured (or it is missing).
  void CheckDispenserIni();

  // ---- Version ----
  std::string GetVersionStr() const;
  int GetVersionInt() const;

  // ---- Units ----
  TUnit* LargeVolUnit() const { return FLargeVolUnit.get(); }
  // The returned pointers stay owned by this object through unique_ptr, so callers must not delete
  // them or keep them past its lifetime. They are null before AfterConstruction.
  TUnit* SmallVolUnit() const { return FSmallVolUnit.get(); }
  // "US Shot 1/192" and the paint maker's unit from the list of known units, or null.
  TUnit* GetHarbillFactor() const;
  TUnit* GetGenericFactor() const;

  // ---- Can name ----
  std::string GetCanName() const;
  void SetCanName(const std::string& sName);

  // ---- Busy file ----
  void CreateBusyFile();
  void DeleteBusyFile();
  // This is true exactly while FBusyFile owns a lock file object, and false from construction
  // until one is created.
  bool BusyFileHeld() const { return FBusyFile != nullptr; }

  // ---- Morning program (now: date-time, days since 30-12-1899) ----
  bool RunMorningProgramNow(TDateTime Now) const;
  // Now uses the same day scale as FMorningProgramLastRun and FMorningProgramLastIgnored, whose
  // stored default of 0 is 30-12-1899 itself, long before any real date.
  bool ForceMorningProgramNow(TDateTime Now) const;

  // Position of a window of the given size on a screen of the given size (-1 settings centre it).
  void PrepareDisplaySettings(int ScreenWidth, int ScreenHeight, int FormWidth, int FormHeight, int& Left,
                              int& Top) const;

  void LogSettings() const;

  // The user level that an access code gives (see getUserLevel); the codes come from the
  // settings file, the built-in codes being the defaults. The code itself is never logged.
  TUserLevel UserLevelForCode(const std::string& sPassword, TUserLevel nUserLevel) const;

  // ---- Options ----
  bool ConfirmPlaceCan() const { return FConfirmPlaceCan; }
  // The inline setters in this block only assign the member and write nothing to the file.
  // SetBusyFileName, SetUDCPMode, SetUDCPDirectory, SetSilentMode, SetCommandFile and
  // SetDispenseLogFile have their bodies elsewhere.
  void SetConfirmPlaceCan(bool b) { FConfirmPlaceCan = b; }
  const std::string& DispenserFileName() const { return FDispenserFileName; }
  void SetDispenserFileName(const std::string& s) { FDispenserFileName = s; }
  const std::string& CircuitFileName() const { return FCircuitFileName; }
  void SetCircuitFileName(const std::string& s) { FCircuitFileName = s; }
  // This returns the path text as written, which may be relative, while GetBusyFileName answers
  // the full path.
  const std::string& BusyFileName() const { return FBusyFileName; }
  void SetBusyFileName(const std::string& sPath);
  bool UDCP() const { return FUDCP; }
  void SetUDCPMode(bool b);
  const std::string& UDCPDirectory() const { return FUDCPDirectory; }
  void SetUDCPDirectory(const std::string& sPath);
  const TUDCPSettings& UDCPSettings() const { return FUDCPSettings; }
  bool SilentMode() const { return FSilentMode; }
  void SetSilentMode(bool b);
  // This is the text as stored, which may be relative, while GetCommandFile returns the full path.
  const std::string& CommandFile() const { return FCommandFile; }
  void SetCommandFile(const std::string& sPath);
  bool DeleteResultFile() const { return FDeleteResultFile; }
  void SetDeleteResultFile(bool b) { FDeleteResultFile = b; }
  int CanNameIndex() const { return FCanNameIndex; }
  void SetCanNameIndex(int n) { FCanNameIndex = n; }
  // There is no public setter, so only this class's own members change this flag, for example
  // while reading the file; UseSemicolonInRefillLog works the same way.
  bool StressTest() const { return FStressTest; }
  int CleanTime() const { return FCleanTime; }
  void SetCleanTime(int n) { FCleanTime = n; }
  TDispenseOrder DispenseOrder() const { return FDispenseOrder; }
  void SetDispenseOrder(TDispenseOrder o) { FDispenseOrder = o; }
  const std::string& DispenseLogFileName() const { return FDispenseLogFile; }
  // DispenseLogFileName returns the stored text by reference, while this returns a newly built
  // string by value.
  std::string DispenseLogFile() const;
  void SetDispenseLogFile(const std::string& sPath);
  bool MandatoryRefillBatch() const { return FMandatoryRefillBatch; }
  void SetMandatoryRefillBatch(bool b) { FMandatoryRefillBatch = b; }
  bool UseSemicolonInRefillLog() const { return FUseSemicolonInRefillLog; }
  // This level lives only in memory and starts as ulOperator. getHideCanisterNumberForOperator
  // reads it, so its answer changes whenever SetCurrentUserLevel is called.
  TUserLevel CurrentUserLevel() const { return FCurrentUserLevel; }
  void SetCurrentUserLevel(TUserLevel l) { FCurrentUserLevel = l; }
  int DisplayTop() const { return FDisplayTop; }
  void SetDisplayTop(int n) { FDisplayTop = n; }
  int DisplayLeft() const { return FDisplayLeft; }
  void SetDisplayLeft(int n) { FDisplayLeft = n; }
  T_MOVE_ABSOLUTE PreferredMovement() const { return FPreferredMovement; }
  void SetPreferredMovement(T_MOVE_ABSOLUTE m) { FPreferredMovement = m; }
  const std::string& GenericUnit() const { return FGenericUnit; }
  void SetGenericUnit(const std::string& s) { FGenericUnit = s; }
  int LastPurgedMorningProgramCanister() const { return FLastPurgedMorningProgramCanister; }
  void SetLastPurgedMorningProgramCanister(int n) { FLastPurgedMorningProgramCanister = n; }
  int HideCanisterNumberForOperatorSetting() const { return FHideCanisterNumberForOperator; }
  void SetHideCanisterNumberForOperator(int n) { FHideCanisterNumberForOperator = n; }
  // The setting when the current user is an operator, else 0.
  int getHideCanisterNumberForOperator() const;
  bool MorningProgramEnabled() const { return FMorningProgramEnabled; }
  void SetMorningProgramEnabled(bool b) { FMorningProgramEnabled = b; }
  TDateTime MorningProgramLastRun() const { return FMorningProgramLastRun; }
  void SetMorningProgramLastRun(TDateTime d) { FMorningProgramLastRun = d; }
  TDateTime MorningProgramLastIgnored() const { return FMorningProgramLastIgnored; }
  void SetMorningProgramLastIgnored(TDateTime d) { FMorningProgramLastIgnored = d; }
  int MorningProgramPeriodDays() const { return FMorningProgramPeriodDays; }
  void SetMorningProgramPeriodDays(int n) { FMorningProgramPeriodDays = n; }
  int MorningProgramMaxDaysAllowed() const { return FMorningProgramMaxDaysAllowed; }
  void SetMorningProgramMaxDaysAllowed(int n) { FMorningProgramMaxDaysAllowed = n; }
  bool ExtraColourantInfo() const { return FExtraColourantInfo; }
  void SetExtraColourantInfo(bool b) { FExtraColourantInfo = b; }
  bool ExtraCanInfo() const { return FExtraCanInfo; }
  void SetExtraCanInfo(bool b) { FExtraCanInfo = b; }
  int ScaleReadDelay() const { return FScaleReadDelay; }
  void SetScaleReadDelay(int n) { FScaleReadDelay = n; }
  bool ShowValueCleaning() const { return FShowValueCleaning; }
  void SetShowValueCleaning(bool b) { FShowValueCleaning = b; }
  int RecircBeforeDispenseTimes() const { return FRecircBeforeDispenseTimes; }
  void SetRecircBeforeDispenseTimes(int n) { FRecircBeforeDispenseTimes = n; }
  bool RecircBeforeDispenseEnabled() const { return FRecircBeforeDispenseEnabled; }
  void SetRecircBeforeDispenseEnabled(bool b) { FRecircBeforeDispenseEnabled = b; }
  int RecircBeforeDispensePercentage() const { return FRecircBeforeDispensePercentage; }
  // Only the upper bound is applied, so for example 120 stores 100 while 30 stores 30;
  // SetStirBeforeDispensePercentage works the same way.
  void SetRecircBeforeDispensePercentage(int n) { FRecircBeforeDispensePercentage = std::min(n, MAX_PERCENTAGE); }
  bool UseScale() const { return FUseScale; }
  void SetUseScale(bool b) { FUseScale = b; }
  bool ShowVolumeInCalibration() const { return FShowVolumeInCalibration; }
  void SetShowVolumeInCalibration(bool b) { FShowVolumeInCalibration = b; }
  bool AirRemoveEnabled() const { return FAirRemoveEnabled; }
  void SetAirRemoveEnabled(bool b) { FAirRemoveEnabled = b; }
  int AirRemoveTimes() const { return FAirRemoveTimes; }
  void SetAirRemoveTimes(int n) { FAirRemoveTimes = n; }
  uint8_t MarabuBaseType() const { return FMarabuBaseType; }
  // The parameter is uint8_t, so an int argument converts modulo 256, for example 257 arrives as
  // 1.
  void SetMarabuBaseType(uint8_t n) { FMarabuBaseType = n; }
  bool StirBeforeDispenseEnabled() const { return FStirBeforeDispenseEnabled; }
  void SetStirBeforeDispenseEnabled(bool b) { FStirBeforeDispenseEnabled = b; }
  int StirBeforeDispenseTime() const { return FStirBeforeDispenseTime; }
  void SetStirBeforeDispenseTime(int n) { FStirBeforeDispenseTime = n; }
  int StirBeforeDispensePercentage() const { return FStirBeforeDispensePercentage; }
  void SetStirBeforeDispensePercentage(int n) { FStirBeforeDispensePercentage = std::min(n, MAX_PERCENTAGE); }
  int DialogAutoHide() const { return FDialogAutoHide; }
  void SetDialogAutoHide(int n) { FDialogAutoHide = n; }
  int ColorantDisplayVariant() const { return FColorantDisplayVariant; }
  void SetColorantDisplayVariant(int n) { FColorantDisplayVariant = n; }
  int CanInfoDisplayVariant() const { return FCanInfoDisplayVariant; }
  void SetCanInfoDisplayVariant(int n) { FCanInfoDisplayVariant = n; }
  const std::string& Printer() const { return FPrinter; }
  void SetPrinter(const std::string& s) { FPrinter = s; }
  int CopyCount() const { return FCopyCount; }
  void SetCopyCount(int n) { FCopyCount = n; }
  const std::string& Template() const { return FTemplate; }
  void SetTemplate(const std::string& s) { FTemplate = s; }
  bool AutomaticPrint() const { return FAutomaticPrint; }
  void SetAutomaticPrint(bool b) { FAutomaticPrint = b; }
  bool EnablePrint() const { return FEnablePrint; }
  void SetEnablePrint(bool b) { FEnablePrint = b; }
  // These three have no setters and keep their DEFAULT_ program names unless the file supplies
  // other text.
  const std::string& MergeProgram() const { return FMergeProgram; }
  const std::string& PrintProgram() const { return FPrintProgram; }
  const std::string& PrinterListProgram() const { return FPrinterListProgram; }
  int Stroke() const { return FStroke; }
  void SetStroke(int n) { FStroke = n; }

 protected:
  // Both hooks work on a TIniFile that the caller opens and owns, so they neither open nor close
  // the file themselves.
  void SaveIniItems(TIniFile& f) override;
  void ReadIniItems(TIniFile& f) override;

 private:
  void MigrateOldKeys(TIniFile& f);
  void ReadUDCPDirectoryFromRegistry();
  void FireSettingsChanged();
  // A path of the file as a full path (relative ones below the installation root).
  static std::string FullPath(const std::string& sPath);
  static void ForceFolderOf(const std::string& sFile);

  // Each initialiser below is the option's value from construction until the file is read.
  bool FConfirmPlaceCan = false;
  std::string FDispenserFileName;
  std::string FCircuitFileName = DEFAULT_CIRCUIT_FILE;
  std::string FBusyFileName;
  bool FUDCP = false;
  std::string FUDCPDirectory;
  TUDCPSettings FUDCPSettings;
  bool FSilentMode = false;
  std::string FCommandFile;
  bool FDeleteResultFile = false;
  int FCanNameIndex = 0;
  bool FStressTest = false;
  // This is null while no busy file is held. The lock file object is destroyed with this settings
  // object or when the pointer is reset.
  std::unique_ptr<TSimpleLockfile> FBusyFile;
  int FCleanTime = DEFAULT_CLEAN_TIME_S;
  TDispenseOrder FDispenseOrder = doDispenser;
  // Both unit pointers start null and are only filled by AfterConstruction, per its comment.
  std::unique_ptr<TUnit> FLargeVolUnit;
  std::unique_ptr<TUnit> FSmallVolUnit;
  std::string FDispenseLogFile;
  bool FMandatoryRefillBatch = false;
  bool FUseSemicolonInRefillLog = false;
  // The default is the lowest level, so code that reads it before any login treats the user as an
  // operator.
  TUserLevel FCurrentUserLevel = ulOperator;
  int FDisplayTop = 0;
  int FDisplayLeft = 0;
  T_MOVE_ABSOLUTE FPreferredMovement = MA_FREE;
  std::string FGenericUnit;
  int FLastPurgedMorningProgramCanister = 0;
  int FHideCanisterNumberForOperator = 0;
  bool FMorningProgramEnabled = false;
  // A zero here is day 0 of the 30-12-1899 scale, so a program that was never run looks as if its
  // last run was on that date.
  TDateTime FMorningProgramLastRun = 0;
  TDateTime FMorningProgramLastIgnored = 0;
  int FMorningProgramPeriodDays = DEFAULT_MORNING_PERIOD_DAYS;
  int FMorningProgramMaxDaysAllowed = DEFAULT_MORNING_MAX_DAYS;
  bool FExtraColourantInfo = false;
  bool FExtraCanInfo = false;
  int FScaleReadDelay = DEFAULT_SCALE_READ_DELAY_MS;
  bool FShowValueCleaning = false;
  int FRecircBeforeDispenseTimes = DEFAULT_RECIRC_TIMES;
  bool FRecircBeforeDispenseEnabled = false;
  int FRecircBeforeDispensePercentage = DEFAULT_BEFORE_DISPENSE_PERCENTAGE;
  bool FUseScale = false;
  bool FShowVolumeInCalibration = false;
  // FAirRemoveEnabled and FEnablePrint are the only boolean options that default to true; every
  // other flag starts false.
  bool FAirRemoveEnabled = true;
  int FAirRemoveTimes = DEFAULT_AIR_REMOVE_TIMES;
  uint8_t FMarabuBaseType = DEFAULT_MARABU_BASE_TYPE;
  bool FStirBeforeDispenseEnabled = false;
  int FStirBeforeDispenseTime = DEFAULT_STIR_TIMES;
  int FStirBeforeDispensePercentage = DEFAULT_BEFORE_DISPENSE_PERCENTAGE;
  int FDialogAutoHide = DEFAULT_DIALOG_AUTOHIDE_S;
  int FColorantDisplayVariant = DEFAULT_COLORANT_DISPLAY_VARIANT;
  int FCanInfoDisplayVariant = 0;
  // The printer default is the text "default" from DEFAULT_PRINTER, not an empty string.
  std::string FPrinter = DEFAULT_PRINTER;
  int FCopyCount = DEFAULT_COPY_COUNT;
  std::string FTemplate;
  bool FAutomaticPrint = false;
  bool FEnablePrint = true;
  std::string FMergeProgram = DEFAULT_MERGE_PROGRAM;
  std::string FPrintProgram = DEFAULT_PRINT_PROGRAM;
  std::string FPrinterListProgram = DEFAULT_PRINTER_LIST_PROGRAM;
  // FStroke has no DEFAULT_ constant and starts at 0.
  int FStroke = 0;
  // Access codes of the levels above operator; read from the file, never written or logged.
  std::string FAccessCodeExternalService;
  std::string FAccessCodeOrvaneService;
  std::string FAccessCodeDeveloper;
};
