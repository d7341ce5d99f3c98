// Label printing after a recipe: the print job TPrint writes the label row into the data table
// of the labels folder and has gLabels merge it into the chosen layout and CUPS print it. The
// operator's choice of copies, layout and printer comes through IPrintDialog when automatic
// printing is off.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "LabelPrograms.h"
#include "LabelTable.h"

class TZarnLogic;
class TZarnSettings;
class IZarnMachine;
class TEventLoop;
class TRecipe;

// Copies, layout (file name in the labels folder) and printer of one print job.
struct TPrintChoice {
  int Copies = 1;
  std::string Layout;
  std::string Printer;
};

// The print dialog: the window layer implements it; without one, a job that needs the
// operator's choice prints nothing.
class IPrintDialog {
 public:
  virtual ~IPrintDialog() = default;
  // Shows the choice (the stored values preselected); false when the operator cancels.
  virtual bool Execute(TPrintChoice& Choice, const std::vector<std::string>& Layouts,
                       const std::vector<std::string>& Printers) = 0;
};

class TPrint {
 public:
  // Copies a job may ask for.
  static constexpr int MIN_COPIES = 1;
  static constexpr int MAX_COPIES = 2000;
  // Decimals of the amounts when no controller can be asked.
  static constexpr int DEFAULT_PRECISION = 1;
  static constexpr const char* LABELS_FOLDER = "labels";
  static constexpr const char* LAYOUT_EXTENSION = ".glabels";
  static constexpr const char* PDF_FILE = "label.pdf";

  // Raises ELabelPrint when label printing is not available (gLabels missing).
  explicit TPrint(TZarnLogic* Logic);
  // Formats: the date and time forms of the label (the program's forms at start).
  TPrint(TZarnSettings& Settings, IZarnMachine* pMachine, TEventLoop& Loop, IPrintDialog* pDialog,
         const TDateFormatSettings& Formats = TDateFormatSettings());

  // Writes the label row into the data table (an error is logged; printing goes on with what
  // the table holds) and the label data into the log.
  void setData(const TInfo& info);
  // Prints the table through the layout; raises ELabelPrint on any failure.
  void print();

  int Precision() const { return FDb.Precision(); }
  const std::string& TemplatePath() const { return FTemplatePath; }
  std::string TablePath() const { return FTemplatePath + TLabelTable::TABLE_FILE; }
  TLabelPrograms& Programs() { return FPrograms; }

  static std::string ClassName() { return "TPrint"; }
  // The labels folder of the program (found without regard to case), with a trailing "/".
  static std::string LabelsFolder();
  // The layout files ("*.glabels") of a folder, sorted by name.
  static std::vector<std::string> Layouts(const std::string& sFolder);
  // Decimals from the controller's scale-decimals parameter, limited to 0..8.
  static int PrecisionOf(IZarnMachine* pMachine);

 private:
  void logData(const TInfo& info) const;

  TZarnSettings& FSettings;
  TEventLoop& FLoop;
  IPrintDialog* FDialog;
  std::string FTemplatePath;
  TLabelPrograms FPrograms;
  TLabelTable FDb;
};

// The label of a dispensed recipe: every error is logged and swallowed.
void PrintRecipeLabel(TZarnLogic& Logic, const TRecipe& Recipe) noexcept;
// Start-up: sets the logic's print flag when a label printer can be made, clears it otherwise.
void CheckPrintAvailable(TZarnLogic& Logic);
