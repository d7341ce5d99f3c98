// The label programs: gLabels' batch merger, CUPS' lp and lpstat, each bounded by a time-out.
#include "LabelPrograms.h"

#include <sys/stat.h>
#include <unistd.h>

#include "PathUtils.h"
#include "StrUtils.h"

namespace {
// The first lines of a program's output are enough to say what went wrong.
constexpr size_t ERROR_TEXT_LIMIT = 400;

std::string Shorten(const std::string& s) {
  std::string t = Trim(ReplaceAll(ReplaceAll(s, "\r", " "), "\n", " "));
  return t.size() > ERROR_TEXT_LIMIT ? t.substr(0, ERROR_TEXT_LIMIT) + "..." : t;
}

bool NonEmptyFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}
}  // namespace

TLabelPrograms::TLabelPrograms(TEventLoop& Loop, TLabelProgramNames Names)
    : FLoop(Loop), FRunner(Loop), FNames(std::move(Names)) {
  FMergeProgram = TProgramRunner::FindProgram(FNames.Merge);
  if (FMergeProgram.empty()) throw ELabelPrint("Cannot find gLabels (" + FNames.Merge + ")");
}

void TLabelPrograms::Fail(const std::string& sStep, const TProgramResult& r) {
  std::string why;
  if (!r.Started) why = r.StartError;
  else if (r.TimedOut) why = "no answer in time, stopped";
  else if (r.ExitCode < 0) why = "ended abnormally";
  else why = "exit code " + std::to_string(r.ExitCode);
  const std::string out = Shorten(r.Output);
  throw ELabelPrint(sStep + " failed: " + why + (out.empty() ? "" : " (" + out + ")"));
}

void TLabelPrograms::Merge(const std::string& sLayout, const std::string& sTable, const std::string& sPdf) {
  ::unlink(sPdf.c_str());
  const TProgramResult r =
      FRunner.Run({FMergeProgram, "-i", sTable, "-o", sPdf, sLayout}, ExtractFilePath(sLayout), MERGE_TIMEOUT_MS);
  if (!r.Succeeded()) Fail("Label merge", r);
  // The merger reports a layout it cannot read on its output only: no PDF is the failure.
  if (!NonEmptyFile(sPdf)) {
    TProgramResult noPdf = r;
    noPdf.ExitCode = 1;
    Fail("Label merge (no label made)", noPdf);
  }
}

void TLabelPrograms::Print(const std::string& sPdf, const std::string& sPrinter, int Copies) {
  std::vector<std::string> args = {FNames.Print};
  if (!sPrinter.empty() && !SameText(sPrinter, DEFAULT_PRINTER_NAME)) {
    args.push_back("-d");
    args.push_back(sPrinter);
  }
  args.push_back("-n");
  args.push_back(std::to_string(Copies));
  // A file name that begins with "-" is still a file.
  args.push_back("--");
  args.push_back(sPdf);
  const TProgramResult r = FRunner.Run(args, "", PRINT_TIMEOUT_MS);
  if (!r.Succeeded()) Fail("Label print", r);
}

std::vector<std::string> TLabelPrograms::Printers() { return ListPrinters(FLoop, FNames.PrinterList); }

std::vector<std::string> ListPrinters(TEventLoop& Loop, const std::string& sListProgram) {
  const TProgramResult r = TProgramRunner(Loop).Run({sListProgram, "-e"}, "", TLabelPrograms::PRINTER_LIST_TIMEOUT_MS);
  std::vector<std::string> names;
  if (!r.Succeeded()) return names;
  for (const std::string& line : SplitString(ReplaceAll(r.Output, "\r", ""), '\n')) {
    const std::string name = Trim(line);
    if (!name.empty()) names.push_back(name);
  }
  return names;
}
