// Readable log text of link packets (see QivTraffic.h).
#include "QivTraffic.h"

#include <algorithm>

#include "ORVANE_PROTOCOL.h"
#include "QivBinary.h"
#include "QivText.h"

namespace {

// Indexed by a 4-bit nibble, so only the 16 digit characters are ever read, never the terminator.
constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr int PARAMETER_SIZE = 4;

// Bytes of the payload that the packet really holds (after start byte and length word).
int Payload(const uint8_t* data, int count) {
  if (data == nullptr || count < BINARY_OVERHEAD_SIZE) return 0;
  // Capping by the received bytes keeps the decoders from reading past count. For example, a
  // length field of 20 with only 12 payload bytes present gives 12.
  return std::min(count - BINARY_OVERHEAD_SIZE, QivLengthField(data, count));
}

// Little-endian 16-bit word at an offset counted from the payload start, so the result is always
// in 0..65535.
int Word(const uint8_t* data, int offset) {
  const uint8_t* p = data + BINARY_HEADER_SIZE + offset;
  return p[0] | (p[1] << 8);
}

int32_t Dword(const uint8_t* data, int offset) {
  const uint8_t* p = data + BINARY_HEADER_SIZE + offset;
  // The bytes are assembled as unsigned and then cast, so the top bit of the fourth byte becomes
  // the sign: ff ff ff ff gives -1.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void AppendParameters(std::string& text, const uint8_t* data, int first, int payload) {
  // Only whole 4-byte parameters are shown. With first 4 and payload 10, one parameter at offset 4
  // appears and the last two bytes are skipped.
  for (int offset = first; offset + PARAMETER_SIZE <= payload; offset += PARAMETER_SIZE)
    text += "|" + std::to_string(Dword(data, offset));
}

}  // namespace

std::string QivTrafficHex(bool received, const uint8_t* data, int count) {
  std::string hex(received ? "<" : ">");
  if (data == nullptr || count <= 0) return hex;
  // Three characters per byte, plus one for the direction mark.
  hex.reserve(static_cast<size_t>(count) * 3 + 1);
  for (int i = 0; i < count; ++i) {
    hex += ' ';
    // High nibble first, so byte 0x3a prints as " 3a".
    hex += HEX_DIGITS[data[i] >> 4];
    hex += HEX_DIGITS[data[i] & 0x0F];
  }
  return hex;
}

std::string QivTrafficText(bool received, const uint8_t* data, int count) {
  const int payload = Payload(data, count);
  if (received) {
    std::string text = "   < ";
    // A reply starts with the command word at payload offset 0 and the error word at offset 2. A
    // payload too short for the header leaves just the prefix.
    if (payload >= QIVBINARY_REPLY_HEADER) {
      text += TQivText::GetCommandById(Word(data, 0)) + "|" + TQivText::GetErrorById(Word(data, 2));
      AppendParameters(text, data, QIVBINARY_REPLY_HEADER, payload);
    }
    return text;
  }
  std::string text = "   > ";
  if (payload >= QIVBINARY_REQUEST_HEADER) {
    text += TQivText::GetCommandById(Word(data, 0));
    AppendParameters(text, data, QIVBINARY_REQUEST_HEADER, payload);
  }
  return text;
}

int QivTrafficReplyError(const uint8_t* data, int count) {
  // -1 cannot collide with an error word, because Word always returns a value in 0..65535.
  return Payload(data, count) >= QIVBINARY_REPLY_HEADER ? Word(data, 2) : -1;
}
