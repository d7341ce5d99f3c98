// The canister page of the configuration window: the canister list with levels and contents
// bars, rows below the warning or minimum level marked, filling (double click or "Fill...") and
// emptying.
#pragma once

#include <QWidget>
#include <functional>

class QPushButton;
class QTableWidget;
class TZarnServiceLogic;

class TfraCanisters : public QWidget {
 public:
  explicit TfraCanisters(QWidget* Parent = nullptr);

  void Init(TZarnServiceLogic* Logic);
  // Draws the list again; with bBelowWarningOnly only canisters below their warning level.
  void Fill(bool bBelowWarningOnly);
  // The list shows a vertical scroll bar, or is empty although canisters exist (so that
  // "Show below warning" can be switched back).
  bool NeedsBelowWarningSwitch() const;
  // Fills the canister of a row (the same as a double click).
  void FillRow(int Row);
  // Asks before emptying (a message box unless a test replaces it).
  void SetAskYesNo(std::function<bool(const QString&)> f) { FAskYesNo = std::move(f); }
  // Called after the list changed by a fill or an empty.
  void SetOnListChanged(std::function<void()> f) { FOnListChanged = std::move(f); }

  QTableWidget* List() const { return lvCanisters; }

 private:
  int SelectedId() const;

  TZarnServiceLogic* FLogic = nullptr;
  bool FBelowWarningOnly = false;
  QTableWidget* lvCanisters;
  QPushButton *btnFill, *btnEmpty;
  std::function<bool(const QString&)> FAskYesNo;
  std::function<void()> FOnListChanged;
};
