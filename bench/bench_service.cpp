// The service window's link-bound jobs against dcbsim on a pseudo-terminal paced like a 38400
// baud line: filling the parameter pages from the controller (on a clean line and on one that
// drops 2 % of the replies), one tick of the sensor page, and registering followed by opening the
// pages (what mubctl --service does before the window shows, without the window). Each is
// reported with the wire time of the bytes it exchanged (10 bits a byte), the ratio of the
// measured time to that wire time, the values left FAILED and the requests asked again.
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

  bool Start(const std::vector<std::string>& faults = {}) {
    std::vector<std::string> args{"--baud", "38400", "--par", root.File("sim.par"), "--seed", "3"};
    args.insert(args.end(), faults.begin(), faults.end());
    sim = std::make_unique<TDcbsimProcess>(args);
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

int FailedValues(const TQivParameters& params) {
  int failed = 0;
  for (int i = 0; i < params.getCount(); ++i) {
    const TQivParameter* p = params.getItem(i);
    if (!p->IsIndex()) {
      failed += p->m_Value == "FAILED";
      continue;
    }
    for (int k = 0; k < p->IndexedItems().getCount(); ++k) failed += p->IndexedItems().getItem(k)->m_Value == "FAILED";
  }
  return failed;
}

void Report(benchmark::State& state, int64_t bytes) {
  const double iterations = static_cast<double>(state.iterations());
  const double wireMs = bytes / iterations * BITS_PER_BYTE / LINE_BAUD * 1000.0;
  state.counters["wire_ms"] = wireMs;
  state.counters["bytes"] = bytes / iterations;
  state.counters["measured_per_wire"] = benchmark::Counter(wireMs * iterations / 1000.0, benchmark::Counter::kIsRate |
                                                                                          benchmark::Counter::kInvert);
}

// Filling the pages; state.range(0): share of dropped replies in per mille.
void BM_FillParameterPages38400(benchmark::State& state) {
  TServiceBench bench;
  std::vector<std::string> faults;
  if (state.range(0) > 0) faults = {"--drop-rate", std::to_string(state.range(0) / 1000.0)};
  if (!bench.Start(faults)) {
    state.SkipWithError("dcbsim not reachable");
    return;
  }
  bench.bytes = 0;
  const int retriesBefore = bench.client->RetryCount();
  int failed = 0;
  for (auto _ : state) {
    bench.params.RefreshParameters();
    bench.logic->ReadParameters();
    failed += FailedValues(bench.params);
  }
  Report(state, bench.bytes);
  state.counters["failed_values"] = failed;
  state.counters["asked_again"] = bench.client->RetryCount() - retriesBefore;
}

// Registering the dispenser (start-up exchange with its first-ever parameter download) and
// opening the pages right after, as mubctl --service does; state.range(0) 1: a command goes to
// the controller in between, so the pages read every value again.
void BM_RegisterAndOpenPages38400(benchmark::State& state) {
  int64_t bytes = 0;
  int exchanges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      TMubRoot root;
      TDcbsimProcess sim({"--baud", "38400", "--par", root.File("sim.par")});
      if (sim.Device().empty()) {
        state.SkipWithError("dcbsim not reachable");
        return;
      }
      TTempDir::Write(root.File("Config/ports.ini"), "[Ports]\nCOM1=" + sim.Device() + "\n");
      root.Config("bench.ini", "[MUB]\nComport=1\n");
      TDispensers registry;
      registry.Init(root.Path());
      state.ResumeTiming();
      TDispenser& dispenser = registry.DispenserByID(registry.AddDispenserByConfig("bench.ini"));
      if (state.range(0) == 1) dispenser.Execute("GET_STATUS");
      TQivAscii* client = dispenser.Client();
      client->SetLogEvent([&](TQivLogType kind, const uint8_t* data, int count, int) {
        if (kind == QIV_LOG_ERROR) return;
        bytes += count;
        if (kind == QIV_LOG_WRITE && count > 4 && data[3] == CMD_GET_PARAMETER) ++exchanges;
      });
      TQivParameters params;
      params.Load("");
      TServiceLogic logic(*client, registry.Loop(), params, &dispenser);
      logic.Open();
      state.PauseTiming();
      if (!params.m_RetrievedAllParams) state.SkipWithError("pages not filled");
      client->SetLogEvent({});
    }
    state.ResumeTiming();
  }
  state.counters["page_reads"] = exchanges / static_cast<double>(state.iterations());
  state.counters["page_bytes"] = bytes / static_cast<double>(state.iterations());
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

BENCHMARK(BM_FillParameterPages38400)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RegisterAndOpenPages38400)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SensorTick38400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
