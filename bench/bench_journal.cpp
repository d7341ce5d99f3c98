// The recipe journal's cost per stroke beside the stroke itself: one stroke as the journal writes
// it (sent and booked: one all-or-nothing replacement of the file, flushed to disk) on a
// journal that already lists the strokes of a large can, against one short dispense stroke
// through libmub.so (dlopen) on dcbsim paced at 38400 baud, with the manager's status polls
// until it ends. The journal
// lives in TTempDir's folder: set TMPDIR to measure on the station's own disk.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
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
// The manager's status poll while the board is busy, and a bound on it.
constexpr int STATUS_POLL_MS = 25;
constexpr int READY_POLLS = 400;

// "3|1..." : the board is busy.
bool Busy(const char* answer) {
  const std::string a = answer ? answer : "";
  const size_t bar = a.find('|');
  return bar != std::string::npos && a.compare(bar + 1, 1, "1") == 0 &&
         (a.size() == bar + 2 || a[bar + 2] == '|');
}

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
    journal.StrokeConfirmed(8333.333);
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
  // As the manager does: the stroke is accepted busy, then the status is polled until it ends.
  auto waitIdle = [&] {
    for (int i = 0; i < READY_POLLS && Busy(lib.Execute(id, "3")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(STATUS_POLL_MS));
  };
  waitIdle();  // the board resets for a while after its start
  std::string last;
  for (auto _ : state) {
    last = lib.Execute(id, SHORT_STROKE);
    waitIdle();
  }
  lib.UnregisterDispenser(id);
  state.SetLabel("last answer " + last);
}

BENCHMARK(BM_JournalPerStroke)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ShortStrokeDcbsim38400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
