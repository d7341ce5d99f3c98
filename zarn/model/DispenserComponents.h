// The manager's model of the machine's colorant side: colorants, canisters with their fill
// levels, circuits, and the list that picks the canister a recipe colorant comes from.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "IniBasedBaseClasses.h"
#include "OrvaneUtils.h"
#include "ModelSupport.h"
#include "PumpCurve.h"

// Sections and keys of the dispenser file.
inline constexpr const char* SEC_CANISTERS = "canisters";
inline constexpr const char* SEC_CANISTER_OLD = "canister";
inline constexpr const char* KEY_COUNT = "Count";
inline constexpr const char* KEY_COUNT_WRITTEN = "count";
inline constexpr const char* KEY_REFILL_FACTOR = "refillfactor";
inline constexpr const char* KEY_STROKE_AFTER_REFILL = "StrokeAfterRefill";
// KEY_PREF_PURGE_STEPS comes from OrvaneUtils.h (the settings migration writes it too).
inline constexpr const char* KEY_PREF_AIR_REMOVAL_STEPS = "PREF_AIR_REMOVAL_STEPS";
inline constexpr const char* KEY_PREF_MINIMUM_STEPS = "PREF_MINIMUM_STEPS";
inline constexpr const char* SEC_CANISTER_FMT = "canister_%d";
inline constexpr const char* KEY_SIZE = "Size";
inline constexpr const char* KEY_MIN_LEVEL = "MinLevel";
inline constexpr const char* KEY_WARN_LEVEL = "WarnLevel";
inline constexpr const char* SEC_COLORANT_FMT = "colorant_%d";
inline constexpr const char* KEY_CODE = "Code";
inline constexpr const char* KEY_NAME = "Name";
inline constexpr const char* KEY_DENSITY = "Density_gL";
inline constexpr const char* KEY_COLOR = "Color";
// Levels file: the dispenser file with this extension; key "Amount" in "canister_%d".
inline constexpr const char* LEVELS_FILE_EXT = ".levels";
inline constexpr const char* KEY_AMOUNT = "Amount";
// Circuit file: section "Circuits", key = canister number, value = circuit number.
inline constexpr const char* SEC_CIRCUITS = "Circuits";

// Preferred purge, air-removal and minimum amounts are kept in steps and shown through this
// fixed ratio, whatever the pump curve says.
inline constexpr int C_STEPS_PER_ML = 184;
inline constexpr double DEFAULT_REFILL_FACTOR = 100;
inline constexpr double DEFAULT_STROKE_AFTER_REFILL = 0.9;
inline constexpr int DEFAULT_DENSITY_GL = 1000;
// A level, size or amount that is not set.
inline constexpr double LEVEL_NOT_SET = -1;
// Display colour of a colorant without one (white, as an RGB value).
inline constexpr int COLOR_WHITE = 0xFFFFFF;
// Fall-back conversion without a pump curve: 6 uL per step, at most 10000 steps.
inline constexpr double FALLBACK_UL_PER_STEP = 6;
inline constexpr double FALLBACK_MAX_STEPS = 10000;
inline constexpr double FALLBACK_MAX_VOLUME_UL = 60000;

// One canister's colorant; FId is the canister number. Owns the pump curve of the canister.
class TColorant : public TIniBasedBaseClass {
 public:
  TColorant(int nId, std::string sIniFileName);
  void AfterConstruction() override;
  // The same second construction step from an ini file its owner has open already: the pump
  // curve and then the colorant are read from it (the file is not opened again).
  void AfterConstructionFrom(TIniFile& f);

  const std::string& Code() const { return m_Code; }
  void SetCode(const std::string& v) { m_Code = v; }
  const std::string& Description() const { return m_Description; }
  void SetDescription(const std::string& v) { m_Description = v; }
  int Density() const { return m_Density_gL; }
  void SetDensity(int v) { m_Density_gL = v; }
  // White when no colour is set.
  int GetColor() const { return m_Color == -1 ? COLOR_WHITE : m_Color; }
  void SetColor(int v) { m_Color = v; }
  TPumpCurve* PumpCurve() const { return FPumpCurve.get(); }

  double StepsByVolume(double nVol_uL) const;
  double VolumeBySteps(double nSteps) const;
  // Code, name, density and colour; not the curve.
  void Assign(const TColorant& Source);
  // Repairs a half-filled identity (name from code or code from name), then answers whether
  // both are set.
  bool IniValid();

  void SaveIniItems(TIniFile& f) override;
  void ReadIniItems(TIniFile& f) override;

 private:
  std::string m_Code;
  std::string m_Description;
  int m_Density_gL = DEFAULT_DENSITY_GL;
  int m_Color = -1;
  std::unique_ptr<TPumpCurve> FPumpCurve;
};

// A canister: size, limits and content in uL, its pump and its colorant. FId is its number.
class TCanisterBase : public TIniBasedBaseClass {
 public:
  TCanisterBase(int nId, std::string sDispenserFile);
  void AfterConstruction() override;
  // The same second construction step from the dispenser file and its levels file that the
  // canister list has open already (neither is opened again; a level the canister tidies is
  // written into lv and saved from it).
  void AfterConstructionFrom(TIniFile& f, TIniFile& lv);

  double MaxLevel_uL() const { return m_MaxLevel_uL; }
  double MinLevel_uL() const { return m_MinLevel_uL; }
  double WarningLevel_uL() const { return m_WarningLevel_uL; }
  double Amount_uL() const { return m_Amount_uL; }
  // Validating setters: 0 is always accepted; otherwise minimum <= warning < size must hold
  // against the other two levels as they are now. A rejected value raises EModelError.
  void SetMaxLevel_uL(double v);
  void SetMinLevel_uL(double v);
  void SetWarningLevel_uL(double v);
  double RefillFactor() const { return FRefillFactor; }
  void SetRefillFactor(double v) { FRefillFactor = v; }
  const std::string& LevelsFileName() const { return FIniDispLevels; }

  TPump* Pump() const { return FPump.get(); }
  TColorant* Colorant() const { return FColorant.get(); }

  // Books a refill: a positive amount counts for FRefillFactor percent.
  void AddAmount(double rAmount);
  // Books an amount as it is (negative = withdrawal).
  void AddAmountAbs(double rAmount);
  // Clamps to 0 .. size (no upper bound while the size is not set).
  void SetAmount(double rAmount);
  double AvailableAmount() const;
  double Available_Perc() const;
  double calcContents() const;
  bool isBelowWarningLevel() const;
  double MaxStrokeVol_uL() const;

  // The stroke command for a volume (use = T_USE_VALVE) or a recirculation of nSteps.
  TPumpStroke DispenseColorant(int dType, double nVol_uL);
  TPumpStroke RecirculateColorant(double nSteps);

  bool IniValid();
  bool isValid() { return IniValid(); }
  void Assign(const TCanisterBase& Source);

  // Writes the canister's "Amount" to the levels file at once.
  void SaveIniLevel();
  // Writes the "Amount" into an open levels file (the list saves all canisters in one write).
  void SaveIniLevelTo(TIniFile& lv) const;
  // The amount as the levels file holds it (-1: not set).
  int AmountForFile() const;
  // Saves the levels file with every booking still kept in memory; when the save fails this
  // canister's amount is kept too (and the error raised), to go with the next save.
  void WriteLevels(TIniFile& lv);
  // Writes the canister's sections into f and its amount into lv.
  void SaveIniItemsTo(TIniFile& f, TIniFile& lv);
  // Reads "Amount" from the levels file; a file or value that cannot be read raises
  // EModelError after logging and leaves the file untouched.
  void ReadIniLevel();
  // The same from a levels file the caller has open and found readable.
  void ReadIniLevelFrom(TIniFile& lv);

  void SaveIniItems(TIniFile& f) override;
  void ReadIniItems(TIniFile& f) override;

  virtual std::string ClassName() const { return "TCanisterBase"; }

 protected:
  void ReadCanisterSection(TIniFile& f);
  // The canister's, pump's and colorant's sections of the dispenser file.
  void ReadSectionsFrom(TIniFile& f);
  // Makes the pump and the colorant (with its curve) and reads them from f.
  void ReadComponentsFrom(TIniFile& f);

  double FRefillFactor = DEFAULT_REFILL_FACTOR;
  std::string FIniDispLevels;
  double m_MaxLevel_uL = LEVEL_NOT_SET;
  double m_Amount_uL = LEVEL_NOT_SET;
  double m_MinLevel_uL = LEVEL_NOT_SET;
  double m_WarningLevel_uL = LEVEL_NOT_SET;
  std::unique_ptr<TPump> FPump;
  std::unique_ptr<TColorant> FColorant;
};

class TCanister : public TCanisterBase {
 public:
  TCanister(int nId, std::string sDispenserFile, int nColorantDisplayVariant = 0);

  int ColorantDisplayVariant() const { return FColorantDisplayVariant; }
  void SetColorantDisplayVariant(int v) { FColorantDisplayVariant = v; }
  // The canister's name on screen as the operator chose it (ColorantDisplayVariant).
  std::string FormatDescription() const;
  std::string FormattedDescription() const { return FormatDescription(); }

  std::string ClassName() const override { return "TCanister"; }

 private:
  int FColorantDisplayVariant = 0;
};

// One canister's membership of a circuit: FId is the circuit number.
class TCircuit : public TIniBasedBaseClass {
 public:
  TCircuit(int nCircuit, int nCanisterID) : TIniBasedBaseClass(nCircuit, ""), FCanisterID(nCanisterID) {}
  int Circuit() const { return FId; }
  int caniterID() const { return FCanisterID; }
  void SetCanisterID(int v) { FCanisterID = v; }

 private:
  int FCanisterID;
};

using TCircuitList = std::vector<TCircuit*>;

// All circuit pairs, read from the circuit file.
class TCircuits : public TIniBasedListItemBaseClass<TCircuit> {
 public:
  explicit TCircuits(std::string sIniFileName);

  void AddCircuit(int nCircuit, int nCanisterID);
  // Every pair of circuit ID, in list order.
  TCircuitList FindByID(int ID) const;

  void SaveIniItems(TIniFile& f) override;
  void ReadIniItems(TIniFile& f) override;
};

// The owning list of canisters on the dispenser file (FId = -1).
class TCanisters : public TIniBasedListItemBaseClass<TCanister> {
 public:
  TCanisters(std::string sDispenserFile, int nColorantDisplayVariant = 0);
  void AfterConstruction() override;
  ~TCanisters() override;

  // Raises E_CANISTER_NOT_AVAILABLE with index + 1 outside 0..Count-1.
  TCanister* GetItem(int Index) const;
  TCanister* operator[](int Index) const { return GetItem(Index); }
  TCanister* FindByID(int ID) const;

  void SortOnId();
  void SortOnLevel();

  // The recipe's choice of canister for a colour code ("#n", "$circuit", code or name).
  TCanister* GetBestCanisterForColor(const std::string& sCode, double DispVolume_uL);
  TCanister* CanisterWithColorCode(const std::string& sCode);
  TCanister* CanisterWithColorName(const std::string& Name);

  double PurgeVolume_uL() const;
  void SetPurgeVolume_uL(double v);
  double AirRemovalVolume_uL() const;
  double MinimumVolume_uL() const;
  void SetMinimumVolume_uL(double v);
  int PurgeSteps() const { return FPurgeSteps; }
  int AirRemovalSteps() const { return FAirRemovalSteps; }
  int MinimumSteps() const { return FMinimumSteps; }
  double PumpStrokeAfterRefillPerc() const { return FPumpStrokeAfterRefillPerc; }
  void SetPumpStrokeAfterRefillPerc(double v) { FPumpStrokeAfterRefillPerc = v; }
  double RefillFactor() const { return FRefillFactor; }
  void SetRefillFactor(double Value);
  int ColorantDisplayVariant() const { return FColorantDisplayVariant; }
  void SetColorantDisplayVariant(int i);

  // The circuit assignment: read from the circuit file; one circuit per canister when the
  // file gives none. A list without circuit file has that default as well.
  TCircuits* Circuits() const { return FCircuits.get(); }
  void SetCircuitFile(const std::string& sFileName);
  void ReloadCircuits();

  void SaveIniItems(TIniFile& f) override;
  void ReadIniItems(TIniFile& f) override;

 private:
  bool MatchHashNumber(const std::string& sCode, TCanister*& Found);
  void DefaultCircuits();

  std::unique_ptr<TCircuits> FCircuits;
  std::string FCircuitFile;
  double FPumpStrokeAfterRefillPerc = DEFAULT_STROKE_AFTER_REFILL;
  double FRefillFactor = DEFAULT_REFILL_FACTOR;
  int FPurgeSteps = 0;
  int FAirRemovalSteps = 0;
  int FMinimumSteps = 0;
  int FColorantDisplayVariant = 0;
  bool bEntered = false;
};

// The levels file of a dispenser file: its path with the extension replaced by ".levels".
std::string LevelsFileOf(const std::string& sDispenserFile);
// Number of canister levels of the levels file booked in memory but not yet written.
int PendingLevelCount(const std::string& sLevelsFile);
