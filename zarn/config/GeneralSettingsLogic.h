// The settings pages of the configuration window without widgets: the values a page edits,
// which of them a user level may change, range checks with the operator's message, and Apply,
// which writes them (settings file, dispenser file, overshoot settings) or, when the file
// cannot be written, keeps the old values in memory and on disk and answers the error.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "OrvaneTypes.h"

class TZarnLogic;

// A whole-number setting's allowed range.
struct TIntRange {
  int Min, Max;
};

// Ranges of the general page.
inline constexpr TIntRange RANGE_DECIMALS{0, 10};
inline constexpr TIntRange RANGE_PURGE_AMOUNT{0, 100};
inline constexpr TIntRange RANGE_MINIMUM_AMOUNT{0, 100};
inline constexpr TIntRange RANGE_AIR_REMOVAL_TIMES{1, 20};
inline constexpr TIntRange RANGE_ONE_STROKE_PERC{0, 400};
inline constexpr TIntRange RANGE_CLEAN_TIME_S{0, 3600};
inline constexpr TIntRange RANGE_MORNING_DAYS{0, 10};
inline constexpr TIntRange RANGE_DIALOG_AUTOHIDE_S{0, 3600};
inline constexpr int COLORANT_VARIANT_COUNT = 5;
inline constexpr int CAN_INFO_VARIANT_COUNT = 10;
// Ranges of the plugins page.
inline constexpr TIntRange RANGE_BEFORE_DISPENSE_TIMES{0, 10};
inline constexpr TIntRange RANGE_PERCENTAGE{0, 100};
inline constexpr TIntRange RANGE_EMPTY_DISPENSE_TRIES{0, 100};

// "Purge amount must be between 0 and 100." when v is outside r, else "".
std::string RangeError(const std::string& sLabel, double v, TIntRange r);

// The values of the general page.
struct TGeneralValues {
  int PreferredMovement = 0;          // MA_FREE .. MA_LINEAR
  int DispenseOrder = 0;              // doDispenser, doRecipe
  std::string LargeUnit, SmallUnit;   // unit names of units.ini
  int LargeDecimals = 0, SmallDecimals = 0;
  bool SilentMode = false;
  std::string DispenserFileName, CommandFile, DispenseLogFile;
  bool UDCP = false;
  bool DeleteResultFile = false;
  double PurgeAmount = 0;             // small unit (a negative stored value is shown as it is)
  int AirRemoveTimes = 1;
  double MinimumAmount = 0;           // small unit
  int OneStrokePerc = 0;              // percent of a full stroke after a refill
  bool ConfirmPlaceCan = false;
  int CleanTime = 0;
  bool MorningEnabled = false;
  int MorningPeriodDays = 0, MorningMaxDays = 0;
  std::string MorningLastRun, MorningLastIgnored;  // "dd/mm/yyyy" or "-" (shown only)
  int DialogAutoHide = 0;
  int ColorantVariantIndex = 0;       // item index; the setting is index + 1
  int CanInfoVariant = 0;
  bool MandatoryRefillBatch = false;

  bool operator==(const TGeneralValues&) const = default;
};

// What Apply answers.
struct TApplyResult {
  bool Ok = false;
  std::vector<std::string> Errors;  // range errors (nothing written) or the write error
  std::string Text() const;
};

class TGeneralSettingsLogic {
 public:
  explicit TGeneralSettingsLogic(TZarnLogic* Logic);

  TGeneralValues Read() const;
  TUserLevel Level() const;

  // Enabling by level.
  bool ServiceFieldsEnabled() const { return Level() > ulOperator; }
  bool FileFieldsEnabled() const { return Level() == ulDeveloper; }
  // "Free", "Left", "Right" (+ "Linear (Special DCB required)" above ulExternalService).
  std::vector<std::string> MovementItems() const;
  static std::vector<std::string> DispenseOrderItems();
  static std::vector<std::string> ColorantVariantItems();
  static std::vector<std::string> CanInfoVariantItems();
  // The volume units of units.ini.
  static std::vector<std::string> VolumeUnitNames();
  // "Purge amount [ml]" and "Minimum amount [ml]" in the small unit.
  std::string PurgeLabel() const;
  std::string MinimumLabel() const;

  std::vector<std::string> Check(const TGeneralValues& v) const;
  // Writes what changed against Read(); the settings and the dispenser file are saved. A new
  // dispenser file is given to the dispenser, which is initialised again (without a dispenser
  // the logic is initialised). OnChanged runs after a successful Apply.
  TApplyResult Apply(const TGeneralValues& v);
  void SetOnChanged(std::function<void()> f) { FOnChanged = std::move(f); }

 private:
  void Store(const TGeneralValues& v);
  TZarnLogic* FLogic;
  std::function<void()> FOnChanged;
};

// The values of the plugins page; the overshoot limits are edited as the texts the page shows
// (grams with "." as decimal separator, percent with one decimal).
struct TPluginValues {
  bool RecircEnabled = false;
  int RecircTimes = 0, RecircPercentage = 0;
  bool StirEnabled = false;
  int StirTime = 0, StirPercentage = 0;
  int BaseTypeIndex = 0;       // "Volume", "Weight"
  bool UseScale = false;
  bool ShowVolumeInCalibration = false;
  int StrokeIndex = 1;         // "90%", "100%"
  int OvershootTypeIndex = 0;  // "by Grams", "by Percentage"
  int ActionIndex = 0;         // "acNone", "acReport", "acRaise"
  std::string MaxAbsOvershoot, MaxAbsUndershoot, EmptyUndershoots, EmptyNoDispense;  // grams
  std::string MaxRelOvershoot, MaxRelUndershoot;                                      // percent
  std::string EmptyDispenseTries;
  bool ExtraColourantInfo = false;
  bool ExtraCanInfo = false;

  bool operator==(const TPluginValues&) const = default;
};

class TPluginSettingsLogic {
 public:
  static constexpr int STROKE_90 = 90;
  static constexpr int STROKE_100 = 100;

  explicit TPluginSettingsLogic(TZarnLogic* Logic);
  TPluginValues Read() const;
  std::vector<std::string> Check(const TPluginValues& v) const;
  // Stores every value, saves the settings and the overshoot settings; nothing is stored when a
  // value is out of range or not a number.
  TApplyResult Apply(const TPluginValues& v);

 private:
  TZarnLogic* FLogic;
};

// Writes keys of sections that the settings only save where the file has them already
// (morning program, recirculation, stirring, ...) and keys that the settings only read, so that
// a value changed in the window is on disk. Raises EIniFileError when the file cannot be written.
void WriteWindowOnlyKeys(const std::string& sIniFile,
                         const std::vector<std::pair<std::pair<std::string, std::string>, std::string>>& Keys);
