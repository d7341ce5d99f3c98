// The label programs: gLabels' batch program merges the label row into a layout as a PDF, CUPS
// prints it and lists the printers. Each run is bounded by its time-out.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ProgramRunner.h"

class TEventLoop;

// A label could not be made or printed; the text says why.
class ELabelPrint : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The printers (CUPS destinations) that the list program ("lpstat") names; empty when they
// cannot be listed.
std::vector<std::string> ListPrinters(TEventLoop& Loop, const std::string& sListProgram);

struct TLabelProgramNames {
  std::string Merge = "glabels-3-batch";
  std::string Print = "lp";
  std::string PrinterList = "lpstat";
};

class TLabelPrograms {
 public:
  // The merge does what the label program did in four steps: attach the data table (3 s), open
  // the layout (5 s), detach the table (3 s) and end (1 s). gLabels starts slowly on a busy PC.
  static constexpr int MERGE_TIMEOUT_MS = 3000 + 5000 + 3000 + 1000;
  // Choosing the printer (3 s) and handing the job to it (3 s).
  static constexpr int PRINT_TIMEOUT_MS = 3000 + 3000;
  static constexpr int PRINTER_LIST_TIMEOUT_MS = 3000;
  // The printer setting that means the system's default printer.
  static constexpr const char* DEFAULT_PRINTER_NAME = "default";

  // Raises ELabelPrint "Cannot find gLabels" when the merge program is not there.
  TLabelPrograms(TEventLoop& Loop, TLabelProgramNames Names);

  // Merges the table into the layout as the PDF sPdf (running in the layout's folder).
  void Merge(const std::string& sLayout, const std::string& sTable, const std::string& sPdf);
  // Prints the PDF on the printer ("default" or empty: the system's default) in Copies copies.
  void Print(const std::string& sPdf, const std::string& sPrinter, int Copies);
  // The printers (CUPS destinations); empty when they cannot be listed.
  std::vector<std::string> Printers();

  const std::string& MergeProgram() const { return FMergeProgram; }

 private:
  [[noreturn]] static void Fail(const std::string& sStep, const TProgramResult& r);
  TEventLoop& FLoop;
  TProgramRunner FRunner;
  TLabelProgramNames FNames;
  std::string FMergeProgram;
};
