// Units of measure, the units file and the locale number texts (see QivUnits.h).
#include "QivUnits.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "IniFile.h"
#include "StrUtils.h"

// The process-wide list that TUnit::ReadIniFile copies from when a unit's section is missing.
TUnits AllUnits;

namespace {

const char* const KEY_UNIT_TYPE = "type";
const char* const KEY_UNIT_CODE = "code";
const char* const KEY_UNIT_NAME = "name";
const char* const KEY_UNIT_FACTOR = "factor";
const char* const KEY_UNIT_DECIMALS = "decimals";
const char* const UNIT_SECTION_FMT = "unit-%d";
const char* const UNIT_NAME_LITER = "Liter";
const char* const UNIT_NAME_MILLILITER = "milliliter";
constexpr int DEFAULT_UNIT_DECIMALS = 2;
// "%.*f" with a negative precision prints six decimals.
constexpr int PRINTF_DEFAULT_PRECISION = 6;
constexpr int DENSITY_DECIMALS = 3;
constexpr double GRAMS_PER_KILOGRAM = 1000.0;

// Zero means no override. The atomic lets SetDisplayDecimalSep and readers on other threads work
// without a data race.
std::atomic<char> g_DecimalSepOverride{0};

// Reads the radix of the environment's numeric locale through a separate locale object, so the
// process locale is left unchanged. Only the first character is used, and '.' is the fallback when
// no locale or radix is available.
char LocaleDecimalSep() {
  char sep = '.';
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (loc != static_cast<locale_t>(nullptr)) {
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    if (radix != nullptr && radix[0] != '\0') sep = radix[0];
    freelocale(loc);
  }
  return sep;
}

// For example, UnitSection(3) gives "unit-3"; LoadFromFile and SaveToFile both rely on this
// naming.
std::string UnitSection(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, UNIT_SECTION_FMT, i);
  return buf;
}

struct TDefaultUnit {
  const char* name;
  const char* code;
  TBaseType type;
  double factor;
};

// Factors are relative to the base unit of each type (Liter 1 for volume, Gram 1 for weight).
// ConvertToBase multiplies them by UNIT_BASE_PER_FACTOR, so a milliliter factor of 0.001 turns 250
// into 0.25 × UNIT_BASE_PER_FACTOR.
const TDefaultUnit DEFAULT_UNITS[] = {
    {"Liter", "L", btVolume, 1},
    {"milliliter", "ml", btVolume, 0.001},
    {"US Ounce", "ounce", btVolume, 0.029574},
    {"US Shot 1/48", "shot", btVolume, 0.000616125},
    {"US Shot 1/64", "shot", btVolume, 0.00046209375},
    {"US Shot 1/96", "shot", btVolume, 0.0003080625},
    {"US Shot 1/192", "shot", btVolume, 0.00015403125},
    {"Metric Ounce", "ounce", btVolume, 0.03125},
    {"Metric Shot 1/48", "shot", btVolume, 0.03125 / 48},
    {"Metric Shot 1/64", "shot", btVolume, 0.00048828125},
    {"Metric Shot 1/96", "shot", btVolume, 0.03125 / 96},
    {"Metric Shot 1/192", "shot", btVolume, 0.03125 / 192},
    {"US Gallon", "gal", btVolume, 3.7854118},
    {"US Quart", "qrt", btVolume, 0.94635295},
    {"Gram", "gram", btWeight, 1},
};

}  // namespace

// ---- numbers ----

char DisplayDecimalSep() {
  // The override is checked on every call, so SetDisplayDecimalSep takes effect at once.
  const char o = g_DecimalSepOverride.load();
  if (o != 0) return o;
  // The locale is read only on the first call without an override and then cached, so later locale
  // changes are not picked up.
  static const char fromLocale = LocaleDecimalSep();
  return fromLocale;
}

void SetDisplayDecimalSep(char c) { g_DecimalSepOverride.store(c); }

std::string DoubleToString(int iDecimals, double rValue) {
  // A negative count means six decimals; DoubleToString(-1, 1.5) gives "1.500000" before the
  // separator is swapped.
  const int prec = iDecimals < 0 ? PRINTF_DEFAULT_PRECISION : iDecimals;
  char buf[400];
  // to_chars does not depend on the locale and always writes '.', which is why the loop below
  // swaps in the display separator. If the text does not fit the buffer, the result is an empty
  // string.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, rValue, std::chars_format::fixed, prec);
  if (ec != std::errc()) return std::string();
  std::string s(buf, p);
  const char sep = DisplayDecimalSep();
  for (char& c : s)
    if (c == '.') c = sep;
  return s;
}

bool TryStringToDouble(const std::string& sValue, char cDecimalSep, double& rValue) {
  std::string t = Trim(sValue);
  if (t.empty()) return false;
  // The other separator is no decimal point here: "1.5" is not a number in a "," locale.
  if (cDecimalSep != '.') {
    if (t.find('.') != std::string::npos) return false;
    for (char& c : t)
      if (c == cDecimalSep) c = '.';
  }
  size_t start = 0;
  // from_chars rejects a leading '+', so one '+' is skipped; "+-1" and "++1" are then refused,
  // while "-1" goes straight to from_chars.
  if (t[0] == '+') start = 1;
  if (start < t.size() && (t[start] == '+' || t[start] == '-') && start == 1) return false;
  double v = 0;
  auto [p, ec] = std::from_chars(t.data() + start, t.data() + t.size(), v, std::chars_format::general);
  // The whole text must be consumed, so "1.5x" fails. The isfinite test below drops "inf", "nan"
  // and similar texts that from_chars accepts.
  if (ec != std::errc() || p != t.data() + t.size()) return false;
  if (!std::isfinite(v)) return false;
  rValue = v;
  return true;
}

double StringToDouble(const std::string& sValue) {
  double v = 0;
  if (!TryStringToDouble(sValue, DisplayDecimalSep(), v))
    throw EConvertError("'" + sValue + "' is not a valid floating point value");
  return v;
}

// Shows the integer as thousandths: 1250 gives "1.250", or "1,250" with a ',' separator.
std::string DensityToString(int iDensity) {
  return DoubleToString(DENSITY_DECIMALS, iDensity / GRAMS_PER_KILOGRAM);
}

int StringToDensity(const std::string& sDensity) {
  // The inverse of DensityToString: "1.25" becomes 1250 after RoundHalfEven. The range check comes
  // before the cast because converting an out-of-range double to int is undefined.
  const double r = static_cast<double>(RoundHalfEven(StringToDouble(sDensity) * GRAMS_PER_KILOGRAM));
  if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
    throw std::out_of_range("Density out of range: " + sDensity);
  return static_cast<int>(r);
}

std::string TextWithPercent(const std::string& sText) { return sText + " [%]"; }

// ---- TUnit ----

void TUnit::SetFactor(double Value) {
  // Zero is refused because ConvertFromBase divides by the factor; negative factors pass.
  if (Value == 0) throw std::invalid_argument(DoubleToString(2, Value) + " is no valid factor");
  FFactor = Value;
}

double TUnit::ConvertToBase(double rValue) const { return rValue * FFactor * UNIT_BASE_PER_FACTOR; }

double TUnit::ConvertFromBase(double rValue) const { return rValue / (FFactor * UNIT_BASE_PER_FACTOR); }

double TUnit::ConvertToBase(const std::string& sValue) const {
  const char sep = DisplayDecimalSep();
  double v = 0;
  // Accepts either separator. With ',' for display, "2.5" fails the first try and parses on the
  // second. When the display separator is '.', the second try uses ','.
  if (!TryStringToDouble(sValue, sep, v) && !TryStringToDouble(sValue, sep == '.' ? ',' : '.', v))
    throw EConvertError("'" + sValue + "' is not a valid floating point value");
  return ConvertToBase(v);
}

// FDecimals of -1 prints six decimals through DoubleToString.
std::string TUnit::ValueAsString(double rValue) const { return DoubleToString(FDecimals, ConvertFromBase(rValue)); }

std::string TUnit::TextWithCode(const std::string& sText) const { return sText + " [" + FCode + "]"; }

void TUnit::Assign(const TUnit& Source) {
  FCode = Source.FCode;
  FName = Source.FName;
  FFactor = Source.FFactor;
  FBaseType = Source.FBaseType;
  FDecimals = Source.FDecimals;
}

void TUnit::ReadIniFile(const TIniFile& f, const std::string& sSection, TUnitSize bSizeType) {
  if (f.SectionExists(sSection)) {
    // Any stored type other than btWeight, including garbage, reads as btVolume.
    FBaseType = f.ReadInteger(sSection, KEY_UNIT_TYPE, static_cast<int>(btVolume)) == btWeight ? btWeight : btVolume;
    FCode = f.ReadString(sSection, KEY_UNIT_CODE, "");
    FName = f.ReadString(sSection, KEY_UNIT_NAME, "");
    double factor = 1;
    // An unreadable or zero factor becomes 1, which keeps the nonzero rule that SetFactor
    // enforces.
    if (!IniTextToFloat(f.ReadString(sSection, KEY_UNIT_FACTOR, "1"), factor) || factor == 0) factor = 1;
    FFactor = factor;
    FDecimals = f.ReadInteger(sSection, KEY_UNIT_DECIMALS, -1);
    return;
  }
  // With no section, usSmall copies "milliliter" and any other size copies "Liter" from AllUnits.
  // If AllUnits is empty or lacks that name, the unit keeps its current values.
  if (AllUnits.Count() > 0) {
    const TUnit* u = AllUnits.GetUnitsByName(bSizeType == usSmall ? UNIT_NAME_MILLILITER : UNIT_NAME_LITER);
    if (u != nullptr) Assign(*u);
  }
}

void TUnit::WriteIniFile(TIniFile& f, const std::string& sSection) const {
  f.WriteInteger(sSection, KEY_UNIT_TYPE, static_cast<int>(FBaseType));
  f.WriteString(sSection, KEY_UNIT_CODE, FCode);
  f.WriteString(sSection, KEY_UNIT_NAME, FName);
  // Written through IniFloatToText to pair with the IniTextToFloat read in ReadIniFile.
  f.WriteString(sSection, KEY_UNIT_FACTOR, IniFloatToText(FFactor));
  f.WriteInteger(sSection, KEY_UNIT_DECIMALS, FDecimals);
}

std::unique_ptr<TUnit> TUnit::CreateFromIni(const TIniFile& f, const std::string& sSection, TUnitSize bSizeType) {
  auto u = std::make_unique<TUnit>();
  u->ReadIniFile(f, sSection, bSizeType);
  return u;
}

// ---- TUnits ----

TUnit* TUnits::Add(std::unique_ptr<TUnit> u) {
  // Takes ownership. The returned pointer survives vector growth, because only the unique_ptr
  // moves, until FillDefaults or LoadFromFile clears the list.
  FItems.push_back(std::move(u));
  return FItems.back().get();
}

// Appends without clearing DestItems, in list order.
void TUnits::GetItems(TBaseType bt, std::vector<std::string>& DestItems) const {
  for (const auto& u : FItems)
    if (u->BaseType() == bt) DestItems.push_back(u->Name());
}

// Exact name comparison. With duplicate names, the first one wins.
TUnit* TUnits::GetUnitsByName(const std::string& sName) const {
  for (const auto& u : FItems)
    if (u->Name() == sName) return u.get();
  return nullptr;
}

void TUnits::AssignTo(TUnit* FUnit, const std::string& sName) const {
  if (FUnit == nullptr) throw std::invalid_argument("Unit not Assigned in AssignTo");
  const TUnit* src = GetUnitsByName(sName);
  // An unknown name falls back to the first unit; an empty list leaves FUnit untouched.
  if (src == nullptr) {
    if (FItems.empty()) return;
    src = FItems.front().get();
  }
  FUnit->SetCode(src->Code());
  FUnit->SetName(src->Name());
  FUnit->SetFactor(src->Factor());
  FUnit->SetBaseType(src->BaseType());
  // Decimals are copied only when the target has -1, so a target's own decimal count survives.
  if (FUnit->Decimals() == -1) FUnit->SetDecimals(src->Decimals());
}

// Replaces the list with the 15 built-in units, each with two decimals.
void TUnits::FillDefaults() {
  FItems.clear();
  for (const auto& d : DEFAULT_UNITS) {
    auto u = std::make_unique<TUnit>();
    u->SetName(d.name);
    u->SetCode(d.code);
    u->SetBaseType(d.type);
    u->SetFactor(d.factor);
    u->SetDecimals(DEFAULT_UNIT_DECIMALS);
    FItems.push_back(std::move(u));
  }
}

void TUnits::LoadFromFile(const std::string& sFileName) {
  struct stat st {};
  // When the file cannot be stat'ed, the defaults are used and written out, so the next load finds
  // a file.
  if (stat(sFileName.c_str(), &st) != 0) {
    FillDefaults();
    SaveToFile(sFileName);
    return;
  }
  FItems.clear();
  TMemIniFile f(sFileName);
  const std::vector<std::string> sections = f.ReadSections();
  for (size_t i = 0; i < sections.size(); ++i) {
    // Sections must run unit-0, unit-1, and so on. Loading stops at the first gap: with unit-0,
    // unit-1 and unit-3, two units are loaded. Each loaded section exists, so the usNone fallback
    // in ReadIniFile is never reached here.
    if (!SameText(sections[i], UnitSection(static_cast<int>(i)))) break;
    FItems.push_back(TUnit::CreateFromIni(f, sections[i], usNone));
  }
}

void TUnits::SaveToFile(const std::string& sFileName) const {
  // A fresh file: sections of a longer old list must not survive behind the new ones.
  TMemIniFile f(sFileName);
  // Erasing every section first means an old file with 5 units saved with 3 loses unit-3 and
  // unit-4.
  for (const std::string& s : f.ReadSections()) f.EraseSection(s);
  for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->WriteIniFile(f, UnitSection(static_cast<int>(i)));
  f.UpdateFile();
}
