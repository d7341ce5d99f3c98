// Serial port numbers of the host platform ("COM3") mapped to device paths through
// ROOT/Config/ports.ini, section [Ports], keys COM1, COM2, ... (so a test can point a port at a
// pseudo-terminal).
#pragma once

#include <string>

constexpr const char* PORTMAP_FOLDER = "Config";
constexpr const char* PORTMAP_FILE = "ports.ini";
constexpr const char* PORTMAP_SECTION = "Ports";
// An installation without a port map uses the on-board UARTs: COM1 -> /dev/ttyS0,
// COMn -> /dev/ttyS<n-1>. Once the port map exists it lists every usable port: a port without
// a key has no device (so a port search never touches an unlisted device).
constexpr const char* PORTMAP_DEFAULT_PREFIX = "/dev/ttyS";

// Device path of COM `port` for the installation root ("" = no device); a relative path in the
// file is taken from the root. "" for a port number below 1. "Config" and "ports.ini" are
// found ignoring case.
std::string ComPortDevice(const std::string& rootFolder, int port);
// The port map file of the root (whether it exists or not).
std::string PortMapFileName(const std::string& rootFolder);
