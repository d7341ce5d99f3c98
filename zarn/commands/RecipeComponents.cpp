// Command files and recipes: splitter, parameter checks, recipe preparation, log line and the
// command file's load, validation and dispatch.
#include "RecipeComponents.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>
#include <utility>

#include "CommandFileFormats.h"
#include "DateTime.h"
#include "EventLoop.h"
#include "ExchangeFiles.h"
#include "ForeignRecipeFiles.h"
#include "InterfaceCodes.h"

namespace {

// Source names passed to CommandLog.
const char* const SRC_COMMAND_FILE = "TCommandFile";
const char* const SRC_RECIPE = "TRecipe";


// Turntable directions of the preferred-movement setting.
constexpr int MOVE_FREE = 0;
// A preferred movement of MOVE_FREE or MOVE_RIGHT sorts canisters ascending in Prepare; any other
// value sorts them descending.
constexpr int MOVE_RIGHT = 2;

// Break marker placed between the parts of FormatDescription.
constexpr const char* BRK = "<brk>";
constexpr const char* UTF8_BOM = "\xEF\xBB\xBF";
// Log volumes are written in millilitres with five decimals, and in exponent form from 1e12 ml on.
constexpr int LOG_VOLUME_DECIMALS = 5;
constexpr double LOG_VOLUME_FIXED_LIMIT = 1e12;  // fixed notation up to 12 digits
// Date and time forms that LogResult installs globally.
constexpr const char* LOG_SHORT_DATE_FORMAT = "yyyy/mm/dd";
constexpr const char* LOG_LONG_TIME_FORMAT = "hh:nn";

// Every byte up to the space, including tab, CR, LF and NUL, counts as blank; bytes from 0x80 on
// do not.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Only the first occurrence is replaced, which is enough to turn a single decimal dot into a
// comma.
std::string ReplaceFirst(const std::string& s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  size_t p = s.find(from);
  if (p == std::string::npos) return s;
  return s.substr(0, p) + to + s.substr(p + from.size());
}

// Time comes from the event loop when there is one, otherwise from the local system clock.
double RealNow(TEventLoop* pLoop) { return pLoop ? pLoop->Now() : SystemNowLocal(); }

// The error_code overload keeps a missing or locked file from throwing.
void DeleteQuietly(const std::string& sFile) {
  if (sFile.empty()) return;
  std::error_code ec;
  std::filesystem::remove(sFile, ec);
}

// Only '/' is taken as a directory separator: "a/b.cmd" gives "a/b.bak", and "d.x/f" gives
// "d.x/f.bak".
std::string ChangeExt(const std::string& sFile, const std::string& sExt) {
  const size_t slash = sFile.find_last_of('/');
  const size_t dot = sFile.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return sFile + sExt;
  return sFile.substr(0, dot) + sExt;
}

}  // namespace

// ---- Text helpers -------------------------------------------------------------------------

void SplitString(const std::string& str, char sep, TStringList* lst) {
  // The whole text is trimmed first, and blank text gives one empty field, so callers always get
  // at least one field. A separator after an odd number of quotes in the current field does not
  // split: `"a;b";c` on ';' gives [a;b, c].
  if (!lst) throw EAssertionFailed("Error in SplitString: lst not assigned");
  lst->clear();
  const std::string text = Trim(str);
  if (text.empty()) {
    lst->push_back("");
    return;
  }
  std::string part;
  size_t quotes = 0;
  bool lastWasSep = false;
  // Each field is trimmed, then its outer quotes are removed, then each doubled quote is collapsed
  // to one.
  auto finish = [&](std::string p) {
    p = Trim(p);
    if (p.size() > 1 && p.front() == '"' && p.back() == '"') p = p.substr(1, p.size() - 2);
    std::string out;
    out.reserve(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
      out += p[i];
      if (p[i] == '"' && i + 1 < p.size() && p[i + 1] == '"') ++i;
    }
    lst->push_back(std::move(out));
  };
  for (char c : text) {
    // The quote count restarts for every field.
    if (c == sep && quotes % 2 == 0) {
      // With a space as separator, a run of spaces counts as one separator.
      if (sep == ' ' && lastWasSep) continue;
      finish(part);
      part.clear();
      quotes = 0;
      lastWasSep = true;
      continue;
    }
    if (c == '"') ++quotes;
    part += c;
    lastWasSep = false;
  }
  // The last field is always added, even when empty: "a;" gives [a, ""].
  finish(part);
}

// Accepts an optional sign and digits only, after trimming: no decimal point, and an empty string
// or a lone sign fails. iValue changes only on success.
bool TryTextToInt(const std::string& sValue, int& iValue) {
  const std::string s = Trim(sValue);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
    // The cap stops int64 overflow on long digit strings. It still lets "-2147483648" through,
    // while "2147483648" fails the check after the loop.
    if (v > static_cast<int64_t>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  iValue = static_cast<int>(v);
  return true;
}

// Either a comma or a dot can be the decimal separator, but not both, and only one may appear:
// "1,5" gives 1.5, "1.234,5" fails, and ".5" gives 0.5. Exponents and thousands separators are
// refused, and rValue changes only on success.
bool TryTextToFloat(const std::string& sValue, double& rValue) {
  const std::string s = Trim(sValue);
  const bool hasComma = s.find(',') != std::string::npos;
  const bool hasDot = s.find('.') != std::string::npos;
  if (hasComma && hasDot) return false;
  const char sep = hasComma ? ',' : (hasDot ? '.' : '\0');
  size_t i = 0;
  std::string normal;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) normal += s[i++];
  size_t digits = 0;
  bool seenSep = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      normal += c;
      ++digits;
    } else if (sep != '\0' && c == sep && !seenSep) {
      normal += '.';
      seenSep = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(normal.c_str(), &end);
  if (!end || *end != '\0' || !std::isfinite(v)) return false;
  rValue = v;
  return true;
}

// Items are separated by commas or by blanks. A quoted item keeps blanks and turns "" into one
// quote, and text right after the closing quote is appended: `a, "b ""c""" d` gives [a, b "c", d].
// An empty item between two commas is kept.
TStringList CommaTextToList(const std::string& sText) {
  TStringList out;
  size_t i = 0;
  const size_t n = sText.size();
  auto skipBlanks = [&] {
    while (i < n && IsBlankOrControl(sText[i])) ++i;
  };
  skipBlanks();
  while (i < n) {
    std::string item;
    if (sText[i] == '"') {
      ++i;
      while (i < n) {
        if (sText[i] == '"') {
          if (i + 1 < n && sText[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += sText[i++];
      }
      while (i < n && !IsBlankOrControl(sText[i]) && sText[i] != ',') item += sText[i++];
    } else {
      while (i < n && !IsBlankOrControl(sText[i]) && sText[i] != ',') item += sText[i++];
    }
    out.push_back(item);
    skipBlanks();
    if (i < n && sText[i] == ',') {
      ++i;
      skipBlanks();
      // A trailing comma adds one empty item.
      if (i >= n) out.push_back("");
    }
  }
  return out;
}

// Files over the limit are logged and refused before any parsing.
void CheckCommandFileSize(const std::string& sFileName) {
  if (ExchangeFiles::PlainFileSize(sFileName) > ExchangeFiles::MAX_FILE_SIZE) {
    CommandLog(cllError, "TCommandFile",
               "File " + sFileName + " is larger than " + std::to_string(ExchangeFiles::MAX_FILE_SIZE) + " bytes: not read");
    RaiseZarnInterface(E_INVALID_FILE_FORMAT);
  }
}

// Lines end at CR, LF or CR LF. An empty last line is dropped, so "a\r\n\r\n" gives [a, ""] and an
// empty file gives no lines. A negative read result means the file is too large, and 0 means it
// cannot be opened.
TStringList ReadTextLines(const std::string& sFileName) {
  std::string data;
  const int read = ExchangeFiles::ReadText(sFileName, data);
  if (read < 0) {
    CheckCommandFileSize(sFileName);                // logs why
    RaiseZarnInterface(E_INVALID_FILE_FORMAT);  // (it grew while it was read)
  }
  if (read == 0) throw ECommandFileError("Cannot open file " + sFileName);
  // A byte order mark that an editor put in front of the first line is no part of it.
  if (data.rfind(UTF8_BOM, 0) == 0) data.erase(0, std::string(UTF8_BOM).size());
  TStringList lines;
  std::string line;
  for (size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Only adding to or setting a canister's fill level needs no machine; every other fill command
// does.
bool IsDispenserNeeded(TZarnCommand Command, TFillCanisterCommand fcCmd) {
  switch (Command) {
    case cmdFormulaCheck:
    case cmdVersion:
    case cmdMachineInfo:
    case cmdSetCanCol:
      return false;
    case cmdFillCanister:
      return !(fcCmd == fcAdd || fcCmd == fcSet);
    default:
      return true;
  }
}

// ---- Recipe colorants ------------------------------------------------------------------

TRecipeCan::TRecipeCan() : FName("Unspecified") {}

// Can names are stored trimmed.
void TRecipeCan::SetName(const std::string& Value) { FName = Trim(Value); }

// Out-of-range indexes throw EListError instead of reading past the list.
TRecipeColor* TRecipeColorants::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)].get();
}

// The list owns the new line; the returned pointer stays valid while the line is in the list.
TRecipeColor* TRecipeColorants::AddColor(const std::string& sCode, double Amount, TCanister* pCanister,
                                         int iCanisterNumber) {
  FItems.push_back(std::make_unique<TRecipeColor>(sCode, Amount));
  FItems.back()->SetCanister(pCanister);
  FItems.back()->SetCanisterNumber(iCanisterNumber);
  return FItems.back().get();
}

// Every line must already have a canister, so this runs only after Prepare has assigned them. The
// stable sort keeps recipe order among lines with the same canister number.
void TRecipeColorants::SortOnCanisterId(bool bAsc) {
  for (const auto& item : FItems)
    if (!item->Canister()) throw EAssertionFailed("Canister not assigned for sorting");
  std::stable_sort(FItems.begin(), FItems.end(), [bAsc](const auto& a, const auto& b) {
    return bAsc ? a->CanisterNumber() < b->CanisterNumber() : a->CanisterNumber() > b->CanisterNumber();
  });
}

// Lines are matched by canister pointer, so passing null sums the lines that have no canister.
double TRecipeColorants::TotalDispenseVolumeCanister(const TCanister* pCanister) const {
  double total = 0;
  for (const auto& item : FItems)
    if (item->Canister() == pCanister) total += item->DispenseVolume_uL();
  return total;
}

// Format is the count, then ;"code";volume in ml with a comma decimal: lines A of 1500 µL and B of
// 250 µL give 2;"A";1,50000;"B";0,25000.
std::string TRecipeColorants::LogText() const {
  std::string out = std::to_string(Count());
  for (const auto& item : FItems) {
    const double ml = item->DispenseVolume_uL() / 1000.0;
    char buf[64];
    if (std::fabs(ml) < LOG_VOLUME_FIXED_LIMIT)
      std::snprintf(buf, sizeof buf, "%.*f", LOG_VOLUME_DECIMALS, ml);
    else
      std::snprintf(buf, sizeof buf, "%.11E", ml);
    out += ";\"" + item->Code() + "\";" + ReplaceFirst(buf, ".", ",");
  }
  return out;
}

// ---- Recipe --------------------------------------------------------------------------------

TRecipe::TRecipe(TZarnSettings* pZarnConfig) : TRecipe(pZarnConfig, CommandSettingsOf(pZarnConfig)) {}

TRecipe::TRecipe(TZarnSettings* pZarnConfig, const TCommandSettings& Settings)
    : FCan(std::make_unique<TRecipeCan>()),
      FColorants(std::make_unique<TRecipeColorants>()),
      FZarnConfig(pZarnConfig),
      FColorDef(std::make_unique<TRecipeColorDef>()),
      FSettings(Settings) {}

TRecipe::~TRecipe() = default;

// Each setter marks its field as entered. Valid checks the unit factor's mark, and LogResult
// checks the log's mark to decide whether to build a log line.
void TRecipe::SetBaseType(uint8_t Value) {
  FBaseType = Value;
  Enter(cWGH);
}
void TRecipe::SetUnitFactor(double Value) {
  FUnitFactor = Value;
  Enter(cUNT);
}
void TRecipe::SetCans(int Value) {
  FCans = Value;
  Enter(cLQT);
}
void TRecipe::SetProductKey(const std::string& Value) {
  FProductKey = Value;
  Enter(cPRD);
}
void TRecipe::SetBaseKey(const std::string& Value) {
  FBaseKey = Value;
  Enter(cBAS);
}
void TRecipe::SetLog(const std::string& Value) {
  FLog = Value;
  Enter(cLOG);
}

// A recipe needs at least one colorant, and unless it is a purge it needs a unit factor that was
// set explicitly.
bool TRecipe::Valid() const { return FColorants->Count() > 0 && (FDispenseType == dtPurge || IsEntered(cUNT)); }

// Result in microlitres. Base type 0: amount 2 × factor 0.5 × 1000 = 1000 µL. Base type 1 divides
// by the density in g/ml: density 1250, amount 2 and factor 1 give 2 / 1.25 × 1000 = 1600 µL.
double TRecipe::CalcDispenseAmount(int nDensity, double RecipeColorSourceAmount) const {
  switch (FBaseType) {
    case 0:
      return RecipeColorSourceAmount * FUnitFactor * 1000.0;
    case 1:
      return RecipeColorSourceAmount * FUnitFactor / (static_cast<double>(nDensity) / 1000.0) * 1000.0;
    default:
      throw ECommandFileError("Basetype not implemented");
  }
}

// Removes the command file and its ".bak" sibling; failures are ignored.
void TRecipe::DeleteCommandFiles() const {
  DeleteQuietly(FSettings.CommandFile);
  if (!FSettings.CommandFile.empty()) DeleteQuietly(ChangeExt(FSettings.CommandFile, ".bak"));
}

// For each line, a canister already assigned (as purge lines have) is kept. Otherwise the best
// canister for the code is used, and failing that the code read as a canister number. Failures
// after the canister is found delete the command files before raising; an unknown colour does not.
void TRecipe::Prepare(IRecipeCanisterSource* pDispenser) {
  if (!pDispenser) throw EAssertionFailed("Dispenser needs to be assigned");
  if (!Valid()) RaiseDispenserConfig(E_INVALID_FILE_FORMAT);
  for (const auto& line : *FColorants) {
    TCanister* canister = line->Canister();
    if (!canister) {
      // The volume estimate used to choose a canister assumes density 1, because the canister and
      // its density are not known yet.
      const double estimate = CalcDispenseAmount(1, line->SourceAmount());
      canister = pDispenser->BestCanisterForColor(line->Code(), estimate);
      int number = 0;
      // A code such as "12" falls back to canister 12.
      if (!canister && TryTextToInt(line->Code(), number)) canister = pDispenser->FindCanister(number);
      if (!canister) RaiseZarnInterfaceSilent(E_UNKNOWN_RECIPE_COLOR, {line->Code()});
    }
    const int number = pDispenser->CanisterNumber(canister);
    line->SetCanister(canister);
    line->SetCanisterNumber(number);
    const int density = pDispenser->ColorantDensity(canister);
    // A weight recipe divides by the density: a colorant without one cannot be dosed by weight.
    if (FBaseType == 1 && density <= 0) {
      DeleteCommandFiles();
      RaiseZarnInterfaceSilent(E_NOVALIDCOLORANT_INCANISTER, {number});
    }
    const double volume = CalcDispenseAmount(density, line->SourceAmount());
    // Catches results such as an overflow to infinity.
    if (!std::isfinite(volume)) RaiseZarnInterface(E_INVALID_PARAM, {line->Code(), "@CNT"});
    line->SetDispenseVolume_uL(volume);
    if (!pDispenser->CanisterValid(canister)) {
      DeleteCommandFiles();
      RaiseZarnInterfaceSilent(E_NOVALIDCOLORANT_INCANISTER, {number});
    }
    // Canister numbers above the controller's configured count cannot be dosed.
    if (number > pDispenser->ConfiguredCanisterCount()) {
      DeleteCommandFiles();
      RaiseZarnInterfaceSilent(E_CANISTER_NOT_AVAILABLE, {number});
    }
  }
  CommandLog(cllDebug, SRC_RECIPE, "Dispenseorder: " + std::to_string(FDispenseOrder));
  // Canister order is applied only when the dispense order asks for it; otherwise lines stay in
  // recipe order.
  if (FDispenseOrder == RECIPE_ORDER_DISPENSER) {
    const bool asc = FSettings.PreferredMovement == MOVE_FREE || FSettings.PreferredMovement == MOVE_RIGHT;
    FColorants->SortOnCanisterId(asc);
  }
}

std::string TRecipe::LabelText(int iCode) const {
  // Texts installed with SetTexts take precedence over the built-in code descriptions.
  return FTexts.CodeDescription ? FTexts.CodeDescription(iCode) : CodeDescriptionText(iCode);
}

// Variants 1 to 9 pick which labelled parts appear; any other value gives an empty string. The
// result starts with two break markers and joins the parts with one: variant 5 gives <brk><brk> +
// product + <brk> + can.
std::string TRecipe::FormatDescription() const {
  const std::string can = LabelText(P_DIALOG_CAN) + " " + FCan->Name();
  const std::string base = LabelText(P_DIALOG_BASE) + " " + FBaseKey;
  const std::string product = LabelText(P_DIALOG_PRODUCT) + " " + FProductKey;
  const std::string colour = LabelText(P_DIALOG_COLOR) + " " + FColorDef->BaseName();
  std::vector<std::string> parts;
  switch (FSettings.CanInfoDisplayVariant) {
    case 1: parts = {can}; break;
    case 2: parts = {product}; break;
    case 3: parts = {base}; break;
    case 4: parts = {colour}; break;
    case 5: parts = {product, can}; break;
    case 6: parts = {product, base}; break;
    case 7: parts = {colour, product, base}; break;
    case 8: parts = {product, base, can}; break;
    case 9: parts = {colour, product, base, can}; break;
    default: return "";
  }
  std::string out = std::string(BRK) + BRK;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? BRK : "") + parts[i];
  return out;
}

// The date as a serial number with up to 15 significant digits, with the first dot turned into a
// comma.
std::string LogDateNumber(double dtNow) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", dtNow);
  return ReplaceFirst(buf, ".", ",");
}

std::string LogDateText(double dtNow) { return DateTimeToStr(dtNow); }

std::string TRecipe::LogResult(bool bShadow) const { return LogResult(bShadow, RealNow(FEventLoop)); }

std::string TRecipe::LogResult(bool bShadow, double dtNow) const {
  // The log's date forms become the program's date forms from here on.
  TDateFormatSettings formats = GetDateFormatSettings();
  formats.ShortDateFormat = LOG_SHORT_DATE_FORMAT;
  formats.LongTimeFormat = LOG_LONG_TIME_FORMAT;
  SetDateFormatSettings(formats);
  // A log taken from the file is returned unchanged. In shadow mode, the first occurrence of field
  // 11's text is replaced by the current date text.
  if (IsEntered(cLOG)) {
    if (!bShadow) return FLog;
    TStringList fields;
    SplitString(FLog, ';', &fields);
    if (fields.size() > 11) return ReplaceFirst(FLog, fields[11], LogDateText(dtNow));
    return FLog;
  }
  std::string product;
  if (FDispenseType == dtPurge)
    product = "PURGE";
  else if (FDispenseType == dtDispense)
    product = FProductKey;
  // Shadow logs carry a readable date; others carry the serial number.
  const std::string date = bShadow ? LogDateText(dtNow) : LogDateNumber(dtNow);
  // Can volume is written in whole millilitres by integer division, so 1500 µL gives 1. The
  // product is empty for dispense types other than purge and dispense.
  return Format("\"F\";\"%s\";\"%s\";\"%s\";\"%s\";%d;\"%s\";%d;\"%s\";%d;\"\";%s;%s",
                {"ZARN", product, FColorDef->BaseName(), FColorDef->ExtendedInfo(), FColorDef->RGBValue(), FBaseKey,
                 FCan->Vol_uL() / 1000, FCan->Name(), FDispensedCans, date, FColorants->LogText()});
}

// ---- Command file definition ---------------------------------------------------------------

TCommandFileDef::TCommandFileDef(TZarnSettings* pZarnConfig)
    : TCommandFileDef(pZarnConfig, CommandSettingsOf(pZarnConfig)) {}

// Every reader starts with reset command fields and an empty recipe. FHandled defaults to true,
// and only a multi-line file clears it.
TCommandFileDef::TCommandFileDef(TZarnSettings* pZarnConfig, const TCommandSettings& Settings)
    : FZarnConfig(pZarnConfig), FSettings(Settings) {
  TCommandFileDef::Initialize();
  FRecipe = std::make_unique<TRecipe>(pZarnConfig, Settings);
  FRecipe->SetDispenseOrder(Settings.DispenseOrder);
  FHandled = true;
}

TCommandFileDef::~TCommandFileDef() = default;

void TCommandFileDef::Initialize() {
  FCommandType = cmdNone;
  FUserLevel = USER_LEVEL_OPERATOR;
  FVersionInfo = viNone;
  FHardReset = false;
  FMachineInfo = miNone;
  FPump = 0;
  FfcCmd = fcNone;
  FAmount = 0;
  FCanister = 0;
}

// Raises when fewer than iMinCount parameters were given.
void TCommandFileDef::CheckParamCount(const TStringList& lstParams, int iMinCount, const std::string& sTagName) {
  if (static_cast<int>(lstParams.size()) < iMinCount) RaiseZarnInterface(E_INVALID_NUMBER_PARAMS, {sTagName});
}

int TCommandFileDef::IntParamValid(const std::string& sValue, const std::string& sTagName) {
  int v = 0;
  if (!TryTextToInt(sValue, v)) RaiseZarnInterface(E_INVALID_PARAM, {sValue, sTagName});
  return v;
}

// Like IntParamValid, but values below zero are refused too.
int TCommandFileDef::LongParamValid(const std::string& sValue, const std::string& sTagName) {
  int v = 0;
  if (!TryTextToInt(sValue, v) || v < 0) RaiseZarnInterface(E_INVALID_PARAM, {sValue, sTagName});
  return v;
}

double TCommandFileDef::FloatParamValid(const std::string& sValue, const std::string& sTagName) {
  double v = 0;
  if (!TryTextToFloat(sValue, v)) RaiseZarnInterface(E_INVALID_PARAM, {sValue, sTagName});
  return v;
}

// ---- Command file -------------------------------------------------------------------------

TCommandFile::TCommandFile(TZarnSettings* pZarnConfig)
    : FZarnConfig(pZarnConfig), FSettings(CommandSettingsOf(pZarnConfig)) {}

TCommandFile::~TCommandFile() = default;

// Leading blank lines are removed from the caller's list. The UDCP setting overrides detection.
// Marker lines must match the whole trimmed line, in any case, and the tests run in the order
// below, so a file with both @RUN/@END and @START/#END counts as the first format.
TCommandFileType TCommandFile::DefineFileType(TStringList& lst, const std::string& sFile) const {
  lst.erase(lst.begin(), std::find_if(lst.begin(), lst.end(), [](const std::string& l) { return !Trim(l).empty(); }));
  if (FSettings.UDCP) return cfUDCP;
  // The marker lines that tell the formats apart, found in one pass over the file.
  enum : unsigned { mRun = 1, mEnd = 2, mStart = 4, mHashEnd = 8, mFormula = 16, mIngredients = 32 };
  static constexpr std::pair<std::string_view, unsigned> MARKERS[] = {
      {"@RUN", mRun},     {"@END", mEnd},
      {"@START", mStart}, {"#END", mHashEnd},
      {"[FORMULA1]", mFormula}, {"[INGREDIENTS1]", mIngredients}};
  unsigned found = 0;
  for (const std::string& l : lst) {
    const std::string t = UpperCase(Trim(l));
    for (const auto& [text, bit] : MARKERS)
      if (t == text) found |= bit;
  }
  const auto has = [found](unsigned both) { return (found & both) == both; };
  if (has(mRun | mEnd)) return cfZarnDef;
  if (has(mStart | mHashEnd)) return cfHarbill;
  if (has(mFormula | mIngredients)) return cfPaintMaker_Generic;
  // Every remaining line must start with a double quote; a blank or indented line anywhere breaks
  // this test.
  if (!lst.empty() && std::all_of(lst.begin(), lst.end(), [](const std::string& l) { return !l.empty() && l[0] == '"'; }))
    return cfColorComposer;
  // A single line whose first dot is at index 4.
  if (lst.size() == 1 && lst[0].find('.') == 4) return cfJotun;
  if (lst.size() >= 2 && lst[1].rfind("K# 1#", 0) == 0) return cfMarabu;
  const std::string name = UpperCase(std::filesystem::path(sFile).filename().string());
  // This filename test runs only after every content test has failed.
  if (name == "COLOR.BAK") return cfItaltinto;
  // Raises, so no value is returned after this point.
  RaiseZarnInterface(E_INVALID_FILE_FORMAT);
}

std::unique_ptr<TCommandFileDef> TCommandFile::CreateFileDef(TCommandFileType Type) const {
  std::unique_ptr<TCommandFileDef> def;
  switch (Type) {
    case cfZarnDef: def = std::make_unique<TZarnFile>(FZarnConfig, FSettings); break;
    case cfHarbill: def = std::make_unique<THarbillFile>(FZarnConfig, FSettings); break;
    case cfColorComposer: def = std::make_unique<TColorComposerFile>(FZarnConfig, FSettings); break;
    case cfPaintMaker_Generic: def = std::make_unique<TPaintMakerGenericFile>(FZarnConfig, FSettings); break;
    case cfJotun: def = std::make_unique<TJotunFile>(FZarnConfig, FSettings); break;
    case cfMarabu: def = std::make_unique<TMarabuFile>(FZarnConfig, FSettings); break;
    case cfItaltinto: def = std::make_unique<TItaltintoFile>(FZarnConfig, FSettings); break;
    case cfUDCP: def = std::make_unique<TUDCPFile>(FZarnConfig, FSettings); break;
  }
  // Every reader gets the can info; label texts are passed on only when they are set.
  def->SetCanInfo(FCanInfo);
  if (FTexts.CodeDescription) def->Recipe()->SetTexts(FTexts);
  return def;
}

// Any previous reader and its validation are dropped first. An empty file leaves no reader, so
// Validate passes and Execute does nothing.
void TCommandFile::LoadFromFile(const std::string& sFileName) {
  FValidated = false;
  FFileDef.reset();
  if (!std::filesystem::is_regular_file(sFileName)) throw EAssertionFailed("File does not exist");
  TStringList lines = ReadTextLines(sFileName);
  for (const auto& line : lines) CommandLog(cllDebug, SRC_COMMAND_FILE, line);
  if (lines.empty()) {
    CommandLog(cllDebug, SRC_COMMAND_FILE, "Logfile is empty");
    return;
  }
  // Type detection works on this copy of the lines; the reader chosen then reads the file from
  // disk again itself.
  FFileType = DefineFileType(lines, sFileName);
  CommandLog(cllDebug, SRC_COMMAND_FILE, "FileType = " + std::to_string(FFileType));
  // The reader is kept only once it has read the whole file: a reader that failed half-way
  // never leaves a half-built recipe for validation or execution.
  std::unique_ptr<TCommandFileDef> def = CreateFileDef(FFileType);
  def->ProcessFile(sFileName);
  FFileDef = std::move(def);
  CommandLog(cllDebug, SRC_COMMAND_FILE, "CommandType = " + std::to_string(FFileDef->FCommandType));
}

void TCommandFile::ValidatePurge(IRecipeCanisterSource* pDispenser) {
  TCommandFileDef& def = *FFileDef;
  const int configured = pDispenser->ConfiguredCanisterCount();
  // A pump number above the configured count is accepted only when the host also listed pumps.
  if (def.FPump < 0 || (def.FPump > configured && def.FPumps.empty()))
    RaiseZarnInterface(E_INVALID_PUMP, {def.FPump});
  TRecipe* recipe = def.FRecipe.get();
  recipe->SetDispenseType(dtPurge);

  // Amounts by position belong to the texts the host wrote, not to the entry appended below.
  const size_t hostEntries = def.FPumps.size();
  // No list with pump 0, or a list that holds only "#0" or "0", means every configured canister:
  // #1 to #configured.
  const bool all = (def.FPumps.empty() && def.FPump == 0) ||
                   (def.FPumps.size() == 1 && (def.FPumps[0] == "#0" || def.FPumps[0] == "0"));
  if (all) {
    def.FPumps.clear();
    for (int i = 1; i <= configured; ++i) def.FPumps.push_back("#" + std::to_string(i));
  } else {
    // Otherwise FPump is appended as "#n" after the host's entries.
    def.FPumps.push_back("#" + std::to_string(def.FPump));
  }

  const double purgeVolume = pDispenser->PurgeVolume_uL();
  // Default amount per canister is the purge volume in ml: 2000 µL gives 2, and a negative volume
  // gives 0.
  const double defaultAmount = purgeVolume < 0 ? 0.0 : purgeVolume / 1000.0;
  auto amountText = [&](const std::string& s) {
    double v = 0;
    // Amounts must use a dot; a comma is refused here, even though TryTextToFloat would accept
    // one.
    if (s.find(',') != std::string::npos || !TryTextToFloat(s, v))
      RaiseZarnInterface(E_INVALID_PARAM, {s, "@EXT PURGEVOL"});
    return v;
  };
  std::vector<double> amounts(def.FPumps.size(), defaultAmount);
  // One amount applies to every entry. Several amounts apply by position, but only when their
  // count matches all entries or, when not purging all, the host's own entries. Any other count
  // keeps the default.
  if (def.FAmounts.size() == 1) {
    std::fill(amounts.begin(), amounts.end(), amountText(def.FAmounts[0]));
  } else if (def.FAmounts.size() > 1 && (def.FAmounts.size() == def.FPumps.size() || (!all && def.FAmounts.size() == hostEntries))) {
    for (size_t i = 0; i < def.FAmounts.size(); ++i) amounts[i] = amountText(def.FAmounts[i]);
  }

  const int listCount = pDispenser->CanisterListCount();
  for (size_t i = 0; i < def.FPumps.size(); ++i) {
    const std::string& entry = def.FPumps[i];
    std::vector<TCanister*> canisters;
    // "#n" entries name a canister number. Any other entry is a colorant code and selects every
    // canister in 1..listCount that carries it.
    if (!entry.empty() && entry[0] == '#') {
      int number = 0;
      if (!TryTextToInt(entry.substr(1), number)) RaiseZarnInterface(E_INVALID_PARAM, {entry, "@EXT PURGE"});
      if (number < 0 || number > configured) RaiseZarnInterface(E_INVALID_PUMP, {def.FPump});
      if (TCanister* c = pDispenser->FindCanister(number)) canisters.push_back(c);
    } else {
      for (int n = 1; n <= listCount; ++n) {
        TCanister* c = pDispenser->FindCanister(n);
        if (c && pDispenser->ColorantCode(c) == entry) canisters.push_back(c);
      }
    }
    for (TCanister* c : canisters) {
      // Invalid canisters are skipped silently instead of failing the purge.
      if (!pDispenser->CanisterValid(c)) continue;
      recipe->Colorants()->AddColor(pDispenser->ColorantCode(c), amounts[i], c, pDispenser->CanisterNumber(c));
    }
  }
  // The canisters are already assigned, so Prepare only computes volumes and runs its checks.
  recipe->Prepare(pDispenser);
}

void TCommandFile::Validate(IRecipeCanisterSource* pDispenser) {
  if (!pDispenser) throw EAssertionFailed("Assign Dispenser");
  // An empty file counts as validated with nothing to do.
  if (!FFileDef) {
    FValidated = true;
    return;
  }
  TCommandFileDef& def = *FFileDef;
  const int configured = pDispenser->ConfiguredCanisterCount();
  switch (def.FCommandType) {
    case cmdNone:
      // A file that produced no command is an error.
      RaiseZarnInterface(E_NO_COMMAND);
    case cmdRecipe:
    case cmdFormulaCheck:
      def.FRecipe->Prepare(pDispenser);
      break;
    case cmdVersion:
      if (def.FVersionInfo == viNone) RaiseZarnInterface(E_INVALID_VERSION_EXTENSION);
      break;
    case cmdMachineInfo:
      if (def.FMachineInfo == miNone) RaiseZarnInterface(E_INVALID_MACHINE_EXTENSION);
      break;
    case cmdClean:
      if (def.FPump < 0 || def.FPump > configured) RaiseZarnInterface(E_INVALID_PUMP, {def.FPump});
      break;
    case cmdFillCanister:
      if (def.FfcCmd == fcNone) RaiseZarnInterface(E_INVALID_FILL_EXTENSION);
      if (!def.FPumps.empty()) {
        for (const auto& entry : def.FPumps) {
          int number = 0;
          if (!TryTextToInt(entry, number)) RaiseZarnInterface(E_INVALID_PUMP, {entry});
          if (number < 1 || number > configured) RaiseZarnInterface(E_INVALID_PUMP, {number});
        }
      } else if (def.FPump < 1 || def.FPump > configured) {
        RaiseZarnInterface(E_INVALID_PUMP, {def.FPump});
      }
      break;
    // The rename happens here during validation, not in Execute. An unknown canister, or a number
    // outside the list count, is ignored silently.
    case cmdSetCanCol: {
      TCanister* c = pDispenser->FindCanister(def.FPump);
      if (c) {
        const int number = pDispenser->CanisterNumber(c);
        if (number >= 1 && number <= pDispenser->CanisterListCount()) pDispenser->RenameColorant(c, def.FSetCol);
      }
      break;
    }
    case cmdPurge:
      ValidatePurge(pDispenser);
      break;
    default:
      break;
  }
  FValidated = true;
}

void TCommandFile::Execute() {
  // Validate must succeed before Execute runs.
  if (!FValidated) throw EAssertionFailed("ZarnFile is not validated");
  if (!FFileDef) return;
  TCommandFileDef& def = *FFileDef;
  // A command whose handler is not installed raises an assertion instead of being dropped.
  auto need = [](bool installed, const char* name) {
    if (!installed) throw EAssertionFailed(std::string("Assign ") + name);
  };
  switch (def.FCommandType) {
    case cmdRecipe:
    case cmdPurge:
      need(bool(FOnRecipe), "OnRecipe");
      FOnRecipe(def.FRecipe.get());
      break;
    case cmdFormulaCheck:
      need(bool(FOnFakeRecipe), "OnFakeRecipe");
      FOnFakeRecipe(def.FRecipe.get());
      break;
    case cmdServiceWindow:
      need(bool(FOnShowServiceWindow), "OnShowServiceWindow");
      FOnShowServiceWindow(def.FUserLevel);
      break;
    case cmdVersion:
      need(bool(FOnVersionInfo), "OnVersionInfo");
      FOnVersionInfo(def.FVersionInfo);
      break;
    case cmdReset:
      need(bool(FOnReset), "OnReset");
      FOnReset(def.FHardReset);
      break;
    case cmdMachineInfo:
      need(bool(FOnMachineInfo), "OnMachineInfo");
      FOnMachineInfo(def.FMachineInfo);
      break;
    case cmdClean:
      need(bool(FOnClean), "OnClean");
      FOnClean(def.FPumps);
      break;
    case cmdFillCanister:
      need(bool(FOnFillCanister), "OnFillCanister");
      // Per-entry calls are made only when amounts and pumps pair up and the command is not a
      // prepare. Both must be integers, and a negative canister throws out_of_range.
      if (def.FfcCmd != fcPrepare && !def.FAmounts.empty() && def.FAmounts.size() == def.FPumps.size()) {
        for (size_t i = 0; i < def.FPumps.size(); ++i) {
          int canister = 0, amount = 0;
          if (!TryTextToInt(def.FPumps[i], canister) || canister < 0)
            throw std::out_of_range("Range check error: canister " + def.FPumps[i]);
          if (!TryTextToInt(def.FAmounts[i], amount))
            throw std::out_of_range("Range check error: amount " + def.FAmounts[i]);
          FOnFillCanister(def.FfcCmd, canister, amount);
        }
      } else {
        FOnFillCanister(def.FfcCmd, def.FPump, def.FAmount);
      }
      break;
    case cmdShutDown:
      need(bool(FOnShutDown), "OnShutdown");
      FOnShutDown();
      break;
    case cmdEmpty:
      need(bool(FOnEmpty), "OnEmpty");
      FOnEmpty(def.FCanister);
      break;
    case cmdNone:
    case cmdSetCanCol:
      break;
  }
  // UDCP files are always followed by a canister info request, whatever their command.
  if (FFileType == cfUDCP) {
    need(bool(FOnMachineInfo), "OnMachineInfo");
    FOnMachineInfo(miCanisterInfo);
  }
}

// Fill commands leave the automatic-task stack at height 1; recipes, resets and purges set it to
// 0. Both use mode 1.
void TCommandFile::Finalize(IRecipeCanisterSource* pDispenser) {
  if (!pDispenser) throw EAssertionFailed("Dispenser is not assigned");
  if (!FFileDef) return;
  switch (FFileDef->FCommandType) {
    case cmdFillCanister:
      pDispenser->SetAutoTaskStackHeight(1, 1);
      break;
    case cmdRecipe:
    case cmdReset:
    case cmdPurge:
      pDispenser->SetAutoTaskStackHeight(0, 1);
      break;
    default:
      break;
  }
}
