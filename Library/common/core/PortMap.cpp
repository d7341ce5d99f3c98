// COM port numbers to device paths (see PortMap.h).
#include "PortMap.h"

#include "IniFile.h"
#include "PathUtils.h"
#include "StrUtils.h"

std::string PortMapFileName(const std::string& rootFolder) {
  return ResolvePathNoCase(rootFolder, std::string(PORTMAP_FOLDER) + "/" + PORTMAP_FILE);
}

// Without a root or a port map, COMn is /dev/ttyS<n-1>, so COM3 is /dev/ttyS2. With a map, a
// missing key, a blank value or an unreadable file means no device.
std::string ComPortDevice(const std::string& rootFolder, int port) {
  if (port < 1) return {};
  const std::string mapFile = rootFolder.empty() ? std::string() : PortMapFileName(rootFolder);
  if (mapFile.empty() || !FileExists(mapFile)) return PORTMAP_DEFAULT_PREFIX + std::to_string(port - 1);
  std::string device;
  try {
    TMemIniFile ini(mapFile);
    device = Trim(ini.ReadString(PORTMAP_SECTION, "COM" + std::to_string(port), ""));
  } catch (...) {
    device.clear();
  }
  if (device.empty()) return {};
  // A relative entry such as "pty/a" becomes ROOT/pty/a.
  if (device[0] != '/') device = IncludeTrailingPathDelimiter(rootFolder) + device;
  return device;
}
