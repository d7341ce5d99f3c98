// A recipe cut off by kill -9 of zarn at each point of its way, on the whole station: zarn,
// libmub.so, COM3 mapped to dcbsim on a pseudo-terminal at 38400 baud, the host's side through
// zarn-host. dcbsim writes down every stroke it carried out and holds the reply to a chosen
// request until the test lets it go, so the kill lands where the row says, without a fixed
// sleep. After the restart the levels must match what the controller carried out, the dispense
// log must hold the recipe's entry once (marked as interrupted when it was), and the next
// command must be answered.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "DispenseJournal.h"
#include "EventLoop.h"
#include "IniFile.h"
#include "ORVANE_PROTOCOL.h"
#include "QIV/DcbsimProcess.h"
#include "QivSerialDemo.h"
#include "zarn/SerialStation.h"
#include "TestInstallation.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {
constexpr int START_MS = 20000;  // dcbsim's reset at start plus the start-up exchange
constexpr int POINT_MS = 30000;  // from the command to the point of the kill
constexpr int HOST_TIMEOUT_S = 40;
constexpr int CANISTERS = 4;
constexpr const char* LINE_BAUD = "38400";
// The recipe: canister 1 (AXX) 1.5 mL, then canister 2 (B) 0.5 mL, one stroke each.
constexpr const char* RECIPE = "@RUN\r\n@UNT 1 1\r\n@LQT 1\r\n@CNT AXX 1,5 B 0.5\r\n@END\r\n";
constexpr int STROKE_UL[] = {1500, 500};
constexpr const char* NEXT_COMMAND = "@RUN\r\n@EXT VERSION ZARN\r\n@END\r\n";

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

size_t Count(const std::vector<std::string>& lines, const std::string& part) {
  size_t n = 0;
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) ++n;
  return n;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Where the kill lands.
struct TPoint {
  const char* name;
  const char* hold;           // dcbsim's --hold command:n (empty: none)
  size_t strokesAtKill;       // strokes the controller carried out
  int bookedAtKill;           // strokes booked in the levels file
  const char* journalAtKill;  // the journal's strokes by state ("" none yet, "-" no journal); a
                              // booking as sent reaches it with the next step
};

void PrintTo(const TPoint& p, std::ostream* os) { *os << p.name; }

const TPoint POINTS[] = {
    {"BeforeTheFirstStroke", "14:1", 0, 0, ""},
    {"StrokeSentNotConfirmed", "16:1", 1, 0, "S"},
    {"BetweenStrokes", "15:1", 1, 1, "S"},
    {"SecondStrokeSentNotConfirmed", "16:2", 2, 1, "CS"},
    {"AfterTheLastStroke", "15:2", 2, 2, "CS"},
    {"AfterTheResult", "", 2, 2, "-"},
};

class InterruptedRecipe : public ::testing::TestWithParam<TPoint> {
 protected:
  void SetUp() override {
    const std::string src = Env("ZARN_SOURCE_DIR", ".");
    bin = Env("ZARN_BINARY_DIR", ".");
    root = tmp.Path() + "/root/";
    const std::string par = tmp.File("sim.par");
    InstallSerialStation(src, bin, root, par, CANISTERS);
    std::vector<std::string> options = {"--par", par, "--baud", LINE_BAUD, "--stroke-log", StrokeLog()};
    const std::string hold = GetParam().hold;
    if (!hold.empty()) {
      options.push_back("--hold");
      options.push_back(hold + ":" + Release());
    }
    sim = std::make_unique<TDcbsimProcess>(options);
    ASSERT_FALSE(sim->Device().empty());
    TTempDir::Write(root + "Config/ports.ini", "[Ports]\r\nCOM3=" + sim->Device() + "\r\n");
    StartZarn();
  }
  void TearDown() override {
    for (pid_t* p : {&host, &zarn})
      if (*p > 0) {
        kill(*p, SIGKILL);
        waitpid(*p, nullptr, 0);
        *p = -1;
      }
  }

  void StartZarn() {
    zarn = SpawnIn(root, {root + "Zarn/zarn", "--headless"}, EnvList());
    ASSERT_GT(zarn, 0);
    // Native start-up ends with the result of the initialisation.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Results()); }, START_MS)) << ZarnLog();
    ASSERT_EQ(TIniFile(Results()).ReadString("General", "RESULT", "<none>"), "0") << ZarnLog();
    fs::remove(Results());
  }
  static void Kill(pid_t& pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }

  std::vector<std::string> EnvList() const {
    return {"ZARN_REGISTRY_FILE=" + tmp.File("registry.ini"), "XDG_RUNTIME_DIR=" + tmp.Path(), "LANG=C"};
  }
  std::string Results() const { return root + "Exchange/Results.dat"; }
  std::string StrokeLog() const { return tmp.File("strokes.txt"); }
  std::string Release() const { return tmp.File("release"); }
  std::string Journal() const { return root + "dispensers/demo" + JOURNAL_EXTENSION; }
  std::string DispenseLog() const { return root + "Log/DispenseLog.txt"; }
  std::string ZarnLog() const {
    std::string all;
    for (const auto& e : fs::directory_iterator(root + "Log"))
      if (e.path().filename().string().rfind("zarn", 0) == 0) all += TTempDir::Read(e.path().string());
    return all;
  }
  int Level(int nr) const {
    TMemIniFile f(root + "dispensers/demo.levels");
    return f.ReadInteger("canister_" + std::to_string(nr), "Amount", -99);
  }
  size_t CarriedOut() const { return Lines(StrokeLog()).size(); }
  // Strokes of the recipe booked in the levels file (in recipe order).
  int Booked(const int before[2]) const {
    int n = 0;
    while (n < 2 && std::abs(Level(n + 1) - (before[n] - STROKE_UL[n])) <= 1) ++n;
    return n;
  }
  // The journal's strokes by state ("-" when there is none, "?" when it cannot be read).
  std::string JournalStates() const {
    if (!fs::exists(Journal())) return "-";
    TJournalContent c;
    if (!TJournalContent::Parse(TTempDir::Read(Journal()), c)) return "?";
    std::string s;
    for (const TJournalStroke& st : c.Strokes) s += static_cast<char>(st.State);
    return s;
  }

  // zarn-host in the background with the command; it prints the result into hostOut.
  void StartHost(const std::string& command) {
    const std::string file = tmp.File("command.txt");
    TTempDir::Write(file, command);
    hostOut = tmp.File("host.out");
    const std::string cmd = "exec " + bin + "/bin/zarn-host --settings " + root + "Zarn/zarn.ini --timeout " +
                            std::to_string(HOST_TIMEOUT_S) + " --answer ok --file " + file + " >" + hostOut + " 2>&1";
    host = SpawnIn(tmp.Path(), {"/bin/sh", "-c", cmd}, EnvList());
    ASSERT_GT(host, 0);
  }
  int WaitHost() {
    int status = 0;
    if (!WaitFor([&] { return waitpid(host, &status, WNOHANG) == host; }, (HOST_TIMEOUT_S + 5) * 1000)) return -1;
    host = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TTempDir tmp;
  std::string bin, root, hostOut;
  std::unique_ptr<TDcbsimProcess> sim;
  pid_t zarn = -1, host = -1;
};

TEST_P(InterruptedRecipe, RestartBooksWhatTheControllerDidAndLogsTheRecipeOnce) {
  const TPoint& point = GetParam();
  const int before[] = {Level(1), Level(2)};
  ASSERT_GT(before[0], 10000);
  ASSERT_GT(before[1], 10000);
  const size_t logLines = Lines(DispenseLog()).size();

  StartHost(RECIPE);
  if (std::string(point.journalAtKill) == "-") {
    ASSERT_EQ(WaitHost(), 0) << TTempDir::Read(hostOut);
    ASSERT_NE(TTempDir::Read(hostOut).find("RESULT=0"), std::string::npos) << TTempDir::Read(hostOut);
  } else {
    // The held reply stops the manager at the point; the journal (or dcbsim's stroke list) says
    // that it got there.
    ASSERT_TRUE(WaitFor(
        [&] {
          return CarriedOut() == point.strokesAtKill && JournalStates() == point.journalAtKill &&
                 Booked(before) == point.bookedAtKill;
        },
        POINT_MS))
        << "strokes " << CarriedOut() << ", journal " << JournalStates() << ", booked " << Booked(before) << "\n"
        << ZarnLog();
  }
  Kill(zarn);
  if (host > 0) Kill(host);
  EXPECT_EQ(JournalStates(), point.journalAtKill);
  EXPECT_EQ(Booked(before), point.bookedAtKill);
  TTempDir::Write(Release(), "");  // the held reply goes out to no one
  const size_t carried = CarriedOut();
  EXPECT_EQ(carried, point.strokesAtKill);
  fs::remove(Results());

  StartZarn();
  EXPECT_FALSE(fs::exists(Journal()));
  // The levels hold every stroke the controller carried out, within the rounding of a stroke.
  for (int i = 0; i < 2; ++i) {
    const int expected = before[i] - (carried > static_cast<size_t>(i) ? STROKE_UL[i] : 0);
    EXPECT_NEAR(Level(i + 1), expected, 1) << "canister " << i + 1;
  }
  const std::vector<std::string> lines = Lines(DispenseLog());
  ASSERT_EQ(lines.size(), logLines + 1) << TTempDir::Read(DispenseLog());
  const bool interrupted = std::string(point.journalAtKill) != "-";
  EXPECT_EQ(Count(lines, JOURNAL_INTERRUPTED_MARK), interrupted ? 1u : 0u) << lines.back();
  EXPECT_EQ(Count(Lines(root + "Log/DispenseLog Shadow.txt"), JOURNAL_INTERRUPTED_MARK), interrupted ? 1u : 0u);
  EXPECT_EQ(Occurrences(ZarnLog(), "The last recipe was interrupted"), interrupted ? 1u : 0u) << ZarnLog();

  // The host's next command is served as usual, and nothing is written twice.
  StartHost(NEXT_COMMAND);
  EXPECT_EQ(WaitHost(), 0) << TTempDir::Read(hostOut);
  EXPECT_NE(TTempDir::Read(hostOut).find("RESULT=0"), std::string::npos) << TTempDir::Read(hostOut);
  EXPECT_EQ(Lines(DispenseLog()).size(), logLines + 1);
  EXPECT_EQ(sim->Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(KillPoints, InterruptedRecipe, ::testing::ValuesIn(POINTS),
                         [](const ::testing::TestParamInfo<TPoint>& info) { return info.param.name; });

}  // namespace
