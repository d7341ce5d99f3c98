// Plain-text log files with rotation (see QivLog.h).
#include "QivLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "DateTime.h"
#include "StationFiles.h"

namespace {

// The umask decides the group's and others' rights (the station's group shares the logs).
constexpr mode_t LOG_FILE_MODE = 0666;
constexpr const char* LOG_EOL = "\r\n";

// "dd-mm-yyyy hh:nn:ss.zzz " whatever the program's date formats are.
std::string TimeStamp(double now) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(now, y, mo, d, h, mi, s, ms);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d:%02d.%03d ", d, mo, y, h, mi, s, ms);
  return buf;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TQivLog::TQivLog(std::string fileName, std::function<double()> nowFn)
    : m_Filename(std::move(fileName)), m_NowFn(std::move(nowFn)) {}

TQivLog::~TQivLog() { Log(""); }

void TQivLog::SetNowFn(std::function<double()> nowFn) {
  std::lock_guard<std::mutex> lock(m_Section);
  m_NowFn = std::move(nowFn);
}

std::string TQivLog::GenerationFileName(const std::string& baseName, int generation) {
  const size_t slash = baseName.find_last_of("/\\");
  const size_t dot = baseName.rfind('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? baseName.substr(0, dot) : baseName) + "_" + std::to_string(generation) + ".log";
}

void TQivLog::Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_Section);
  if (m_ErrorCounter == 0 && line.empty()) return;
  if (m_Filename.empty()) return;  // not configured: nothing written, nothing counted
  const std::string baseName = m_Filename;
  const std::string current = GenerationFileName(baseName, 0);
  try {
    const std::filesystem::path dir = std::filesystem::path(current).parent_path();
    std::error_code ec;
    if (!dir.empty() && !std::filesystem::exists(dir, ec)) std::filesystem::create_directories(dir, ec);
    // Never through a link planted at the name, never onto a file of another account (a
    // read-only file of ours becomes writable).
    std::string why;
    const int fd = OpenStationFileForAppend(current, LOG_FILE_MODE, &why);
    if (fd < 0) {
      // Counted as well, so that the next line that gets through reports the gap; a refused
      // file is said once on the error output (the log cannot say it itself).
      if (m_ErrorCounter == 0 && errno != ENOENT && errno != ENOSPC)
        std::fprintf(stderr, "Log file %s refused: %s\n", current.c_str(), why.c_str());
      ++m_ErrorCounter;
      return;
    }
    const std::string stamp = TimeStamp(m_NowFn ? m_NowFn() : SystemNowLocal());
    std::string text;
    if (m_ErrorCounter > 0) text += stamp + "*** " + std::to_string(m_ErrorCounter) + " lines not logged" + LOG_EOL;
    if (!line.empty()) text += stamp + LogSafeText(line) + LOG_EOL;
    const bool ok = WriteAll(fd, text);
    struct stat after {};
    const bool rotate = m_MaxSize > 0 && fstat(fd, &after) == 0 && after.st_size > m_MaxSize;
    const bool closed = close(fd) == 0;
    if (ok && closed) {
      m_ErrorCounter = 0;
    } else {
      ++m_ErrorCounter;
    }
    if (rotate) Rotate(baseName);
  } catch (...) {
    ++m_ErrorCounter;
  }
}

void TQivLog::Rotate(const std::string& baseName) const {
  if (m_MaxFiles <= 0) {
    // No older generations kept: start a fresh current file.
    unlink(GenerationFileName(baseName, 0).c_str());
    return;
  }
  for (int n = m_MaxFiles; n >= 1; --n) {
    const std::string older = GenerationFileName(baseName, n - 1);
    if (access(older.c_str(), F_OK) != 0) continue;
    const std::string target = GenerationFileName(baseName, n);
    unlink(target.c_str());
    rename(older.c_str(), target.c_str());
  }
}
