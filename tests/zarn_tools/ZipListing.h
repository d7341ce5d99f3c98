// Reading archives back in tests: entry names in archive order and one entry's content.
#pragma once

#include <zip.h>

#include <string>
#include <vector>

// Gives an empty list when the archive can't be opened. Names come back in the archive's index
// order, unsorted, so callers compare against a sorted list only after sorting.
inline std::vector<std::string> ZipEntries(const std::string& file) {
  std::vector<std::string> names;
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY, &error);
  if (!zip) return names;
  const zip_int64_t n = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < n; ++i) names.push_back(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
  zip_discard(zip);
  return names;
}

inline std::string ZipEntryText(const std::string& file, const std::string& entry) {
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY, &error);
  if (!zip) return {};
  std::string text;
  // A missing entry, an empty entry and an unopenable archive all give an empty string. Reading
  // stops when zip_fread returns 0 at the end or -1 on error, keeping what was already read.
  if (zip_file_t* f = zip_fopen(zip, entry.c_str(), 0)) {
    char buffer[4096];
    zip_int64_t n;
    while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    zip_fclose(f);
  }
  zip_discard(zip);
  return text;
}
