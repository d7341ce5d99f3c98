// libFuzzer target: any text command line against the library's serial-number guard. A line
// that the guard lets through must not go on the line as a write of parameter 41, however its
// command and parameter are spelled; the executor that really builds the packet is the judge.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Dispenser.h"
#include "EventLoop.h"
#include "ORVANE_PROTOCOL.h"
#include "QIV/ScriptedChannel.h"
#include "QivAscii.h"
#include "QivBinary.h"

namespace {

// Command lines of the manager are short; longer ones only repeat fields.
constexpr size_t MAX_LINE = 120;
constexpr uint16_t SERIAL_NUMBER_PARAMETER = 41;

uint16_t Word(const std::vector<uint8_t>& p, int offset) {
  return static_cast<uint16_t>(p[BINARY_HEADER_SIZE + offset] | (p[BINARY_HEADER_SIZE + offset + 1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > MAX_LINE) return 0;
  const std::string line(reinterpret_cast<const char*>(data), size);
  const bool refused = TDispenser::WritesSerialNumber(line);

  // The guard and the executor read the same target.
  const TQivAsciiTarget target = TQivAscii::ParseTarget(line);
  if (refused != (target.Known && target.Command == CMD_SET_PARAMETER && target.HasId &&
                  static_cast<uint16_t>(target.Id) == SERIAL_NUMBER_PARAMETER))
    abort();

  TManualEventLoop loop;
  TScriptedChannel channel(loop);
  channel.Open(0, 0, 0);
  TQivAscii exec(channel, loop);
  std::string answer;
  exec.Execute(false, line, answer);
  for (const auto& packet : channel.Written()) {
    const int payload = std::min(static_cast<int>(packet.size()) - BINARY_OVERHEAD_SIZE,
                                 QivLengthField(packet.data(), static_cast<int>(packet.size())));
    if (payload < QIVBINARY_REQUEST_HEADER) continue;
    if (Word(packet, 0) != CMD_SET_PARAMETER) continue;
    // A write of any other parameter (or one without an identifier) is no concern here.
    if (payload < QIVBINARY_REQUEST_HEADER + 4) continue;
    const bool serial = Word(packet, QIVBINARY_REQUEST_HEADER) == SERIAL_NUMBER_PARAMETER;
    if (serial && !refused) abort();  // a write of the serial number the guard let through
  }
  return 0;
}
