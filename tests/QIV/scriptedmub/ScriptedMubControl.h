// Test-side handle on the scripted device library: binds its ScriptedMub_* control exports.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

class TScriptedMub {
 public:
  explicit TScriptedMub(const std::string& path) {
    // A handle of our own keeps the library (and its script) loaded while the code under
    // test loads and frees it.
    m_Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_Handle) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    Bind(Reset, "ScriptedMub_Reset");
    Bind(SetVersion, "ScriptedMub_SetVersion");
    Bind(SetInitResult, "ScriptedMub_SetInitResult");
    Bind(SetRegisterResult, "ScriptedMub_SetRegisterResult");
    Bind(SetServiceResult, "ScriptedMub_SetServiceResult");
    Bind(Queue, "ScriptedMub_Queue");
    Bind(SetDefault, "ScriptedMub_SetDefault");
    Bind(ClearDefaults, "ScriptedMub_ClearDefaults");
    Bind(m_Sent, "ScriptedMub_Sent");
    Bind(m_Calls, "ScriptedMub_Calls");
    Bind(ExecuteCount, "ScriptedMub_ExecuteCount");
    Bind(ClearSent, "ScriptedMub_ClearSent");
    Reset();
  }
  ~TScriptedMub() { dlclose(m_Handle); }
  TScriptedMub(const TScriptedMub&) = delete;
  TScriptedMub& operator=(const TScriptedMub&) = delete;

  // Every Execute command so far, in order.
  std::vector<std::string> Sent() const { return Lines(m_Sent()); }
  // Every other export call so far ("Init(root)", "RegisterDispenser(file)", ...).
  std::vector<std::string> Calls() const { return Lines(m_Calls()); }

  void (*Reset)() = nullptr;
  void (*SetVersion)(int) = nullptr;
  void (*SetInitResult)(int) = nullptr;
  void (*SetRegisterResult)(int) = nullptr;
  void (*SetServiceResult)(int) = nullptr;
  void (*Queue)(const char* command, const char* answer) = nullptr;
  void (*SetDefault)(const char* command, const char* answer) = nullptr;
  void (*ClearDefaults)() = nullptr;
  int (*ExecuteCount)() = nullptr;
  void (*ClearSent)() = nullptr;

 private:
  template <typename T>
  void Bind(T& fn, const char* name) {
    fn = reinterpret_cast<T>(dlsym(m_Handle, name));
    if (!fn) throw std::runtime_error(std::string("missing export ") + name);
  }
  static std::vector<std::string> Lines(const char* text) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = text; *p; ++p) {
      if (*p == '\n') {
        out.push_back(cur);
        cur.clear();
      } else {
        cur += *p;
      }
    }
    return out;
  }

  void* m_Handle = nullptr;
  const char* (*m_Sent)() = nullptr;
  const char* (*m_Calls)() = nullptr;
};
