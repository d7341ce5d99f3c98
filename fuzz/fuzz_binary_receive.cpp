// libFuzzer target: any byte stream from the line through the receive and verify path of
// the packet layer. The first input byte chooses the reply minimum and how the remaining
// bytes are spread over time, so the time-outs run too (on the manual loop, no real waiting).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "EventLoop.h"
#include "QIV/ScriptedChannel.h"
#include "QivBinary.h"

namespace {

// Longer streams add nothing new and only slow down the time-out paths.
constexpr size_t MAX_STREAM = 160;
constexpr int GAPS_MS[4] = {0, QIVCOMM_WAIT_SLICE, QIVBINARY_SHORT_TIMEOUT - 100, QIVBINARY_SHORT_TIMEOUT + 500};
constexpr int MAX_RECEIVES = 200;

bool IsReceiveResult(uint16_t code) {
  switch (code) {
    case QIVBINARY_ERR_NONE:
    case QIVBINARY_ERR_TIMEOUT:
    case QIVBINARY_ERR_SIZE:
    case QIVBINARY_ERR_FRAME:
    case QIVBINARY_ERR_LENGTH:
    case QIVBINARY_ERR_PARAMETER:
      return true;
    default:
      return false;
  }
}

// Reads every accessor over and beyond the payload; the sanitizers catch any stray access.
void ReadReply(const TQivBinary& binary, int minimum) {
  const int length = binary.GetLength();
  if (length < 2 || length > BINARY_MAX_PACKET_SIZE - BINARY_OVERHEAD_SIZE + 1) abort();
  if (minimum > 0 && binary.GetError() <= 1 && length < minimum) abort();
  volatile int64_t sink = binary.GetCommand() + binary.GetError();
  for (int offset = -2; offset < length + 6; ++offset) {
    sink = sink + binary.GetByte(offset) + binary.GetWord(offset) + binary.GetDword(offset);
    sink = sink + static_cast<int64_t>(binary.GetString(offset).size());
  }
  for (int offset = -1; offset <= binary.ReceiveLength(); ++offset) sink = sink + binary.ReceiveByte(offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The pure verifier over the raw input.
  for (int minimum : {-1, 0, 4, 8, 48})
    if (QivVerifyPacket(data, static_cast<int>(size > MAX_STREAM ? MAX_STREAM : size), minimum) == QIVBINARY_ERR_DATA)
      abort();
  if (size < 1) return 0;

  const uint8_t control = data[0];
  const int minimum = (control & 0x0F) * 4 - 4;  // -4 .. 56
  const int gapMs = GAPS_MS[(control >> 4) & 3];
  const size_t chunk = 1 + static_cast<size_t>(control >> 6) * 8;
  const size_t streamSize = size - 1 > MAX_STREAM ? MAX_STREAM : size - 1;

  TManualEventLoop loop;
  TScriptedChannel channel(loop);
  int64_t at = 0;
  for (size_t i = 0; i < streamSize; i += chunk, at += gapMs) {
    const size_t n = streamSize - i < chunk ? streamSize - i : chunk;
    channel.AddAt(at, std::vector<uint8_t>(data + 1 + i, data + 1 + i + n));
  }

  volatile unsigned logged = 0;
  TQivBinary binary(channel, loop, [&](TQivLogType kind, const uint8_t* bytes, int count, int bufferSize) {
    if (count < 0 || count > bufferSize || (kind == QIV_LOG_ERROR && count != 2)) abort();
    for (int i = 0; i < count; ++i) logged = logged + bytes[i];
  });

  binary.SetCommand(3);
  if (binary.Send() != QIVBINARY_ERR_NONE) abort();
  for (int i = 0; i < MAX_RECEIVES; ++i) {
    const uint16_t code = binary.Receive(minimum);
    if (!IsReceiveResult(code)) abort();
    if (code == QIVBINARY_ERR_NONE) ReadReply(binary, minimum);
    if (code == QIVBINARY_ERR_TIMEOUT && channel.Pending() == 0) break;
  }
  return 0;
}
