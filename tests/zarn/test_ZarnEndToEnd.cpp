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
#include <cstring>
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
    ASSERT_TRUE(WaitForRequestSocket(root + "run", LOAD_BOUND_MS)) << "zarn " << ProcessState(pid) << "\n" << ZarnLog();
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

// Two hosts on one UDCP folder at the same moment: each gets the result of its own command (the
// second waits for the first) or a clear refusal, never the other's result.
TEST_F(EndToEnd, TwoHostsOnOneUDCPFolderEachGetTheirOwnResult) {
  StartZarn(true);
  const std::string host = "--settings " + root + "Zarn/udcp.ini --timeout 20 --command ";
  for (int round = 0; round < 3; ++round) {
    std::string outVersion, outCount;
    int version = -1, count = -1;
    std::thread first([&] { version = Host(host + "VERSION", outVersion); });
    std::thread second([&] { count = Host(host + "'MACHINE_INFO CANISTERCOUNT'", outCount); });
    first.join();
    second.join();
    struct TCheck {
      int status;
      const std::string& out;
      const char* mine;
      const char* other;
    };
    for (const TCheck& c : {TCheck{version, outVersion, "[Version]", "Output=18"},
                            TCheck{count, outCount, "Output=18", "[Version]"}}) {
      if (c.status == 20) {
        EXPECT_EQ(c.out.find("Result="), std::string::npos) << round << "\n" << c.out;
        EXPECT_NE(c.out.find("busy"), std::string::npos) << round << "\n" << c.out;
      } else {
        EXPECT_EQ(c.status, 0) << round << "\n" << c.out;
        EXPECT_NE(c.out.find(c.mine), std::string::npos) << round << "\n" << c.out;
        EXPECT_EQ(c.out.find(c.other), std::string::npos) << round << "\n" << c.out;
      }
    }
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitZarnEnd(), 0);
}

// A command that the file system does not let the manager copy (here a folder stands where its
// working copy goes, as a full or read-only folder would refuse it) ends with the exchange's
// code, and the log names the file and the system's reason.
TEST_F(EndToEnd, CommandThatCannotBeCopiedEndsWithTheExchangeCode) {
  StartZarn(false);
  fs::create_directories(root + "Exchange/Command.bak/in-the-way");
  std::string out;
  EXPECT_EQ(Host("--settings " + root + "Zarn/zarn.ini --timeout 8 --command 'VERSION ZARN'", out), 12) << out;
  EXPECT_NE(out.find("RESULT=31029"), std::string::npos) << out;
  const std::string log = TTempDir::Read(root + "Log/zarn_0.log");
  EXPECT_NE(log.find("could not be copied to " + root + "Exchange/Command.bak: " + std::strerror(EISDIR)),
            std::string::npos)
      << log;
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitZarnEnd(), 0);
}

// Without a manager that takes commands: zarn-host never writes over a command that has not
// been taken (it ends with the busy status and leaves that command as it was), and a host that
// gives up takes its own waiting command back, so that it is not carried out later.
TEST_F(EndToEnd, HostNeverWritesOverAWaitingCommandAndTakesItsOwnBack) {
  const std::string waiting = "@RUN\r\n@EXT VERSION\r\n@END\r\n";
  fs::create_directories(root + "Exchange");
  for (bool udcp : {false, true}) {
    const std::string cmd = root + (udcp ? "UDCP/cmd.dat" : "Exchange/Command.dat");
    const std::string host =
        "--settings " + root + "Zarn/" + (udcp ? "udcp.ini" : "zarn.ini") + " --timeout 1 --command 'RESET SOFT'";
    TTempDir::Write(cmd, waiting);
    if (udcp) TTempDir::Write(root + "UDCP/cmd.sig", "\r\n");
    std::string out;
    EXPECT_EQ(Host(host, out), 20) << udcp << "\n" << out;
    EXPECT_NE(out.find("busy"), std::string::npos) << udcp << "\n" << out;
    EXPECT_EQ(TTempDir::Read(cmd), waiting) << udcp;
    fs::remove(cmd);
    fs::remove(root + "UDCP/cmd.sig");
    EXPECT_EQ(Host(host, out), 20) << udcp << "\n" << out;
    EXPECT_FALSE(fs::exists(udcp ? root + "UDCP/cmd.sig" : cmd)) << udcp << "\n" << out;
  }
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

// A second host while a recipe runs: it ends with the busy status without writing its command,
// and never prints the recipe's result; the first host gets the recipe's.
TEST_F(EndToEnd, SecondHostDuringARecipeIsRefusedAndNeverTakesItsResult) {
  StartZarn(false, "silent.ini");
  const std::string src = Env("ZARN_SOURCE_DIR", ".");
  std::string outRecipe, outSecond;
  int recipe = -1;
  std::thread first([&] {
    recipe = Host("--settings " + root + "Zarn/silent.ini --timeout 60 --answer ok --file " + src +
                      "/examples/commands/native/recipe_volume.txt",
                  outRecipe);
  });
  const bool busy = WaitFor([&] { return fs::exists(root + "Exchange/Busy.flg"); }, LOAD_BOUND_MS);
  // The recipe's strokes take the simulated controller far longer than this host waits.
  const int second = Host("--settings " + root + "Zarn/silent.ini --timeout 1 --command 'VERSION ZARN'", outSecond);
  first.join();
  ASSERT_TRUE(busy);
  EXPECT_EQ(second, 20) << outSecond;
  EXPECT_EQ(outSecond.find("RESULT="), std::string::npos) << outSecond;
  EXPECT_NE(outSecond.find("busy"), std::string::npos) << outSecond;
  EXPECT_EQ(recipe, 0) << outRecipe;
  EXPECT_NE(outRecipe.find("RESULT=0"), std::string::npos) << outRecipe;
  EXPECT_NE(outRecipe.find("OUTPUT=1"), std::string::npos) << outRecipe;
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
