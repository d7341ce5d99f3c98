// Units of measure shown to the operator (litres, millilitres, ounces, shots, grams) and the
// number texts in the user's locale; internally every volume is a double in microlitres.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "StrUtils.h"  // RoundHalfEven

class TIniFile;

enum TBaseType { btVolume = 0, btWeight = 1 };
enum TUnitSize { usNone = 0, usLarge = 1, usSmall = 2 };

// A text that is no number where one was expected (the toolkit's conversion error).
class EConvertError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Name of the units file in the program's folder.
inline constexpr const char* UNITS_FILE_NAME = "units.ini";
// Base values are microlitres (volume) or milligrams (weight): one litre or gram is this many.
inline constexpr double UNIT_BASE_PER_FACTOR = 1000000.0;

class TUnit {
 public:
  TUnit() = default;

  const std::string& Code() const { return FCode; }
  void SetCode(const std::string& v) { FCode = v; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& v) { FName = v; }
  double Factor() const { return FFactor; }
  // A factor of 0 would make every conversion from the base divide by zero: refused.
  void SetFactor(double Value);
  TBaseType BaseType() const { return FBaseType; }
  void SetBaseType(TBaseType v) { FBaseType = v; }
  int Decimals() const { return FDecimals; }
  void SetDecimals(int v) { FDecimals = v; }

  double ConvertToBase(double rValue) const;
  double ConvertFromBase(double rValue) const;
  // Parses with the locale's separator, then once more with the other one; raises EConvertError.
  double ConvertToBase(const std::string& sValue) const;
  // A base value in this unit, with FDecimals decimals and the locale's separator.
  std::string ValueAsString(double rValue) const;
  // "Maximum Level [L]".
  std::string TextWithCode(const std::string& sText) const;

  // Reads the five keys of a unit section; a missing section copies "milliliter" (small) or
  // "Liter" (otherwise) from AllUnits when that list holds units.
  void ReadIniFile(const TIniFile& f, const std::string& sSection, TUnitSize bSizeType);
  void WriteIniFile(TIniFile& f, const std::string& sSection) const;
  static std::unique_ptr<TUnit> CreateFromIni(const TIniFile& f, const std::string& sSection,
                                              TUnitSize bSizeType);

  void Assign(const TUnit& Source);

 private:
  std::string FCode;
  std::string FName;
  double FFactor = 1;
  TBaseType FBaseType = btVolume;
  int FDecimals = -1;
};

class TUnits {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TUnit* Items(int i) const { return FItems.at(static_cast<size_t>(i)).get(); }
  void Clear() { FItems.clear(); }
  TUnit* Add(std::unique_ptr<TUnit> u);

  // Names of all units of one base type, in list order.
  void GetItems(TBaseType bt, std::vector<std::string>& DestItems) const;
  TUnit* GetUnitsByName(const std::string& sName) const;
  // Copies the named unit (the first unit when the name is unknown) into FUnit; its decimals
  // only when FUnit's are not set. An empty list leaves FUnit as it is.
  void AssignTo(TUnit* FUnit, const std::string& sName) const;

  // Reads the "unit-0", "unit-1", ... sections of the units file; when the file does not
  // exist, fills in the default units and writes them to it.
  void LoadFromFile(const std::string& sFileName);
  void SaveToFile(const std::string& sFileName) const;
  void FillDefaults();

 private:
  std::vector<std::unique_ptr<TUnit>> FItems;
};

// The program's list of known units, loaded at start-up.
extern TUnits AllUnits;

// The decimal separator of the user's locale. Tests and the settings may override it.
char DisplayDecimalSep();
void SetDisplayDecimalSep(char c);

std::string DoubleToString(int iDecimals, double rValue);
// Trims and parses with the locale's separator; raises EConvertError.
double StringToDouble(const std::string& sValue);
bool TryStringToDouble(const std::string& sValue, char cDecimalSep, double& rValue);
// Density in g/L shown as kg/L with 3 decimals, and back (rounded to whole g/L).
std::string DensityToString(int iDensity);
int StringToDensity(const std::string& sDensity);
std::string TextWithPercent(const std::string& sText);
