// Exchange-folder file operations that never follow symbolic links.
#include "ExchangeFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "FileReplace.h"
#include "GeneralUtils.h"

namespace {
constexpr size_t COPY_BUFFER_SIZE = 64 * 1024;

// Opens a plain file for reading without following a link and without blocking on a pipe;
// -1 unless the opened entry is a regular file.
int OpenPlain(const std::string& sFile, struct stat& st, std::string* pWhy = nullptr) {
  auto why = [&](const std::string& s) {
    if (pWhy) *pWhy = s;
  };
  if (sFile.empty()) {
    why("no file name");
    return -1;
  }
  const int fd = open(sFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why(errno == ELOOP ? "a symbolic link" : std::strerror(errno));
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why("not a plain file");
    close(fd);
    return -1;
  }
  return fd;
}

constexpr mode_t COPY_FILE_MODE = 0644;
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

int64_t PlainFileSize(const std::string& sFile) {
  struct stat st {};
  if (sFile.empty() || lstat(sFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool Delete(const std::string& sFile) {
  if (sFile.empty()) return true;
  return unlink(sFile.c_str()) == 0 || errno == ENOENT;
}

bool WriteText(const std::string& sFile, const std::string& sText) {
  return !sFile.empty() && ReplaceFileText(sFile, sText);
}

bool Copy(const std::string& sFrom, const std::string& sTo, std::string* pWhy) {
  auto why = [&](const std::string& s) {
    if (pWhy) *pWhy = s;
  };
  struct stat st {};
  const int in = OpenPlain(sFrom, st, pWhy);
  if (in < 0) return false;
  std::string data;
  bool ok = st.st_size <= MAX_FILE_SIZE;
  if (!ok) why("larger than " + std::to_string(MAX_FILE_SIZE) + " bytes");
  if (ok) {
    std::vector<char> buf(COPY_BUFFER_SIZE);
    for (;;) {
      const ssize_t r = read(in, buf.data(), buf.size());
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        ok = false;
        why(std::strerror(errno));
      }
      if (r <= 0) break;
      data.append(buf.data(), static_cast<size_t>(r));
      // The file may grow while it is copied: the limit holds for what is read.
      if (static_cast<int64_t>(data.size()) > MAX_FILE_SIZE) {
        ok = false;
        why("larger than " + std::to_string(MAX_FILE_SIZE) + " bytes");
        break;
      }
    }
  }
  close(in);
  if (!ok || sTo.empty()) return false;
  const TFileReplaceResult written = ReplaceFileContent(sTo, data, ReplacementMode(sTo, COPY_FILE_MODE));
  if (!written.Ok()) why(written.Error != 0 ? std::strerror(written.Error) : "the copy could not be written");
  return written.Ok();
}

bool Rename(const std::string& sFrom, const std::string& sTo) {
  if (!IsPlainFile(sFrom)) return false;
  return rename(sFrom.c_str(), sTo.c_str()) == 0;
}

bool CanOpenForReading(const std::string& sFile, std::string* pWhy) {
  struct stat st {};
  const int fd = OpenPlain(sFile, st, pWhy);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int ReadText(const std::string& sFile, std::string& sText, int64_t maxSize) {
  sText.clear();
  struct stat st {};
  const int fd = OpenPlain(sFile, st);
  if (fd < 0) return 0;
  if (st.st_size > maxSize) {
    close(fd);
    return -1;
  }
  // A command file is a few hundred bytes: a buffer just past its size sees the end in the
  // second read, and one that grows while it is read is still read in chunks.
  std::vector<char> buf(static_cast<size_t>(std::clamp<int64_t>(st.st_size + 1, 1, COPY_BUFFER_SIZE)));
  int answer = 1;
  for (;;) {
    const ssize_t r = read(fd, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) answer = 0;
    if (r <= 0) break;
    sText.append(buf.data(), static_cast<size_t>(r));
    if (static_cast<int64_t>(sText.size()) > maxSize) {
      answer = -1;
      break;
    }
  }
  close(fd);
  if (answer != 1) sText.clear();
  return answer;
}

}  // namespace ExchangeFiles
