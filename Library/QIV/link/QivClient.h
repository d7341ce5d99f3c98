// The controller's commands as calls: one request, its reply, and polling of the busy
// state for commands that start a process on the controller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ORVANE_PROTOCOL.h"
#include "QivBinary.h"

// Payload offset of the first reply parameter; reply parameter n lies at 4 * n.
constexpr int CLIENT_PARAMETER_OFFSET = 4;
// Pause between two status polls: after parameter writes, and after everything else.
constexpr int CLIENT_SHORT_POLL_TIME = 50;
constexpr int CLIENT_LONG_POLL_TIME = 250;
// Status polls after a busy reset (the controller restarts and may stay silent meanwhile).
constexpr int CLIENT_RESET_POLL_COUNT = 5;
// Link errors tolerated while polling the status of a running process.
constexpr int CLIENT_BUSY_LINK_RETRIES = 1;

// Parameter reads and writes that are asked again after a dropped or damaged reply (a link
// error), as the library's callers do with a reply it could not read: tries in all. Every try
// but the last waits only QIVBINARY_SHORT_TIMEOUT for the first byte of the reply (a reply that
// is asked again need not be waited for as long); the last waits the full
// QIVBINARY_LONG_TIMEOUT, so that a slow controller still has its time. A controller error is
// an answer and is never asked again.
constexpr int CLIENT_RETRY_TRIES = 4;
constexpr int CLIENT_RETRY_REPLY_TIMEOUT = QIVBINARY_SHORT_TIMEOUT;

// Every operation returns the 16-bit result: a link error (above 65500) or the controller's
// error code, 0 for success. Nothing is raised. All waiting goes through the event loop.
class TQivClient : public TQivBinary {
 public:
  TQivClient(TQivCommunication& channel, TEventLoop& loop, TQivLogEvent logEvent = {});

  uint16_t CmdReset(bool wait, int resetType);
  // value (optional): the result value of the last finished process, such as a weight.
  uint16_t CmdGetStatus(bool wait, int32_t* value = nullptr);
  uint16_t CmdGetParameter(int parameter, int index, int32_t& value);
  uint16_t CmdSetParameter(int parameter, int index, int32_t value);
  uint16_t CmdDisableAutotasks(int mode, int32_t& stack);
  uint16_t CmdMoveAbsolute(bool wait, int direction, int id, int move, int rounds);
  uint16_t CmdGetInfo(int move, int32_t& position, int32_t& sensors);
  uint16_t CmdTriggerStirring(int index, int speed, int time);
  uint16_t CmdTriggerCleaning(int time);
  uint16_t CmdGetAutotaskState(int32_t& state, int32_t& index1, int32_t& index2, int32_t& index3);
  uint16_t CmdMoveValve(int valve);
  uint16_t CmdBeforeDispense();
  uint16_t CmdAfterDispense();
  uint16_t CmdDispenseStroke(int valve, int steps, int suckSpeed, int dispSpeed, int dispDelay, int dripDelay);
  uint16_t CmdScaleTare();
  uint16_t CmdScaleWeigh(int weigh);
  uint16_t CmdBeep(int volume, int duration);
  // mode: the mode code sent, and afterwards the mode the controller reports; value is
  // sent after the code when given.
  uint16_t CmdDebug(int32_t& mode, const int32_t* value = nullptr);
  uint16_t CmdScaleCalibrate(int weight);
  uint16_t CmdAcknowledge(int acknowledge);
  uint16_t CmdGetString(int parameter, int index, std::string& value);
  // The same exchanges, asked again after a link error (CLIENT_RETRY_TRIES in all). Writing a
  // parameter twice leaves the same value, so a write whose reply was lost is sent again too.
  uint16_t GetParameterRetried(int parameter, int index, int32_t& value);
  uint16_t SetParameterRetried(int parameter, int index, int32_t value);
  uint16_t GetStringRetried(int parameter, int index, std::string& value);
  // GET_STATUS without waiting: the controller answers at all.
  uint16_t GetStatusRetried();
  // Tries that were asked again so far (for logs and measurements).
  int RetryCount() const { return m_RetryCount; }

  // Sends the request built so far and receives its reply; parameters: reply parameters the
  // command needs. With wait, a busy controller is polled until its process has ended.
  uint16_t Transfer(bool wait, int parameters);
  uint16_t WaitBusy(int pollTime, int retries);
  uint16_t WaitBusyReset(int pollTime, int retries);

  // Reply parameters of the last reply, counted from 1.
  int GetParameterNumber() const;
  int32_t GetParameter(int n) const { return TQivBinary::GetParameter(CLIENT_PARAMETER_OFFSET * n); }
  std::string GetString(int n) const { return TQivBinary::GetString(CLIENT_PARAMETER_OFFSET * n); }

 private:
  // Drops stale input, then sends the request built so far.
  uint16_t SendRequest();
  uint16_t SendStatusRequest();
  uint16_t Retried(const std::function<uint16_t()>& exchange);
  int m_RetryCount = 0;
};
