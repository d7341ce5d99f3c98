// File search below a root folder for the backup tool: files matching host-style masks
// ("*.ini", "Qiv*.cfg"), optionally in every subfolder, listed relative to the root.
#pragma once

#include <string>
#include <vector>

// Options of FindEntries, combined with "|".
enum TFileListOption : int {
  floRecurse = 1,  // search the subfolders too
  floFolders = 2,  // list folders ("DIR=")
  floFiles = 4,    // list files ("FILE=")
};

// Path types of EntryPath.
enum TFileListPathType : int { fptRelative = 0, fptSource = 1, fptDest = 2 };

// Host-style mask match ignoring case: "*" any run, "?" one character; "*.*" matches every
// name, also one without a dot.
bool MatchesMask(const std::string& name, const std::string& mask);
// A separated list: items trimmed, double quotes protect separators, "" stands for one quote.
std::vector<std::string> SplitMaskList(const std::string& masks, char separator);

class TFileList {
 public:
  TFileList(const std::string& source = "", const std::string& dest = "");

  void SetSourceFolder(const std::string& folder);
  void SetDestFolder(const std::string& folder);
  const std::string& SourceFolder() const { return FSourceFolder; }
  const std::string& DestFolder() const { return FDestFolder; }

  // Clears the list and searches the source root when it exists. masks: one mask, or several
  // separated by `separator` (0: one mask). Only regular files and real folders are listed;
  // links are never followed, so the search stays inside the root.
  void FindEntries(int options, const std::string& masks, char separator = 0);

  // 0 for "DIR=", 1 for "FILE="; raises std::runtime_error for any other line.
  int EntryType(int index) const;
  // The path of the entry: relative, or below the source or destination root. Raises
  // std::logic_error for a line without "=" or an unknown path type.
  std::string EntryPath(int index, int pathType = fptRelative) const;

  int Count() const { return static_cast<int>(FEntries.size()); }
  void Clear() { FEntries.clear(); }
  const std::vector<std::string>& Entries() const { return FEntries; }

 private:
  void Search(const std::string& folder, int options, const std::vector<std::string>& masks);
  std::string Relative(const std::string& path) const;

  std::vector<std::string> FEntries;
  std::string FSourceFolder;
  std::string FDestFolder;
};
