// Execute("3") round trips per second through the exports of libmub.so, loaded with dlopen as
// the manager loads it: on the in-library simulated controller (port 0), and against dcbsim on
// a pseudo-terminal answering at once and paced like a 38400 baud line. Every Execute also
// writes its lines to the dispenser's main and traffic logs, as in production.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>

#include "Mub/MubLibrary.h"
#include "QIV/DcbsimProcess.h"

namespace {

void RunStatus(benchmark::State& state, const std::vector<std::string>& simOptions) {
  TMubLibrary lib;
  if (!lib.Loaded()) {
    state.SkipWithError(("libmub.so not loadable: " + lib.Error()).c_str());
    return;
  }
  TMubRoot root;
  std::unique_ptr<TDcbsimProcess> sim;
  std::string config = "[MUB]\nComport=0\n";
  if (!simOptions.empty()) {
    auto options = simOptions;
    options.push_back("--par");
    options.push_back(root.File("sim.par"));
    sim = std::make_unique<TDcbsimProcess>(options);
    TTempDir::Write(root.File("Config/ports.ini"), "[Ports]\nCOM1=" + sim->Device() + "\n");
    config = "[MUB]\nComport=1\n";
  }
  root.Config("bench.ini", config);
  if (lib.Init(root.Path().c_str()) != 0) {
    state.SkipWithError("Init failed");
    return;
  }
  const int id = lib.RegisterDispenser("bench.ini");
  if (id <= 0) {
    state.SkipWithError("RegisterDispenser failed");
    return;
  }
  std::string last;
  for (auto _ : state) {
    const char* answer = lib.Execute(id, "3");
    benchmark::DoNotOptimize(answer);
    last = answer;
  }
  lib.UnregisterDispenser(id);
  state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel("last answer " + last);
}

void BM_ExecuteStatus_SimulatedPort0(benchmark::State& state) { RunStatus(state, {}); }
void BM_ExecuteStatus_DcbsimPty(benchmark::State& state) { RunStatus(state, {"--baud", "0"}); }
void BM_ExecuteStatus_DcbsimPty38400(benchmark::State& state) { RunStatus(state, {"--baud", "38400"}); }

BENCHMARK(BM_ExecuteStatus_SimulatedPort0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ExecuteStatus_DcbsimPty)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ExecuteStatus_DcbsimPty38400)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
