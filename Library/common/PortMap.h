// Serial port numbers of the host platform ("COM3") mapped to device paths through
// ROOT/Config/ports.ini, section [Ports], keys COM1, COM2, ... (so a test can point a port at a
// pseudo-terminal).
#pragma once

#include <string>

constexpr const char* PORTMAP_FOLDER = "Config";
constexpr const char* PORTMAP_FILE = "ports.ini";
constexpr const char* PORTMAP_SECTION = "Ports";
// Without a key COMn the port is the n-th on-board UART: COM1 -> /dev/ttyS0, COMn -> /dev/ttyS<n-1>.
constexpr const char* PORTMAP_DEFAULT_PREFIX = "/dev/ttyS";

// Device path of COM `port` for the installation root; a relative path in the file is taken
// from the root. "" for a port number below 1. "Config" and "ports.ini" are found ignoring case.
std::string ComPortDevice(const std::string& rootFolder, int port);
// The port map file of the root (whether it exists or not).
std::string PortMapFileName(const std::string& rootFolder);
