// Plain-text log files written line by line (open, append, close) with size rotation
// into numbered generations; shared by the manager, the device library and the backup tool.
#pragma once

#include <functional>
#include <mutex>
#include <string>

constexpr int LOG_MAX_FILES = 5;
constexpr int LOG_MAX_SIZE = 5000000;

class TQivLog {
 public:
  // fileName: the base name; the files written are <base without extension>_0.log and the
  // generations _1.log ... An empty name means the log is not configured.
  // nowFn: the clock for the time stamps (a date-time); empty = system local time.
  explicit TQivLog(std::string fileName, std::function<double()> nowFn = {});
  ~TQivLog();
  TQivLog(const TQivLog&) = delete;
  TQivLog& operator=(const TQivLog&) = delete;

  // Appends one line with its time stamp; an empty line only flushes a pending
  // "lines not logged" note. Control characters in the line are escaped (LogSafeText), so one
  // call gives one line. The file is never opened through a link (OpenStationFileForAppend);
  // a refused file counts as a line not logged. Never raises.
  void Log(const std::string& line);

  void SetNowFn(std::function<double()> nowFn);

  // Current file (generation 0) and generation n of a base name.
  static std::string GenerationFileName(const std::string& baseName, int generation);

 protected:
  std::string m_Filename;
  int m_MaxFiles = LOG_MAX_FILES;
  int m_MaxSize = LOG_MAX_SIZE;
  mutable std::mutex m_Section;
  int m_ErrorCounter = 0;
  std::function<double()> m_NowFn;

 private:
  void Rotate(const std::string& baseName) const;
};
