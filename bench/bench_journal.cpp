// The recipe journal's cost per stroke beside the stroke itself: one stroke as the journal writes
// it (sent, then booked: two all-or-nothing replacements of the file, each flushed to disk) on a
// journal that already lists the strokes of a large can, against one short dispense stroke
// through libmub.so (dlopen) on dcbsim paced at 38400 baud, status polls included. The journal
// lives in TTempDir's folder: set TMPDIR to measure on the station's own disk.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "DispenseJournal.h"
#include "Mub/MubLibrary.h"
#include "QIV/DcbsimProcess.h"
#include "common/TempDir.h"

namespace {

// Strokes a can of a large recipe leaves in the journal before the measured one.
constexpr int STROKES_IN_CAN = 36;
// The shortest stroke the controller makes: its base time and a few steps.
constexpr const char* SHORT_STROKE = "16|1|10|2500|2500|0|0";

void BM_JournalPerStroke(benchmark::State& state) {
  TTempDir dir;
  TDispenseJournal journal(dir.File("demo.journal"));
  const std::string line = "\"F\";\"ZARN\";\"Acryl\";\"Sea blue\";\"\";\"255\";\"Base P\";1;\"1 L\";0;\"\";"
                           "46000,25;18;\"C1\";12,00000;\"C2\";0,80000";
  journal.Begin("1 L", "Acryl", "Base P", "Sea blue", line, line);
  int n = 0;
  for (auto _ : state) {
    if (n++ % STROKES_IN_CAN == 0) journal.CanDone(line, line);
    journal.StrokeSent(n % 18 + 1, "C" + std::to_string(n % 18 + 1), 8333.333, 500000 - n * 8333.333, true);
    journal.StrokeConfirmed();
  }
  journal.Remove();
  state.counters["strokes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ShortStrokeDcbsim38400(benchmark::State& state) {
  TMubLibrary lib;
  if (!lib.Loaded()) {
    state.SkipWithError(("libmub.so not loadable: " + lib.Error()).c_str());
    return;
  }
  TMubRoot root;
  TDcbsimProcess sim({"--baud", "38400", "--par", root.File("sim.par")});
  TTempDir::Write(root.File("Config/ports.ini"), "[Ports]\nCOM1=" + sim.Device() + "\n");
  root.Config("bench.ini", "[MUB]\nComport=1\n");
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
    const char* answer = lib.Execute(id, SHORT_STROKE);
    benchmark::DoNotOptimize(answer);
    last = answer;
  }
  lib.UnregisterDispenser(id);
  state.SetLabel("last answer " + last);
}

BENCHMARK(BM_JournalPerStroke)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ShortStrokeDcbsim38400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
