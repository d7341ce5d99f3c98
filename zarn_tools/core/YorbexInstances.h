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
inline constexpr const char* MSG_RUNNING_UNKNOWN =
    "Cannot tell whether the %s is running (its lock cannot be tested). Make sure the %s is closed.";

class TProgramGuards {
 public:
  // lockFolder: where the single-instance locks live ("" = the station's run folder,
  // StationRunFolder of the installation root, where the manager keeps its lock).
  explicit TProgramGuards(const std::string& lockFolder = "");
  ~TProgramGuards();
  TProgramGuards(const TProgramGuards&) = delete;
  TProgramGuards& operator=(const TProgramGuards&) = delete;

  // Display names of the programs found running, in the order above.
  const std::vector<std::string>& Running() const { return FRunning; }
  // Those whose locks could not be tested (a refused or unreadable lock, no fit run folder):
  // not known to run, not known to be closed.
  const std::vector<std::string>& Unknown() const { return FUnknown; }
  // MSG_STILL_RUNNING / MSG_RUNNING_UNKNOWN for one of them.
  static std::string StillRunningText(const std::string& name);
  static std::string UnknownText(const std::string& name);

 private:
  std::vector<std::unique_ptr<TNamedMutexLock>> FLocks;
  std::vector<std::string> FRunning;
  std::vector<std::string> FUnknown;
};
