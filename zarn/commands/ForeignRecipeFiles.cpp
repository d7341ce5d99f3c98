// Readers of other makers' recipe files: Harbill, ColorComposer, generic paint maker, Jotun,
// Marabu and Italtinto.
#include "ForeignRecipeFiles.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "ExchangeFiles.h"
#include "IniFile.h"
#include "InterfaceCodes.h"

namespace {

// Factor from millilitres to microlitres, so a can of 5 ml becomes 5 × 1000 = 5000 µL.
constexpr int ML_TO_UL = 1000;
// Colorant amounts in the '#'-separated files are divided by this before they become recipe
// amounts: a field of 2500 gives 2.5.
constexpr double MARABU_AMOUNT_DIVISOR = 1000.0;
// Unit factor for base type 0 of the '#'-separated reader; base type 1 uses a factor of 1.
constexpr double MARABU_VOLUME_FACTOR = 0.001;
// Fields 0 to 11 of a ';'-separated line are the header. The colorant count is field 12, and code
// and amount pairs follow it.
constexpr size_t COLORCOMPOSER_HEADER_FIELDS = 12;
// In the comma-separated single-line format, fields from index 8 on are "code:amount" pairs.
constexpr size_t JOTUN_HEADER_FIELDS = 8;
// Colorant lines of the '#'-separated format with fewer fields are skipped, because the amount is
// read from field 6.
constexpr size_t MARABU_MIN_COLORANT_FIELDS = 7;

// Bounds-checked access used for every header field. A file or line that is too short fails here
// with EListError naming the index, instead of reading past the list.
const std::string& Field(const TStringList& l, size_t i) {
  if (i >= l.size()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
  return l[i];
}

// Rounds with std::nearbyint in the current rounding mode, by default to nearest with ties to
// even, so 2.5 gives 2. NaN, infinities and results outside int raise E_INVALID_PARAM with the
// original text and tag. For example, 3,000,000 ml × 1000 is too large for int and is rejected.
int RoundedInt(double v, const std::string& sValue, const std::string& sTag) {
  const double r = std::nearbyint(v);
  if (!std::isfinite(r) || r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
    RaiseZarnInterface(E_INVALID_PARAM, {sValue, sTag});
  return static_cast<int>(r);
}

// A recipe amount: a decimal number that is not negative.
double AmountValid(const std::string& sValue, const std::string& sTag) {
  // FloatParamValid accepts a comma or a dot as the decimal separator. Zero passes here and only
  // values below zero are refused.
  const double v = TCommandFileDef::FloatParamValid(sValue, sTag);
  if (v < 0) RaiseZarnInterface(E_INVALID_PARAM, {sValue, sTag});
  return v;
}

// Replaces the file's content in one step: the host or the next poll never sees half a file,
// and an entry someone put under the temporary or the file's name is replaced, never written
// through.
void ReplaceFileContent(const std::string& sFileName, const TStringList& lines) {
  // Every line, the last one included, ends in CR LF.
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  // A write that fails becomes ECommandFileError, so the reader's command is not kept.
  if (!ExchangeFiles::WriteText(sFileName, text)) throw ECommandFileError("Cannot write file " + sFileName);
}

}  // namespace

// ---- Harbill ------------------------------------------------------------------------------

void THarbillFile::ProcessFile(const std::string& sFileName) {
  const TStringList lines = ReadTextLines(sFileName);
  FRecipe->SetBaseType(0);
  // The unit factor comes only from the settings, so a missing factor is an error before any line
  // is parsed.
  if (!FSettings.HasHarbillFactor) RaiseZarnInterface(E_RECIPE_UNIT_NOT_DEFINED);
  // The configured factor is multiplied by 1000 before it becomes the recipe's unit factor.
  FRecipe->SetUnitFactor(FSettings.HarbillFactor * 1000.0);
  FRecipe->SetCans(1);
  // Each access trims the line and throws a list error if the file has fewer lines than the index.
  auto line = [&](size_t i) { return Trim(Field(lines, i)); };
  // A negative count passes IntParamValid, and then the loop below reads no colorants.
  const int n = IntParamValid(line(1), "@CNT");
  FRecipe->SetProductKey(line(2) + " " + line(3));
  FRecipe->ColorDef()->SetBaseName(line(4));
  FRecipe->Can()->SetName(line(5));
  FRecipe->SetBaseKey(line(6));
  TStringList tokens;
  for (int i = 0; i < n; ++i) {
    // Runs of spaces count as one separator. With three tokens the middle one is ignored; with two
    // the line is just code and amount.
    SplitString(line(7 + static_cast<size_t>(i)), ' ', &tokens);
    std::string code, amount;
    if (tokens.size() == 3) {
      code = tokens[0];
      amount = tokens[2];
    } else if (tokens.size() == 2) {
      code = tokens[0];
      amount = tokens[1];
    } else {
      // Any other token count is rejected, including a blank line, which SplitString returns as
      // one empty token.
      RaiseZarnInterface(E_INVALID_NUMBER_PARAMS, {"@CNT"});
    }
    FRecipe->Colorants()->AddColor(code, AmountValid(amount, "@CNT"));
  }
  // The command type is set only after every colorant line has been read. A file that fails
  // part-way never becomes a recipe command.
  FCommandType = cmdRecipe;
}

// ---- ColorComposer ----------------------------------------------------------------------

void TColorComposerFile::ProcessFile(const std::string& sFileName) {
  // Only the first line is parsed; any further lines are written back below for later commands.
  TStringList lines = ReadTextLines(sFileName);
  const std::string first = Field(lines, 0);
  // The whole first line is kept as the log, so LogResult returns it unchanged instead of building
  // one.
  FRecipe->SetLog(first);
  FRecipe->SetBaseType(0);
  FRecipe->SetUnitFactor(1);
  TStringList fields;
  // Separators inside double quotes do not split, and SplitString strips the outer quotes from
  // each field.
  SplitString(first, ';', &fields);
  const std::string& cans = Field(fields, 9);
  // Field 9 is the can count; it must be at least 1.
  const int nCans = IntParamValid(cans, "@LQT");
  if (nCans <= 0) RaiseZarnInterface(E_INVALID_PARAM, {cans, "@LQT"});
  FRecipe->SetCans(nCans);
  FRecipe->SetProductKey(Field(fields, 2));
  FRecipe->ColorDef()->SetBaseName(Field(fields, 3));
  FRecipe->ColorDef()->SetExtendedInfo(Field(fields, 4));
  FRecipe->ColorDef()->SetRGBValue(IntParamValid(Field(fields, 5), "@CLR"));
  FRecipe->Can()->SetName(Field(fields, 8));
  // Field 7 is the can volume in whole millilitres; RoundedInt guards the product: 5000 ml gives
  // 5,000,000 µL.
  const int ml = IntParamValid(Field(fields, 7), "@CAN");
  FRecipe->Can()->SetVol_uL(RoundedInt(static_cast<double>(ml) * ML_TO_UL, fields[7], "@CAN"));
  FRecipe->SetBaseKey(Field(fields, 6));

  // If the line has fewer than 12 fields, rest is empty and Field(rest, 0) below throws a list
  // error.
  const TStringList rest(fields.begin() + static_cast<std::ptrdiff_t>(std::min(fields.size(), COLORCOMPOSER_HEADER_FIELDS)),
                         fields.end());
  const int count = IntParamValid(Field(rest, 0), "@CNT");
  const size_t pairs = rest.size() - 1;
  // Field 12 is the count, followed by exactly that many code and amount pairs: for "2;A;1,5;B;3"
  // the rest has 5 entries, so pairs = 4 = 2 × 2.
  if (count < 0 || pairs % 2 != 0 || pairs != static_cast<size_t>(count) * 2)
    RaiseZarnInterface(E_INVALID_NUMBER_PARAMS, {"@CNT"});
  // Because the pair count is even, rest[i + 1] always exists.
  for (size_t i = 1; i < rest.size(); i += 2) FRecipe->Colorants()->AddColor(rest[i], AmountValid(rest[i + 1], "@CNT"));
  FCommandType = cmdRecipe;

  // The line just read is dropped and the remaining lines are rewritten, so the next poll of the
  // same file reads the next recipe.
  if (lines.size() > 1) {
    lines.erase(lines.begin());
    ReplaceFileContent(sFileName, lines);
    // Marks the file as not fully worked off; the constructor sets this to true for every other
    // reader.
    FHandled = false;
  }
}

// ---- Generic paint maker -----------------------------------------------------------------

void TPaintMakerGenericFile::ProcessFile(const std::string& sFileName) {
  // Only the first formula section, [FORMULA1], and the first ingredients section, [INGREDIENTS1],
  // are read.
  const int recipeNo = 1;
  const std::string formula = "FORMULA" + std::to_string(recipeNo);
  const std::string ingredients = "INGREDIENTS" + std::to_string(recipeNo);
  // The size is checked before TMemIniFile loads the whole file.
  CheckCommandFileSize(sFileName);
  TMemIniFile ini(sFileName, ilExchange);
  FRecipe->SetBaseType(0);
  FRecipe->SetCans(1);

  // Both keys must be present; otherwise the unit factor stays 1.
  const bool hasShots = ini.ValueExists(formula, "PartialShots") && ini.ValueExists(formula, "FractionalPart");
  double factor = 1;
  if (hasShots) {
    // The defaults of 1 are never used, because both keys were checked above.
    const int partial = ini.ReadInteger(formula, "PartialShots", 1);
    const int fractional = ini.ReadInteger(formula, "FractionalPart", 1);
    // The fraction divides: a file with 0 parts cannot give a unit.
    if (fractional <= 0) RaiseZarnInterface(E_INVALID_PARAM, {ini.ReadString(formula, "FractionalPart", ""), formula});
    std::string mlPerWhole;
    // The dispenser settings file is read only when no generic factor is configured and the file
    // exists. Otherwise mlPerWhole stays empty, and without a configured factor the unit factor
    // stays 1.
    if (!FSettings.HasGenericFactor && !FSettings.SettingsFile.empty() && std::filesystem::exists(FSettings.SettingsFile))
      mlPerWhole = TMemIniFile(FSettings.SettingsFile).ReadString("DISPENSER", "mlPerWhole", DEFAULT_ML_PER_WHOLE);
    // A unit of no or less than no volume would turn every amount into nothing or into a
    // negative volume.
    if (FSettings.HasGenericFactor) {
      if (partial <= 0) RaiseZarnInterface(E_INVALID_PARAM, {ini.ReadString(formula, "PartialShots", ""), formula});
      // Example: factor 0.03, PartialShots 1 and FractionalPart 4 give 0.03 × 1000 × 1 / 4 = 7.5.
      factor = FSettings.GenericFactor * 1000.0 * partial / fractional;
    } else if (!Trim(mlPerWhole).empty()) {
      double whole = 0;
      // A value that does not parse or is not above zero falls back to the default text. A comma
      // decimal such as "29,57" parses, and with FractionalPart 4 it gives 29.57 / 4 = 7.3925.
      if (!TryTextToFloat(mlPerWhole, whole) || !(whole > 0)) TryTextToFloat(DEFAULT_ML_PER_WHOLE, whole);
      factor = whole / fractional;
    }
  }
  FRecipe->SetUnitFactor(factor);

  FRecipe->SetProductKey(ini.ReadString(formula, "CollectionName", ""));
  FRecipe->ColorDef()->SetBaseName(ini.ReadString(formula, "ColorName", ""));
  FRecipe->ColorDef()->SetExtendedInfo(ini.ReadString(formula, "ColorNumber", ""));
  const std::string rgb = Trim(ini.ReadString(formula, "RGB", ""));
  // A missing or blank RGB becomes 0 instead of an error.
  FRecipe->ColorDef()->SetRGBValue(rgb.empty() ? 0 : IntParamValid(rgb, formula));
  FRecipe->Can()->SetName(ini.ReadString(formula, "CanSize", ""));
  // This format carries no can volume.
  FRecipe->Can()->SetVol_uL(0);
  FRecipe->SetBaseKey(ini.ReadString(formula, "Base", ""));

  // Each key=value line of the ingredients section is one colorant code and its amount.
  const auto values = ini.ReadSectionValues(ingredients);
  const int declared = ini.ReadInteger(formula, "NumColorants", 0);
  // A missing NumColorants reads as 0, so a file with ingredients but no count is rejected.
  if (declared != static_cast<int>(values.size())) RaiseZarnInterface(E_INVALID_NUMBER_PARAMS, {ingredients});
  for (const auto& [code, amount] : values) FRecipe->Colorants()->AddColor(code, AmountValid(amount, ingredients));
  FCommandType = cmdRecipe;
}

// ---- Jotun ------------------------------------------------------------------------------

void TJotunFile::ProcessFile(const std::string& sFileName) {
  // The whole recipe is the first line, split on commas.
  const TStringList lines = ReadTextLines(sFileName);
  const std::string line = Field(lines, 0);
  FRecipe->SetLog(line);
  FRecipe->SetBaseType(0);
  // The unit factor is fixed and not taken from the settings.
  FRecipe->SetUnitFactor(JOTUN_UNIT_FACTOR);
  FRecipe->SetCans(1);
  TStringList fields;
  SplitString(line, ',', &fields);
  FRecipe->SetProductKey(Field(fields, 3));
  FRecipe->ColorDef()->SetBaseName(Field(fields, 4));
  // Field 4 is used both as the colour name and as the extended info.
  FRecipe->ColorDef()->SetExtendedInfo(Field(fields, 4));
  const std::string& canField = Field(fields, 5);
  FRecipe->Can()->SetName(canField);
  // The amounts are per millilitre of can: a can of less than no volume would make them negative.
  const double ml = AmountValid(canField, "@CAN");
  // Field 5 is the can volume in millilitres: "2.5" gives 2500 µL.
  FRecipe->Can()->SetVol_uL(RoundedInt(ml * ML_TO_UL, canField, "@CAN"));
  FRecipe->SetBaseKey(Field(fields, 6));
  TStringList pair;
  // Every field from index 8 on is one "code:amount" pair.
  for (size_t i = JOTUN_HEADER_FIELDS; i < fields.size(); ++i) {
    SplitString(fields[i], ':', &pair);
    // A field without a colon has no index 1 and throws a list error.
    const double amount = AmountValid(Field(pair, 1), "@CNT");
    // The amount is scaled by the can volume in millilitres: amount 0.4 in a 2500 µL can gives 0.4
    // × 2.5 = 1.0.
    FRecipe->Colorants()->AddColor(pair[0], amount * FRecipe->Can()->Vol_uL() / 1000.0);
  }
  FCommandType = cmdRecipe;
}

// ---- Marabu ------------------------------------------------------------------------------

void TMarabuFile::ProcessFile(const std::string& sFileName) {
  const TStringList lines = ReadTextLines(sFileName);
  FRecipe->SetLog(Field(lines, 0));
  // Base type 0 is dosed by volume and 1 by weight, using the density in CalcDispenseAmount. Any
  // other value stops the read.
  const int baseType = FSettings.MarabuBaseType;
  if (baseType == 0)
    FRecipe->SetUnitFactor(MARABU_VOLUME_FACTOR);
  else if (baseType == 1)
    FRecipe->SetUnitFactor(1);
  else
    throw ECommandFileError("Undefined BaseType");
  FRecipe->SetBaseType(static_cast<uint8_t>(baseType));
  FRecipe->SetCans(1);
  TStringList fields;
  SplitString(Field(lines, 1), '#', &fields);
  // Field 2 is used as product key, colour name and extended info.
  const std::string& name = Field(fields, 2);
  FRecipe->SetProductKey(name);
  FRecipe->ColorDef()->SetBaseName(name);
  FRecipe->ColorDef()->SetExtendedInfo(name);
  FRecipe->SetBaseKey(Field(fields, 7));
  const std::string& canField = Field(fields, 5);
  FRecipe->Can()->SetName(canField);
  // The can field is taken as microlitres as it stands, with no millilitre conversion: "1000"
  // gives 1000 µL.
  FRecipe->Can()->SetVol_uL(RoundedInt(FloatParamValid(canField, "@CAN"), canField, "@CAN"));
  FRecipe->ColorDef()->SetRGBValue(0);
  // The header line's fields 4 and 6 are the first colorant's code and amount.
  FRecipe->Colorants()->AddColor(Field(fields, 4), AmountValid(Field(fields, 6), "@CNT") / MARABU_AMOUNT_DIVISOR);
  for (size_t l = 2; l < lines.size(); ++l) {
    SplitString(lines[l], '#', &fields);
    // Short lines, including blank ones that split into a single field, are skipped without error.
    if (fields.size() < MARABU_MIN_COLORANT_FIELDS) continue;
    FRecipe->Colorants()->AddColor(fields[4], AmountValid(fields[6], "@CNT") / MARABU_AMOUNT_DIVISOR);
  }
  FCommandType = cmdRecipe;
}

// ---- Italtinto ---------------------------------------------------------------------------

void TItaltintoFile::ProcessFile(const std::string& /*sFileName*/) {}
