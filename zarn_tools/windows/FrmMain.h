// Main window of the backup tool: who the operator is, what went wrong, and "Save...".
#pragma once

#include <QMainWindow>
#include <string>
#include <vector>

#include "YorbexLogic.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TSFTMainform : public QMainWindow {
  Q_OBJECT

 public:
  explicit TSFTMainform(TYorbexLogic& logic, QWidget* parent = nullptr);
  ~TSFTMainform() override;

  // The dialogs of the save; nullptr (the default) uses the window's own message boxes and
  // save dialog. Tests put answers here.
  void SetSaveUi(IYorbexSaveUi* ui) { m_SaveUi = ui; }

  QPlainTextEdit* mmoDescription = nullptr;
  QLineEdit* edtCompanyName = nullptr;
  QLineEdit* edtContact = nullptr;
  QLineEdit* edtTelephone = nullptr;
  QLineEdit* edtEMail = nullptr;
  QLineEdit* EditSerialNumber = nullptr;
  QPushButton* btnSave = nullptr;

 public slots:
  void btnSaveClick();

 private:
  class TDialogUi;
  void FieldsToLogic();

  TYorbexLogic& m_Logic;
  IYorbexSaveUi* m_SaveUi = nullptr;
};

// Runs the tool's window until it is closed; the exit code of the application. For each of
// the running programs the operator is asked first: OK ends the tool, Ignore goes on.
int RunMainWindow(int argc, char* argv[], TYorbexLogic& logic, const std::vector<std::string>& running = {});
