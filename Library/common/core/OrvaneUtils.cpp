// Folder layout and settings-file helpers (see OrvaneUtils.h).
#include "OrvaneUtils.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "Format.h"
#include "GeneralUtils.h"
#include "IniFile.h"
#include "PathUtils.h"
#include "Registry.h"
#include "StrUtils.h"

#ifndef ZARN_VERSION_NUMBER
#define ZARN_VERSION_NUMBER 0
#endif

// Nanosecond modification stamp of the file getOneFileName returned last; it and g_LastPickedName
// are only read and written together under g_PickLock.
int64_t fGlobalLastFileTime = 0;

namespace {

std::mutex g_FolderLock;
std::string g_AppFolderOverride;
std::string g_RootFolderOverride;
std::mutex g_PickLock;
std::string g_LastPickedName;

constexpr const char* OS_KEY_NT = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* OS_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* OS_VALUE = "ProductID";
constexpr const char* OS_UNKNOWN = "???UNKNOWN";
// The system's own description of itself (freedesktop os-release; the second is the fallback).
constexpr const char* OS_RELEASE_FILES[] = {"/etc/os-release", "/usr/lib/os-release"};
constexpr const char* OS_RELEASE_NAME_KEY = "PRETTY_NAME=";
constexpr int PURGE_STEPS_UNSET = -1;

// Parent folder with its trailing "/": "/opt/z/app/" and "/opt/z/app" both give "/opt/z/", "/"
// gives "/" again, and a bare name without any "/" gives "".
std::string ParentFolder(const std::string& folder) {
  const std::string f = ExcludeTrailingPathDelimiter(folder);
  const size_t slash = f.rfind('/');
  if (slash == std::string::npos) return {};
  return f.substr(0, slash + 1);
}

std::string Folder(const std::string& base, const char* name) {
  return IncludeTrailingPathDelimiter(ResolvePathNoCase(base, name));
}

}  // namespace

void SetAppFolderOverride(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_FolderLock);
  g_AppFolderOverride = folder.empty() ? std::string() : IncludeTrailingPathDelimiter(folder);
}

void SetRootFolderOverride(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_FolderLock);
  g_RootFolderOverride = folder.empty() ? std::string() : IncludeTrailingPathDelimiter(folder);
}

std::string getAppFolder() {
  {
    std::lock_guard<std::mutex> lock(g_FolderLock);
    if (!g_AppFolderOverride.empty()) return g_AppFolderOverride;
  }
  return ExtractFilePath(GetExecutablePath());
}

// The locked scope closes before getAppFolder is called, because that call takes g_FolderLock
// itself and std::mutex is not recursive.
std::string getRootFolder() {
  {
    std::lock_guard<std::mutex> lock(g_FolderLock);
    if (!g_RootFolderOverride.empty()) return g_RootFolderOverride;
  }
  return ParentFolder(getAppFolder());
}

std::string getTemplatesFolder() { return getAppFolder() + cTEMPLATE_DIR + "/"; }
std::string getSessionsFolder() { return getAppFolder() + cSESSION_DIR + "/"; }
std::string getReportsFolder() { return getAppFolder() + cREPORTS_DIR + "/"; }
std::string getLogFolder() { return Folder(getRootFolder(), C_LOG_DIR); }

std::string getAppLogFile() {
  return getLogFolder() + ChangeFileExt(ExtractFileName(GetExecutablePath()), ".log");
}

// FindPathNoCase returns an entry of any kind, so DirectoryExists keeps a plain file of that name
// from being taken; otherwise the root's folder is resolved, whether it exists or not.
std::string getDispenserFolder() {
  const std::string inApp = FindPathNoCase(getAppFolder(), C_ORVANE_DIR_DISPENSERS);
  if (!inApp.empty() && DirectoryExists(inApp)) return IncludeTrailingPathDelimiter(inApp);
  return Folder(getRootFolder(), C_ORVANE_DIR_DISPENSERS);
}

// The candidates are tried in order and the first existing file wins. For example, with program
// folder "/opt/z/bin/" and no "/opt/z/bin/libmub.so", "/opt/z/MUB/libmub.so" (MUB in any case) is
// checked next.
std::string getMubFile(const std::string& sRootDir) {
  std::vector<std::string> candidates;
  if (sRootDir.empty()) {
    const std::string app = getAppFolder();
    candidates.push_back(app + C_MUB_FILE);
    candidates.push_back(ResolvePathNoCase(ParentFolder(app), std::string(C_MUB_FOLDER) + "/" + C_MUB_FILE));
  } else {
    const std::string root = IncludeTrailingPathDelimiter(sRootDir);
    candidates.push_back(ResolvePathNoCase(root, std::string(C_MUB_FOLDER) + "/" + C_MUB_FILE));
    candidates.push_back(
        ResolvePathNoCase(root, std::string(C_MUB_FOLDER) + "/" + C_MUB_FOLDER + "/" + C_MUB_FILE));
  }
  for (const auto& c : candidates)
    if (FileExists(c)) return c;
  throw std::runtime_error("The Mub file '" + candidates.back() + "' can not be found.");
}

std::string getFromGeneralIni(const std::string& sKey, const std::string& sDefault) {
  return getFromAppIni(C_GENERAL, sKey, sDefault);
}

std::string getFromAppIni(const std::string& sSection, const std::string& sKey, const std::string& sDefault) {
  return TMemIniFile(AppIni()).ReadString(sSection, sKey, sDefault);
}

int getFromAppIniInt(const std::string& sSection, const std::string& sKey, int nDefault) {
  return TMemIniFile(AppIni()).ReadInteger(sSection, sKey, nDefault);
}

double getFromAppIniFloat(const std::string& sSection, const std::string& sKey, double nDefault) {
  return TMemIniFile(AppIni()).ReadFloat(sSection, sKey, nDefault);
}

void setToAppIniInt(const std::string& sSection, const std::string& sKey, int nValue) {
  TIniFile(AppIni()).WriteInteger(sSection, sKey, nValue);
}

void setToAppIniFloat(const std::string& sSection, const std::string& sKey, double nValue) {
  TIniFile(AppIni()).WriteFloat(sSection, sKey, nValue);
}

// A configured name is returned as stored, even when that file is missing. Otherwise the
// dispensers folder's "*.ini" files are sorted ignoring case and the last one is saved and
// returned: "a.ini", "B.ini", "c.ini" gives "c.ini". The result is "" when none is found or the
// folder cannot be opened, and nothing is written then.
std::string getDefaultDispenserFile() {
  std::string name = getFromGeneralIni(KEY_MUB_CONFIG_FILE, "");
  if (!name.empty()) return name;
  const std::string folder = getDispenserFolder();
  std::vector<std::string> found;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(folder.c_str()), closedir);
  if (d) {
    while (const dirent* e = readdir(d.get())) {
      const std::string entry = e->d_name;
      if (EndsText(".ini", entry) && FileExists(folder + entry)) found.push_back(entry);
    }
  }
  if (found.empty()) return name;
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  name = found.back();
  TIniFile(AppIni()).WriteString(C_GENERAL, KEY_MUB_CONFIG_FILE, name);
  return name;
}

// A name that already names an existing file is used as it is. Otherwise it is joined to the
// dispensers folder, so an empty name yields the folder itself.
std::string getFullDispenserFile() {
  const std::string name = getDefaultDispenserFile();
  if (!name.empty() && FileExists(name)) return name;
  return getDispenserFolder() + name;
}

void setPrefPurgeSteps(int nValue) {
  TIniFile(getFullDispenserFile()).WriteInteger(C_GENERAL, KEY_PREF_PURGE_STEPS, nValue);
}

// The key is deleted only after setPrefPurgeSteps has written the value, so an exception from that
// write leaves the value in place. Once the key is gone, later calls return at once.
void MigratePrefPurgeSteps() {
  TIniFile app(AppIni());
  if (!app.ValueExists(C_GENERAL, KEY_PREF_PURGE_STEPS)) return;
  setPrefPurgeSteps(app.ReadInteger(C_GENERAL, KEY_PREF_PURGE_STEPS, PURGE_STEPS_UNSET));
  app.DeleteKey(C_GENERAL, KEY_PREF_PURGE_STEPS);
}

// 10203 splits into 1, 2 and 3 and gives "1.02.03"; minor and release are zero-padded here, unlike
// GetVersionString.
std::string VersionToString(int nVersion) {
  return Format("%d.%2.2d.%2.2d", {nVersion / 10000, (nVersion % 10000) / 100, nVersion % 100});
}

// Same split as VersionToString but unpadded: 50203 gives "5.2.3", and without ZARN_VERSION_NUMBER
// the result is "0.0.0".
std::string GetVersionString(const std::string& /*sApplication*/) {
  const int v = ZARN_VERSION_NUMBER;
  return std::to_string(v / 10000) + "." + std::to_string((v % 10000) / 100) + "." + std::to_string(v % 100);
}

// A text exactly nLength long is shortened too: "Dispenser" with nLength 9 gives "Dispe...", 8
// characters in all. An nLength below 4 leaves only "...".
std::string defineIconString(const std::string& strIcon, int nLength) {
  if (static_cast<int>(strIcon.size()) < nLength) return strIcon;
  const int keep = std::max(0, nLength - 4);
  return strIcon.substr(0, static_cast<size_t>(keep)) + "...";
}

// Only the first PRETTY_NAME= line counts, even when its value is empty, and the value ends at its
// closing quote. For example, PRETTY_NAME="Zarn \"Lab\"" gives Zarn "Lab". A missing file yields
// "".
std::string OSReleasePrettyName(const std::string& sFile) {
  std::ifstream in(sFile);
  for (std::string line; std::getline(in, line);) {
    line = Trim(line);
    if (line.rfind(OS_RELEASE_NAME_KEY, 0) != 0) continue;
    std::string value = line.substr(std::char_traits<char>::length(OS_RELEASE_NAME_KEY));
    std::string text;
    const char quote = !value.empty() && (value[0] == '"' || value[0] == '\'') ? value[0] : '\0';
    for (size_t i = quote ? 1 : 0; i < value.size(); ++i) {
      const char c = value[i];
      if (quote && c == quote) break;
      // Within double quotes a backslash escapes the next character (shell rules).
      if (c == '\\' && quote != '\'' && i + 1 < value.size()) {
        // A backslash as the last character is kept literally, and inside single quotes every
        // backslash is literal.
        text += value[++i];
        continue;
      }
      text += c;
    }
    return Trim(text);
  }
  return {};
}

std::string getOSVersion() {
  std::string id;
  // The NT key is tried before the other one, and any stored ProductID ends the search, even an
  // empty one.
  if (RegistryReadString(OS_KEY_NT, OS_VALUE, id) || RegistryReadString(OS_KEY, OS_VALUE, id)) return id;
  for (const char* file : OS_RELEASE_FILES) {
    const std::string name = OSReleasePrettyName(file);
    if (!name.empty()) return name;
  }
  return OS_UNKNOWN;
}

// Matches are tried in case-insensitive name order, and one is skipped only when both its name and
// its stamp equal the last pick. With unchanged files "a" and "b", successive calls return a, b,
// a, b. A file rewritten after being returned is eligible again at once.
std::string getOneFileName(const std::string& sFileName) {
  if (sFileName.find('*') == std::string::npos) return sFileName;
  const std::string folder = ExtractFilePath(sFileName);
  const std::string pattern = ExtractFileName(sFileName);
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(folder.empty() ? "." : folder.c_str()), closedir);
  if (!d) return sFileName;
  while (const dirent* e = readdir(d.get())) {
    // FNM_PERIOD keeps "*" from matching names that start with a dot; FNM_CASEFOLD ignores case.
    if (fnmatch(pattern.c_str(), e->d_name, FNM_CASEFOLD | FNM_PERIOD) == 0) names.emplace_back(e->d_name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  std::lock_guard<std::mutex> lock(g_PickLock);
  for (const auto& name : names) {
    struct stat st {};
    if (stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const int64_t stamp = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (stamp == fGlobalLastFileTime && name == g_LastPickedName) continue;
    fGlobalLastFileTime = stamp;
    g_LastPickedName = name;
    return folder + name;
  }
  // Reached when nothing matched or the only match is the unchanged last pick.
  return sFileName;
}
