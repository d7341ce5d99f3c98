// The print page of the configuration window over TPrintPageLogic.
#include "fraPrint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TfraPrint::TfraPrint(TPrintPageLogic& Logic, QWidget* Parent) : QWidget(Parent), FLogic(Logic) {
  setObjectName("fraPrint");
  cbxEnablePrint = new QCheckBox("Enable print", this);
  cbxEnablePrint->setObjectName("cbxEnablePrint");
  cbxAutomaticPrint = new QCheckBox("Print label after each dispensed package", this);
  cbxAutomaticPrint->setObjectName("cbxAutomaticPrint");
  seCopyCount = new QSpinBox(this);
  seCopyCount->setObjectName("seCopyCount");
  // These are the same limits that a print job's copies use.
  seCopyCount->setRange(TPrint::MIN_COPIES, TPrint::MAX_COPIES);
  cbPrinter = new QComboBox(this);
  cbPrinter->setObjectName("cbPrinter");
  cbTemplate = new QComboBox(this);
  cbTemplate->setObjectName("cbTemplate");
  btnApply = new QPushButton("Apply", this);
  btnApply->setObjectName("btnApply");

  auto* form = new QFormLayout;
  form->addRow(cbxEnablePrint);
  form->addRow(cbxAutomaticPrint);
  form->addRow("Number of copies", seCopyCount);
  form->addRow("Printer", cbPrinter);
  form->addRow("Template", cbTemplate);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnApply);
  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addStretch();
  top->addLayout(buttons);

  // While SetData fills the controls, their change signals are ignored, so showing stored values
  // is not passed back to the logic as edits. After a real edit, the controls' enabling is
  // refreshed.
  connect(cbxEnablePrint, &QCheckBox::toggled, this, [this](bool b) {
    if (FFilling) return;
    FLogic.SetEnablePrint(b);
    UpdateControls();
  });
  connect(cbxAutomaticPrint, &QCheckBox::toggled, this, [this](bool b) {
    if (FFilling) return;
    FLogic.SetAutomaticPrint(b);
    UpdateControls();
  });
  connect(seCopyCount, &QSpinBox::valueChanged, this, [this](int n) {
    if (FFilling) return;
    FLogic.SetCopies(n);
    UpdateControls();
  });
  connect(cbPrinter, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (FFilling) return;
    FLogic.SetPrinterIndex(i);
    UpdateControls();
  });
  connect(cbTemplate, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (FFilling) return;
    FLogic.SetLayoutIndex(i);
    UpdateControls();
  });
  // Apply is not guarded by FFilling: it stores through the logic and then sets the Apply button
  // again from Changed.
  connect(btnApply, &QPushButton::clicked, this, [this] {
    FLogic.Apply();
    UpdateControls();
  });
  // Filling happens after the connections are made, which is why each handler needs the FFilling
  // guard.
  SetData();
}

void TfraPrint::SetData() {
  FFilling = true;
  cbxEnablePrint->setChecked(FLogic.EnablePrint());
  cbxAutomaticPrint->setChecked(FLogic.AutomaticPrint());
  seCopyCount->setValue(FLogic.Copies());
  // Clearing and refilling a box fires index changes, including -1 on clear; these are ignored
  // while FFilling is set.
  cbPrinter->clear();
  for (const std::string& p : FLogic.Printers()) cbPrinter->addItem(QString::fromStdString(p));
  cbPrinter->setCurrentIndex(FLogic.PrinterIndex());
  cbTemplate->clear();
  for (const std::string& l : FLogic.Layouts()) cbTemplate->addItem(QString::fromStdString(l));
  cbTemplate->setCurrentIndex(FLogic.LayoutIndex());
  FFilling = false;
  // The guarded handlers skipped UpdateControls, so it runs once here for the new values.
  UpdateControls();
}

void TfraPrint::UpdateControls() {
  // The four detail controls are enabled together by DetailsEnabled; the Apply button is enabled
  // only while Changed reports true.
  const bool details = FLogic.DetailsEnabled();
  for (QWidget* w : std::initializer_list<QWidget*>{cbxAutomaticPrint, seCopyCount, cbPrinter, cbTemplate})
    w->setEnabled(details);
  btnApply->setEnabled(FLogic.Changed());
}
