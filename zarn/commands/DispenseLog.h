// The shop's append-only logs (dispense log, refill log): every entry goes as a machine line into
// the log file and as a human-readable line into the shadow file beside it.
#pragma once

#include <string>

inline constexpr const char* SHADOW_FILE_SUFFIX = " Shadow";
// Side file beside a log that holds the text not yet appended to it ("dispense.log.pending").
inline constexpr const char* PENDING_FILE_SUFFIX = ".pending";

class TDispenseLog {
 public:
  TDispenseLog() = default;
  ~TDispenseLog();
  TDispenseLog(const TDispenseLog&) = delete;
  TDispenseLog& operator=(const TDispenseLog&) = delete;

  // Stores the path and creates both files (and their folder) at once. An empty name means no
  // log: nothing is created and DoLog writes nothing. Errors creating the folder propagate.
  void SetFileName(const std::string& Value);
  const std::string& FileName() const { return FFileName; }
  const std::string& ShadowFileName() const { return FShadowFileName; }
  bool CreateShadowFile() const { return FCreateShadowFile; }
  void SetCreateShadowFile(bool Value) { FCreateShadowFile = Value; }

  // Appends one line to each file (CR LF ended, one write per line); control characters in the
  // lines are escaped (LogSafeText), so an entry is always one line. The files are never opened
  // through a link or onto a file of another account (OpenStationFileForAppend); a refused file
  // is reported in the program's log. A write that fails (a full disk) does not disturb the
  // dispensing that logs: the text is kept in the file's side file (PendingFileNameOf), in
  // memory only when that cannot be written either, at most MAX_PENDING_BYTES per file, and
  // appended before the next entry of that file, so the log still tells what went out.
  void DoLog(const std::string& sLine, const std::string& sShadowLine);

  // Opens the files for appending; true when the last file opened has a valid handle (any
  // descriptor from 0 up; -1 is closed).
  bool OpenFile();
  void CloseFile();

  // Most text kept for one file (side file and memory together); more is reported and given up.
  static constexpr size_t MAX_PENDING_BYTES = 1024 * 1024;
  // "dispense.log" -> "dispense.log.pending".
  static std::string PendingFileNameOf(const std::string& sFileName);
  // Bytes kept for the file (side file and memory), not yet appended.
  static size_t PendingSize(const std::string& sFileName);
  // Writes of this process that did not reach their file at once (a file that could not be
  // opened, a failed or short write); each one is also reported in the program's log.
  static size_t FailedWrites();

  // "dispense.log" -> "dispense Shadow.log"; a name without extension gets " Shadow" appended.
  static std::string ShadowNameOf(const std::string& sFileName);

 private:
  static int OpenOne(const std::string& sFileName);
  static void AppendLine(int fd, const std::string& sFileName, const std::string& sLine);
  // Keeps text for the file that could not be appended now.
  static void KeepPending(const std::string& sFileName, const std::string& sText);
  static void ReportFailure(const std::string& sFileName, const std::string& sWhat);

  std::string FFileName;
  std::string FShadowFileName;
  int FFile = -1;
  int FShadowFile = -1;
  bool FCreateShadowFile = true;
};
