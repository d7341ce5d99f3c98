// File operations on the exchange folder shared with the host. The host (and often any program
// on the PC) can put anything there, so nothing here follows a symbolic link: a link is never
// read through and never written through, and a file is written under a temporary name in the
// same folder and renamed over its name, which replaces whatever entry was there.
#pragma once

#include <cstdint>
#include <string>

namespace ExchangeFiles {
// Largest file read from the exchange folder (command, foreign recipe, reply files): far above
// any real recipe (a few kilobytes), small enough that reading it costs nothing.
inline constexpr int64_t MAX_FILE_SIZE = 1024 * 1024;

// A regular file that is not a symbolic link.
bool IsPlainFile(const std::string& sFile);
// Any directory entry (also a dangling link).
bool Exists(const std::string& sFile);
// Size of a plain file; -1 when the name is no plain file.
int64_t PlainFileSize(const std::string& sFile);
// Deletes the entry (a link itself, never its target); true when nothing remains.
bool Delete(const std::string& sFile);
// Replaces the entry with a file holding the text: written under a temporary name in the same
// folder and renamed over the name, so a link there is replaced, never followed, and a reader
// never sees half a file.
bool WriteText(const std::string& sFile, const std::string& sText);
// Copies a plain file of at most MAX_FILE_SIZE bytes to a new file (an existing destination
// entry is replaced); false when the source is no plain file, too large or a step fails. With
// pWhy, a failure leaves there the system's reason (or what else stopped the copy).
bool Copy(const std::string& sFrom, const std::string& sTo, std::string* pWhy = nullptr);
// Renames a plain file; false when it is none or the rename fails.
bool Rename(const std::string& sFrom, const std::string& sTo);
// Opens a plain file for reading and closes it again; false when it cannot be opened (with
// pWhy: the system's reason, or what else the entry is).
bool CanOpenForReading(const std::string& sFile, std::string* pWhy = nullptr);
// Reads a plain file of at most maxSize bytes without following a link. Answers 1 when read,
// 0 when the name is no plain file (or cannot be opened) and -1 when it is larger than maxSize
// (nothing is read then).
int ReadText(const std::string& sFile, std::string& sText, int64_t maxSize = MAX_FILE_SIZE);
}  // namespace ExchangeFiles
