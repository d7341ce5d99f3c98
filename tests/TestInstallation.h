// Test and benchmark helpers for installations in scratch folders: the example root copied
// with the built programs, and the current folder moved into a scratch folder while a test
// runs the simulated controller (it keeps its parameter file in the current folder).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The environment variable's value, or def when it is unset or empty.
inline std::string Env(const char* name, const char* def) {
  const char* v = std::getenv(name);
  return v && *v ? v : def;
}

// Polls cond until it holds or timeoutMs of real time have passed: for tests that watch another
// process (a running zarn, dcbsim), which the manual event loop cannot drive.
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  constexpr int POLL_MS = 20;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
  }
  return cond();
}

// Bound of a wait for work of another program whose duration depends on the machine's load: a
// program's start-up, a command over a real line, a program's end after its signal. A wait ends
// as soon as the event comes, so the bound is generous (only a failing test waits it out) and
// stays below the test command's time-out per test (120 s).
constexpr int LOAD_BOUND_MS = 60000;
constexpr int LOAD_BOUND_S = LOAD_BOUND_MS / 1000;

// What became of the child process pid, without collecting it: "running", "exited with status
// N", "killed by signal N".
inline std::string ProcessState(pid_t pid) {
  siginfo_t info{};
  if (pid <= 0) return "not started";
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return "not a child";
  if (info.si_pid == 0) return "running";
  if (info.si_code == CLD_EXITED) return "exited with status " + std::to_string(info.si_status);
  return "killed by signal " + std::to_string(info.si_status);
}

// WaitFor while the child process pid runs: false at once when it has ended without cond
// holding (ProcessState says how it ended), else as WaitFor.
inline bool WaitWhileRunning(const std::function<bool()>& cond, pid_t pid, int timeoutMs) {
  return WaitFor([&] { return cond() || ProcessState(pid) != "running"; }, timeoutMs) && cond();
}

// Runs a shell command line (a program of the build with its arguments); out gets what it
// printed. Answers its exit status, or -1 when it could not run or did not exit.
inline int RunCommand(const std::string& commandLine, std::string& out) {
  out.clear();
  FILE* p = popen(commandLine.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Copies examples/root of the source tree to `root` (created; ends up as the installation root).
inline void CopyDemoRoot(const std::string& sourceDir, const std::string& root) {
  std::filesystem::copy(std::filesystem::path(sourceDir) / "examples" / "root", root,
                        std::filesystem::copy_options::recursive);
}

// The example root with the built programs in place: ROOT/Zarn/zarn and ROOT/MUB/libmub.so.
inline void InstallDemoRoot(const std::string& sourceDir, const std::string& root, const std::string& zarnFile,
                            const std::string& mubFile) {
  namespace fs = std::filesystem;
  CopyDemoRoot(sourceDir, root);
  fs::create_directories(fs::path(root) / "MUB");
  fs::copy_file(zarnFile, fs::path(root) / "Zarn" / "zarn");
  fs::copy_file(mubFile, fs::path(root) / "MUB" / "libmub.so");
}

// Starts a program (argv[0], an absolute path) with its current folder in `folder`, so that
// whatever it keeps in the current folder stays there; -1 when it cannot be started.
inline pid_t SpawnIn(const std::string& folder, char* const argv[], char* const envp[]) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The same with the arguments and the environment (NAME=value) as strings.
inline pid_t SpawnIn(const std::string& folder, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  return SpawnIn(folder, argv.data(), envp.data());
}

// True once a manager has made its request socket in the run folder (ROOT/run, where the
// manager keeps its lock and socket) and so takes commands, false after timeoutMs.
inline bool WaitForRequestSocket(const std::string& runFolder, int timeoutMs) {
  return WaitFor(
      [&] {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(runFolder, ec), end; !ec && it != end; it.increment(ec))
          if (it->path().extension() == ".sock") return true;
        return false;
      },
      timeoutMs);
}

// Moves the current folder into `folder` while the object lives and back afterwards. Throws
// when the move fails, so that a test never runs on in the wrong folder (the test framework
// reports the exception as the test's failure).
class TCurrentFolder {
 public:
  explicit TCurrentFolder(const std::string& folder) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
      throw std::runtime_error(std::string("cannot read the current folder: ") + std::strerror(errno));
    if (chdir(folder.c_str()) != 0)
      throw std::runtime_error("cannot move into " + folder + ": " + std::strerror(errno));
    m_OldCwd = cwd;
  }
  ~TCurrentFolder() {
    if (chdir(m_OldCwd.c_str()) != 0) {
      // Nothing to do: the old folder went away while the object lived.
    }
  }
  TCurrentFolder(const TCurrentFolder&) = delete;
  TCurrentFolder& operator=(const TCurrentFolder&) = delete;

 private:
  std::string m_OldCwd;
};
