// Folder layout of an installation, the application settings file helpers, version texts and
// the command-file wildcard. Folders are returned with a trailing "/".
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* C_ORVANE_DIR_DISPENSERS = "Dispensers";
inline constexpr const char* KEY_MUB_CONFIG_FILE = "MubConfigFile";
inline constexpr const char* KEY_CIRCUIT_CONFIG_FILE = "CircuitConfigFile";
inline constexpr const char* KEY_PREF_PURGE_STEPS = "PREF_PURGE_STEPS";
inline constexpr const char* C_GENERAL = "General";
// The device library file (the host platform's MUB.DLL) and its folder.
inline constexpr const char* C_MUB_FILE = "libmub.so";
inline constexpr const char* C_MUB_FOLDER = "MUB";
inline constexpr const char* C_LOG_DIR = "Log";
inline constexpr const char* cTEMPLATE_DIR = "templates";
inline constexpr const char* cSESSION_DIR = "sessions";
inline constexpr const char* cREPORTS_DIR = "reports";

enum TUserType { utNone, utOperator, utSupervisor, utOrvane };

// The program folder is the folder of the running program and the root its parent. Tests,
// and the device library (which gets its root from Init), set them here; "" clears.
void SetAppFolderOverride(const std::string& folder);
void SetRootFolderOverride(const std::string& folder);

std::string getAppFolder();
std::string getRootFolder();
std::string getTemplatesFolder();
std::string getSessionsFolder();
std::string getReportsFolder();
// Root + "Log/" (an existing folder of that name in any case).
std::string getLogFolder();
// Log folder + the program's file name + ".log".
std::string getAppLogFile();
// Program folder + "Dispensers/" when it exists (any case), else root + "Dispensers/".
std::string getDispenserFolder();
// The device library: without a root, program folder + libmub.so, else the program folder's
// parent + MUB/libmub.so; with a root R, R/MUB/libmub.so, else R/MUB/MUB/libmub.so.
// Raises std::runtime_error "The Mub file '%s' can not be found." with the last candidate.
std::string getMubFile(const std::string& sRootDir = "");

// The application settings file (AppIni), opened for each call.
std::string getFromGeneralIni(const std::string& sKey, const std::string& sDefault);
std::string getFromAppIni(const std::string& sSection, const std::string& sKey, const std::string& sDefault);
int getFromAppIniInt(const std::string& sSection, const std::string& sKey, int nDefault);
double getFromAppIniFloat(const std::string& sSection, const std::string& sKey, double nDefault);
void setToAppIniInt(const std::string& sSection, const std::string& sKey, int nValue);
void setToAppIniFloat(const std::string& sSection, const std::string& sKey, double nValue);

// "General"/"MubConfigFile"; when empty, the last "*.ini" of the dispensers folder (by name),
// which is then written back.
std::string getDefaultDispenserFile();
// That name, prefixed with the dispensers folder unless the name alone is an existing file.
std::string getFullDispenserFile();
// "General"/"PREF_PURGE_STEPS" of the dispenser configuration file.
void setPrefPurgeSteps(int nValue);
// Start-up migration: moves "General"/"PREF_PURGE_STEPS" from the application settings file
// into the dispenser configuration file.
void MigratePrefPurgeSteps();

// "%d.%2.2d.%2.2d" of v div 10000, (v mod 10000) div 100, v mod 100: 50203 -> "5.02.03".
std::string VersionToString(int nVersion);
// Major, minor and release joined by "." of the product version (all programs of the
// installation carry the same one); sApplication is accepted for the callers' sake.
std::string GetVersionString(const std::string& sApplication = "");
// The text when shorter than nLength, else its first nLength-4 characters and "...".
std::string defineIconString(const std::string& strIcon, int nLength);
// The operating system's text: the value "ProductID" of the operating system's key in the
// registry file when a station keeps one there, else the system's own name (PRETTY_NAME of
// /etc/os-release, else of /usr/lib/os-release); "???UNKNOWN" when neither can be read.
std::string getOSVersion();
// PRETTY_NAME of an os-release file (quotes and escapes removed); "" when missing or unreadable.
std::string OSReleasePrettyName(const std::string& sFile);

// The time stamp and name of the file getOneFileName picked last (nanoseconds of the
// modification time; 0 at start).
extern int64_t fGlobalLastFileTime;
// A name without "*" is returned as it is. Otherwise the folder of the name is searched for
// regular files matching the pattern (ignoring case, in name order), and the first that is
// not the file picked last (same name and same time) is returned with its folder; when none
// qualifies, the name with its wildcard.
std::string getOneFileName(const std::string& sFileName);
