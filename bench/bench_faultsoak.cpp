// Fault soak of the whole chain: zarn on a scratch installation, its dispenser on COM3 mapped
// (through a symbolic link) to dcbsim at 38400 baud with corrupted and dropped replies, and a
// long row of host commands through zarn-host, prompts answered by each policy in turn. In the
// middle the controller disappears for a while (dcbsim --silent behind the link) and comes back.
// Prints counters, never a verdict: sent and answered commands, results per code, busy files
// left between commands, the levels booked, whether zarn still serves at the end.
//
//   bench_faultsoak [--commands N] [--silent-s S] [--mode native|udcp|both] [--keep-logs DIR]
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "IniFile.h"
#include "QIV/DcbsimProcess.h"
#include "TestInstallation.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {
constexpr int START_BOUND_MS = 20000;
constexpr int HOST_TIMEOUT_S = 60;
constexpr int RECIPE_EVERY = 20;
constexpr int BUSY_GONE_MS = 2000;
const char* const FAULTS[] = {"--baud", "38400", "--corrupt-rate", "0.05", "--drop-rate", "0.02", "--seed", "7"};

double LevelsTotal(const std::string& file) {
  double total = 0;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("Amount=", 0) == 0) total += std::atof(l.c_str() + 7);
  return total;
}

int CountLines(const std::string& file) {
  std::ifstream in(file);
  int n = 0;
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) ++n;
  return n;
}

struct TCounters {
  int sent = 0, answered = 0, unanswered = 0, busyLeft = 0;
  std::map<std::string, int> codes;
};

class TSoak {
 public:
  TSoak(std::string bin, std::string src, std::string keepDir)
      : FBin(std::move(bin)), FSrc(std::move(src)), FKeepDir(std::move(keepDir)), FKeep(!FKeepDir.empty()) {
    FRoot = FTmp.Path() + "/root/";
    InstallDemoRoot(FSrc, FRoot, FBin + "/bin/zarn", FBin + "/lib/libmub.so");
    fs::create_directories(FRoot + "UDCP");
    TTempDir::Write(FTmp.File("registry.ini"), "[SOFTWARE\\UDCP]\r\nCommandPath=" + FRoot + "UDCP\r\n");
    FLink = FTmp.Path() + "/ttyCOM3";
    TTempDir::Write(FRoot + "Config/ports.ini", "[Ports]\r\nCOM3=" + FLink + "\r\n");
    TIniFile(FRoot + "dispensers/demo.ini").WriteInteger("MUB", "Comport", 3);
    TIniFile s(FRoot + "Zarn/zarn.ini");
    s.WriteBool("FLink", "SilentMode", true);  // prompts go to the host
    s.WriteInteger("General", "DialogAutoHide", 1);
  }
  ~TSoak() {
    StopZarn();
    if (FKeep) {
      // The logs show every command with its time.
      std::error_code ec;
      fs::copy(FRoot + "Log", FKeepDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
      std::cout << "logs kept in " << FKeepDir << "\n";
    }
  }

  void StartSim(bool silent) {
    FSim.reset();
    std::vector<std::string> args = {"--par", FTmp.Path() + "/sim.par"};
    if (silent) args.push_back("--silent");
    else args.insert(args.end(), std::begin(FAULTS), std::end(FAULTS));
    FSim = std::make_unique<TDcbsimProcess>(args);
    fs::remove(FLink);
    fs::create_symlink(FSim->Device(), FLink);
  }

  bool StartZarn(bool udcp) {
    TIniFile(FRoot + "Zarn/zarn.ini").WriteBool("UDCP", "Enable", udcp);
    FUdcp = udcp;
    std::vector<std::string> args = {FRoot + "Zarn/zarn", "--headless"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs = Env();
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    FPid = SpawnIn(FRoot, argv.data(), envp.data());
    if (FPid <= 0) return false;
    // Served once its request socket exists (and, native, the start-up's result is there).
    return WaitFor(
        [&] {
          for (const auto& e : fs::directory_iterator(FTmp.Path()))
            if (e.path().extension() == ".sock") return udcp || fs::exists(FRoot + "Exchange/Results.dat");
          return false;
        },
        START_BOUND_MS);
  }
  void StopZarn() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    int status = 0;
    if (!WaitFor([&] { return waitpid(FPid, &status, WNOHANG) == FPid; }, 10000)) {
      kill(FPid, SIGKILL);
      waitpid(FPid, &status, 0);
    }
    FPid = -1;
  }
  bool Alive() const { return FPid > 0 && kill(FPid, 0) == 0; }

  // One command through zarn-host; the result code or "none".
  std::string Command(const std::string& args, const std::string& policy) {
    std::string cmd;
    for (auto& e : Env()) cmd += e + " ";
    cmd += FBin + "/bin/zarn-host --settings " + FRoot + "Zarn/zarn.ini --timeout " + std::to_string(HOST_TIMEOUT_S) +
           " --answer " + policy + " --quiet " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "none";
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    FLastOutput = out;
    for (const char* key : {"\nRESULT=", "\nResult=", "RESULT=", "Result="}) {
      const size_t at = out.find(key);
      if (at == std::string::npos) continue;
      const size_t from = at + std::strlen(key);
      return out.substr(from, out.find_first_of("\r\n", from) - from);
    }
    return "none";
  }

  const std::string& LastOutput() const { return FLastOutput; }
  std::string Busy() const { return FUdcp ? FRoot + "UDCP/busy.flg" : FRoot + "Exchange/Busy.flg"; }
  std::string Root() const { return FRoot; }
  std::string Src() const { return FSrc; }

 private:
  std::vector<std::string> Env() const {
    return {"ZARN_REGISTRY_FILE=" + FTmp.File("registry.ini"), "XDG_RUNTIME_DIR=" + FTmp.Path(), "LANG=C"};
  }
  TTempDir FTmp;
  std::string FBin, FSrc, FKeepDir, FRoot, FLink;
  bool FKeep;
  bool FUdcp = false;
  std::string FLastOutput;
  std::unique_ptr<TDcbsimProcess> FSim;
  pid_t FPid = -1;
};

void Run(TSoak& soak, bool udcp, int commands, int silentS, TCounters& c) {
  soak.StartSim(false);
  if (!soak.StartZarn(udcp)) {
    std::cout << "zarn did not start\n";
    return;
  }
  const std::string ex = soak.Src() + "/examples/commands/" + (udcp ? "udcp/" : "native/");
  const std::vector<std::string> rota = {"--command \"VERSION" + std::string(udcp ? "" : " ZARN") + "\"",
                                         "--command \"MACHINE_INFO FEATURES\"",
                                         "--command \"" + std::string(udcp ? "RESET HARD" : "RESET SOFT") + "\""};
  const std::string recipe = "--file " + ex + (udcp ? "recipe_canisters.dat" : "recipe_shots.txt");
  const int silentAt = commands / 2;
  // While the controller is away a host that answers every time-out with Retry waits as long
  // as it keeps doing so: those commands are answered with Cancel.
  bool away = false;
  auto one = [&](int i) {
    const std::string args = (i + 1) % RECIPE_EVERY == 0 ? recipe : rota[static_cast<size_t>(i) % rota.size()];
    // Retry and cancel in turn; a recipe is let through (Cancel would answer its progress
    // message's Abort button and no stroke would be booked).
    const bool isRecipe = (i + 1) % RECIPE_EVERY == 0;
    const std::string policy = !away && (isRecipe || (i / 2) % 2 == 0) ? "yes" : "cancel";
    ++c.sent;
    const std::string code = soak.Command(args, policy);
    if (code == "none") {
      ++c.unanswered;
      std::cout << "no result for " << args << " (answer " << policy << "): " << soak.LastOutput() << "\n";
    }
    else ++c.answered;
    ++c.codes[std::string(udcp ? "udcp " : "native ") + code];
    // The busy file goes right after the result is written: one left for long is a fault.
    if (!WaitFor([&] { return !fs::exists(soak.Busy()); }, BUSY_GONE_MS)) ++c.busyLeft;
  };
  for (int i = 0; i < commands; ++i) {
    if (i == silentAt && silentS > 0) {
      // The controller disappears: commands of that time are answered with a code.
      soak.StartSim(true);
      away = true;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(silentS);
      int j = 0;
      while (std::chrono::steady_clock::now() < until) one(j++);
      away = false;
      soak.StartSim(false);
      std::cout << (udcp ? "udcp" : "native") << ": " << j << " commands while the controller was away\n";
    }
    one(i);
  }
  const std::string last = soak.Command("--command \"VERSION" + std::string(udcp ? "" : " ZARN") + "\"", "yes");
  std::cout << (udcp ? "udcp" : "native") << ": alive at the end " << (soak.Alive() ? "yes" : "no")
            << ", serving (VERSION answered " << last << ")\n";
  soak.StopZarn();
}
}  // namespace

int main(int argc, char** argv) {
  int commands = 300, silentS = 10;
  std::string mode = "both";
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--commands" && i + 1 < argc) commands = std::atoi(argv[++i]);
    else if (a == "--silent-s" && i + 1 < argc) silentS = std::atoi(argv[++i]);
    else if (a == "--mode" && i + 1 < argc) mode = argv[++i];
    else if (a == "--keep-logs" && i + 1 < argc) keep = argv[++i];
    else {
      std::cerr << "usage: bench_faultsoak [--commands N] [--silent-s S] [--mode native|udcp|both] [--keep-logs DIR]\n";
      return 2;
    }
  }
  const std::string bin = Env("ZARN_BINARY_DIR", ZARN_BENCH_BINARY_DIR);
  const std::string src = Env("ZARN_SOURCE_DIR", ZARN_BENCH_SOURCE_DIR);
  TSoak soak(bin, src, keep);
  const std::string levels = soak.Root() + "dispensers/demo.levels";
  const double before = LevelsTotal(levels);
  TCounters c;
  const auto t0 = std::chrono::steady_clock::now();
  if (mode != "udcp") Run(soak, false, commands, silentS, c);
  if (mode != "native") Run(soak, true, commands, silentS, c);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double after = LevelsTotal(levels);
  std::cout << "commands sent " << c.sent << ", results received " << c.answered << ", unanswered " << c.unanswered
            << ", busy file left after a result " << c.busyLeft << ", " << secs << " s\n";
  for (const auto& [code, n] : c.codes) std::cout << "  result " << code << ": " << n << "\n";
  std::cout << "levels booked " << (before - after) / 1000.0 << " ml; dispense log lines "
            << CountLines(soak.Root() + "Log/DispenseLog.txt") << "\n";
  return 0;
}
