// The eight exports of libmub.so: thin barriers around the dispenser registry that log what
// happened and turn every failure into the export's result value.
#include "Mub.h"

#include <exception>
#include <mutex>
#include <string>

#include "Dispenser.h"
#include "InterfaceCodes.h"
#ifdef MUB_WITH_WINDOWS
#include "FDispenserWindows.h"
#endif

namespace {

// Constant answers, valid for the library's lifetime.
const char* const ANSWER_FAILED = "E_FAILED";
const char* const ANSWER_EMPTY = "";

std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// The registry, created on first use; the message files are brought into place once before.
TDispensers& Registry() {
  static std::once_flag messagesChecked;
  std::call_once(messagesChecked, [] {
    try {
      CheckDefaultErrorMessageFiles();
    } catch (...) {
    }
  });
  TDispensers& registry = g_Dispensers();
#ifdef MUB_WITH_WINDOWS
  // Every registry (also a new one after a release) shows its windows with the toolkit.
  if (dynamic_cast<TQtDispenserWindows*>(&registry.Windows()) == nullptr)
    registry.SetWindows(std::make_unique<TQtDispenserWindows>(registry.Loop()));
#endif
  return registry;
}

// Logging from a failure handler must not raise again.
void SafeLog(bool withAttempt, TLogType type, const char* source, const std::string& message) {
  try {
    if (withAttempt)
      Registry().Log(type, source, message);
    else
      Registry().LogFmt(type, source, message);
  } catch (...) {
  }
}

}  // namespace

extern "C" {

MUB_EXPORT int GetVersion() { return ZARN_VERSION_NUMBER; }

MUB_EXPORT int Init(const char* sRootDir) {
  try {
    return Registry().Init(sRootDir != nullptr ? sRootDir : "");
  } catch (...) {
    SafeLog(false, ltError, "Init.", "Exception: " + CurrentExceptionText());
    return E_MUB_INIT_EXCEPTION;
  }
}

MUB_EXPORT int RegisterDispenser(const char* sConfigFile) {
  try {
    TDispensers& registry = Registry();
    if (sConfigFile == nullptr || *sConfigFile == '\0') throw EMubError("No dispenser configuration file given");
    // Without a root the dispenser's logs and backups would land in the current folder.
    if (registry.RootDir().empty()) throw EMubError("Init was not called with an installation root");
    const int id = registry.AddDispenserByConfig(sConfigFile);
    registry.LogFmt(ltError, "RegisterDispenser.", std::to_string(id));
    return id;
  } catch (...) {
    SafeLog(true, ltError, "RegisterDispenser.", "Exception: " + CurrentExceptionText());
    return E_RD_EXCEPTION;
  }
}

MUB_EXPORT void UnregisterDispenser(int nDispenserID) {
  try {
    TDispensers& registry = Registry();
    registry.LogFmt(ltError, "UnregisterDispenser.", std::to_string(nDispenserID));
    registry.RemoveDispenserById(nDispenserID);
  } catch (...) {
    SafeLog(true, ltError, "UnRegisterDisp.", "Exception: " + CurrentExceptionText());
  }
}

MUB_EXPORT const char* Execute(int DispenserID, const char* sCommand) {
  try {
    TDispenser& dispenser = Registry().DispenserByID(DispenserID);
    if (sCommand == nullptr) throw EMubError("No command given");
    return dispenser.Execute(sCommand).c_str();
  } catch (...) {
    // The failure's text first, then the line that names the answer the caller gets.
    SafeLog(true, ltError, "Execute", "Exception: " + CurrentExceptionText());
    SafeLog(true, ltError, "Execute", std::string("Exception: ") + ANSWER_FAILED);
    return ANSWER_FAILED;
  }
}

MUB_EXPORT int ShowServiceWindow(int DispenserID, int nUserLevel) {
  try {
    TDispensers& registry = Registry();
    registry.LogFmt(ltDebug, "ShowServiceWnd", "Start: " + std::to_string(DispenserID));
    TDispenser& dispenser = registry.DispenserByID(DispenserID);
    // The host's toolkit application, or one of the library's own for this window's life.
    std::shared_ptr<void> session = registry.Windows().EnterWindowSession();
    registry.Windows().ShowProgress("Starting Service Windows");
    int result = 0;
    try {
      result = dispenser.ShowServiceWindow(nUserLevel);
    } catch (...) {
      registry.Windows().CloseProgress();
      throw;
    }
    registry.Windows().CloseProgress();
    registry.LogFmt(ltDebug, "ShowServiceWnd", "End: " + std::to_string(DispenserID));
    return result;
  } catch (...) {
    SafeLog(true, ltError, "ShowServiceWnd", "Exception: " + CurrentExceptionText());
    return E_MUB_GENERAL_EXCEPTION;
  }
}

MUB_EXPORT const char* GetErrorDescription(int DispenserID, int nError, int nCommandCode) {
  if (DispenserID < 0) return ANSWER_EMPTY;
  try {
    return Registry().DispenserByID(DispenserID).getErrorDescription(nError, nCommandCode).c_str();
  } catch (...) {
    SafeLog(true, ltError, "GetErrorDescription", "Exception: " + CurrentExceptionText());
    return ANSWER_EMPTY;
  }
}

MUB_EXPORT const char* GetErrorFilename(int DispenserID, int nError, int nCommandCode) {
  if (DispenserID < 0) return ANSWER_EMPTY;
  try {
    return Registry().DispenserByID(DispenserID).getErrorFilename(nError, nCommandCode).c_str();
  } catch (...) {
    SafeLog(true, ltError, "GetErrorFilename", "Exception: " + CurrentExceptionText());
    return ANSWER_EMPTY;
  }
}

}  // extern "C"
