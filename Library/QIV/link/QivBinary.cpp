// Binary packets of the controller link (see QivBinary.h).
#include "QivBinary.h"

#include <algorithm>
#include <cstring>

#include "EventLoop.h"

namespace {

// Builds, sends, collects and checks the link's packets. A packet is a start byte, a little-endian
// length word counting payload bytes, the payload and a two-byte checksum over everything before
// it. The free functions do the byte checks without I/O. TQivBinary builds one request in
// m_SendPacket, seals it in Send, then gathers reply bytes in m_ReceivePacket through Polling
// until a packet is complete and verified. Receive copies that reply to m_GetPacket, which the Get
// functions read. m_Busy keeps Send and Receive from overlapping, and m_ReceiveTimer, reset on
// each send and each byte, decides time-outs.
constexpr int LENGTH_OFFSET = 1;  // length word after the start byte
constexpr int ERROR_OFFSET = 2;   // payload offset of a reply's error word

// Clears the busy mark on every way out, also when a traffic callback throws.
class TBusyGuard {
 public:
  explicit TBusyGuard(std::atomic<bool>& busy) : m_Busy(busy) {}
  ~TBusyGuard() { m_Busy = false; }
  TBusyGuard(const TBusyGuard&) = delete;
  TBusyGuard& operator=(const TBusyGuard&) = delete;

 private:
  std::atomic<bool>& m_Busy;
};

// Little-endian: the first byte is the low one.
uint16_t Word(const uint8_t* data) { return static_cast<uint16_t>(data[0] | (data[1] << 8)); }

}  // namespace

// ---- codec ----

uint16_t QivChecksum(const uint8_t* data, int count) {
  unsigned sumA = 0, sumB = 0;
  for (int i = 0; i < count; ++i) {
    sumA = (sumA + data[i]) & 0xFF;
    sumB = (sumB + sumA) & 0xFF;
  }
  // Two running sums modulo 256; for the bytes {1, 2} sum A goes 1 then 3, sum B goes 1 then 4,
  // giving 0x0403.
  return static_cast<uint16_t>(sumB << 8 | sumA);
}

int QivLengthField(const uint8_t* data, int count) {
  if (data == nullptr || count < BINARY_HEADER_SIZE) return -1;
  return Word(data + LENGTH_OFFSET);
}

bool QivPacketComplete(const uint8_t* data, int count) {
  // More bytes than a full packet can hold means the length field cannot be met, so the collection
  // is handed to verification to be refused instead of growing.
  if (count > BINARY_MAX_PACKET_SIZE) return true;
  if (count < BINARY_OVERHEAD_SIZE) return false;
  return count >= QivLengthField(data, count) + BINARY_OVERHEAD_SIZE;
}

uint16_t QivVerifyPacket(const uint8_t* data, int count, int minimum, int expectedCommand) {
  if (data == nullptr || count < BINARY_OVERHEAD_SIZE) return QIVBINARY_ERR_SIZE;
  if (data[0] != BINARY_START_CHAR) return QIVBINARY_ERR_FRAME;
  const int length = QivLengthField(data, count);
  const int least = minimum > 0 ? QIVBINARY_REPLY_HEADER : QIVBINARY_REQUEST_HEADER;
  // The length must leave room for the checksum inside the collected bytes, so the checksum read
  // below stays within count.
  if (length > count - BINARY_OVERHEAD_SIZE || length < least) return QIVBINARY_ERR_LENGTH;
  const int checked = BINARY_HEADER_SIZE + length;
  if (Word(data + checked) != QivChecksum(data, checked)) return QIVBINARY_ERR_FRAME;
  if (minimum > 0) {
    const uint16_t error = Word(data + BINARY_HEADER_SIZE + ERROR_OFFSET);
    // The minimum is enforced only when the reply's error word is 0 or 1; a reply with another
    // error word may be shorter.
    if ((error == 0 || error == 1) && length < minimum) return QIVBINARY_ERR_PARAMETER;
  }
  if (expectedCommand >= 0 && Word(data + BINARY_HEADER_SIZE) != expectedCommand) return QIVBINARY_ERR_COMMAND;
  return QIVBINARY_ERR_NONE;
}

// ---- TQivBinary ----

TQivBinary::TQivBinary(TQivCommunication& channel, TEventLoop& loop, TQivLogEvent logEvent)
    : m_Channel(channel), m_Loop(loop), m_LogEvent(std::move(logEvent)) {
  ResetReceive();
}

void TQivBinary::LogTraffic(TQivLogType kind, const uint8_t* data, int count, int size) const {
  if (m_LogEvent) m_LogEvent(kind, data, count, size);
}

void TQivBinary::ReportError(uint16_t code) const {
  const uint8_t bytes[2] = {static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8)};
  LogTraffic(QIV_LOG_ERROR, bytes, 2, 2);
}

void TQivBinary::SetCommand(uint16_t id) {
  m_SendPacket[0] = BINARY_START_CHAR;
  m_SendPacket[1] = 0;
  m_SendPacket[2] = 0;
  // The length field restarts at 0 and grows with each AddByte, so after AddWord(id) it counts the
  // 2 bytes of the command word.
  m_SendLength = BINARY_HEADER_SIZE;
  AddWord(id);
}

bool TQivBinary::AddByte(uint8_t value) {
  // The byte at index QIVBINARY_MAX_BODY is still accepted, so an overfull body ends one byte past
  // the limit, and Send refuses it.
  if (m_SendLength > QIVBINARY_MAX_BODY) return false;
  m_SendPacket[m_SendLength++] = value;
  // The length field is read back from the packet and raised by one, so it always equals the
  // payload bytes added since SetCommand.
  const uint16_t length = static_cast<uint16_t>(Word(m_SendPacket + LENGTH_OFFSET) + 1);
  m_SendPacket[1] = static_cast<uint8_t>(length & 0xFF);
  m_SendPacket[2] = static_cast<uint8_t>(length >> 8);
  return true;
}

// Byte by byte, so that a value that does not fit stops the body at the limit.
bool TQivBinary::AddWord(uint16_t value) {
  return AddByte(static_cast<uint8_t>(value & 0xFF)) && AddByte(static_cast<uint8_t>(value >> 8));
}

bool TQivBinary::AddDword(uint32_t value) {
  for (int i = 0; i < 4; ++i)
    if (!AddByte(static_cast<uint8_t>(value >> (8 * i)))) return false;
  return true;
}

bool TQivBinary::AddString(const std::string& text) {
  for (char c : text)
    if (!AddByte(static_cast<uint8_t>(c))) return false;
  return AddByte(0);
}

uint16_t TQivBinary::Send() {
  if (m_SendLength > QIVBINARY_MAX_BODY) return QIVBINARY_ERR_DATA;
  // exchange sets the mark and reports whether it was set before, so a Send or Receive already
  // running makes this call fail rather than mix packets.
  if (m_Busy.exchange(true)) {
    ReportError(QIVBINARY_ERR_EVENT);
    return QIVBINARY_ERR_EVENT;
  }
  TBusyGuard guard(m_Busy);
  const uint16_t sum = QivChecksum(m_SendPacket, m_SendLength);
  m_SendPacket[m_SendLength++] = static_cast<uint8_t>(sum & 0xFF);
  m_SendPacket[m_SendLength++] = static_cast<uint8_t>(sum >> 8);
  LogTraffic(QIV_LOG_WRITE, m_SendPacket, m_SendLength, sizeof m_SendPacket);
  // Dropping any half-collected reply and restarting the timer here makes the reply time-out count
  // from this send.
  ResetReceive();
  // Remembered so that Transfer can choose its busy polling after the packet is replaced by status
  // requests.
  m_SendCommand = static_cast<int16_t>(Word(m_SendPacket + BINARY_HEADER_SIZE));
  // A write that fails shows up as a missing reply, which the receive side reports.
  m_Channel.Write(m_SendPacket, m_SendLength);
  return QIVBINARY_ERR_NONE;
}

void TQivBinary::ResetReceive() {
  m_ReceiveLength = 0;
  m_ReceiveTimer = m_Loop.TickMs();
  m_ReceivePoll = -1;
}

uint16_t TQivBinary::Receive(int minimum) {
  if (m_Busy.exchange(true)) {
    ReportError(QIVBINARY_ERR_EVENT);
    return QIVBINARY_ERR_EVENT;
  }
  TBusyGuard guard(m_Busy);
  uint16_t code;
  {
    std::lock_guard<std::mutex> lock(m_ReceiveMutex);
    while ((code = Polling(minimum)) == QIVBINARY_ERR_DATA) {
      // Wait for bytes, at most until just after the allowed silence ends, so that a time-out
      // is noticed on time; the channel returns as soon as bytes are there (or, when it cannot
      // tell, after a short slice).
      const int allowed = m_ReceiveLength > 0 ? QIVBINARY_SHORT_TIMEOUT : m_ReplyTimeout;
      // With a reply time-out of 3000, a timer of 1000 and a tick of 2500, left is 1501; once the
      // allowed silence has passed, left drops to 1 so Polling runs again and reports the
      // time-out.
      const int64_t left = m_ReceiveTimer + allowed - m_Loop.TickMs() + 1;
      m_Channel.WaitReadable(m_Loop, static_cast<int>(std::clamp<int64_t>(left, 1, allowed + 1)));
    }
    if (code == QIVBINARY_ERR_NONE) {
      // The verified reply is copied out so that the Get functions keep reading it while the next
      // collection starts.
      std::memcpy(m_GetPacket, m_ReceivePacket, static_cast<size_t>(m_ReceiveLength));
      m_GetLength = m_ReceiveLength;
      ResetReceive();
    }
  }
  if (Error(code)) ReportError(code);
  return code;
}

uint16_t TQivBinary::Polling(int minimum) {
  // A reply that was verified and refused is not continued: a new collection starts, so
  // that bytes are never appended beyond a complete packet.
  if (QivPacketComplete(m_ReceivePacket, m_ReceiveLength)) ResetReceive();
  int allowed = m_ReceiveLength > 0 ? QIVBINARY_SHORT_TIMEOUT : m_ReplyTimeout;
  uint8_t byte;
  while (m_Channel.Read(&byte, 1) == 1) {
    // Bytes before a start byte are dropped, so noise ahead of a reply does not begin a packet.
    if (m_ReceiveLength == 0 && byte != BINARY_START_CHAR) continue;
    m_ReceivePacket[m_ReceiveLength++] = byte;
    // Each byte restarts the timer and shortens the allowed silence, so a reply that stops halfway
    // times out after QIVBINARY_SHORT_TIMEOUT.
    m_ReceiveTimer = m_Loop.TickMs();
    allowed = QIVBINARY_SHORT_TIMEOUT;
    if (QivPacketComplete(m_ReceivePacket, m_ReceiveLength)) {
      m_ReceivePoll = VerifyPacket(minimum);
      return static_cast<uint16_t>(m_ReceivePoll);
    }
  }
  // No byte arrived in this pass; within the allowed silence the caller is told to wait and poll
  // again.
  if (m_Loop.TickMs() - m_ReceiveTimer <= allowed) {
    m_ReceivePoll = QIVBINARY_ERR_DATA;
    return QIVBINARY_ERR_DATA;
  }
  ResetReceive();
  m_ReceivePoll = QIVBINARY_ERR_TIMEOUT;
  return QIVBINARY_ERR_TIMEOUT;
}

uint16_t TQivBinary::VerifyPacket(int minimum) {
  LogTraffic(QIV_LOG_READ, m_ReceivePacket, m_ReceiveLength, sizeof m_ReceivePacket);
  return QivVerifyPacket(m_ReceivePacket, m_ReceiveLength, minimum);
}

int TQivBinary::GetLength() const {
  const int length = QivLengthField(m_GetPacket, m_GetLength);
  // A length field that claims more payload than the kept bytes hold makes the reply count as
  // empty, so every Get below answers its out-of-range value.
  if (m_GetLength < BINARY_OVERHEAD_SIZE || length > m_GetLength - BINARY_OVERHEAD_SIZE) return 0;
  return length;
}

uint16_t TQivBinary::GetCommand() const { return static_cast<uint16_t>(GetWord(0)); }

uint16_t TQivBinary::GetError() const {
  // 65535 marks a reply too short to carry an error word.
  if (GetLength() < QIVBINARY_REPLY_HEADER) return 65535;
  return static_cast<uint16_t>(GetWord(ERROR_OFFSET));
}

uint8_t TQivBinary::GetByte(int offset) const {
  if (offset < 0 || offset + 1 > GetLength()) return 255;
  return m_GetPacket[BINARY_HEADER_SIZE + offset];
}

int32_t TQivBinary::GetWord(int offset) const {
  if (offset < 0 || offset + 2 > GetLength()) return -1;
  return Word(m_GetPacket + BINARY_HEADER_SIZE + offset);
}

int32_t TQivBinary::GetDword(int offset) const {
  if (offset < 0 || offset + 4 > GetLength()) return -1;
  const uint8_t* p = m_GetPacket + BINARY_HEADER_SIZE + offset;
  const uint32_t value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(value);
}

std::string TQivBinary::GetString(int offset) const {
  std::string text;
  for (int i = offset;; ++i) {
    const uint8_t c = GetByte(i);
    if (c == 0) return text;
    // GetByte answers 255 beyond the payload, so a string with no zero byte before the end comes
    // back empty; a stored byte 255 does the same.
    if (c == 255) return {};
    text.push_back(static_cast<char>(c));
  }
}

uint8_t TQivBinary::ReceiveByte(int offset) const {
  if (offset < 0 || offset >= m_ReceiveLength) return 255;
  return m_ReceivePacket[offset];
}
