// The label data of a dispensed recipe and the label data table: one CSV file (RFC 4180) whose
// first line names the columns and whose second line is the label row that gLabels merges.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "DateTime.h"

class TRecipeColorants;

// What a label shows.
struct TInfo {
  std::string productName;
  std::string color;
  std::string base;
  std::string package;
  // Code, recipe amount, dispensed amount (mg) and dispensed-correctly flag of each line; not owned.
  const TRecipeColorants* colorants = nullptr;
  TDateTime dataTime = 0;
  int order = 0;
  int count = 0;
  // 0 volume, 1 weight.
  int baseType = 0;
};

// The columns of the table, in file order (the names the layouts refer to).
inline const std::vector<std::string> LABEL_COLUMNS = {"product", "color_name", "base",    "package",
                                                       "date1",   "time1",      "datetime1", "colorants",
                                                       "amounts", "real_am",    "result",  "order1"};

// Amounts are shown with 0 to this many decimals.
inline constexpr int LABEL_MAX_PRECISION = 8;
// Ends every line of the multi-line values (one line per colorant).
inline constexpr const char* LABEL_LINE_END = "\r";

// x rounded to Precision decimals (half to even, like the host's Round) and written with exactly
// that many decimals and "." as separator: 12.345 with 1 gives "12.3".
std::string FormatLabelAmount(double x, int Precision);

// The values of the label row in the order of LABEL_COLUMNS; the date in the short date form of
// Formats, the time in its long time form (with seconds).
std::vector<std::string> LabelRow(const TInfo& info, int Precision, const TDateFormatSettings& Formats);

// One CSV field: always quoted, a quote inside doubled.
std::string CsvField(const std::string& Value);
// One CSV record of the fields, ended by CR LF.
std::string CsvRecord(const std::vector<std::string>& Fields);

class TLabelTable {
 public:
  static constexpr const char* TABLE_FILE = "recipe.csv";

  // Formats: the program's date and time forms (not the recipe log's, which replace the
  // program-wide ones after a recipe).
  TLabelTable(int Precision, const TDateFormatSettings& Formats) : FPrecision(Precision), FFormats(Formats) {}
  int Precision() const { return FPrecision; }
  // Replaces the table at sTablePath with the column line and the label row of info in one step.
  // False (the old table kept) when it cannot be written; sError then says why.
  bool setData(const std::string& sTablePath, const TInfo& info, std::string& sError) const;

 private:
  int FPrecision;
  TDateFormatSettings FFormats;
};
