// The backup tool's command line for scripts and remote support: the save of the main window
// without windows.
#pragma once

#include <iosfwd>
#include <string>

#include "YorbexLogic.h"

class TEventLoop;

// Exit codes of a batch run.
inline constexpr int YORBEX_EXIT_OK = 0;
inline constexpr int YORBEX_EXIT_FAILED = 1;
inline constexpr int YORBEX_EXIT_USAGE = 2;

struct TYorbexArgs {
  bool Help = false;
  bool Batch = false;
  TCustomerData Customer;
  bool SerialGiven = false;
  std::string Output;
  std::string Error;  // a parameter that is not understood
};

// Parameters beginning with "INI" (the settings file, see AppIni) are left to the program.
TYorbexArgs ParseYorbexArgs(int argc, const char* const argv[]);
std::string YorbexUsage();

// Runs the save: the archive's path on the last line of out (the copy when --output was
// given); messages and the reason of a failure on err. Returns the exit code.
int RunYorbexBatch(const TYorbexArgs& args, TYorbexLogic& logic, std::ostream& out, std::ostream& err);
