// The message-box wrapper (see QivMessageBox.h).
#include "QivMessageBox.h"

#include <QApplication>

namespace {
// Process-wide test hooks: the pending canned answer (NoButton means none), the last question's
// text and how many questions were asked.
struct TState {
  QMessageBox::StandardButton next = QMessageBox::NoButton;
  QString lastText;
  int asked = 0;
};
TState& State() {
  static TState s;
  return s;
}
}  // namespace

QMessageBox::StandardButton TQivMessageBox::Ask(QWidget* Parent, QMessageBox::Icon Icon, const QString& Title,
                                                const QString& Text, QMessageBox::StandardButtons Buttons,
                                                QMessageBox::StandardButton DefaultButton) {
  // Text and count are recorded before the canned answer is checked, so tests also see questions
  // that were answered without a window.
  TState& s = State();
  s.lastText = Text;
  ++s.asked;
  if (s.next != QMessageBox::NoButton) {
    const auto answer = s.next;
    // A canned answer is used once; each further Ask needs another SetNextAnswer.
    s.next = QMessageBox::NoButton;
    return answer;
  }
  // Above whatever window runs modally, so the operator can always answer.
  QMessageBox box(Icon, Title, Text, Buttons, Parent ? Parent : QApplication::activeModalWidget());
  box.setDefaultButton(DefaultButton);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void TQivMessageBox::SetNextAnswer(QMessageBox::StandardButton Answer) { State().next = Answer; }
const QString& TQivMessageBox::LastText() { return State().lastText; }
int TQivMessageBox::AskedCount() { return State().asked; }
