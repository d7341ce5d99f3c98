// The position window: on a machine with a table position control system the operator turns
// the table by hand; the window shows where to turn and takes the confirmation or abort.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "DispenserWindows.h"

class QLabel;
class QPushButton;
class QTimer;
class TQivAscii;

class TFormPCSAck : public QDialog {
  Q_OBJECT
 public:
  TFormPCSAck(TPcsAckLogic& logic, QWidget* parent = nullptr);

  // Follows a table move that was just sent without waiting (see TPcsAckLogic::Start);
  // answer: the move's final status. top/left: configured place, -1 when not set.
  static void Execute(TQivAscii& executor, const std::string& command, int top, int left, std::string& answer);

  // One timer tick (also run once at the start).
  void Tick();
  TPcsAckLogic& Logic() { return m_Logic; }
  QPushButton* OkButton() const { return m_Ok; }
  QPushButton* AbortButton() const { return m_Abort; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  void Show();
  void Answer(bool cancel);

  TPcsAckLogic& m_Logic;
  QLabel* m_Arrows[8] = {};
  QLabel* m_Panel = nullptr;
  QPushButton* m_Ok = nullptr;
  QPushButton* m_Abort = nullptr;
  QTimer* m_Timer = nullptr;
  bool m_Finished = false;
  bool m_InTick = false;
};
