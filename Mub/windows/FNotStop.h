// The emergency-stop window: a red warning in the corner of the screen while the machine's
// emergency switch is pressed. It shows what the emergency-stop watch (TNotStopLogic) decides.
#pragma once

#include <QWidget>

class QLabel;
class QTimer;
class TNotStopLogic;

class TFormNotStop : public QWidget {
  Q_OBJECT
 public:
  explicit TFormNotStop(TNotStopLogic& logic);
  // Follows the watch after a check: shown, brought to the front or hidden.
  void Sync();
  // Starts the periodic check on the toolkit's timer (the host's message loop runs it).
  void StartWatch();
  void StopWatch();
  int FrontCount() const { return m_FrontSeen; }

 private:
  void Blink();

  TNotStopLogic& m_Logic;
  QLabel* m_Label = nullptr;
  QTimer* m_TimerStopSwitch = nullptr;
  QTimer* m_TimerBlink = nullptr;
  bool m_BlinkGrey = false;
  int m_FrontSeen = 0;
};
