// Program entry of the dispensing manager: single instance per settings file, the service-window
// switch for a running instance, start-up of the controller and a clean end on SIGTERM/SIGINT
// and on the host's shutdown command.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "EventLoop.h"
#include "GeneralUtils.h"
#include "InterfaceCodes.h"
#include "OrvaneUtils.h"
#include "QivLogFunctions.h"
#include "QivUnits.h"
#include "UserInteract.h"
#include "ZarnFacadeMachine.h"
#include "ZarnInstance.h"
#include "ZarnLogic.h"
#include "ZarnSettings.h"
#include "ZarnTermination.h"
#include "uPrint.h"
#if defined(ZARN_HAVE_DISPENSING)
#include "CanInfo.h"
#include "DispensingOperations.h"
#endif
#if defined(ZARN_HAVE_WINDOWS)
#include "MainFrm.h"
#endif

namespace {
const char* const SOURCE = "ZarnMain";
const char* const TITLE = "Zarn";
// How often the main loop looks whether a requested end may happen now.
constexpr int CLOSE_CHECK_MS = 100;

void Usage() {
  std::cout << "usage: zarn [--headless] [INI=<settings file>] [-SHOWSERVICEWINDOW]\n"
               "  --headless           run without windows (also when no display is available)\n"
               "  INI=<file>           use another application settings file (one instance per file)\n"
               "  -SHOWSERVICEWINDOW   ask the running instance of that settings file to open its\n"
               "                       service window, then end\n"
               "The manager polls the host's command file and answers with result files. SIGTERM,\n"
               "SIGINT and the host's SHUTDOWN command end it; a running command ends as aborted.\n";
}

bool IsSwitch(const std::string& arg, const char* name) {
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
  std::string s = arg.substr(arg[1] == '-' ? 2 : 1);
  return strcasecmp(s.c_str(), name) == 0;
}

bool DisplayAvailable() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}
}  // namespace

int main(int argc, char* argv[]) {
  TZarnInstance::BlockTerminationSignals();
  bool bHeadless = false;
  bool bShowService = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    }
    if (a == "--headless") bHeadless = true;
    else if (IsSwitch(a, "SHOWSERVICEWINDOW")) bShowService = true;
  }

  SetDecimalSeparator('.');
  SetAppIniFromCommandLine(argc, argv);
  const std::string sIni = AppIni();

  TZarnInstance instance(sIni);
  if (bShowService) {
    std::string err;
    if (instance.SendRequest(TZarnInstance::REQUEST_SHOW_SERVICE_WINDOW, err)) return 0;
    std::cerr << "zarn: " << err << "\n";
    return 1;
  }
  if (!instance.Acquire()) {
    if (instance.RunFolder().empty())
      std::cerr << "zarn: the installation's run folder is not fit for the instance lock (a link, another "
                   "account's folder, or writable by others without the sticky bit)\n";
    else
      std::cerr << "zarn: already running for " << sIni << "\n";
    return 1;
  }

  g_Log.SetFileName(getAppLogFile());
  AllUnits.LoadFromFile(getAppFolder() + "units.ini");
  CheckDefaultErrorMessageFiles();
  try {
    MigratePrefPurgeSteps();
  } catch (const std::exception& e) {
    LogFmt(ltWarning, SOURCE, "PREF_PURGE_STEPS not moved: %s", {e.what()});
  }
#if defined(ZARN_HAVE_WINDOWS)
  // On a display the manager is the windowed program (tray icon, prompt dialog, splash).
  if (!bHeadless && DisplayAvailable()) return RunZarnWindowed(argc, argv, instance, sIni);
#endif
  // The window layer is not part of this build, or there is no display: the manager runs headless.
  if (!bHeadless) {
    Log(ltStatus, SOURCE, DisplayAvailable() ? "No window layer in this build: running headless"
                                             : "No display: running headless");
    bHeadless = true;
  }

  TRealEventLoop loop;
  int exitCode = 0;
  std::unique_ptr<TZarnLogic> logic;
  try {
    // Settings are needed for the colorant display variant of the canister model.
    auto probe = CreateIniBased<TZarnSettings>(-1, sIni);
    const int variant = probe->ColorantDisplayVariant();
    probe.reset();
    logic = std::make_unique<TZarnLogic>(sIni, loop, FacadeMachineFactory(loop, variant),
                                         std::make_unique<THeadlessPromptView>());
  } catch (const std::exception& e) {
    LogFmt(ltError, SOURCE, "Start failed: %s", {e.what()});
    std::cerr << "zarn: start failed: " << e.what() << "\n";
    return 1;
  }
  logic->SetTitle(TITLE);
#if defined(ZARN_HAVE_DISPENSING)
  logic->SetOperations(std::make_unique<TDispensingOperations>(logic.get()));
  logic->SetCanInfo(&gCanInfo());
#endif
  // The close check runs only once a close was asked for: an idle manager is not woken for it.
  int closeTimer = 0;
  auto requestClose = [&] {
    if (closeTimer == 0)
      closeTimer = loop.StartTimer(CLOSE_CHECK_MS, [&] {
        if (!logic->Busy()) loop.Quit();
      });
  };
  logic->SetOnCloseRequest(requestClose);
  logic->SetOnTerminateApplication([&] {
    requestClose();
    logic->RequestTerminate();
  });

  // SIGTERM/SIGINT: the operator's abort path, then a hard end if that cannot finish.
  auto termination = std::make_unique<TZarnTermination>(
      loop,
      [&](int) {
        requestClose();
        logic->RequestTerminate();
      },
      [&] { logic->EmergencyEnd(); });
  instance.StartListening(
      loop,
      [&] {
        Log(ltStatus, SOURCE, "Service window requested");
        if (bHeadless) Log(ltWarning, SOURCE, "No service window without a display");
        else logic->DoShowServiceWindow();
      },
      [&](int sig) { termination->Signal(sig); });

  loop.Post([&] {
    if (logic->Terminating()) return;
    try {
      logic->Initialize();
      CheckPrintAvailable(*logic);
    } catch (const EDispenserCommand& e) {
      Log(ltDebug, "Exception Message", e.Message());
      Log(ltDebug, "PostStartup", "ZarnLogic initialize failed.");
      Log(ltDebug, "PostStartup", "Application will be terminated.");
      exitCode = 1;
      loop.Quit();
    } catch (const std::exception& e) {
      logic->ApplicationException(e);
    }
  });

  loop.Run();
  termination->Ended();
  if (closeTimer != 0) loop.StopTimer(closeTimer);
  instance.Stop();
  termination.reset();
  Log(ltDebug, SOURCE, "Application Destroy");
  logic.reset();
  return exitCode;
}
