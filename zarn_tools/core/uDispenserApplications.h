// The fixed backup table: the places on a workstation whose files the backup tool collects
// (this system's logs, configuration, sessions and reports, and the host programs beside it).
#pragma once

#include <memory>
#include <string>
#include <vector>

// Folders and names of the installation root (the host's "C:\zedor\Zarn").
inline constexpr const char* BACKUP_LOG_DIR = "Log";
inline constexpr const char* BACKUP_BACKUP_DIR = "backup";
// Prefix given to a log file at each backup; files carrying it twice are from the backup before.
inline constexpr const char* BACKUP_RENAME_PREFIX = "_";
inline constexpr const char* BACKUP_OLD_MASK = "__*.*";

// File version of a program file as "major.minor.release" with two-digit minor and release
// (3.00.28): the version resource of a host program file, the product version for this
// installation's own programs; "" when the file does not exist or has no version.
std::string ReadFileVersion(const std::string& path);

class TApplicationSettings {
 public:
  std::vector<std::string> Masks;
  std::string Folder;  // with a trailing "/"; "" collects nothing
  std::string Name;
  bool Exists = false;
  std::string ExeFile;
  std::string Version;
  bool IncludeSubFolders = false;
  bool ClearFolder = false;
  bool RenameAfterBackup = false;
  bool DeleteOldBackups = false;

  // Stores the path; when the file exists, reads its version.
  void SetExeFile(const std::string& path);
};

using TApplications = std::vector<std::unique_ptr<TApplicationSettings>>;

class TBackupConfiguration {
 public:
  // rootFolder: the installation root; host paths on drives resolve through its drive map.
  explicit TBackupConfiguration(std::string rootFolder);

  TApplications Applications;

  // "General"/"ConfigPath" of the ini file ("" when the file or key is missing).
  static std::string ReadConfigPath(const std::string& iniFile);

  const std::string& RootFolder() const { return FRootFolder; }

 private:
  void FillApplications();
  // Folder of the root, found ignoring case, with a trailing "/".
  std::string RootPath(const std::string& relative) const;
  // A host path ("c:\x\") through the drive map.
  std::string HostPath(const std::string& hostPath) const;

  std::string FRootFolder;
};
