// File search below a root folder (see FileList.h).
#include "FileList.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <unordered_set>

#include "Format.h"
#include "PathUtils.h"
#include "StrUtils.h"

namespace {
// Every entry line starts with one of these two prefixes. EntryType tests the prefix, and
// EntryPath takes everything after the first "=".
constexpr const char* ENTRY_DIR = "DIR=";
constexpr const char* ENTRY_FILE = "FILE=";

// Compares the name and the mask ignoring case. On a mismatch after a "*", the "*" takes one more
// name character and matching starts again just after it. Example: "a*c" against "abxc": the "*"
// first takes nothing, then "b" and "x" fail against "c", so resume moves on twice until the last
// "c" matches.
bool MatchFrom(const char* n, const char* m) {
  // Iterative wildcard match with one backtrack point (the last "*").
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*m == '*') {
      star = m++;
      resume = n;
    } else if (*m == '?' || (*m && std::tolower(static_cast<unsigned char>(*m)) ==
                                       std::tolower(static_cast<unsigned char>(*n)))) {
      ++m;
      ++n;
    } else if (star) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*m == '*') ++m;
  return *m == 0;
}

// Trailing slashes are removed so that Join and Relative add exactly one. A lone "/" is kept as
// the file system root.
std::string NormaliseRoot(const std::string& folder) {
  std::string f = Trim(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return f;
}

// folder + "/" + name, also for the file system's root.
std::string Join(const std::string& folder, const std::string& name) {
  // Without the special case, the root would give "//name".
  return (folder == "/" ? std::string() : folder) + "/" + name;
}

struct TDirEntry {
  std::string name;
  bool isDir;
  bool isFile;
};

// Names of a folder in name order (the order the host's file system lists them).
std::vector<TDirEntry> ListFolder(const std::string& folder) {
  std::vector<TDirEntry> out;
  // closedir is the deleter, so the folder is closed on every return. A folder that cannot be
  // opened gives an empty list, and the search passes over it silently.
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(folder.c_str()), closedir);
  if (!d) return out;
  while (const dirent* e = readdir(d.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // lstat does not follow links, so a link is neither a folder nor a regular file and is never
    // listed or entered. An entry that vanished after readdir is skipped.
    if (lstat(Join(folder, name).c_str(), &st) != 0) continue;
    out.push_back({name, S_ISDIR(st.st_mode), S_ISREG(st.st_mode)});
  }
  // Plain byte order of the names, so it is case-sensitive: "B.ini" comes before "a.ini".
  std::sort(out.begin(), out.end(), [](const TDirEntry& a, const TDirEntry& b) { return a.name < b.name; });
  return out;
}
}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  // These two masks are answered at once. This is how "*.*" also matches a name without a dot,
  // which MatchFrom would reject because it needs the literal ".".
  if (mask == "*.*" || mask == "*") return true;
  return MatchFrom(name.c_str(), mask.c_str());
}

std::vector<std::string> SplitMaskList(const std::string& masks, char separator) {
  std::vector<std::string> items;
  std::string item;
  bool quoted = false;
  for (size_t i = 0; i < masks.size(); ++i) {
    const char c = masks[i];
    if (c == '"') {
      // Inside quotes, a doubled quote adds one quote and skips the second one; any other quote
      // switches quoting on or off. Example with ';': "a;b";c gives the items a;b and c.
      if (quoted && i + 1 < masks.size() && masks[i + 1] == '"') {
        item += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == separator && !quoted) {
      items.push_back(Trim(item));
      item.clear();
    } else {
      item += c;
    }
  }
  items.push_back(Trim(item));
  // Empty items are dropped, so "a;;b" gives two items and a blank string gives none.
  items.erase(std::remove(items.begin(), items.end(), std::string()), items.end());
  return items;
}

TFileList::TFileList(const std::string& source, const std::string& dest) {
  SetSourceFolder(source);
  SetDestFolder(dest);
}

void TFileList::SetSourceFolder(const std::string& folder) { FSourceFolder = NormaliseRoot(folder); }
void TFileList::SetDestFolder(const std::string& folder) { FDestFolder = NormaliseRoot(folder); }

void TFileList::FindEntries(int options, const std::string& masks, char separator) {
  FEntries.clear();
  if (FSourceFolder.empty() || !DirectoryExists(FSourceFolder)) return;
  // With separator 0, the whole trimmed string is one mask, even if it holds a separator-like
  // character.
  std::vector<std::string> list = separator == 0 ? std::vector<std::string>{Trim(masks)} : SplitMaskList(masks, separator);
  Search(FSourceFolder, options, list);
}

void TFileList::Search(const std::string& folder, int options, const std::vector<std::string>& masks) {
  const std::vector<TDirEntry> entries = ListFolder(folder);
  // In each folder the files come first, grouped by mask in mask order, then each subfolder's line
  // followed by its contents. Example: masks "*.ini;*.cfg" list every .ini of a folder before its
  // .cfg files.
  if (options & floFiles) {
    std::unordered_set<std::string> listed;
    for (const std::string& mask : masks) {
      for (const TDirEntry& e : entries) {
        if (!e.isFile || !MatchesMask(e.name, mask)) continue;
        const std::string line = ENTRY_FILE + Relative(Join(folder, e.name));
        // A file matched by two masks is listed once.
        if (listed.insert(line).second) FEntries.push_back(line);
      }
    }
  }
  for (const TDirEntry& e : entries) {
    if (!e.isDir) continue;
    const std::string sub = Join(folder, e.name);
    if (options & floFolders) FEntries.push_back(ENTRY_DIR + Relative(sub));
    if (options & floRecurse) Search(sub, options, masks);
  }
}

std::string TFileList::Relative(const std::string& path) const {
  // Treating the root "/" as empty makes the substring drop exactly one slash. Example: root
  // "/data" and path "/data/a/b.ini" give "a/b.ini".
  const std::string root = FSourceFolder == "/" ? std::string() : FSourceFolder;
  return path.substr(root.size() + 1);
}

int TFileList::EntryType(int index) const {
  if (index >= 0 && index < Count()) {
    const std::string& line = FEntries[static_cast<size_t>(index)];
    // rfind with position 0 is a starts-with test.
    if (line.rfind(ENTRY_DIR, 0) == 0) return 0;
    if (line.rfind(ENTRY_FILE, 0) == 0) return 1;
  }
  // An index out of range also ends here, so it raises std::runtime_error, not the
  // std::out_of_range of EntryPath.
  throw std::runtime_error(Format("Unknown EntryType in FileList at index %d", {index}));
}

std::string TFileList::EntryPath(int index, int pathType) const {
  if (index < 0 || index >= Count()) throw std::out_of_range(Format("FileList index %d out of range", {index}));
  const std::string& line = FEntries[static_cast<size_t>(index)];
  // Only the first "=" separates the prefix, so a file name that contains "=" stays whole in rel.
  const size_t eq = line.find('=');
  if (eq == std::string::npos) throw std::logic_error("line must contain a name part followed by '='");
  const std::string rel = line.substr(eq + 1);
  switch (pathType) {
    case fptRelative:
      return rel;
    case fptSource:
      return IncludeTrailingPathDelimiter(FSourceFolder) + rel;
    case fptDest:
      return IncludeTrailingPathDelimiter(FDestFolder) + rel;
    default:
      throw std::logic_error("Unknown PathType");
  }
}
