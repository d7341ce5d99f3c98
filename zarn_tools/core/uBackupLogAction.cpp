// The backup collection (see uBackupLogAction.h).
#include "uBackupLogAction.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "DateTime.h"
#include "EventLoop.h"
#include "FileList.h"
#include "Format.h"
#include "PathUtils.h"
#include "QivAscii.h"
#include "QivAsciiLog.h"
#include "QivSerial.h"
#include "QivUpload.h"

namespace {
// Source names under which this file's entries appear in g_Log: collection steps under the first,
// controller link traffic under the second.
constexpr const char* SRC_BACKUP = "TBackupLogAction";
constexpr const char* SRC_LINK = "TQivBinary";

// Plain files of a folder, in name order: links, pipes and folders are never touched.
std::vector<std::string> FilesOf(const std::string& folder) {
  std::vector<std::string> names;
  // The deleter closes the directory handle on every return; a folder that cannot be opened yields
  // an empty list.
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(folder.c_str()), closedir);
  if (!d) return names;
  while (const dirent* e = readdir(d.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a file fails S_ISREG and is left out
    // along with folders and pipes; entries that vanish before lstat are skipped too.
    if (lstat((IncludeTrailingPathDelimiter(folder) + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  // readdir returns entries in no set order, so sorting gives callers a fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

// Rename that never replaces an existing file.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes the kernel refuse with EEXIST instead of overwriting the target, in one
  // step.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only EINVAL and ENOSYS, the flag not being supported, lead to the fallback; any other error,
  // EEXIST included, is a refusal.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: check first (the log folder has no concurrent renamers).
  struct stat st {};
  // Any existing entry at the target, even a dangling link, counts as taken.
  if (lstat(to.c_str(), &st) == 0) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// The packet traffic of the parameter download as hex lines in the tool's log.
void LogTraffic(TQivLogType kind, const uint8_t* data, int count) {
  if (kind == QIV_LOG_ERROR) {
    // An error report carries a 16-bit code in its first two bytes, low byte first: bytes 0x05
    // 0x01 log "Link error 261".
    if (count >= 2) g_Log.Write(ltError, SRC_LINK, Format("Link error %d", {data[0] | (data[1] << 8)}));
    return;
  }
  if (!data || count <= 0) return;
  // Read traffic is marked "<" and written traffic ">", and each byte follows as two lowercase hex
  // digits, so a read of 0x02 0x1F logs "< 02 1f".
  std::string hex = kind == QIV_LOG_READ ? "<" : ">";
  static const char* digits = "0123456789abcdef";
  for (int i = 0; i < count; ++i) {
    hex += ' ';
    hex += digits[data[i] >> 4];
    hex += digits[data[i] & 0xF];
  }
  g_Log.Write(ltDebug, SRC_LINK, hex);
}
}  // namespace

TBackupLogAction::TBackupLogAction(std::string rootFolder, TEventLoop& loop)
    : Zip(std::make_unique<TBackupToZip>()), FRootFolder(std::move(rootFolder)), FLoop(loop) {
  // Both folders are found ignoring case under the root and end in a delimiter, so file names can
  // be appended directly.
  BackupFolder = IncludeTrailingPathDelimiter(ResolvePathNoCase(FRootFolder, BACKUP_BACKUP_DIR));
  LogFolder = IncludeTrailingPathDelimiter(ResolvePathNoCase(FRootFolder, BACKUP_LOG_DIR));
  std::error_code ec;
  // A failure here is not raised; Execute checks that the folder exists and throws there.
  std::filesystem::create_directories(BackupFolder, ec);
  // The backup table, with the versions of its programs, is built once here and reused by every
  // Execute.
  Configuration = std::make_unique<TBackupConfiguration>(FRootFolder);
}

TBackupLogAction::~TBackupLogAction() = default;

void TBackupLogAction::Status(const std::string& text) {
  g_Log.Write(ltStatus, SRC_BACKUP, text);
  // The text goes to the log first and then to the optional listener.
  if (OnStatus) OnStatus(text);
}

std::string TBackupLogAction::SafeFileNamePart(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Control characters and each listed character become "_": "A/B:C" gives "A_B_C".
    if (static_cast<unsigned char>(c) < ' ' || std::strchr("/\\:*?\"<>|", c)) c = '_';
  }
  // A name of dots alone would name a folder.
  if (out.find_first_not_of('.') == std::string::npos) out = std::string(out.size(), '_');
  return out;
}

std::vector<int> TBackupLogAction::SerialPorts() const {
  std::vector<int> ports;
  TQivSerial serial(FRootFolder);
  for (int n = 1; n <= BACKUP_LAST_PORT; ++n) {
    // Ports 1 to BACKUP_LAST_PORT are checked in order; a port counts only when it has a device
    // path and that device exists now.
    if (!serial.DevicePath(n).empty() && serial.Exists(n)) ports.push_back(n);
  }
  return ports;
}

std::string TBackupLogAction::BackupDispenserParameters(int port, const std::string& fileName) {
  // Port, executor and transfer object are freed in reverse order on every way out.
  TQivSerial serial(FRootFolder);
  // Traffic goes to the log through LogTraffic; the callback's last argument is not used.
  TQivAscii executor(serial, FLoop, [](TQivLogType kind, const uint8_t* data, int count, int) {
    LogTraffic(kind, data, count);
  });
  TQivUpload upload(executor);
  // When the port cannot be opened, the message is returned and nothing is written to the log
  // folder.
  if (!serial.Open(port, SERIAL_DEFAULT_BAUDRATE, 0)) return Format("Cannot open Com %d", {port});
  std::string result;
  // ParameterDownload writes the file and leaves its error text in result; an empty result means
  // success.
  upload.ParameterDownload(LogFolder + fileName, result);
  serial.Close();
  return result;
}

std::string TBackupLogAction::WriteVersionsFile() {
  std::string tmpl = BackupFolder + ".Applications-XXXXXX";
  // mkstemp replaces the six X's with a unique suffix and creates the file exclusively, so two
  // runs cannot share it; the leading dot hides it from plain listings.
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) throw EBackupError(Format("Cannot write the versions file in %s: %s", {BackupFolder, std::strerror(errno)}));
  std::string text;
  // One line per program found, each ended with CRLF.
  for (const std::string& line : Versions) text += line + "\r\n";
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!ok) {
    ::unlink(tmpl.c_str());
    throw EBackupError(Format("Cannot write the versions file in %s", {BackupFolder}));
  }
  // The caller owns the temporary file and must unlink it.
  return tmpl;
}

std::string TBackupLogAction::Execute() {
  if (!DirectoryExists(BackupFolder)) throw EBackupError(Format("Cannot create the backup folder %s", {BackupFolder}));
  // The archive list and the versions are reset so each Execute starts from nothing.
  Zip->ClearFiles();
  Versions.clear();
  // The name is the file-safe prefix followed by the time in BACKUP_TIME_FORMAT, so a prefix "A/B"
  // contributes "A_B".
  Zip->ZipFileName = ExcludeTrailingPathDelimiter(BackupFolder) + "/" + SafeFileNamePart(FilePrefix) +
                     FormatDateTime(BACKUP_TIME_FORMAT, FLoop.Now()) + ".zip";

  for (int port : SerialPorts()) {
    Status(Format("Try to Backup DCB parameters : Com %d", {port}));
    const std::string fileName = Format(BACKUP_PARAMETER_FILE, {port});
    const std::string error = BackupDispenserParameters(port, fileName);
    // A failing port is only warned about; the collection goes on without its file.
    if (error.empty()) {
      Zip->AddFile(LogFolder + fileName);
    } else {
      g_Log.Write(ltWarning, SRC_BACKUP, Format("Com %d: %s", {port, error}));
    }
  }

  for (const auto& app : Configuration->Applications) {
    Status("Backup " + app->Name);
    // Only programs whose file exists contribute a version line, and a row with an empty folder
    // still contributes it before being skipped.
    if (app->Exists) Versions.push_back(Format("%s version %s", {app->Name, app->Version}));
    if (app->Folder.empty()) continue;
    for (const std::string& mask : app->Masks) Zip->AddFiles(app->Folder, mask, app->IncludeSubFolders);
  }
  for (const std::string& file : ExtraFiles) {
    Status("Backup " + file);
    // An extra file is added through its folder, with its own name as the mask and without
    // subfolders.
    Zip->AddFiles(ExtractFilePath(file), ExtractFileName(file), false);
  }

  const std::string versionsFile = WriteVersionsFile();
  // Stored under a fixed entry name rather than under its temporary path.
  Zip->AddFile(versionsFile, BACKUP_VERSIONS_ENTRY);
  Status("Add to zipfile");
  const bool written = Zip->CreateZip();
  ::unlink(versionsFile.c_str());
  for (const std::string& skipped : Zip->Skipped()) {
    Status("Skipped (cannot be read): " + skipped);
    g_Log.Write(ltWarning, SRC_BACKUP, "Not archived, cannot be read: " + skipped);
  }
  // Failure throws before CleanUp, so no log file is renamed or deleted when no archive exists.
  if (!written) {
    g_Log.Write(ltError, SRC_BACKUP, "No archive: " + Zip->LastError());
    throw EBackupError("Cannot write the archive " + Zip->LastError());
  }

  CleanUp();
  Status("Ready");
  return Zip->ZipFileName;
}

void TBackupLogAction::CleanUp() {
  for (const auto& app : Configuration->Applications) {
    Status("Delete/Rename" + app->Name);
    if (app->Folder.empty()) continue;
    for (size_t m = 0; m < app->Masks.size(); ++m) {
      // Renaming runs before deletion: with the log row's single mask, "x.log" becomes "_x.log" at
      // one backup and "__x.log" at the next, where BACKUP_OLD_MASK then deletes it.
      if (app->RenameAfterBackup) RenameFiles(app->Folder);
      if (app->ClearFolder) DeleteFiles(app->Folder, "*.*");
      if (app->DeleteOldBackups) DeleteFiles(app->Folder, BACKUP_OLD_MASK);
    }
  }
}

void TBackupLogAction::DeleteFiles(const std::string& folder, const std::string& mask) {
  const std::string dir = IncludeTrailingPathDelimiter(folder);
  for (const std::string& name : FilesOf(folder)) {
    if (!MatchesMask(name, mask)) continue;
    struct stat st {};
    // lstat confirms that the entry still exists before it is unlinked.
    if (lstat((dir + name).c_str(), &st) == 0) ::unlink((dir + name).c_str());
  }
}

void TBackupLogAction::RenameFiles(const std::string& folder) {
  const std::string dir = IncludeTrailingPathDelimiter(folder);
  std::vector<std::string> names = FilesOf(folder);
  // Names with more leading "_" first, so "_x" has moved on before "x" takes its name.
  auto prefixLength = [](const std::string& n) { return n.find_first_not_of('_'); };
  // stable_sort keeps name order among names with equal prefixes; an all-underscore name gives
  // npos and sorts first.
  std::stable_sort(names.begin(), names.end(),
                   [&](const std::string& a, const std::string& b) { return prefixLength(a) > prefixLength(b); });
  // With "__a", "_a" and "a", "__a" goes to "___a", which frees "__a" for "_a", which in turn
  // frees "_a" for "a"; a file whose new name is still taken keeps its name.
  for (const std::string& name : names) RenameNoReplace(dir + name, dir + BACKUP_RENAME_PREFIX + name);
}
