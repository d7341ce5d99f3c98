// The zarn program on a real serial line: its dispenser's COM port is mapped (through a
// symbolic link, as a udev rule would name an adapter) to dcbsim on a pseudo-terminal, and the
// line is made to fail as in a shop: the controller stops answering (kill -STOP), goes away and
// comes back on another device (killed and restarted), is off at start (--silent) or answers
// so slowly that the start-up takes many minutes (--slow). These tests run real processes and
// wait for events with bounds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "IniFile.h"
#include "QIV/DcbsimProcess.h"
#include "TestInstallation.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {
// SIGTERM during a start-up that would take minutes: the end must come within seconds, far
// below those minutes (the other waits are bounded by LOAD_BOUND_MS).
constexpr int END_IN_SECONDS_MS = 20000;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Counts the result files put in place in a folder (written under a temporary name and renamed,
// or written directly), from the watch's creation on.
class TResultCounter {
 public:
  TResultCounter(const std::string& folder, std::string name) : FName(std::move(name)) {
    FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FFd >= 0 && inotify_add_watch(FFd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
      close(FFd);
      FFd = -1;
    }
  }
  ~TResultCounter() {
    if (FFd >= 0) close(FFd);
  }
  TResultCounter(const TResultCounter&) = delete;
  TResultCounter& operator=(const TResultCounter&) = delete;
  bool Ok() const { return FFd >= 0; }
  int Count() {
    alignas(inotify_event) char buf[8192];
    for (ssize_t n; (n = read(FFd, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len > 0 && FName == e->name) ++FCount;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return FCount;
  }

 private:
  int FFd = -1;
  std::string FName;
  int FCount = 0;
};

class LineFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string src = Env("ZARN_SOURCE_DIR", ".");
    bin = Env("ZARN_BINARY_DIR", ".");
    root = tmp.Path() + "/root/";
    InstallDemoRoot(src, root, bin + "/bin/zarn", bin + "/lib/libmub.so");
    link = tmp.Path() + "/ttyCOM3";
    TTempDir::Write(root + "Config/ports.ini", "[Ports]\r\nCOM3=" + link + "\r\n");
    TIniFile(root + "dispensers/demo.ini").WriteInteger("MUB", "Comport", 3);
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (sim) kill(SimPid(), SIGCONT);
  }

  // dcbsim behind the link (the link is pointed at its terminal).
  void StartSim(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--par", tmp.Path() + "/sim.par"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = std::make_unique<TDcbsimProcess>(args);
    ASSERT_FALSE(sim->Device().empty());
    fs::remove(link);
    fs::create_symlink(sim->Device(), link);
  }
  pid_t SimPid() const { return sim ? sim->Pid() : -1; }

  void StartZarn(bool waitReady = true) {
    pid = SpawnIn(root, {root + "Zarn/zarn", "--headless"},
                  {"ZARN_REGISTRY_FILE=" + tmp.File("registry.ini"), "XDG_RUNTIME_DIR=" + tmp.Path(), "LANG=C"});
    ASSERT_GT(pid, 0);
    if (waitReady) {
      // Native start-up ends with the result of the initialisation.
      ASSERT_TRUE(WaitWhileRunning([&] { return fs::exists(Results()); }, pid, LOAD_BOUND_MS))
          << "zarn " << ProcessState(pid) << ", no start-up result; its logs:\n" << ZarnLog();
      fs::remove(Results());
    }
  }
  std::string Ex(const std::string& f) const { return root + "Exchange/" + f; }
  std::string Results() const { return Ex("Results.dat"); }
  std::string Busy() const { return Ex("Busy.flg"); }
  std::string ZarnLog() const {
    std::string all;
    for (const auto& e : fs::directory_iterator(root + "Log")) all += ReadAll(e.path().string());
    return all;
  }

  // Writes a command as a host does and waits for its result; the result's RESULT or "".
  std::string Command(const std::string& text, int boundMs = LOAD_BOUND_MS) {
    fs::remove(Results());
    TTempDir::Write(Ex("Command.tmp"), text);
    fs::rename(Ex("Command.tmp"), Ex("Command.dat"));
    if (!WaitWhileRunning([&] { return fs::exists(Results()) && !fs::exists(Busy()); }, pid, boundMs)) return "";
    return TIniFile(Results()).ReadString("General", "RESULT", "<none>");
  }
  // zarn-host with the command; its exit status and output.
  int Host(const std::string& args, std::string& out) {
    const std::string cmd = "ZARN_REGISTRY_FILE=" + tmp.File("registry.ini") + " " + bin +
                            "/bin/zarn-host --settings " + root + "Zarn/zarn.ini " + args + " 2>&1";
    return RunCommand(cmd, out);
  }
  std::string Example(const std::string& name) const {
    return ReadAll(Env("ZARN_SOURCE_DIR", ".") + "/examples/commands/native/" + name);
  }

  int WaitZarnEnd(int boundMs) {
    int status = 0;
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, boundMs)) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  TTempDir tmp;
  std::string bin, root, link;
  std::unique_ptr<TDcbsimProcess> sim;
  pid_t pid = -1;
};

// A command answered as aborted while the controller did not answer is never taken again:
// once the controller answers again, the next command is the host's next one.
TEST_F(LineFaults, CommandAbortedOnAStoppedControllerIsNotDispensedLater) {
  StartSim();
  StartZarn();
  const auto executed = [&] {
    const std::string log = ZarnLog();
    int n = 0;
    for (size_t at = log.find("Execute File OK"); at != std::string::npos; at = log.find("Execute File OK", at + 1)) ++n;
    return n;
  };
  const int executedAtStart = executed();
  kill(SimPid(), SIGSTOP);
  EXPECT_EQ(Command(Example("recipe_volume.txt")), "2");
  EXPECT_FALSE(fs::exists(Ex("Command.dat")));
  EXPECT_FALSE(fs::exists(Ex("Command.bak")));
  EXPECT_EQ(executed(), executedAtStart);
  kill(SimPid(), SIGCONT);
  // The controller that comes back may still answer what it was asked while it was stopped,
  // and the next command can meet those late replies; a host sends it again then. The next
  // command is answered as itself, and the recipe was never executed, then or later.
  std::string result;
  for (int attempt = 0; attempt < 3 && result != "0"; ++attempt) result = Command(Example("version.txt"));
  EXPECT_EQ(result, "0");
  EXPECT_GE(executed(), executedAtStart + 1);
  EXPECT_EQ(ReadAll(root + "Log/DispenseLog.txt"), "");
}

// A controller that went away and came back on another device (a power cycle, an adapter
// plugged in again) is reached again through the port map, without restarting zarn.
TEST_F(LineFaults, PortIsOpenedAgainAfterTheDeviceWentAway) {
  StartSim();
  StartZarn();
  sim.reset();  // the device is gone: the descriptor zarn holds is dead
  StartSim();
  std::string result;
  for (int attempt = 0; attempt < 3 && result != "0"; ++attempt) result = Command(Example("version.txt"));
  EXPECT_EQ(result, "0");
  std::string traffic;
  for (const auto& e : fs::directory_iterator(root + "Log"))
    if (e.path().filename().string().rfind("demo", 0) == 0) traffic += ReadAll(e.path().string());
  EXPECT_NE(traffic.find("failed"), std::string::npos);
  EXPECT_NE(traffic.find("opened again"), std::string::npos);
}

// A controller that is off at start: zarn stays up, answers each command with the error's code
// and retries the start-up for it; SIGTERM ends it.
TEST_F(LineFaults, ControllerOffAtStartStillAnswersAndEnds) {
  StartSim({"--silent"});
  StartZarn();
  const std::string result = Command(Example("version.txt"));
  EXPECT_NE(result, "");
  EXPECT_NE(result, "0");
  EXPECT_FALSE(fs::exists(Ex("Command.dat")));
  kill(pid, SIGTERM);
  EXPECT_GE(WaitZarnEnd(LOAD_BOUND_MS), 0);
  EXPECT_FALSE(fs::exists(Busy()));
}

// SIGTERM in the middle of a start-up that would take many minutes ends zarn within seconds
// and leaves no busy file.
TEST_F(LineFaults, TerminationDuringALongStartUpEndsWithinSeconds) {
  StartSim({"--slow", "1500"});
  StartZarn(false);
  ASSERT_TRUE(WaitWhileRunning([&] { return fs::exists(Busy()); }, pid, LOAD_BOUND_MS)) << ProcessState(pid);
  kill(pid, SIGTERM);
  EXPECT_GE(WaitZarnEnd(END_IN_SECONDS_MS), 0) << ZarnLog();
  EXPECT_FALSE(fs::exists(Busy()));
}
// A host that starts while the manager is still starting (a slow controller) waits for the
// start-up to end and gets the result of its own command, not the start-up's.
TEST_F(LineFaults, HostDuringTheStartUpGetsItsOwnCommandsResult) {
  StartSim({"--slow", "10"});
  StartZarn(false);
  ASSERT_TRUE(WaitWhileRunning([&] { return fs::exists(Busy()); }, pid, LOAD_BOUND_MS)) << ProcessState(pid);
  std::string out;
  EXPECT_EQ(Host("--timeout 120 --command 'VERSION ZARN'", out), 0) << out;
  // The start-up's result has an empty OUTPUT; the version command's carries the version.
  const size_t at = out.find("OUTPUT=");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_TRUE(at + 7 < out.size() && std::isdigit(static_cast<unsigned char>(out[at + 7]))) << out;
  kill(pid, SIGTERM);
  EXPECT_GE(WaitZarnEnd(LOAD_BOUND_MS), 0);
}

// A start-up that fails - here it is cut short by SIGTERM while a slow controller answers -
// writes exactly one result, with the abort's code: the result of its process, and no second
// one from the program-wide handler.
TEST_F(LineFaults, FailedStartUpWritesOneResult) {
  StartSim({"--slow", "1500"});
  fs::create_directories(root + "Exchange");
  TResultCounter results(root + "Exchange", "Results.dat");
  ASSERT_TRUE(results.Ok());
  StartZarn(false);
  ASSERT_TRUE(WaitWhileRunning([&] { return fs::exists(Busy()); }, pid, LOAD_BOUND_MS)) << ProcessState(pid);
  kill(pid, SIGTERM);
  EXPECT_GE(WaitZarnEnd(LOAD_BOUND_MS), 0);
  EXPECT_EQ(results.Count(), 1);
  EXPECT_EQ(TIniFile(Results()).ReadString("General", "RESULT", "<none>"), "2");
  EXPECT_FALSE(fs::exists(Busy()));
}
}  // namespace
