// The station's run folder and the state of the programs' locks in it.
#include "StationRun.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

constexpr mode_t NEW_RUN_FOLDER_MODE = 0700;

bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

}  // namespace

// A non-blocking shared flock fails with EWOULDBLOCK only while another descriptor holds an
// exclusive lock, which means running; close drops the probe's own lock. A missing file means not
// running. A link, a non-regular file or any other failure means unknown.
TProgramState LockFileState(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? psNotRunning : psUnknown;
  struct stat st {};
  TProgramState state = psUnknown;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (flock(fd, LOCK_SH | LOCK_NB) == 0)
      state = psNotRunning;
    else if (errno == EWOULDBLOCK)
      state = psRunning;
  }
  close(fd);
  return state;
}

// The owner may be this user or root, and group write is accepted only together with the sticky
// bit.
bool IsSafeRunFolder(const std::string& dir, std::string* why) {
  struct stat st {};
  if (dir.empty()) return Fail(why, "no folder");
  if (lstat(dir.c_str(), &st) != 0) return Fail(why, "the folder is missing");
  if (S_ISLNK(st.st_mode)) return Fail(why, "the folder is a link");
  if (!S_ISDIR(st.st_mode)) return Fail(why, "not a folder");
  if (st.st_uid != geteuid() && st.st_uid != 0) return Fail(why, "the folder belongs to another account");
  if (st.st_mode & S_IWOTH) return Fail(why, "everyone may write the folder");
  if ((st.st_mode & S_IWGRP) && !(st.st_mode & S_ISVTX))
    return Fail(why, "the group may write the folder and it has no sticky bit");
  return true;
}

std::string StationRunFolder(const std::string& root, std::string* why) {
  std::string dir = root + STATION_RUN_FOLDER;
  // mkdir's result is ignored, because an existing folder is fine; IsSafeRunFolder decides whether
  // what is there may be used, and "" means it may not.
  mkdir(dir.c_str(), NEW_RUN_FOLDER_MODE);
  return IsSafeRunFolder(dir, why) ? dir : std::string();
}

TProgramState LockFilesState(const std::string& folder, const std::string& prefix) {
  if (!IsSafeRunFolder(folder)) return psUnknown;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(folder.c_str()), closedir);
  if (!d) return psUnknown;
  const std::string start = "zarn-mutex-" + prefix;
  const std::string end = ".lock";
  TProgramState result = psNotRunning;
  while (const dirent* e = readdir(d.get())) {
    const std::string file = e->d_name;
    // The length check keeps the prefix and ".lock" from overlapping, so prefix "a.lock" does not
    // count the file "zarn-mutex-a.lock".
    if (file.size() < start.size() + end.size() || file.compare(0, start.size(), start) != 0 ||
        file.compare(file.size() - end.size(), end.size(), end) != 0)
      continue;
    const TProgramState state = LockFileState(folder + "/" + file);
    // One running program decides at once. Otherwise any unknown lock makes the result unknown,
    // and a folder with no lock files gives not running.
    if (state == psRunning) return psRunning;
    if (state == psUnknown) result = psUnknown;
  }
  return result;
}
