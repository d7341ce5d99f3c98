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

#include "QivLogFunctions.h"

namespace {

const char* const SOURCE = "TDispenseLog";

constexpr mode_t LOG_FILE_MODE = 0644;
constexpr const char* LINE_END = "\r\n";

// Text per log file that could not be appended yet (process-wide: every log object of the file
// appends it before its own entry).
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
  struct stat st {};
  if (::stat(sFileName.c_str(), &st) == 0) {
    // A read-only log (set by a copy tool, say) is made writable again.
    if ((st.st_mode & S_IWUSR) == 0) ::chmod(sFileName.c_str(), (st.st_mode & 07777) | S_IWUSR);
  }
  return ::open(sFileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, LOG_FILE_MODE);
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

void TDispenseLog::KeepPending(const std::string& sFileName, const std::string& sText) {
  if (sFileName.empty() || sText.empty()) return;
  std::lock_guard<std::mutex> lock(Pending().Lock);
  Pending().Text[sFileName] += sText;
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
  std::lock_guard<std::mutex> lock(Pending().Lock);
  auto it = Pending().Text.find(sFileName);
  return it == Pending().Text.end() ? 0 : it->second.size();
}

void TDispenseLog::AppendLine(int fd, const std::string& sFileName, const std::string& sLine) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(Pending().Lock);
    auto it = Pending().Text.find(sFileName);
    if (it != Pending().Text.end()) {
      text = std::move(it->second);
      Pending().Text.erase(it);
    }
  }
  text += sLine + LINE_END;
  if (fd < 0) {
    KeepPending(sFileName, text);
    ReportFailure(sFileName, "not opened");
    return;
  }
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
