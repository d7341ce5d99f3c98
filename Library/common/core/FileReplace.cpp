// All-or-nothing file replacement (see FileReplace.h).
#include "FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

constexpr size_t COPY_CHUNK = 65536;

// For example, "a/b" gives "a", "/x" gives "/" and "x" gives ".".
std::string FolderOf(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : fileName.substr(0, slash);
}

// Closes a descriptor on every way out.
class TFd {
 public:
  explicit TFd(int fd) : m_Fd(fd) {}
  ~TFd() {
    if (m_Fd >= 0) close(m_Fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return m_Fd; }
  // Closes now; a failing close means the data may not have reached the file.
  bool Close() {
    // The member is cleared before close, so the destructor never closes the descriptor a second
    // time, even when this close fails.
    const int fd = m_Fd;
    m_Fd = -1;
    return close(fd) == 0;
  }

 private:
  int m_Fd;
};

}  // namespace

// Empty text succeeds without a write call. A write of 0 bytes or an error other than EINTR gives
// false.
bool WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

mode_t ReplacementMode(const std::string& fileName, mode_t def) {
  struct stat st {};
  // lstat makes a link at the name give def rather than its target's mode. The mask keeps
  // permission, setuid, setgid and sticky bits and drops the file-type bits.
  if (lstat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return def;
}

TFileReplaceResult ReplaceFile(const std::string& fileName, const std::function<bool(int fd)>& write, mode_t mode) {
  TFileReplaceResult result;
  // No temporary file is made for an empty name or a folder name.
  if (fileName.empty() || fileName.back() == '/') {
    result.Step = frsCreate;
    result.Error = EISDIR;
    return result;
  }
  // The temporary file is named fileName + ".tmpXXXXXX" in the same folder, so the later rename
  // stays on one file system.
  std::vector<char> temporary(fileName.begin(), fileName.end());
  for (char c : std::string_view(".tmpXXXXXX")) temporary.push_back(c);
  temporary.push_back('\0');
  TFd fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.Get() < 0) {
    result.Step = frsCreate;
    result.Error = errno;
    return result;
  }
  // errno is taken before unlink, which could change it. The descriptor may still be open at
  // unlink; TFd closes it on return.
  auto fail = [&](TFileReplaceStep step) {
    result.Step = step;
    result.Error = errno;
    unlink(temporary.data());
    return result;
  };
  // Clearing errno makes a writer that gives up without a failing call report 0.
  errno = 0;
  if (!write(fd.Get())) return fail(frsWrite);
  // The mode is set explicitly because mkostemp creates the file readable and writable by its
  // owner only.
  if (fchmod(fd.Get(), mode) != 0) return fail(frsMode);
  if (fsync(fd.Get()) != 0) return fail(frsFlush);
  // A failing close can mean lost data, so it is reported as a write failure.
  if (!fd.Close()) return fail(frsWrite);
  if (std::rename(temporary.data(), fileName.c_str()) != 0) return fail(frsRename);
  // The rename itself is made durable by flushing the folder; a folder that cannot be opened
  // for that leaves the new file in place all the same.
  const int dir = open(FolderOf(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return result;
}

TFileReplaceResult ReplaceFileContent(const std::string& fileName, std::string_view text, mode_t mode) {
  return ReplaceFile(fileName, [text](int fd) { return WriteAll(fd, text); }, mode);
}

TFileReplaceResult ReplaceFileCopy(const std::string& target, const std::string& source, mode_t mode) {
  // If the source cannot be opened, nothing is created and the target is untouched; the failure is
  // reported as frsWrite with open's errno.
  TFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) {
    TFileReplaceResult result;
    result.Step = frsWrite;
    result.Error = errno;
    return result;
  }
  return ReplaceFile(
      target,
      [&in](int fd) {
        std::vector<char> buffer(COPY_CHUNK);
        for (;;) {
          // The file is copied in 64 KiB chunks, and interrupted reads are retried. A read error
          // makes the writer give up, so the temporary file is removed.
          const ssize_t n = read(in.Get(), buffer.data(), buffer.size());
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return false;
          if (n == 0) return true;
          if (!WriteAll(fd, std::string_view(buffer.data(), static_cast<size_t>(n)))) return false;
        }
      },
      mode);
}
