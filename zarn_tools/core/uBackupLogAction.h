// The collection of the backup tool: controller parameters from every serial port, the files
// of the backup table and the extra files packed into one archive, then the log folder rotated.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "uBackupToZip.h"
#include "uDispenserApplications.h"

class TEventLoop;

// A collection that produced no archive; the text says why.
class EBackupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Highest COM number searched for controllers (the host's port numbers run 1 to 256).
inline constexpr int BACKUP_LAST_PORT = 256;
// Name of the parameter file of one port in the log folder.
inline constexpr const char* BACKUP_PARAMETER_FILE = "BackupDispenser_Com%d.par";
// The installed programs with their versions, stored at the top of the archive.
inline constexpr const char* BACKUP_VERSIONS_ENTRY = "Applications.txt";
inline constexpr const char* BACKUP_TIME_FORMAT = "yyyymmdd-hhnnss";

class TBackupLogAction {
 public:
  TBackupLogAction(std::string rootFolder, TEventLoop& loop);
  ~TBackupLogAction();
  TBackupLogAction(const TBackupLogAction&) = delete;
  TBackupLogAction& operator=(const TBackupLogAction&) = delete;

  std::string BackupFolder;  // root + "backup/", forced to exist
  std::string LogFolder;     // root + "Log/": where parameter files are written
  std::function<void(const std::string&)> OnStatus;
  std::unique_ptr<TBackupToZip> Zip;
  std::unique_ptr<TBackupConfiguration> Configuration;
  std::vector<std::string> Versions;
  std::vector<std::string> ExtraFiles;
  std::string FilePrefix;

  // Longest file prefix (after SafeFileNamePart) whose archive name, with its time, extension
  // and the temporary suffixes of the writers beside it, still fits a file name.
  static constexpr size_t MAX_FILE_PREFIX = 220;
  static bool FilePrefixFits(const std::string& prefix) { return SafeFileNamePart(prefix).size() <= MAX_FILE_PREFIX; }

  // Runs the whole collection and returns the archive's full path; raises EBackupError
  // when no archive was written (the log folder is then left as it was).
  std::string Execute();

  // Reads one controller's parameters into LogFolder + fileName; "" on success, else the reason.
  std::string BackupDispenserParameters(int port, const std::string& fileName);
  // COM numbers whose device can be opened now (the port map lists the usable ones).
  std::vector<int> SerialPorts() const;

  // Clean-up steps: only files are touched, never folders.
  static void DeleteFiles(const std::string& folder, const std::string& mask);
  // Puts "_" in front of every file name; a file whose new name is taken stays as it is.
  static void RenameFiles(const std::string& folder);

  // A company name as part of a file name: path delimiters and characters the host's file
  // system rejects become "_".
  static std::string SafeFileNamePart(const std::string& text);

 private:
  void Status(const std::string& text);
  void CleanUp();
  std::string WriteVersionsFile();

  std::string FRootFolder;
  TEventLoop& FLoop;
};
