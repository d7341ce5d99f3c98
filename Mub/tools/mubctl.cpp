// mubctl: drives the device library from the command line the way the manager does: loads
// libmub.so with dlopen, binds its exports by name, initialises it with an installation root,
// registers a dispenser configuration and runs text commands, one answer per line.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "IniFile.h"
#include "InterfaceCodes.h"
#include "StrUtils.h"

namespace fs = std::filesystem;

namespace {

// Exit statuses, one per failing stage, as listed in the usage text; --help and a finished run
// return 0.
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_LIBRARY = 3;
constexpr int EXIT_INIT = 4;
constexpr int EXIT_REGISTER = 5;
constexpr int EXIT_SERVICE = 6;

using TGetVersion = int (*)();
using TInit = int (*)(const char*);
using TRegister = int (*)(const char*);
using TUnregister = void (*)(int);
using TExecute = const char* (*)(int, const char*);
using TShowServiceWindow = int (*)(int, int);

// Printed to standard output for --help and to standard error after an unknown option.
void Usage(std::ostream& out) {
  out << "usage: mubctl [--root DIR] [--lib FILE] [--config FILE] [--service LEVEL] [COMMAND...]\n"
         "Loads the device library, initialises it with the installation root, registers a\n"
         "dispenser configuration and runs text commands such as 3, GET_STATUS or\n"
         "GET_PARAMETER|PUMP_COUNT|0, printing one answer per line. Without COMMAND\n"
         "arguments the commands are read from standard input, one per line. mubctl runs in\n"
         "the root folder (the simulated controller of port 0 keeps qiv-demo.par there).\n"
         "  --root DIR     installation root given to Init (default: the current folder)\n"
         "  --lib FILE     the library (default: ROOT/MUB/libmub.so, else the build's lib/libmub.so)\n"
         "  --config FILE  dispenser configuration (default: ROOT/Zarn/zarn.ini [General]\n"
         "                 MubConfigFile, a file of ROOT/dispensers)\n"
         "  --service LEVEL  open the library's service window for the dispenser at user level\n"
         "                 LEVEL (0..5; 0 counts as 2, operator) after the commands; needs a\n"
         "                 display. Prints the window's result; exit status 6 when it failed\n"
         "  --version      print the library's version number after loading it\n"
         "  --help         this text\n"
         "Exit status: 0 done, 2 usage, 3 library not loadable, 4 Init failed, 5 registration failed,\n"
         "6 service window failed.\n";
}

// An existing entry of folder whose name equals name without regard to case; else folder/name.
fs::path ChildNoCase(const fs::path& folder, const std::string& name) {
  // The error_code overloads turn a missing folder or a denied listing into a silent fallback
  // instead of an exception.
  std::error_code ec;
  // The exact name is tried first, so the folder is scanned only when the case differs.
  if (fs::exists(folder / name, ec)) return folder / name;
  // The scan stops at the first listing error as well as at the end, and returns the first entry
  // whose name matches ignoring case.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (SameText(it->path().filename().string(), name)) return it->path();
  // Nothing matched: the caller still gets a path it can try or report.
  return folder / name;
}

// Looks first for the installed ROOT/MUB/libmub.so, matching each name ignoring case. It then
// tries the build layout next to this executable: /x/bin/mubctl leads to /x/lib/libmub.so.
std::string DefaultLibrary(const fs::path& root) {
  std::error_code ec;
  const fs::path installed = ChildNoCase(ChildNoCase(root, "MUB"), "libmub.so");
  if (fs::is_regular_file(installed, ec)) return installed.string();
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path built = exe.parent_path().parent_path() / "lib" / "libmub.so";
    if (fs::is_regular_file(built, ec)) return built.string();
  }
  // Neither file exists: the installed path is returned so that the dlopen error names it.
  return installed.string();
}

// An empty result means no default. This happens when zarn.ini is absent, the key is empty or
// reading throws, and main then stops with exit status 5 after Init.
std::string DefaultConfig(const fs::path& root) {
  std::error_code ec;
  const fs::path settings = ChildNoCase(ChildNoCase(root, "Zarn"), "zarn.ini");
  if (!fs::is_regular_file(settings, ec)) return {};
  try {
    TIniFile ini(settings.string());
    const std::string name = ini.ReadString("General", "MubConfigFile", "");
    if (name.empty()) return {};
    // The name is taken relative to ROOT/dispensers: MubConfigFile=a.cfg gives
    // ROOT/dispensers/a.cfg.
    return (ChildNoCase(root, "dispensers") / name).string();
  } catch (...) {
    return {};
  }
}

// dlsym returns an untyped address that is cast to the function pointer type T. A missing export
// is reported on standard error and yields false.
template <typename T>
bool Bind(void* lib, const char* name, T& fn) {
  fn = reinterpret_cast<T>(dlsym(lib, name));
  if (fn == nullptr) std::cerr << "mubctl: the library has no export " << name << "\n";
  return fn != nullptr;
}

}  // namespace

// Order of work: parse the arguments, resolve the paths, change into the root, load, bind, Init,
// register, run the commands or the service window, then unregister and unload.
int main(int argc, char** argv) {
  std::string root, lib, config, serviceLevel;
  bool showVersion = false;
  std::vector<std::string> commands;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and advances i past it; a missing value is
    // reported and makes the caller return the usage status.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        std::cerr << "mubctl: " << arg << " needs a value\n";
        return false;
      }
      out = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      Usage(std::cout);
      return 0;
    } else if (arg == "--root") {
      if (!value(root)) return EXIT_USAGE;
    } else if (arg == "--lib") {
      if (!value(lib)) return EXIT_USAGE;
    } else if (arg == "--config") {
      if (!value(config)) return EXIT_USAGE;
    } else if (arg == "--service") {
      if (!value(serviceLevel)) return EXIT_USAGE;
      // Exactly one digit from 0 to 5, so "10" and "-1" are both refused.
      if (serviceLevel.size() != 1 || serviceLevel[0] < '0' || serviceLevel[0] > '5') {
        std::cerr << "mubctl: --service needs a user level 0..5\n";
        return EXIT_USAGE;
      }
    } else if (arg == "--version") {
      showVersion = true;
    } else if (arg == "--") {
      // Everything after "--" is a command, even text that starts with "--".
      for (++i; i < argc; ++i) commands.emplace_back(argv[i]);
    } else if (arg.rfind("--", 0) == 0) {
      std::cerr << "mubctl: unknown option " << arg << "\n";
      Usage(std::cerr);
      return EXIT_USAGE;
    } else {
      commands.push_back(arg);
    }
  }

  std::error_code ec;
  // Relative roots are made absolute against the caller's folder and normalised: "a/../b" run from
  // /home gives /home/b.
  const fs::path rootPath = fs::absolute(root.empty() ? fs::path(".") : fs::path(root), ec).lexically_normal();
  std::string rootText = rootPath.string();
  while (rootText.size() > 1 && rootText.back() == '/') rootText.pop_back();
  if (lib.empty()) lib = DefaultLibrary(rootPath);
  if (config.empty()) config = DefaultConfig(rootPath);

  // The simulated controller of port 0 keeps its parameters in the current folder: run in the
  // root, so that they stay with the installation.
  lib = fs::absolute(lib, ec).string();
  // Paths are fixed before chdir so that relative --lib and --config values still refer to the
  // caller's folder. A bare configuration name without '/' is passed on unchanged.
  if (!config.empty() && config.find('/') != std::string::npos) config = fs::absolute(config, ec).string();
  // Failing to enter the root is only a warning; a root that is not a folder is not entered at
  // all.
  if (fs::is_directory(rootPath, ec) && chdir(rootText.c_str()) != 0) {
    std::cerr << "mubctl: cannot enter " << rootText << "\n";
  }

  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at the
  // first call. RTLD_LOCAL keeps the library's symbols out of the global namespace.
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    std::cerr << "mubctl: cannot load " << lib << ": " << (why ? why : "unknown error") << "\n";
    return EXIT_LIBRARY;
  }
  TGetVersion getVersion = nullptr;
  TInit init = nullptr;
  TRegister registerDispenser = nullptr;
  TUnregister unregisterDispenser = nullptr;
  TExecute execute = nullptr;
  // The || chain stops at the first missing export. ShowServiceWindow is bound only later, in
  // service mode.
  if (!Bind(handle, "GetVersion", getVersion) || !Bind(handle, "Init", init) ||
      !Bind(handle, "RegisterDispenser", registerDispenser) ||
      !Bind(handle, "UnregisterDispenser", unregisterDispenser) || !Bind(handle, "Execute", execute)) {
    dlclose(handle);
    return EXIT_LIBRARY;
  }
  // The version is printed before Init, so it is shown even when Init then fails.
  if (showVersion) std::cout << getVersion() << "\n";

  // Init gets the root without its trailing slash; any non-zero result is a failure.
  const int initResult = init(rootText.c_str());
  if (initResult != 0) {
    std::cerr << "mubctl: Init(" << rootText << ") failed: " << initResult << "\n";
    dlclose(handle);
    return EXIT_INIT;
  }
  // Checked after Init, so Init has already run before a missing configuration ends the run.
  if (config.empty()) {
    std::cerr << "mubctl: no dispenser configuration: give --config or set [General] MubConfigFile in "
              << (rootPath / "Zarn" / "zarn.ini").string() << "\n";
    dlclose(handle);
    return EXIT_REGISTER;
  }
  // Only a positive result is a dispenser handle; zero or a negative value is the failure code
  // that gets printed.
  const int id = registerDispenser(config.c_str());
  if (id <= 0) {
    std::cerr << "mubctl: RegisterDispenser(" << config << ") failed: " << id << " (see "
              << rootText << "/Log/MubMain_0.log)\n";
    dlclose(handle);
    return EXIT_REGISTER;
  }

  // A null answer prints as an empty line. endl flushes each answer, so a program reading through
  // a pipe sees it at once.
  auto run = [&](const std::string& command) {
    const char* answer = execute(id, command.c_str());
    std::cout << (answer ? answer : "") << std::endl;
  };
  int status = 0;
  // In service mode, commands come only from the command line and run before the window opens.
  if (!serviceLevel.empty()) {
    // Commands given on the command line run first; standard input is not read.
    for (const auto& command : commands) run(command);
    TShowServiceWindow showServiceWindow = nullptr;
    if (!Bind(handle, "ShowServiceWindow", showServiceWindow)) {
      status = EXIT_SERVICE;
    } else {
      // The level digit becomes 0..5 by subtracting '0'.
      const int result = showServiceWindow(id, serviceLevel[0] - '0');
      std::cout << result << std::endl;
      // Only E_MUB_GENERAL_EXCEPTION counts as a failure; any other result is printed and the exit
      // status stays 0.
      if (result == E_MUB_GENERAL_EXCEPTION) status = EXIT_SERVICE;
    }
  } else if (!commands.empty()) {
    for (const auto& command : commands) run(command);
  } else {
    // Carriage returns are stripped so CRLF input works; blank lines are skipped without sending a
    // command.
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      run(line);
    }
  }
  // Unregistering comes before dlclose, while the library's code is still mapped.
  unregisterDispenser(id);
  dlclose(handle);
  return status;
}
