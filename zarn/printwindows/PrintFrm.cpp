// The label print dialog over TPrintDialogLogic.
#include "PrintFrm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The dialog's client width: room for a printer name of about forty characters.
constexpr int DIALOG_WIDTH = 360;

// Items are added before the selection is set, so the index refers to the filled list; an index of
// -1 leaves no entry selected.
void Fill(QComboBox* box, const std::vector<std::string>& items, int selected) {
  for (const std::string& s : items) box->addItem(QString::fromStdString(s));
  box->setCurrentIndex(selected);
}
}  // namespace

TFrmPrint::TFrmPrint(TPrintDialogLogic& Logic, QWidget* Parent) : QDialog(Parent), FLogic(Logic) {
  setObjectName("FrmPrint");
  setWindowTitle("Print label");
  setModal(true);
  auto* form = new QFormLayout;
  seCopyCount = new QSpinBox(this);
  seCopyCount->setObjectName("seCopyCount");
  // The spin box uses the same limits as TPrint, so the operator cannot enter a copy count outside
  // them.
  seCopyCount->setRange(TPrint::MIN_COPIES, TPrint::MAX_COPIES);
  seCopyCount->setValue(FLogic.Copies());
  cbTemplate = new QComboBox(this);
  cbTemplate->setObjectName("cbTemplate");
  Fill(cbTemplate, FLogic.Layouts(), FLogic.LayoutIndex());
  cbPrinter = new QComboBox(this);
  cbPrinter->setObjectName("cbPrinter");
  Fill(cbPrinter, FLogic.Printers(), FLogic.PrinterIndex());
  form->addRow("Number of copies", seCopyCount);
  form->addRow("Template", cbTemplate);
  form->addRow("Printer", cbPrinter);

  auto* buttons = new QDialogButtonBox(this);
  btnPrint = buttons->addButton("Print", QDialogButtonBox::AcceptRole);
  btnPrint->setObjectName("btnPrint");
  btnPrint->setDefault(true);
  btnCancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  btnCancel->setObjectName("btnCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // The signals are connected only after the boxes are filled and preset, so the initial values do
  // not go back into the logic as changes.
  connect(seCopyCount, &QSpinBox::valueChanged, this, [this](int n) { FLogic.SetCopies(n); });
  // The layout decides whether printing is possible, so the Print button is checked again after
  // each layout change.
  connect(cbTemplate, &QComboBox::currentIndexChanged, this, [this](int i) {
    FLogic.SetLayoutIndex(i);
    UpdateButtons();
  });
  connect(cbPrinter, &QComboBox::currentIndexChanged, this, [this](int i) { FLogic.SetPrinterIndex(i); });

  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addWidget(buttons);
  setMinimumWidth(DIALOG_WIDTH);
  // Sets the Print button for the preselected values, because no change signal has fired yet.
  UpdateButtons();
}

void TFrmPrint::UpdateButtons() { btnPrint->setEnabled(FLogic.CanPrint()); }

bool TQtPrintDialog::Execute(TPrintChoice& Choice, const std::vector<std::string>& Layouts,
                             const std::vector<std::string>& Printers) {
  // The dialog edits the logic's values. Choice is assigned from the logic only when the operator
  // accepts; a cancel returns false and skips that assignment.
  TPrintDialogLogic logic(Choice, Layouts, Printers);
  TFrmPrint frm(logic, FParent);
  if (frm.exec() != QDialog::Accepted) return false;
  Choice = logic.Choice();
  return true;
}
