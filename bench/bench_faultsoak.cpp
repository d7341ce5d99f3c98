// Fault soak of the whole chain, a shop's day: zarn on a scratch installation, its dispenser on
// COM3 mapped (through a symbolic link) to dcbsim at 38400 baud with corrupted and dropped
// replies, and a long row of host commands through zarn-host (versions, machine information,
// resets, purges, canister fills and recipes), prompts answered by each policy in turn. Spread
// over the run the controller disappears for a while (dcbsim --silent behind the link) and comes
// back, --outages times, and dcbsim is restarted behind the same link --restarts times (a new
// pseudo-terminal: the library finds its port gone and opens it again by the same path).
// Prints counters, never a verdict:
// - commands sent and results received, unanswered commands, results per code, results whose
//   output does not fit the command that was sent (a result of another command), result files
//   written by zarn (its log) against commands sent (more written than sent: double results),
//   busy files left after a result;
// - the codes of the commands sent while the controller was away;
// - the levels file against what was booked: the dispense log's lines, the refill log's fills,
//   the library's completed stroke lines (steps turned into volume through the canister's pump
//   curve; dispense and purge strokes apart) and zarn's own stroke bookings, per canister and in
//   total;
// - whether zarn is alive and still serves at the end.
//
//   bench_faultsoak [--commands N] [--recipe-every N] [--silent-s S] [--mode native|udcp|both]
//                   [--rota full|info] [--seed N] [--host-timeout S] [--keep-logs DIR]
//                   [--corrupt-rate R] [--drop-rate R] [--outages N] [--restarts N]
//
// A shop's day is the default run: 3000 commands per mode with both modes, 2 % corrupted and
// 2 % dropped replies, two outages and one restart (some hours on two cores). A longer soak
// raises --commands (the outages and restarts stay spread over the run); a quick look lowers it,
// for example --commands 150.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "IniFile.h"
#include "QIV/DcbsimProcess.h"
#include "TestInstallation.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {
// zarn's start-up reads every parameter once a day for the backup: on a faulty 38400 baud line
// under load that takes a minute or more.
constexpr int START_BOUND_MS = 300000;
constexpr int BUSY_GONE_MS = 2000;
// A command without a result: the next one waits until zarn is idle again, at most this long.
constexpr int IDLE_BOUND_MS = 600000;
constexpr int LOG_GENERATIONS = 5;
// Canister the stroke goes to: the position of the last table move to the dispensing station.
constexpr int MOVE_TYPE_DISPENSE = 0;
// Valve uses of a stroke that take colorant out of the canister (dispense, purge).
constexpr int USE_DISPENSE = 1;
constexpr int USE_PURGE = 2;

struct TOptions {
  int commands = 3000;
  int recipeEvery = 20;
  double corruptRate = 0.02;
  double dropRate = 0.02;
  int outages = 2;
  int restarts = 1;
  int silentS = 10;
  std::string mode = "both";
  std::string rota = "full";  // VERSION, MACHINE_INFO, RESET, PURGE, FILL; "info": VERSION, MACHINE_INFO
  std::string keep;
  int seed = 7;
  int hostTimeoutS = 600;
};

enum TKind { kVersion, kMachineInfo, kReset, kPurge, kFill, kRecipe };
const char* const KIND_NAMES[] = {"version", "machine_info", "reset", "purge", "fill", "recipe"};
// What one fill command adds (millilitres) to which canister, and the canister one purge empties
// a little: small amounts, so that a day of them keeps the canisters between empty and full.
constexpr int FILL_CANISTER = 3;
constexpr int FILL_ML = 5;
constexpr int PURGE_CANISTER = 4;
constexpr const char* PURGE_UDCP_ML = "0.5";

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  out.push_back(cur);
  return out;
}

std::string Unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> out;
  std::ifstream in(file, std::ios::binary);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// The lines of a rotating log, oldest generation first.
std::vector<std::string> LogLines(const std::string& folder, const std::string& base) {
  std::vector<std::string> out;
  for (int n = LOG_GENERATIONS; n >= 0; --n) {
    auto part = Lines(folder + base + "_" + std::to_string(n) + ".log");
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

int CountContaining(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) ++n;
  return n;
}

// section -> key -> value of a plain ini file.
std::map<std::string, std::map<std::string, std::string>> ReadIni(const std::string& file) {
  std::map<std::string, std::map<std::string, std::string>> out;
  std::string section;
  for (const auto& l : Lines(file)) {
    if (l.size() > 1 && l.front() == '[' && l.back() == ']') {
      section = l.substr(1, l.size() - 2);
      continue;
    }
    const size_t eq = l.find('=');
    if (eq != std::string::npos && !section.empty()) out[section][l.substr(0, eq)] = l.substr(eq + 1);
  }
  return out;
}

int SectionNumber(const std::string& section, const std::string& prefix) {
  if (section.rfind(prefix, 0) != 0) return 0;
  return std::atoi(section.c_str() + prefix.size());
}

std::map<int, double> Levels(const std::string& file) {
  std::map<int, double> out;
  for (const auto& [section, keys] : ReadIni(file)) {
    const int n = SectionNumber(section, "canister_");
    const auto it = keys.find("Amount");
    if (n > 0 && it != keys.end()) out[n] = std::atof(it->second.c_str());
  }
  return out;
}

// The dispenser file: colorant codes and pump curves (steps -> microlitres) per canister.
struct TMachine {
  std::map<std::string, int> canisterOfCode;
  std::map<int, std::string> codeOfCanister;
  std::map<int, std::vector<std::pair<double, double>>> curves;

  // A recipe line names its colorant by code, or its canister as "#" and the number.
  int CanisterOf(const std::string& code) const {
    if (!code.empty() && code[0] == '#') return std::atoi(code.c_str() + 1);
    const auto it = canisterOfCode.find(code);
    return it == canisterOfCode.end() ? 0 : it->second;
  }
  explicit TMachine(const std::string& file) {
    for (const auto& [section, keys] : ReadIni(file)) {
      if (int n = SectionNumber(section, "colorant_"); n > 0) {
        const auto it = keys.find("Code");
        if (it != keys.end()) {
          canisterOfCode[it->second] = n;
          codeOfCanister[n] = it->second;
        }
      }
      if (int n = SectionNumber(section, "pumpcurve_"); n > 0) {
        for (const auto& [key, value] : keys)
          if (!key.empty() && std::isdigit(static_cast<unsigned char>(key[0])))
            curves[n].emplace_back(std::atof(key.c_str()), std::atof(value.c_str()));
        std::sort(curves[n].begin(), curves[n].end());
      }
    }
  }
  // Volume of a stroke: linear between the curve's points, the outer segments extended.
  double Volume(int canister, double steps) const {
    const auto it = curves.find(canister);
    if (it == curves.end() || it->second.size() < 2) return 0;
    const auto& p = it->second;
    size_t i = 1;
    while (i + 1 < p.size() && steps > p[i].first) ++i;
    const double ds = p[i].first - p[i - 1].first;
    const double rc = ds == 0 ? 0 : (p[i].second - p[i - 1].second) / ds;
    return std::max(0.0, p[i - 1].second + rc * (steps - p[i - 1].first));
  }
};

struct TBooked {
  std::map<int, double> dispenseLog, strokes, purgeStrokes, zarn, fills;
  std::map<int, int> strokeCount;
  int logLines = 0, strokesUnfinished = 0, strokesFailed = 0;
};

// The dispense log: per line the dispensed cans, then count; "code"; millilitres ... ("," decimal).
void BookDispenseLog(const std::string& file, const TMachine& m, TBooked& b) {
  for (const auto& l : Lines(file)) {
    const auto f = Split(l, ';');
    if (f.size() < 13) continue;
    ++b.logLines;
    const int cans = std::atoi(f[9].c_str());
    const int count = std::atoi(f[12].c_str());
    for (int i = 0; i < count && 14 + 2 * static_cast<size_t>(i) < f.size(); ++i) {
      const std::string code = Unquote(f[13 + 2 * static_cast<size_t>(i)]);
      std::string ml = f[14 + 2 * static_cast<size_t>(i)];
      std::replace(ml.begin(), ml.end(), ',', '.');
      b.dispenseLog[m.CanisterOf(code)] += cans * std::atof(ml.c_str()) * 1000.0;
    }
  }
}

// The refill log: date (its decimal comma splits it), code, description, batch, millilitres as
// entered; the level grows by the dispenser's refill factor (percent) of it.
void BookRefillLog(const std::string& file, const TMachine& m, double factor, TBooked& b) {
  for (const auto& l : Lines(file)) {
    auto f = Split(l, ';');
    if (f.size() < 5) f = Split(l, ',');
    if (f.size() < 5) continue;
    b.fills[m.CanisterOf(f[f.size() - 4])] += std::atof(f.back().c_str()) * 1000.0 * factor / 100.0;
  }
}

// The library's main log of the dispenser: a stroke (16|use|steps|...) goes to the canister of the
// last table move to the dispensing station; it is done when an answer 16|0 follows.
void BookStrokeLines(const std::vector<std::string>& lines, const TMachine& m, TBooked& b) {
  const std::string sent = "TDispenser.Execute >\"", answer = "TDispenser.Execute <\"";
  int position = 0;
  bool pending = false;
  int pendingCanister = 0, pendingUse = 0;
  double pendingSteps = 0;
  for (const auto& l : lines) {
    size_t at = l.find(sent);
    if (at != std::string::npos) {
      const std::string cmd = l.substr(at + sent.size(), l.rfind('"') - at - sent.size());
      const auto f = Split(cmd, '|');
      if (f[0] == "7" && f.size() >= 4 && std::atoi(f[3].c_str()) == MOVE_TYPE_DISPENSE)
        position = std::atoi(f[2].c_str());
      if (f[0] == "16" && f.size() >= 3) {
        if (pending) ++b.strokesUnfinished;
        pending = true;
        pendingCanister = position;
        pendingUse = std::atoi(f[1].c_str());
        pendingSteps = std::atof(f[2].c_str());
      }
      continue;
    }
    at = l.find(answer);
    if (at == std::string::npos || !pending) continue;
    const auto f = Split(l.substr(at + answer.size(), l.rfind('"') - at - answer.size()), '|');
    if (f[0] != "16" || f.size() < 2) continue;
    const int result = std::atoi(f[1].c_str());
    if (result == 0) {
      pending = false;
      if (pendingUse == USE_DISPENSE || pendingUse == USE_PURGE) {
        (pendingUse == USE_DISPENSE ? b.strokes : b.purgeStrokes)[pendingCanister] +=
            m.Volume(pendingCanister, pendingSteps);
        ++b.strokeCount[pendingCanister];
      }
    } else if (result != 1 && result != 11) {
      pending = false;
      ++b.strokesFailed;
    }
  }
  if (pending) ++b.strokesUnfinished;
}

// zarn's own log: "Start Dispense <code>", then one "Dispensed Amount [ml]: x" per stroke booked;
// a host's fill adds "FillCanister Add Pump <canister>, Amount: <microlitres>" to the level (the
// refill log has the fills of the fill window only).
void BookZarnLines(const std::vector<std::string>& lines, const TMachine& m, TBooked& b) {
  const std::string start = "Start Dispense ", amount = "Dispensed Amount [ml]:", fill = "FillCanister Add Pump ";
  int canister = 0;
  for (const auto& l : lines) {
    if (const size_t f = l.find(fill); f != std::string::npos) {
      const int n = std::atoi(l.c_str() + f + fill.size());
      const size_t a = l.find("Amount:", f);
      if (a != std::string::npos) b.fills[n] += std::atof(l.c_str() + a + 7);
      continue;
    }
    size_t at = l.find(start);
    if (at != std::string::npos) {
      canister = m.CanisterOf(l.substr(at + start.size()));
      continue;
    }
    at = l.find(amount);
    if (at != std::string::npos) b.zarn[canister] += std::atof(l.c_str() + at + amount.size()) * 1000.0;
  }
}

struct TCounters {
  int sent = 0, answered = 0, unanswered = 0, busyLeft = 0, foreignResults = 0;
  int resultsWritten = 0, deletedWhileBusy = 0, doubleResults = 0;
  std::map<std::string, int> codes, awayCodes;
  // The output every successful command of a kind gives, per exchange mode.
  std::map<std::pair<std::string, TKind>, std::string> outputs;
};

class TSoak {
 public:
  TSoak(std::string bin, std::string src, const TOptions& o)
      : FBin(std::move(bin)), FSrc(std::move(src)), FOpt(o) {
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
    if (!FOpt.keep.empty()) {
      // The logs show every command with its time.
      std::error_code ec;
      fs::copy(FRoot + "Log", FOpt.keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
      std::cout << "logs kept in " << FOpt.keep << "\n";
    }
  }

  void StartSim(bool silent) {
    FSim.reset();
    std::vector<std::string> args = {"--par", FTmp.Path() + "/sim.par"};
    if (silent) {
      args.push_back("--silent");
    } else {
      args.insert(args.end(), {"--baud", "38400", "--corrupt-rate", std::to_string(FOpt.corruptRate), "--drop-rate",
                               std::to_string(FOpt.dropRate), "--seed", std::to_string(FOpt.seed + FSimStarts)});
    }
    ++FSimStarts;
    FSim = std::make_unique<TDcbsimProcess>(args);
    fs::remove(FLink);
    fs::create_symlink(FSim->Device(), FLink);
  }

  bool StartZarn(bool udcp) {
    TIniFile(FRoot + "Zarn/zarn.ini").WriteBool("UDCP", "Enable", udcp);
    FUdcp = udcp;
    FPid = SpawnIn(FRoot, {FRoot + "Zarn/zarn", "--headless"}, Env());
    if (FPid <= 0) return false;
    // Served once its request socket exists (and, native, the start-up's result is there).
    return WaitForRequestSocket(FRoot + "run", START_BOUND_MS) &&
           (udcp || WaitFor([&] { return fs::exists(FRoot + "Exchange/Results.dat"); }, START_BOUND_MS));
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

  // One command through zarn-host; the printed result file (empty when none came).
  std::string Command(const std::string& args, const std::string& policy) {
    std::string cmd;
    for (auto& e : Env()) cmd += e + " ";
    cmd += FBin + "/bin/zarn-host --settings " + FRoot + "Zarn/zarn.ini --timeout " +
           std::to_string(FOpt.hostTimeoutS) + " --answer " + policy + " --quiet " + args + " 2>&1";
    std::string out;
    RunCommand(cmd, out);
    return out;
  }

  std::string Busy() const { return FUdcp ? FRoot + "UDCP/busy.flg" : FRoot + "Exchange/Busy.flg"; }
  std::string Root() const { return FRoot; }
  std::string Tmp() const { return FTmp.Path(); }
  std::string Src() const { return FSrc; }
  const TOptions& Opt() const { return FOpt; }

 private:
  std::vector<std::string> Env() const {
    return {"ZARN_REGISTRY_FILE=" + FTmp.File("registry.ini"), "XDG_RUNTIME_DIR=" + FTmp.Path(), "LANG=C"};
  }
  TTempDir FTmp;
  std::string FBin, FSrc, FRoot, FLink;
  TOptions FOpt;
  bool FUdcp = false;
  int FSimStarts = 0;
  std::unique_ptr<TDcbsimProcess> FSim;
  pid_t FPid = -1;
};

// The value of a key of the printed result file ("RESULT=" native, "Result=" UDCP); "none" when
// the key is missing.
std::string ResultValue(const std::string& out, const std::string& key) {
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.size() > key.size() && strncasecmp(l.c_str(), (key + "=").c_str(), key.size() + 1) == 0)
      return l.substr(key.size() + 1);
  }
  return "none";
}

void Run(TSoak& soak, bool udcp, TCounters& c) {
  const TOptions& o = soak.Opt();
  const std::string name = udcp ? "udcp" : "native";
  soak.StartSim(false);
  if (!soak.StartZarn(udcp)) {
    std::cout << name << ": zarn did not start\n" << std::flush;
    soak.StopZarn();
    return;
  }
  std::cout << name << ": zarn started\n" << std::flush;
  const std::string logDir = soak.Root() + "Log/";
  const auto zarnBefore = LogLines(logDir, "zarn");
  const int writtenBefore = CountContaining(zarnBefore, "Snipplet of the result file");
  const int deletedBefore = CountContaining(zarnBefore, "while dispenser is busy");
  const std::string ex = soak.Src() + "/examples/commands/" + (udcp ? "udcp/" : "native/");
  struct TCmd {
    TKind kind;
    std::string args;
  };
  std::vector<TCmd> rota = {{kVersion, "--command \"VERSION" + std::string(udcp ? "" : " ZARN") + "\""},
                            {kMachineInfo, "--command \"MACHINE_INFO CANISTERCOUNT\""}};
  if (o.rota == "full") {
    rota.push_back({kReset, "--command \"" + std::string(udcp ? "RESET HARD" : "RESET SOFT") + "\""});
    // Purge and fill as command files of the host's own layout.
    const std::string purge = soak.Tmp() + "/" + name + "_purge.txt", fill = soak.Tmp() + "/" + name + "_fill.txt";
    TTempDir::Write(purge, udcp ? "@RUN\r\n@EXT PURGEVOL " + std::to_string(PURGE_CANISTER) + " " + PURGE_UDCP_ML +
                                      "\r\n@END\r\n"
                                : "@RUN\r\n@EXT PURGE " + std::to_string(PURGE_CANISTER) + "\r\n@END\r\n");
    TTempDir::Write(fill, "@RUN\r\n@EXT FILLCANISTER ADD " + std::to_string(FILL_CANISTER) + " " +
                              std::to_string(FILL_ML) + "\r\n@END\r\n");
    rota.push_back({kPurge, "--file " + purge});
    rota.push_back({kFill, "--file " + fill});
  }
  const TCmd recipe = {kRecipe, "--file " + ex + (udcp ? "recipe_canisters.dat" : "recipe_shots.txt")};
  // Outages and restarts spread evenly over the run, in turn (an outage first).
  std::map<int, bool> events;  // command index -> true: outage, false: restart
  const int eventCount = std::max(0, o.outages) + std::max(0, o.restarts);
  for (int e = 0, outages = 0, restarts = 0; e < eventCount; ++e) {
    const bool outage = restarts >= o.restarts || (outages < o.outages && outages <= restarts);
    (outage ? outages : restarts)++;
    events[o.commands * (e + 1) / (eventCount + 1)] = outage;
  }
  // While the controller is away a host that answers every time-out with Retry waits as long
  // as it keeps doing so: those commands are answered with Cancel.
  bool away = false;
  int sentThisRun = 0;
  auto one = [&](int i) {
    const bool isRecipe = o.recipeEvery > 0 && (i + 1) % o.recipeEvery == 0;
    const TCmd& cmd = isRecipe ? recipe : rota[static_cast<size_t>(i) % rota.size()];
    // Retry and cancel in turn; a recipe is let through (Cancel would answer its progress
    // message's Abort button and no stroke would be booked).
    const std::string policy = !away && (isRecipe || (i / 2) % 2 == 0) ? "yes" : "cancel";
    ++c.sent;
    ++sentThisRun;
    const std::string out = soak.Command(cmd.args, policy);
    const std::string code = ResultValue(out, "Result");
    if (code == "none") {
      ++c.unanswered;
      std::cout << name << ": no result for " << cmd.args << " (answer " << policy << "): " << out << "\n";
      // The next command waits for the manager to be idle, so one lost result stays one.
      WaitFor([&] { return !fs::exists(soak.Busy()); }, IDLE_BOUND_MS);
    } else {
      ++c.answered;
      if (code == "0") {
        // Every successful command of one kind gives the same output; another one is the result
        // of a different command.
        const std::string output = ResultValue(out, "Output");
        auto [it, first] = c.outputs.emplace(std::make_pair(name, cmd.kind), output);
        if (!first && it->second != output) {
          ++c.foreignResults;
          std::cout << name << ": " << KIND_NAMES[cmd.kind] << " answered with output " << output << " instead of "
                    << it->second << "\n";
        }
      }
    }
    ++c.codes[name + " " + KIND_NAMES[cmd.kind] + " " + code];
    if (away) ++c.awayCodes[name + " " + KIND_NAMES[cmd.kind] + " " + code];
    // The busy file goes right after the result is written: one left for long is a fault.
    if (!WaitFor([&] { return !fs::exists(soak.Busy()); }, BUSY_GONE_MS)) ++c.busyLeft;
  };
  for (int i = 0; i < o.commands; ++i) {
    const auto event = events.find(i);
    if (event != events.end() && !event->second) {
      // dcbsim ends and a new one answers behind the same link.
      soak.StartSim(false);
      std::cout << name << ": dcbsim restarted behind the same port before command " << i << "\n";
    }
    if (event != events.end() && event->second && o.silentS > 0) {
      // The controller disappears: commands of that time are answered with a code.
      soak.StartSim(true);
      away = true;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(o.silentS);
      int j = 0;
      while (std::chrono::steady_clock::now() < until) one(j++);
      away = false;
      soak.StartSim(false);
      std::cout << name << ": " << j << " commands while the controller was away\n";
    }
    one(i);
    if ((i + 1) % 100 == 0) std::cout << name << ": " << i + 1 << " commands done\n" << std::flush;
  }
  ++c.sent;
  ++sentThisRun;
  const std::string lastOut = soak.Command(rota[0].args, "yes");
  const std::string last = ResultValue(lastOut, "Result");
  if (last == "none") ++c.unanswered;
  else ++c.answered;
  std::cout << name << ": alive at the end " << (soak.Alive() ? "yes" : "no") << ", serving (VERSION answered "
            << last << ")\n";
  soak.StopZarn();
  const auto zarnAfter = LogLines(logDir, "zarn");
  const int written = CountContaining(zarnAfter, "Snipplet of the result file") - writtenBefore;
  c.resultsWritten += written;
  c.doubleResults += std::max(0, written - sentThisRun);
  c.deletedWhileBusy += CountContaining(zarnAfter, "while dispenser is busy") - deletedBefore;
  std::cout << name << ": commands sent " << sentThisRun << ", result files written by zarn " << written << "\n"
            << std::flush;
}

void PrintReconciliation(const std::string& root, const std::map<int, double>& before) {
  const TMachine m(root + "dispensers/demo.ini");
  const auto after = Levels(root + "dispensers/demo.levels");
  const auto general = ReadIni(root + "dispensers/demo.ini")["General"];
  double factor = 100;
  for (const auto& [key, value] : general)
    if (strcasecmp(key.c_str(), "RefillFactor") == 0) factor = std::atof(value.c_str());
  TBooked b;
  BookDispenseLog(root + "Log/DispenseLog.txt", m, b);
  BookRefillLog(root + "dispensers/demo_refill.csv", m, factor, b);
  BookStrokeLines(LogLines(root + "Log/", "demo"), m, b);
  BookZarnLines(LogLines(root + "Log/", "zarn"), m, b);
  std::set<int> canisters;
  for (const auto* map : {&b.dispenseLog, &b.strokes, &b.purgeStrokes, &b.zarn, &b.fills})
    for (const auto& [n, v] : *map)
      if (v != 0) canisters.insert(n);
  for (const auto& [n, v] : before)
    if (after.count(n) && after.at(n) != v) canisters.insert(n);
  auto at = [](const std::map<int, double>& map, int n) {
    const auto it = map.find(n);
    return it == map.end() ? 0.0 : it->second;
  };
  std::cout << "levels (microlitres): dispense log lines " << b.logLines << ", strokes without an end "
            << b.strokesUnfinished << ", strokes ended with an error " << b.strokesFailed << "\n"
            << "  taken = level before - level after + filled; it should equal the strokes (dispense and purge)\n"
            << "  and zarn's bookings; the dispense log covers the recipes and the native purges\n";
  std::cout << std::fixed << std::setprecision(1) << "  canister code        taken       filled  dispense-log"
            << "  disp-strokes(n)  purge-strokes   zarn-booked  taken-strokes  taken-zarn      log-strokes\n";
  double tTaken = 0, tFill = 0, tLog = 0, tDisp = 0, tPurge = 0, tZarn = 0;
  for (int n : canisters) {
    const double fill = at(b.fills, n);
    const double taken = at(before, n) - at(after, n) + fill;
    const double log = at(b.dispenseLog, n), disp = at(b.strokes, n), purge = at(b.purgeStrokes, n),
                 zarn = at(b.zarn, n);
    const auto code = m.codeOfCanister.count(n) ? m.codeOfCanister.at(n) : "?";
    std::cout << "  " << std::setw(8) << n << " " << std::setw(5) << code << std::setw(13) << taken << std::setw(13)
              << fill << std::setw(14) << log << std::setw(12) << disp << "(" << std::setw(4)
              << (b.strokeCount.count(n) ? b.strokeCount.at(n) : 0) << ")" << std::setw(15) << purge << std::setw(14)
              << zarn << std::setw(15) << taken - disp - purge << std::setw(12) << taken - zarn << std::setw(17)
              << log - disp - purge << "\n";
    tTaken += taken;
    tFill += fill;
    tLog += log;
    tDisp += disp;
    tPurge += purge;
    tZarn += zarn;
  }
  std::cout << "     total      " << std::setw(13) << tTaken << std::setw(13) << tFill << std::setw(14) << tLog
            << std::setw(18) << tDisp << std::setw(15) << tPurge << std::setw(14) << tZarn << std::setw(15)
            << tTaken - tDisp - tPurge << std::setw(12) << tTaken - tZarn << std::setw(17) << tLog - tDisp - tPurge
            << "\n";
  std::cout.unsetf(std::ios::fixed);
}
}  // namespace

int main(int argc, char** argv) {
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--commands" && more) o.commands = std::atoi(argv[++i]);
    else if (a == "--recipe-every" && more) o.recipeEvery = std::atoi(argv[++i]);
    else if (a == "--silent-s" && more) o.silentS = std::atoi(argv[++i]);
    else if (a == "--mode" && more) o.mode = argv[++i];
    else if (a == "--rota" && more) o.rota = argv[++i];
    else if (a == "--seed" && more) o.seed = std::atoi(argv[++i]);
    else if (a == "--host-timeout" && more) o.hostTimeoutS = std::atoi(argv[++i]);
    else if (a == "--keep-logs" && more) o.keep = argv[++i];
    else if (a == "--corrupt-rate" && more) o.corruptRate = std::atof(argv[++i]);
    else if (a == "--drop-rate" && more) o.dropRate = std::atof(argv[++i]);
    else if (a == "--outages" && more) o.outages = std::atoi(argv[++i]);
    else if (a == "--restarts" && more) o.restarts = std::atoi(argv[++i]);
    else {
      std::cerr << "usage: bench_faultsoak [--commands N] [--recipe-every N] [--silent-s S] "
                   "[--mode native|udcp|both] [--rota full|info] [--seed N] [--host-timeout S] [--keep-logs DIR] "
                   "[--corrupt-rate R] [--drop-rate R] [--outages N] [--restarts N]\n";
      return 2;
    }
  }
  if ((o.mode != "native" && o.mode != "udcp" && o.mode != "both") || (o.rota != "full" && o.rota != "info")) {
    std::cerr << "bench_faultsoak: --mode is native, udcp or both; --rota is full or info\n";
    return 2;
  }
  const std::string bin = Env("ZARN_BINARY_DIR", ZARN_BENCH_BINARY_DIR);
  const std::string src = Env("ZARN_SOURCE_DIR", ZARN_BENCH_SOURCE_DIR);
  TSoak soak(bin, src, o);
  const std::string levels = soak.Root() + "dispensers/demo.levels";
  const auto before = Levels(levels);
  TCounters c;
  const auto t0 = std::chrono::steady_clock::now();
  if (o.mode != "udcp") Run(soak, false, c);
  if (o.mode != "native") Run(soak, true, c);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::cout << "commands sent " << c.sent << ", results received " << c.answered << ", unanswered " << c.unanswered
            << ", result files written by zarn " << c.resultsWritten << ", double results (written beyond sent) "
            << c.doubleResults << ", results of another command " << c.foreignResults << ", command files removed by the busy check " << c.deletedWhileBusy
            << ", busy file left after a result " << c.busyLeft << ", " << secs << " s\n";
  for (const auto& [code, n] : c.codes) std::cout << "  result " << code << ": " << n << "\n";
  for (const auto& [code, n] : c.awayCodes) std::cout << "  while the controller was away, result " << code << ": " << n << "\n";
  for (const auto& [kind, output] : c.outputs)
    std::cout << "  output of a successful " << kind.first << " " << KIND_NAMES[kind.second] << ": " << output << "\n";
  PrintReconciliation(soak.Root(), before);
  return 0;
}
