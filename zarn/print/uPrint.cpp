// Label printing after a recipe: data table, gLabels merge and CUPS print.
#include "uPrint.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "EventLoop.h"
#include "ORVANE_PROTOCOL.h"
#include "OrvaneUtils.h"
#include "PathUtils.h"
#include "QivLogFunctions.h"
#include "RecipeComponents.h"
#include "StrUtils.h"
#include "ZarnLogic.h"
#include "ZarnMachine.h"
#include "ZarnSettings.h"

namespace {
// A scratch folder for the merged PDF, removed with everything in it.
class TScratchFolder {
 public:
  // mkdtemp fills in the X's in place and makes the folder with owner-only access; on failure Path
  // stays empty, which print checks.
  TScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarn-label-XXXXXX";
    if (::mkdtemp(pattern.data())) m_Path = pattern;
  }
  // The error_code form keeps the destructor from throwing; a failed removal is ignored.
  ~TScratchFolder() {
    std::error_code ec;
    if (!m_Path.empty()) std::filesystem::remove_all(m_Path, ec);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  const std::string& Path() const { return m_Path; }

 private:
  std::string m_Path;
};

const char* ResultText(bool bOk) { return bOk ? "OK" : "FAIL"; }
}  // namespace

// Logic must not be null, and its Settings() must not be null either, since both are dereferenced
// here.
TPrint::TPrint(TZarnLogic* Logic)
    : TPrint(*Logic->Settings(), Logic->Dispenser(), Logic->Loop(), Logic->PrintDialog(), Logic->DateFormats()) {}

// The label programs' constructor throws ELabelPrint when the merge program cannot be found, so
// TPrint cannot be built then; CheckPrintAvailable relies on this.
TPrint::TPrint(TZarnSettings& Settings, IZarnMachine* pMachine, TEventLoop& Loop, IPrintDialog* pDialog,
               const TDateFormatSettings& Formats)
    : FSettings(Settings),
      FLoop(Loop),
      FDialog(pDialog),
      FTemplatePath(LabelsFolder()),
      FPrograms(Loop, TLabelProgramNames{Settings.MergeProgram(), Settings.PrintProgram(),
                                         Settings.PrinterListProgram()}),
      FDb(PrecisionOf(pMachine), Formats) {}

// The labels folder is found case-insensitively; when missing, the plain name is used anyway, and
// the trailing delimiter lets file names be appended directly.
std::string TPrint::LabelsFolder() {
  const std::string app = getAppFolder();
  const std::string found = FindPathNoCase(app, LABELS_FOLDER);
  return IncludeTrailingPathDelimiter(found.empty() ? app + LABELS_FOLDER : found);
}

std::vector<std::string> TPrint::Layouts(const std::string& sFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code form, a missing or unreadable folder ends the loop with the names found so
  // far, none when the folder is missing.
  for (std::filesystem::directory_iterator it(sFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only regular files whose names end with LAYOUT_EXTENSION count as layouts.
    if (EndsText(LAYOUT_EXTENSION, name) && it->is_regular_file(ec)) names.push_back(name);
  }
  // The names are sorted with CompareText so the dialog lists them in a stable order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  return names;
}

// DEFAULT_PRECISION is used when there is no machine or the parameter read throws; the result is
// clamped either way, so 10 decimals give 8.
int TPrint::PrecisionOf(IZarnMachine* pMachine) {
  int decimals = DEFAULT_PRECISION;
  if (pMachine) {
    try {
      decimals = pMachine->GetParameter(PAR_SCALE_DECIMALS);
    } catch (const std::exception& e) {
      LogFmt(ltWarning, ClassName(), "Decimals not read, using %d: %s", {DEFAULT_PRECISION, e.what()});
    }
  }
  return std::clamp(decimals, 0, LABEL_MAX_PRECISION);
}

void TPrint::setData(const TInfo& info) {
  std::string error;
  // A write failure is logged, not thrown; the table at TablePath then stays as it was, and the
  // data is still logged.
  if (!FDb.setData(TablePath(), info, error)) Log(ltError, ClassName(), "Label data not written: " + error);
  logData(info);
}

void TPrint::logData(const TInfo& info) const {
  LogFmt(ltDebug, ClassName(), "Color: %s", {info.color});
  LogFmt(ltDebug, ClassName(), "Product: %s", {info.productName});
  LogFmt(ltDebug, ClassName(), "Base: %s", {info.base});
  LogFmt(ltDebug, ClassName(), "Package: %s", {info.package});
  LogFmt(ltDebug, ClassName(), "Order: %d/%d", {info.order, info.count});
  if (!info.colorants) return;
  // The dispensed amounts are divided by 1000 as on the label, so the log shows grams.
  for (const auto& c : *info.colorants)
    LogFmt(ltDebug, ClassName(), "Colorant : %s, Amount: %f, Dispensed amount: %f, Result: %s",
           {c->Code(), c->SourceAmount(), c->DispensedAmount() / 1000.0, ResultText(c->DispensedOk())});
}

void TPrint::print() {
  // The stored settings are the start; in automatic mode they are printed with as they are.
  TPrintChoice choice{FSettings.CopyCount(), FSettings.Template(), FSettings.Printer()};
  if (!FSettings.AutomaticPrint()) {
    // In manual mode without a dialog the label is skipped with a status line, not an error.
    if (!FDialog) {
      Log(ltStatus, ClassName(), "No print dialog: label not printed");
      return;
    }
    // The printers are listed anew each time the dialog opens.
    if (!FDialog->Execute(choice, Layouts(FTemplatePath), FPrograms.Printers())) {
      Log(ltStatus, ClassName(), "Print cancelled");
      return;
    }
  }
  if (choice.Layout.empty()) throw ELabelPrint("No label layout chosen");
  // Only a file of the labels folder is a layout.
  if (choice.Layout.find('/') != std::string::npos) throw ELabelPrint("Not a label layout: " + choice.Layout);
  // The layout file is looked up case-insensitively in the labels folder.
  const std::string layout = FindPathNoCase(FTemplatePath, choice.Layout);
  if (layout.empty() || !FileExists(layout)) throw ELabelPrint("Label layout not found: " + FTemplatePath + choice.Layout);
  // Copies are clamped again, whether they came from the settings or from the dialog.
  const int copies = std::clamp(choice.Copies, MIN_COPIES, MAX_COPIES);

  // The scratch folder lives to the end of print, so the PDF exists through Print and is removed
  // on every exit, exceptions included.
  TScratchFolder scratch;
  if (scratch.Path().empty()) throw ELabelPrint("No temporary folder for the label");
  const std::string pdf = scratch.Path() + "/" + PDF_FILE;
  LogFmt(ltStatus, ClassName(), "Print label: layout %s, printer %s, copies %d", {choice.Layout, choice.Printer, copies});
  // Merge and Print each throw ELabelPrint on failure, so a failed merge prints nothing.
  FPrograms.Merge(layout, TablePath(), pdf);
  FPrograms.Print(pdf, choice.Printer, copies);
  Log(ltStatus, ClassName(), "Label printed");
}

// noexcept holds because every exception is caught and logged; a label failure never reaches the
// caller.
void PrintRecipeLabel(TZarnLogic& Logic, const TRecipe& Recipe) noexcept {
  try {
    TInfo info;
    info.productName = Recipe.ProductKey();
    info.color = Recipe.ColorDef() ? Recipe.ColorDef()->BaseName() : "";
    info.base = Recipe.BaseKey();
    info.package = Recipe.Can() ? Recipe.Can()->Name() : "";
    info.colorants = Recipe.Colorants();
    // The label time comes from the event loop's clock.
    info.dataTime = Logic.Loop().Now();
    info.order = Recipe.DispensedCans();
    info.count = Recipe.Cans();
    info.baseType = Recipe.BaseType();
    // A new TPrint per label re-reads the settings and looks up the merge program each time.
    TPrint print(&Logic);
    // The table is written before printing so the merge uses this recipe's row.
    print.setData(info);
    print.print();
  } catch (const std::exception& e) {
    Log(ltError, TPrint::ClassName(), std::string("Label not printed: ") + e.what());
  } catch (...) {
    Log(ltError, TPrint::ClassName(), "Label not printed");
  }
}

// Printing is marked available first, then switched off only if building a TPrint throws; the
// probe itself is discarded.
void CheckPrintAvailable(TZarnLogic& Logic) {
  Logic.SetPrint(true);
  try {
    TPrint probe(&Logic);
  } catch (const std::exception& e) {
    Logic.SetPrint(false);
    Log(ltStatus, TPrint::ClassName(), std::string("Label printing not available: ") + e.what());
  }
}
