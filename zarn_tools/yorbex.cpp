// yorbex, the backup tool: the main window, or with --batch the same save from the command line.
#include <iostream>

#include "EventLoop.h"
#include "GeneralUtils.h"
#include "OrvaneUtils.h"
#include "QivAsciiLog.h"
#include "YorbexCommandLine.h"
#include "YorbexInstances.h"
#include "YorbexLogic.h"
#include "uBackupToZip.h"
#ifdef YORBEX_WITH_WINDOWS
#include "FrmMain.h"
#endif

int main(int argc, char* argv[]) {
  KeepCompressionBuffersInHeap();
  SetAppIniFromCommandLine(argc, argv);
  const TYorbexArgs args = ParseYorbexArgs(argc, argv);
  if (args.Help) {
    std::cout << YorbexUsage();
    return YORBEX_EXIT_OK;
  }
  if (!args.Error.empty()) {
    std::cerr << args.Error << "\n" << YorbexUsage();
    return YORBEX_EXIT_USAGE;
  }
  g_Log.SetFileName(getAppLogFile());
  // Held until the tool ends, so that none of these programs starts during a backup.
  const TProgramGuards guards;
  for (const std::string& name : guards.Unknown()) std::cerr << TProgramGuards::UnknownText(name) << "\n";
  TRealEventLoop loop;
  TYorbexLogic logic(getRootFolder(), getAppFolder(), AppIni(), loop);
  logic.LoadCustomer();
  if (args.Batch) {
    // A script goes on (the operator's Ignore): ports held by a running program are skipped.
    for (const std::string& name : guards.Running()) std::cerr << TProgramGuards::StillRunningText(name) << "\n";
    return RunYorbexBatch(args, logic, std::cout, std::cerr);
  }
#ifdef YORBEX_WITH_WINDOWS
  return RunMainWindow(argc, argv, logic, guards.Running());
#else
  std::cerr << "This yorbex was built without windows; use --batch.\n" << YorbexUsage();
  return YORBEX_EXIT_USAGE;
#endif
}
