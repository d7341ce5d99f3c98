// Modal questions of the window programs through one wrapper: a test gives the next answer
// instead of an operator, so that no test blocks in a message box.
#pragma once

#include <QMessageBox>
#include <QString>

class TQivMessageBox {
 public:
  // Asks modally (always on top) and answers the button chosen; Escape gives the escape button
  // the desktop picks (No, Cancel, ...).
  static QMessageBox::StandardButton Ask(QWidget* Parent, QMessageBox::Icon Icon, const QString& Title,
                                         const QString& Text, QMessageBox::StandardButtons Buttons,
                                         QMessageBox::StandardButton DefaultButton);

  // Tests: the next Ask returns Answer at once without showing anything (NoButton: asks again).
  static void SetNextAnswer(QMessageBox::StandardButton Answer);
  // Tests: the text of the last question and how many were asked.
  static const QString& LastText();
  static int AskedCount();
};
