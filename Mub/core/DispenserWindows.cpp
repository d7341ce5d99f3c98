// Headless logic of the position and emergency-stop windows (see DispenserWindows.h).
#include "DispenserWindows.h"

#include <cmath>
#include <cstdlib>

#include "EventLoop.h"
#include "ORVANE_PROTOCOL.h"
#include "QivAscii.h"
#include "QivSerial.h"
#include "QivText.h"

namespace {
// Parameter read by Start for the number of table positions when the logic was created with none
// (PositionExecute passes 0).
constexpr int PAR_ID_CANISTER_COUNT = 80;
}

// ---- position window logic ----

TPcsAckLogic::TPcsAckLogic(TQivAscii& executor, int positions) : m_Executor(executor), m_Positions(positions) {}

// The first status request doubles as the answer handed back when the move is not running, so the
// caller always gets that text.
bool TPcsAckLogic::Start(const std::string& moveCommand, std::string& answer) {
  m_Executor.Execute(false, "3", answer);
  m_LastStatus = answer;
  // The move counts as running only when a complete reply header arrived and it carries E_BUSY; a
  // short reply or any other code means there is nothing to follow.
  if (m_Executor.GetLength() < QIVBINARY_REPLY_HEADER || m_Executor.GetError() != E_BUSY) return false;
  // The move command is a token line: command, direction, then the target position; the first two
  // tokens are skipped.
  std::string line = moveCommand;
  TQivText::GetToken(line);                           // command
  TQivText::GetToken(line);                           // direction
  const std::string position = TQivText::GetToken(line);
  int64_t target = 0;
  TQivText::IsNumber(position, &target);
  m_Target = static_cast<int>(target);
  // A position count of 0 or less is taken from the controller. Otherwise the half-way test in
  // UpdateDisplay would divide a count of 0.
  if (m_Positions <= 0) {
    int32_t count = 0;
    m_Executor.CmdGetParameter(PAR_ID_CANISTER_COUNT, 0, count);
    m_Positions = count;
  }
  // A new move starts unanswered, so OK can be enabled again once the table stands.
  m_Answered = false;
  return true;
}

bool TPcsAckLogic::Tick() {
  int32_t position = 0, sensors = 0;
  // The display is updated only for info results below 2. Otherwise the previous picture stays
  // while the status is still polled.
  if (m_Executor.CmdGetInfo(MT_PUMP_TO_DISPENSE, position, sensors) < 2)
    UpdateDisplay(position, static_cast<uint32_t>(sensors));
  std::string answer;
  m_Executor.Execute(false, "3", answer);
  m_LastStatus = answer;
  // Same rule as Start: the move runs while a full reply reports E_BUSY.
  return m_Executor.GetLength() >= QIVBINARY_REPLY_HEADER && m_Executor.GetError() == E_BUSY;
}

void TPcsAckLogic::UpdateDisplay(int position, uint32_t sensors) {
  bool right = (sensors & (1u << SENSOR_BIT_TABLE_MOVING_RIGHT)) != 0;
  bool left = (sensors & (1u << SENSOR_BIT_TABLE_MOVING_LEFT)) != 0;
  // The distance is taken against the position known before this update; it only decides how many
  // arrows are shown.
  int d = std::abs(m_Target - m_Current);
  if (d > m_Positions / 2) d = m_Target - m_Current + m_Positions;
  // A reported position of 0 keeps the last known one.
  if (position != 0) m_Current = position;
  if (m_Current == 0) right = left = true;
  const bool known = m_Current != 0;

  TPcsDisplay& v = m_Display;
  // Focus requests are one-shot: each update clears them, and only the branches below set them
  // again.
  v.focusOk = v.focusAbort = false;
  // Both moving sensors are set, or the position is unknown. Clearing m_FocusMark lets OK take the
  // focus once more when the table next stands still.
  if (left && right) {
    v.panelText = "??";
    v.panelRed = true;
    v.okEnabled = false;
    m_FocusMark = false;
    v.arrows = paLeft0 | paLeft1 | paLeft2 | paRight0 | paRight1 | paRight2;
  } else if (left || right) {
    v.panelText.clear();
    v.okEnabled = false;
    m_FocusMark = false;
    v.focusAbort = left;
    if (left)
      v.arrows = paLeft2 | (known && d > 1 ? paLeft1 : 0u) | (known && d > 3 ? paLeft0 : 0u);
    else
      v.arrows = paRight2 | (known && d > 1 ? paRight1 : 0u) | (known && d > 3 ? paRight0 : 0u);
  } else {
    // Standing still: OK stays enabled until an answer was given. It receives the focus once per
    // stop, and not when the window reports that it already has it.
    v.panelText.clear();
    v.okEnabled = !m_Answered;
    if (!m_FocusMark && !m_Answered && !m_OkHasFocus) {
      v.focusOk = true;
      m_FocusMark = true;
    }
    v.arrows = paLeftIn | paRightIn;
  }
}

// Only the first answer reaches the controller. Later OK or Abort presses are ignored, so the
// acknowledge command is never sent twice.
void TPcsAckLogic::Answer(bool cancel) {
  if (m_Answered) return;
  m_Answered = true;
  m_Display.okEnabled = false;
  m_Executor.CmdAcknowledge(cancel ? AT_CANCEL : AT_ACKNOWLEDGE);
}

// ---- emergency-stop watch ----

TNotStopLogic::TNotStopLogic(TEventLoop& loop) : m_Loop(loop) {}

// Releasing stops the periodic timer, so no callback can reach a destroyed watch.
TNotStopLogic::~TNotStopLogic() { Release(); }

void TNotStopLogic::Interact(TQivCommunication& port, std::function<bool()> portBusy) {
  m_Port = &port;
  m_PortBusy = std::move(portBusy);
  // The timer is started only once; later calls only switch the port and the busy probe it uses.
  if (m_TimerId == 0)
    m_TimerId = m_Loop.StartTimer(NOTSTOP_TIMER_INTERVAL_MS, [this] {
      // The periodic check skips its turn while paused or while the port's owner is mid-exchange;
      // explicit Check calls are not affected.
      if (!m_TimerPaused && (!m_PortBusy || !m_PortBusy())) Check();
    });
  Check();
}

void TNotStopLogic::Check() {
  // m_Checking blocks re-entry, because timers also fire inside the waits of the exchange below.
  if (m_ShuttingDown || m_Port == nullptr || m_Checking) return;
  m_Checking = true;
  const bool wasOpen = m_Port->IsOpen();
  TQivSerial* serial = dynamic_cast<TQivSerial*>(m_Port);
  bool opened = false;
  // A closed serial port with a known number is opened only for this check and closed again
  // afterwards. A channel of another type is checked only when it is already open.
  if (!wasOpen && serial != nullptr && serial->ComPort() >= 0) opened = m_Port->Open(serial->ComPort(), 38400, 0);
  if (m_Port->IsOpen()) {
    TQivAscii exec(*m_Port, m_Loop);
    const uint16_t result = exec.CmdGetStatus(false);
    int32_t position = 0, sensors = 0;
    exec.CmdGetInfo(MT_PUMP_TO_DISPENSE, position, sensors);
    // m_Countdown starts at 0, so the first stop seen brings the warning to the front at once.
    // After that it comes to the front every NOTSTOP_FRONT_EVERY_CHECKS checks: 30 × 5000 ms, that
    // is 150 s.
    if (result == E_STOP_SWITCH) {
      if (--m_Countdown <= 0) {
        m_Countdown = NOTSTOP_FRONT_EVERY_CHECKS;
        ++m_FrontCount;
      }
      m_Visible = true;
    } else if ((result == E_OK || result == E_BUSY) && m_Visible) {
      m_Visible = false;
    }
  }
  if (opened) m_Port->Close();
  m_Checking = false;
}

// The countdown and front count are kept, so a later Interact goes on from them.
void TNotStopLogic::Release() {
  if (m_TimerId != 0) m_Loop.StopTimer(m_TimerId);
  m_TimerId = 0;
  m_Port = nullptr;
  m_PortBusy = nullptr;
  m_Visible = false;
}

// ---- the headless windows ----

TDispenserWindows::TDispenserWindows(TEventLoop& loop) : m_Loop(loop), m_NotStop(loop) {}

TDispenserWindows::~TDispenserWindows() = default;

void TDispenserWindows::PositionExecute(TQivAscii& executor, const std::string& command, int, int,
                                        std::string& answer) {
  // Positions 0 makes Start read the count from the controller. The top and left arguments have no
  // use without a window.
  TPcsAckLogic logic(executor, 0);
  if (!logic.Start(command, answer)) return;
  // Without an operator the move is followed until the controller ends it.
  const int64_t until = m_Loop.TickMs() + PCS_HEADLESS_MAX_MS;
  bool running = logic.Tick();
  while (running && m_Loop.TickMs() < until) {
    m_Loop.Sleep(PCS_TIMER_INTERVAL_MS);
    running = logic.Tick();
  }
  // The answer is the last polled status; it still reports busy when the time limit ended the
  // wait.
  answer = logic.LastStatus();
}

void TDispenserWindows::NotStopInteract(TQivCommunication& port, std::function<bool()> portBusy) {
  m_NotStop.Interact(port, std::move(portBusy));
}

// With no port watched yet, a given port starts the watch, whose Interact already runs one check.
// Otherwise the watched port is checked, and the argument is not used.
void TDispenserWindows::NotStopCheck(TQivCommunication* port) {
  if (port != nullptr && m_NotStop.Port() == nullptr) {
    m_NotStop.Interact(*port);
    return;
  }
  m_NotStop.Check();
}

void TDispenserWindows::NotStopRelease(TQivCommunication* port) {
  // A null argument releases any watch; a different port leaves the current watch alone.
  if (port == nullptr || m_NotStop.Port() == port) m_NotStop.Release();
}

// The headless form has no service window and reports 0.
int TDispenserWindows::ShowServiceWindow(TDispenser&, int) { return 0; }

void TDispenserWindows::ShowProgress(const std::string&) {}
