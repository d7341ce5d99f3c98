// A stand-in device library for tests of the manager's library binding: it exports the
// eight functions of the real library with the same C signatures, and a test scripts
// its answers and reads back what it was sent through the extra ScriptedMub_* exports.
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

struct TQueued {
  std::string command;  // exact command text, or "*" for any command
  std::string answer;
};

// Answer text that makes Execute return a null pointer (a library that fails the call).
const char* const NULL_ANSWER = "<NULL>";

struct TScript {
  int version = 10000;
  int initResult = 0;
  bool registerScripted = false;  // false: hand out identifiers 1, 2, ...
  int registerResult = 0;
  int serviceResult = 1;
  int nextId = 0;
  std::deque<TQueued> queued;
  std::map<std::string, std::string> sticky;
  std::string sent;   // every Execute command, one per line
  std::string calls;  // every other export call, one per line
  std::string reply;  // storage behind the pointer returned by Execute
  std::string snapshot;
  int executeCount = 0;
};

TScript& Script() {
  static TScript s;
  return s;
}

std::string FirstField(const std::string& cmd) {
  const auto bar = cmd.find('|');
  return bar == std::string::npos ? cmd : cmd.substr(0, bar);
}

}  // namespace

extern "C" {

int GetVersion() { return Script().version; }

int Init(const char* sRootDir) {
  Script().calls += std::string("Init(") + (sRootDir ? sRootDir : "") + ")\n";
  return Script().initResult;
}

int RegisterDispenser(const char* sConfigFile) {
  TScript& s = Script();
  s.calls += std::string("RegisterDispenser(") + (sConfigFile ? sConfigFile : "") + ")\n";
  if (s.registerScripted) return s.registerResult;
  return ++s.nextId;
}

void UnregisterDispenser(int nDispenserID) {
  Script().calls += "UnregisterDispenser(" + std::to_string(nDispenserID) + ")\n";
}

const char* Execute(int DispenserID, const char* sCommand) {
  TScript& s = Script();
  const std::string cmd = sCommand ? sCommand : "";
  s.sent += cmd + "\n";
  ++s.executeCount;
  (void)DispenserID;
  std::string answer;
  bool found = false;
  for (auto it = s.queued.begin(); it != s.queued.end(); ++it) {
    if (it->command == cmd || it->command == "*") {
      answer = it->answer;
      s.queued.erase(it);
      found = true;
      break;
    }
  }
  if (!found) {
    auto it = s.sticky.find(cmd);
    if (it == s.sticky.end()) it = s.sticky.find("*");
    if (it != s.sticky.end()) {
      answer = it->second;
      found = true;
    }
  }
  if (!found) answer = FirstField(cmd) + "|0";
  if (answer == NULL_ANSWER) return nullptr;
  s.reply = answer;
  return s.reply.c_str();
}

int ShowServiceWindow(int DispenserID, int nUserLevel) {
  Script().calls += "ShowServiceWindow(" + std::to_string(DispenserID) + "," +
                    std::to_string(nUserLevel) + ")\n";
  return Script().serviceResult;
}

const char* GetErrorDescription(int, int, int) { return ""; }
const char* GetErrorFilename(int, int, int) { return ""; }

// ---- test control ----

void ScriptedMub_Reset() { Script() = TScript{}; }
void ScriptedMub_SetVersion(int v) { Script().version = v; }
void ScriptedMub_SetInitResult(int r) { Script().initResult = r; }
void ScriptedMub_SetRegisterResult(int r) {
  Script().registerScripted = true;
  Script().registerResult = r;
}
void ScriptedMub_SetServiceResult(int r) { Script().serviceResult = r; }

// One answer for the next command equal to `command` ("*": the next command of any kind).
void ScriptedMub_Queue(const char* command, const char* answer) {
  Script().queued.push_back({command, answer});
}

// The answer for every later command equal to `command` ("*": any) once the queue has
// none for it; without either the answer is the command's first field and "|0".
void ScriptedMub_SetDefault(const char* command, const char* answer) {
  Script().sticky[command] = answer;
}

void ScriptedMub_ClearDefaults() { Script().sticky.clear(); }

const char* ScriptedMub_Sent() {
  Script().snapshot = Script().sent;
  return Script().snapshot.c_str();
}

const char* ScriptedMub_Calls() {
  Script().snapshot = Script().calls;
  return Script().snapshot.c_str();
}

int ScriptedMub_ExecuteCount() { return Script().executeCount; }

void ScriptedMub_ClearSent() {
  Script().sent.clear();
  Script().executeCount = 0;
}

}  // extern "C"
