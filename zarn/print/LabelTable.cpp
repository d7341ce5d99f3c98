// The label row of a dispensed recipe and the CSV label data table.
#include "LabelTable.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "GeneralUtils.h"
#include "RecipeComponents.h"
#include "StrUtils.h"

namespace {
const char* const RESULT_OK = "OK";
const char* const RESULT_FAIL = "FAIL";
const char* const UNIT_VOLUME = "ml";
const char* const UNIT_WEIGHT = "gr";
constexpr double MG_PER_GRAM = 1000.0;
}  // namespace

// A Precision outside 0 to LABEL_MAX_PRECISION is clamped, so -2 acts as 0 and 12 acts as 8.
std::string FormatLabelAmount(double x, int Precision) {
  const int p = std::clamp(Precision, 0, LABEL_MAX_PRECISION);
  // Whole units of the last decimal, so the text carries no floating-point noise.
  const int64_t scaled = RoundHalfEven(x * std::pow(10.0, p));
  // The magnitude is taken in unsigned arithmetic so that even the most negative int64_t negates
  // without overflow.
  const bool negative = scaled < 0;
  const uint64_t mag = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string digits = std::to_string(mag);
  // Zeros are padded in front so at least one digit stays before the point: with p 2 and scaled 5,
  // "5" becomes "005" and the text "0.05".
  if (static_cast<int>(digits.size()) <= p) digits.insert(0, static_cast<size_t>(p) + 1 - digits.size(), '0');
  // Traced: x 12.345 with p 1 scales to 123.45, rounds to 123, digits "123", text "12.3"; with p 0
  // no point is written.
  std::string text = p == 0 ? digits : digits.substr(0, digits.size() - p) + "." + digits.substr(digits.size() - p);
  // A value that rounds to zero gets no sign, since scaled is then 0: -0.04 with p 1 gives "0.0".
  return negative ? "-" + text : text;
}

std::vector<std::string> LabelRow(const TInfo& info, int Precision, const TDateFormatSettings& Formats) {
  std::string colorants, amounts, realAmounts, results;
  // baseType 1 gives grams, every other value millilitres; the unit applies to the recipe amounts
  // only, the dispensed amounts are always in grams.
  const std::string unit = info.baseType == 1 ? UNIT_WEIGHT : UNIT_VOLUME;
  // Without a colorant list the four multi-line columns stay empty.
  if (info.colorants) {
    for (const auto& c : *info.colorants) {
      // Every colorant ends each of the four columns with LABEL_LINE_END, so they hold the same
      // number of lines, the last one ended too.
      colorants += c->Code() + LABEL_LINE_END;
      amounts += FormatLabelAmount(c->SourceAmount(), Precision) + " " + unit + LABEL_LINE_END;
      // Dispensed amounts come in milligrams: 12500 with precision 1 is written "12.5 gr".
      realAmounts += FormatLabelAmount(c->DispensedAmount() / MG_PER_GRAM, Precision) + " " + UNIT_WEIGHT +
                     LABEL_LINE_END;
      results += std::string(c->DispensedOk() ? RESULT_OK : RESULT_FAIL) + LABEL_LINE_END;
    }
  }
  // Date and time are formatted once and reused for datetime1, so the three columns always agree.
  const std::string date = FormatDateTime("ddddd", info.dataTime, Formats);
  const std::string time = FormatDateTime("tt", info.dataTime, Formats);
  // The values must stay in the order of LABEL_COLUMNS; the last one is order and count, such as
  // "2/3".
  return {info.productName, info.color,  info.base, info.package, date,    time,
          date + " " + time, colorants, amounts,   realAmounts,  results, std::to_string(info.order) + "/" +
                                                                             std::to_string(info.count)};
}

// The text say a"b becomes "say a""b", outer quotes included; an empty value becomes two quotes.
std::string CsvField(const std::string& Value) { return "\"" + ReplaceAll(Value, "\"", "\"\"") + "\""; }

std::string CsvRecord(const std::vector<std::string>& Fields) {
  std::string line;
  for (size_t i = 0; i < Fields.size(); ++i) {
    if (i) line += ",";
    line += CsvField(Fields[i]);
  }
  return line + "\r\n";
}

bool TLabelTable::setData(const std::string& sTablePath, const TInfo& info, std::string& sError) const {
  // The column line and the row are built as one text so a single ReplaceFileText writes both.
  const std::string text = CsvRecord(LABEL_COLUMNS) + CsvRecord(LabelRow(info, FPrecision, FFormats));
  // errno is cleared first, so a failure that sets no errno reports no stale reason.
  errno = 0;
  if (ReplaceFileText(sTablePath, text)) return true;
  sError = "cannot write " + sTablePath + (errno ? std::string(": ") + std::strerror(errno) : std::string());
  return false;
}
