// The service window's two link-bound jobs against dcbsim on a pseudo-terminal paced like a
// 38400 baud line: filling the parameter pages from the controller, and one tick of the sensor
// page. Each is reported with the wire time of the bytes it exchanged (10 bits a byte) and
// the ratio of the measured time to that wire time.
#include <benchmark/benchmark.h>

#include <memory>

#include "Dispenser.h"
#include "EventLoop.h"
#include "Mub/MubLibrary.h"
#include "QIV/DcbsimProcess.h"
#include "QivAscii.h"
#include "QivParameter.h"
#include "QivSerial.h"
#include "ServiceLogic.h"

namespace {

constexpr double LINE_BAUD = 38400.0;
constexpr double BITS_PER_BYTE = 10.0;  // start bit, 8 data bits, stop bit

// A dispenser on dcbsim, the service logic on a client that counts the bytes on the line.
struct TServiceBench {
  TMubRoot root;
  std::unique_ptr<TDcbsimProcess> sim;
  std::unique_ptr<TDispensers> registry;
  TDispenser* dispenser = nullptr;
  std::unique_ptr<TQivAscii> client;
  TQivParameters params;
  std::unique_ptr<TServiceLogic> logic;
  int64_t bytes = 0;

  bool Start() {
    sim = std::make_unique<TDcbsimProcess>(std::vector<std::string>{"--baud", "38400", "--par", root.File("sim.par")});
    if (sim->Device().empty()) return false;
    TTempDir::Write(root.File("Config/ports.ini"), "[Ports]\nCOM1=" + sim->Device() + "\n");
    root.Config("bench.ini", "[MUB]\nComport=1\n");
    registry = std::make_unique<TDispensers>();
    if (registry->Init(root.Path()) != 0) return false;
    dispenser = &registry->DispenserByID(registry->AddDispenserByConfig("bench.ini"));
    client = std::make_unique<TQivAscii>(*dispenser->Serial(), registry->Loop(),
                                         [this](TQivLogType kind, const uint8_t*, int count, int) {
                                           if (kind != QIV_LOG_ERROR) bytes += count;
                                         });
    params.Load("");
    logic = std::make_unique<TServiceLogic>(*client, registry->Loop(), params, dispenser);
    logic->Open();  // binds the catalogue to the client and reads it once
    return params.m_RetrievedAllParams;
  }
};

void Report(benchmark::State& state, int64_t bytes) {
  const double iterations = static_cast<double>(state.iterations());
  const double wireMs = bytes / iterations * BITS_PER_BYTE / LINE_BAUD * 1000.0;
  state.counters["wire_ms"] = wireMs;
  state.counters["bytes"] = bytes / iterations;
  state.counters["measured_per_wire"] = benchmark::Counter(wireMs * iterations / 1000.0, benchmark::Counter::kIsRate |
                                                                                          benchmark::Counter::kInvert);
}

void BM_FillParameterPages38400(benchmark::State& state) {
  TServiceBench bench;
  if (!bench.Start()) {
    state.SkipWithError("dcbsim not reachable");
    return;
  }
  bench.bytes = 0;
  for (auto _ : state) {
    bench.params.RefreshParameters();
    bench.logic->ReadParameters();
  }
  Report(state, bench.bytes);
}

void BM_SensorTick38400(benchmark::State& state) {
  TServiceBench bench;
  if (!bench.Start()) {
    state.SkipWithError("dcbsim not reachable");
    return;
  }
  bench.bytes = 0;
  for (auto _ : state) {
    // One tick of the sensor timer: the communication check and the sensor word.
    benchmark::DoNotOptimize(bench.logic->CommValid());
    benchmark::DoNotOptimize(bench.logic->RedrawSensorState());
  }
  Report(state, bench.bytes);
}

BENCHMARK(BM_FillParameterPages38400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SensorTick38400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
