// Fixed drive paths of the host platform ("c:\ostrane\log\") mapped to folders through
// ROOT/Config/drives.ini, section [Drives], keys C, D, ... (so programs that a shop runs under a
// Windows compatibility layer, whose drive C: is a folder, are found too).
#pragma once

#include <string>

constexpr const char* DRIVEMAP_FOLDER = "Config";
constexpr const char* DRIVEMAP_FILE = "drives.ini";
constexpr const char* DRIVEMAP_SECTION = "Drives";
// Drive C: without an entry (or without a drive map) is the file system's root; other drives
// have no folder unless the map names one.
constexpr const char* DRIVEMAP_DEFAULT_C = "/";

// The drive map file of the root (whether it exists or not).
std::string DriveMapFileName(const std::string& rootFolder);
// Folder of drive letter `drive` ("" = the drive has no folder); a relative folder in the file
// is taken from the installation root.
std::string DriveFolder(const std::string& rootFolder, char drive);
// A host path to a local path: "x:\a\b" goes through the drive map, each existing component
// below the drive's folder found ignoring case; other paths only get "/" for "\". A trailing
// delimiter is kept. "" when the drive has no folder (or for an empty path).
std::string ResolveDrivePath(const std::string& rootFolder, const std::string& hostPath);
