// Test helpers: the device library loaded with dlopen exactly as a host does, and a scratch
// installation root with its dispensers folder, logs and the readers of both.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestInstallation.h"
#include "common/TempDir.h"

// The build tree: env ZARN_BINARY_DIR, else the tree these tests were built in.
inline std::string MubBinaryDir() {
  const char* bin = std::getenv("ZARN_BINARY_DIR");
  if (bin && *bin) return bin;
#ifdef MUB_TEST_BINARY_DIR
  return MUB_TEST_BINARY_DIR;
#else
  return ".";
#endif
}

class TMubLibrary {
 public:
  TMubLibrary() {
    m_Path = MubBinaryDir() + "/lib/libmub.so";
    m_Handle = dlopen(m_Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_Handle) {
      const char* why = dlerror();
      m_Error = why ? why : "dlopen failed";
      return;
    }
    Bind("GetVersion", GetVersion);
    Bind("Init", Init);
    Bind("RegisterDispenser", RegisterDispenser);
    Bind("UnregisterDispenser", UnregisterDispenser);
    Bind("Execute", Execute);
    Bind("ShowServiceWindow", ShowServiceWindow);
    Bind("GetErrorDescription", GetErrorDescription);
    Bind("GetErrorFilename", GetErrorFilename);
  }
  ~TMubLibrary() {
    if (m_Handle) dlclose(m_Handle);
  }
  TMubLibrary(const TMubLibrary&) = delete;
  TMubLibrary& operator=(const TMubLibrary&) = delete;

  bool Loaded() const { return m_Handle != nullptr && m_Error.empty(); }
  const std::string& Error() const { return m_Error; }
  const std::string& Path() const { return m_Path; }
  std::string Run(int id, const char* command) {
    const char* answer = Execute(id, command);
    return answer ? answer : "<null>";
  }

  int (*GetVersion)() = nullptr;
  int (*Init)(const char*) = nullptr;
  int (*RegisterDispenser)(const char*) = nullptr;
  void (*UnregisterDispenser)(int) = nullptr;
  const char* (*Execute)(int, const char*) = nullptr;
  int (*ShowServiceWindow)(int, int) = nullptr;
  const char* (*GetErrorDescription)(int, int, int) = nullptr;
  const char* (*GetErrorFilename)(int, int, int) = nullptr;

 private:
  template <typename T>
  void Bind(const char* name, T& fn) {
    fn = reinterpret_cast<T>(dlsym(m_Handle, name));
    if (!fn) m_Error += std::string("missing export ") + name + "; ";
  }
  std::string m_Path;
  void* m_Handle = nullptr;
  std::string m_Error;
};

// A scratch installation root; the current folder moves into it while the object lives,
// since the simulated controller keeps its parameter file in the current folder.
class TMubRoot {
 public:
  TMubRoot() {
    std::filesystem::create_directories(m_Dir.Path() + "/dispensers");
    std::filesystem::create_directories(m_Dir.Path() + "/Config");
  }
  TMubRoot(const TMubRoot&) = delete;
  TMubRoot& operator=(const TMubRoot&) = delete;

  const std::string& Path() const { return m_Dir.Path(); }
  std::string File(const std::string& relative) const { return m_Dir.Path() + "/" + relative; }
  // Writes ROOT/dispensers/<name> and returns its full path.
  std::string Config(const std::string& name, const std::string& text) const {
    const std::string path = File("dispensers/" + name);
    TTempDir::Write(path, text);
    return path;
  }
  // Writes ROOT/Config/ports.ini: the given COM ports, every other port of the search range
  // pointing nowhere (an unmapped port would be the machine's own UART).
  void MapPorts(const std::vector<std::pair<int, std::string>>& ports) const {
    std::string text = "[Ports]\r\n";
    for (int n = 1; n <= 20; ++n) {
      std::string device = File("no-such-tty" + std::to_string(n));
      for (const auto& [port, path] : ports)
        if (port == n) device = path;
      text += "COM" + std::to_string(n) + "=" + device + "\r\n";
    }
    TTempDir::Write(File("Config/ports.ini"), text);
  }
  std::string Read(const std::string& relative) const { return TTempDir::Read(File(relative)); }
  bool Exists(const std::string& relative) const { return TTempDir::Exists(File(relative)); }

  // Lines of a log file (current generation) of ROOT/Log.
  std::vector<std::string> LogLines(const std::string& base) const {
    std::vector<std::string> lines;
    const std::string text = Read("Log/" + base + "_0.log");
    size_t pos = 0;
    while (pos < text.size()) {
      size_t eol = text.find('\n', pos);
      if (eol == std::string::npos) eol = text.size();
      std::string line = text.substr(pos, eol - pos);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      pos = eol + 1;
    }
    return lines;
  }

  // What went on the line for the last Execute of command: the readable request lines
  // ("   > ...") of the dispenser's main log between the command and its answer.
  std::vector<std::string> Sent(const std::string& base, const std::string& command) const {
    const auto lines = LogLines(base);
    const std::string start = ">\"" + command + "\"";
    size_t from = lines.size();
    for (size_t i = lines.size(); i-- > 0;)
      if (lines[i].size() >= start.size() && lines[i].compare(lines[i].size() - start.size(), start.size(), start) == 0 &&
          lines[i].find("TDispenser.Execute") != std::string::npos) {
        from = i;
        break;
      }
    std::vector<std::string> sent;
    for (size_t i = from + 1; i < lines.size(); ++i) {
      if (lines[i].find("TDispenser.Execute <\"") != std::string::npos) break;
      const auto at = lines[i].find("LogStream    > ");
      if (at != std::string::npos) sent.push_back(lines[i].substr(at + 15));
    }
    return sent;
  }

 private:
  TTempDir m_Dir;
  TCurrentFolder m_Cwd{m_Dir.Path()};
};

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
inline bool AnyContains(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines)
    if (Contains(l, part)) return true;
  return false;
}
