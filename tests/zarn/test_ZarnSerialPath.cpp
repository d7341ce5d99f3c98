// The whole station on a real serial line: the zarn program loads libmub.so, whose dispenser
// opens COM3, mapped in the installation's port table to dcbsim on a pseudo-terminal paced at
// 38400 baud; a recipe goes in through zarn-host and the exchange files. The result, the levels
// file, the dispense log and the strokes in the device library's log are checked. Real
// processes: every wait is for an event, with a bound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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
constexpr int CANISTERS = 4;
constexpr const char* LINE_BAUD = "38400";

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class SerialPath : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string src = Env("ZARN_SOURCE_DIR", ".");
    bin = Env("ZARN_BINARY_DIR", ".");
    root = tmp.Path() + "/root/";
    const std::string par = tmp.File("sim.par");
    InstallSerialStation(src, bin, root, par, CANISTERS);
    sim = std::make_unique<TDcbsimProcess>(std::vector<std::string>{"--par", par, "--baud", LINE_BAUD});
    ASSERT_FALSE(sim->Device().empty());
    TTempDir::Write(root + "Config/ports.ini", "[Ports]\r\nCOM3=" + sim->Device() + "\r\n");

    pid = SpawnIn(root, {root + "Zarn/zarn", "--headless"}, EnvList());
    ASSERT_GT(pid, 0);
    // Native start-up (dcbsim's reset, the start-up exchange on the paced line) ends with the
    // result of the initialisation.
    ASSERT_TRUE(WaitWhileRunning([&] { return fs::exists(Results()); }, pid, LOAD_BOUND_MS))
        << "zarn " << ProcessState(pid) << ", no start-up result; its log:\n" << ZarnLog();
    ASSERT_EQ(TIniFile(Results()).ReadString("General", "RESULT", "<none>"), "0") << ZarnLog();
    fs::remove(Results());
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  std::vector<std::string> EnvList() const {
    return {"ZARN_REGISTRY_FILE=" + tmp.File("registry.ini"), "XDG_RUNTIME_DIR=" + tmp.Path(), "LANG=C"};
  }
  std::string Results() const { return root + "Exchange/Results.dat"; }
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
  // Stroke commands the device library sent on the line.
  size_t Strokes() const {
    size_t n = 0;
    for (const std::string& l : Lines(root + "Log/demo_0.log"))
      if (l.find("Execute >\"16|") != std::string::npos) ++n;
    return n;
  }

  // zarn-host with the command; its exit status and output.
  int Host(const std::string& command, std::string& out) {
    const std::string file = tmp.File("command.txt");
    TTempDir::Write(file, command);
    std::string cmd;
    for (auto& e : EnvList()) cmd += e + " ";
    cmd += bin + "/bin/zarn-host --settings " + root + "Zarn/zarn.ini --timeout " + std::to_string(LOAD_BOUND_S) +
           " --answer ok --file " + file + " 2>&1";
    return RunCommand(cmd, out);
  }

  TTempDir tmp;
  std::string bin, root;
  std::unique_ptr<TDcbsimProcess> sim;
  pid_t pid = -1;
};

TEST_F(SerialPath, RecipeIsDispensedOverTheLineAndBooked) {
  const int before1 = Level(1), before2 = Level(2);
  ASSERT_GT(before1, 1500);
  ASSERT_GT(before2, 500);
  const size_t strokes = Strokes();
  const size_t logLines = Lines(root + "Log/DispenseLog.txt").size();
  std::string out;
  EXPECT_EQ(Host("@RUN\r\n@UNT 1 1\r\n@LQT 1\r\n@CNT AXX 1,5 B 0.5\r\n@END\r\n", out), 0) << out;
  EXPECT_NE(out.find("RESULT=0"), std::string::npos) << out << ZarnLog();
  EXPECT_NE(out.find("OUTPUT=1"), std::string::npos) << out;
  EXPECT_EQ(Strokes(), strokes + 2);
  EXPECT_EQ(Level(1), before1 - 1500);
  EXPECT_EQ(Level(2), before2 - 500);
  EXPECT_EQ(Lines(root + "Log/DispenseLog.txt").size(), logLines + 1);
  // The result file (as the host printed it) carries the canisters' new contents in whole mL
  // (rounded, ties to even), the levels file holds them in uL.
  TTempDir::Write(tmp.File("result.ini"), out);
  TMemIniFile result(tmp.File("result.ini"));
  for (int nr = 1; nr <= CANISTERS; ++nr) {
    const double ml = result.ReadFloat("CANISTERCONTENTS", "Canister_" + std::to_string(nr) + "_ml", -1);
    EXPECT_EQ(ml, std::nearbyint(Level(nr) / 1000.0)) << nr;
  }

  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, LOAD_BOUND_MS)) << ZarnLog();
  pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(sim->Stop(), 0);
}

}  // namespace
