// Path helpers: existing files and folders are found without regard to case (installations
// spell some folders two ways), new ones keep the spelling asked for.
#pragma once

#include <string>

// Full path of the entry of dir named name ignoring case (an exact match first), or "" when
// there is none. dir may end with "/" or not.
std::string FindPathNoCase(const std::string& dir, const std::string& name);
// base + relative ("a/b/c"), each component taken from an existing entry ignoring case where
// one exists and spelled as given from the first component that does not exist.
std::string ResolvePathNoCase(const std::string& base, const std::string& relative);

std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);
// Folder part with its trailing "/", or "" for a bare name.
std::string ExtractFilePath(const std::string& path);
std::string ExtractFileName(const std::string& path);
// Extension with its dot ("" when the name has none).
std::string ExtractFileExt(const std::string& path);
// Replaces the extension of the file-name part (or appends ext when there is none).
std::string ChangeFileExt(const std::string& path, const std::string& ext);
bool FileExists(const std::string& path);       // a regular file (or a link to one)
bool DirectoryExists(const std::string& path);  // a folder (or a link to one)
