// Readable log text of link packets: hexadecimal traffic lines and the decoded main-log form.
#include <gtest/gtest.h>

#include <vector>

#include "QivTraffic.h"

namespace {

// A packet: start byte, length word, the payload and two checksum bytes (not checked here).
std::vector<uint8_t> Packet(std::vector<uint8_t> payload) {
  // The length word counts only the payload and goes low byte first. The two trailer bytes are
  // fixed filler.
  std::vector<uint8_t> p{0x02, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
  p.insert(p.end(), payload.begin(), payload.end());
  p.push_back(0xAA);
  p.push_back(0x55);
  return p;
}

void Add32(std::vector<uint8_t>& p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  // Appends a 32-bit value low byte first. Negative values go through uint32_t, so -1 becomes four
  // 0xFF bytes.
  for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

struct TCase {
  const char* what;
  bool received;
  std::vector<uint8_t> packet;
  const char* text;
  int error;
};

// A reply payload is the command word, the error word, then the 32-bit values.
std::vector<uint8_t> Reply(uint16_t command, uint16_t error, std::vector<int32_t> values) {
  std::vector<uint8_t> payload{static_cast<uint8_t>(command), static_cast<uint8_t>(command >> 8),
                               static_cast<uint8_t>(error), static_cast<uint8_t>(error >> 8)};
  for (int32_t v : values) Add32(payload, v);
  return Packet(payload);
}

// A request payload is the command word then the values, with no error word.
std::vector<uint8_t> Request(uint16_t command, std::vector<int32_t> values) {
  std::vector<uint8_t> payload{static_cast<uint8_t>(command), static_cast<uint8_t>(command >> 8)};
  for (int32_t v : values) Add32(payload, v);
  return Packet(payload);
}

TEST(QivTraffic, PacketsReadByName) {
  std::vector<uint8_t> cut = Reply(4, 0, {7, 8});
  // Reply(4, 0, {7, 8}) is 3 + 4 + 8 + 2 = 17 bytes. Cutting 4 leaves the header, both words, all
  // of 7 and half of 8, so only 7 is shown.
  cut.resize(cut.size() - 4);  // the length field promises more than arrived
  const TCase cases[] = {
      {"reply with values", true, Reply(3, 0, {5, -1}), "   < GET_STATUS|E_OK|5|-1", 0},
      {"busy reply without values", true, Reply(3, 1, {}), "   < GET_STATUS|E_BUSY", 1},
      {"unknown command and error", true, Reply(250, 300, {1}), "   < 250|300|1", 300},
      {"reply cut short", true, cut, "   < GET_PARAMETER|E_OK|7", 0},
      {"reply without header", true, Packet({3, 0}), "   < ", -1},
      {"three bytes", true, {0x02, 0x04, 0x00}, "   < ", -1},
      {"request with values", false, Request(4, {41, 0}), "   > GET_PARAMETER|41|0", -1},
      {"request with a negative value", false, Request(7, {-2}), "   > MOVE_ABSOLUTE|-2", -1},
      {"unknown request", false, Request(999, {}), "   > 999", -1},
      {"request without header", false, Packet({3}), "   > ", -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(c.packet.size());
    // Known commands and errors are shown by name, others as plain numbers. A packet without a
    // full header shows only the direction mark.
    EXPECT_EQ(QivTrafficText(c.received, c.packet.data(), n), c.text);
    if (c.received) {
      // The error is read only for received packets; -1 means no error word could be read.
      EXPECT_EQ(QivTrafficReplyError(c.packet.data(), n), c.error);
    }
  }
  // A null packet gives the bare mark, and a null pointer with a nonzero size gives -1.
  EXPECT_EQ(QivTrafficText(true, nullptr, 0), "   < ");
  EXPECT_EQ(QivTrafficReplyError(nullptr, 10), -1);
}

TEST(QivTraffic, HexLinesShowEveryByte) {
  const std::vector<uint8_t> p{0x02, 0x02, 0x00, 0x03, 0xAF, 0x0C, 0xFF};
  // Each byte is shown as two lowercase hex digits after the direction mark. With no bytes the
  // mark stands alone, with no trailing space.
  EXPECT_EQ(QivTrafficHex(false, p.data(), static_cast<int>(p.size())), "> 02 02 00 03 af 0c ff");
  EXPECT_EQ(QivTrafficHex(true, p.data(), 1), "< 02");
  EXPECT_EQ(QivTrafficHex(true, p.data(), 0), "<");
}

}  // namespace
