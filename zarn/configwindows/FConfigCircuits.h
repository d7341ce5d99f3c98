// The circuit configuration window: one row per canister with the circuit it belongs to
// (0: none); "Save" writes the circuit file and the dispenser reads it again.
#pragma once

#include <QDialog>
#include <functional>

#include "CircuitConfigLogic.h"

class QTableWidget;
class QLabel;

class TFrmConfigCircuits : public QDialog {
 public:
  explicit TFrmConfigCircuits(TZarnLogic* Logic, QWidget* Parent = nullptr);

  std::vector<TCircuitRow> Rows() const;
  // Saves; false (with the message shown) when a circuit is out of range or the file cannot be
  // written.
  bool Save();
  QTableWidget* Table() const { return tblCircuits; }
  void SetShowMessage(std::function<void(const QString&)> f) { FShowMessage = std::move(f); }

 private:
  TCircuitConfigLogic FLogic;
  std::vector<TCircuitRow> FRows;
  QTableWidget* tblCircuits;
  QLabel* lblFile;
  std::function<void(const QString&)> FShowMessage;
};
