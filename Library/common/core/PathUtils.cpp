// Path helpers (see PathUtils.h).
#include "PathUtils.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "StrUtils.h"

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

// Stops at one character, so "/" and "//" stay "/" instead of becoming "", while "a//" becomes
// "a".
std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string ExtractFilePath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the last dot of the name part counts: "x.tar.gz" gives ".gz", and "dir.d/file" gives ""
// because that dot lies in the folder part.
std::string ExtractFileExt(const std::string& path) {
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The dot must follow the last "/": "app.d/run" with ".log" becomes "app.d/run.log", not
// "app.log".
std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return path.substr(0, dot) + ext;
  return path + ext;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FindPathNoCase(const std::string& dir, const std::string& name) {
  if (name.empty()) return {};
  const std::string folder = dir.empty() ? std::string("./") : IncludeTrailingPathDelimiter(dir);
  struct stat st {};
  // lstat comes first, so an exact name is found even when it is a dangling link. With dir "" the
  // search runs in "./", but the result stays a bare name.
  if (lstat((folder + name).c_str(), &st) == 0) return (dir.empty() ? std::string() : folder) + name;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(folder.c_str()), closedir);
  if (!d) return {};
  while (const dirent* e = readdir(d.get())) {
    if (SameText(e->d_name, name)) return (dir.empty() ? std::string() : folder) + e->d_name;
  }
  return {};
}

std::string ResolvePathNoCase(const std::string& base, const std::string& relative) {
  std::string current = base;
  bool exists = true;
  // After the first missing component, no later one is looked up. For example, base "/r/" with
  // "mub/x.so" and only "/r/MUB" present gives "/r/MUB/x.so". Empty components from "//" are
  // dropped.
  for (const std::string& part : SplitString(relative, '/')) {
    if (part.empty()) continue;
    std::string next;
    if (exists) next = FindPathNoCase(current, part);
    if (next.empty()) {
      exists = false;
      next = (current.empty() ? std::string() : IncludeTrailingPathDelimiter(current)) + part;
    }
    current = next;
  }
  if (!relative.empty() && relative.back() == '/') current = IncludeTrailingPathDelimiter(current);
  return current;
}
