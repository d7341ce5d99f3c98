// The manager's free log functions: write typed lines to the program log g_Log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QivAsciiLog.h"

// When g_Log no longer exists (late in shutdown) these sound the terminal bell instead.
void Log(TLogType type, const std::string& source, const std::string& message);
void LogFmt(TLogType type, const std::string& source, std::string_view pattern, const std::vector<TFormatArg>& args);
