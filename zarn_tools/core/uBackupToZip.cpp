// The archive builder on libzip (see uBackupToZip.h).
#include "uBackupToZip.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>

#include "FileList.h"
#include "PathUtils.h"

namespace {
// Deflate level of the entries: the usual balance of size and speed (logs shrink about seven
// times; the best level costs several times the time for a few per cent).
constexpr zip_uint32_t ZIP_COMPRESSION_LEVEL = 6;
// Heap blocks up to this size come from the heap (not their own mapping), and the heap is
// trimmed only when this much is free at its top.
constexpr int HEAP_MMAP_THRESHOLD = 8 << 20;
constexpr int HEAP_TRIM_THRESHOLD = 64 << 20;

// Opens the file for reading: a file that cannot be opened now would fail the whole write.
bool Readable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}
}  // namespace

void KeepCompressionBuffersInHeap() {
  mallopt(M_MMAP_THRESHOLD, HEAP_MMAP_THRESHOLD);
  mallopt(M_TRIM_THRESHOLD, HEAP_TRIM_THRESHOLD);
}

std::string TBackupToZip::EntryNameOf(const std::string& path) {
  size_t start = 0;
  while (start < path.size() && path[start] == '/') ++start;
  return path.substr(start);
}

void TBackupToZip::ClearFiles() {
  FPaths.clear();
  FEntries.clear();
}

void TBackupToZip::AddFile(const std::string& path, const std::string& entryName) {
  if (std::find(FPaths.begin(), FPaths.end(), path) != FPaths.end()) return;
  FPaths.push_back(path);
  FEntries.push_back(entryName.empty() ? EntryNameOf(path) : entryName);
}

void TBackupToZip::AddFiles(const std::string& folder, const std::string& mask, bool subFolders) {
  TFileList list(folder);
  list.FindEntries(subFolders ? (floRecurse | floFolders | floFiles) : floFiles, mask);
  for (int i = 0; i < list.Count(); ++i) {
    if (list.EntryType(i) == 1) AddFile(list.EntryPath(i, fptSource));
  }
}

bool TBackupToZip::CreateZip() {
  FSkipped.clear();
  FLastError.clear();
  for (int attempt = 1; attempt <= ZIP_WRITE_ATTEMPTS; ++attempt) {
    DropUnreadable();
    bool failedOnSource = false;
    if (WriteOnce(failedOnSource)) return true;
    // Only a file that went away meanwhile is worth another attempt.
    if (!failedOnSource || !DropUnreadable()) return false;
  }
  return false;
}

bool TBackupToZip::DropUnreadable() {
  bool dropped = false;
  for (size_t i = 0; i < FPaths.size();) {
    if (Readable(FPaths[i])) {
      ++i;
      continue;
    }
    FSkipped.push_back(FPaths[i]);
    FPaths.erase(FPaths.begin() + static_cast<std::ptrdiff_t>(i));
    FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(i));
    dropped = true;
  }
  return dropped;
}

bool TBackupToZip::WriteOnce(bool& failedOnSource) {
  failedOnSource = false;
  if (ZipFileName.empty()) {
    FLastError = "No archive name";
    return false;
  }
  // libzip writes the archive into a temporary file beside it and renames that over the
  // final name in zip_close, so a failed or interrupted write leaves no truncated archive.
  int code = 0;
  zip_t* zip = zip_open(ZipFileName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!zip) {
    FLastError = ZipFileName + ": " + ZipErrorText(code);
    return false;
  }
  for (size_t i = 0; i < FPaths.size(); ++i) {
    zip_source_t* source = zip_source_file(zip, FPaths[i].c_str(), 0, 0);
    if (!source) {
      failedOnSource = true;
      FLastError = FPaths[i] + ": " + zip_strerror(zip);
      zip_discard(zip);
      return false;
    }
    const zip_int64_t index = zip_file_add(zip, FEntries[i].c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      FLastError = FPaths[i] + ": " + zip_strerror(zip);
      zip_source_free(source);
      zip_discard(zip);
      return false;
    }
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, ZIP_COMPRESSION_LEVEL);
  }
  if (FPaths.empty()) {
    // libzip writes no file for an empty archive; the caller still expects one.
    zip_discard(zip);
    FLastError = "No files to archive";
    return false;
  }
  if (zip_close(zip) != 0) {
    const int ze = zip_error_code_zip(zip_get_error(zip));
    failedOnSource = ze == ZIP_ER_OPEN || ze == ZIP_ER_READ || ze == ZIP_ER_NOENT || ze == ZIP_ER_CHANGED;
    FLastError = ZipFileName + ": " + zip_strerror(zip);
    zip_discard(zip);
    return false;
  }
  return true;
}
