// Runs an outside program from an argument vector (never through a shell), bounded by a
// time-out on the event loop: a program that overruns is killed with its process group.
#pragma once

#include <string>
#include <vector>

class TEventLoop;

struct TProgramResult {
  bool Started = false;
  bool TimedOut = false;
  // The exit code; -1 when the program ended by a signal (or was killed).
  int ExitCode = -1;
  // What the program wrote to its standard output and error, cut to OUTPUT_LIMIT bytes.
  std::string Output;
  // Why the program could not be started.
  std::string StartError;
  bool Succeeded() const { return Started && !TimedOut && ExitCode == 0; }
};

class TProgramRunner {
 public:
  // Pause between two looks at the running program; the loop runs its timers meanwhile.
  static constexpr int POLL_MS = 20;
  static constexpr size_t OUTPUT_LIMIT = 64 * 1024;

  explicit TProgramRunner(TEventLoop& Loop) : FLoop(Loop) {}

  // Runs Args[0] (looked up in PATH when it holds no "/") with Args as its arguments, its current
  // folder in WorkDir (unchanged when empty) and its standard input empty. Waits at most
  // TimeoutMs of the loop's time.
  TProgramResult Run(const std::vector<std::string>& Args, const std::string& WorkDir, int TimeoutMs);

  // The full path of an executable program: Name itself when it holds a "/", else the first
  // match in PATH; empty when there is none.
  static std::string FindProgram(const std::string& Name);

 private:
  TEventLoop& FLoop;
};
