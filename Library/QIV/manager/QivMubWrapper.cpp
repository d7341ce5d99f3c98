// Device library binding and command channel (see QivMubWrapper.h).
#include "QivMubWrapper.h"

#include <dlfcn.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "EventLoop.h"
#include "Format.h"
#include "InterfaceCodes.h"
#include "ORVANE_PROTOCOL.h"
#include "QivLinkCodes.h"
#include "QivLogFunctions.h"
#include "QivStringProtocol.h"
#include "StrUtils.h"

namespace {

const char* const CLASS_WRAPPER = "TMubWrapper";

// What the library answers when its Execute barrier caught a failure.
const char* const ANSWER_E_FAILED = "E_FAILED";
// Library-side failure of one exchange (the answer carries no result of the controller).
constexpr int RESULT_LIBRARY_FAILED = E_MUB_GENERAL_EXCEPTION;
// RegisterDispenser results that are not dispenser identifiers.
constexpr int REGISTER_TIMEOUT = -1;
constexpr int REGISTER_MAX_ID = 30000;
// The library's own code for a communication time-out.
constexpr int MUB_COMM_TIMEOUT = 110;
constexpr int MS_PER_SECOND = 1000;

// A decimal integer that fits 32 bits; anything else reads as the largest integer.
int TokenToInt(const std::string& token) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  // An empty token, or a sign with no digits, reads as INT_MAX.
  if (i == token.size()) return INT_MAX;
  int64_t value = 0;
  for (; i < token.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(token[i]))) return INT_MAX;
    value = value * 10 + (token[i] - '0');
    // Stops one past INT_MAX, so the 64-bit sum never overflows and INT_MIN stays reachable.
    // "-2147483648" accumulates 2147483648 and negates to INT_MIN, while "2147483648" gives
    // INT_MAX.
    if (value > static_cast<int64_t>(INT_MAX) + 1) return INT_MAX;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return INT_MAX;
  return static_cast<int>(value);
}

template <typename TSym>
TSym Bind(void* handle, const char* name) {
  // dlsym gives nullptr for a missing export, so any bound pointer may be null and is checked in
  // this file before it is called.
  return reinterpret_cast<TSym>(dlsym(handle, name));
}

}  // namespace

// ---------------------------------------------------------------- TMubWrapper

TMubWrapper::TMubWrapper(std::string sMubFile, std::string sRootDir)
    : m_RootDir(std::move(sRootDir)), m_MubFile(std::move(sMubFile)) {}

TMubWrapper::~TMubWrapper() {
  if (!m_Initialized) return;
  try {
    // A copy, since UnregisterDispenser also zeroes the reference it is given.
    int id = m_DispenserID;
    UnregisterDispenser(id);
  } catch (...) {
    // A destructor must not throw; the library is freed below regardless.
  }
  // Runs even when unregistering threw, so the library handle is closed on every path.
  UnloadMub();
}

void TMubWrapper::Initialize() {
  if (m_Initialized) return;
  try {
    LoadMub();
    // Other exports may be missing; Init is the only one required here.
    if (!m_MubInit) throw std::runtime_error("Mub.Init is not exported by '" + m_MubFile + "'");
    const int result = m_MubInit(m_RootDir.c_str());
    if (result != 0)
      throw std::runtime_error(Format("Mub.Init(%s) failed with error %d", {m_RootDir, result}));
    m_MubVersion = m_MubGetVersion ? m_MubGetVersion() : 0;
    m_Initialized = true;
  } catch (const std::exception& e) {
    // Frees whatever LoadMub bound before the failure. The caller sees only E_MUB_INIT_EXCEPTION,
    // and the actual message goes to the log.
    UnloadMub();
    Log(ltError, "LoadMub", e.what());
    throw EDispenserConfig(E_MUB_INIT_EXCEPTION);
  }
}

void TMubWrapper::LoadMub() {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(m_MubFile, ec))
    throw std::runtime_error(Format("The Mub file '%s' can not be found.", {m_MubFile}));
  LogFmt(ltStatus, "LoadMub", "The Mub file '%s' will be used.", {m_MubFile});
  // RTLD_LOCAL keeps the library's own symbols (logs, codes) apart from the manager's.
  LibHandle = dlopen(m_MubFile.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!LibHandle) {
    const char* err = dlerror();
    throw std::runtime_error(Format("Failed to load library '%s'.<brk>Message %s.<brk>Check ini file.",
                                    {m_MubFile, err ? err : ""}));
  }
  m_MubGetVersion = Bind<TMubGetVersion>(LibHandle, "GetVersion");
  m_MubInit = Bind<TMubInit>(LibHandle, "Init");
  m_MubRegisterDispenser = Bind<TMubRegisterDispenser>(LibHandle, "RegisterDispenser");
  m_MubUnregisterDispenser = Bind<TMubUnregisterDispenser>(LibHandle, "UnregisterDispenser");
  m_MubExecute = Bind<TMubExecute>(LibHandle, "Execute");
  m_MubShowServiceWindow = Bind<TMubShowServiceWindow>(LibHandle, "ShowServiceWindow");
  m_MubGetErrorDescription = Bind<TMubGetErrorDescription>(LibHandle, "GetErrorDescription");
  m_MubGetErrorFilename = Bind<TMubGetErrorFilename>(LibHandle, "GetErrorFilename");
}

void TMubWrapper::UnloadMub() {
  m_MubVersion = 0;
  m_MubGetVersion = nullptr;
  m_MubInit = nullptr;
  m_MubRegisterDispenser = nullptr;
  m_MubUnregisterDispenser = nullptr;
  m_MubExecute = nullptr;
  m_MubShowServiceWindow = nullptr;
  m_MubGetErrorDescription = nullptr;
  m_MubGetErrorFilename = nullptr;
  if (LibHandle) dlclose(LibHandle);
  LibHandle = nullptr;
  m_Initialized = false;
  // A freed library forgets its registrations.
  m_DispenserID = 0;
}

int TMubWrapper::RegisterDispenser(const std::string& sDispenserFile) {
  // Only one registration is allowed per wrapper; UnregisterDispenser or UnloadMub clears it.
  if (m_DispenserID != 0) throw std::runtime_error("There is already a registered dispenser.");
  LogFmt(ltDebug, CLASS_WRAPPER, "Use dispenserconfig %s", {sDispenserFile});
  // The handler never returns, so the null pointer is never called.
  if (!m_MubRegisterDispenser) HandleMubRegisterDispenserResult(E_MUB_REGISTER_EXCEPTION, sDispenserFile);
  const int result = m_MubRegisterDispenser(sDispenserFile.c_str());
  // Example: -1 (time-out), 0 and 30001 all fail here, while 17 is stored and returned.
  if (result <= 0 || result > REGISTER_MAX_ID) HandleMubRegisterDispenserResult(result, sDispenserFile);
  m_DispenserID = result;
  return result;
}

void TMubWrapper::HandleMubRegisterDispenserResult(int anError, const std::string& aFile) {
  // Mapping: -1 becomes E_COMM_TIMEOUT, 0 and E_RD_EXCEPTION become E_MUB_REGISTER_EXCEPTION, and
  // any other code is raised as it came.
  int code = anError;
  // 0 is no identifier either: the library hands them out from 1.
  if (anError == REGISTER_TIMEOUT) code = E_COMM_TIMEOUT;
  else if (anError == 0) code = E_MUB_REGISTER_EXCEPTION;
  else if (anError == E_RD_EXCEPTION) code = E_MUB_REGISTER_EXCEPTION;
  std::string description;
  // A failing description lookup must not hide the code, so its message is logged in place of the
  // description.
  try {
    description = GetCodeDescription(code, 0, {});
  } catch (const std::exception& e) {
    description = e.what();
  }
  LogFmt(ltError, CLASS_WRAPPER, "Mub Error %d. %s", {code, description});
  (void)aFile;
  throw EDispenserConfig(code);
}

void TMubWrapper::UnregisterDispenser(int& iDispenserID) {
  // The library is called only when an id is held and the export exists; both ids are zeroed
  // either way.
  if (m_DispenserID != 0 && m_MubUnregisterDispenser) m_MubUnregisterDispenser(m_DispenserID);
  m_DispenserID = 0;
  iDispenserID = 0;
}

void TMubWrapper::CheckDispenserID(int iDispenserID) const {
  // An id from an earlier registration no longer matches after re-registration or UnloadMub.
  if (iDispenserID == 0 || iDispenserID != m_DispenserID)
    throw std::runtime_error("Dispenser ID is not set.");
}

std::string TMubWrapper::ExecuteCommand(int iDispenserID, const std::string& sCmd) {
  CheckDispenserID(iDispenserID);
  std::string answer;
  // Without the export, or when the call throws, the answer stays empty, which ExecuteDispenser
  // treats as a library failure.
  if (m_MubExecute) {
    try {
      const char* reply = m_MubExecute(iDispenserID, sCmd.c_str());
      if (reply) answer = reply;  // the library's buffer lives only until its next Execute
    } catch (...) {
      answer.clear();
    }
  }
  ExecuteEvent(iDispenserID, sCmd, answer);
  return answer;
}

void TMubWrapper::ExecuteEvent(int nDispenser, const std::string& sCommand,
                               const std::string& sResult) {
  if (!FOnExecuteCommand) return;
  try {
    // Only EDispenserCommand from the handler is caught and logged; any other exception reaches
    // the caller of ExecuteCommand.
    FOnExecuteCommand(*this, nDispenser, sCommand, sResult);
  } catch (const EDispenserCommand& e) {
    Log(ltError, "OnExecuteEvent", e.what());
  }
}

int TMubWrapper::ShowServiceWindow(int iDispenserID, int nUserLevel) {
  CheckDispenserID(iDispenserID);
  if (!m_MubShowServiceWindow) return E_MUB_GENERAL_EXCEPTION;
  return m_MubShowServiceWindow(iDispenserID, nUserLevel);
}

// ----------------------------------------------------------- TMubCommunication

TMubCommunication::TMubCommunication(std::string sMubFile, std::string sRootDir, TEventLoop& loop)
    : TMubWrapper(std::move(sMubFile), std::move(sRootDir)), FLoop(loop) {}

std::string TMubCommunication::GetToken(std::string& line) {
  std::string token;
  const auto bar = line.find(ASCII_SEPARATOR);
  // Trace of "12|0|": "12", then "0", then a third "0" from the trailing bar. "12|0" yields only
  // "12" and "0".
  if (bar == std::string::npos) {
    token = line;
    line.clear();
  } else {
    token = line.substr(0, bar);
    line.erase(0, bar + 1);
    // A trailing separator still announces one (empty) field.
    if (line.empty()) line = "0";
  }
  token = Trim(token);
  // A blank field, as in "12||5", reads "0", and TokenToInt gives 0 for it.
  if (token.empty()) token = "0";
  return token;
}

void TMubCommunication::ExecuteDispenser(int id, const std::string& sCmd) {
  // Both stay INT_MAX until the answer is parsed; this is the same value TokenToInt gives for
  // unreadable fields.
  FLastCommand = INT_MAX;
  FLastResult = INT_MAX;
  std::string answer = ExecuteCommand(id, sCmd);
  FParams.clear();
  if (answer.empty() || answer == ANSWER_E_FAILED) {
    // The library failed the call itself; that is never a success of the controller.
    std::string command = sCmd;
    FFirstTry = false;
    // The first field of the command names it, so LastCommand is set even when nothing came back.
    FLastCommand = TokenToInt(GetToken(command));
    FLastResult = RESULT_LIBRARY_FAILED;
    return;
  }
  // Compared before GetToken consumes the answer; only the first exchange of this object can count
  // as an echo.
  const bool echo = answer == sCmd && FFirstTry;
  FLastCommand = TokenToInt(GetToken(answer));
  if (echo) {
    // A channel whose first answer only repeats the command never reached the controller.
    FLastResult = E_COMM_TIMEOUT;
    answer.clear();
  } else {
    FLastResult = TokenToInt(GetToken(answer));
  }
  FFirstTry = false;
  // The binary link's timeout code becomes E_COMM_TIMEOUT, so callers handle a single timeout
  // value.
  if (FLastResult == QIVBINARY_ERR_TIMEOUT) FLastResult = E_COMM_TIMEOUT;
  while (!answer.empty()) FParams.push_back(GetToken(answer));
}

bool TMubCommunication::ExecuteDispenserHandled(int id, const std::string& sCmd) {
  for (;;) {
    // Let an Abort button or the abort timer act before the exchange.
    FLoop.ProcessMessages();
    ExecuteDispenser(id, sCmd);
    // While a process command polls, abort is checked here only after a timeout; otherwise
    // ExecuteProcessCommand checks it at its deadline or when done.
    if (!FProcessing) CheckAbort();
    int result = FLastResult;
    if (result == QIVBINARY_ERR_TIMEOUT) result = E_COMM_TIMEOUT;

    if (result == E_OK) return true;
    // E_BUSY and E_PROCESSING mean the machine is still working; the caller decides whether to
    // poll.
    if (result == E_BUSY || result == E_PROCESSING) return false;
    if (result == E_COMM_TIMEOUT && FOnCommTimeOut) {
      // Preset before the handler runs, so a handler that leaves it untouched ends in
      // EDispenserAbort from CheckAbort.
      FAbort = true;
      FOnCommTimeOut(FAbort);
      CheckAbort();
      // Inside a process command, the retry is left to the polling loop, which asks for status
      // next.
      if (FProcessing) return false;
      continue;  // the operator asked to try the same command again
    }
    // Order matters: the stop switch gets its own exception before the generic range check.
    if (result == E_STOP_SWITCH) throw EDispenserNotStopCommand(result);
    // Codes up to LAST_ERR_ID are command errors and higher ones are configuration errors, with
    // the library's own time-out code 110 turned into E_COMM_TIMEOUT.
    if (result <= LAST_ERR_ID) throw EDispenserCommand(result);
    if (result == MUB_COMM_TIMEOUT) result = E_COMM_TIMEOUT;
    throw EDispenserConfig(result);
  }
}

void TMubCommunication::ExecuteProcessCommand(int id, const std::string& sCmd) {
  FProcessing = true;
  // The deadline is C_CommTimeOut, 120 s, which is 120000 ms from the first send.
  const int64_t start = FLoop.TickMs();
  std::string cmd = sCmd;
  try {
    while (!ExecuteDispenserHandled(id, cmd)) {
      // Only the first exchange sends the command; every later one asks for the status.
      cmd = gStrProt().GetStatus();
      if (FLoop.TickMs() - start > static_cast<int64_t>(C_CommTimeOut) * MS_PER_SECOND) {
        // A pending abort wins over the time-out error.
        CheckAbort();
        throw EDispenserCommand(E_COMM_TIMEOUT);
      }
      FLoop.Sleep(C_StatusPollMs);
    }
  } catch (...) {
    // Cleared before the rethrow, so a failed command does not leave the channel in polling mode.
    FProcessing = false;
    throw;
  }
  FProcessing = false;
  // An abort asked for during polling is raised once the command is done.
  CheckAbort();
}

void TMubCommunication::CheckAbort() {
  if (!FAbort) return;
  FAbort = false;
  // Cleared before the throw, so a single request aborts only one command.
  throw EDispenserAbort(P_USER_ABORTED);
}
