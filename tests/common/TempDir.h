// Fresh scratch folder per test, removed with its content afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TTempDir {
 public:
  // mkdtemp fills in the XXXXXX in place and creates the folder. If it fails, m_Path stays empty,
  // which is why callers check Path().empty(). A set but empty TMPDIR falls back to /tmp.
  TTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zarn-test-XXXXXX";
    if (char* p = mkdtemp(tmpl.data())) m_Path = p;
  }
  ~TTempDir() {
    std::error_code ec;
    // Owner rights come back first, so that remove_all can enter folders a test made read-only.
    // All errors go into ec, so the destructor never throws.
    std::filesystem::permissions(m_Path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_Path, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return m_Path; }
  std::string File(const std::string& name) const { return m_Path + "/" + name; }

  // The write is binary and truncating, so the text lands byte for byte ("\r\n" stays as given). A
  // file that cannot be opened gets nothing, with no error.
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // Write, creating the folders on the way.
  static void WriteAll(const std::string& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    Write(path, text);
  }
  // Answers the whole file as bytes; a missing file gives an empty string.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

 private:
  std::string m_Path;
};
