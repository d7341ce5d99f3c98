// The login dialog (see QivLogDlg.h).
#include "QivLogDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "uOneTimeLogin.h"

// An application-modal dialog that stays on top, with a hidden-echo password field limited to
// MAX_PASSWORD_LENGTH characters and OK/Cancel buttons.
TQivLoginDialog::TQivLoginDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("TQivLoginDialog");
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::ApplicationModal);
  auto* label = new QLabel(tr("Password:"), this);
  edtPassword = new QLineEdit(this);
  edtPassword->setObjectName("edtPassword");
  edtPassword->setEchoMode(QLineEdit::Password);
  edtPassword->setMaxLength(MAX_PASSWORD_LENGTH);
  // No input method, no clipboard history: the field holds an access code.
  edtPassword->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  label->setBuddy(edtPassword);
  auto* buttons = new QDialogButtonBox(this);
  btnOk = buttons->addButton(tr("&OK"), QDialogButtonBox::AcceptRole);
  btnCancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  btnOk->setObjectName("btnOk");
  btnCancel->setObjectName("btnCancel");
  // OK is the default button, so Enter in the password field accepts the dialog.
  btnOk->setDefault(true);
  // The box's accepted and rejected signals map to accept and reject, so exec returns Accepted
  // only through OK or Enter.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(edtPassword, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
  setMinimumWidth(320);
  edtPassword->setFocus();
}

std::string TQivLoginDialog::Password() const { return edtPassword->text().toStdString(); }

// CreateKey runs before the caption is read, so the title shows the key that getUserLevel will
// check; when one-time login is disabled, Caption is empty and the title is only "Login".
bool QivLoginDialog(std::string& APassword, TDateTime Now) {
  TOneTimeLogin& otl = TOneTimeLogin::theInstance();
  otl.CreateKey(Now);
  // The parent is the active modal window, if any, so the dialog stacks above it; with no modal
  // window it has no parent.
  TQivLoginDialog dlg(QApplication::activeModalWidget());
  dlg.setWindowTitle(QObject::tr("Login") + QString::fromStdString(otl.Caption()));
  dlg.PasswordEdit()->setFocus();
  if (dlg.exec() != QDialog::Accepted) return false;
  // On cancel APassword keeps its previous value.
  APassword = dlg.Password();
  return true;
}
