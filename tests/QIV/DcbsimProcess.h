// Starts the built dcbsim program with options, reads the device path it prints first, and
// stops it with SIGTERM; for the pseudo-terminal tests and the benchmarks.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

class TDcbsimProcess {
 public:
  // Time allowed for the program to start and print its first line: generous, as a loaded
  // machine may take long; the wait ends with the line.
  static constexpr int START_BOUND_MS = 60000;

  // The program in the build tree: ZARN_BINARY_DIR/bin/dcbsim (else the tree named at build
  // time, else the current folder's bin/dcbsim).
  static std::string Program() {
    const char* dir = std::getenv("ZARN_BINARY_DIR");
    if (dir && *dir) return std::string(dir) + "/bin/dcbsim";
#ifdef MUB_TEST_BINARY_DIR
    return std::string(MUB_TEST_BINARY_DIR) + "/bin/dcbsim";
#else
    return "./bin/dcbsim";
#endif
  }

  explicit TDcbsimProcess(const std::vector<std::string>& options) {
    int out[2];
    if (pipe(out) != 0) return;
    const std::string program = Program();
    std::vector<std::string> args = {program};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    m_Pid = fork();
    if (m_Pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    m_Out = out[0];
    // The first line is the device path.
    std::string line;
    while (m_Pid > 0) {
      pollfd p{m_Out, POLLIN, 0};
      if (poll(&p, 1, START_BOUND_MS) <= 0) break;
      char c;
      if (read(m_Out, &c, 1) != 1) break;
      if (c == '\n') {
        m_Device = line;
        break;
      }
      line.push_back(c);
    }
  }
  ~TDcbsimProcess() { Stop(); }
  TDcbsimProcess(const TDcbsimProcess&) = delete;
  TDcbsimProcess& operator=(const TDcbsimProcess&) = delete;

  const std::string& Device() const { return m_Device; }
  // The running program's process id (-1 once stopped), for kill -STOP/-CONT.
  pid_t Pid() const { return m_Pid; }
  // Sends SIGTERM and returns the exit status (-1 if it did not exit normally).
  int Stop() {
    if (m_Pid <= 0) return m_Status;
    kill(m_Pid, SIGTERM);
    int status = 0;
    waitpid(m_Pid, &status, 0);
    m_Pid = -1;
    if (m_Out >= 0) close(m_Out);
    m_Out = -1;
    m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_Status;
  }

 private:
  pid_t m_Pid = -1;
  int m_Out = -1;
  int m_Status = -1;
  std::string m_Device;
};
