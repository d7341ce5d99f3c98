// Cost of one machine command from the dispenser facade through libmub.so to its simulated
// controller and back: a dispense stroke (which includes the simulated pump's motion time)
// and a status query (the pure exchange through both layers). A demo installation is laid
// out in a scratch folder; the program loop is the real one, as in the manager.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "EventLoop.h"
#include "ORVANE_PROTOCOL.h"
#include "QivStringProtocol.h"
#include "TestInstallation.h"
#include "Dispenser.h"

namespace fs = std::filesystem;

namespace {

// The smallest stroke of the demo pump: the simulated motion time is then mostly its base time.
constexpr uint32_t BENCH_STROKE_STEPS = 3;

struct TBenchMachine {
  TBenchMachine() {
    std::string tmpl = (fs::temp_directory_path() / "zarn-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root = tmpl;
    CopyDemoRoot(ZARN_BENCH_SOURCE_DIR, root.string());
    // The simulated controller keeps its parameter file in the current folder.
    cwd = std::make_unique<TCurrentFolder>(root.string());
    disp = std::make_unique<TDispenser>((root / "dispensers" / "demo.ini").string(), loop);
    disp->SetMubLocation(ZARN_BENCH_MUB_FILE, root.string());
    disp->Initialize();
  }
  ~TBenchMachine() {
    disp.reset();
    cwd.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  std::unique_ptr<TCurrentFolder> cwd;
  TRealEventLoop loop;
  std::unique_ptr<TDispenser> disp;
};

TBenchMachine& Machine() {
  static TBenchMachine machine;
  return machine;
}

void BM_FacadeStroke(benchmark::State& state) {
  TDispenser& disp = *Machine().disp;
  const std::string stroke =
      gStrProt().DispenseStroke(UV_DISPENSE, BENCH_STROKE_STEPS, 2500, 2500, 0, 0);
  disp.BeforeDispense();
  for (auto _ : state) disp.Dispense(stroke);
  disp.AfterDispense();
}
BENCHMARK(BM_FacadeStroke)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FacadeStatus(benchmark::State& state) {
  TDispenser& disp = *Machine().disp;
  for (auto _ : state) benchmark::DoNotOptimize(disp.StatusReady());
}
BENCHMARK(BM_FacadeStatus)->Unit(benchmark::kMicrosecond);

void BM_FacadeParameter(benchmark::State& state) {
  TDispenser& disp = *Machine().disp;
  for (auto _ : state) benchmark::DoNotOptimize(disp.getParameter(PAR_CANISTER_COUNT, 0));
}
BENCHMARK(BM_FacadeParameter)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
