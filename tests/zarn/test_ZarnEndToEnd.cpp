// The zarn program end to end: a temporary installation root with the built zarn and
// libmub.so on the simulated controller, driven through the exchange files (by zarn-host and
// directly). These tests run real processes, so they wait on the clock, briefly.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <utime.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "IniFile.h"
#include "TestInstallation.h"
#include "common/TempDir.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string src = Env("ZARN_SOURCE_DIR", ".");
    bin = Env("ZARN_BINARY_DIR", ".");
    root = tmp.Path() + "/root/";
    InstallDemoRoot(src, root, bin + "/bin/zarn", bin + "/lib/libmub.so");
    fs::create_directories(root + "UDCP");
    TTempDir::Write(tmp.File("registry.ini"), "[SOFTWARE\\UDCP]\r\nCommandPath=" + root + "UDCP\r\n");
    // A UDCP installation: the demo settings with the UDCP exchange switched on.
    fs::copy_file(root + "Zarn/zarn.ini", root + "Zarn/udcp.ini");
    TIniFile(root + "Zarn/udcp.ini").WriteBool("UDCP", "Enable", true);
    // A silent installation: prompts go to the host.
    fs::copy_file(root + "Zarn/zarn.ini", root + "Zarn/silent.ini");
    TIniFile(root + "Zarn/silent.ini").WriteBool("FLink", "SilentMode", true);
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

  int Spawn(const std::vector<std::string>& args) { return SpawnIn(root, args, EnvList()); }
  std::string ZarnLog() const { return TTempDir::Read(root + "Log/zarn_0.log"); }

  void StartZarn(bool udcp, const std::string& settings = "") {
    std::vector<std::string> args = {root + "Zarn/zarn", "--headless"};
    if (udcp) args.push_back("INI=" + root + "Zarn/udcp.ini");
    if (!settings.empty()) args.push_back("INI=" + root + "Zarn/" + settings);
    pid = Spawn(args);
    ASSERT_GT(pid, 0);
    // The manager clears the exchange folder when it starts: commands go after that, once its
    // request socket exists.
    ASSERT_TRUE(WaitForRequestSocket(tmp.Path(), LOAD_BOUND_MS)) << "zarn " << ProcessState(pid) << "\n" << ZarnLog();
    if (!udcp) {
      // Native start-up ends with the result of the initialisation.
      ASSERT_TRUE(WaitWhileRunning([&] { return fs::exists(root + "Exchange/Results.dat"); }, pid, LOAD_BOUND_MS))
          << "zarn " << ProcessState(pid) << ", no start-up result\n" << ZarnLog();
      fs::remove(root + "Exchange/Results.dat");
    }
  }

  // Exit status of zarn, or -1 when it did not end in time.
  int WaitZarnEnd() {
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, LOAD_BOUND_MS);
    if (!ended) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Runs zarn-host; returns its exit status and its output.
  int Host(const std::string& args, std::string& out) {
    std::string cmd;
    for (auto& e : EnvList()) cmd += e + " ";
    cmd += bin + "/bin/zarn-host " + args + " 2>&1";
    return RunCommand(cmd, out);
  }

  TTempDir tmp;
  std::string bin, root;
  pid_t pid = -1;
};

TEST_F(EndToEnd, NativeCommandsAndShutdown) {
  StartZarn(false);
  const std::string host = "--settings " + root + "Zarn/zarn.ini --timeout " + std::to_string(LOAD_BOUND_S) + " --command ";
  std::string out;
  struct TCase {
    std::string command;
    int status;
    std::string expect;
  } cases[] = {{"'VERSION ZARN'", 0, "RESULT=0"},
               {"'MACHINE_INFO CANISTERCOUNT'", 0, "OUTPUT=18"},
               {"'RESET SOFT'", 0, "RESULT=0"},
               {"'BOGUS'", 11, "RESULT=31002"}};
  for (const TCase& c : cases) {
    EXPECT_EQ(Host(host + c.command, out), c.status) << c.command << "\n" << out;
    EXPECT_NE(out.find(c.expect), std::string::npos) << c.command << "\n" << out;
  }
  EXPECT_EQ(Host(host + "SHUTDOWN", out), 0) << out;
  EXPECT_EQ(WaitZarnEnd(), 0);
  EXPECT_FALSE(fs::exists(root + "Exchange/Busy.flg"));
  EXPECT_FALSE(fs::exists(root + "Exchange/Command.dat"));
}

TEST_F(EndToEnd, UDCPCommandsAndTermination) {
  StartZarn(true);
  const std::string host = "--settings " + root + "Zarn/udcp.ini --timeout " + std::to_string(LOAD_BOUND_S) + " --command ";
  std::string out;
  EXPECT_EQ(Host(host + "VERSION", out), 0) << out;
  EXPECT_NE(out.find("Result=0"), std::string::npos) << out;
  EXPECT_NE(out.find("Text2=Mub: "), std::string::npos) << out;
  EXPECT_EQ(Host(host + "'MACHINE_INFO CANISTERSIZE'", out), 0) << out;
  EXPECT_NE(out.find("Canister_1_size_ml="), std::string::npos) << out;
  EXPECT_EQ(Host(host + "RESET", out), 0) << out;
  EXPECT_EQ(Host(host + "BOGUS", out), 11) << out;
  EXPECT_NE(out.find("Result=31034"), std::string::npos) << out;
  // A second manager for the same settings file is refused; the service-window request reaches
  // the running one.
  const pid_t second = Spawn({root + "Zarn/zarn", "--headless", "INI=" + root + "Zarn/udcp.ini"});
  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return waitpid(second, &status, WNOHANG) == second; }, LOAD_BOUND_MS));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const pid_t request = Spawn({root + "Zarn/zarn", "-SHOWSERVICEWINDOW", "INI=" + root + "Zarn/udcp.ini"});
  ASSERT_TRUE(WaitFor([&] { return waitpid(request, &status, WNOHANG) == request; }, LOAD_BOUND_MS));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  kill(pid, SIGTERM);
  EXPECT_EQ(WaitZarnEnd(), 0);
  EXPECT_FALSE(fs::exists(root + "UDCP/busy.flg"));
}

TEST_F(EndToEnd, StaleCommandFileIsDeletedWithoutResult) {
  StartZarn(false);
  const std::string cmd = root + "Exchange/Command.dat";
  TTempDir::Write(cmd + ".tmp", "@RUN\r\n@EXT VERSION ZARN\r\n@END\r\n");
  const time_t old = time(nullptr) - 10 * 60;
  utimbuf t{old, old};
  ASSERT_EQ(utime((cmd + ".tmp").c_str(), &t), 0);
  fs::rename(cmd + ".tmp", cmd);
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(cmd); }, LOAD_BOUND_MS));
  EXPECT_FALSE(fs::exists(root + "Exchange/Results.dat"));
  // A fresh command behind it is answered; by then a result of the stale one would have come
  // first, and its process would be in the log.
  TTempDir::Write(cmd + ".tmp", "@RUN\r\n@EXT VERSION ZARN\r\n@END\r\n");
  fs::rename(cmd + ".tmp", cmd);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(root + "Exchange/Results.dat") && !fs::exists(cmd); }, LOAD_BOUND_MS));
  EXPECT_EQ(TIniFile(root + "Exchange/Results.dat").ReadString("General", "RESULT", "<none>"), "0");
  const std::string log = TTempDir::Read(root + "Log/zarn_0.log");
  EXPECT_NE(log.find("Commandfile To old --> Delete"), std::string::npos) << log;
  size_t processes = 0;
  for (size_t at = log.find("Start Processing..."); at != std::string::npos; at = log.find("Start Processing...", at + 1))
    ++processes;
  EXPECT_EQ(processes, 1u) << log;
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitZarnEnd(), 0);
}

#if defined(ZARN_HAVE_DISPENSING)
TEST_F(EndToEnd, SilentRecipePromptIsRelayedAndTheHostsAnswerCancelsIt) {
  StartZarn(false, "silent.ini");
  const std::string src = Env("ZARN_SOURCE_DIR", ".");
  std::string out;
  EXPECT_EQ(Host("--settings " + root + "Zarn/silent.ini --timeout " + std::to_string(LOAD_BOUND_S) + " --answer cancel --file " + src +
                     "/examples/commands/native/recipe_volume.txt",
                 out),
            10)
      << out;
  EXPECT_NE(out.find("MESSAGE code="), std::string::npos) << out;
  EXPECT_NE(out.find("REPLY button=4"), std::string::npos) << out;
  EXPECT_NE(out.find("RESULT=2"), std::string::npos) << out;
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitZarnEnd(), 0);
}

TEST_F(EndToEnd, AbortFileEndsARecipeAsAborted) {
  StartZarn(false, "silent.ini");
  const std::string src = Env("ZARN_SOURCE_DIR", ".");
  std::string out;
  EXPECT_EQ(Host("--settings " + root + "Zarn/silent.ini --timeout " + std::to_string(LOAD_BOUND_S) + " --abort-after 300 --file " + src +
                     "/examples/commands/native/recipe_volume.txt",
                 out),
            10)
      << out;
  EXPECT_NE(out.find("RESULT=2"), std::string::npos) << out;
  // The result file is written before the busy file goes: the host may see both for a moment.
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(root + "Exchange/Busy.flg"); }, LOAD_BOUND_MS));
  EXPECT_FALSE(fs::exists(root + "Exchange/Abort.flg"));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitZarnEnd(), 0);
}

TEST_F(EndToEnd, TerminationDuringARecipeWritesItAsAborted) {
  StartZarn(false, "silent.ini");
  const std::string src = Env("ZARN_SOURCE_DIR", ".");
  std::string out;
  ASSERT_EQ(Host("--settings " + root + "Zarn/silent.ini --no-wait --file " + src +
                     "/examples/commands/native/recipe_volume.txt",
                 out),
            0)
      << out;
  ASSERT_TRUE(WaitFor([&] { return fs::exists(root + "Exchange/Busy.flg"); }, LOAD_BOUND_MS));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitZarnEnd(), 0);
  EXPECT_EQ(TIniFile(root + "Exchange/Results.dat").ReadString("General", "RESULT", ""), "2");
  EXPECT_FALSE(fs::exists(root + "Exchange/Busy.flg"));
  EXPECT_FALSE(fs::exists(root + "Exchange/Command.dat"));
}
#endif

}  // namespace
