// The station's one folder for the programs' single-instance locks and request sockets: the
// installation root's "run" folder, whoever starts the program (the installed station makes it
// root-owned, group zarn, mode 3775). The manager takes its lock there and the backup tool looks
// there to see whether it runs.
#pragma once

#include <string>

inline constexpr const char* STATION_RUN_FOLDER = "run";

// What a look at a program's locks tells.
enum TProgramState {
  psNotRunning,  // no lock of the program is held
  psRunning,     // a lock of the program is held
  psUnknown      // a lock that cannot be tried (refused, unreadable, no safe folder)
};

// A folder fit for the locks and sockets: a directory (no link) owned by root or by this user,
// not writable by everyone, and writable by its group only with the sticky bit (so nobody
// removes or replaces another account's entries). why (when given) tells what is wrong.
bool IsSafeRunFolder(const std::string& dir, std::string* why = nullptr);

// root + "run" (root ends with "/"), made owner-only when missing; "" with why when it is not
// safe (IsSafeRunFolder).
std::string StationRunFolder(const std::string& root, std::string* why = nullptr);

// Whether a lock file "zarn-mutex-<prefix>*.lock" in folder is held (by any process, this one
// included). A lock file that cannot be opened for the test (no right to read it, a link, no
// plain file) or a folder that cannot be read or is not safe gives psUnknown, unless another
// lock file says psRunning.
TProgramState LockFilesState(const std::string& folder, const std::string& prefix);

// The state of one lock file: running while another holds its flock, not running when it is
// missing or free, unknown when it cannot be tested (a link, a pipe, no right to read it). The
// file is never followed, never blocked on, never changed.
TProgramState LockFileState(const std::string& path);
