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

namespace {

// dcbsim as a child process serving a pseudo-terminal.
class TSim {
 public:
  explicit TSim(std::vector<std::string> options) {
    const std::string program = MubBinaryDir() + "/bin/dcbsim";
    int out[2];
    if (pipe(out) != 0) return;
    m_Pid = fork();
    if (m_Pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (auto& o : options) argv.push_back(o.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    m_Out = fdopen(out[0], "r");
    char line[512] = {};
    if (m_Out && fgets(line, sizeof line, m_Out)) m_Device = line;
    while (!m_Device.empty() && m_Device.back() == '\n') m_Device.pop_back();
  }
  ~TSim() {
    if (m_Pid > 0) {
      kill(m_Pid, SIGTERM);
      waitpid(m_Pid, nullptr, 0);
    }
    if (m_Out) fclose(m_Out);
  }
  const std::string& Device() const { return m_Device; }

 private:
  pid_t m_Pid = -1;
  FILE* m_Out = nullptr;
  std::string m_Device;
};

void RunStatus(benchmark::State& state, const std::vector<std::string>& simOptions) {
  TMubLibrary lib;
  if (!lib.Loaded()) {
    state.SkipWithError(("libmub.so not loadable: " + lib.Error()).c_str());
    return;
  }
  TMubRoot root;
  std::unique_ptr<TSim> sim;
  std::string config = "[MUB]\nComport=0\n";
  if (!simOptions.empty()) {
    auto options = simOptions;
    options.push_back("--par");
    options.push_back(root.File("sim.par"));
    sim = std::make_unique<TSim>(options);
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
