// Recipe dispensing: level checks, can placement and removal, every recipe line of every can,
// nozzle cleaning where the machine needs it, and the dispense log line at the end; the
// formula check that only looks at the levels; the tolerance and empty-recognition settings.
#pragma once

#include <set>
#include <string>

#include "DispHelpers.h"
#include "RecipeComponents.h"

enum TActionOnOvershoot : int { acNone = 0, acReport = 1, acRaise = 2 };
enum TDetermineByOvershoot : int { byGrams = 0, byPercentage = 1 };

inline constexpr const char* SEC_EMPTY_RECOGNITION = "EmptyRecognition";

// Tolerances of a weighed line and the recognition of an empty canister (section
// "EmptyRecognition" of the application settings file).
class TOvershootHelper {
 public:
  TActionOnOvershoot FActionOnOvershoot = acReport;
  TDetermineByOvershoot FDetermineByOvershoot = byGrams;
  double FMaxRelUndershoot_pct = 2.0;
  double FMaxRelOvershoot_pct = 1.0;
  int FEmptyRecognitionUndershoots_mg = 5000;
  int FMaxAbsUndershoot_mg = 2000;
  int FEmptyRecognitionNoDispense_mg = 500;
  int FMaxAbsOvershoot_mg = 1000;
  int FEmptyDispenseTries = 3;

  // Missing keys keep their values; a file that cannot be read leaves everything as it is.
  void ReadFromFile(const std::string& sIniFile);
  void SaveToFile(const std::string& sIniFile) const;
  // Milligrams as grams with two decimals ("1.25"), and back (round(value * 1000)).
  static std::string asString(int aValue);
  static int asStrToInt(const std::string& aValue);
};

// The process-wide instance, loaded when the program starts.
TOvershootHelper& globOvershootHelper();

// Waits for a can to be placed and removed.
class TDispenserCanCheck : public TDispOperation {
 public:
  static constexpr int POLL_MS = 50;
  static constexpr int SENSOR_TRIES = 4;
  static constexpr int SENSOR_TRIES_PROGRESS = 10;
  static constexpr int SENSOR_TIMEOUT_MS = 250;
  static constexpr int REMOVE_TIMEOUT_MS = 100;
  // OK in the removal message ends the wait after this pause.
  static constexpr int REMOVE_OK_PAUSE_MS = 500;
  static constexpr int LAST_CAN_PAUSE_MS = 3000;

  using TDispOperation::TDispOperation;

  void PlaceCan(const std::string& sCanName, const std::string& sProduct, const std::string& sBase);
  void RemoveCan(bool bLastCan);

  std::string ClassName() const override { return "TDispenserCanCheck"; }

 private:
  bool HasCanSensor() const;
};

class TDispenseRecipe : public TDispOperation {
 public:
  static constexpr int READY_POLL_MS = 100;

  explicit TDispenseRecipe(TZarnLogic* pLogic);
  ~TDispenseRecipe() override;

  void Execute(TRecipe* pRecipe);
  // Lines of the current can that went through without error (a prefix of the list).
  int CompletedLines() const { return FCompletedLines; }

  std::string ClassName() const override { return "TDispenseRecipe"; }

 private:
  void DoCheckVolumesBeforeDispense();
  void DoPlaceCan();
  void DoClean();
  void DispenseLine(class TDispenseCanister& Line, TRecipeColor& Color);

  std::unique_ptr<TDispenserCanCheck> FCancheck;
  TRecipe* FRecipe = nullptr;
  int FCompletedLines = 0;
  // Canisters whose below-minimum-amount warning the operator has seen in this recipe.
  std::set<const TCanister*> FMinimumAmountSeen;
};

// Goes through a recipe without moving anything: the level checks only, raised silently.
class TFakeDispenseRecipe : public TDispOperation {
 public:
  using TDispOperation::TDispOperation;
  void Execute(TRecipe* pRecipe);
  std::string ClassName() const override { return "TFakeDispenseRecipe"; }
};
