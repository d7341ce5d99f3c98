// Exchange-folder file operations that never follow symbolic links.
#include "ExchangeFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr mode_t NEW_FILE_MODE = 0644;
constexpr size_t COPY_BUFFER_SIZE = 64 * 1024;

// write may take fewer bytes than asked, so the loop moves on by what was written. EINTR is
// retried; any other error gives false.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The old entry is unlinked first (a link itself, not its target). O_EXCL and O_NOFOLLOW then make
// open fail, rather than reuse or follow, any entry that appears in between. Returns -1 on
// failure.
int CreateNew(const std::string& sFile) {
  ExchangeFiles::Delete(sFile);
  return open(sFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NEW_FILE_MODE);
}
}  // namespace

namespace ExchangeFiles {

bool IsPlainFile(const std::string& sFile) {
  struct stat st {};
  return !sFile.empty() && lstat(sFile.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& sFile) {
  struct stat st {};
  return !sFile.empty() && lstat(sFile.c_str(), &st) == 0;
}

bool Delete(const std::string& sFile) {
  if (sFile.empty()) return true;
  // ENOENT counts as success, so deleting a missing entry, or deleting twice, is true.
  return unlink(sFile.c_str()) == 0 || errno == ENOENT;
}

bool WriteText(const std::string& sFile, const std::string& sText) {
  const int fd = CreateNew(sFile);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, sText.data(), sText.size());
  close(fd);
  return ok;
}

bool Copy(const std::string& sFrom, const std::string& sTo) {
  if (!IsPlainFile(sFrom)) return false;
  const int in = open(sFrom.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  const int out = CreateNew(sTo);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buf[COPY_BUFFER_SIZE];
  for (;;) {
    const ssize_t r = read(in, buf, sizeof buf);
    // A read interrupted by a signal is retried. Any other error marks failure, and r == 0 (end of
    // file) ends the loop.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    if (!WriteAll(out, buf, static_cast<size_t>(r))) {
      ok = false;
      break;
    }
  }
  close(in);
  // close on the output is checked because a deferred write error can show up there. After any
  // failure the partial destination is removed.
  if (close(out) != 0) ok = false;
  if (!ok) Delete(sTo);
  return ok;
}

bool Rename(const std::string& sFrom, const std::string& sTo) {
  // Only the source is checked; rename replaces an existing destination entry.
  if (!IsPlainFile(sFrom)) return false;
  return rename(sFrom.c_str(), sTo.c_str()) == 0;
}

bool CanOpenForReading(const std::string& sFile) {
  if (!IsPlainFile(sFile)) return false;
  // O_NOFOLLOW makes open fail if a link replaced the file after the lstat check above.
  const int fd = open(sFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace ExchangeFiles
