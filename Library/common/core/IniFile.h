// Ini files of the station: one class for every settings, model and message file.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Raised when an ini file cannot be written (or must not be, because it could not be read).
class EIniFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Case-insensitive sections and keys; order, comments, unknown keys and lines that are no
// entries survive a save. Floats are written with "." whatever the locale, booleans as 1/0.
//
// TIniFile writes through: every Write*, EraseSection and DeleteKey replaces the file at once
// (temporary file in the same folder, fsync, rename). It also re-reads the file before an
// operation when another object or process changed it meanwhile, so that two writers of the
// same file do not undo each other's keys (the host's own ini functions behave that way).
// TMemIniFile (below) keeps changes in memory until UpdateFile.
//
// Line endings: files are read with CR LF or LF; a save keeps the style the file had, and a
// new file is written with CR LF (the Windows host programs read these files too).
// A file that exists but could not be read (or holds zero bytes, the mark of a damaged file)
// is never overwritten: reads give the defaults and writes raise EIniFileError.
//
// Links: by default a save replaces the target of a symbolic link (a settings file kept
// elsewhere through a link stays where it is), when every link on the way and the target belong
// to this user or to root (TrustedLinkTarget); a link of another account makes the save raise
// EIniFileError and nothing is written. A file in a folder that others can write (the host's
// exchange folder) is opened with ilExchange instead: an entry under the name that is no plain
// file (a link, a pipe) or is larger than MAX_EXCHANGE_INI_SIZE is not read (the file counts as
// absent), and a save replaces the entry itself, never writing through a link.
enum TIniLinks { ilFollow, ilExchange };

class TIniFile {
 public:
  // Largest ini file read in ilExchange mode.
  static constexpr long long MAX_EXCHANGE_INI_SIZE = 1024 * 1024;

  explicit TIniFile(std::string path, TIniLinks links = ilFollow);
  virtual ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  std::string FileName() const { return m_FileName; }

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // Decimal, "$1F" or "0x1F"; anything else (also out of the 32-bit range) gives def.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  // Accepts "." and "," as decimal separator; anything else gives def.
  double ReadFloat(const std::string& section, const std::string& key, double def) const;
  // An integer (non-zero is true) or true/false; anything else gives def.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteFloat(const std::string& section, const std::string& key, double value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(const std::string& section) const;
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(const std::string& section) const;

  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& key);

  // Writes the whole file atomically; raises EIniFileError on failure.
  void UpdateFile();
  // Reads the file again, dropping unsaved changes. False when the file exists but cannot be read.
  bool Reload();
  // The content as UpdateFile would write it, and the content replaced by a text read as the
  // file's content is read (unsaved changes are dropped; nothing is written). SetText answers
  // false when the text cannot be read; the object is then empty and refuses to save.
  std::string Text() const;
  bool SetText(const std::string& text);

  // Groups many writes of a write-through file into one save (EndUpdate of the outermost
  // pair writes the file, raising EIniFileError on failure). Calls nest.
  void BeginUpdate();
  void EndUpdate();

 protected:
  TIniFile(std::string path, bool writeThrough, TIniLinks links);

 private:
  struct TImpl;
  void Refresh() const;           // re-reads a write-through file changed on disk
  void Changed();                 // persists a change of a write-through file
  void CheckWritable() const;
  void SaveLocked();
  bool LoadLocked() const;

  std::string m_FileName;
  bool m_WriteThrough;
  TIniLinks m_Links = ilFollow;
  int m_UpdateDepth = 0;
  bool m_Pending = false;
  mutable std::recursive_mutex m_Lock;
  std::unique_ptr<TImpl> m_Impl;
};

// The same ini file kept in memory: changes reach the disk only through UpdateFile.
class TMemIniFile : public TIniFile {
 public:
  explicit TMemIniFile(std::string path, TIniLinks links = ilFollow) : TIniFile(std::move(path), false, links) {}
};

// Ini number texts, shared with other readers of ini-style values.
bool IniTextToInt(const std::string& text, int& value);
bool IniTextToFloat(const std::string& text, double& value);
// Shortest text that reads back as the same double, with "." as decimal separator.
std::string IniFloatToText(double value);
