// The fixed backup table (see uDispenserApplications.h).
#include "uDispenserApplications.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "DriveMap.h"
#include "IniFile.h"
#include "OrvaneUtils.h"
#include "PathUtils.h"
#include "StrUtils.h"

namespace {
// Signature of the fixed version block in a host program file's version resource.
constexpr uint8_t VERSION_SIGNATURE[] = {0xBD, 0x04, 0xEF, 0xFE};
// Program files are read up to this size when looking for the version block.
constexpr std::streamsize VERSION_SCAN_LIMIT = 64 * 1024 * 1024;

// Reads four bytes low byte first: 1C 00 03 00 gives 0x0003001C.
uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

std::string VersionText(unsigned major, unsigned minor, unsigned release) {
  // Packs the parts as major*10000 + minor*100 + release before formatting: 3, 0 and 28 give
  // 30028.
  return VersionToString(static_cast<int>(major * 10000 + minor * 100 + release));
}

// The version resource of a host program: the file version words of its fixed version block
// (signature, structure version, then most and least significant file version words).
std::string HostProgramVersion(const std::vector<uint8_t>& data) {
  constexpr size_t BLOCK = 16;
  // Scans every offset at which a whole 16-byte block still fits; the first signature match wins.
  for (size_t i = 0; i + BLOCK <= data.size(); ++i) {
    if (std::memcmp(data.data() + i, VERSION_SIGNATURE, sizeof VERSION_SIGNATURE) != 0) continue;
    const uint32_t ms = ReadLe32(data.data() + i + 8);
    const uint32_t ls = ReadLe32(data.data() + i + 12);
    // Major is the high half of the first word, minor its low half, and release the high half of
    // the second word: ms 0x00030000 and ls 0x001C0000 give 3, 0 and 28.
    return VersionText(ms >> 16, ms & 0xFFFF, ls >> 16);
  }
  // If no signature appears in the bytes read, the version is empty.
  return {};
}
}  // namespace

std::string ReadFileVersion(const std::string& path) {
  if (!FileExists(path)) return {};
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {};
  in.read(magic, 2);
  // Only files that start with "MZ" are scanned for a version block.
  if (in.gcount() == 2 && magic[0] == 'M' && magic[1] == 'Z') {
    in.seekg(0, std::ios::end);
    // At most VERSION_SCAN_LIMIT bytes are read; a failed tellg of -1 is clamped to an empty
    // buffer below.
    const std::streamsize size = std::min<std::streamsize>(in.tellg(), VERSION_SCAN_LIMIT);
    in.seekg(0);
    std::vector<uint8_t> data(static_cast<size_t>(std::max<std::streamsize>(size, 0)));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // The buffer is cut to the bytes actually read, so a short read scans nothing past them.
    data.resize(static_cast<size_t>(in.gcount()));
    return HostProgramVersion(data);
  }
  // The programs of this installation all carry the product version.
  return VersionToString(ZARN_VERSION_NUMBER);
}

void TApplicationSettings::SetExeFile(const std::string& path) {
  ExeFile = path;
  Exists = FileExists(path);
  // A missing file leaves Version empty, so Execute writes no version line for it.
  Version = Exists ? ReadFileVersion(path) : std::string();
}

TBackupConfiguration::TBackupConfiguration(std::string rootFolder) : FRootFolder(std::move(rootFolder)) {
  // The whole table is built at construction, including the program versions and the ini value.
  FillApplications();
}

std::string TBackupConfiguration::ReadConfigPath(const std::string& iniFile) {
  if (iniFile.empty() || !FileExists(iniFile)) return {};
  try {
    TMemIniFile ini(iniFile);
    // A missing key gives "", and surrounding blanks are trimmed.
    return Trim(ini.ReadString("General", "ConfigPath", ""));
  } catch (...) {
    return {};
  }
}

std::string TBackupConfiguration::RootPath(const std::string& relative) const {
  return IncludeTrailingPathDelimiter(ResolvePathNoCase(FRootFolder, relative));
}

std::string TBackupConfiguration::HostPath(const std::string& hostPath) const {
  return ResolveDrivePath(FRootFolder, hostPath);
}

void TBackupConfiguration::FillApplications() {
  struct TRow {
    const char* name;
    std::string folder;
    std::vector<std::string> masks;
    std::string exe;
  };
  const std::string ostraneIni = HostPath("c:\\brevel\\bin\\scs.ini");
  // A configured folder is a host path too; anything but a drive path is not a folder here.
  std::string configPath = ReadConfigPath(ostraneIni);
  // The value is used only when its second character is a drive colon: "d:\cfg" becomes "d:/cfg/"
  // and goes through the drive map; anything else gives "", so the row collects nothing.
  configPath = configPath.size() >= 2 && configPath[1] == ':' ? HostPath(IncludeTrailingPathDelimiter(ReplaceAll(configPath, "\\", "/"))) : "";
  const char* datacolor = "C:\\Program Files\\Datacolor\\Spectrum\\Datacolor Paint\\";

  // Each row becomes one entry; rows sharing a name are collected separately, and a row without
  // masks, such as "Mub", only reads its program's version.
  const std::vector<TRow> rows = {
      {"Logging", RootPath(BACKUP_LOG_DIR), {"*.*"}, ""},
      {"Dispensers", RootPath(C_ORVANE_DIR_DISPENSERS), {"*.*"}, ""},
      {"Mub", RootPath(C_MUB_FOLDER), {}, ResolvePathNoCase(FRootFolder, std::string(C_MUB_FOLDER) + "/" + C_MUB_FILE)},
      {"Zarn", RootPath("Zarn"), {"Zarn.ini"}, ResolvePathNoCase(FRootFolder, "Zarn/zarn")},
      {"Zarn FLink", RootPath("Zarn/FLink"), {"*.*"}, ""},
      {"Zarn sessions", RootPath("Zarn/sessions"), {"*.*"}, ""},
      {"Zarn Reports", RootPath("Zarn/reports"), {"*.*"}, ""},
      {"QRN", RootPath("QRN"), {"*.ini", "*.log"}, ResolvePathNoCase(FRootFolder, "QRN/QRN.exe")},
      {"TKV", RootPath("TKV"), {"*.ini", "*.log"}, ResolvePathNoCase(FRootFolder, "TKV/TKV.exe")},
      {"Ostrane", HostPath("c:\\ostrane\\log\\"), {"*.*"}, HostPath("c:\\ostrane\\bin\\Ostrane.exe")},
      {"Ostrane", HostPath("c:\\ostrane\\bin\\"), {"Ostrane*.ini"}, ""},
      {"Ostrane", configPath, {"*.*"}, ""},
      {"Ostrane", HostPath("c:\\brevel\\log\\"), {"*.*"}, ""},
      {"Ostrane", HostPath("c:\\brevel\\bin\\"), {"scs.ini"}, ""},
      {"PaintMaker", HostPath("c:\\paintmkr\\dispense\\"), {"fendralVX.ini"}, HostPath("c:\\paintmkr\\PM98.exe")},
      {"PaintMaker", HostPath(std::string(datacolor) + "dispense\\"), {"fendralVX.ini"}, HostPath(std::string(datacolor) + "PM98.exe")},
      {"PaintMaker", HostPath("c:\\paintmkr\\"), {"*.ini"}, ""},
      {"PaintMaker", HostPath(datacolor), {"*.ini"}, ""},
      {"PaintMaker", HostPath("c:\\DB\\Dispense\\"), {"*.log"}, ""},
      {"Feltmoor", HostPath("c:\\FELT2000\\"), {"QivMachin.dat", "Qiv*.cfg", "*.txt"}, HostPath("c:\\FELT2000\\QivWin.exe")},
  };
  for (const TRow& row : rows) {
    auto app = std::make_unique<TApplicationSettings>();
    app->Name = row.name;
    app->Folder = row.folder;
    app->Masks = row.masks;
    // Only rows with an exe path set a program; the others keep Exists false and add no version
    // line.
    if (!row.exe.empty()) app->SetExeFile(row.exe);
    Applications.push_back(std::move(app));
  }
  // The flags are set by position: index 0 is the "Logging" row, the only one renamed and cleared
  // of old backups, and index 19 is the "Feltmoor" row, the only one searched below its folder, so
  // reordering the rows moves these flags.
  Applications[0]->RenameAfterBackup = true;
  Applications[0]->DeleteOldBackups = true;
  Applications[19]->IncludeSubFolders = true;
}
