// The print page of the configuration window ("Print configuration"): the five print settings
// over TPrintPageLogic, stored by its "Apply" button.
#pragma once

#include <QWidget>

#include "PrintDialogLogic.h"

class QCheckBox;
class QSpinBox;
class QComboBox;
class QPushButton;

class TfraPrint : public QWidget {
 public:
  TfraPrint(TPrintPageLogic& Logic, QWidget* Parent = nullptr);
  // Shows the logic's values again (after a revert).
  void SetData();

  QCheckBox* cbxEnablePrint = nullptr;
  QCheckBox* cbxAutomaticPrint = nullptr;
  QSpinBox* seCopyCount = nullptr;
  QComboBox* cbPrinter = nullptr;
  QComboBox* cbTemplate = nullptr;
  QPushButton* btnApply = nullptr;

 private:
  void UpdateControls();
  TPrintPageLogic& FLogic;
  bool FFilling = false;
};
