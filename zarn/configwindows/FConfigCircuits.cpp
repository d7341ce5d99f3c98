// The circuit configuration window.
#include "FConfigCircuits.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Column indexes of the table; Rows() finds each row's spin box through COL_CIRCUIT, so the spin
// boxes must stay in this column.
constexpr int COL_CANISTER = 0;
constexpr int COL_COLORANT = 1;
constexpr int COL_CIRCUIT = 2;
constexpr int MIN_WIDTH = 420;
constexpr int MIN_HEIGHT = 480;
}  // namespace

TFrmConfigCircuits::TFrmConfigCircuits(TZarnLogic* Logic, QWidget* Parent) : QDialog(Parent), FLogic(Logic) {
  setObjectName("FrmConfigCircuits");
  setWindowTitle("Configure circuits");
  setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
  // The default message sink; SetShowMessage can replace it, and Save reports the logic's error
  // through it.
  FShowMessage = [this](const QString& m) { QMessageBox::warning(this, windowTitle(), m); };
  // FRows is the loaded snapshot. Table row i shows FRows[i], and Rows() depends on that index
  // match.
  FRows = FLogic.Rows();
  lblFile = new QLabel(QString::fromStdString(FLogic.CircuitFile()));
  lblFile->setStatusTip("The circuit file");
  tblCircuits = new QTableWidget(static_cast<int>(FRows.size()), 3);
  tblCircuits->setObjectName("tblCircuits");
  tblCircuits->setHorizontalHeaderLabels({"Canister", "Colorant", "Circuit"});
  tblCircuits->verticalHeader()->setVisible(false);
  tblCircuits->horizontalHeader()->setStretchLastSection(true);
  tblCircuits->setColumnWidth(COL_COLORANT, 200);
  for (int i = 0; i < static_cast<int>(FRows.size()); ++i) {
    const TCircuitRow& r = FRows[static_cast<size_t>(i)];
    auto* nr = new QTableWidgetItem(QString::number(r.Canister));
    // Only enabled, not editable or selectable: the canister number and colorant name are shown
    // but never written back.
    nr->setFlags(Qt::ItemIsEnabled);
    tblCircuits->setItem(i, COL_CANISTER, nr);
    auto* name = new QTableWidgetItem(QString::fromStdString(r.Colorant));
    name->setFlags(Qt::ItemIsEnabled);
    tblCircuits->setItem(i, COL_COLORANT, name);
    auto* spin = new QSpinBox;
    // The range starts at 0 and the special value text replaces the minimum, so 0 is shown as
    // "none"; values above MAX_CIRCUIT cannot be typed in.
    spin->setRange(0, TCircuitConfigLogic::MAX_CIRCUIT);
    spin->setValue(r.Circuit);
    spin->setSpecialValueText("none");
    tblCircuits->setCellWidget(i, COL_CIRCUIT, spin);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
  auto* main = new QVBoxLayout(this);
  main->addWidget(new QLabel("Canisters of one circuit hold the same colorant and feed one outlet."));
  main->addWidget(tblCircuits);
  main->addWidget(lblFile);
  main->addWidget(buttons);
  // The dialog accepts only when Save succeeds; a failed save shows its message and leaves the
  // dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (Save()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Returns a copy of the loaded rows with only Circuit taken from the spin boxes; a row without a
// spin box keeps its loaded circuit.
std::vector<TCircuitRow> TFrmConfigCircuits::Rows() const {
  std::vector<TCircuitRow> rows = FRows;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    if (auto* spin = qobject_cast<QSpinBox*>(tblCircuits->cellWidget(i, COL_CIRCUIT)))
      rows[static_cast<size_t>(i)].Circuit = spin->value();
  return rows;
}

bool TFrmConfigCircuits::Save() {
  // An empty error string means the file was written.
  const std::string error = FLogic.Save(Rows());
  if (error.empty()) return true;
  FShowMessage(QString::fromStdString(error));
  return false;
}
