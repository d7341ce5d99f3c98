// Dispense and refill log with shadow file: open, append one line, close for every entry.
#include "DispenseLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "FileReplace.h"
#include "QivLogFunctions.h"
#include "StationFiles.h"

namespace {

const char* const SOURCE = "TDispenseLog";

// The umask decides the group's and others' rights (the station's group shares the logs).
constexpr mode_t LOG_FILE_MODE = 0666;
constexpr const char* LINE_END = "\r\n";

// Text per log file that could not be appended yet and could not be put in its side file
// either (a full disk): process-wide, every log object of the file appends it before its own
// entry.
struct TPendingText {
  std::mutex Lock;
  std::map<std::string, std::string> Text;
};
TPendingText& Pending() {
  static TPendingText pending;
  return pending;
}

std::atomic<size_t>& FailureCount() {
  static std::atomic<size_t> count{0};
  return count;
}

std::string ErrnoText(int err) { return err != 0 ? std::string(std::strerror(err)) : std::string("nothing written"); }

void ReportError(const std::string& format, const std::vector<TFormatArg>& args) {
  try {
    LogFmt(ltError, SOURCE, format, args);
  } catch (...) {
    // The report must not disturb the dispensing either.
  }
}

// Writes all of text or nothing: a part that went is cut off again.
bool AppendWhole(int fd, const std::string& text) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  if (WriteAll(fd, text)) return true;
  const int err = errno;
  const int cut = ftruncate(fd, st.st_size);
  static_cast<void>(cut);  // nothing more to do when even that fails
  errno = err;
  return false;
}

// The side file's text, when it is a plain file of this user (nothing else is taken or removed).
bool ReadSideFile(const std::string& side, std::string& text) {
  const int fd = ::open(side.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            static_cast<size_t>(st.st_size) <= TDispenseLog::MAX_PENDING_BYTES;
  if (ok) {
    text.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    text.resize(done);
  }
  ::close(fd);
  return ok;
}

}  // namespace

TDispenseLog::~TDispenseLog() { CloseFile(); }

std::string TDispenseLog::ShadowNameOf(const std::string& sFileName) {
  const size_t slash = sFileName.find_last_of('/');
  const size_t dot = sFileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return sFileName + SHADOW_FILE_SUFFIX;
  return sFileName.substr(0, dot) + SHADOW_FILE_SUFFIX + sFileName.substr(dot);
}

void TDispenseLog::SetFileName(const std::string& Value) {
  FFileName = Value;
  FShadowFileName = Value.empty() ? std::string() : ShadowNameOf(Value);
  if (FFileName.empty()) return;
  OpenFile();
  CloseFile();
}

int TDispenseLog::OpenOne(const std::string& sFileName) {
  const std::filesystem::path path(sFileName);
  const std::filesystem::path folder = path.parent_path();
  // A missing folder is created; failing to create it is an error for the caller.
  if (!folder.empty() && !std::filesystem::exists(folder)) std::filesystem::create_directories(folder);
  // Never through a link planted at the name, never onto a file of another account; a
  // read-only log of ours (set by a copy tool, say) is made writable again.
  std::string why;
  const int fd = OpenStationFileForAppend(sFileName, LOG_FILE_MODE, &why);
  if (fd < 0 && errno != ENOENT) ReportError("Log file %s refused: %s", {sFileName, why});
  return fd;
}

bool TDispenseLog::OpenFile() {
  if (FFileName.empty()) return false;
  CloseFile();
  FFile = OpenOne(FFileName);
  if (!FCreateShadowFile) return FFile >= 0;
  FShadowFile = OpenOne(FShadowFileName);
  return FShadowFile >= 0;
}

void TDispenseLog::CloseFile() {
  if (FFile >= 0) ::close(FFile);
  if (FShadowFile >= 0) ::close(FShadowFile);
  FFile = -1;
  FShadowFile = -1;
}

std::string TDispenseLog::PendingFileNameOf(const std::string& sFileName) { return sFileName + PENDING_FILE_SUFFIX; }

void TDispenseLog::KeepPending(const std::string& sFileName, const std::string& sText) {
  if (sFileName.empty() || sText.empty()) return;
  const std::string side = PendingFileNameOf(sFileName);
  std::lock_guard<std::mutex> lock(Pending().Lock);
  std::string& memory = Pending().Text[sFileName];
  struct stat st {};
  const size_t onDisk = (lstat(side.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? static_cast<size_t>(st.st_size) : 0;
  if (onDisk + memory.size() + sText.size() > MAX_PENDING_BYTES) {
    // Bounded: what does not fit any more is given up, and said so.
    ReportError("Log file %s: %d bytes not kept, the text waiting for the log is at its limit",
                {sFileName, static_cast<int>(sText.size())});
    if (memory.empty()) Pending().Text.erase(sFileName);
    return;
  }
  // Kept on disk beside the log, so that it outlives the process; in memory only when the
  // side file cannot take it either.
  const int fd = OpenStationFileForAppend(side, LOG_FILE_MODE);
  if (fd >= 0) {
    const bool kept = AppendWhole(fd, sText);
    ::close(fd);
    if (kept) {
      if (memory.empty()) Pending().Text.erase(sFileName);
      return;
    }
  }
  memory += sText;
}

size_t TDispenseLog::FailedWrites() { return FailureCount().load(); }

void TDispenseLog::ReportFailure(const std::string& sFileName, const std::string& sWhat) {
  ++FailureCount();
  try {
    LogFmt(ltError, SOURCE, "Log file %s: %s; the text follows with the next entry", {sFileName, sWhat});
  } catch (...) {
    // The report must not disturb the dispensing either.
  }
}

size_t TDispenseLog::PendingSize(const std::string& sFileName) {
  size_t size = 0;
  struct stat st {};
  if (lstat(PendingFileNameOf(sFileName).c_str(), &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<size_t>(st.st_size);
  std::lock_guard<std::mutex> lock(Pending().Lock);
  auto it = Pending().Text.find(sFileName);
  return size + (it == Pending().Text.end() ? 0 : it->second.size());
}

void TDispenseLog::AppendLine(int fd, const std::string& sFileName, const std::string& sLine) {
  // One rule for text from outside: control characters are escaped, one entry is one line.
  const std::string line = LogSafeText(sLine) + LINE_END;
  if (fd < 0) {
    KeepPending(sFileName, line);
    ReportFailure(sFileName, "not opened");
    return;
  }
  // What waits from earlier entries goes first: the side file, then what only memory holds.
  const std::string side = PendingFileNameOf(sFileName);
  std::string text;
  const bool fromSide = ReadSideFile(side, text);
  {
    std::lock_guard<std::mutex> lock(Pending().Lock);
    auto it = Pending().Text.find(sFileName);
    if (it != Pending().Text.end()) {
      text += it->second;
      Pending().Text.erase(it);
    }
  }
  text += line;
  // One write per line on an append-only handle: other writers never tear a line. A short
  // write goes on with the rest; what does not fit at all (a full disk) follows with the next
  // entry.
  size_t done = 0;
  int err = 0;
  while (done < text.size()) {
    errno = 0;
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : 0;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The side file has reached the log (what did not is kept anew below).
  if (fromSide) ::unlink(side.c_str());
  if (done == text.size()) return;
  KeepPending(sFileName, text.substr(done));
  ReportFailure(sFileName, std::to_string(done) + " of " + std::to_string(text.size()) + " bytes written (" +
                               ErrnoText(err) + ")");
}

void TDispenseLog::DoLog(const std::string& sLine, const std::string& sShadowLine) {
  if (FFileName.empty()) return;
  try {
    OpenFile();
  } catch (const std::exception& e) {
    // A folder that cannot be made: the entry waits in memory like an entry that did not fit
    // (each file's line is reported and counted below).
    try {
      LogFmt(ltError, SOURCE, "Log file %s not opened: %s", {FFileName, std::string(e.what())});
    } catch (...) {
    }
  }
  AppendLine(FFile, FFileName, sLine);
  if (FCreateShadowFile) AppendLine(FShadowFile, FShadowFileName, sShadowLine);
  CloseFile();
}
