// Ini files on SimpleIni with atomic saves and preserved content (see IniFile.h).
#include "IniFile.h"

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

#include "FileReplace.h"
#include "StationFiles.h"
#include "StrUtils.h"

namespace {

// Lines that are neither blank, comment, section nor key=value are handed to SimpleIni as
// comments carrying this prefix, so that a save writes them back unchanged.
const std::string RAW_LINE_MARK = ";\x01zarn-raw\x01";
const char UTF8_BOM[] = "\xEF\xBB\xBF";
constexpr mode_t NEW_FILE_MODE = 0644;
constexpr size_t READ_CHUNK = 65536;

enum class TLineKind { lkBlank, lkComment, lkEntry, lkRaw };

TLineKind Classify(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size()) return TLineKind::lkBlank;
  const char c = line[i];
  if (c == ';' || c == '#') return TLineKind::lkComment;
  if (c == '[') return line.find(']', i) != std::string_view::npos ? TLineKind::lkEntry : TLineKind::lkRaw;
  const size_t eq = line.find('=', i);
  if (eq == std::string_view::npos || eq == i) return TLineKind::lkRaw;
  // "<<<" starts multi-line values only when enabled, which it is not: a plain value.
  return TLineKind::lkEntry;
}

std::string OneLine(const std::string& s) {
  // A value with a line break would split into two entries on the next read.
  std::string r = s;
  for (char& c : r)
    if (c == '\r' || c == '\n') c = ' ';
  return r;
}

struct TFileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const TFileStamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

TFileStamp StampOf(const std::string& path) {
  TFileStamp s;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
  }
  return s;
}

// maxSize < 0: no limit; otherwise the file is opened without following a link or blocking,
// must be a regular file and may hold at most maxSize bytes.
bool ReadWholeFile(const std::string& path, std::string& data, long long maxSize) {
  const bool guarded = maxSize >= 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (guarded ? O_NOFOLLOW | O_NONBLOCK : 0));
  if (fd < 0) return false;
  struct stat st {};
  if (guarded && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxSize)) {
    close(fd);
    return false;
  }
  char buf[READ_CHUNK];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (guarded && static_cast<long long>(data.size()) > maxSize) {
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

std::string ErrText(const std::string& what, const std::string& path, int error = errno) {
  return what + " " + path + ": " + std::strerror(error);
}

}  // namespace

// ---- number texts ----

bool IniTextToInt(const std::string& text, int& value) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  bool neg = false;
  size_t i = 0;
  if (t[0] == '-' || t[0] == '+') {
    neg = t[0] == '-';
    i = 1;
  }
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return false;
  unsigned long long mag = 0;
  auto [p, ec] = std::from_chars(t.data() + i, t.data() + t.size(), mag, base);
  if (ec != std::errc() || p != t.data() + t.size()) return false;
  if (base == 16 && !neg) {
    // Hex texts are bit patterns: $FFFFFFFF reads as -1 like the host's conversion.
    if (mag > 0xFFFFFFFFULL) return false;
    value = static_cast<int>(static_cast<uint32_t>(mag));
    return true;
  }
  if (neg) {
    if (mag > static_cast<unsigned long long>(INT_MAX) + 1) return false;
    value = static_cast<int>(-static_cast<long long>(mag));
  } else {
    if (mag > static_cast<unsigned long long>(INT_MAX)) return false;
    value = static_cast<int>(mag);
  }
  return true;
}

bool IniTextToFloat(const std::string& text, double& value) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  if (t.find('.') == std::string::npos) {
    const size_t comma = t.find(',');
    if (comma != std::string::npos && t.find(',', comma + 1) == std::string::npos) t[comma] = '.';
  }
  const char* b = t.data();
  if (*b == '+') ++b;
  double v = 0;
  auto [p, ec] = std::from_chars(b, t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string IniFloatToText(double value) {
  if (!std::isfinite(value)) return "0";
  if (value == 0) return "0";
  char buf[64];
  const double mag = std::fabs(value);
  const bool fixed = mag >= 1e-5 && mag < 1e15;
  auto res = std::to_chars(buf, buf + sizeof buf, value,
                           fixed ? std::chars_format::fixed : std::chars_format::scientific);
  std::string s(buf, res.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

// ---- the ini object ----

struct TIniFile::TImpl {
  CSimpleIniA ini{false, false, false};
  std::string trailer;  // comment and raw lines after the last entry (SimpleIni drops them)
  bool crlf = true;
  bool bom = false;
  bool loadFailed = false;
  TFileStamp stamp;

  TImpl() { SetOptions(); }
  void SetOptions() {
    ini.SetUnicode(false);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetQuotes(false);
    ini.SetSpaces(false);
  }

  void Clear() {
    ini.Reset();
    trailer.clear();
    loadFailed = false;
  }

  // Parses text into the SimpleIni model; false on a parse failure.
  bool Parse(std::string data) {
    Clear();
    if (data.find('\0') != std::string::npos) {
      // A zero byte would cut its line short in the model, and a save would lose the rest.
      loadFailed = true;
      return false;
    }
    bom = data.compare(0, 3, UTF8_BOM) == 0;
    if (bom) data.erase(0, 3);
    crlf = data.find("\r\n") != std::string::npos || data.find('\n') == std::string::npos;

    // Lines end at CR LF, LF or a lone CR, as the parser below ends them: a CR inside what
    // looked like one line would make two entries of it there.
    struct TLine {
      std::string_view text;
      bool marked;  // goes to SimpleIni behind the raw-line mark
    };
    std::vector<TLine> lines;
    size_t lastEntry = std::string::npos;  // index of the last entry line
    {
      const std::string_view all(data);
      size_t pos = 0;
      while (pos < all.size()) {
        const size_t nl = all.find_first_of("\r\n", pos);
        const std::string_view line = all.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        const TLineKind kind = Classify(line);
        if (kind == TLineKind::lkEntry) lastEntry = lines.size();
        // A line that begins with the mark itself gets one more, so that the render, which
        // takes one mark off, gives it back as it was; also after blanks, which SimpleIni
        // takes off a comment.
        const std::string_view unindented = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        lines.push_back({line, kind == TLineKind::lkRaw || unindented.starts_with(RAW_LINE_MARK)});
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
        if (all[nl] == '\r' && pos < all.size() && all[pos] == '\n') ++pos;
      }
    }
    const auto put = [](std::string& to, const TLine& line) {
      if (line.marked) to += RAW_LINE_MARK;
      to += line.text;
      to += '\n';
    };
    std::string body;
    body.reserve(data.size() + 1);
    const size_t bodyEnd = lastEntry == std::string::npos ? 0 : lastEntry + 1;
    for (size_t i = 0; i < bodyEnd; ++i) put(body, lines[i]);
    for (size_t i = bodyEnd; i < lines.size(); ++i) {
      if (i + 1 == lines.size() && lines[i].text.empty()) break;  // the final line break
      put(trailer, lines[i]);
    }
    // Trailing blank lines carry nothing.
    while (trailer.size() >= 2 && trailer.compare(trailer.size() - 2, 2, "\n\n") == 0) trailer.pop_back();
    if (trailer == "\n") trailer.clear();
    // SimpleIni takes the bytes of a byte-order mark at the start of what it is given as a mark
    // and drops them; here the file's own mark is gone already, so they belong to the first line.
    if (std::string_view(body).starts_with(UTF8_BOM)) body.insert(0, 1, '\n');
    SetOptions();
    const SI_Error rc = ini.LoadData(body);
    if (rc < 0) {
      Clear();
      loadFailed = true;
      return false;
    }
    return true;
  }

  std::string Render() const {
    std::string out;
    if (ini.Save(out, false) < 0) throw EIniFileError("cannot render ini data");
    if (!trailer.empty()) {
      if (!out.empty()) out += "\n";
      out += trailer;
    }
    // SimpleIni separates sections by blank lines of its own; runs of blank lines are
    // folded into one so that repeated saves do not grow the file.
    std::string result;
    result.reserve(out.size() + out.size() / 8 + 4);
    if (bom) result = UTF8_BOM;
    const char* eol = crlf ? "\r\n" : "\n";
    bool lastBlank = true;  // also drops blank lines at the start
    const std::string_view all(out);
    size_t pos = 0;
    while (pos < all.size()) {
      size_t nl = all.find('\n', pos);
      if (nl == std::string_view::npos) nl = all.size();
      std::string_view line = all.substr(pos, nl - pos);
      pos = nl + 1;
      if (line.starts_with(RAW_LINE_MARK)) line.remove_prefix(RAW_LINE_MARK.size());
      const bool blank = Classify(line) == TLineKind::lkBlank;
      if (blank && lastBlank) continue;
      lastBlank = blank;
      result += line;
      result += eol;
    }
    // Bytes of a byte-order mark that began a line further down are text, not the file's mark:
    // with the blank lines before them dropped they would begin the file and be read as one.
    if (!bom && std::string_view(result).starts_with(UTF8_BOM)) result.insert(0, eol);
    return result;
  }
};

TIniFile::TIniFile(std::string path, TIniLinks links) : TIniFile(std::move(path), true, links) {}

TIniFile::TIniFile(std::string path, bool writeThrough, TIniLinks links)
    : m_FileName(std::move(path)), m_WriteThrough(writeThrough), m_Links(links), m_Impl(std::make_unique<TImpl>()) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  LoadLocked();
}

TIniFile::~TIniFile() = default;

bool TIniFile::LoadLocked() const {
  m_Impl->stamp = StampOf(m_FileName);
  if (m_Links == ilExchange) {
    // Someone else's entry under the name is never read through: it counts as no file.
    struct stat lst {};
    if (lstat(m_FileName.c_str(), &lst) != 0 || !S_ISREG(lst.st_mode) || lst.st_size > MAX_EXCHANGE_INI_SIZE)
      m_Impl->stamp.exists = false;
  }
  if (!m_Impl->stamp.exists) {
    m_Impl->Clear();
    m_Impl->crlf = true;
    m_Impl->bom = false;
    return true;
  }
  std::string data;
  if (!ReadWholeFile(m_FileName, data, m_Links == ilExchange ? MAX_EXCHANGE_INI_SIZE : -1)) {
    m_Impl->Clear();
    m_Impl->loadFailed = true;
    return false;
  }
  return m_Impl->Parse(std::move(data));
}

bool TIniFile::Reload() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return LoadLocked();
}

std::string TIniFile::Text() const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_Impl->Render();
}

bool TIniFile::SetText(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_Impl->Parse(text);
}

void TIniFile::Refresh() const {
  if (!m_WriteThrough || m_UpdateDepth > 0) return;
  if (!(StampOf(m_FileName) == m_Impl->stamp)) LoadLocked();
}

void TIniFile::CheckWritable() const {
  if (m_Impl->loadFailed)
    throw EIniFileError("Unable to write to " + m_FileName + ": the file could not be read");
}

void TIniFile::Changed() {
  if (!m_WriteThrough) return;
  if (m_UpdateDepth > 0) {
    m_Pending = true;
    return;
  }
  try {
    SaveLocked();
  } catch (...) {
    // Memory must not claim what the disk does not hold.
    LoadLocked();
    throw;
  }
}

void TIniFile::BeginUpdate() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_UpdateDepth == 0) Refresh();  // changes of others first; inside the batch memory rules
  ++m_UpdateDepth;
}

void TIniFile::EndUpdate() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_UpdateDepth == 0) return;
  if (--m_UpdateDepth > 0 || !m_Pending) return;
  m_Pending = false;
  Changed();
}

void TIniFile::UpdateFile() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  SaveLocked();
}

void TIniFile::SaveLocked() {
  CheckWritable();
  const std::string text = m_Impl->Render();

  // Replace a symbolic link's target, not the link (in the exchange folder: the link). A link
  // is followed only when it and its target are this user's or root's: a link another account
  // planted in a shared folder is refused, never written through.
  std::string target = m_FileName;
  if (m_Links == ilFollow) {
    std::string why;
    if (!TrustedLinkTarget(m_FileName, target, &why))
      throw EIniFileError("Unable to write to " + m_FileName + ": " + why);
  }
  mode_t mode = NEW_FILE_MODE;
  struct stat st {};
  if (m_Links == ilFollow ? stat(target.c_str(), &st) == 0 : (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)))
    mode = st.st_mode & 07777;

  const TFileReplaceResult result = ReplaceFileContent(target, text, mode);
  switch (result.Step) {
    case frsDone: break;
    // The reason is that of the failing step (the clean-up after it may have changed errno).
    case frsMode: throw EIniFileError(ErrText("Unable to set the mode of", m_FileName, result.Error));
    case frsFlush: throw EIniFileError(ErrText("Unable to flush", m_FileName, result.Error));
    case frsRename: throw EIniFileError(ErrText("Unable to replace", m_FileName, result.Error));
    default: throw EIniFileError(ErrText("Unable to write to", m_FileName, result.Error));
  }
  m_Impl->stamp = StampOf(m_FileName);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  Refresh();
  const char* v = m_Impl->ini.GetValue(section.c_str(), key.c_str(), nullptr);
  return v ? std::string(v) : def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  int v = def;
  return IniTextToInt(ReadString(section, key, ""), v) ? v : def;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& key, double def) const {
  double v = def;
  return IniTextToFloat(ReadString(section, key, ""), v) ? v : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  const std::string t = Trim(ReadString(section, key, ""));
  int v = 0;
  if (IniTextToInt(t, v)) return v != 0;
  if (strcasecmp(t.c_str(), "true") == 0) return true;
  if (strcasecmp(t.c_str(), "false") == 0) return false;
  return def;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  Refresh();
  CheckWritable();
  const std::string s = OneLine(section), k = OneLine(key), v = OneLine(value);
  if (m_Impl->ini.SetValue(s.c_str(), k.c_str(), v.c_str()) < 0)
    throw EIniFileError("Unable to write to " + m_FileName);
  Changed();
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteFloat(const std::string& section, const std::string& key, double value) {
  WriteString(section, key, IniFloatToText(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section) const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  Refresh();
  return m_Impl->ini.GetSectionSize(section.c_str()) >= 0;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  Refresh();
  return m_Impl->ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  Refresh();
  CSimpleIniA::TNamesDepend names;
  m_Impl->ini.GetAllSections(names);
  names.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> out;
  for (const auto& n : names)
    if (n.pItem && *n.pItem) out.emplace_back(n.pItem);
  return out;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> out;
  for (auto& kv : ReadSectionValues(section)) out.push_back(std::move(kv.first));
  return out;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(const std::string& section) const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  Refresh();
  CSimpleIniA::TNamesDepend keys;
  std::vector<std::pair<std::string, std::string>> out;
  if (!m_Impl->ini.GetAllKeys(section.c_str(), keys)) return out;
  keys.sort(CSimpleIniA::Entry::LoadOrder());
  for (const auto& k : keys) {
    const char* v = m_Impl->ini.GetValue(section.c_str(), k.pItem, "");
    out.emplace_back(k.pItem, v ? v : "");
  }
  return out;
}

void TIniFile::EraseSection(const std::string& section) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  Refresh();
  CheckWritable();
  if (m_Impl->ini.Delete(section.c_str(), nullptr)) Changed();
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  Refresh();
  CheckWritable();
  if (m_Impl->ini.Delete(section.c_str(), key.c_str(), false)) Changed();
}
