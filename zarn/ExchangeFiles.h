// File operations on the exchange folder shared with the host. The host can put anything there,
// so nothing here follows a symbolic link: a link is never read through and never written through.
#pragma once

#include <string>

namespace ExchangeFiles {
// A regular file that is not a symbolic link.
bool IsPlainFile(const std::string& sFile);
// Any directory entry (also a dangling link).
bool Exists(const std::string& sFile);
// Deletes the entry (a link itself, never its target); true when nothing remains.
bool Delete(const std::string& sFile);
// Replaces the file with the text: the old entry is removed and a new file created exclusively.
bool WriteText(const std::string& sFile, const std::string& sText);
// Copies a plain file to a new file (an existing destination entry is replaced); false when
// the source is no plain file or a step fails.
bool Copy(const std::string& sFrom, const std::string& sTo);
// Renames a plain file; false when it is none or the rename fails.
bool Rename(const std::string& sFrom, const std::string& sTo);
// Opens a plain file for reading and closes it again; false when it cannot be opened.
bool CanOpenForReading(const std::string& sFile);
}  // namespace ExchangeFiles
