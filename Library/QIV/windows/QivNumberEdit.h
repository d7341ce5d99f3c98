// The value entry dialog: asks the operator for one number (with the display decimal
// separator), optionally together with a text of a minimum length.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <string>

class QLabel;
class QPushButton;

// The number field: takes digits, backspace, one decimal separator ("," and "." both become the
// display separator) and, when allowed, a minus sign.
class TQivNumberField : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;
  void SetNegAllowed(bool b) { FNegAllowed = b; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool FNegAllowed = false;
};

class TDlgNumberEdit : public QDialog {
  Q_OBJECT
 public:
  static constexpr int MIN_WIDTH = 298;
  static constexpr int NUMBER_FIELD_WIDTH = 90;

  explicit TDlgNumberEdit(QWidget* Parent = nullptr);

  // The number alone. True on OK with rValue the typed number; raises EConvertError (after
  // the dialog closed) when the text is no number, leaving rValue unchanged.
  static bool Execute(const std::string& sCaption, const std::string& sText, bool bNegAllowed, int Digits,
                      double& rValue);
  // The number and a text of at least iMinLength characters (0: any); OK starts disabled when
  // a minimum is set.
  static bool Execute(const std::string& sCaption, const std::string& sText, bool bNegAllowed, int iDecimals,
                      int iMinLength, std::string& sValue, double& rValue, const std::string& sText2);

  // The two halves of Execute, for a caller that shows the dialog itself.
  void Prepare(const std::string& sCaption, const std::string& sText, bool bNegAllowed, int iDecimals,
               double rValue, bool bWithText, int iMinLength, const std::string& sValue, const std::string& sText2);
  // The outcome of a closed dialog: false for Cancel or an empty number field.
  bool TakeResult(int DialogResult, double& rValue, std::string* sValue) const;

  TQivNumberField* NumberEdit() const { return edtNumber; }
  QLineEdit* StringEdit() const { return edtString; }
  QPushButton* OkButton() const { return btnOk; }
  QPushButton* CancelButton() const { return btnCancel; }

 private:
  void UpdateOk();

  QLabel* lblText;
  TQivNumberField* edtNumber;
  QLabel* lblText2;
  QLineEdit* edtString;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  int FMinStringLength = 0;
};
