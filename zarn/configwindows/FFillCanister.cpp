// The canister window.
#include "FFillCanister.h"

#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "DispenserComponents.h"
#include "DispHelpers.h"
#include "InterfaceCodes.h"
#include "QivLogFunctions.h"
#include "QivNumberEdit.h"
#include "QivUnits.h"
#include "ZarnLogic.h"

namespace {
// Source name passed to Log for every entry of this window.
const char* const SOURCE = "TFormFillCanister";
constexpr int BAR_HEIGHT = 18;
constexpr int EDIT_WIDTH = 160;

// Colours are stored with red in the low byte, blue in the high one.
QColor FromStored(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// Inverse of FromStored: red 0x12, green 0x34, blue 0x56 give 0x563412.
int ToStored(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Restores the normal cursor while a dialog waits for the operator, and the busy one after.
class TNormalCursor {
 public:
  // Only an active override cursor is lifted. The destructor pushes a wait cursor back, so the
  // busy state returns once the dialog is done.
  TNormalCursor() : FBusy(QApplication::overrideCursor() != nullptr) {
    if (FBusy) QApplication::restoreOverrideCursor();
  }
  ~TNormalCursor() {
    if (FBusy) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  TNormalCursor(const TNormalCursor&) = delete;
  TNormalCursor& operator=(const TNormalCursor&) = delete;

 private:
  bool FBusy;
};
}  // namespace

// Build must run before setData, which fills the widgets Build creates; the message and yes/no
// defaults can be replaced afterwards.
TFormFillCanister::TFormFillCanister(TZarnLogic* Logic, TCanister* Canister, QWidget* Parent)
    : QDialog(Parent), FLogic(std::make_unique<TFillCanisterLogic>(Logic, Canister)) {
  setObjectName("FormFillCanister");
  FShowMessage = [this](const QString& m) { QMessageBox::warning(this, windowTitle(), m); };
  // No is the default button, so pressing Enter declines.
  FAskYesNo = [this](const QString& m) {
    return QMessageBox::warning(this, windowTitle(), m, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
  };
  Build();
  setData();
}

TFormFillCanister::~TFormFillCanister() = default;

void TFormFillCanister::Build() {
  setWindowTitle("Canister details");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // Numeric edits accept 0 to 1e12 with up to 6 decimals in plain notation and are right-aligned.
  auto edit = [](bool numeric) {
    auto* e = new QLineEdit;
    e->setMinimumWidth(EDIT_WIDTH);
    if (numeric) {
      auto* v = new QDoubleValidator(0, 1e12, 6, e);
      v->setNotation(QDoubleValidator::StandardNotation);
      e->setValidator(v);
      e->setAlignment(Qt::AlignRight);
    }
    return e;
  };
  edNumber = edit(false);
  edNumber->setReadOnly(true);
  edCode = edit(false);
  edName = edit(false);
  edDensity = edit(true);
  // Current level is display only: it gets no validator but is aligned like the numeric edits.
  edCurrent = edit(false);
  edCurrent->setReadOnly(true);
  edCurrent->setAlignment(Qt::AlignRight);
  edSize = edit(true);
  edWarning = edit(true);
  edMinimum = edit(true);
  lblNumber = new QLabel;
  lblCode = new QLabel;
  lblCurrent = new QLabel;
  lblSize = new QLabel;
  lblWarning = new QLabel;
  lblMinimum = new QLabel;
  lblNote = new QLabel;
  lblNote->setWordWrap(true);
  lblNote->setStyleSheet("color: #a05000;");
  // PnlContents is the frame and PnlBar its child; RefreshLevels sets the bar's width. Both are
  // filtered, so a double click on either one opens the colour dialog.
  PnlContents = new QFrame;
  PnlContents->setFrameShape(QFrame::Box);
  PnlContents->setFixedHeight(BAR_HEIGHT);
  PnlContents->setObjectName("PnlContents");
  PnlBar = new QFrame(PnlContents);
  PnlBar->setObjectName("PnlBar");
  PnlContents->installEventFilter(this);
  PnlBar->installEventFilter(this);

  auto* info = new QGroupBox;
  info->setObjectName("grpInformation");
  auto* form = new QFormLayout(info);
  form->addRow(lblNumber, edNumber);
  form->addRow(lblCode, edCode);
  form->addRow("Colorant Name", edName);
  form->addRow("Density [kg/L]", edDensity);
  form->addRow(lblCurrent, edCurrent);
  form->addRow("", PnlContents);
  form->addRow(lblSize, edSize);
  form->addRow(lblWarning, edWarning);
  form->addRow(lblMinimum, edMinimum);
  form->addRow(lblNote);

  btnFill = new QPushButton;
  btnFill->setObjectName("btnFill");
  btnSet = new QPushButton("Set..");
  btnSet->setObjectName("btnSet");
  btnStir = new QPushButton;
  btnClean = new QPushButton;
  btnAirRemoval = new QPushButton;
  btnValve = new QPushButton;
  btnOneStroke = new QPushButton;
  btnOK = new QPushButton;
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton;
  auto* side = new QVBoxLayout;
  for (QPushButton* b : {btnFill, btnSet, btnStir, btnClean, btnAirRemoval, btnValve, btnOneStroke}) side->addWidget(b);
  side->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(info, 1);
  top->addLayout(side);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(btnOK);
  bottom->addWidget(btnCancel);
  auto* main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addLayout(bottom);

  // Fill adds to the contents; Set uses fmSet, and its button is shown only when the logic allows
  // set mode.
  connect(btnFill, &QPushButton::clicked, this, [this] { FillClicked(fmAdd); });
  connect(btnSet, &QPushButton::clicked, this, [this] { FillClicked(fmSet); });
  // OK accepts only when OkClicked returns true, so a refused level keeps the window open.
  connect(btnOK, &QPushButton::clicked, this, [this] {
    if (OkClicked()) accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnStir, &QPushButton::clicked, this, [this] { RunService(fsStir); });
  connect(btnClean, &QPushButton::clicked, this, [this] { RunService(fsClean); });
  connect(btnAirRemoval, &QPushButton::clicked, this, [this] { RunService(fsAirRemoval); });
  connect(btnValve, &QPushButton::clicked, this, [this] { RunService(fsValve); });
  connect(btnOneStroke, &QPushButton::clicked, this, [this] { RunService(fsOneStroke); });
  // A level edit applies at once through the rules; a refused value goes back.
  auto level = [this](QLineEdit* e, std::string (TFillCanisterLogic::*set)(const std::string&)) {
    connect(e, &QLineEdit::editingFinished, this, [this, e, set] {
      if (e->isReadOnly()) return;
      const std::string msg = ((*FLogic).*set)(e->text().toStdString());
      if (!msg.empty()) FShowMessage(Q(msg));
      RefreshLevels();
    });
  };
  level(edSize, &TFillCanisterLogic::SetSizeText);
  level(edWarning, &TFillCanisterLogic::SetWarningText);
  level(edMinimum, &TFillCanisterLogic::SetMinimumText);
  // Density has its own handler because only the density text is rewritten afterwards, not the
  // levels.
  connect(edDensity, &QLineEdit::editingFinished, this, [this] {
    if (edDensity->isReadOnly()) return;
    const std::string msg = FLogic->SetDensityText(edDensity->text().toStdString());
    if (!msg.empty()) FShowMessage(Q(msg));
    edDensity->setText(Q(FLogic->DensityText()));
  });
}

void TFormFillCanister::setData() {
  TFillCanisterLogic& L = *FLogic;
  TCanister& c = L.Copy();
  btnCancel->setText("&Cancel");
  btnOK->setText("&OK");
  btnFill->setText("Fill..");
  // The form layout placed edNumber inside the group box, so its parent widget is that QGroupBox.
  static_cast<QGroupBox*>(edNumber->parentWidget())->setTitle("Information");
  lblNumber->setText("CanisterNumber");
  lblCode->setText("Colorant Code");
  lblSize->setText(Q(L.CaptionWithUnit("Maximum Level")));
  lblCurrent->setText(Q(L.CaptionWithUnit("Current Level")));
  lblMinimum->setText(Q(L.CaptionWithUnit("Minimum Level")));
  lblWarning->setText(Q(L.CaptionWithUnit("Warning Level")));
  btnStir->setText("Stir");
  btnClean->setText("Clean");
  btnAirRemoval->setText("Air Removal");
  btnOneStroke->setText("One Stroke");
  // The caption names the action the next press of the valve button performs.
  btnValve->setText(QString("Valve (%1)").arg(L.ValveOpensNext() ? "Open" : "Close"));
  edNumber->setText(QString::number(L.Canister()->Id()));
  edCode->setText(c.Colorant() ? Q(c.Colorant()->Code()) : "");
  edName->setText(c.Colorant() ? Q(c.Colorant()->Description()) : "");
  edDensity->setText(Q(L.DensityText()));
  // Non-editable fields stay enabled but read-only with a grey background. The editingFinished
  // handlers and OkClicked skip read-only edits.
  auto editable = [](QLineEdit* e, bool b) {
    e->setReadOnly(!b);
    e->setEnabled(true);
    e->setStyleSheet(b ? "" : "background: #eeeeee;");
  };
  editable(edCode, L.CanEdit(fdCode));
  editable(edName, L.CanEdit(fdName));
  editable(edDensity, L.CanEdit(fdDensity));
  editable(edSize, L.CanEdit(fdSize));
  editable(edWarning, L.CanEdit(fdWarning));
  editable(edMinimum, L.CanEdit(fdMinimum));
  editable(edCurrent, false);
  editable(edNumber, false);
  btnStir->setVisible(L.StirVisible());
  btnClean->setVisible(L.CleanVisible());
  btnAirRemoval->setVisible(L.AirRemovalVisible());
  btnValve->setVisible(L.ValveVisible());
  btnOneStroke->setVisible(L.OneStrokeVisible());
  btnSet->setVisible(L.SetModeAllowed());
  // Rows a level does not see are hidden; the form shrinks with them.
  edNumber->setVisible(!L.NumberHidden());
  lblNumber->setVisible(!L.NumberHidden());
  edCode->setVisible(L.CodeRowVisible());
  lblCode->setVisible(L.CodeRowVisible());
  // The level texts and bar are filled last, once the units and editability are set.
  RefreshLevels();
}

void TFormFillCanister::RefreshLevels() {
  TFillCanisterLogic& L = *FLogic;
  TCanister& c = L.Copy();
  // A negative amount is shown as 0.
  edCurrent->setText(Q(L.LevelText(std::max(0.0, c.Amount_uL()))));
  edSize->setText(Q(L.LevelText(c.MaxLevel_uL())));
  edWarning->setText(Q(L.LevelText(c.WarningLevel_uL())));
  edMinimum->setText(Q(L.LevelText(c.MinLevel_uL())));
  const QColor color = c.Colorant() ? FromStored(c.Colorant()->GetColor()) : Qt::white;
  // The bar gets the frame width times the logic's fraction, with at least 1 pixel; a 300-pixel
  // frame and a fraction of 0.25 give 75 pixels.
  const int width = std::max(1, static_cast<int>(PnlContents->width() * L.BarFraction()));
  PnlBar->setGeometry(0, 0, width, BAR_HEIGHT);
  // A white bar gets a black border so it can be seen; any other colour uses itself as the border.
  PnlBar->setStyleSheet(QString("background: %1; border: 1px solid %2;")
                            .arg(color.name(), color == Qt::white ? "black" : color.name()));
}

bool TFormFillCanister::eventFilter(QObject* Watched, QEvent* Event) {
  // The double click is consumed; other events go on to the dialog.
  if ((Watched == PnlContents || Watched == PnlBar) && Event->type() == QEvent::MouseButtonDblClick) {
    ChooseColor();
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

void TFormFillCanister::ChooseColor() {
  TFillCanisterLogic& L = *FLogic;
  TColorant* colorant = L.Copy().Colorant();
  // Without a colorant, or without the right to edit the colour, nothing opens.
  if (!colorant || !L.CanEdit(fdColor)) return;
  // This window stays open below the colour dialog: hiding a running dialog would end it.
  QColorDialog dlg(FromStored(colorant->GetColor()), this);
  dlg.setObjectName("ColorDialog1");
  dlg.setOption(QColorDialog::DontUseNativeDialog);
  dlg.setWindowFlag(Qt::WindowStaysOnTopHint);
  // If the dialog is cancelled or returns an invalid colour, nothing changes.
  if (dlg.exec() != QDialog::Accepted || !dlg.selectedColor().isValid()) return;
  const int color = ToStored(dlg.selectedColor());
  // An unchanged colour is neither logged nor redrawn.
  if (color == colorant->GetColor()) return;
  // The colour goes to the colorant of the logic's copy.
  colorant->SetColor(color);
  Log(ltDebug, SOURCE, "New Color " + std::to_string(color));
  RefreshLevels();
}

bool TFormFillCanister::AskFillAmount(QWidget* Parent, const TFillAmountRequest& Request, TFillAmountAnswer& Answer) {
  // The value entry dialog: "," and "." both give the display separator, a second one is
  // ignored, so the amount shown is the amount booked.
  TDlgNumberEdit dlg(Parent ? Parent : QApplication::activeModalWidget());
  dlg.setObjectName("DlgFillAmount");
  dlg.Prepare(Request.Caption, Request.Prompt, false, Request.Decimals, Answer.Amount, true, Request.MinBatchLength,
              Answer.Batch, Request.BatchPrompt);
  const int result = dlg.exec();
  // The batch is read into a local string and written back trimmed only when TakeResult succeeds;
  // otherwise the function returns false.
  std::string batch = Answer.Batch;
  if (!dlg.TakeResult(result, Answer.Amount, &batch)) return false;
  Answer.Batch = QString::fromStdString(batch).trimmed().toStdString();
  return true;
}

bool TFormFillCanister::FillClicked(TFillMode Mode) {
  // The operator gets a normal cursor while the amount entry and messages wait.
  TNormalCursor cursor;
  // An amount entry set with SetAmountEntry wins; otherwise the window's own dialog is used.
  const TFillAmountEntry entry = FAmountEntry ? FAmountEntry : [this](const TFillAmountRequest& r, TFillAmountAnswer& a) {
    return AskFillAmount(this, r, a);
  };
  TFillResult r;
  try {
    r = FLogic->Fill(entry, [this](const std::string& m) { FShowMessage(Q(m)); }, Mode);
  } catch (const std::exception& e) {
    // The refill log could not be written, for example.
    FShowMessage(e.what());
    RefreshLevels();
    return false;
  }
  // A fill that is not Ok leaves the note and the bar untouched.
  if (!r.Ok) return false;
  // When the fill was limited, the note shows the booked amount with the large unit's code, or
  // "uL" without a large unit; otherwise the note is cleared.
  lblNote->setText(r.Limited ? QString("The canister is full: %1 was booked.")
                                   .arg(Q(FLogic->LevelText(r.Booked_uL) + " " +
                                          (FLogic->LargeUnit() ? FLogic->LargeUnit()->Code() : "uL")))
                             : QString());
  RefreshLevels();
  return true;
}

// Writes the edits into the copy. A false result keeps the window open; Confirm in Execute applies
// the copy only after acceptance.
bool TFormFillCanister::OkClicked() {
  TFillCanisterLogic& L = *FLogic;
  TCanister& c = L.Copy();
  try {
    if (c.Colorant()) {
      if (L.CanEdit(fdCode)) c.Colorant()->SetCode(edCode->text().trimmed().toStdString());
      if (L.CanEdit(fdName)) c.Colorant()->SetDescription(edName->text().trimmed().toStdString());
      if (L.CanEdit(fdDensity)) L.SetDensityText(edDensity->text().toStdString());
    }
    // Size, then warning, then minimum: a text that changed goes through the rules.
    const std::pair<QLineEdit*, std::string (TFillCanisterLogic::*)(const std::string&)> edits[] = {
        {edSize, &TFillCanisterLogic::SetSizeText},
        {edWarning, &TFillCanisterLogic::SetWarningText},
        {edMinimum, &TFillCanisterLogic::SetMinimumText}};
    // Size, warning, then minimum, each through its rule. The first refusal shows its message,
    // resets the edits and stops.
    for (const auto& [e, set] : edits) {
      if (e->isReadOnly()) continue;
      const std::string msg = (L.*set)(e->text().toStdString());
      if (!msg.empty()) {
        FShowMessage(Q(msg));
        RefreshLevels();
        return false;
      }
    }
    // The three levels are put in order only after all of them are set, so the order in which they
    // were entered does not matter.
    L.OrderLevels();
    // If the copy would make the canister invalid, the operator must say Yes; No keeps the window
    // open.
    if (L.BecomesInvalid() && !FAskYesNo(Q(DispCodeText(W_CANISTER_BECOMES_INVALID)))) return false;
  } catch (const std::exception& e) {
    FShowMessage(e.what());
    return false;
  }
  return true;
}

void TFormFillCanister::RunService(TFillService s) {
  // All nine buttons are turned off while the machine works, so no second action can start.
  const QList<QPushButton*> buttons{btnOK, btnCancel, btnFill, btnSet, btnStir, btnClean, btnAirRemoval, btnValve, btnOneStroke};
  for (QPushButton* b : buttons) b->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Whatever the machine work ends with, the window stays usable: buttons and cursor come back.
  struct TRestore {
    const QList<QPushButton*>& Buttons;
    ~TRestore() {
      QApplication::restoreOverrideCursor();
      for (QPushButton* b : Buttons) b->setEnabled(true);
    }
  };
  bool close = false;
  {
    TRestore restore{buttons};
    try {
      // The result says whether the window should close after the service.
      close = FLogic->RunService(s);
    } catch (const std::exception& e) {
      Log(ltError, SOURCE, e.what());
      FShowMessage(e.what());
    }
  }
  // The valve may have switched, so the caption is recomputed.
  btnValve->setText(QString("Valve (%1)").arg(FLogic->ValveOpensNext() ? "Open" : "Close"));
  // Closing after a service rejects the window, so it counts as not confirmed.
  if (close) reject();
}

// Hidden: only the amount entry with fmAdd, and its result is the confirmation. Otherwise the
// modal window with a normal cursor. Confirm runs only when the answer is yes.
bool TFormFillCanister::Execute(bool bHidden) {
  bool confirmed = false;
  if (bHidden) {
    confirmed = FillClicked(fmAdd);
  } else {
    TNormalCursor cursor;
    confirmed = exec() == QDialog::Accepted;
  }
  if (confirmed) FLogic->Confirm();
  else Log(ltDebug, SOURCE, "Cancelled");
  return confirmed;
}

bool TFormFillCanister::FillCanister(TZarnLogic* Logic, TCanister* Canister, bool bHidden, const TFillAmountEntry& Entry) {
  // Without a canister, no window is made and the answer is not confirmed.
  if (!Canister) return false;
  TFormFillCanister w(Logic, Canister);
  if (Entry) w.SetAmountEntry(Entry);
  return w.Execute(bHidden);
}
