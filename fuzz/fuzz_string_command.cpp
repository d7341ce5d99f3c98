// libFuzzer target: any text command line against the library's serial-number guard. A line
// that the guard lets through must not go on the line as a write of parameter 41 (nor as the
// debug functions that set it), however its command and parameter are spelled; the executor that really builds the packet is the judge.
// A line the executor reads then goes once more, waiting for the end of the command, to the
// simulated board (its parameters in a RAM folder, on the manual event loop): the executor must
// come back from any line and any reply of the board, and the board must answer any packet the
// executor builds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Dispenser.h"
#include "EventLoop.h"
#include "FuzzFolder.h"
#include "ORVANE_PRIVATE.h"
#include "ORVANE_PROTOCOL.h"
#include "QIV/ScriptedChannel.h"
#include "QivAscii.h"
#include "QivBinary.h"
#include "QivSerialDemo.h"

namespace {

// Command lines of the manager are short; longer ones only repeat fields.
constexpr size_t MAX_LINE = 120;
constexpr uint16_t SERIAL_NUMBER_PARAMETER = 41;

// The simulated board as a channel, on a fresh copy of the default parameter set per input
// (copied from memory to a RAM folder: cheaper than making the set anew).
class TBoardChannel : public TQivCommunication {
 public:
  TBoardChannel(TEventLoop& loop, const std::string& parameterFile) : m_Loop(loop), m_Board(loop, parameterFile) {
    m_Board.Open();
  }
  void Clear() override { m_Reply.clear(); }
  int Read(void* buffer, int size) override {
    if (m_Loop.TickMs() < m_ReadyAt) return 0;
    const int n = std::min<int>(size, static_cast<int>(m_Reply.size()));
    std::copy_n(m_Reply.begin(), n, static_cast<uint8_t*>(buffer));
    m_Reply.erase(m_Reply.begin(), m_Reply.begin() + n);
    return n;
  }
  int Write(const void* buffer, int count) override {
    TQivDemoReply reply = m_Board.Request(static_cast<const uint8_t*>(buffer), static_cast<size_t>(count));
    m_Reply = std::move(reply.bytes);
    m_ReadyAt = m_Loop.TickMs() + reply.delayMs;
    return count;
  }
  bool Exists(int) override { return true; }
  bool IsOpen() const override { return true; }
  bool Open(int, int, int) override { return true; }
  void Close() override {}
  bool WaitReadable(TEventLoop& loop, int timeoutMs) override {
    if (!m_Reply.empty() && loop.TickMs() + timeoutMs >= m_ReadyAt) {
      if (loop.TickMs() < m_ReadyAt) loop.Sleep(static_cast<int>(m_ReadyAt - loop.TickMs()));
      return true;
    }
    loop.Sleep(timeoutMs > 0 ? timeoutMs : 0);
    return false;
  }

 private:
  TEventLoop& m_Loop;
  TQivDemoController m_Board;
  std::vector<uint8_t> m_Reply;
  int64_t m_ReadyAt = 0;
};

bool IsSerialDebugMode(uint32_t mode) {
  const auto low = static_cast<uint16_t>(mode);
  return low == DEBUG_MODE_SERIAL_NUMBER || low == DEBUG_MODE_DEFAULTS;
}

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
  const bool debugWrite = target.Known && target.Command == CMD_DEBUG && target.HasValue &&
                          IsSerialDebugMode(target.Value);
  if (refused != ((target.Known && target.Command == CMD_SET_PARAMETER && target.HasId &&
                   static_cast<uint16_t>(target.Id) == SERIAL_NUMBER_PARAMETER) ||
                  debugWrite))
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
    if (Word(packet, 0) == CMD_DEBUG && payload >= QIVBINARY_REQUEST_HEADER + 4) {
      // The debug functions that set the serial number or load the defaults.
      if (IsSerialDebugMode(Word(packet, QIVBINARY_REQUEST_HEADER)) && !refused) abort();
      continue;
    }
    if (Word(packet, 0) != CMD_SET_PARAMETER) continue;
    // A write of any other parameter (or one without an identifier) is no concern here.
    if (payload < QIVBINARY_REQUEST_HEADER + 4) continue;
    const bool serial = Word(packet, QIVBINARY_REQUEST_HEADER) == SERIAL_NUMBER_PARAMETER;
    if (serial && !refused) abort();  // a write of the serial number the guard let through
  }

  // A line the executor cannot read never reaches a board.
  if (!target.Known) return 0;
  static const TFuzzFolder folder("fuzz-string-command");
  static const std::string defaults = [] {
    std::string text;
    for (const std::string& l : TQivDemoController::DefaultParameterLines()) text += l + "\n";
    return text;
  }();
  const std::string boardFile =
      folder.Put("board.par", reinterpret_cast<const uint8_t*>(defaults.data()), defaults.size());
  TManualEventLoop boardLoop;
  TBoardChannel board(boardLoop, boardFile);
  boardLoop.Sleep(DEMO_STARTUP_TIME);
  TQivAscii onBoard(board, boardLoop);
  std::string boardAnswer;
  onBoard.Execute(true, line, boardAnswer);
  return 0;
}
