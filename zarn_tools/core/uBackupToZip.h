// The archive builder of the backup tool on libzip: a list of files stored with their folder
// names, written under a temporary name and put in place only when complete.
#pragma once

#include <string>
#include <vector>

// Lets the program's heap keep the compression buffers freed after each archived file (zlib's
// state of some 300 kB per file) instead of handing them back to the system and faulting them
// in again for the next: an archive of many small logs then costs little more than their
// compression. Process-wide; the program calls it once at start.
void KeepCompressionBuffersInHeap();

class TBackupToZip {
 public:
  // Attempts at writing the archive when files vanish while it is written: each attempt
  // drops the files that can no longer be read.
  static constexpr int ZIP_WRITE_ATTEMPTS = 3;

  std::string ZipFileName;

  void ClearFiles();
  // Appends one file, stored under entryName or, when that is empty, under its full path
  // without the leading "/". A file already in the list is not added twice.
  void AddFile(const std::string& path, const std::string& entryName = "");
  // Files of the folder matching the mask; with subFolders also those of every folder below.
  void AddFiles(const std::string& folder, const std::string& mask, bool subFolders);

  // Writes ZipFileName from the list, replacing an archive of that name only once the new one
  // is complete. Files that cannot be read are left out and listed in Skipped(). False with
  // LastError() when no archive could be written (an existing one stays untouched).
  bool CreateZip();

  const std::vector<std::string>& Files() const { return FPaths; }
  const std::vector<std::string>& Skipped() const { return FSkipped; }
  const std::string& LastError() const { return FLastError; }

  // Name in the archive of a file path: the path without its leading "/".
  static std::string EntryNameOf(const std::string& path);

 private:
  // One write of the whole list; false with failedOnSource when a file could not be read.
  bool WriteOnce(bool& failedOnSource);
  // Drops the files that cannot be opened any more; true when one was dropped.
  bool DropUnreadable();

  std::vector<std::string> FPaths;
  std::vector<std::string> FEntries;
  std::vector<std::string> FSkipped;
  std::string FLastError;
};
