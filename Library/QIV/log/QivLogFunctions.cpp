// The manager's free log functions (see QivLogFunctions.h).
#include "QivLogFunctions.h"

#include <unistd.h>

namespace {
void Beep() {
  const char bell = '\a';
  // Writes a single BEL byte to standard error; the result is ignored because there is nowhere
  // left to report a failure.
  [[maybe_unused]] ssize_t n = write(STDERR_FILENO, &bell, 1);
}
}  // namespace

void Log(TLogType type, const std::string& source, const std::string& message) {
  // Checked on each call, since static destructors may still log after g_Log is gone.
  if (!GlobalLogAlive()) {
    Beep();
    return;
  }
  g_Log.Write(type, source, message);
}

void LogFmt(TLogType type, const std::string& source, std::string_view pattern, const std::vector<TFormatArg>& args) {
  if (!GlobalLogAlive()) {
    Beep();
    return;
  }
  g_Log.WriteFmt(type, source, pattern, args);
}
