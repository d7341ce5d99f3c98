// Typed log lines and the default log g_Log (see QivAsciiLog.h).
#include "QivAsciiLog.h"

#include <atomic>
#include <cmath>
#include <cstdint>

namespace {
constexpr int BYTES_PER_KB = 1000;
// Set and cleared only by g_Log's own constructor and destructor; other instances leave it alone.
std::atomic<bool> g_LogAlive{false};
}  // namespace

// The index order matches TLogType: debug is blank, then status "s", warning "W" and error "E".
const char* const LogTypeMarkers[4] = {"   ", " s ", " W ", " E "};

// Before the program's own static objects, so that their constructors and destructors may log.
__attribute__((init_priority(101))) TQivAsciiLog g_Log;

bool GlobalLogAlive() { return g_LogAlive.load(); }

TQivAsciiLog::TQivAsciiLog(std::string fileName, std::function<double()> nowFn)
    : TQivLog(std::move(fileName), std::move(nowFn)) {
  if (this == &g_Log) g_LogAlive = true;
}

TQivAsciiLog::~TQivAsciiLog() {
  if (this == &g_Log) g_LogAlive = false;
}

std::string TQivAsciiLog::FileName() const {
  std::lock_guard<std::mutex> lock(m_Section);
  return m_Filename;
}

void TQivAsciiLog::SetFileName(std::string fileName) {
  std::lock_guard<std::mutex> lock(m_Section);
  m_Filename = std::move(fileName);
}

int TQivAsciiLog::MaxLogSizeKb() const {
  std::lock_guard<std::mutex> lock(m_Section);
  // Rounded to the nearest kilobyte: 5,000,000 bytes reads 5000, and 1,500 bytes reads 2.
  return static_cast<int>(std::lround(static_cast<double>(m_MaxSize) / BYTES_PER_KB));
}

void TQivAsciiLog::SetMaxLogSizeKb(int kb) {
  std::lock_guard<std::mutex> lock(m_Section);
  // Computed in 64 bits and then clamped: 3,000,000 kb gives 3,000,000,000 bytes, which is stored
  // as INT32_MAX. A value of 0 or below turns rotation off in TQivLog::Log.
  const long long bytes = static_cast<long long>(kb) * BYTES_PER_KB;
  m_MaxSize = bytes > INT32_MAX ? INT32_MAX : (bytes < INT32_MIN ? INT32_MIN : static_cast<int>(bytes));
}

int TQivAsciiLog::MaxFiles() const {
  std::lock_guard<std::mutex> lock(m_Section);
  return m_MaxFiles;
}

void TQivAsciiLog::SetMaxFiles(int count) {
  std::lock_guard<std::mutex> lock(m_Section);
  m_MaxFiles = count;
}

void TQivAsciiLog::Write(TLogType type, const std::string& source, const std::string& message) {
  const int t = static_cast<int>(type);
  // A type outside 0..3 is written with the debug marker instead of reading past the array.
  const char* marker = (t >= 0 && t < 4) ? LogTypeMarkers[t] : LogTypeMarkers[ltDebug];
  Log(std::string(marker) + " " + source + " " + message);
}

void TQivAsciiLog::WriteFmt(TLogType type, const std::string& source, std::string_view pattern,
                            const std::vector<TFormatArg>& args) {
  std::string text;
  // When formatting fails, the raw pattern is logged, so the line is still written.
  if (!TryFormat(pattern, args, text)) text = "With Arg error : " + std::string(pattern);
  Write(type, source, text);
}
