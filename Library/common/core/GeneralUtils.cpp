// General helpers (see GeneralUtils.h).
#include "GeneralUtils.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

#include "FileReplace.h"
#include "Format.h"
#include "PathUtils.h"
#include "StationRun.h"
#include "StrUtils.h"

namespace {

// Names longer than this did not fit the host's 16-character name buffer.
constexpr size_t MAX_NAME_LENGTH = 15;
// Owner read-write and read-only for others: both the busy file and the mutex lock file get this
// mode, so another account can still open them read-only to take or test an flock.
constexpr mode_t LOCK_FILE_MODE = 0644;
constexpr mode_t NEW_FILE_MODE = 0644;
constexpr mode_t PRIVATE_FOLDER_MODE = 0700;
constexpr int FLOAT_TEXT_DIGITS = 15;
// Upper bound for both the significant digits and the decimals that FloatToStrFIntl accepts;
// larger requests are cut to 18.
constexpr int MAX_FLOAT_PRECISION = 18;

// Guards the function-local path returned by AppIniOverride; an empty path there means no override
// is set.
std::mutex g_AppIniLock;
std::string& AppIniOverride() {
  static std::string path;
  return path;
}
std::atomic<char> g_DecimalSeparator{'.'};

[[noreturn]] void ConvertFail(const std::string& s) {
  throw ENumberConvertError("'" + s + "' is not a valid floating point value");
}

// Returns false and leaves value untouched on any mismatch. decimalSep is turned into '.', and the
// other of '.' and ',' rejects the text. For example, "1,5" with ',' reads 1.5, while with '.' it
// fails. A separator other than '.' or ',' rejects both.
bool ParseFloat(const std::string& input, char decimalSep, double& value) {
  std::string t = Trim(input);
  if (t.empty()) return false;
  for (char& c : t) {
    if (c == decimalSep) {
      c = '.';
    } else if (c == '.' || c == ',') {
      return false;  // a separator of the other kind
    }
  }
  const char* b = t.data();
  const char* e = t.data() + t.size();
  // The leading '+' is skipped here because from_chars does not take it. The check after it also
  // rejects texts such as "inf" or "nan", which from_chars would otherwise read.
  if (*b == '+') ++b;
  if (b == e || !(std::isdigit(static_cast<unsigned char>(*b)) || *b == '.' || *b == '-')) return false;
  double v = 0;
  auto [p, ec] = std::from_chars(b, e, v, std::chars_format::general);
  // The whole text must be consumed, so "1.5x" fails; non-finite results are refused too.
  if (ec != std::errc() || p != e || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Exponent text "E+ddd" style with at least minDigits digits (no '+' in general format).
std::string ExpText(int exp10, int minDigits, bool plusSign) {
  // Example: exp10 -7, minDigits 2, no plus sign gives "E-07"; 20 with minDigits 0 and a plus sign
  // gives "E+20".
  std::string digits = std::to_string(std::abs(exp10));
  if (static_cast<int>(digits.size()) < minDigits) digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
  return std::string("E") + (exp10 < 0 ? "-" : (plusSign ? "+" : "")) + digits;
}

// value rounded (half away from zero) to `precision` significant digits.
double RoundSignificant(double value, int precision) {
  if (value == 0 || !std::isfinite(value)) return value;
  // Format's "e" rounds half away from zero and uses '.' by default, so from_chars can read the
  // mantissa back. For example, 1234.5 at precision 4 gives "1.235E+003", which reads as 1235. The
  // sign is stripped and put back afterwards; if parsing fails, r keeps the unrounded value.
  const std::string e = Format("%.*e", {precision, value});
  double r = value;
  std::from_chars(e.data() + (e[0] == '-' ? 1 : 0), e.data() + e.size(), r);
  return e[0] == '-' ? -r : r;
}

std::string ExponentForm(double value, int precision, int minExpDigits, char decimalSep) {
  TFormatSettings fs;
  fs.DecimalSeparator = decimalSep;
  const std::string e = Format("%.*e", {precision, value}, fs);  // d.dddE+ddd
  const size_t ep = e.find('E');
  // atoi reads the signed exponent after 'E', for example "+004" as 4. With minExpDigits 0, 12345
  // at precision 3 becomes "1.23E+4".
  return e.substr(0, ep) + ExpText(std::atoi(e.c_str() + ep + 1), minExpDigits, true);
}

}  // namespace

std::string GetExecutablePath() {
  char buf[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  // readlink writes no terminator, so only the n bytes it returned are used.
  return std::string(buf, static_cast<size_t>(n));
}

std::string AppIni(int argc, const char* const argv[]) {
  // The loop starts at 1 to skip the program name. A parameter "ini=/etc/x.ini" loses "ini" and
  // then its first '=', leaving "/etc/x.ini".
  for (int i = 1; i < argc && argv; ++i) {
    if (!argv[i]) continue;
    std::string p = argv[i];
    if (!StartsText("INI", p)) continue;
    p.erase(0, 3);
    const size_t eq = p.find('=');
    if (eq != std::string::npos) p.erase(eq, 1);
    return Trim(p);
  }
  return ChangeFileExt(GetExecutablePath(), ".ini");
}

void SetAppIniFromCommandLine(int argc, const char* const argv[]) { SetAppIniFileName(AppIni(argc, argv)); }

void SetAppIniFileName(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_AppIniLock);
  AppIniOverride() = path;
}

std::string AppIni() {
  {
    std::lock_guard<std::mutex> lock(g_AppIniLock);
    // The override is copied out while the lock is held; the fallback path is built after the lock
    // is released.
    if (!AppIniOverride().empty()) return AppIniOverride();
  }
  return ChangeFileExt(GetExecutablePath(), ".ini");
}

char GetDecimalSeparator() { return g_DecimalSeparator.load(); }
void SetDecimalSeparator(char separator) { g_DecimalSeparator = separator; }

double StrToFloatIntl(const std::string& sInput, char decimalSep) {
  double v = 0;
  if (!ParseFloat(sInput, decimalSep, v)) ConvertFail(sInput);
  return v;
}

bool TryStrToFloatMultinational(const std::string& sInput, double& value) {
  const char own = GetDecimalSeparator();
  // A program separator of ',' tries ',' then '.'. For ';', the condition below replaces it with
  // '.' then ','. A text with both kinds, such as "1,234.5", fails in both passes.
  char first = own, second = own == ',' ? '.' : ',';
  if (own != '.' && own != ',') {
    first = '.';
    second = ',';
  }
  return ParseFloat(sInput, first, value) || ParseFloat(sInput, second, value);
}

double StrToFloatMultinational(const std::string& sInput) {
  double v = 0;
  if (!TryStrToFloatMultinational(sInput, v)) ConvertFail(sInput);
  return v;
}

std::string FloatToStrIntl(char decimalSep, double value) {
  return FloatToStrFIntl(ffGeneral, FLOAT_TEXT_DIGITS, 0, decimalSep, value);
}

std::string FloatToStrFIntl(TFloatFormat format, int precision, int digits, char decimalSep, double value) {
  precision = std::max(1, std::min(precision, MAX_FLOAT_PRECISION));
  TFormatSettings fs;
  fs.DecimalSeparator = decimalSep;
  // The thousands separator is always the opposite of the decimal one, so '.' groups when the
  // decimal mark is ','.
  fs.ThousandSeparator = decimalSep == ',' ? '.' : ',';
  // Non-finite values leave here, before RoundSignificant and log10 would have to handle them.
  if (!std::isfinite(value)) return Format("%g", {value}, fs);
  switch (format) {
    case ffExponent:
      return ExponentForm(value, precision, std::max(0, std::min(digits, 4)), decimalSep);
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      digits = std::max(0, std::min(digits, MAX_FLOAT_PRECISION));
      // The value is first cut to precision significant digits. If that still needs more integer
      // digits than precision, exponent form is used instead. For example, 123456 at precision 4
      // rounds to 123500, which has 6 integer digits, so the result is "1.235E+5". By contrast,
      // 12.345 at precision 3 with 2 digits gives "12.30".
      const double r = RoundSignificant(value, precision);
      if (r != 0 && std::floor(std::log10(std::fabs(r))) + 1 > precision)
        return ExponentForm(value, precision, 0, decimalSep);
      // fs keeps the empty default CurrencyString, so ffCurrency adds no currency text.
      const char* spec = format == ffFixed ? "%.*f" : (format == ffNumber ? "%.*n" : "%.*m");
      return Format(spec, {digits, r}, fs);
    }
    case ffGeneral:
    default: {
      // For example, 1e20 gives "1E20", and with digits 3 this becomes "1E020". 1e-7 with digits 2
      // gives "1E-07".
      std::string g = Format("%.*g", {precision, value}, fs);  // exponent as E20 / E-7
      const size_t ep = g.find('E');
      if (ep == std::string::npos) return g;
      return g.substr(0, ep) + ExpText(std::atoi(g.c_str() + ep + 1), std::max(0, std::min(digits, 4)), false);
    }
  }
}

TDateTime FileDateTime(const std::string& sFilename) {
  // An empty name is rejected before stat. The time keeps its nanoseconds.
  struct stat st {};
  if (sFilename.empty() || stat(sFilename.c_str(), &st) != 0)
    throw std::runtime_error("FileDateTime: " + sFilename + " doesn't exist");
  return UnixToLocalDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::string FileDateStr(const std::string& sFilename, const std::string& sDateFmt) {
  return FormatDateTime(sDateFmt, FileDateTime(sFilename));
}

std::string LocalComputerName() {
  char buf[HOST_NAME_MAX + 1] = {};
  // The buffer starts zeroed and gethostname is given one byte less, so the name stays terminated
  // even when it is cut.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  const std::string name = buf;
  return name.size() > MAX_NAME_LENGTH ? std::string() : LowerCase(name);
}

bool ReplaceFileText(const std::string& fileName, const std::string& text) {
  return ReplaceFileContent(fileName, text, ReplacementMode(fileName, NEW_FILE_MODE)).Ok();
}

std::string LocalUserName() {
  std::string name;
  struct passwd pw {};
  struct passwd* result = nullptr;
  char buf[4096];
  // When the account lookup fails, $USER is used instead. Names over 15 characters give "", as in
  // LocalComputerName.
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_name) {
    name = result->pw_name;
  } else if (const char* env = std::getenv("USER")) {
    name = env;
  }
  return name.size() > MAX_NAME_LENGTH ? std::string() : LowerCase(name);
}

// ---- busy lock file ----

TSimpleLockfile::TSimpleLockfile(std::string sLockfilename) : m_sLockfilename(std::move(sLockfilename)) {
  const std::string fail = "unable to lock " + m_sLockfilename;
  // A busy file that a live lock holds is refused before anything is created.
  if (m_sLockfilename.empty() || IsHeld(m_sLockfilename)) throw ELockFileError(fail);
  // The busy file lies in a folder the host can write: it is made under a new temporary name,
  // locked, and renamed over the name, which replaces whatever entry (a link too) was there.
  std::vector<char> temporary(m_sLockfilename.begin(), m_sLockfilename.end());
  for (char c : std::string(".tmpXXXXXX")) temporary.push_back(c);
  temporary.push_back('\0');
  // mkostemp replaces the trailing XXXXXX in place; O_CLOEXEC keeps the descriptor out of started
  // programs.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throw ELockFileError(fail);
  // The chmod widens mkostemp's owner-only mode. The file is locked before the rename, so it never
  // appears under its name unlocked. Only the temporary name is removed on failure.
  if (fchmod(fd, LOCK_FILE_MODE) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      std::rename(temporary.data(), m_sLockfilename.c_str()) != 0) {
    unlink(temporary.data());
    close(fd);
    throw ELockFileError(fail);
  }
  // The flock lasts as long as this descriptor stays open.
  FhLockfile = fd;
}

TSimpleLockfile::~TSimpleLockfile() {
  if (FhLockfile < 0) return;
  // Only our own file goes: an entry that replaced it meanwhile is not ours to delete.
  struct stat mine {}, named {};
  // lstat compares device and inode of the name itself, so a link put in its place is never taken
  // for our file.
  if (fstat(FhLockfile, &mine) == 0 && lstat(m_sLockfilename.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
      mine.st_ino == named.st_ino)
    unlink(m_sLockfilename.c_str());
  close(FhLockfile);
}

bool TSimpleLockfile::IsHeld(const std::string& path) {
  return LockFileState(path) == psRunning;
}

bool TSimpleLockfile::DeleteIfStale(const std::string& path) {
  struct stat st {};
  // A missing entry counts as deleted. Any other lstat failure reports false.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (IsHeld(path)) return false;
  // ENOENT means another process removed the file meanwhile, which also leaves no file.
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// ---- named mutex ----

bool IsPrivateFolder(const std::string& dir) {
  struct stat st {};
  // lstat makes a link to a directory fail the S_ISDIR test.
  return !dir.empty() && lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string PrivateRunFolder(const std::string& fallback) {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run && *run && IsPrivateFolder(run)) return ExcludeTrailingPathDelimiter(run);
  if (fallback.empty()) return {};
  const std::string dir = ExcludeTrailingPathDelimiter(fallback);
  // mkdir's result is ignored: IsPrivateFolder afterwards judges an existing folder, a new one or
  // a failed creation alike.
  mkdir(dir.c_str(), PRIVATE_FOLDER_MODE);
  return IsPrivateFolder(dir) ? dir : std::string();
}

namespace {
// Opens (or makes) the lock file for the flock. A plain file of this user is opened for writing;
// another account's lock file (in the station's shared run folder) only for reading, which is
// all the flock needs, and is never removed. Anything else under the name (a link, a pipe) is
// removed when it is ours or the folder is private, else the lock is refused (-1).
int OpenLockFile(const std::string& path, bool privateFolder) {
  // O_NOFOLLOW fails on a link, and O_NONBLOCK keeps open from waiting on a pipe.
  constexpr int FLAGS = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  // Each round retries after a creation race, a vanished entry or a removed non-file entry; after
  // three rounds the lock is refused.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | FLAGS);
    if (fd < 0 && errno == ENOENT) {
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | FLAGS, LOCK_FILE_MODE);
      if (fd < 0 && errno == EEXIST) continue;  // made by another meanwhile: open that one
    }
    // Permission denied usually means another account's file, which read-only access suffices to
    // flock.
    if (fd < 0 && (errno == EACCES || errno == EPERM)) fd = open(path.c_str(), O_RDONLY | FLAGS);
    if (fd >= 0) {
      struct stat st {};
      if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
      close(fd);
    }
    struct stat entry {};
    if (lstat(path.c_str(), &entry) != 0) {
      if (errno == ENOENT) continue;
      return -1;
    }
    if (!privateFolder && entry.st_uid != geteuid()) return -1;  // not ours to remove
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  }
  return -1;
}
}  // namespace

TNamedMutexLock::TNamedMutexLock(const std::string& name, const std::string& folder) {
  // With no folder given, only $XDG_RUNTIME_DIR is considered, because there is no fallback
  // folder.
  const std::string dir = folder.empty() ? PrivateRunFolder("") : folder;
  // A lock others can take or replace is no lock: refused.
  if (!IsSafeRunFolder(dir)) {
    m_Refused = true;
    return;
  }
  std::string safe;
  // Everything but letters, digits, '.' and '-' becomes '_', so "my app/1" gives "my_app_1" and
  // the file stays inside dir.
  for (char c : name) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
  m_FileName = IncludeTrailingPathDelimiter(dir) + "zarn-mutex-" + safe + ".lock";
  const int fd = OpenLockFile(m_FileName, IsPrivateFolder(dir));
  if (fd < 0) {
    m_Refused = true;
    return;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // EWOULDBLOCK means another holder has the lock: the mutex is not acquired but not refused
    // either. Any other error refuses it.
    if (errno != EWOULDBLOCK) m_Refused = true;
    close(fd);
    return;
  }
  m_Fd = fd;
}

TNamedMutexLock::~TNamedMutexLock() {
  // Closing the descriptor releases the flock; the lock file itself stays in place.
  if (m_Fd >= 0) close(m_Fd);
}
