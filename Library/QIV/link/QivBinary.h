// Binary packets of the controller link: the pure packet codec and TQivBinary, which sends
// one request and collects, verifies and keeps one reply at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "ORVANE_PROTOCOL.h"
#include "QivLinkCodes.h"
#include "QivCommunication.h"

class TEventLoop;

// Silence allowed before the first byte of a reply, and between further bytes.
constexpr int QIVBINARY_LONG_TIMEOUT = 3000;
constexpr int QIVBINARY_SHORT_TIMEOUT = 1000;

// A request body (header and payload) longer than this is not sent; with the checksum the
// packet then still fits BINARY_MAX_PACKET_SIZE.
constexpr int QIVBINARY_MAX_BODY = BINARY_MAX_PACKET_SIZE - BINARY_TAILER_SIZE - 1;  // 47
// Receive buffers: one byte beyond a full packet, so that an oversized reply is noticed.
constexpr int QIVBINARY_RECEIVE_SIZE = BINARY_MAX_PACKET_SIZE + 1;
// Payload of a reply before its parameters: command word and error word.
constexpr int QIVBINARY_REPLY_HEADER = 4;
// Payload of a request before its parameters: the command word.
constexpr int QIVBINARY_REQUEST_HEADER = 2;

// ---- Pure codec: bytes in, bytes or codes out; no I/O, no clock. ----

// Both running sums over data[0..count): sum B * 256 + sum A.
uint16_t QivChecksum(const uint8_t* data, int count);
// The length field (payload length) of a packet of at least 3 bytes; -1 for fewer bytes.
int QivLengthField(const uint8_t* data, int count);
// True when a collection of count bytes is complete and must be verified: more than a full
// packet, or at least the header and checksum and as many bytes as the length field asks.
bool QivPacketComplete(const uint8_t* data, int count);
// Checks a collected reply in the order the host relies on: size, frame, length, checksum,
// parameters; with expectedCommand >= 0 also the command word. minimum: payload bytes the
// command needs (0 or less: any reply of at least a command word). Returns 0 or a link error.
uint16_t QivVerifyPacket(const uint8_t* data, int count, int minimum, int expectedCommand = -1);

// ---- One request/reply exchange at a time over a channel ----

// Not owning the channel; several objects may share one channel but not at the same moment.
// All waiting goes through the event loop, so tests drive time-outs on the manual loop.
class TQivBinary {
 public:
  TQivBinary(TQivCommunication& channel, TEventLoop& loop, TQivLogEvent logEvent = {});
  TQivBinary(const TQivBinary&) = delete;
  TQivBinary& operator=(const TQivBinary&) = delete;
  virtual ~TQivBinary() = default;

  // Building a request. Each Add refuses (false, nothing further appended) once the packet
  // holds more than QIVBINARY_MAX_BODY bytes; Send then answers QIVBINARY_ERR_DATA.
  void SetCommand(uint16_t id);
  bool AddByte(uint8_t value);
  bool AddWord(uint16_t value);
  bool AddDword(uint32_t value);
  bool AddParameter(int32_t value) { return AddDword(static_cast<uint32_t>(value)); }
  // The characters and one zero byte.
  bool AddString(const std::string& text);

  // Seals the request with its checksum and writes it; 0 or a link error.
  uint16_t Send();
  // Collects one reply; minimum: payload bytes the command needs (4 + 4 * parameters).
  // 0 (the reply is then readable through the Get functions) or a link error.
  uint16_t Receive(int minimum);
  // One pass over the bytes available now; QIVBINARY_ERR_DATA while incomplete.
  uint16_t Polling(int minimum);
  // Verifies the bytes collected so far.
  uint16_t VerifyPacket(int minimum);

  // The last verified reply; nothing is read beyond its length field.
  int GetLength() const;
  uint16_t GetCommand() const;
  int16_t GetSendCommand() const { return m_SendCommand; }
  uint16_t GetError() const;
  uint8_t GetByte(int offset) const;     // 255 beyond the payload
  int32_t GetWord(int offset) const;     // -1 beyond the payload
  int32_t GetDword(int offset) const;    // -1 beyond the payload
  int32_t GetParameter(int offset) const { return GetDword(offset); }
  // Characters from offset up to a zero byte; empty when the payload ends first or a
  // byte 255 is met.
  std::string GetString(int offset) const;

  // Bytes of the reply being collected.
  int ReceiveLength() const { return m_ReceiveLength; }
  uint8_t ReceiveByte(int offset) const;

  // The request as built (with its checksum once sent).
  const uint8_t* SendPacket() const { return m_SendPacket; }
  int SendLength() const { return m_SendLength; }

  static bool Error(uint16_t code) { return code > QIVBINARY_ERR_FIRST_LINK; }

  // Silence allowed before the first byte of a reply: QIVBINARY_LONG_TIMEOUT, unless a caller
  // that asks again after a missing reply shortens it for its exchange.
  int ReplyTimeout() const { return m_ReplyTimeout; }
  void SetReplyTimeout(int ms) { m_ReplyTimeout = ms; }
  TQivCommunication& Channel() const { return m_Channel; }
  TEventLoop& Loop() const { return m_Loop; }
  void SetLogEvent(TQivLogEvent logEvent) { m_LogEvent = std::move(logEvent); }

 protected:
  void ResetReceive();
  void LogTraffic(TQivLogType kind, const uint8_t* data, int count, int size) const;
  void ReportError(uint16_t code) const;

  TQivCommunication& m_Channel;
  TEventLoop& m_Loop;
  TQivLogEvent m_LogEvent;

  int16_t m_SendCommand = -1;
  int m_ReplyTimeout = QIVBINARY_LONG_TIMEOUT;
  std::atomic<bool> m_Busy{false};

  uint8_t m_SendPacket[BINARY_MAX_PACKET_SIZE] = {};
  int m_SendLength = 0;

  uint8_t m_ReceivePacket[QIVBINARY_RECEIVE_SIZE] = {};
  int m_ReceiveLength = 0;
  int64_t m_ReceiveTimer = 0;
  int32_t m_ReceivePoll = -1;
  std::mutex m_ReceiveMutex;

  uint8_t m_GetPacket[QIVBINARY_RECEIVE_SIZE] = {};
  int m_GetLength = 0;
};
