// Command files and recipes: the common model behind every host file format, the shared line
// splitter and parameter checks, the recipe with its preparation against the canisters, and
// the dispatch of a validated command to the controller's handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Format.h"
#include "StrUtils.h"

class TZarnSettings;
class TCanister;
class TEventLoop;

using TStringList = std::vector<std::string>;

// ---- Command file model ---------------------------------------------------------------

enum TZarnCommand : uint8_t {
  cmdNone = 0,
  cmdRecipe = 1,
  cmdFormulaCheck = 2,
  cmdServiceWindow = 3,
  cmdVersion = 4,
  cmdReset = 5,
  cmdMachineInfo = 6,
  cmdPurge = 7,
  cmdClean = 8,
  cmdFillCanister = 9,
  cmdShutDown = 10,
  cmdEmpty = 11,
  cmdSetCanCol = 12
};

enum TVersionInfo : uint8_t { viNone = 0, viZarn = 1, viMub = 2, viDCB = 3 };
enum TMachineInfo : uint8_t { miNone = 0, miFeatures = 1, miPumpCount = 2, miCanisterCount = 3, miCanisterInfo = 4 };
enum TFillCanisterCommand : uint8_t { fcNone = 0, fcPrepare = 1, fcAdd = 2, fcSet = 3 };
enum TCommandFileType : uint8_t {
  cfZarnDef = 0,
  cfHarbill = 1,
  cfColorComposer = 2,
  cfPaintMaker_Generic = 3,
  cfJotun = 4,
  cfMarabu = 5,
  cfItaltinto = 6,
  cfUDCP = 7
};

// Whether carrying out the command needs the machine (in UDCP mode this decides whether the
// automatic tasks are suspended for it).
bool IsDispenserNeeded(TZarnCommand Command, TFillCanisterCommand fcCmd);

// ---- Recipe model -----------------------------------------------------------------------

enum TDispenseType : uint8_t { dtDispense = 0, dtPurge = 1, dtRecirculate = 2 };

// Tags a command file entered into the recipe; element n is bit n of the set.
enum TRecipeTag : uint8_t { cWGH = 0, cUNT = 1, cLQT = 2, cPRD = 3, cBAS = 4, cCAN = 5, cCNT = 6, cLOG = 7 };

// Mirrors the manager's dispense-order setting (doDispenser 0, doRecipe 1).
inline constexpr int RECIPE_ORDER_DISPENSER = 0;
inline constexpr int RECIPE_ORDER_RECIPE = 1;

inline constexpr int USER_LEVEL_OPERATOR = 2;

// The settings that command files and recipes use, taken from the application settings once
// when a command file or recipe is made (defaults without settings object).
struct TCommandSettings {
  bool UDCP = false;
  int DispenseOrder = RECIPE_ORDER_DISPENSER;
  int PreferredMovement = 0;  // MA_FREE 0, MA_LEFT 1, MA_RIGHT 2, MA_LINEAR 3
  int CanInfoDisplayVariant = 0;
  int MarabuBaseType = 1;
  bool HasHarbillFactor = false;  // the unit "US Shot 1/192" exists
  double HarbillFactor = 0;
  bool HasGenericFactor = false;  // the generic paint-maker unit exists
  double GenericFactor = 0;
  std::string SettingsFile;  // the application settings file ("DISPENSER"/"mlPerWhole")
  std::string CommandFile;   // deleted with its ".bak" copy when a recipe names a bad canister
  // The user level of a host's access code, starting from the operator level (none: operator).
  std::function<int(const std::string& sCode)> UserLevelForCode;
  int UserLevelFor(const std::string& sCode) const {
    return UserLevelForCode ? UserLevelForCode(sCode) : USER_LEVEL_OPERATOR;
  }
};
TCommandSettings CommandSettingsOf(const TZarnSettings* pZarnConfig);

// What recipe preparation and command validation need from the dispenser: the canister model
// and the canister count the controller is configured for. The dispenser facade provides it;
// TCanistersRecipeSource (DispenserRecipeSource.h) adapts the canister list.
class IRecipeCanisterSource {
 public:
  virtual ~IRecipeCanisterSource() = default;
  // Canister count of the dispenser configuration (the controller's count).
  virtual int ConfiguredCanisterCount() const = 0;
  // Number of canisters in the canister list (numbers 1..count).
  virtual int CanisterListCount() const = 0;
  virtual TCanister* FindCanister(int Number) = 0;
  // The canister list's choice for a recipe colorant; an empty code finds nothing.
  virtual TCanister* BestCanisterForColor(const std::string& sCode, double DispVolume_uL) = 0;
  virtual int CanisterNumber(const TCanister* pCanister) const = 0;
  virtual bool CanisterValid(TCanister* pCanister) = 0;
  virtual std::string ColorantCode(const TCanister* pCanister) const = 0;
  virtual int ColorantDensity(const TCanister* pCanister) const = 0;
  // The canister list's purge volume (microlitres; negative when not set).
  virtual double PurgeVolume_uL() const = 0;
  // Gives the canister's colorant a new code and description and saves it.
  virtual void RenameColorant(TCanister* pCanister, const std::string& sName) = 0;
  // The dispenser's automatic-task stack height, set after some commands.
  virtual void SetAutoTaskStackHeight(int iHeight, int iMode) = 0;
};

// The can information file ("caninfo.ini"): texts for can keys that a host writes as "#key".
class ICanInfoSource {
 public:
  virtual ~ICanInfoSource() = default;
  virtual bool Enabled() = 0;
  // The text for the key, or sDefault (and the key is recorded as unknown).
  virtual std::string GetCanInfo(const std::string& sKey, const std::string& sDefault) = 0;
};

// A programming error (the host cannot cause it): handler not installed, execution before
// validation and the like.
class EAssertionFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A general error of command processing that carries no interface code (the host receives the
// controller's general result for it).
class ECommandFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A line or field position that a foreign recipe file does not have.
class EListError : public ECommandFileError {
 public:
  using ECommandFileError::ECommandFileError;
};

// Raises the coded command-file error (EZarnInterface) with its message parameters.
[[noreturn]] void RaiseZarnInterface(int iCode, const std::vector<TFormatArg>& Args = {});
// Raises the silent variant (EZarnInterfaceSilent) that recipe preparation uses.
[[noreturn]] void RaiseZarnInterfaceSilent(int iCode, const std::vector<TFormatArg>& Args = {});
// Raises a dispenser configuration error (EDispenserConfig).
[[noreturn]] void RaiseDispenserConfig(int iCode, const std::vector<TFormatArg>& Args = {});
// Description text of an interface code in the operator's language; empty when the message
// files cannot be read.
std::string CodeDescriptionText(int iCode);

// Writes one line to the program log.
enum TCommandLogLevel { cllDebug, cllStatus, cllWarning, cllError };
void CommandLog(TCommandLogLevel Level, const std::string& sSource, const std::string& sMessage);

// ---- Text helpers shared by the readers -------------------------------------------------

// Splits a host line into parts. The text is trimmed; an empty text gives one empty part. A
// separator ends a part only outside double quotes; with the blank as separator a run of blanks
// is one separator. Each part is trimmed, enclosing quotes are removed and "" becomes ".
// A missing list is a programming error.
void SplitString(const std::string& str, char sep, TStringList* lst);

// Number texts of host files. Whole numbers: optional sign and decimal digits only.
bool TryTextToInt(const std::string& sValue, int& iValue);
// Decimal numbers: "," is the separator when present, else "."; never both, no thousands
// separator, no exponent; the result must be finite.
bool TryTextToFloat(const std::string& sValue, double& rValue);

// Elements of a comma text: commas or blanks separate, double quotes group ("" is a quote).
TStringList CommaTextToList(const std::string& sText);

// The file as lines (CR LF, LF or CR); a final line end adds no empty line. The file is read
// without following a link; one larger than ExchangeFiles::MAX_FILE_SIZE is not read and gives
// the format error 31010, an entry that is no plain file ECommandFileError.
TStringList ReadTextLines(const std::string& sFileName);
// Raises the format error 31010 (and logs why) when the file is larger than any command file.
void CheckCommandFileSize(const std::string& sFileName);

// ---- Recipe -------------------------------------------------------------------------------

class TRecipeCan {
 public:
  TRecipeCan();
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  int Vol_uL() const { return FVol_uL; }
  void SetVol_uL(int Value) { FVol_uL = Value; }
  int Height() const { return FHeight; }
  void SetHeight(int Value) { FHeight = Value; }

 private:
  std::string FName;
  int FVol_uL = 0;
  int FHeight = 0;
};

class TRecipeColor {
 public:
  TRecipeColor(std::string sCode, double SrcAmount) : FCode(std::move(sCode)), FSrcAmount(SrcAmount) {}

  const std::string& Code() const { return FCode; }
  TCanister* Canister() const { return FCanister; }
  void SetCanister(TCanister* Value) { FCanister = Value; }
  // Canister number of the chosen canister, 0 before preparation.
  int CanisterNumber() const { return FCanisterNumber; }
  void SetCanisterNumber(int Value) { FCanisterNumber = Value; }
  double SourceAmount() const { return FSrcAmount; }
  double DispenseVolume_uL() const { return FDispVolume; }
  void SetDispenseVolume_uL(double Value) { FDispVolume = Value; }
  double DispensedAmount() const { return FDispensedAmount; }
  void SetDispensedAmount(double Value) { FDispensedAmount = Value; }
  bool DispensedOk() const { return FDispensedOk; }
  void SetDispensedOk(bool Value) { FDispensedOk = Value; }
  bool SkipOnSort() const { return FSkipOnSort; }
  void SetSkipOnSort(bool Value) { FSkipOnSort = Value; }

 private:
  std::string FCode;
  TCanister* FCanister = nullptr;
  int FCanisterNumber = 0;
  double FSrcAmount = 0;
  double FDispVolume = 0;
  double FDispensedAmount = 0;
  bool FDispensedOk = false;
  bool FSkipOnSort = false;
};

// The colorant lines of a recipe; owns its items.
class TRecipeColorants {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  // An index outside 0..Count-1 raises EListError.
  TRecipeColor* GetItem(int Index) const;
  TRecipeColor* operator[](int Index) const { return GetItem(Index); }
  // Appends a line with the code and the source amount. A canister given here is kept by
  // preparation (purges of a canister by number dispense from that canister).
  TRecipeColor* AddColor(const std::string& sCode, double Amount, TCanister* pCanister = nullptr,
                         int iCanisterNumber = 0);
  void Clear() { FItems.clear(); }
  // Orders the lines by their canister's number; a line without canister is a programming error.
  void SortOnCanisterId(bool bAsc);
  double TotalDispenseVolumeCanister(const TCanister* pCanister) const;
  // Count, then ;"code";volume-in-ml for every line: 3;"W1";10,50000;"K2";0,25000;"B";1,00000
  std::string LogText() const;

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  std::vector<std::unique_ptr<TRecipeColor>> FItems;
};

class TRecipeColorDef {
 public:
  int RGBValue() const { return FRGBValue; }
  void SetRGBValue(int Value) { FRGBValue = Value; }
  const std::string& BaseName() const { return FBaseName; }
  void SetBaseName(const std::string& Value) { FBaseName = Value; }
  const std::string& ExtendedInfo() const { return FExtendedInfo; }
  void SetExtendedInfo(const std::string& Value) { FExtendedInfo = Value; }

 private:
  int FRGBValue = 0;
  std::string FBaseName;
  std::string FExtendedInfo;
};

// Texts of the description and log line, from the settings (may be null in tools and tests).
struct TRecipeTexts {
  // Description text of a label or prompt code (31101, 31127..31130).
  std::function<std::string(int iCode)> CodeDescription;
};

class TRecipe {
 public:
  explicit TRecipe(TZarnSettings* pZarnConfig);
  TRecipe(TZarnSettings* pZarnConfig, const TCommandSettings& Settings);
  ~TRecipe();
  TRecipe(const TRecipe&) = delete;
  TRecipe& operator=(const TRecipe&) = delete;

  TRecipeCan* Can() const { return FCan.get(); }
  uint8_t BaseType() const { return FBaseType; }
  void SetBaseType(uint8_t Value);
  double UnitFactor() const { return FUnitFactor; }
  void SetUnitFactor(double Value);
  int Cans() const { return FCans; }
  void SetCans(int Value);
  const std::string& ProductKey() const { return FProductKey; }
  void SetProductKey(const std::string& Value);
  const std::string& BaseKey() const { return FBaseKey; }
  void SetBaseKey(const std::string& Value);
  TRecipeColorants* Colorants() const { return FColorants.get(); }
  TZarnSettings* ZarnConfig() const { return FZarnConfig; }
  int DispensedCans() const { return FDispensedCans; }
  void SetDispensedCans(int Value) { FDispensedCans = Value; }
  uint8_t EnteredCommands() const { return FEnteredCommands; }
  bool IsEntered(TRecipeTag Tag) const { return (FEnteredCommands >> Tag) & 1u; }
  void Enter(TRecipeTag Tag) { FEnteredCommands = static_cast<uint8_t>(FEnteredCommands | (1u << Tag)); }
  const std::string& Log() const { return FLog; }
  void SetLog(const std::string& Value);
  TDispenseType DispenseType() const { return FDispenseType; }
  void SetDispenseType(TDispenseType Value) { FDispenseType = Value; }
  TRecipeColorDef* ColorDef() const { return FColorDef.get(); }
  int DispenseOrder() const { return FDispenseOrder; }
  void SetDispenseOrder(int Value) { FDispenseOrder = Value; }

  // Settings copied from the application settings when the recipe was made.
  TCommandSettings& Settings() { return FSettings; }
  const TCommandSettings& Settings() const { return FSettings; }
  void SetTexts(TRecipeTexts Texts) { FTexts = std::move(Texts); }
  // Clock of the log line's date; the real clock when unset.
  void SetEventLoop(TEventLoop* pLoop) { FEventLoop = pLoop; }

  bool Valid() const;
  double CalcDispenseAmount(int nDensity, double RecipeColorSourceAmount) const;
  // Chooses a canister for every line, computes the volumes and orders the lines.
  void Prepare(IRecipeCanisterSource* pDispenser);
  std::string FormatDescription() const;
  // The dispense log line (bShadow: the human-readable line of the shadow file).
  std::string LogResult(bool bShadow) const;
  std::string LogResult(bool bShadow, double dtNow) const;

 private:
  void DeleteCommandFiles() const;
  std::string LabelText(int iCode) const;

  std::unique_ptr<TRecipeCan> FCan;
  uint8_t FBaseType = 0;
  double FUnitFactor = 1.0;
  int FCans = 1;
  std::string FProductKey;
  std::string FBaseKey;
  std::unique_ptr<TRecipeColorants> FColorants;
  TZarnSettings* FZarnConfig = nullptr;
  int FDispensedCans = 0;
  uint8_t FEnteredCommands = 1u << cUNT;
  std::string FLog;
  TDispenseType FDispenseType = dtDispense;
  std::unique_ptr<TRecipeColorDef> FColorDef;
  int FDispenseOrder = RECIPE_ORDER_DISPENSER;
  TCommandSettings FSettings;
  TRecipeTexts FTexts;
  TEventLoop* FEventLoop = nullptr;
};

// Date texts of the log line: the day number with "," for the machine line; the program's short
// date and long time for the shadow line (LogResult makes them "yyyy/mm/dd" and "hh:nn").
std::string LogDateNumber(double dtNow);
std::string LogDateText(double dtNow);

// ---- Command file definition (one per reader) ---------------------------------------------

class TCommandFileDef {
 public:
  explicit TCommandFileDef(TZarnSettings* pZarnConfig);
  TCommandFileDef(TZarnSettings* pZarnConfig, const TCommandSettings& Settings);
  virtual ~TCommandFileDef();
  TCommandFileDef(const TCommandFileDef&) = delete;
  TCommandFileDef& operator=(const TCommandFileDef&) = delete;

  virtual void Initialize();
  virtual void ProcessFile(const std::string& sFileName) = 0;

  // Parameter checks of the readers; each raises the coded interface error.
  static void CheckParamCount(const TStringList& lstParams, int iMinCount, const std::string& sTagName);
  static int IntParamValid(const std::string& sValue, const std::string& sTagName);
  static int LongParamValid(const std::string& sValue, const std::string& sTagName);
  static double FloatParamValid(const std::string& sValue, const std::string& sTagName);

  TZarnCommand CommandType() const { return FCommandType; }
  bool DispenserNeeded() const { return IsDispenserNeeded(FCommandType, FfcCmd); }
  int UserLevel() const { return FUserLevel; }
  TVersionInfo VersionInfo() const { return FVersionInfo; }
  bool HardReset() const { return FHardReset; }
  TMachineInfo MachineInfo() const { return FMachineInfo; }
  int Pump() const { return FPump; }
  TStringList& Pumps() { return FPumps; }
  TFillCanisterCommand fcCmd() const { return FfcCmd; }
  int Amount() const { return FAmount; }
  TStringList& Amounts() { return FAmounts; }
  const std::string& SetCol() const { return FSetCol; }
  TRecipe* Recipe() const { return FRecipe.get(); }
  int Canister() const { return FCanister; }
  bool Handled() const { return FHandled; }
  TZarnSettings* ZarnConfig() const { return FZarnConfig; }

  // Where "@CAN #key" texts come from (none: the key is dropped).
  void SetCanInfo(ICanInfoSource* pCanInfo) { FCanInfo = pCanInfo; }
  TCommandSettings& Settings() { return FSettings; }

 protected:
  friend class TCommandFile;

  TZarnCommand FCommandType = cmdNone;
  int FUserLevel = USER_LEVEL_OPERATOR;
  TVersionInfo FVersionInfo = viNone;
  bool FHardReset = false;
  TMachineInfo FMachineInfo = miNone;
  int FPump = 0;
  TStringList FPumps;
  TFillCanisterCommand FfcCmd = fcNone;
  int FAmount = 0;
  TStringList FAmounts;
  std::string FSetCol;
  std::unique_ptr<TRecipe> FRecipe;
  int FCanister = 0;
  bool FHandled = true;

  TZarnSettings* FZarnConfig = nullptr;
  TCommandSettings FSettings;
  ICanInfoSource* FCanInfo = nullptr;
};

// ---- Command file -----------------------------------------------------------------------

using TOnFillCanister = std::function<void(TFillCanisterCommand fcCmd, int iCanister, double Amount)>;
using TOnMachineInfo = std::function<void(TMachineInfo Info)>;
using TOnClean = std::function<void(const TStringList& Pumps)>;
using TOnRecipe = std::function<void(TRecipe* pRecipe)>;
using TOnReset = std::function<void(bool bHardReset)>;
using TOnShowServiceWindow = std::function<void(int UserLevel)>;
using TOnVersionInfo = std::function<void(TVersionInfo Info)>;
using TOnShutDown = std::function<void()>;
using TOnEmpty = std::function<void(int iCanister)>;

class TCommandFile {
 public:
  explicit TCommandFile(TZarnSettings* pZarnConfig);
  ~TCommandFile();
  TCommandFile(const TCommandFile&) = delete;
  TCommandFile& operator=(const TCommandFile&) = delete;

  void LoadFromFile(const std::string& sFileName);
  void Validate(IRecipeCanisterSource* pDispenser);
  void Execute();
  void Finalize(IRecipeCanisterSource* pDispenser);

  // The format of a file's lines (leading empty lines are dropped from lst).
  TCommandFileType DefineFileType(TStringList& lst, const std::string& sFile) const;

  bool Validated() const { return FValidated; }
  TCommandFileType FileType() const { return FFileType; }
  TCommandFileDef* FileDef() const { return FFileDef.get(); }

  // Settings and helpers handed to the readers; change them before LoadFromFile.
  TCommandSettings& Settings() { return FSettings; }
  void SetTexts(TRecipeTexts Texts) { FTexts = std::move(Texts); }
  void SetCanInfo(ICanInfoSource* p) { FCanInfo = p; }

  void SetOnFillCanister(TOnFillCanister f) { FOnFillCanister = std::move(f); }
  void SetOnMachineInfo(TOnMachineInfo f) { FOnMachineInfo = std::move(f); }
  void SetOnClean(TOnClean f) { FOnClean = std::move(f); }
  void SetOnRecipe(TOnRecipe f) { FOnRecipe = std::move(f); }
  void SetOnFakeRecipe(TOnRecipe f) { FOnFakeRecipe = std::move(f); }
  void SetOnReset(TOnReset f) { FOnReset = std::move(f); }
  void SetOnShowServiceWindow(TOnShowServiceWindow f) { FOnShowServiceWindow = std::move(f); }
  void SetOnVersionInfo(TOnVersionInfo f) { FOnVersionInfo = std::move(f); }
  void SetOnShutDown(TOnShutDown f) { FOnShutDown = std::move(f); }
  void SetOnEmpty(TOnEmpty f) { FOnEmpty = std::move(f); }

 private:
  std::unique_ptr<TCommandFileDef> CreateFileDef(TCommandFileType Type) const;
  void ValidatePurge(IRecipeCanisterSource* pDispenser);

  bool FValidated = false;
  TCommandFileType FFileType = cfZarnDef;
  TOnFillCanister FOnFillCanister;
  TOnMachineInfo FOnMachineInfo;
  TOnClean FOnClean;
  TOnRecipe FOnRecipe;
  TOnRecipe FOnFakeRecipe;
  TOnReset FOnReset;
  TOnShowServiceWindow FOnShowServiceWindow;
  TOnVersionInfo FOnVersionInfo;
  std::unique_ptr<TCommandFileDef> FFileDef;
  TOnShutDown FOnShutDown;
  TOnEmpty FOnEmpty;
  TZarnSettings* FZarnConfig = nullptr;
  TCommandSettings FSettings;
  TRecipeTexts FTexts;
  ICanInfoSource* FCanInfo = nullptr;
};
