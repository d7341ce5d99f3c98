// Command pickup of the whole manager as a host sees it: zarn --headless on a scratch demo
// installation (in-process simulated controller), a host that writes its next VERSION command
// as soon as it has the result of the last one (command under a temporary name, renamed over
// its name; in UDCP mode then the signal), and an idle stretch with nothing to do. Prints
// figures, never a verdict: median, 95th percentile and largest time from the command file to
// the complete result, commands per second, and zarn's processor time while idle (from
// /proc/PID/stat).
//
//   bench_pickup [--commands N] [--idle-s S] [--mode native|udcp|both] [--zarn FILE]
//                [--events on|off]
// --zarn runs another build of the manager (its libmub.so is this build's); --events off
// starts it with file events switched off.
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "IniFile.h"
#include "TestInstallation.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {
constexpr int START_BOUND_MS = 20000;
constexpr int RESULT_BOUND_MS = 10000;
constexpr int STOP_BOUND_MS = 10000;
// Time for the start-up's tail (automatic tasks, first polls) before the idle stretch counts.
constexpr int SETTLE_MS = 2000;
// The host's own look at the folder when no event came (events do not reach every folder).
constexpr int HOST_RECHECK_MS = 5;

bool Exists(const std::string& f) { return access(f.c_str(), F_OK) == 0; }

// Written under a temporary name and renamed over the name, as a careful host does.
bool WriteAtomically(const std::string& file, const std::string& text) {
  const std::string tmp = file + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), file.c_str()) == 0;
}

// Processor time (user + system) of a process in clock ticks; -1 when it cannot be read.
long long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Fields after the name start at 3 (state); utime is field 14, stime 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

// Processor time of all threads in nanoseconds (scheduler statistics) and their voluntary
// context switches (how often they went to sleep: each idle wake-up is one).
struct TThreadTotals {
  long long cpuNs = 0, wakeups = 0;
};
TThreadTotals ThreadTotals(pid_t pid) {
  TThreadTotals t;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream sched(e.path() / "schedstat");
    long long ns = 0;
    if (sched >> ns) t.cpuNs += ns;
    std::ifstream status(e.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) t.wakeups += std::atoll(line.c_str() + 24);
  }
  return t;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

class TBench {
 public:
  TBench(const std::string& zarn, const std::string& mub, bool udcp, bool events) : FUdcp(udcp), FEvents(events) {
    FRoot = FTmp.Path() + "/root/";
    InstallDemoRoot(ZARN_BENCH_SOURCE_DIR, FRoot, zarn, mub);
    fs::create_directories(FRoot + "UDCP");
    TTempDir::Write(FTmp.File("registry.ini"), "[SOFTWARE\\UDCP]\r\nCommandPath=" + FRoot + "UDCP\r\n");
    TIniFile(FRoot + "Zarn/zarn.ini").WriteBool("UDCP", "Enable", udcp);
    FExchange = udcp ? FRoot + "UDCP/" : FRoot + "Exchange/";
  }
  ~TBench() { Stop(); }

  bool Start() {
    std::vector<std::string> envs = {"ZARN_REGISTRY_FILE=" + FTmp.File("registry.ini"),
                                     "XDG_RUNTIME_DIR=" + FTmp.Path(), "LANG=C"};
    if (!FEvents) envs.push_back("ZARN_FILE_EVENTS=0");
    FPid = SpawnIn(FRoot, {FRoot + "Zarn/zarn", "--headless"}, envs);
    if (FPid <= 0) return false;
    return WaitForRequestSocket(FRoot + "run", START_BOUND_MS) &&
           (FUdcp || WaitFor([&] { return Exists(FRoot + "Exchange/Results.dat"); }, START_BOUND_MS));
  }

  void Stop() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    int status = 0;
    if (!WaitFor([&] { return waitpid(FPid, &status, WNOHANG) == FPid; }, STOP_BOUND_MS)) {
      kill(FPid, SIGKILL);
      waitpid(FPid, &status, 0);
    }
    FPid = -1;
  }

  // Processor share of one core over idleS seconds, in percent (from the clock ticks of
  // /proc/PID/stat, and finer from the threads' scheduler statistics), and wake-ups per second.
  struct TIdle {
    double statPct = -1, schedPct = -1, wakeupsPerS = -1;
  };
  TIdle IdleCpu(int idleS) {
    std::this_thread::sleep_for(std::chrono::milliseconds(SETTLE_MS));
    const long long before = CpuTicks(FPid);
    const TThreadTotals tBefore = ThreadTotals(FPid);
    const auto t0 = TClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleS));
    const long long after = CpuTicks(FPid);
    const TThreadTotals tAfter = ThreadTotals(FPid);
    const double s = std::chrono::duration<double>(TClock::now() - t0).count();
    TIdle r;
    if (before >= 0 && after >= 0)
      r.statPct = 100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / s;
    r.schedPct = 100.0 * static_cast<double>(tAfter.cpuNs - tBefore.cpuNs) / 1e9 / s;
    r.wakeupsPerS = static_cast<double>(tAfter.wakeups - tBefore.wakeups) / s;
    return r;
  }

  // Runs n commands back to back; the milliseconds of each from its file to its result.
  std::vector<double> Commands(int n, double& totalS, int& lost) {
    const std::string cmd = FUdcp ? TTempDir::Read(std::string(ZARN_BENCH_SOURCE_DIR) + "/examples/commands/udcp/version.dat")
                                  : "@RUN\r\n@EXT VERSION ZARN\r\n@END\r\n";
    const std::string cmdFile = FExchange + (FUdcp ? "cmd.dat" : "Command.dat");
    const std::string sigFile = FExchange + "cmd.sig";
    const std::string resFile = FExchange + (FUdcp ? "result.dat" : "Results.dat");
    const std::string resSig = FExchange + "result.sig";
    const int ino = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (ino >= 0) inotify_add_watch(ino, FExchange.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    auto ready = [&] { return FUdcp ? Exists(resSig) && Exists(resFile) : Exists(resFile); };
    std::vector<double> ms;
    lost = 0;
    const auto start = TClock::now();
    for (int i = 0; i < n; ++i) {
      unlink(resFile.c_str());
      if (FUdcp) unlink(resSig.c_str());
      if (!WriteAtomically(cmdFile, cmd) || (FUdcp && !WriteAtomically(sigFile, "\r\n"))) {
        ++lost;
        continue;
      }
      const auto t0 = TClock::now();
      bool got = false;
      while (std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - t0).count() < RESULT_BOUND_MS) {
        if (ready()) {
          got = true;
          break;
        }
        pollfd p{ino, POLLIN, 0};
        if (poll(&p, ino >= 0 ? 1 : 0, HOST_RECHECK_MS) > 0) {
          char buf[4096];
          while (read(ino, buf, sizeof buf) > 0) {
          }
        }
      }
      if (!got) {
        ++lost;
        continue;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t0).count());
    }
    totalS = std::chrono::duration<double>(TClock::now() - start).count();
    if (ino >= 0) close(ino);
    return ms;
  }

 private:
  TTempDir FTmp;
  std::string FRoot, FExchange;
  bool FUdcp, FEvents;
  pid_t FPid = -1;
};
}  // namespace

int main(int argc, char* argv[]) {
  int commands = 200, idleS = 60;
  std::string mode = "both", zarn = std::string(ZARN_BENCH_BINARY_DIR) + "/bin/zarn";
  const std::string mub = ZARN_BENCH_MUB_FILE;
  bool events = true;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--commands") commands = std::atoi(v.c_str());
    else if (a == "--idle-s") idleS = std::atoi(v.c_str());
    else if (a == "--mode") mode = v;
    else if (a == "--zarn") zarn = v;
    else if (a == "--events") events = v != "off";
    else {
      std::cerr << "usage: bench_pickup [--commands N] [--idle-s S] [--mode native|udcp|both] [--zarn FILE] [--events on|off]\n";
      return 64;
    }
  }
  std::cout << "zarn: " << zarn << (events ? "" : " (file events off)") << "\n";
  for (bool udcp : {false, true}) {
    if (mode != "both" && mode != (udcp ? "udcp" : "native")) continue;
    TBench b(zarn, mub, udcp, events);
    if (!b.Start()) {
      std::cout << (udcp ? "udcp" : "native") << ": zarn did not start\n";
      continue;
    }
    if (idleS > 0) {
      const auto idle = b.IdleCpu(idleS);
      std::printf("%-6s idle over %d s: cpu %.3f %% of a core (stat), %.4f %% (schedstat), %.1f wake-ups/s\n",
                  udcp ? "udcp" : "native", idleS, idle.statPct, idle.schedPct, idle.wakeupsPerS);
    }
    double totalS = 0;
    int lost = 0;
    const std::vector<double> ms = b.Commands(commands, totalS, lost);
    std::printf("%-6s VERSION x%d: median %.1f ms, p95 %.1f ms, max %.1f ms, %.1f commands/s, %d unanswered\n",
                udcp ? "udcp" : "native", commands, Percentile(ms, 0.5), Percentile(ms, 0.95), Percentile(ms, 1.0),
                totalS > 0 ? static_cast<double>(ms.size()) / totalS : 0.0, lost);
  }
  return 0;
}
