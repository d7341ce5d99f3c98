// Drive letters to folders (see DriveMap.h).
#include "DriveMap.h"

#include <cctype>

#include "IniFile.h"
#include "PathUtils.h"
#include "StrUtils.h"

// The path is found with ResolvePathNoCase, so a "config/Drives.INI" that differs only in case is
// still found; the name is returned whether or not such a file exists.
std::string DriveMapFileName(const std::string& rootFolder) {
  return ResolvePathNoCase(rootFolder, std::string(DRIVEMAP_FOLDER) + "/" + DRIVEMAP_FILE);
}

// Lower-case letters count as upper case and non-letters get no folder. Without a root, without a
// map file, or when the file cannot be read, drive C gets DRIVEMAP_DEFAULT_C and every other drive
// gets "".
std::string DriveFolder(const std::string& rootFolder, char drive) {
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
  if (letter < 'A' || letter > 'Z') return {};
  const std::string def = letter == 'C' ? DRIVEMAP_DEFAULT_C : "";
  const std::string mapFile = rootFolder.empty() ? std::string() : DriveMapFileName(rootFolder);
  if (mapFile.empty() || !FileExists(mapFile)) return def;
  std::string folder;
  try {
    TMemIniFile ini(mapFile);
    folder = Trim(ini.ReadString(DRIVEMAP_SECTION, std::string(1, letter), def));
  } catch (...) {
    folder = def;
  }
  // An entry that trims to empty means the drive has no folder, even for drive C.
  if (folder.empty()) return {};
  // A relative entry such as D = data is joined under the installation root.
  if (folder[0] != '/') folder = IncludeTrailingPathDelimiter(rootFolder) + folder;
  return folder;
}

// The trailing delimiter is noted after "\" has become "/", so "d:\logs\" keeps its ending. A path
// with no "x:" prefix, such as "\tmp\a", only has its delimiters replaced.
std::string ResolveDrivePath(const std::string& rootFolder, const std::string& hostPath) {
  if (hostPath.empty()) return {};
  const std::string path = ReplaceAll(hostPath, "\\", "/");
  const bool trailing = path.back() == '/';
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return path;
  const std::string folder = DriveFolder(rootFolder, path[0]);
  if (folder.empty()) return {};
  std::string local = ResolvePathNoCase(folder, path.substr(2));
  // This applies when nothing below the drive can be resolved, for example a bare "c:". The
  // drive's folder itself is then used.
  if (local.empty()) local = folder;
  return trailing ? IncludeTrailingPathDelimiter(local) : local;
}
