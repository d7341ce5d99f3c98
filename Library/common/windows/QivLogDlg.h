// The login dialog of the manager and the device library: a password field and OK/Cancel, with
// the one-time login key in the caption. The typed text is never logged or shown.
#pragma once

#include <QDialog>
#include <string>

#include "DateTime.h"

class QLineEdit;
class QPushButton;

class TQivLoginDialog : public QDialog {
  Q_OBJECT
 public:
  // The password field takes at most this many characters.
  static constexpr int MAX_PASSWORD_LENGTH = 31;

  explicit TQivLoginDialog(QWidget* Parent = nullptr);
  std::string Password() const;
  QLineEdit* PasswordEdit() const { return edtPassword; }
  QPushButton* OkButton() const { return btnOk; }
  QPushButton* CancelButton() const { return btnCancel; }

 private:
  QLineEdit* edtPassword;
  QPushButton* btnOk;
  QPushButton* btnCancel;
};

// Renews the one-time key when due (Now: the current date-time), shows the dialog modally and
// answers true with the typed password, or false when cancelled.
bool QivLoginDialog(std::string& APassword, TDateTime Now);
