// Latency of the command-file exchange and idle load of the manager: starts the built zarn on a
// temporary installation root with the simulated controller, sends VERSION commands one after
// the other and measures from the moment the command file appears to the moment its complete
// result file is there (median and 95th percentile), then samples zarn's CPU time while idle.
// Usage: bench_logic [commands=50] [idle-seconds=60]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestInstallation.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
constexpr int POLL_US = 200;
constexpr int START_TIMEOUT_S = 20;

double CpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  std::istringstream in(s.substr(s.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

bool WaitFile(const std::string& f, double timeoutS) {
  const auto end = Clock::now() + std::chrono::duration<double>(timeoutS);
  while (Clock::now() < end) {
    if (fs::exists(f)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(POLL_US));
  }
  return false;
}
}  // namespace

int main(int argc, char* argv[]) {
  const int commands = argc > 1 ? std::atoi(argv[1]) : 50;
  const int idleS = argc > 2 ? std::atoi(argv[2]) : 60;
  char tmpl[] = "/tmp/zarn-bench-XXXXXX";
  const std::string tmp = mkdtemp(tmpl);
  const std::string root = tmp + "/root/";
  InstallDemoRoot(ZARN_BENCH_SOURCE_DIR, root, ZARN_BENCH_ZARN_FILE, ZARN_BENCH_MUB_FILE);

  const std::string zarn = root + "Zarn/zarn";
  std::string xdg = "XDG_RUNTIME_DIR=" + tmp;
  char* args[] = {const_cast<char*>(zarn.c_str()), const_cast<char*>("--headless"), nullptr};
  char* envp[] = {xdg.data(), nullptr};
  const pid_t pid = SpawnIn(root, args, envp);
  if (pid < 0) return 1;

  const std::string ex = root + "Exchange/";
  if (!WaitFile(ex + "Results.dat", START_TIMEOUT_S)) {
    std::cerr << "zarn did not start\n";
    kill(pid, SIGKILL);
    return 1;
  }
  fs::remove(ex + "Results.dat");

  std::vector<double> ms;
  for (int i = 0; i < commands; ++i) {
    std::ofstream(ex + "cmd.tmp") << "@RUN\r\n@EXT VERSION ZARN\r\n@END\r\n";
    const auto t0 = Clock::now();
    fs::rename(ex + "cmd.tmp", ex + "Command.dat");
    if (!WaitFile(ex + "Results.dat", 10)) {
      std::cerr << "no result for command " << i << "\n";
      break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    fs::remove(ex + "Results.dat");
    // The manager deletes the command file after the result; wait for it before the next.
    while (fs::exists(ex + "Command.dat")) std::this_thread::sleep_for(std::chrono::microseconds(POLL_US));
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    const double median = ms[ms.size() / 2];
    const double p95 = ms[std::min(ms.size() - 1, size_t(ms.size() * 95 / 100))];
    std::printf("VERSION command to complete result file: n=%zu median=%.1f ms p95=%.1f ms min=%.1f ms max=%.1f ms\n",
                ms.size(), median, p95, ms.front(), ms.back());
  }

  const double c0 = CpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(idleS));
  const double c1 = CpuSeconds(pid);
  std::printf("idle CPU over %d s: %.3f s (%.2f %% of one core)\n", idleS, c1 - c0, 100.0 * (c1 - c0) / idleS);

  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  fs::remove_all(tmp);
  return 0;
}
