// The label print dialog "Print label": number of copies, layout and printer of one print job,
// shown when automatic printing is off. TQtPrintDialog is the print job's IPrintDialog.
#pragma once

#include <QDialog>

#include "PrintDialogLogic.h"

class QSpinBox;
class QComboBox;
class QPushButton;

class TFrmPrint : public QDialog {
 public:
  TFrmPrint(TPrintDialogLogic& Logic, QWidget* Parent = nullptr);

  QSpinBox* seCopyCount = nullptr;
  QComboBox* cbTemplate = nullptr;
  QComboBox* cbPrinter = nullptr;
  QPushButton* btnPrint = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  void UpdateButtons();
  TPrintDialogLogic& FLogic;
};

// Shows TFrmPrint modally for a print job.
class TQtPrintDialog : public IPrintDialog {
 public:
  explicit TQtPrintDialog(QWidget* Parent = nullptr) : FParent(Parent) {}
  bool Execute(TPrintChoice& Choice, const std::vector<std::string>& Layouts,
               const std::vector<std::string>& Printers) override;

 private:
  QWidget* FParent;
};
