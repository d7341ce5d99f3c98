// The logic behind the label print windows, without widgets: the print dialog (copies, layout,
// printer of one job) and the print page of the configuration window (the five print settings).
#pragma once

#include <string>
#include <vector>

#include "uPrint.h"

class TZarnSettings;

// The print dialog: the lists, the preselected entries and the operator's answer.
class TPrintDialogLogic {
 public:
  TPrintDialogLogic(const TPrintChoice& Stored, std::vector<std::string> Layouts, std::vector<std::string> Printers);

  const std::vector<std::string>& Layouts() const { return FLayouts; }
  const std::vector<std::string>& Printers() const { return FPrinters; }
  // Index of the stored entry in its list (-1: not in the list).
  int LayoutIndex() const { return FLayoutIndex; }
  int PrinterIndex() const { return FPrinterIndex; }
  int Copies() const { return FCopies; }

  void SetCopies(int n);
  void SetLayoutIndex(int i);
  void SetPrinterIndex(int i);
  // "Print" is possible once a layout is chosen.
  bool CanPrint() const { return FLayoutIndex >= 0; }
  // The choice the job prints with.
  TPrintChoice Choice() const;

 private:
  std::vector<std::string> FLayouts, FPrinters;
  int FLayoutIndex = -1, FPrinterIndex = -1;
  int FCopies = TPrint::MIN_COPIES;
  std::string FStoredPrinter;
};

// The print page: "Enable print" switches the other controls; Apply stores the five settings
// and saves the settings file.
class TPrintPageLogic {
 public:
  TPrintPageLogic(TZarnSettings& Settings, std::vector<std::string> Layouts, std::vector<std::string> Printers);

  // Back to the stored values; nothing changed.
  void Revert();
  void Apply();

  bool EnablePrint() const { return FEnablePrint; }
  void SetEnablePrint(bool b);
  bool AutomaticPrint() const { return FAutomaticPrint; }
  void SetAutomaticPrint(bool b);
  int Copies() const { return FCopies; }
  void SetCopies(int n);
  // The printer list holds "default" (the system's default printer) first, then the printers.
  const std::vector<std::string>& Printers() const { return FPrinters; }
  int PrinterIndex() const { return FPrinterIndex; }
  void SetPrinterIndex(int i);
  const std::vector<std::string>& Layouts() const { return FLayouts; }
  int LayoutIndex() const { return FLayoutIndex; }
  void SetLayoutIndex(int i);

  // The controls other than "Enable print" are enabled only while it is checked.
  bool DetailsEnabled() const { return FEnablePrint; }
  bool Changed() const { return FChanged; }

 private:
  TZarnSettings& FSettings;
  std::vector<std::string> FLayouts, FPrinters;
  bool FEnablePrint = false, FAutomaticPrint = false;
  int FCopies = TPrint::MIN_COPIES;
  int FPrinterIndex = -1, FLayoutIndex = -1;
  std::string FPrinter, FLayout;
  bool FChanged = false;
};
