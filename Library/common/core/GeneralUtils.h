// General helpers of the manager: the settings file name, number texts independent of the
// regional decimal separator, file times, the busy lock file, the single-instance lock,
// computer and user names.
#pragma once

#include <stdexcept>
#include <string>

#include "DateTime.h"

// A number text that none of the accepted forms reads.
class ENumberConvertError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A lock file that cannot be created ("unable to lock %s").
class ELockFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Path of the running program (/proc/self/exe); "" when unknown.
std::string GetExecutablePath();

// The application settings file: the program's path with the extension ".ini", unless a
// parameter (argv[1..]) begins with "INI" in any case: then the first "INI" and the first "="
// are removed from it and the rest, trimmed, is the path. The first such parameter wins.
std::string AppIni(int argc, const char* const argv[]);
// The path AppIni() returns from now on (the program calls it once with its command line).
void SetAppIniFromCommandLine(int argc, const char* const argv[]);
void SetAppIniFileName(const std::string& path);
std::string AppIni();

// The program's decimal separator ("." unless changed); number texts of settings use ".".
char GetDecimalSeparator();
void SetDecimalSeparator(char separator);

// Parses with the given decimal separator (blanks around allowed, no thousands separators).
double StrToFloatIntl(const std::string& sInput, char decimalSep);
// With the program's separator, then the other one of "," and "."; when the program's is
// neither, first "." then ",". Raises ENumberConvertError when no form fits.
double StrToFloatMultinational(const std::string& sInput);
bool TryStrToFloatMultinational(const std::string& sInput, double& value);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
// Shortest text of 15 significant digits with the given decimal separator.
std::string FloatToStrIntl(char decimalSep, double value);
// precision: significant digits; digits: decimals (fixed, number, currency) or the minimum
// number of exponent digits (general, exponent).
std::string FloatToStrFIntl(TFloatFormat format, int precision, int digits, char decimalSep, double value);

// Modification time of a file as a local date-time; raises std::runtime_error
// "FileDateTime: %s doesn't exist" for a missing file.
TDateTime FileDateTime(const std::string& sFilename);
std::string FileDateStr(const std::string& sFilename, const std::string& sDateFmt);
// Replaces a file's content in one step: written beside it under a new temporary name
// (created exclusively) and renamed over, so that a failed write never leaves half a file in
// place of the old one, and an entry under the name (a link too) is replaced, never written
// through. False (and the old file untouched) when the new content cannot be written.
bool ReplaceFileText(const std::string& fileName, const std::string& text);

// Computer and user name in lower case; a name longer than 15 characters or a failure gives "".
std::string LocalComputerName();
std::string LocalUserName();

// The busy file: made under a new temporary name beside it, locked with an exclusive advisory
// lock (flock) and renamed over its name (an entry already there, a link too, is replaced, never
// followed); held open while the object lives, deleted again by the destructor. A file held by a live
// object (in any process) cannot be taken over; IsHeld/DeleteIfStale tell a held busy file
// from one left behind by a crashed process.
class TSimpleLockfile {
 public:
  explicit TSimpleLockfile(std::string sLockfilename);  // raises ELockFileError
  ~TSimpleLockfile();
  TSimpleLockfile(const TSimpleLockfile&) = delete;
  TSimpleLockfile& operator=(const TSimpleLockfile&) = delete;

  const std::string& FileName() const { return m_sLockfilename; }

  static bool IsHeld(const std::string& path);
  // Deletes the file unless a live lock holds it; true when no file remains.
  static bool DeleteIfStale(const std::string& path);

 private:
  std::string m_sLockfilename;
  int FhLockfile = -1;
};

// A folder only this user can write: a directory (no link) owned by the effective user that
// neither its group nor others may write.
bool IsPrivateFolder(const std::string& dir);
// The folder for this user's lock files and sockets: $XDG_RUNTIME_DIR when it is private, else
// the fallback folder (made owner-only when missing) when that is private; "" when neither is.
std::string PrivateRunFolder(const std::string& fallback);

// Stand-in for a named mutex (single instance of a program): an flock on a lock file named
// after the mutex ("zarn-mutex-<name>.lock") in a folder fit for locks (IsSafeRunFolder; the
// default folder: $XDG_RUNTIME_DIR when it is private). In any other folder the mutex is
// refused. The lock file is never followed: an entry under its name that is no plain file is
// replaced when it is ours (or the folder is private), else the mutex is refused; another
// account's lock file in the station's shared folder is opened read-only for the flock and
// never removed. The file stays; the lock ends with the object or the process.
class TNamedMutexLock {
 public:
  explicit TNamedMutexLock(const std::string& name, const std::string& folder = "");
  ~TNamedMutexLock();
  TNamedMutexLock(const TNamedMutexLock&) = delete;
  TNamedMutexLock& operator=(const TNamedMutexLock&) = delete;

  // False when another holder (another process or object) has the mutex.
  bool Acquired() const { return m_Fd >= 0; }
  // Not acquired because the lock could not be tried (no fit folder, an entry under the name
  // that is not ours to use), not because another holder has it.
  bool Refused() const { return m_Refused; }
  const std::string& FileName() const { return m_FileName; }

 private:
  std::string m_FileName;
  int m_Fd = -1;
  bool m_Refused = false;
};
