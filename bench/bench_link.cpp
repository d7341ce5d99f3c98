// Cost of one request/reply exchange of the packet layer: the pure codec, the exchange over
// an in-memory channel, and over a pseudo-terminal with a peer thread that answers at once
// (the host's own overhead per exchange, without the wire time of a real line).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "EventLoop.h"
#include "QivBinary.h"
#include "QivSerial.h"

namespace {

constexpr int GET_STATUS = 3;
constexpr int REQUEST_SIZE = 7;
// Stop signal of the peer thread is checked at least this often.
constexpr int PEER_POLL_MS = 50;

std::vector<uint8_t> StatusReply() {
  std::vector<uint8_t> p = {2, 8, 0, GET_STATUS, 0, 0, 0, 0x39, 0x30, 0, 0};  // E_OK, value 12345
  const uint16_t sum = QivChecksum(p.data(), static_cast<int>(p.size()));
  p.push_back(static_cast<uint8_t>(sum & 0xFF));
  p.push_back(static_cast<uint8_t>(sum >> 8));
  return p;
}

// A channel whose peer answers every write at once, in memory.
class TEchoChannel : public TQivCommunication {
 public:
  void Clear() override { m_Pending = 0; }
  int Read(void* buffer, int size) override {
    int n = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (n < size && m_Pending < m_Reply.size()) out[n++] = m_Reply[m_Pending++];
    return n;
  }
  int Write(const void*, int count) override {
    m_Pending = 0;
    return count;
  }
  bool Exists(int) override { return true; }
  bool IsOpen() const override { return true; }
  bool Open(int, int, int) override { return true; }
  void Close() override {}

 private:
  std::vector<uint8_t> m_Reply = StatusReply();
  size_t m_Pending = m_Reply.size();
};

void BM_CodecBuildAndVerify(benchmark::State& state) {
  TManualEventLoop loop;
  TEchoChannel channel;
  TQivBinary binary(channel, loop);
  const std::vector<uint8_t> reply = StatusReply();
  for (auto _ : state) {
    binary.SetCommand(GET_STATUS);
    benchmark::DoNotOptimize(QivChecksum(binary.SendPacket(), binary.SendLength()));
    benchmark::DoNotOptimize(QivVerifyPacket(reply.data(), static_cast<int>(reply.size()), 8));
  }
}
BENCHMARK(BM_CodecBuildAndVerify);

void BM_ExchangeInMemory(benchmark::State& state) {
  TManualEventLoop loop;
  TEchoChannel channel;
  TQivBinary binary(channel, loop);
  for (auto _ : state) {
    binary.SetCommand(GET_STATUS);
    binary.Send();
    if (binary.Receive(8) != QIVBINARY_ERR_NONE) state.SkipWithError("exchange failed");
  }
}
BENCHMARK(BM_ExchangeInMemory);

// The controller's end of a pseudo-terminal: answers each GET_STATUS request at once.
class TPtyController {
 public:
  TPtyController() {
    m_Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (m_Master >= 0 && grantpt(m_Master) == 0 && unlockpt(m_Master) == 0 && ptsname_r(m_Master, name, sizeof name) == 0)
      m_SlavePath = name;
  }
  ~TPtyController() {
    Stop();
    if (m_Master >= 0) close(m_Master);
  }
  const std::string& SlavePath() const { return m_SlavePath; }
  void Start() {
    m_Thread = std::thread([this] { Serve(); });
  }
  void Stop() {
    m_Stop = true;
    if (m_Thread.joinable()) m_Thread.join();
  }

 private:
  void Serve() {
    const std::vector<uint8_t> reply = StatusReply();
    int collected = 0;
    while (!m_Stop) {
      pollfd p{m_Master, POLLIN, 0};
      if (poll(&p, 1, PEER_POLL_MS) <= 0 || (p.revents & POLLIN) == 0) continue;
      uint8_t buf[64];
      const ssize_t n = read(m_Master, buf, sizeof buf);
      if (n <= 0) continue;
      collected += static_cast<int>(n);
      while (collected >= REQUEST_SIZE) {
        collected -= REQUEST_SIZE;
        [[maybe_unused]] ssize_t w = write(m_Master, reply.data(), reply.size());
      }
    }
  }

  int m_Master = -1;
  std::string m_SlavePath;
  std::thread m_Thread;
  std::atomic<bool> m_Stop{false};
};

void BM_ExchangeOverPty(benchmark::State& state) {
  TPtyController controller;
  TQivSerial serial;
  if (controller.SlavePath().empty() || !serial.OpenDevice(controller.SlavePath(), SERIAL_DEFAULT_BAUDRATE, 0)) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  controller.Start();
  TRealEventLoop loop;
  TQivBinary binary(serial, loop);
  for (auto _ : state) {
    binary.SetCommand(GET_STATUS);
    binary.Send();
    if (binary.Receive(8) != QIVBINARY_ERR_NONE) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  controller.Stop();
}
BENCHMARK(BM_ExchangeOverPty)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
