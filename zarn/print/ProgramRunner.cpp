// Runs an outside program from an argument vector, bounded by a time-out on the event loop.
#include "ProgramRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "EventLoop.h"
#include "StrUtils.h"

// environ is handed to posix_spawn so the program inherits this process's environment.
extern char** environ;

namespace {
// Closes a descriptor once, on every path out.
class TFd {
 public:
  explicit TFd(int fd = -1) : m_Fd(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return m_Fd; }
  // Close resets the descriptor to -1, so the destructor after an explicit Close does not close it
  // a second time.
  void Close() {
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = -1;
  }

 private:
  int m_Fd;
};

// Reads what is there without blocking; false at the end of the pipe.
bool Drain(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      // Bytes past OUTPUT_LIMIT are still read but dropped, so the pipe keeps emptying and the
      // program is not stalled by a full pipe.
      const size_t room = TProgramRunner::OUTPUT_LIMIT - std::min(out.size(), TProgramRunner::OUTPUT_LIMIT);
      out.append(buf, std::min(static_cast<size_t>(n), room));
      continue;
    }
    if (n == 0) return false;
    // True means the pipe is still open with no data for now; any other read error returns false
    // and is treated like the end of the pipe.
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}
}  // namespace

std::string TProgramRunner::FindProgram(const std::string& Name) {
  if (Name.empty()) return "";
  // A name holding "/" is used as given, relative to the current folder when it does not start
  // with "/".
  if (Name.find('/') != std::string::npos) return IsExecutableFile(Name) ? Name : "";
  const char* path = std::getenv("PATH");
  // An unset or empty PATH falls back to /usr/local/bin, /usr/bin and /bin.
  for (const std::string& dir : SplitString(path && *path ? path : "/usr/local/bin:/usr/bin:/bin", ':')) {
    // An empty PATH entry stands for the current folder.
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + Name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return "";
}

TProgramResult TProgramRunner::Run(const std::vector<std::string>& Args, const std::string& WorkDir, int TimeoutMs) {
  TProgramResult result;
  if (Args.empty() || Args[0].empty()) {
    result.StartError = "no program given";
    return result;
  }
  const std::string program = FindProgram(Args[0]);
  if (program.empty()) {
    result.StartError = "program not found: " + Args[0];
    return result;
  }

  int fds[2];
  // O_CLOEXEC keeps both ends out of programs started elsewhere; the child's dup2 copies on
  // standard output and error do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.StartError = std::string("no pipe: ") + std::strerror(errno);
    return result;
  }
  TFd readEnd(fds[0]), writeEnd(fds[1]);
  ::fcntl(readEnd.Get(), F_SETFL, ::fcntl(readEnd.Get(), F_GETFL) | O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a program that reads input gets end of file.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
  // Output and errors share one pipe, so Output holds both in the order they were written.
  posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDERR_FILENO);
  if (!WorkDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, WorkDir.c_str());
  // Its own process group, so that a time-out also ends whatever the program started.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // With an empty mask and all signals set to default, the child starts with no signal blocked or
  // ignored, whatever this process has set.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 makes the child's pid its group id, so -pid later addresses the whole group.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<char*> argv;
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  // Only argv[0] is replaced by the resolved path; the pointers refer to Args and program, which
  // outlive the spawn.
  argv[0] = const_cast<char*>(program.c_str());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent's write end is closed at once, so the read end reports the end of the pipe when
  // every process holding it has ended.
  writeEnd.Close();
  if (rc != 0) {
    result.StartError = std::string("cannot start ") + program + ": " + std::strerror(rc);
    return result;
  }
  result.Started = true;

  // The time-out is measured on the loop's clock.
  const int64_t start = FLoop.TickMs();
  int status = 0;
  bool open = true;
  for (;;) {
    // After the pipe reports its end it is not read again.
    if (open) open = Drain(readEnd.Get(), result.Output);
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // A waitpid error other than EINTR ends the wait with status -1, so ExitCode stays -1.
    if (done < 0 && errno != EINTR) {
      status = -1;
      break;
    }
    // With POLL_MS 20, the merge's 12000 ms allow roughly 600 looks before the group is killed.
    if (FLoop.TickMs() - start >= TimeoutMs) {
      result.TimedOut = true;
      ::kill(-pid, SIGKILL);
      // The blocking wait reaps the killed child so no zombie is left.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    // The loop runs its timers during the pause.
    FLoop.Sleep(POLL_MS);
  }
  // A last read collects what was written just before the exit; the read end is non-blocking, so
  // output still to come from the group is not waited for.
  if (open) Drain(readEnd.Get(), result.Output);
  // Only a normal exit sets ExitCode; a time-out, a waitpid failure or a death by signal leave it
  // at -1.
  if (!result.TimedOut && status != -1 && WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  return result;
}
