// The programs that must not run while the backup tool collects (they hold the serial ports
// and write the files being archived): which of them run now, and their single-instance locks
// held for the tool's lifetime so that none of them starts meanwhile.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TNamedMutexLock;

inline constexpr const char* YORBEX_GUARDED_PROGRAMS[] = {"Zarn", "Quarnel", "Talvisk"};
inline constexpr const char* MSG_STILL_RUNNING = "The %s is still running. First close the %s.";

class TProgramGuards {
 public:
  // lockFolder: where the single-instance locks live ("" = the default of TNamedMutexLock).
  explicit TProgramGuards(const std::string& lockFolder = "");
  ~TProgramGuards();
  TProgramGuards(const TProgramGuards&) = delete;
  TProgramGuards& operator=(const TProgramGuards&) = delete;

  // Display names of the programs found running, in the order above.
  const std::vector<std::string>& Running() const { return FRunning; }
  // MSG_STILL_RUNNING for one of them.
  static std::string StillRunningText(const std::string& name);

 private:
  std::vector<std::unique_ptr<TNamedMutexLock>> FLocks;
  std::vector<std::string> FRunning;
};
