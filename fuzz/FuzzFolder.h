// A scratch folder for fuzz targets whose readers take a file name: in RAM (/dev/shm) where
// there is one, so that writing the input and reading it back costs no disk work; removed with
// everything in it when the program ends.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TFuzzFolder {
 public:
  explicit TFuzzFolder(const char* name) {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string tmpl = std::string(base) + "/" + name + "-XXXXXX";
      if (char* p = mkdtemp(tmpl.data())) {
        Dir = p;
        break;
      }
    }
    if (Dir.empty()) std::abort();
  }
  ~TFuzzFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
  TFuzzFolder(const TFuzzFolder&) = delete;
  TFuzzFolder& operator=(const TFuzzFolder&) = delete;

  std::string File(const std::string& name) const { return Dir + "/" + name; }

  // Replaces the file's content with the bytes; the full path.
  std::string Put(const std::string& name, const uint8_t* data, size_t size) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
  }

  std::string Dir;
};
