// Dispensing end to end: the zarn program with libmub.so on its simulated controller in a
// scratch installation, driven by zarn-host through the exchange files in silent mode (the
// host answers the prompts). Each command is checked through the result file, the levels file,
// the dispense log and the exact stroke lines in the device library's log. The simulated
// machine has 4 canisters, no table motor and no can sensor, so that the table is turned "by
// hand" (a prompt) instead of 2-second moves. These tests run real processes and wait briefly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "DispenserComponents.h"
#include "Dispenser.h"
#include "EventLoop.h"
#include "IniFile.h"
#include "ORVANE_PROTOCOL.h"
#include "QivSerialDemo.h"
#include "TestInstallation.h"
#include "common/TempDir.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {
constexpr int SIM_CANISTERS = 4;

using Strings = std::vector<std::string>;

Strings Lines(const std::string& path) {
  Strings out;
  std::ifstream in(path, std::ios::binary);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// One installation and one running manager per suite (the simulated controller needs 3 s to
// start); the tests of a suite run one command each.
class DispEndToEnd : public ::testing::Test {
 protected:
  // beforeStart: changes to the installation before zarn starts.
  static void StartStation(bool udcp, const std::function<void()>& beforeStart = {}) {
    tmp = std::make_unique<TTempDir>();
    const std::string src = Env("ZARN_SOURCE_DIR", ".");
    bin = Env("ZARN_BINARY_DIR", ".");
    root = tmp->Path() + "/root/";
    InstallDemoRoot(src, root, bin + "/bin/zarn", bin + "/lib/libmub.so");
    fs::create_directories(root + "UDCP");
    TTempDir::Write(tmp->File("registry.ini"), "[SOFTWARE\\UDCP]\r\nCommandPath=" + root + "UDCP\r\n");
    {
      TIniFile s(root + "Zarn/zarn.ini");
      s.WriteBool("FLink", "SilentMode", true);
      s.WriteInteger("General", "DialogAutoHide", 1);
      s.WriteInteger("General", "CleanTime", 0);
      s.WriteBool("UDCP", "Enable", udcp);
      TIniFile d(root + "dispensers/demo.ini");
      d.WriteInteger("canisters", "Count", SIM_CANISTERS);
      for (int nr = 1; nr <= SIM_CANISTERS; ++nr) d.WriteInteger("pump_" + std::to_string(nr), "EXTRA_CLEAN", 0);
    }
    // The simulated controller's parameters, in the manager's working folder.
    {
      TManualEventLoop l;
      TQivDemoController sim(l, root + DEMO_PARAMETER_FILE_NAME);
      sim.Open();
      sim.ParameterSet(PAR_MACHINE_FEATURES, 0, FEATURES_MASK_NO_TABLE_CONTROL | FEATURES_MASK_NO_CAN_SENSOR);
      sim.ParameterSet(PAR_CANISTER_COUNT, 0, SIM_CANISTERS);
      sim.ParameterSet(PAR_PUMP_COUNT, 0, SIM_CANISTERS);
    }
    if (beforeStart) beforeStart();
    pid = SpawnIn(root, {root + "Zarn/zarn", "--headless"}, EnvList());
    ASSERT_NE(pid, -1);
    ASSERT_TRUE(WaitForRequestSocket(root + "run", LOAD_BOUND_MS))
        << "zarn " << ProcessState(pid) << "\n" << TTempDir::Read(root + "Log/zarn_0.log");
    if (!udcp) {
      ASSERT_TRUE(WaitWhileRunning([&] { return fs::exists(root + "Exchange/Results.dat"); }, pid, LOAD_BOUND_MS))
          << "zarn " << ProcessState(pid) << ", no start-up result\n" << TTempDir::Read(root + "Log/zarn_0.log");
      fs::remove(root + "Exchange/Results.dat");
    } else {
      // UDCP start-up leaves no result: the manager's log tells when the machine is ready.
      ASSERT_TRUE(WaitWhileRunning(
          [&] { return TTempDir::Read(root + "Log/zarn_0.log").find("The dispenser is ready.") != std::string::npos; },
          pid, LOAD_BOUND_MS))
          << "zarn " << ProcessState(pid) << ", not ready\n" << TTempDir::Read(root + "Log/zarn_0.log");
    }
  }
  static void StopStation() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, LOAD_BOUND_MS)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
      pid = -1;
    }
    tmp.reset();
  }
  static std::vector<std::string> EnvList() {
    return {"ZARN_REGISTRY_FILE=" + tmp->File("registry.ini"), "XDG_RUNTIME_DIR=" + tmp->Path(), "LANG=C"};
  }

  // Runs zarn-host with the command (lines separated by "\n"); returns its exit status.
  int Host(const std::string& command, std::string& out, bool udcp, int timeoutS = LOAD_BOUND_S) {
    const std::string file = tmp->File("command.txt");
    TTempDir::Write(file, command);
    std::string cmd;
    for (auto& e : EnvList()) cmd += e + " ";
    cmd += bin + "/bin/zarn-host --settings " + root + "Zarn/zarn.ini --timeout " + std::to_string(timeoutS) +
           " --answer ok --file " + file;
    if (udcp) cmd += " --udcp " + root + "UDCP";
    cmd += " 2>&1";
    return RunCommand(cmd, out);
  }

  int Level(int nr) const {
    TMemIniFile f(root + "dispensers/demo.levels");
    return f.ReadInteger("canister_" + std::to_string(nr), "Amount", -99);
  }
  // Stroke lines the device library sent since the mark.
  Strings StrokesSince(size_t mark) const {
    Strings out;
    const Strings log = Lines(root + "Log/demo_0.log");
    for (size_t i = mark; i < log.size(); ++i) {
      const auto p = log[i].find("Execute >\"16|");
      if (p != std::string::npos) out.push_back(log[i].substr(p + 10, log[i].rfind('"') - p - 10));
    }
    return out;
  }
  size_t LogMark() const { return Lines(root + "Log/demo_0.log").size(); }
  size_t DispenseLogLines() const { return Lines(root + "Log/DispenseLog.txt").size(); }
  // The exact stroke line for a volume from a canister of the installation.
  std::string StrokeLine(int nr, int use, double vol) const {
    auto list = CreateIniBased<TCanisters>(root + "dispensers/demo.ini");
    return StrokeCommand(list->FindByID(nr)->DispenseColorant(use, vol));
  }

  static std::unique_ptr<TTempDir> tmp;
  static std::string bin, root;

 public:
  static pid_t pid;
};
std::unique_ptr<TTempDir> DispEndToEnd::tmp;
// A manager left running by an interrupted test run is ended with the test program.
struct TStationReaper {
  ~TStationReaper();
} gReaper;
std::string DispEndToEnd::bin, DispEndToEnd::root;
pid_t DispEndToEnd::pid = -1;

TStationReaper::~TStationReaper() {
  if (DispEndToEnd::pid > 0) kill(DispEndToEnd::pid, SIGKILL);
}

class NativeDispensing : public DispEndToEnd {
 protected:
  static void SetUpTestSuite() { StartStation(false); }
  static void TearDownTestSuite() { StopStation(); }
  int Run(const std::string& command, std::string& out) { return Host(command, out, false); }
};

TEST_F(NativeDispensing, RecipeOfTwoColorantsInTwoCans) {
  ASSERT_GT(pid, 0);
  const int before1 = Level(1), before2 = Level(2);
  const size_t mark = LogMark();
  const size_t logLines = DispenseLogLines();
  std::string out;
  EXPECT_EQ(Run("@RUN\r\n@UNT 1 1\r\n@LQT 2\r\n@CNT AXX 1,5 B 0.5\r\n@END\r\n", out), 0) << out;
  EXPECT_NE(out.find("RESULT=0"), std::string::npos) << out;
  EXPECT_NE(out.find("OUTPUT=2"), std::string::npos) << out;
  const std::string s1 = StrokeLine(1, UV_DISPENSE, 1500), s2 = StrokeLine(2, UV_DISPENSE, 500);
  EXPECT_EQ(StrokesSince(mark), (Strings{s1, s2, s1, s2}));
  EXPECT_EQ(Level(1), before1 - 3000);
  EXPECT_EQ(Level(2), before2 - 1000);
  EXPECT_EQ(DispenseLogLines(), logLines + 1);
}

TEST_F(NativeDispensing, PurgeOfAllCanisters) {
  ASSERT_GT(pid, 0);
  std::vector<int> before;
  for (int nr = 1; nr <= SIM_CANISTERS; ++nr) before.push_back(Level(nr));
  const size_t mark = LogMark();
  std::string out;
  EXPECT_EQ(Run("@RUN\r\n@EXT PURGE 0\r\n@END\r\n", out), 0) << out;
  EXPECT_NE(out.find("RESULT=0"), std::string::npos) << out;
  // The purge preference of 92 steps is 500 uL at 184 steps per mL.
  Strings expected;
  for (int nr = 1; nr <= SIM_CANISTERS; ++nr) expected.push_back(StrokeLine(nr, UV_PURGE, 500));
  EXPECT_EQ(StrokesSince(mark), expected);
  for (int nr = 1; nr <= SIM_CANISTERS; ++nr) EXPECT_EQ(Level(nr), before[nr - 1] - 500) << nr;
}

TEST_F(NativeDispensing, FillAddAndSetThenEmpty) {
  ASSERT_GT(pid, 0);
  std::string out;
  const int before = Level(3);
  EXPECT_EQ(Run("@RUN\r\n@EXT FILLCANISTER ADD 3 500\r\n@END\r\n", out), 0) << out;
  EXPECT_NE(out.find("RESULT=0"), std::string::npos) << out;
  EXPECT_EQ(Level(3), before + 500);
  EXPECT_EQ(Run("@RUN\r\n@EXT FILLCANISTER SET 4 1000\r\n@END\r\n", out), 0) << out;
  EXPECT_EQ(Level(4), 1000);
  // Emptying: 1.1 times the largest stroke in two equal strokes, then two tiny ones.
  const size_t mark = LogMark();
  EXPECT_EQ(Run("@RUN\r\n@EXT EMPTY 4\r\n@END\r\n", out), 0) << out;
  EXPECT_NE(out.find("RESULT=0"), std::string::npos) << out;
  auto list = CreateIniBased<TCanisters>(root + "dispensers/demo.ini");
  const double each = 1.1 * list->FindByID(4)->MaxStrokeVol_uL() / 2;
  const std::string big = StrokeLine(4, UV_DISPENSE, each), tiny = StrokeLine(4, UV_DISPENSE, 0.25);
  EXPECT_EQ(StrokesSince(mark), (Strings{big, big, tiny, tiny}));
  EXPECT_EQ(Level(4), 0);
}

TEST_F(NativeDispensing, CleanOneCanister) {
  ASSERT_GT(pid, 0);
  const size_t mark = LogMark();
  std::string out;
  EXPECT_EQ(Run("@RUN\r\n@EXT CLEAN 2\r\n@END\r\n", out), 0) << out;
  EXPECT_NE(out.find("RESULT=0"), std::string::npos) << out;
  // At least 5 s of cleaning: the controller is asked for 10.
  const Strings log = Lines(root + "Log/demo_0.log");
  int start = 0, stop = 0;
  for (size_t i = mark; i < log.size(); ++i) {
    if (log[i].find("Execute >\"11|10\"") != std::string::npos) ++start;
    if (log[i].find("Execute >\"11|0\"") != std::string::npos) ++stop;
  }
  EXPECT_EQ(start, 1);
  EXPECT_EQ(stop, 1);
}

class UDCPDispensing : public DispEndToEnd {
 protected:
  static void SetUpTestSuite() { StartStation(true); }
  static void TearDownTestSuite() { StopStation(); }
  int Run(const std::string& command, std::string& out) { return Host(command, out, true); }
};

TEST_F(UDCPDispensing, RecipeOfThreeColorantsInTwoCans) {
  ASSERT_GT(pid, 0);
  const int before2 = Level(2), before3 = Level(3), before4 = Level(4);
  const size_t mark = LogMark();
  const size_t logLines = DispenseLogLines();
  std::string out;
  EXPECT_EQ(Run("@RUN\r\n@UNT 1 1\r\n@LQT 2\r\n@CNT D 0.4 B 0.3 C 0.2\r\n@END\r\n", out), 0) << out;
  EXPECT_NE(out.find("Result=0"), std::string::npos) << out;
  const std::string s2 = StrokeLine(2, UV_DISPENSE, 300), s3 = StrokeLine(3, UV_DISPENSE, 200),
                    s4 = StrokeLine(4, UV_DISPENSE, 400);
  EXPECT_EQ(StrokesSince(mark), (Strings{s2, s3, s4, s2, s3, s4}));
  EXPECT_EQ(Level(2), before2 - 600);
  EXPECT_EQ(Level(3), before3 - 400);
  EXPECT_EQ(Level(4), before4 - 800);
  EXPECT_EQ(DispenseLogLines(), logLines + 1);
}

// A kill at any moment of a recipe: the levels file stays readable and holds every stroke the
// controller confirmed (at most the stroke in flight is missing), and the dispense log holds
// only whole lines.
class KilledDispensing : public DispEndToEnd {
 protected:
  static void SetUpTestSuite() { StartStation(false); }
  static void TearDownTestSuite() { StopStation(); }
};

TEST_F(KilledDispensing, KillDuringARecipeLeavesWholeLevelsAndLog) {
  ASSERT_GT(pid, 0);
  std::vector<int> before;
  for (int nr = 1; nr <= SIM_CANISTERS; ++nr) before.push_back(Level(nr));
  const size_t mark = LogMark();
  std::string out;
  // 4 colorants in 2 cans: 8 strokes of about a second; the manager dies once the third stroke
  // has gone out.
  // The host answers the prompts until the manager is gone; a result file written in its place
  // then ends the host's wait.
  std::thread host([&] { Host("@RUN\r\n@UNT 1 1\r\n@LQT 2\r\n@CNT AXX 1 B 1 C 1 D 1\r\n@END\r\n", out, false); });
  constexpr size_t KILL_AT_STROKE = 3;
  const bool reached =
      WaitWhileRunning([&] { return StrokesSince(mark).size() >= KILL_AT_STROKE; }, pid, LOAD_BOUND_MS);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
  TTempDir::Write(root + "Exchange/Results.dat", "[General]\r\nRESULT=-1\r\n");
  host.join();
  ASSERT_TRUE(reached) << "stroke " << KILL_AT_STROKE << " never went out: " << out;
  // Strokes that went out, per canister (in canister order, one per line).
  std::map<int, int> sent;
  const Strings strokes = StrokesSince(mark);
  ASSERT_FALSE(strokes.empty()) << out;
  // One stroke per line, the lines in canister order in each can (pumps with the same settings
  // send the same line, so the position tells the canister).
  for (size_t k = 0; k < strokes.size(); ++k) {
    const int nr = static_cast<int>(k % SIM_CANISTERS) + 1;
    EXPECT_EQ(strokes[k], StrokeLine(nr, UV_DISPENSE, 1000)) << k;
    ++sent[nr];
  }
  int missing = 0;
  for (int nr = 1; nr <= SIM_CANISTERS; ++nr) {
    const int level = Level(nr);
    ASSERT_NE(level, -99) << "levels file unreadable";
    const int booked = (before[nr - 1] - level) / 1000;
    EXPECT_TRUE(booked == sent[nr] || booked == sent[nr] - 1) << nr << ": " << booked << " of " << sent[nr];
    missing += sent[nr] - booked;
    EXPECT_EQ((before[nr - 1] - level) % 1000, 0) << nr;
  }
  EXPECT_LE(missing, 1) << ::testing::PrintToString(strokes);

  const std::string log = TTempDir::Read(root + "Log/DispenseLog.txt");
  if (!log.empty()) {
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  }
}

}  // namespace

// Label printing on, automatic: gLabels' batch program and lp are recording scripts, which a
// control file beside them makes fail or hang.
class PrintDispensing : public DispEndToEnd {
 protected:
  static void SetUpTestSuite() {
    StartStation(false, [] {
      Script("merge.sh",
             "printf '%s\\n' merge \"$@\" >> \"$D/calls.txt\"\n"
             "while [ $# -gt 0 ]; do case \"$1\" in -o) shift; echo '%PDF' > \"$1\";; esac; shift; done\n");
      Script("lp.sh",
             "printf '%s\\n' lp \"$@\" >> \"$D/calls.txt\"\n"
             "[ -e \"$D/lp.fail\" ] && { echo 'lp: Error - The printer or class does not exist.' >&2; exit 1; }\n"
             "[ -e \"$D/lp.hang\" ] && exec sleep 600\n"
             "exit 0\n");
      TIniFile s(root + "Zarn/zarn.ini");
      s.WriteBool("Print", "Enable_print", true);
      s.WriteBool("Print", "Automatic_print", true);
      s.WriteString("Print", "Template", "can-label.glabels");
      s.WriteString("Print", "Printer", "Label_2");
      s.WriteInteger("Print", "Copy_count", 2);
      s.WriteString("Print", "MergeProgram", tmp->File("merge.sh"));
      s.WriteString("Print", "PrintProgram", tmp->File("lp.sh"));
    });
  }
  static void TearDownTestSuite() { StopStation(); }
  static void Script(const std::string& name, const std::string& body) {
    TTempDir::Write(tmp->File(name), "#!/bin/sh\nD='" + tmp->Path() + "'\n" + body);
    fs::permissions(tmp->File(name), fs::perms::owner_all);
  }
  int Run(const std::string& command, std::string& out) { return Host(command, out, false); }
  Strings Calls() const { return Lines(tmp->File("calls.txt")); }
  size_t Count(const std::string& text) const {
    const std::string log = TTempDir::Read(root + "Log/zarn_0.log");
    size_t n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  }
  static constexpr const char* RECIPE = "@RUN\r\n@PRD WALL\r\n@BAS B1\r\n@UNT 1 1\r\n@CNT AXX 1,5 B 0.5\r\n@END\r\n";
};

TEST_F(PrintDispensing, ARecipeWritesTheLabelTableAndPrintsIt) {
  ASSERT_GT(pid, 0);
  const std::string labels = root + "Zarn/labels/";
  std::string out;
  EXPECT_EQ(Run("@RUN\r\n@PRD WALL\r\n@BAS B1\r\n@CLR Sunset\r\n@UNT 1 1\r\n@LQT 2\r\n"
                "@CNT AXX 1,5 B 0.5\r\n@END\r\n",
                out),
            0)
      << out;
  EXPECT_NE(out.find("RESULT=0"), std::string::npos) << out;
  EXPECT_NE(out.find("OUTPUT=2"), std::string::npos) << out;
  const Strings calls = Calls();
  ASSERT_EQ(calls.size(), 13u);
  const std::string pdf = calls[4];
  EXPECT_EQ(calls, (Strings{"merge", "-i", labels + "recipe.csv", "-o", pdf, labels + "can-label.glabels", "lp", "-d",
                            "Label_2", "-n", "2", "--", pdf}));
  // The table: the column line, then the row (the simulated controller has 2 scale decimals).
  const std::string table = TTempDir::Read(labels + "recipe.csv");
  EXPECT_EQ(table.substr(0, table.find("\r\n")),
            "\"product\",\"color_name\",\"base\",\"package\",\"date1\",\"time1\",\"datetime1\",\"colorants\","
            "\"amounts\",\"real_am\",\"result\",\"order1\"");
  for (const char* field : {"\"WALL\"", "\"Sunset\"", "\"B1\"", "\"AXX\rB\r\"", "\"1.50 ml\r0.50 ml\r\"", "\"2/2\""})
    EXPECT_NE(table.find(field), std::string::npos) << field << " in " << table;
  EXPECT_EQ(Count("Label printed"), 1u);

  // A purge prints no label.
  EXPECT_EQ(Run("@RUN\r\n@EXT PURGE 1\r\n@END\r\n", out), 0) << out;
  EXPECT_NE(out.find("RESULT=0"), std::string::npos) << out;
  EXPECT_EQ(Calls().size(), 13u);
}

TEST_F(PrintDispensing, PrintFaultsLeaveTheResultAndZarnServesTheNextCommand) {
  ASSERT_GT(pid, 0);
  const std::string labels = root + "Zarn/labels/";
  struct TFault {
    const char* name;
    std::function<void()> make, undo;
  } faults[] = {
      // The labels folder at fault twice over: no layout, and the table cannot be written.
      {"missing layout, unwritable table",
       [&] {
         fs::rename(labels + "can-label.glabels", labels + "away");
         fs::remove(labels + "recipe.csv");
         fs::create_directories(labels + "recipe.csv");
       },
       [&] {
         fs::rename(labels + "away", labels + "can-label.glabels");
         fs::remove(labels + "recipe.csv");
       }},
      {"missing printer", [&] { TTempDir::Write(tmp->File("lp.fail"), ""); }, [&] { fs::remove(tmp->File("lp.fail")); }},
      {"hanging lp", [&] { TTempDir::Write(tmp->File("lp.hang"), ""); }, [&] { fs::remove(tmp->File("lp.hang")); }},
  };
  for (const TFault& f : faults) {
    const size_t failures = Count("Label not printed") + Count("Label data not written");
    f.make();
    std::string out;
    EXPECT_EQ(Run(RECIPE, out), 0) << f.name << ": " << out;
    EXPECT_NE(out.find("RESULT=0"), std::string::npos) << f.name << ": " << out;
    EXPECT_NE(out.find("OUTPUT=1"), std::string::npos) << f.name << ": " << out;
    EXPECT_GT(Count("Label not printed") + Count("Label data not written"), failures) << f.name;
    f.undo();
  }
  EXPECT_EQ(Count("Label data not written"), 1u);
  EXPECT_EQ(Count("Label layout not found"), 1u);
  EXPECT_EQ(Count("The printer or class does not exist"), 1u);
  EXPECT_EQ(Count("Label print failed: no answer in time, stopped"), 1u);
  const size_t printed = Count("Label printed");
  std::string out;
  EXPECT_EQ(Run(RECIPE, out), 0) << out;
  EXPECT_NE(out.find("RESULT=0"), std::string::npos) << out;
  EXPECT_EQ(Count("Label printed"), printed + 1);
}
