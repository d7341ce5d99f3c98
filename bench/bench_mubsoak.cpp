// Fault soak of the device library alone: libmub.so loaded with dlopen as the manager loads it,
// its dispenser on COM1 mapped to dcbsim at 38400 baud with corrupted and dropped replies, and a
// long row of text commands whose right answers are known from the simulated controller:
// parameter reads of fixed values, reads of an identifier the controller does not have, the
// table position and sensor word, the status, and a parameter written and read back.
// Every answer is counted per kind as correct, as a link error code (the command's first field
// with 11, or with 1 when a reply arrived damaged) or as wrong; a wrong answer is printed.
// Prints counters, never a verdict.
//
//   bench_mubsoak [--exchanges N] [--corrupt-rate R] [--drop-rate R] [--seed N]
#include <chrono>
#include <cstdlib>
#include <functional>
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Mub/MubLibrary.h"
#include "QIV/DcbsimProcess.h"

namespace {
constexpr int WRONG_SHOWN = 20;
// A parameter that the soak writes and reads back (stirring time of canister 1), and the range
// of values written (the controller keeps the low 16 bits of what it is sent).
constexpr int WRITTEN_ID = 89;
constexpr int WRITTEN_INDEX = 1;
constexpr int WRITTEN_MODULO = 60000;

struct TCounts {
  long correct = 0, timeout = 0, damaged = 0, wrong = 0;
};

struct TKind {
  std::string name;
  std::function<std::string()> command;
  // The right answers of the simulated controller at this moment.
  std::function<std::vector<std::string>()> expected;
};
}  // namespace

int main(int argc, char** argv) {
  long exchanges = 10000;
  std::string corrupt = "0.05", drop = "0.05", seed = "11";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--exchanges" && more) exchanges = std::atol(argv[++i]);
    else if (a == "--corrupt-rate" && more) corrupt = argv[++i];
    else if (a == "--drop-rate" && more) drop = argv[++i];
    else if (a == "--seed" && more) seed = argv[++i];
    else {
      std::cerr << "usage: bench_mubsoak [--exchanges N] [--corrupt-rate R] [--drop-rate R] [--seed N]\n";
      return 2;
    }
  }
  TMubLibrary lib;
  if (!lib.Loaded()) {
    std::cerr << "libmub.so not loadable: " << lib.Error() << "\n";
    return 1;
  }
  TMubRoot root;
  TDcbsimProcess sim({"--par", root.File("sim.par"), "--baud", "38400", "--corrupt-rate", corrupt, "--drop-rate", drop,
                      "--seed", seed});
  if (sim.Device().empty()) {
    std::cerr << "dcbsim did not start\n";
    return 1;
  }
  root.MapPorts({{1, sim.Device()}});
  root.Config("soak.ini", "[MUB]\nComport=1\nSHOW_PCS=0\n");
  if (lib.Init(root.Path().c_str()) != 0) {
    std::cerr << "Init failed\n";
    return 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const int id = lib.RegisterDispenser("soak.ini");
  if (id <= 0) {
    std::cerr << "RegisterDispenser failed: " << id << "\n";
    return 1;
  }
  const double registerS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  long written = 0;  // the value last sent to the written parameter
  bool writtenOnce = false;
  // Values the written parameter may hold: a write answered with a link error may not have
  // been sent at all (before the start-up exchange has succeeded nothing is sent).
  std::vector<std::string> readBack;
  auto fixed = [](const std::string& name, const std::string& cmd, const std::string& answer) {
    return TKind{name, [cmd] { return cmd; }, [answer] { return std::vector<std::string>{answer}; }};
  };
  std::vector<TKind> kinds = {
      fixed("serial number", "4|41|0", "4|0|99999999"),
      fixed("program version", "4|43|0", "4|0|99999"),
      fixed("program version index 2", "4|43|2", "4|0|99999"),
      fixed("pump count", "4|59|0", "4|0|18"),
      fixed("canister count", "4|80|0", "4|0|18"),
      fixed("stroke max steps", "4|117|0", "4|0|10368"),
      fixed("fixed value 999", "4|999|0", "4|0|230000"),
      fixed("unknown parameter", "GET_PARAMETER|500|0", "GET_PARAMETER|E_PARAM_INDEX|0"),
      fixed("table position and sensors", "8|0", "8|0|0|61"),
      // No process is started: the status is that of the start-up reset, running or done.
      {"status", [] { return std::string("3"); }, [] { return std::vector<std::string>{"1|0", "1|1"}; }},
      {"parameter write", [&] { return "5|" + std::to_string(WRITTEN_ID) + "|" + std::to_string(WRITTEN_INDEX) + "|" +
                                       std::to_string(written = (written + 7) % WRITTEN_MODULO); },
       [] { return std::vector<std::string>{"5|0"}; }},
      // A write arrives even when its reply is lost: the value read is the last one sent.
      {"parameter read back",
       [] { return "4|" + std::to_string(WRITTEN_ID) + "|" + std::to_string(WRITTEN_INDEX); },
       [&] { return readBack; }},
  };
  std::map<std::string, TCounts> counts;
  int shown = 0;
  const auto t1 = std::chrono::steady_clock::now();
  for (long n = 0; n < exchanges; ++n) {
    const TKind& kind = kinds[static_cast<size_t>(n) % kinds.size()];
    const std::string command = kind.command();
    if (kind.name == "parameter write") writtenOnce = true;
    if (kind.name == "parameter read back" && !writtenOnce) continue;
    const std::string answer = lib.Run(id, command.c_str());
    const std::string first = command.substr(0, command.find('|'));
    TCounts& c = counts[kind.name];
    bool right = false;
    for (const auto& e : kind.expected()) right = right || answer == e;
    if (right) ++c.correct;
    else if (answer == first + "|11") ++c.timeout;
    else if (answer == first + "|1") ++c.damaged;
    else {
      ++c.wrong;
      if (shown++ < WRONG_SHOWN) std::cout << "wrong answer to " << command << ": " << answer << "\n";
    }
    if (kind.name == "parameter write") {
      if (right) readBack.clear();
      readBack.push_back("4|0|" + std::to_string(written));
    }
    if ((n + 1) % 2000 == 0) std::cout << n + 1 << " exchanges done\n" << std::flush;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  lib.UnregisterDispenser(id);

  TCounts total;
  std::cout << "registration (start-up exchange and parameter backups) " << registerS << " s; " << exchanges
            << " exchanges in " << secs << " s; corrupt rate " << corrupt << ", drop rate " << drop << "\n";
  std::cout << std::left << std::setw(28) << "kind" << std::right << std::setw(9) << "correct" << std::setw(9)
            << "|11" << std::setw(9) << "|1" << std::setw(9) << "wrong" << "\n";
  for (const auto& [name, c] : counts) {
    std::cout << std::left << std::setw(28) << name << std::right << std::setw(9) << c.correct << std::setw(9)
              << c.timeout << std::setw(9) << c.damaged << std::setw(9) << c.wrong << "\n";
    total.correct += c.correct;
    total.timeout += c.timeout;
    total.damaged += c.damaged;
    total.wrong += c.wrong;
  }
  std::cout << std::left << std::setw(28) << "total" << std::right << std::setw(9) << total.correct << std::setw(9)
            << total.timeout << std::setw(9) << total.damaged << std::setw(9) << total.wrong << "\n";
  return 0;
}
