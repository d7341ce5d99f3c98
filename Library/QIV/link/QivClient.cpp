// The controller's commands as calls, with busy polling after process commands.
#include "QivClient.h"

#include <algorithm>

#include "EventLoop.h"

// Offers the controller's commands as calls on top of the packet layer. Each Cmd builds a request
// with SetCommand and its parameters, then calls Transfer. Transfer clears stale input, sends, and
// receives with a minimum payload for the expected parameters. It then turns the reply into the
// controller's result word and, when asked to wait and the controller answers E_BUSY, polls with
// status requests. The Retried variants repeat a whole exchange after link errors with a shortened
// reply time-out, counting repeats in m_RetryCount.
TQivClient::TQivClient(TQivCommunication& channel, TEventLoop& loop, TQivLogEvent logEvent)
    : TQivBinary(channel, loop, std::move(logEvent)) {}

int TQivClient::GetParameterNumber() const {
  int length = GetLength();
  // Whole parameters after the reply header; a payload of CLIENT_PARAMETER_OFFSET + 2 *
  // BINARY_PARAMETER_SIZE + 1 bytes gives 2, the partial one dropped.
  return length > CLIENT_PARAMETER_OFFSET ? (length - CLIENT_PARAMETER_OFFSET) / BINARY_PARAMETER_SIZE : 0;
}

uint16_t TQivClient::SendRequest() {
  // Whatever is still on the line belongs to an earlier exchange (a reply that came after
  // its time-out): taken for this reply it would be a wrong answer.
  Channel().Clear();
  return Send();
}

uint16_t TQivClient::Transfer(bool wait, int parameters) {
  uint16_t result = SendRequest();
  if (Error(result)) return result;
  // The minimum makes a reply with result 0 or 1 that lacks the expected parameters fail as
  // QIVBINARY_ERR_PARAMETER.
  result = Receive(CLIENT_PARAMETER_OFFSET + BINARY_PARAMETER_SIZE * parameters);
  // A received reply's result is the controller's error word; link errors pass through unchanged.
  if (!Error(result)) result = GetError();
  // Waiting reuses the request buffer for status requests, so the original command is taken from
  // GetSendCommand rather than from the packet.
  if (!wait || result != E_BUSY) return result;
  switch (GetSendCommand()) {
    case CMD_RESET:
      // After a reset WaitBusyReset always ends in E_BUSY unless a status request cannot be sent.
      return WaitBusyReset(CLIENT_LONG_POLL_TIME, CLIENT_RESET_POLL_COUNT);
    case CMD_SET_PARAMETER:
    case CMD_SET_STRING:
      // For the set commands a single link error during the wait ends it.
      return WaitBusy(CLIENT_SHORT_POLL_TIME, 0);
    default:
      // Other commands tolerate CLIENT_BUSY_LINK_RETRIES link errors while waiting.
      return WaitBusy(CLIENT_LONG_POLL_TIME, CLIENT_BUSY_LINK_RETRIES);
  }
}

uint16_t TQivClient::SendStatusRequest() {
  SetCommand(CMD_GET_STATUS);
  return SendRequest();
}

uint16_t TQivClient::WaitBusy(int pollTime, int retries) {
  uint16_t result;
  do {
    result = SendStatusRequest();
    if (Error(result)) return result;
    result = Receive(CLIENT_PARAMETER_OFFSET);
    if (!Error(result)) {
      result = GetError();
    } else if (retries > 0) {
      --retries;
      result = E_BUSY;
    }
    // There is no bound on busy answers: polling goes on while the controller keeps answering
    // E_BUSY.
    if (result == E_BUSY) Loop().Sleep(pollTime);
  } while (result == E_BUSY);
  return result;
}

uint16_t TQivClient::WaitBusyReset(int pollTime, int retries) {
  // The first status request waits one poll time, giving the controller time to begin its reset.
  Loop().Sleep(pollTime);
  for (int i = 0; i < retries; ++i) {
    uint16_t result = SendStatusRequest();
    if (Error(result)) return result;
    Receive(CLIENT_PARAMETER_OFFSET);  // the controller may be restarting: any answer will do
    Loop().Sleep(pollTime);
  }
  // The result of the last status request is not used, so a completed reset still reports E_BUSY.
  return E_BUSY;
}

uint16_t TQivClient::CmdReset(bool wait, int resetType) {
  SetCommand(CMD_RESET);
  AddParameter(resetType);
  return Transfer(wait, 0);
}

uint16_t TQivClient::CmdGetStatus(bool wait, int32_t* value) {
  SetCommand(CMD_GET_STATUS);
  uint16_t result = Transfer(wait, 0);
  if (value) {
    *value = 0;
    if (result == E_OK) {
      // Transfer asked for no parameters, so the parameter is checked here; a reply without one
      // turns E_OK into QIVBINARY_ERR_PARAMETER, with value left 0.
      if (GetParameterNumber() < 1) return QIVBINARY_ERR_PARAMETER;
      *value = GetParameter(1);
    }
  }
  return result;
}

uint16_t TQivClient::CmdGetParameter(int parameter, int index, int32_t& value) {
  SetCommand(CMD_GET_PARAMETER);
  AddParameter(parameter);
  AddParameter(index);
  uint16_t result = Transfer(true, 1);
  value = result == E_OK ? GetParameter(1) : 0;
  return result;
}

uint16_t TQivClient::Retried(const std::function<uint16_t()>& exchange) {
  // The caller's reply time-out comes back on every way out.
  struct TTimeoutGuard {
    TQivBinary& binary;
    int kept;
    // The destructor restores the kept time-out also when the exchange throws.
    ~TTimeoutGuard() { binary.SetReplyTimeout(kept); }
  } guard{*this, ReplyTimeout()};
  uint16_t result = QIVBINARY_ERR_TIMEOUT;
  for (int attempt = 1; attempt <= CLIENT_RETRY_TRIES; ++attempt) {
    // Every attempt but the last uses the shorter of CLIENT_RETRY_REPLY_TIMEOUT and the kept
    // time-out; with three tries and a kept 3000 the last try waits the full 3000.
    SetReplyTimeout(attempt < CLIENT_RETRY_TRIES ? std::min(CLIENT_RETRY_REPLY_TIMEOUT, guard.kept) : guard.kept);
    result = exchange();
    // Only link errors are repeated; any answer from the controller, E_BUSY included, ends the
    // loop.
    if (!Error(result)) break;
    // m_RetryCount counts repeats, not failures: a last failed attempt is not counted.
    if (attempt < CLIENT_RETRY_TRIES) ++m_RetryCount;
  }
  return result;
}

uint16_t TQivClient::GetParameterRetried(int parameter, int index, int32_t& value) {
  return Retried([&] { return CmdGetParameter(parameter, index, value); });
}

uint16_t TQivClient::SetParameterRetried(int parameter, int index, int32_t value) {
  return Retried([&] { return CmdSetParameter(parameter, index, value); });
}

uint16_t TQivClient::GetStringRetried(int parameter, int index, std::string& value) {
  return Retried([&] { return CmdGetString(parameter, index, value); });
}

uint16_t TQivClient::GetStatusRetried() {
  return Retried([&] { return CmdGetStatus(false); });
}

uint16_t TQivClient::CmdSetParameter(int parameter, int index, int32_t value) {
  SetCommand(CMD_SET_PARAMETER);
  AddParameter(parameter);
  AddParameter(index);
  AddParameter(value);
  return Transfer(true, 0);
}

uint16_t TQivClient::CmdDisableAutotasks(int mode, int32_t& stack) {
  SetCommand(CMD_DISABLE_AUTOTASKS);
  AddParameter(mode);
  // With AM_DISABLE_WAIT the reply need not carry a parameter; stack then comes out as -1,
  // GetParameter's value beyond the payload.
  uint16_t result = Transfer(true, mode == AM_DISABLE_WAIT ? 0 : 1);
  stack = Error(result) ? 0 : GetParameter(1);
  return result;
}

uint16_t TQivClient::CmdMoveAbsolute(bool wait, int direction, int id, int move, int rounds) {
  SetCommand(CMD_MOVE_ABSOLUTE);
  AddParameter(direction);
  AddParameter(id);
  AddParameter(move);
  AddParameter(rounds);
  return Transfer(wait, 0);
}

uint16_t TQivClient::CmdGetInfo(int move, int32_t& position, int32_t& sensors) {
  SetCommand(CMD_GET_INFO);
  AddParameter(move);
  // Never waits, so an E_BUSY answer is returned at once instead of polling.
  uint16_t result = Transfer(false, 2);
  position = Error(result) ? 0 : GetParameter(1);
  sensors = Error(result) ? 0 : GetParameter(2);
  return result;
}

uint16_t TQivClient::CmdTriggerStirring(int index, int speed, int time) {
  SetCommand(CMD_TRIGGER_STIRRING);
  AddParameter(index);
  AddParameter(speed);
  AddParameter(time);
  return Transfer(true, 0);
}

uint16_t TQivClient::CmdTriggerCleaning(int time) {
  SetCommand(CMD_TRIGGER_CLEANING);
  AddParameter(time);
  return Transfer(true, 0);
}

uint16_t TQivClient::CmdGetAutotaskState(int32_t& state, int32_t& index1, int32_t& index2, int32_t& index3) {
  SetCommand(CMD_GET_AUTOTASK_STATE);
  uint16_t result = Transfer(true, 4);
  const bool ok = result == E_OK;
  state = ok ? GetParameter(1) : 0;
  index1 = ok ? GetParameter(2) : 0;
  index2 = ok ? GetParameter(3) : 0;
  index3 = ok ? GetParameter(4) : 0;
  return result;
}

uint16_t TQivClient::CmdMoveValve(int valve) {
  SetCommand(CMD_MOVE_VALVE);
  AddParameter(valve);
  return Transfer(true, 0);
}

uint16_t TQivClient::CmdBeforeDispense() {
  SetCommand(CMD_BEFORE_DISPENSE);
  return Transfer(true, 0);
}

uint16_t TQivClient::CmdAfterDispense() {
  SetCommand(CMD_AFTER_DISPENSE);
  return Transfer(true, 0);
}

uint16_t TQivClient::CmdDispenseStroke(int valve, int steps, int suckSpeed, int dispSpeed, int dispDelay,
                                       int dripDelay) {
  SetCommand(CMD_DISPENSE_STROKE);
  AddParameter(valve);
  AddParameter(steps);
  AddParameter(suckSpeed);
  AddParameter(dispSpeed);
  AddParameter(dispDelay);
  AddParameter(dripDelay);
  return Transfer(true, 0);
}

uint16_t TQivClient::CmdScaleTare() {
  SetCommand(CMD_SCALE_TARE);
  return Transfer(true, 0);
}

uint16_t TQivClient::CmdScaleWeigh(int weigh) {
  SetCommand(CMD_SCALE_WEIGH);
  AddParameter(weigh);
  return Transfer(true, 0);
}

uint16_t TQivClient::CmdBeep(int volume, int duration) {
  SetCommand(CMD_BEEP);
  AddParameter(volume);
  AddParameter(duration);
  return Transfer(true, 0);
}

uint16_t TQivClient::CmdDebug(int32_t& mode, const int32_t* value) {
  SetCommand(CMD_DEBUG);
  AddParameter(mode);
  // The second parameter is sent only when value is given.
  if (value) AddParameter(*value);
  uint16_t result = Transfer(true, 1);
  mode = GetParameter(1);
  return result;
}

uint16_t TQivClient::CmdScaleCalibrate(int weight) {
  SetCommand(CMD_SCALE_CALIBRATE);
  AddParameter(weight);
  return Transfer(true, 0);
}

uint16_t TQivClient::CmdAcknowledge(int acknowledge) {
  SetCommand(CMD_ACKNOWLEDGE);
  AddParameter(acknowledge);
  return Transfer(true, 0);
}

uint16_t TQivClient::CmdGetString(int parameter, int index, std::string& value) {
  SetCommand(CMD_GET_STRING);
  AddParameter(parameter);
  AddParameter(index);
  uint16_t result = Transfer(true, 0);
  // GetString answers empty when the payload has no zero byte, so a reply with E_OK can still give
  // an empty value.
  value = result == E_OK ? GetString(1) : std::string();
  return result;
}
