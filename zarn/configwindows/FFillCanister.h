// The canister window ("Canister details"): the canister's data on a private copy, its contents
// bar, "Fill.." with the amount and batch number in the user's units, the service buttons, and
// OK/Cancel. It is the canister window of the refill operation (TFillCanister).
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "FillCanisterLogic.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;

class TFormFillCanister : public QDialog {
 public:
  TFormFillCanister(TZarnLogic* Logic, TCanister* Canister, QWidget* Parent = nullptr);
  ~TFormFillCanister() override;

  // The window as the refill operation uses it: with bHidden only the amount entry is shown.
  // Entry asks for the amount (empty: the window's own amount entry).
  static bool FillCanister(TZarnLogic* Logic, TCanister* Canister, bool bHidden, const TFillAmountEntry& Entry = {});
  // Shows the window (modally) or, with bHidden, only the amount entry; answers confirmed.
  bool Execute(bool bHidden);

  // The amount entry (the value entry dialog in the program; tests answer directly).
  void SetAmountEntry(TFillAmountEntry f) { FAmountEntry = std::move(f); }
  void SetShowMessage(std::function<void(const QString&)> f) { FShowMessage = std::move(f); }
  void SetAskYesNo(std::function<bool(const QString&)> f) { FAskYesNo = std::move(f); }
  // The window's own amount entry: amount and batch number, OK only with a long enough batch.
  static bool AskFillAmount(QWidget* Parent, const TFillAmountRequest& Request, TFillAmountAnswer& Answer);

  TFillCanisterLogic& Logic() { return *FLogic; }
  // "Fill.." (and "Set.." for service levels).
  bool FillClicked(TFillMode Mode = fmAdd);
  // OK: false keeps the window open.
  bool OkClicked();
  // A double click on the colour bar (from the service levels up): the colour dialog; the new
  // colour goes to the bar and the colorant of the copy.
  void ChooseColor();
  QPushButton* FillButton() const { return btnFill; }
  QFrame* ContentsBar() const { return PnlContents; }
  QPushButton* OkButton() const { return btnOK; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Build();
  void setData();
  void RefreshLevels();
  void RunService(TFillService s);

  std::unique_ptr<TFillCanisterLogic> FLogic;
  TFillAmountEntry FAmountEntry;
  std::function<void(const QString&)> FShowMessage;
  std::function<bool(const QString&)> FAskYesNo;
  QLineEdit *edNumber, *edCode, *edName, *edDensity, *edCurrent, *edSize, *edWarning, *edMinimum;
  QLabel *lblNumber, *lblCode, *lblCurrent, *lblSize, *lblWarning, *lblMinimum, *lblNote;
  QFrame* PnlContents;
  QFrame* PnlBar;
  QPushButton *btnOK, *btnCancel, *btnFill, *btnSet, *btnStir, *btnClean, *btnAirRemoval, *btnValve, *btnOneStroke;
};
