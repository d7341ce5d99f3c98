// The value entry dialog (see QivNumberEdit.h).
#include "QivNumberEdit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "QivUnits.h"

// Each key is filtered before QLineEdit handles it. A comma or period is turned into the display
// separator, and it is inserted only when the text holds no separator yet. Any selection is left
// out of that check, because the insert will replace it. Example with a "," locale: in "12" typing
// "." gives "12,", and a second "." in "12,5" does nothing.
void TQivNumberField::keyPressEvent(QKeyEvent* e) {
  const QString t = e->text();
  // Keys without text (arrows, Delete, Tab, Enter) and backspace keep their usual job.
  if (t.isEmpty() || e->key() == Qt::Key_Backspace || !t.at(0).isPrint()) {
    QLineEdit::keyPressEvent(e);
    return;
  }
  const QChar c = t.at(0);
  const QChar sep = QChar::fromLatin1(DisplayDecimalSep());
  if (c == ',' || c == '.') {
    QString current = text();
    // The selection is about to be overwritten by insert, so a separator inside it must not block
    // the new one.
    if (hasSelectedText()) current.remove(selectionStart(), selectedText().size());
    if (!current.contains(sep)) insert(QString(sep));
    return;
  }
  // Digits and an allowed minus go through QLineEdit at the cursor position, replacing any
  // selection as usual.
  if ((c == '-' && FNegAllowed) || c.isDigit()) QLineEdit::keyPressEvent(e);
  // Anything else cannot be part of a number: ignored.
}

// The text row and its label start hidden and are shown by Prepare. All controls are children of
// the dialog, so Qt deletes them with it.
TDlgNumberEdit::TDlgNumberEdit(QWidget* Parent) : QDialog(Parent) {
  setObjectName("TDlgNumberEdit");
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::ApplicationModal);
  QFont f("Arial");
  f.setPointSize(13);
  setFont(f);
  lblText = new QLabel(this);
  edtNumber = new TQivNumberField(this);
  edtNumber->setObjectName("edtNumber");
  edtNumber->setFixedWidth(NUMBER_FIELD_WIDTH);
  edtNumber->setAlignment(Qt::AlignRight);
  lblText->setBuddy(edtNumber);
  lblText2 = new QLabel(this);
  edtString = new QLineEdit(this);
  edtString->setObjectName("edtString");
  lblText2->setBuddy(edtString);
  auto* buttons = new QDialogButtonBox(this);
  btnOk = buttons->addButton(tr("&OK"), QDialogButtonBox::AcceptRole);
  btnCancel = buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
  btnOk->setObjectName("btnOk");
  btnCancel->setObjectName("btnCancel");
  btnOk->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Checking OK again on every edit keeps it disabled until the text reaches FMinStringLength.
  connect(edtString, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  auto* grid = new QGridLayout;
  grid->addWidget(lblText, 0, 0);
  grid->addWidget(edtNumber, 0, 1, Qt::AlignRight);
  grid->addWidget(lblText2, 1, 0);
  grid->addWidget(edtString, 1, 1);
  grid->setColumnStretch(0, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  setMinimumWidth(MIN_WIDTH);
  lblText2->hide();
  edtString->hide();
}

// Prepare must run before exec because it sets FMinStringLength, which UpdateOk reads. Selecting
// the shown value lets the first typed digit replace it.
void TDlgNumberEdit::Prepare(const std::string& sCaption, const std::string& sText, bool bNegAllowed, int iDecimals,
                             double rValue, bool bWithText, int iMinLength, const std::string& sValue,
                             const std::string& sText2) {
  setWindowTitle(QString::fromStdString(sCaption));
  lblText->setText(QString::fromStdString(sText));
  edtNumber->SetNegAllowed(bNegAllowed);
  edtNumber->setText(QString::fromStdString(DoubleToString(iDecimals, rValue)));
  edtNumber->selectAll();
  // Without the text row the minimum is 0, so OK is always enabled.
  FMinStringLength = bWithText ? iMinLength : 0;
  lblText2->setVisible(bWithText);
  edtString->setVisible(bWithText);
  edtString->setEnabled(bWithText);
  if (bWithText) {
    lblText2->setText(QString::fromStdString(sText2));
    edtString->setText(QString::fromStdString(sValue));
  }
  UpdateOk();
  adjustSize();
  edtNumber->setFocus();
}

void TDlgNumberEdit::UpdateOk() {
  // Example with a minimum of 3: "ab" (2) keeps OK disabled, while "abc" enables it.
  btnOk->setEnabled(FMinStringLength <= 0 || edtString->text().size() >= FMinStringLength);
}

bool TDlgNumberEdit::TakeResult(int DialogResult, double& rValue, std::string* sValue) const {
  const std::string number = edtNumber->text().trimmed().toStdString();
  if (DialogResult != QDialog::Accepted || number.empty()) return false;
  // The number is parsed before sValue is written, so a parse error leaves both outputs untouched.
  rValue = StringToDouble(number);  // raises EConvertError before anything is changed
  if (sValue) *sValue = edtString->text().toStdString();
  return true;
}

bool TDlgNumberEdit::Execute(const std::string& sCaption, const std::string& sText, bool bNegAllowed, int Digits,
                             double& rValue) {
  // The active modal widget becomes the parent so the dialog stacks above an open modal dialog; it
  // is null when there is none. The dialog lives on the stack, so TakeResult reads its fields
  // before it is destroyed.
  TDlgNumberEdit dlg(QApplication::activeModalWidget());
  dlg.Prepare(sCaption, sText, bNegAllowed, Digits, rValue, false, 0, "", "");
  const int result = dlg.exec();
  return dlg.TakeResult(result, rValue, nullptr);
}

bool TDlgNumberEdit::Execute(const std::string& sCaption, const std::string& sText, bool bNegAllowed, int iDecimals,
                             int iMinLength, std::string& sValue, double& rValue, const std::string& sText2) {
  TDlgNumberEdit dlg(QApplication::activeModalWidget());
  // The current sValue is put into the text field, so the operator edits the existing text rather
  // than retyping it.
  dlg.Prepare(sCaption, sText, bNegAllowed, iDecimals, rValue, true, iMinLength, sValue, sText2);
  const int result = dlg.exec();
  return dlg.TakeResult(result, rValue, &sValue);
}
