// Smoke test of the windowed manager: the real zarn under Xvfb (xvfb-run) on a scratch
// installation root with the simulated controller, asked for its version and shut down by
// zarn-host as a host would; the result files and a clean end are checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "IniFile.h"
#include "TestInstallation.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

bool HasProgram(const std::string& name) {
  const std::string path = Env("PATH", "/usr/bin:/bin");
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = path.find(':', start);
    const std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

class WindowedZarn : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pid > 0) {
      kill(-pid, SIGKILL);  // the whole group: xvfb-run, Xvfb and zarn
      waitpid(pid, nullptr, 0);
    }
  }
  std::vector<std::string> EnvList() const {
    return {"ZARN_REGISTRY_FILE=" + tmp.File("registry.ini"), "XDG_RUNTIME_DIR=" + tmp.Path(), "LANG=C",
            "PATH=" + Env("PATH", "/usr/bin:/bin"), "HOME=" + tmp.Path()};
  }
  int Host(const std::string& command, int timeoutS) {
    std::string cmd;
    for (const auto& e : EnvList()) cmd += e + " ";
    cmd += bin + "/bin/zarn-host --settings " + root + "Zarn/zarn.ini --quiet --answer cancel --timeout " +
           std::to_string(timeoutS) + " --command \"" + command + "\" >/dev/null 2>&1";
    const int status = system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Log() const { return TTempDir::Read(root + "Log/zarn_0.log"); }

  TTempDir tmp;
  std::string bin, root;
  pid_t pid = -1;
};

TEST_F(WindowedZarn, AnswersTheHostAndEndsOnShutdown) {
  if (!HasProgram("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  bin = Env("ZARN_BINARY_DIR", ".");
  root = tmp.Path() + "/root/";
  InstallDemoRoot(Env("ZARN_SOURCE_DIR", "."), root, bin + "/bin/zarn", bin + "/lib/libmub.so");
  chmod(tmp.Path().c_str(), 0700);
  std::vector<std::string> args = {"/usr/bin/env", "xvfb-run", "-a", root + "Zarn/zarn"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto envs = EnvList();
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);

  // The windowed start: tray icon (or the small window), then the logic's own start-up.
  ASSERT_TRUE(WaitWhileRunning([&] { return Log().find("TFrmMain Ready") != std::string::npos; }, pid, LOAD_BOUND_MS))
      << "xvfb-run with zarn " << ProcessState(pid) << "; zarn's log:\n" << Log();
  EXPECT_TRUE(Log().find("Tray icon shown") != std::string::npos ||
              Log().find("No system tray: main window shown") != std::string::npos);
  EXPECT_EQ(Log().find("running headless"), std::string::npos);

  ASSERT_EQ(Host("VERSION ZARN", LOAD_BOUND_S), 0);
  TMemIniFile result(root + "Exchange/Results.dat");
  EXPECT_EQ(result.ReadString("General", "RESULT", ""), "0");
  EXPECT_FALSE(result.ReadString("General", "OUTPUT", "").empty());

  // SHUTDOWN ends the program, also with the start-up warning still open.
  Host("SHUTDOWN", LOAD_BOUND_S);
  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, LOAD_BOUND_MS)) << Log();
  pid = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(TMemIniFile(root + "Exchange/Results.dat").ReadString("General", "RESULT", ""), "0");
  EXPECT_NE(Log().find("Application Destroy"), std::string::npos);
  EXPECT_FALSE(fs::exists(root + "Exchange/Busy.flg"));
}

}  // namespace
