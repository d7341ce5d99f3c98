// Packet framing: building, checksums, verification codes and receive time-outs of TQivBinary
// over a scripted in-memory channel on the manual event loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QIV/ScriptedChannel.h"
#include "QivBinary.h"

namespace {

using TBytes = std::vector<uint8_t>;

// A reply packet with a correct checksum: command, error word, 32-bit parameters.
TBytes Reply(uint16_t command, uint16_t error, const std::vector<int32_t>& parameters = {}) {
  const int length = 4 + 4 * static_cast<int>(parameters.size());
  TBytes p = {2, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8),
              static_cast<uint8_t>(command & 0xFF), static_cast<uint8_t>(command >> 8),
              static_cast<uint8_t>(error & 0xFF), static_cast<uint8_t>(error >> 8)};
  // Each parameter is written low byte first, so -5 becomes FB FF FF FF.
  for (int32_t v : parameters)
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  // The checksum covers the start byte, the length and the payload, and is appended low byte
  // first. For the GET_STATUS reply this gives 0x3209, stored as 09 32, the last two bytes of
  // kGetStatusReplyOk.
  const uint16_t sum = QivChecksum(p.data(), static_cast<int>(p.size()));
  p.push_back(static_cast<uint8_t>(sum & 0xFF));
  p.push_back(static_cast<uint8_t>(sum >> 8));
  return p;
}

// Packet with a raw payload and a correct checksum.
TBytes Packet(const TBytes& payload) {
  // Unlike Reply, this takes the payload as given, so tests can build payloads shorter than
  // command plus error word, or string payloads.
  const int length = static_cast<int>(payload.size());
  TBytes p = {2, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
  p.insert(p.end(), payload.begin(), payload.end());
  const uint16_t sum = QivChecksum(p.data(), static_cast<int>(p.size()));
  p.push_back(static_cast<uint8_t>(sum & 0xFF));
  p.push_back(static_cast<uint8_t>(sum >> 8));
  return p;
}

// The request has length 2 (just command 3) and checksum 0x1807. The reply has length 4 (command
// 3, error 0) and checksum 0x3209, both written low byte first.
const TBytes kGetStatusRequest = {0x02, 0x02, 0x00, 0x03, 0x00, 0x07, 0x18};
const TBytes kGetStatusReplyOk = {0x02, 0x04, 0x00, 0x03, 0x00, 0x00, 0x00, 0x09, 0x32};

struct TLogEntry {
  TQivLogType kind;
  TBytes bytes;
  int size;
};

class QivBinaryTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: loop, channel, log, then binary. So the channel's loop
  // and the log that the callback appends to both exist before binary can log anything.
  QivBinaryTest()
      : channel(loop), binary(channel, loop, [this](TQivLogType kind, const uint8_t* data, int count, int size) {
          log.push_back({kind, TBytes(data, data + count), size});
        }) {}

  uint16_t SendGetStatus() {
    binary.SetCommand(3);
    return binary.Send();
  }

  TManualEventLoop loop;
  TScriptedChannel channel;
  std::vector<TLogEntry> log;
  TQivBinary binary;
};

// ---- the codec ----

TEST(QivCodec, ChecksumRunsBothSums) {
  // Sum A runs 2, 4, 4, 7, 7 and sum B 2, 6, 10, 17, 24 over the GET_STATUS request.
  EXPECT_EQ(QivChecksum(kGetStatusRequest.data(), 5), 0x1807);
  EXPECT_EQ(QivChecksum(kGetStatusReplyOk.data(), 7), 0x3209);
  EXPECT_EQ(QivChecksum(nullptr, 0), 0);
  // Both sums wrap at 256.
  const TBytes ff(3, 0xFF);
  // For three 0xFF bytes, sum A runs FF, FE, FD and sum B runs FF, FD, FA. The result puts B in
  // the high byte and A in the low byte: 0xFAFD.
  EXPECT_EQ(QivChecksum(ff.data(), 3), ((0xFE + 0xFD + 0xFF) % 256) << 8 | 0xFD);
}

TEST(QivCodec, ExamplePacketsAreValid) {
  // The third argument is the smallest payload length accepted. The request is checked with 0
  // because its payload is only the 2-byte command.
  EXPECT_EQ(QivVerifyPacket(kGetStatusReplyOk.data(), 9, 4), QIVBINARY_ERR_NONE);
  EXPECT_EQ(QivVerifyPacket(kGetStatusRequest.data(), 7, 0), QIVBINARY_ERR_NONE);
  EXPECT_EQ(Reply(3, 0), kGetStatusReplyOk);
}

struct TVerifyCase {
  const char* name;
  TBytes bytes;
  int minimum;
  uint16_t expected;
};

TEST(QivCodec, VerificationCodes) {
  TBytes badSum = kGetStatusReplyOk;
  // This flips the lowest bit of the checksum's high byte.
  badSum[8] ^= 1;
  TBytes badPayload = kGetStatusReplyOk;
  badPayload[6] = 1;  // error word changed, checksum not
  TBytes longLength = kGetStatusReplyOk;
  longLength[1] = 5;
  TBytes hugeLength = kGetStatusReplyOk;
  hugeLength[1] = 0xFF;
  hugeLength[2] = 0xFF;
  // The expected codes show the order of checks. A length running past the buffer gives LENGTH,
  // not FRAME. A length of 2 passes only without a minimum, and a length of 1 always fails. A
  // negative minimum acts like none. Error words 0 and 1 still need the minimum parameters, while
  // error 32 skips that check.
  const std::vector<TVerifyCase> cases = {
      {"empty", {}, 4, QIVBINARY_ERR_SIZE},
      {"four bytes", {2, 0, 0, 0}, 0, QIVBINARY_ERR_SIZE},
      {"wrong start byte", {0x55, 0x04, 0x00, 0x03, 0x00, 0x00, 0x00, 0x09, 0x32}, 4, QIVBINARY_ERR_FRAME},
      {"wrong checksum", badSum, 4, QIVBINARY_ERR_FRAME},
      {"payload changed", badPayload, 4, QIVBINARY_ERR_FRAME},
      {"length beyond bytes", longLength, 4, QIVBINARY_ERR_LENGTH},
      {"length 0xFFFF", hugeLength, 4, QIVBINARY_ERR_LENGTH},
      {"length below 4 with minimum", Packet({3, 0}), 4, QIVBINARY_ERR_LENGTH},
      {"length 2 without minimum", Packet({3, 0}), 0, QIVBINARY_ERR_NONE},
      {"length 1 without minimum", Packet({3}), 0, QIVBINARY_ERR_LENGTH},
      {"too few parameters, ok", Reply(4, 0), 8, QIVBINARY_ERR_PARAMETER},
      {"too few parameters, busy", Reply(4, 1), 8, QIVBINARY_ERR_PARAMETER},
      {"too few parameters, controller error", Reply(4, 32), 8, QIVBINARY_ERR_NONE},
      {"enough parameters", Reply(4, 0, {7}), 8, QIVBINARY_ERR_NONE},
      {"minimum 0 asks nothing", Reply(4, 0), 0, QIVBINARY_ERR_NONE},
      {"negative minimum", Packet({3, 0}), -1, QIVBINARY_ERR_NONE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QivVerifyPacket(c.bytes.data(), static_cast<int>(c.bytes.size()), c.minimum), c.expected) << c.name;
}

TEST(QivCodec, CommandCheckOnlyWhenAsked) {
  EXPECT_EQ(QivVerifyPacket(kGetStatusReplyOk.data(), 9, 4, 3), QIVBINARY_ERR_NONE);
  EXPECT_EQ(QivVerifyPacket(kGetStatusReplyOk.data(), 9, 4, 4), QIVBINARY_ERR_COMMAND);
  EXPECT_EQ(QivVerifyPacket(kGetStatusReplyOk.data(), 9, 4), QIVBINARY_ERR_NONE);
}

TEST(QivCodec, LinkErrorsAreAbove65500) {
  for (uint16_t code : {QIVBINARY_ERR_DATA, QIVBINARY_ERR_TIMEOUT, QIVBINARY_ERR_SIZE, QIVBINARY_ERR_FRAME,
                        QIVBINARY_ERR_LENGTH, QIVBINARY_ERR_PARAMETER, QIVBINARY_ERR_COMMAND, QIVBINARY_ERR_EVENT})
    EXPECT_TRUE(TQivBinary::Error(code)) << code;
  // Error() must be false for ordinary controller codes, including 65500 itself, so callers can
  // tell link failures from device errors by value alone.
  for (uint16_t code : {0, 1, 65, 65500}) EXPECT_FALSE(TQivBinary::Error(static_cast<uint16_t>(code))) << code;
}

// ---- building and sending ----

TEST_F(QivBinaryTest, GetStatusRequestByteForByte) {
  // Before any SetCommand the send command reads -1, and after a send it reads the command just
  // sent.
  EXPECT_EQ(binary.GetSendCommand(), -1);
  EXPECT_EQ(SendGetStatus(), QIVBINARY_ERR_NONE);
  ASSERT_EQ(channel.Written().size(), 1u);
  EXPECT_EQ(channel.Written()[0], kGetStatusRequest);
  EXPECT_EQ(binary.GetSendCommand(), 3);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, QIV_LOG_WRITE);
  EXPECT_EQ(log[0].bytes, kGetStatusRequest);
  EXPECT_EQ(log[0].size, BINARY_MAX_PACKET_SIZE);
}

TEST_F(QivBinaryTest, ParametersAndStringsAreLittleEndian) {
  binary.SetCommand(5);
  EXPECT_TRUE(binary.AddParameter(110));
  EXPECT_TRUE(binary.AddParameter(-1));
  EXPECT_TRUE(binary.AddWord(0x1234));
  EXPECT_TRUE(binary.AddByte(0xAB));
  EXPECT_TRUE(binary.AddString("Hi"));
  EXPECT_TRUE(binary.AddString(""));
  ASSERT_EQ(binary.Send(), QIVBINARY_ERR_NONE);
  // The expected body is: command 5 as two bytes, 110 and -1 as four little-endian bytes each,
  // word 0x1234 as 34 12, the byte AB, "Hi" with its zero, and the empty string as a single zero.
  TBytes body = {5, 0, 110, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0xAB, 'H', 'i', 0, 0};
  EXPECT_EQ(channel.Written().at(0), Packet(body));
}

TEST_F(QivBinaryTest, TenParametersFitElevenDoNot) {
  binary.SetCommand(16);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(binary.AddParameter(i));
  // The length is 3 header bytes + 2 command bytes + 40 parameter bytes = 45, and the checksum
  // brings the packet to 47. An eleventh parameter is refused and SendLength becomes 48. From then
  // on every add fails and Send returns QIVBINARY_ERR_DATA without writing (Written() still holds
  // one packet).
  EXPECT_EQ(binary.SendLength(), 45);
  EXPECT_EQ(binary.Send(), QIVBINARY_ERR_NONE);
  EXPECT_EQ(channel.Written().at(0).size(), 47u);
  EXPECT_EQ(QivVerifyPacket(channel.Written()[0].data(), 47, 0), QIVBINARY_ERR_NONE);

  binary.SetCommand(16);
  for (int i = 0; i < 10; ++i) binary.AddParameter(i);
  EXPECT_FALSE(binary.AddParameter(10));
  EXPECT_EQ(binary.SendLength(), 48);
  EXPECT_FALSE(binary.AddByte(1));
  EXPECT_EQ(binary.SendLength(), 48);
  EXPECT_EQ(binary.Send(), QIVBINARY_ERR_DATA);
  EXPECT_EQ(channel.Written().size(), 1u);
}

TEST_F(QivBinaryTest, OverlongStringStopsAtTheLimit) {
  binary.SetCommand(25);
  // An overlong string ends in the same overflow state as too many parameters: length 48 and a
  // refused Send.
  EXPECT_FALSE(binary.AddString(std::string(200, 'x')));
  EXPECT_EQ(binary.SendLength(), 48);
  EXPECT_EQ(binary.Send(), QIVBINARY_ERR_DATA);
}

// ---- receiving ----

TEST_F(QivBinaryTest, ReplyIsReceivedAndReadable) {
  SendGetStatus();
  channel.Add(Reply(3, 0, {1234, -5}));
  // The reply is already readable, so Receive returns without the clock moving. Getters take
  // payload offsets: the command is at 0, the error at 2, and parameters from 4. Reading past the
  // 12-byte payload gives -1 for parameters and words and 255 for bytes, as does a negative
  // offset. A word straddling the end also gives -1.
  EXPECT_EQ(binary.Receive(8), QIVBINARY_ERR_NONE);
  EXPECT_EQ(loop.TickMs(), 0);
  EXPECT_EQ(binary.GetLength(), 12);
  EXPECT_EQ(binary.GetCommand(), 3);
  EXPECT_EQ(binary.GetError(), 0);
  EXPECT_EQ(binary.GetParameter(4), 1234);
  EXPECT_EQ(binary.GetParameter(8), -5);
  EXPECT_EQ(binary.GetParameter(12), -1);
  EXPECT_EQ(binary.GetWord(10), 0xFFFF);
  EXPECT_EQ(binary.GetWord(11), -1);
  EXPECT_EQ(binary.GetByte(11), 0xFF);
  EXPECT_EQ(binary.GetByte(12), 255);
  EXPECT_EQ(binary.GetByte(-1), 255);
  // After a successful receive the collection buffer is empty, ready for the next reply.
  EXPECT_EQ(binary.ReceiveLength(), 0);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].kind, QIV_LOG_READ);
  EXPECT_EQ(log[1].bytes, Reply(3, 0, {1234, -5}));
  EXPECT_EQ(log[1].size, QIVBINARY_RECEIVE_SIZE);
}

TEST_F(QivBinaryTest, ParameterBeyondShortPayloadIsMinusOne) {
  SendGetStatus();
  channel.Add(kGetStatusReplyOk);
  ASSERT_EQ(binary.Receive(4), QIVBINARY_ERR_NONE);
  EXPECT_EQ(binary.GetLength(), 4);
  EXPECT_EQ(binary.GetParameter(4), -1);
  // A string read starting at the payload's end is empty.
  EXPECT_EQ(binary.GetString(4), "");
}

TEST_F(QivBinaryTest, StringReplies) {
  SendGetStatus();
  channel.Add(Packet({24, 0, 0, 0, 'A', 'b', 'c', 0}));
  ASSERT_EQ(binary.Receive(4), QIVBINARY_ERR_NONE);
  EXPECT_EQ(binary.GetString(4), "Abc");
  // GetString(6) starts inside the text and reads up to the zero, giving "c". The next two replies
  // show that a string with no terminating zero, or one that holds byte 0xFF, comes back empty.
  EXPECT_EQ(binary.GetString(6), "c");

  SendGetStatus();
  channel.Add(Packet({24, 0, 0, 0, 'A', 'b'}));  // no terminating zero
  ASSERT_EQ(binary.Receive(4), QIVBINARY_ERR_NONE);
  EXPECT_EQ(binary.GetString(4), "");

  SendGetStatus();
  channel.Add(Packet({24, 0, 0, 0, 'A', 0xFF, 'b', 0}));
  ASSERT_EQ(binary.Receive(4), QIVBINARY_ERR_NONE);
  EXPECT_EQ(binary.GetString(4), "");
}

TEST_F(QivBinaryTest, ShortPayloadGivesNoErrorWord) {
  SendGetStatus();
  channel.Add(Packet({3, 0}));
  ASSERT_EQ(binary.Receive(0), QIVBINARY_ERR_NONE);
  EXPECT_EQ(binary.GetLength(), 2);
  EXPECT_EQ(binary.GetCommand(), 3);
  // A 2-byte payload has no error word, so GetError reports 65535.
  EXPECT_EQ(binary.GetError(), 65535);
}

TEST_F(QivBinaryTest, StrayBytesBeforeTheStartAreDropped) {
  SendGetStatus();
  TBytes bytes = {0x55, 0x00, 0xFF};
  bytes.insert(bytes.end(), kGetStatusReplyOk.begin(), kGetStatusReplyOk.end());
  channel.Add(bytes);
  // The bytes before the start byte are skipped. The read log then holds exactly the reply packet.
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_NONE);
  EXPECT_EQ(log.back().bytes, kGetStatusReplyOk);
}

TEST_F(QivBinaryTest, NineByteReplyAndItsCorruption) {
  SendGetStatus();
  channel.Add(kGetStatusReplyOk);
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_NONE);

  SendGetStatus();
  TBytes corrupt = kGetStatusReplyOk;
  // Changing the command's high byte breaks the checksum, so the reply is refused with
  // QIVBINARY_ERR_FRAME. The log gets a read entry and then an error entry whose bytes are the
  // code, low byte first.
  corrupt[4] = 0x01;
  channel.Add(corrupt);
  log.clear();
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_FRAME);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, QIV_LOG_READ);
  EXPECT_EQ(log[1].kind, QIV_LOG_ERROR);
  EXPECT_EQ(log[1].bytes, (TBytes{0xFC, 0xFF}));
  // The last good reply survives a failed exchange.
  EXPECT_EQ(binary.GetCommand(), 3);
  EXPECT_EQ(binary.GetLength(), 4);
}

TEST_F(QivBinaryTest, MissingParametersOfAGoodReply) {
  SendGetStatus();
  channel.Add(kGetStatusReplyOk);
  // The reply is well formed, but a minimum of 8 asks for one parameter that a 4-byte payload does
  // not have.
  EXPECT_EQ(binary.Receive(8), QIVBINARY_ERR_PARAMETER);
}

TEST_F(QivBinaryTest, NoReplyTimesOutAfterTheLongTimeout) {
  SendGetStatus();
  log.clear();
  // With nothing arriving, Receive gives up one tick past QIVBINARY_LONG_TIMEOUT at most. It logs
  // only an error entry, with no read entry.
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_TIMEOUT);
  EXPECT_GT(loop.TickMs(), QIVBINARY_LONG_TIMEOUT);
  EXPECT_LE(loop.TickMs(), QIVBINARY_LONG_TIMEOUT + 1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, QIV_LOG_ERROR);
  EXPECT_EQ(log[0].bytes, (TBytes{0xFE, 0xFF}));
}

TEST_F(QivBinaryTest, ReplyJustInsideTheLongTimeoutIsAccepted) {
  SendGetStatus();
  // A reply arriving exactly at QIVBINARY_LONG_TIMEOUT still counts, so the long limit is
  // inclusive.
  channel.AddAt(QIVBINARY_LONG_TIMEOUT, kGetStatusReplyOk);
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_NONE);
  EXPECT_EQ(loop.TickMs(), QIVBINARY_LONG_TIMEOUT);
}

TEST_F(QivBinaryTest, ReplyThatStopsTimesOutAfterTheShortTimeout) {
  // Three bytes arrive at tick 2500 and nothing after. Once bytes have started, the shorter limit
  // measured from the last byte ends the wait, and the partial packet is dropped (ReceiveLength
  // 0).
  loop.Advance(100);
  SendGetStatus();
  channel.AddAt(2500, TBytes(kGetStatusReplyOk.begin(), kGetStatusReplyOk.begin() + 3));
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_TIMEOUT);
  EXPECT_GT(loop.TickMs(), 2500 + QIVBINARY_SHORT_TIMEOUT);
  EXPECT_LE(loop.TickMs(), 2500 + QIVBINARY_SHORT_TIMEOUT + 1);
  EXPECT_EQ(binary.ReceiveLength(), 0);
}

TEST_F(QivBinaryTest, EachByteRestartsTheShortTimeout) {
  SendGetStatus();
  for (size_t i = 0; i < kGetStatusReplyOk.size(); ++i)
    channel.AddAt(static_cast<int64_t>(500 + 900 * i), {kGetStatusReplyOk[i]});
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_NONE);
  EXPECT_EQ(loop.TickMs(), 500 + 900 * 8);
}

TEST_F(QivBinaryTest, BytesAfterATimeoutAreSkippedUntilAStartByte) {
  SendGetStatus();
  // These bytes arrive after the timeout and start without 0x02. The next Receive must skip them
  // rather than read them as a packet.
  channel.AddAt(QIVBINARY_LONG_TIMEOUT + 100, {0x04, 0x00, 0x03});  // the rest of a late reply
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_TIMEOUT);
  loop.Advance(200);
  SendGetStatus();
  channel.Add(kGetStatusReplyOk);
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_NONE);
}

TEST_F(QivBinaryTest, OversizedLengthFieldEndsAtFiftyOneBytes) {
  SendGetStatus();
  // The 0xFFFF length can never be met. Collection stops after QIVBINARY_RECEIVE_SIZE bytes and
  // the rest of the 200 stay in the channel. Those are all 0x41, with no start byte, so the second
  // Receive finds nothing and times out.
  TBytes flood = {2, 0xFF, 0xFF};
  flood.resize(200, 0x41);
  channel.Add(flood);
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_LENGTH);
  EXPECT_EQ(binary.ReceiveLength(), QIVBINARY_RECEIVE_SIZE);
  EXPECT_EQ(channel.Pending(), 200u - QIVBINARY_RECEIVE_SIZE);
  // Receiving again without a new request starts a fresh collection; the flood never fits.
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_TIMEOUT);
  EXPECT_EQ(binary.ReceiveLength(), 0);
}

TEST_F(QivBinaryTest, LargestReplyFitsTheBuffers) {
  SendGetStatus();
  TBytes payload = {4, 0, 0, 0};
  // 3 header bytes + 46 payload bytes + 2 checksum bytes = 51. Offset 45 is the last payload byte
  // and 46 is already out of range.
  payload.resize(46, 0x11);  // 51 bytes in all: one beyond a full packet
  channel.Add(Packet(payload));
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_NONE);
  EXPECT_EQ(binary.GetLength(), 46);
  EXPECT_EQ(binary.GetByte(45), 0x11);
  EXPECT_EQ(binary.GetByte(46), 255);
}

TEST_F(QivBinaryTest, ARefusedReplyIsNotContinued) {
  SendGetStatus();
  TBytes bad = kGetStatusReplyOk;
  // This damages the checksum. The refused 9 bytes stay readable through ReceiveByte, but the next
  // Receive starts collecting afresh rather than appending to them.
  bad[8] ^= 0x40;
  channel.Add(bad);
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_FRAME);
  EXPECT_EQ(binary.ReceiveLength(), 9);
  EXPECT_EQ(binary.ReceiveByte(8), bad[8]);
  EXPECT_EQ(binary.ReceiveByte(9), 255);
  channel.Add(kGetStatusReplyOk);
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_NONE);
}

TEST_F(QivBinaryTest, NewRequestDiscardsAHalfCollectedReply) {
  SendGetStatus();
  channel.Add({2, 4, 0});
  // Polling reports QIVBINARY_ERR_DATA while the packet is incomplete and keeps the 3 bytes. A new
  // Send then empties the collection.
  EXPECT_EQ(binary.Polling(4), QIVBINARY_ERR_DATA);
  EXPECT_EQ(binary.ReceiveLength(), 3);
  SendGetStatus();
  EXPECT_EQ(binary.ReceiveLength(), 0);
  channel.Add(kGetStatusReplyOk);
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_NONE);
}

TEST_F(QivBinaryTest, OverlappingUseIsReportedAsEvent) {
  uint16_t inner = 0;
  // The log callback calls Send in the middle of an exchange. That inner call gets
  // QIVBINARY_ERR_EVENT while the outer Receive still succeeds.
  binary.SetLogEvent([&](TQivLogType kind, const uint8_t*, int, int) {
    if (kind == QIV_LOG_READ) inner = binary.Send();
  });
  SendGetStatus();
  channel.Add(kGetStatusReplyOk);
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_NONE);
  EXPECT_EQ(inner, QIVBINARY_ERR_EVENT);
  // The busy mark is gone after the exchange.
  binary.SetLogEvent({});
  EXPECT_EQ(SendGetStatus(), QIVBINARY_ERR_NONE);
}

TEST_F(QivBinaryTest, ClosedChannelTimesOut) {
  // A closed scripted channel accepts no writes, yet Send still returns QIVBINARY_ERR_NONE, and
  // Receive times out as with a silent device.
  channel.Close();
  EXPECT_EQ(SendGetStatus(), QIVBINARY_ERR_NONE);
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_TIMEOUT);
}

// A channel that cannot tell when bytes come: the receive loop looks again every slice.
class TBlindChannel : public TScriptedChannel {
 public:
  using TScriptedChannel::TScriptedChannel;
  // This defers to the base class WaitReadable, which cannot see the script. Every wait is counted
  // so the test can check how often the receive loop looks again.
  bool WaitReadable(TEventLoop& loop, int timeoutMs) override {
    ++waits;
    return TQivCommunication::WaitReadable(loop, timeoutMs);
  }
  int waits = 0;
};

TEST(QivBinaryBlindChannel, TimeOutsHoldWithSlicedWaits) {
  TManualEventLoop loop;
  TBlindChannel channel(loop);
  TQivBinary binary(channel, loop);
  binary.SetCommand(3);
  binary.Send();
  channel.AddAt(2995, kGetStatusReplyOk);
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_NONE);
  EXPECT_EQ(loop.TickMs(), 3000);
  // The reply is due at 2995 but is read at 3000 after 300 waits, which fits 10 ms slices. The
  // later timeout still ends one tick past the long limit.
  EXPECT_EQ(channel.waits, 300);

  binary.SetCommand(3);
  binary.Send();
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_TIMEOUT);
  EXPECT_EQ(loop.TickMs(), 3000 + QIVBINARY_LONG_TIMEOUT + 1);
}

TEST_F(QivBinaryTest, TimersKeepRunningWhileWaiting) {
  int ticks = 0;
  // The timer fires 30 times at 100 ms spacing while Receive waits, so loop timers keep running
  // during the wait.
  loop.StartTimer(100, [&] { ++ticks; });
  SendGetStatus();
  EXPECT_EQ(binary.Receive(4), QIVBINARY_ERR_TIMEOUT);
  EXPECT_EQ(ticks, 30);
}

}  // namespace
