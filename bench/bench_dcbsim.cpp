// GET_STATUS exchanges and a full parameter download against dcbsim over a pseudo-terminal:
// unpaced (our own cost per exchange) and paced at 38400 baud, reported as the ratio of the
// measured time to the wire time of the bytes exchanged (10 bits per byte).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "EventLoop.h"
#include "QivAscii.h"
#include "QivSerial.h"
#include "QivSerialDemo.h"
#include "QivUpload.h"
#include "QIV/DcbsimProcess.h"
#include "common/TempDir.h"

namespace {

constexpr int BENCH_PORT = 9;
constexpr int BITS_PER_BYTE = 10;
constexpr int PACED_BAUD = 38400;

double WireSeconds(int64_t bytes, int baud) { return double(bytes) * BITS_PER_BYTE / baud; }

// dcbsim with its parameter file in a scratch root, reached as COM9 through ports.ini.
struct TBench {
  TTempDir root;
  std::unique_ptr<TDcbsimProcess> sim;
  TRealEventLoop loop;
  TQivSerial serial{root.Path()};
  int64_t bytes = 0;  // request and reply bytes seen by the packet layer
  std::unique_ptr<TQivAscii> client;

  explicit TBench(int baud) {
    std::vector<std::string> options = {"--par", root.File("bench.par")};
    if (baud > 0) options.insert(options.end(), {"--baud", std::to_string(baud)});
    sim = std::make_unique<TDcbsimProcess>(options);
    mkdir(root.File("Config").c_str(), 0755);
    TTempDir::Write(root.File("Config/ports.ini"),
                    "[Ports]\r\nCOM" + std::to_string(BENCH_PORT) + "=" + sim->Device() + "\r\n");
    serial.Open(BENCH_PORT, SERIAL_DEFAULT_BAUDRATE, 0);
    client = std::make_unique<TQivAscii>(serial, loop, [this](TQivLogType kind, const uint8_t*, int count, int) {
      if (kind != QIV_LOG_ERROR) bytes += count;
    });
  }
};

void StatusExchanges(benchmark::State& state, int baud) {
  TBench bench(baud);
  if (bench.sim->Device().empty()) {
    state.SkipWithError("dcbsim did not start");
    return;
  }
  int errors = 0;
  std::vector<double> samples;
  samples.reserve(100000);
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    if (TQivBinary::Error(bench.client->CmdGetStatus(false))) ++errors;
    samples.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  const double perExchange = WireSeconds(bench.bytes, baud > 0 ? baud : PACED_BAUD) / double(state.iterations());
  // The median shows the typical exchange; the mean (ratio) also carries scheduling stalls.
  std::nth_element(samples.begin(), samples.begin() + std::ptrdiff_t(samples.size() / 2), samples.end());
  if (!samples.empty()) state.counters["median_ratio"] = samples[samples.size() / 2] / perExchange;
  state.counters["bytes_per_exchange"] = double(bench.bytes) / double(state.iterations());
  state.counters["link_errors"] = errors;
  // The ratio is filled in from the measured time by the reporter below; keep the wire time.
  state.counters["wire_us"] = perExchange * 1e6;
}

void BM_GetStatusUnpaced(benchmark::State& state) { StatusExchanges(state, 0); }
void BM_GetStatusPaced38400(benchmark::State& state) { StatusExchanges(state, PACED_BAUD); }

void BM_ParameterDownloadPaced38400(benchmark::State& state) {
  TBench bench(PACED_BAUD);
  if (bench.sim->Device().empty()) {
    state.SkipWithError("dcbsim did not start");
    return;
  }
  // Let the simulated start-up end so that no exchange meets a busy controller.
  bench.loop.Sleep(DEMO_STARTUP_TIME);
  TQivUpload upload(*bench.client);
  std::string result;
  bench.bytes = 0;
  for (auto _ : state) {
    upload.ParameterDownload(bench.root.File("download.par"), result);
    if (!result.empty()) state.SkipWithError(result.c_str());
  }
  state.counters["bytes"] = double(bench.bytes) / double(state.iterations());
  state.counters["wire_us"] = WireSeconds(bench.bytes, PACED_BAUD) / double(state.iterations()) * 1e6;
}

// Adds ratio = measured real time / wire time to every run that reports a wire time.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> copy = runs;
    for (Run& run : copy) {
      auto wire = run.counters.find("wire_us");
      if (wire == run.counters.end() || run.iterations == 0) continue;
      const double measuredUs = run.real_accumulated_time / double(run.iterations) * 1e6;
      run.counters["measured_us"] = measuredUs;
      run.counters["ratio"] = measuredUs / wire->second.value;
    }
    ConsoleReporter::ReportRuns(copy);
  }
};

}  // namespace

BENCHMARK(BM_GetStatusUnpaced)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_GetStatusPaced38400)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ParameterDownloadPaced38400)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
  // The build tree's dcbsim unless the environment names another build.
  setenv("ZARN_BINARY_DIR", ZARN_BENCH_BINARY_DIR, 0);
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
