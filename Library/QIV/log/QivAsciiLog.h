// Typed log lines (debug, status, warning, error) and each program's default log g_Log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Format.h"
#include "QivLog.h"

enum TLogType { ltDebug = 0, ltStatus = 1, ltWarning = 2, ltError = 3 };

// Three characters each, indexed by TLogType.
extern const char* const LogTypeMarkers[4];

class TQivAsciiLog : public TQivLog {
 public:
  explicit TQivAsciiLog(std::string fileName = "", std::function<double()> nowFn = {});
  ~TQivAsciiLog();

  std::string FileName() const;
  // Takes effect with the next line.
  void SetFileName(std::string fileName);
  // Decimal kilobytes: 20000 means 20,000,000 bytes.
  int MaxLogSizeKb() const;
  void SetMaxLogSizeKb(int kb);
  int MaxFiles() const;
  void SetMaxFiles(int count);

  // marker + " " + source + " " + message.
  void Write(TLogType type, const std::string& source, const std::string& message);
  // Formats the pattern first; a mismatch writes "With Arg error : " + the pattern instead.
  void WriteFmt(TLogType type, const std::string& source, std::string_view pattern,
                const std::vector<TFormatArg>& args);
};

// The program's default log: empty FileName at start, so lines are dropped until a
// program sets one. Constructed before and destroyed after the program's other static objects.
extern TQivAsciiLog g_Log;
// False before g_Log is constructed and after it is destroyed.
bool GlobalLogAlive();
