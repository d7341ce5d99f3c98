// The logic behind the label print dialog and the print page of the configuration window.
#include "PrintDialogLogic.h"

#include <algorithm>

#include "StrUtils.h"
#include "ZarnSettings.h"

namespace {
// Names match case-insensitively through SameText; the first match wins, and -1 comes back for an
// empty list or no match.
int IndexOf(const std::vector<std::string>& list, const std::string& s) {
  for (size_t i = 0; i < list.size(); ++i)
    if (SameText(list[i], s)) return static_cast<int>(i);
  return -1;
}
// An index out of range becomes -1, meaning nothing chosen, rather than being refused.
int ValidIndex(const std::vector<std::string>& list, int i) { return i >= 0 && i < static_cast<int>(list.size()) ? i : -1; }
// Every copy count held here stays between TPrint::MIN_COPIES and TPrint::MAX_COPIES.
int ClampCopies(int n) { return std::clamp(n, TPrint::MIN_COPIES, TPrint::MAX_COPIES); }
}  // namespace

// ---- the print dialog

TPrintDialogLogic::TPrintDialogLogic(const TPrintChoice& Stored, std::vector<std::string> Layouts,
                                     std::vector<std::string> Printers)
    : FLayouts(std::move(Layouts)), FPrinters(std::move(Printers)), FStoredPrinter(Stored.Printer) {
  // A stored layout not in the list leaves the index at -1, so CanPrint stays false until the
  // operator picks one.
  FLayoutIndex = IndexOf(FLayouts, Stored.Layout);
  FPrinterIndex = IndexOf(FPrinters, Stored.Printer);
  FCopies = ClampCopies(Stored.Copies);
}

void TPrintDialogLogic::SetCopies(int n) { FCopies = ClampCopies(n); }
void TPrintDialogLogic::SetLayoutIndex(int i) { FLayoutIndex = ValidIndex(FLayouts, i); }
void TPrintDialogLogic::SetPrinterIndex(int i) { FPrinterIndex = ValidIndex(FPrinters, i); }

TPrintChoice TPrintDialogLogic::Choice() const {
  TPrintChoice c;
  c.Copies = FCopies;
  // Without a chosen layout the choice carries an empty name, which the printing code refuses.
  c.Layout = FLayoutIndex >= 0 ? FLayouts[FLayoutIndex] : "";
  // No printer picked: the stored one (the system default when it is "default").
  c.Printer = FPrinterIndex >= 0 ? FPrinters[FPrinterIndex] : FStoredPrinter;
  return c;
}

// ---- the print page

TPrintPageLogic::TPrintPageLogic(TZarnSettings& Settings, std::vector<std::string> Layouts,
                                 std::vector<std::string> Printers)
    : FSettings(Settings), FLayouts(std::move(Layouts)) {
  // "default" goes first and any listed printer matching it case-insensitively is dropped, so it
  // appears once, at index 0.
  FPrinters.push_back(DEFAULT_PRINTER);
  for (std::string& p : Printers)
    if (!SameText(p, DEFAULT_PRINTER)) FPrinters.push_back(std::move(p));
  // Construction and cancelling share Revert, so both start from the stored settings with nothing
  // changed.
  Revert();
}

void TPrintPageLogic::Revert() {
  FEnablePrint = FSettings.EnablePrint();
  FAutomaticPrint = FSettings.AutomaticPrint();
  FCopies = ClampCopies(FSettings.CopyCount());
  FPrinter = FSettings.Printer();
  FLayout = FSettings.Template();
  // The indexes are -1 when the stored names are not in the lists; FPrinter and FLayout keep the
  // stored text either way.
  FPrinterIndex = IndexOf(FPrinters, FPrinter);
  FLayoutIndex = IndexOf(FLayouts, FLayout);
  FChanged = false;
}

void TPrintPageLogic::SetEnablePrint(bool b) {
  // The flag is or-ed, so switching back to the stored value still counts as changed until Apply
  // or Revert.
  FChanged |= b != FEnablePrint;
  FEnablePrint = b;
}
void TPrintPageLogic::SetAutomaticPrint(bool b) {
  FChanged |= b != FAutomaticPrint;
  FAutomaticPrint = b;
}
void TPrintPageLogic::SetCopies(int n) {
  // The comparison is made after clamping, so a value that clamps to the current count is no
  // change.
  const int c = ClampCopies(n);
  FChanged |= c != FCopies;
  FCopies = c;
}
void TPrintPageLogic::SetPrinterIndex(int i) {
  i = ValidIndex(FPrinters, i);
  // Unlike the dialog, an invalid index is ignored here and the current printer stays chosen.
  if (i < 0 || i == FPrinterIndex) return;
  FPrinterIndex = i;
  FPrinter = FPrinters[i];
  FChanged = true;
}
void TPrintPageLogic::SetLayoutIndex(int i) {
  i = ValidIndex(FLayouts, i);
  if (i < 0 || i == FLayoutIndex) return;
  FLayoutIndex = i;
  FLayout = FLayouts[i];
  FChanged = true;
}

void TPrintPageLogic::Apply() {
  FSettings.SetEnablePrint(FEnablePrint);
  FSettings.SetAutomaticPrint(FAutomaticPrint);
  FSettings.SetCopyCount(FCopies);
  // A stored printer or layout that is not in the lists now stays as it was.
  FSettings.SetPrinter(FPrinter);
  FSettings.SetTemplate(FLayout);
  // Apply writes all five settings before saving the file once, then clears the changed flag.
  FSettings.SaveToIni();
  FChanged = false;
}
