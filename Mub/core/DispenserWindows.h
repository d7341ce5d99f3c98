// What a dispenser asks of the library's small windows (position, emergency stop, progress,
// service window), and the logic behind the position and emergency-stop windows, which
// runs headless when the library has no display.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TEventLoop;
class TQivAscii;
class TQivCommunication;
class TDispenser;

// Poll interval of the position window while a table move runs.
constexpr int PCS_TIMER_INTERVAL_MS = 100;
// Check interval of the emergency-stop watch, and checks between two bring-to-front calls.
constexpr int NOTSTOP_TIMER_INTERVAL_MS = 5000;
constexpr int NOTSTOP_FRONT_EVERY_CHECKS = 30;
// Longest time the headless position logic follows one move before it gives up.
constexpr int PCS_HEADLESS_MAX_MS = 10 * 60 * 1000;

// Pictures of the position window, as bits of TPcsDisplay::arrows.
enum TPcsArrow : unsigned {
  paLeft0 = 1u << 0, paLeft1 = 1u << 1, paLeft2 = 1u << 2,
  paRight2 = 1u << 3, paRight1 = 1u << 4, paRight0 = 1u << 5,
  paLeftIn = 1u << 6, paRightIn = 1u << 7,
};

// What the position window shows after one display update.
struct TPcsDisplay {
  std::string panelText = "??";   // centre panel
  bool panelRed = true;
  bool okEnabled = false;
  bool focusOk = false;           // OK takes the focus now
  bool focusAbort = false;        // Abort takes the focus now
  unsigned arrows = 0;
};

// The position window's logic: follows a table move on a machine with a position control
// system and takes the operator's confirmation or abort. A window binds to it; without one
// the move is followed until the controller ends it.
class TPcsAckLogic {
 public:
  TPcsAckLogic(TQivAscii& executor, int positions);
  // First step of Execute: asks for the status; true when the move is running (busy).
  bool Start(const std::string& moveCommand, std::string& answer);
  // One timer tick: position and status; false once the move has ended.
  bool Tick();
  // Display update from a reported position and sensor word.
  void UpdateDisplay(int position, uint32_t sensors);
  // Operator: OK (cancel false) or Abort/Escape (cancel true); only the first one counts.
  void Answer(bool cancel);
  // The focus is on OK (the window reports it so the logic does not move it again).
  void SetOkHasFocus(bool value) { m_OkHasFocus = value; }

  const TPcsDisplay& Display() const { return m_Display; }
  const std::string& LastStatus() const { return m_LastStatus; }
  int Target() const { return m_Target; }
  int Current() const { return m_Current; }
  bool Answered() const { return m_Answered; }
  void SetCurrent(int value) { m_Current = value; }
  void SetTarget(int value) { m_Target = value; }

 private:
  TQivAscii& m_Executor;
  int m_Positions;
  int m_Current = 0;
  int m_Target = 0;
  bool m_Answered = false;
  bool m_FocusMark = false;
  bool m_OkHasFocus = false;
  std::string m_LastStatus;
  TPcsDisplay m_Display;
};

// The emergency-stop watch: checks the controller's status and decides when the warning is
// shown, brought to the front or hidden. A window binds to it through the callbacks.
class TNotStopLogic {
 public:
  explicit TNotStopLogic(TEventLoop& loop);
  ~TNotStopLogic();
  // Starts watching a port: the periodic check and one check at once. portBusy: true while
  // the port's owner is in the middle of an exchange (the periodic check then skips a turn,
  // since timers also run inside the owner's waits).
  void Interact(TQivCommunication& port, std::function<bool()> portBusy = {});
  // One check; also called by the dispenser when a reply carries E_STOP_SWITCH.
  void Check();
  void Release();
  void SetShuttingDown(bool value) { m_ShuttingDown = value; }
  // While paused the periodic check skips its turns (another exchange on the port may be
  // waiting for its reply); the checks the dispenser asks for still run.
  void SetTimerPaused(bool value) { m_TimerPaused = value; }
  bool TimerPaused() const { return m_TimerPaused; }

  bool Visible() const { return m_Visible; }
  int FrontCount() const { return m_FrontCount; }
  int Countdown() const { return m_Countdown; }
  TQivCommunication* Port() const { return m_Port; }

 private:
  TEventLoop& m_Loop;
  TQivCommunication* m_Port = nullptr;
  std::function<bool()> m_PortBusy;
  int m_TimerId = 0;
  int m_Countdown = 0;
  bool m_Visible = false;
  int m_FrontCount = 0;
  bool m_ShuttingDown = false;
  bool m_Checking = false;
  bool m_TimerPaused = false;
};

// The windows a dispenser uses. This base class is the headless form: the position logic
// follows the move without a window, the emergency-stop watch keeps its state without
// showing it, there is no service window (result 0) and no progress window.
class TDispenserWindows {
 public:
  explicit TDispenserWindows(TEventLoop& loop);
  virtual ~TDispenserWindows();
  TDispenserWindows(const TDispenserWindows&) = delete;
  TDispenserWindows& operator=(const TDispenserWindows&) = delete;

  // Follows a table move that was just sent without waiting; answer: its final status.
  virtual void PositionExecute(TQivAscii& executor, const std::string& command, int top, int left,
                               std::string& answer);
  virtual void NotStopInteract(TQivCommunication& port, std::function<bool()> portBusy = {});
  virtual void NotStopCheck(TQivCommunication* port);
  virtual void NotStopRelease(TQivCommunication* port);
  virtual void Beep() {}
  virtual int ShowServiceWindow(TDispenser& dispenser, int userLevel);
  // Makes the windows of one modal run possible (a toolkit application when the host has
  // none) until the returned token is dropped; raises EMubError when nothing can be shown.
  virtual std::shared_ptr<void> EnterWindowSession() { return {}; }
  virtual void ShowProgress(const std::string& text);
  virtual void CloseProgress() {}

  TNotStopLogic& NotStop() { return m_NotStop; }
  TEventLoop& Loop() { return m_Loop; }

 protected:
  TEventLoop& m_Loop;
  TNotStopLogic m_NotStop;
};
