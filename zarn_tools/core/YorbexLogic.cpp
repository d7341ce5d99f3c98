// The save of the backup tool (see YorbexLogic.h).
#include "YorbexLogic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "DateTime.h"
#include "EventLoop.h"
#include "FileReplace.h"
#include "Format.h"
#include "IniFile.h"
#include "PathUtils.h"
#include "QivAsciiLog.h"
#include "StrUtils.h"
#include "uBackupLogAction.h"

namespace {
// Source name of this unit's log lines.
constexpr const char* SRC_LOGIC = "TSFTMainform";
constexpr const char* SECTION_CUSTOMER = "CUSTOMER";
constexpr const char* SECTION_REPORTS = "Reports";
constexpr const char* KEY_NEXT_ID = "NextID";
constexpr const char* SECTION_REPORT = "Report";
// Report values the window does not ask for.
constexpr int REPORT_NOT_GIVEN = -1;
// Mode of the archive copy and the report copy.
constexpr mode_t ARCHIVE_COPY_MODE = 0644;

// An ini value holds one line: line breaks of a typed text are kept as "\n".
std::string OneLine(const std::string& text) {
  // "\r\n", a lone "\r" and a lone "\n" each become the two characters backslash and n. Example:
  // "a\r\nb\nc" is stored as a\nb\nc on one line.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // The "\n" of a "\r\n" pair is skipped, so the pair gives one marker, not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\n";
    } else if (text[i] == '\n') {
      out += "\\n";
    } else {
      out += text[i];
    }
  }
  return out;
}
}  // namespace

// The tool folder gets a trailing delimiter, so WriteReport can append a file name to it directly.
TYorbexLogic::TYorbexLogic(std::string rootFolder, std::string toolFolder, std::string settingsFile, TEventLoop& loop)
    : FRootFolder(std::move(rootFolder)),
      FToolFolder(IncludeTrailingPathDelimiter(std::move(toolFolder))),
      FSettingsFile(std::move(settingsFile)),
      FLoop(loop) {}

std::string TYorbexLogic::ReportsFolder() const { return ResolvePathNoCase(FToolFolder, YORBEX_REPORTS_DIR) + "/"; }

// The current field values are the defaults, so a failed read keeps all of them and only logs a
// warning. The description is not read.
void TYorbexLogic::LoadCustomer() {
  try {
    TMemIniFile ini(FSettingsFile);
    Customer.CompanyName = ini.ReadString(SECTION_CUSTOMER, "NAME", Customer.CompanyName);
    Customer.Contact = ini.ReadString(SECTION_CUSTOMER, "CONTACT", Customer.Contact);
    Customer.Telephone = ini.ReadString(SECTION_CUSTOMER, "TELEPHONE", Customer.Telephone);
    Customer.EMail = ini.ReadString(SECTION_CUSTOMER, "EMAIL", Customer.EMail);
    Customer.SerialNumber = ini.ReadString(SECTION_CUSTOMER, "SERIAL", Customer.SerialNumber);
  } catch (const std::exception& e) {
    g_Log.Write(ltWarning, SRC_LOGIC, std::string("Settings not read: ") + e.what());
  }
  std::error_code ec;
  // The error_code form does not throw; WriteReport tries to create the folder again.
  std::filesystem::create_directories(ReportsFolder(), ec);
}

// The description is not stored. A failed write is only logged, so Save goes on.
void TYorbexLogic::StoreCustomer() {
  try {
    TMemIniFile ini(FSettingsFile);
    ini.WriteString(SECTION_CUSTOMER, "NAME", Customer.CompanyName);
    ini.WriteString(SECTION_CUSTOMER, "CONTACT", Customer.Contact);
    ini.WriteString(SECTION_CUSTOMER, "TELEPHONE", Customer.Telephone);
    ini.WriteString(SECTION_CUSTOMER, "EMAIL", Customer.EMail);
    ini.WriteString(SECTION_CUSTOMER, "SERIAL", Customer.SerialNumber);
    ini.UpdateFile();
  } catch (const std::exception& e) {
    g_Log.Write(ltWarning, SRC_LOGIC, std::string("Settings not written: ") + e.what());
  }
}

bool TYorbexLogic::RequiredGiven() const {
  // Trimmed, so a field of spaces alone counts as blank.
  return !Trim(Customer.Description).empty() && !Trim(Customer.CompanyName).empty() &&
         !Trim(Customer.Contact).empty() && (!Trim(Customer.Telephone).empty() || !Trim(Customer.EMail).empty());
}

int TYorbexLogic::NextReportId() const {
  try {
    TMemIniFile ini(FSettingsFile);
    // Gives 1 when the key is missing, and also on any exception.
    return ini.ReadInteger(SECTION_REPORTS, KEY_NEXT_ID, 1);
  } catch (...) {
    return 1;
  }
}

std::string TYorbexLogic::WriteReport(int id, bool& bTemporary) {
  const std::string name = Format(YORBEX_REPORT_FILE, {id});
  auto write = [this](const std::string& file) {
    TMemIniFile report(file);
    report.WriteString(SECTION_REPORT, "Time", DateTimeToStr(FLoop.Now()));
    report.WriteInteger(SECTION_REPORT, "State", REPORT_NOT_GIVEN);
    report.WriteInteger(SECTION_REPORT, "Reproducable", REPORT_NOT_GIVEN);
    report.WriteString(SECTION_REPORT, "Description", OneLine(Customer.Description));
    report.WriteString(SECTION_REPORT, "Actions", "");
    report.UpdateFile();
  };
  std::error_code ec;
  std::filesystem::create_directories(ReportsFolder(), ec);
  const std::string file = FToolFolder + name;
  try {
    write(file);
  } catch (const EIniFileError& e) {
    g_Log.Write(ltStatus, SRC_LOGIC, std::string("Report written to the reports folder only: ") + e.what());
    const std::string report = ReportsFolder() + name;
    write(report);
    // The reports-folder file is the lasting one, so Save must not delete it.
    bTemporary = false;
    return report;
  }
  // The tool-folder file is temporary: Save deletes it after the collection, and its copy in the
  // reports folder stays.
  bTemporary = true;
  const TFileReplaceResult copied = ReplaceFileCopy(ReportsFolder() + name, file, ARCHIVE_COPY_MODE);
  // A failed copy is only logged; the archive still gets the report from the tool folder.
  if (!copied.Ok())
    g_Log.Write(ltWarning, SRC_LOGIC,
                "Report not copied to " + ReportsFolder() + ": " + std::generic_category().message(copied.Error));
  return file;
}

std::string TYorbexLogic::CopyFileSafely(const std::string& from, const std::string& to) {
  bool readFailed = false;
  const TFileReplaceResult result = ReplaceFile(
      to,
      [&](int out) {
        std::ifstream in(from, std::ios::binary);
        char buffer[64 * 1024];
        // Reads 64 KiB at a time. The last, partial block still has a gcount above zero and is
        // written before the stream stops.
        while (in) {
          in.read(buffer, sizeof buffer);
          const std::streamsize n = in.gcount();
          if (n > 0 && !WriteAll(out, std::string_view(buffer, static_cast<size_t>(n)))) return false;
        }
        // A complete read ends at eof. A source that cannot be opened sets only failbit, never
        // eof, so it counts as a read failure too.
        readFailed = in.bad() || !in.eof();
        return !readFailed;
      },
      ARCHIVE_COPY_MODE);
  if (readFailed) return "Cannot read " + from;
  if (!result.Ok()) return Format("Cannot write %s: %s", {to, std::strerror(result.Error)});
  return {};
}

TSaveOutcome TYorbexLogic::Save(IYorbexSaveUi& ui) {
  // Clears the results of an earlier save, so Archive, Copy and Error describe this call alone.
  FArchive.clear();
  FCopy.clear();
  FError.clear();
  // The archive is named after the company: a name that cannot make a file name fails here,
  // before the fields are stored or a report number is taken.
  if (!TBackupLogAction::FilePrefixFits(Customer.CompanyName + "_")) {
    // The one subtracted is the "_" appended to the company name.
    FError = Format(MSG_COMPANY_NAME_TOO_LONG, {static_cast<int>(TBackupLogAction::MAX_FILE_PREFIX) - 1});
    g_Log.Write(ltError, SRC_LOGIC, "Backup failed: " + FError);
    ui.ShowMessage(FError);
    return soFailed;
  }
  // Stored before the check, so typed fields are kept even when the save stops as incomplete.
  StoreCustomer();
  if (!RequiredGiven()) {
    ui.ShowMessage(MSG_ALL_INFORMATION_REQUIRED);
    return soIncomplete;
  }
  if (!ui.Confirm(MSG_CONFIRM_COLLECT)) return soCancelled;

  // The number is advanced only after a successful collection, so a failed save uses the same
  // number next time.
  const int id = NextReportId();
  std::string reportFile;
  bool bTemporaryReport = false;
  TSaveOutcome outcome = soSaved;
  try {
    reportFile = WriteReport(id, bTemporaryReport);
    TBackupLogAction action(FRootFolder, FLoop);
    action.OnStatus = [&ui](const std::string& text) { ui.Status(text); };
    // The report goes into the archive with the collected files.
    action.ExtraFiles.push_back(reportFile);
    action.FilePrefix = Customer.CompanyName + "_";
    FArchive = action.Execute();
  } catch (const std::exception& e) {
    FError = e.what();
    g_Log.Write(ltError, SRC_LOGIC, "Backup failed: " + FError);
    outcome = soFailed;
  }
  if (outcome == soSaved) {
    try {
      TMemIniFile ini(FSettingsFile);
      // Written before the copy, so a failed copy still uses up this report number.
      ini.WriteInteger(SECTION_REPORTS, KEY_NEXT_ID, id + 1);
      ini.UpdateFile();
    } catch (const std::exception& e) {
      g_Log.Write(ltWarning, SRC_LOGIC, std::string("NextID not written: ") + e.what());
    }
    // Asked only after the archive exists. An empty target, or the archive's own path, makes no
    // copy.
    const std::string target = ui.ChooseTarget(FArchive);
    if (!target.empty() && target != FArchive) {
      // CopyFileSafely returns "" on success, which leaves Error empty.
      FError = CopyFileSafely(FArchive, target);
      if (FError.empty()) {
        FCopy = target;
      } else {
        g_Log.Write(ltError, SRC_LOGIC, FError);
        outcome = soFailed;
      }
    }
  }
  // Runs on every path after the confirmation, failures included, so the temporary report does not
  // stay in the tool folder.
  if (!reportFile.empty() && bTemporaryReport) ::unlink(reportFile.c_str());
  return outcome;
}
