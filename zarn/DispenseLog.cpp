// Dispense and refill log with shadow file: open, append one line, close for every entry.
#include "DispenseLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace {

constexpr mode_t LOG_FILE_MODE = 0644;
constexpr const char* LINE_END = "\r\n";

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
  if (!FCreateShadowFile) return FFile > 0;
  FShadowFile = OpenOne(FShadowFileName);
  return FShadowFile > 0;
}

void TDispenseLog::CloseFile() {
  if (FFile > 0) ::close(FFile);
  if (FShadowFile > 0) ::close(FShadowFile);
  FFile = -1;
  FShadowFile = -1;
}

void TDispenseLog::AppendLine(int fd, const std::string& sLine) {
  if (fd <= 0) return;
  // One write per line on an append-only handle: other writers never tear a line.
  const std::string text = sLine + LINE_END;
  for (;;) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

void TDispenseLog::DoLog(const std::string& sLine, const std::string& sShadowLine) {
  if (!OpenFile()) {
    CloseFile();
    return;
  }
  AppendLine(FFile, sLine);
  if (FCreateShadowFile) AppendLine(FShadowFile, sShadowLine);
  CloseFile();
}
