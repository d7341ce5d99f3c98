// Smoke test of the windowed manager: the real zarn under Xvfb (xvfb-run) on a scratch
// installation root with the simulated controller, asked for its version and shut down by
// zarn-host as a host would; the result files and a clean end are checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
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
  // Starts args in the installation root as a process group of its own (xvfb-run, Xvfb and
  // zarn), so that TearDown ends all of it.
  bool SpawnGroup(std::vector<std::string> args) {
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
    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
  }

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
  ASSERT_TRUE(SpawnGroup(args));

  // The windowed start: tray icon (or the small window), then the logic's own start-up.
  ASSERT_TRUE(WaitWhileRunning([&] { return Log().find("TFrmMain Ready") != std::string::npos; }, pid, LOAD_BOUND_MS))
      << "xvfb-run with zarn " << ProcessState(pid) << "; zarn's log:\n" << Log();
  EXPECT_TRUE(Log().find("Tray icon shown") != std::string::npos ||
              Log().find("No system tray: main window shown") != std::string::npos);
  EXPECT_EQ(Log().find("running headless"), std::string::npos);

  ASSERT_EQ(Host("VERSION ZARN", LOAD_BOUND_S), 0) << Log();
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

// ---- an operator at the windowed manager, driven with xdotool ------------------------------------

// The windowed manager on a virtual X server, driven by xdotool as an operator's mouse and keyboard
// drive it: no window is reached through the program's code. Every wait polls for a window or a
// file within the load bound; screenshots of each step go to the build folder's screenshots/.
class OperatorAtWindowedZarn : public WindowedZarn {
 protected:
  // A command line run with the virtual X server's display; answers what it printed.
  std::string X(const std::string& command) const {
    std::string out;
    RunCommand("DISPLAY=" + display + " XAUTHORITY=" + xauthority + " " + command + " 2>/dev/null", out);
    return out;
  }
  // The first visible window whose whole name is `name` and which is not `except`, or "".
  // A popup menu has no name of its own: it is found by the program's class ("zarn").
  std::string VisibleWindow(const std::string& name, const std::string& except = "", bool byClass = false) const {
    std::istringstream ids(X("xdotool search --onlyvisible " + std::string(byClass ? "--class" : "--name") + " '^" +
                             name + "$'"));
    for (std::string w; ids >> w;)
      if (w != except) return w;
    return "";
  }
  // The same once it is there; "" after the bound.
  std::string WaitWindow(const std::string& name, const std::string& except = "") const {
    std::string id;
    WaitWhileRunning([&] { return !(id = VisibleWindow(name, except)).empty(); }, pid, LOAD_BOUND_MS);
    return id;
  }
  // Clicks until cond holds, waiting a little after each click: for a window that takes clicks
  // again only once a modal window above it has ended its wait, which its disappearance does
  // not tell. False when the bound passed or zarn ended.
  bool ClickUntil(const std::string& window, int x, int y, int button, const std::function<bool()>& cond) const {
    return RepeatUntil([&] { Click(window, x, y, button); }, cond);
  }
  bool RepeatUntil(const std::function<void()>& clicks, const std::function<bool()>& cond) const {
    constexpr int AFTER_CLICK_MS = 2000;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(LOAD_BOUND_MS);
    while (std::chrono::steady_clock::now() < end && ProcessState(pid) == "running") {
      clicks();
      if (WaitFor(cond, AFTER_CLICK_MS)) return true;
    }
    return false;
  }
  size_t LogCount(const std::string& text) const {
    const std::string log = Log();
    size_t n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  }
  bool WaitGone(const std::string& window) const {
    return WaitFor([&] { return X("xdotool search --onlyvisible --name '.*'").find(window) == std::string::npos; },
                   LOAD_BOUND_MS);
  }
  // A click (or a double click: clicks 2) at x, y of the window.
  void Click(const std::string& window, int x, int y, int button = 1, int clicks = 1) const {
    X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    X("xdotool click --repeat " + std::to_string(clicks) + " --delay 80 " + std::to_string(button));
  }
  // The window's size, for buttons that keep their place at a corner.
  std::pair<int, int> Size(const std::string& window) const {
    std::istringstream in(X("xdotool getwindowgeometry --shell " + window));
    int w = 0, h = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("WIDTH=", 0) == 0) w = std::stoi(line.substr(6));
      if (line.rfind("HEIGHT=", 0) == 0) h = std::stoi(line.substr(7));
    }
    return {w, h};
  }
  void ClickFromBottomRight(const std::string& window, int dx, int dy) const {
    const auto [w, h] = Size(window);
    Click(window, w - dx, h - dy);
  }
  void ClickFromTopRight(const std::string& window, int dx, int y) const {
    Click(window, Size(window).first - dx, y);
  }
  // A screenshot of the whole screen, or of one window (always-on-top windows and menus are
  // not in the screen's own picture on a virtual server without a compositor).
  void Shot(const std::string& name, const std::string& window = "") const {
    const std::string dir = bin + "/screenshots";
    fs::create_directories(dir);
    const std::string source = window.empty() ? "-root" : "-id " + window;
    X("sh -c 'xwd " + source + " -silent | xwdtopnm 2>/dev/null | pnmtopng > \"" + dir + "/" + name + ".png\"'");
  }
  bool LogHas(const std::string& text) const {
    return WaitWhileRunning([&] { return Log().find(text) != std::string::npos; }, pid, LOAD_BOUND_MS);
  }

  std::string display, xauthority;
};

TEST_F(OperatorAtWindowedZarn, CleansAbortsFillsAndClosesWithMouseAndKeyboard) {
  for (const char* p : {"xvfb-run", "xdotool", "xwd", "xwdtopnm", "pnmtopng"})
    if (!HasProgram(p)) GTEST_SKIP() << p << " is not installed";
  bin = Env("ZARN_BINARY_DIR", ".");
  root = tmp.Path() + "/root/";
  InstallDemoRoot(Env("ZARN_SOURCE_DIR", "."), root, bin + "/bin/zarn", bin + "/lib/libmub.so");
  chmod(tmp.Path().c_str(), 0700);
  const std::string displayFile = tmp.File("display");
  // xvfb-run picks a free display and its own authority file: the shell in between tells both.
  std::vector<std::string> args = {"/usr/bin/env", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c",
                                   "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" >\"$1.new\" && mv \"$1.new\" \"$1\"; "
                                   "exec \"$0\"",
                                   root + "Zarn/zarn", displayFile};
  ASSERT_TRUE(SpawnGroup(args));

  ASSERT_TRUE(LogHas("TFrmMain Ready")) << ProcessState(pid) << "; zarn's log:\n" << Log();
  {
    std::istringstream f(TTempDir::Read(displayFile));
    std::getline(f, display);
    std::getline(f, xauthority);
  }
  ASSERT_FALSE(display.empty());
  const auto level1 = [&] { return TMemIniFile(root + "dispensers/demo.levels").ReadString("canister_1", "Amount", ""); };
  ASSERT_EQ(level1(), "2140000");  // uL
  const std::string mainWindow = WaitWindow("Zarn");
  ASSERT_FALSE(mainWindow.empty()) << X("xdotool search --name '.*' getwindowname %@");
  // A fresh demo controller runs on its default parameters: the start-up warning comes first.
  if (Log().find("The dispenser uses its default parameters") != std::string::npos) {
    const std::string warning = WaitWindow("Zarn", mainWindow);
    ASSERT_FALSE(warning.empty());
    Shot("e2e_1_startup_warning");
    ClickFromBottomRight(warning, 50, 23);  // OK
    ASSERT_TRUE(WaitGone(warning));
  }

  // Right click on the small window (there is no notification area here): Dispenser maintenance.
  // The window takes clicks again only once the warning's own wait has ended, which its
  // disappearance does not tell: the operator clicks again until the menu comes.
  std::string menu;
  ASSERT_TRUE(ClickUntil(mainWindow, 20, 10, 3, [&] { return !(menu = VisibleWindow("zarn", mainWindow, true)).empty(); }));
  ASSERT_FALSE(menu.empty()) << X("xwininfo -root -children") << Log();
  Shot("e2e_2_menu", menu);
  X("xdotool key Down Down Return");  // About, Dispenser maintenance
  const std::string service = WaitWindow("Dispenser maintenance.*");
  ASSERT_FALSE(service.empty()) << Log();
  Shot("e2e_3_maintenance", service);

  // Maintenance page, Clean nozzles; the cleaning is aborted from its prompt.
  ASSERT_TRUE(RepeatUntil(
      [&] {
        Click(service, 145, 19);
        Click(service, 107, 154);
      },
      [&] { return Log().find("TZarnLogic Start Clean nozzles") != std::string::npos; }));
  ASSERT_TRUE(LogHas("Cleaning the nozzle of")) << Log();
  const std::string prompt = WaitWindow("Zarn", mainWindow);
  ASSERT_FALSE(prompt.empty());
  Shot("e2e_4_cleaning_prompt", prompt);
  ClickFromBottomRight(prompt, 63, 26);  // Abort
  ASSERT_TRUE(LogHas("Aborted by the user.")) << Log();
  EXPECT_NE(Log().find("TDispenser User Abort"), std::string::npos);
  ASSERT_TRUE(WaitGone(prompt));
  Shot("e2e_5_cleaning_aborted", service);

  // Canisters page: a double click on the first canister opens its details, Fill.. the amount.
  const size_t moves = LogCount("Moving AXX (Oxide Yellow) into position");
  ASSERT_TRUE(RepeatUntil(
      [&] {
        Click(service, 48, 19);
        Click(service, 100, 92, 1, 2);
      },
      [&] { return LogCount("Moving AXX (Oxide Yellow) into position") > moves; }));
  const std::string details = WaitWindow("Canister details.*");
  ASSERT_FALSE(details.empty()) << Log();
  Shot("e2e_6_canister_details", details);
  ClickFromTopRight(details, 52, 21);  // Fill..
  const std::string amount = WaitWindow("Enter fill amount.*");
  ASSERT_FALSE(amount.empty()) << Log();
  X("xdotool mousemove --window " + amount + " 20 20");
  X("xdotool windowfocus --sync " + amount);
  X("xdotool type --delay 50 0,5");
  Shot("e2e_7_fill_amount_typed", amount);
  ClickFromBottomRight(amount, 143, 26);  // OK
  ASSERT_TRUE(LogHas("TFormFillCanister Add 500000.00 uL")) << Log();
  ASSERT_TRUE(WaitGone(amount));
  Shot("e2e_8_canister_filled", details);
  ClickFromBottomRight(details, 137, 23);  // OK
  ASSERT_TRUE(LogHas("TFormFillCanister Ok"));
  ASSERT_TRUE(WaitGone(details));
  // Close: as with the menu, the window takes the click once the details' wait has ended.
  const auto [serviceWidth, serviceHeight] = Size(service);
  ASSERT_TRUE(ClickUntil(service, serviceWidth - 47, serviceHeight - 39, 1, [&] { return VisibleWindow("Dispenser maintenance.*").empty(); }))
      << Log();
  Shot("e2e_9_closed");

  // What the operator did is in the files: 0.5 L more in the levels file, the refill log line.
  ASSERT_TRUE(WaitFor([&] { return level1() == "2640000"; }, LOAD_BOUND_MS)) << level1();
  EXPECT_NE(TTempDir::Read(root + "dispensers/demo_refill.csv").find(",AXX,Oxide Yellow,,500.00"), std::string::npos)
      << TTempDir::Read(root + "dispensers/demo_refill.csv");

  Host("SHUTDOWN", LOAD_BOUND_S);
  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, LOAD_BOUND_MS)) << Log();
  pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
