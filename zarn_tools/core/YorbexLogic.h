// The save of the backup tool behind its main window and its command line: the customer
// fields and their settings, the required-information check, the report file, the collection
// and the copy of the archive to the place the operator chooses.
#pragma once

#include <functional>
#include <string>

class TEventLoop;

inline constexpr const char* MSG_ALL_INFORMATION_REQUIRED = "All information is required.";
inline constexpr const char* MSG_CONFIRM_COLLECT =
    "After pressing OK the required information will be collected.\n"
    "This may take a while.\n\n"
    "Afterwards you can select the location where to store the backup file.";
inline constexpr const char* MSG_COMPANY_NAME_TOO_LONG =
    "The company name is too long for the archive's file name: at most %d characters.";
inline constexpr const char* YORBEX_REPORTS_DIR = "Reports";
inline constexpr const char* YORBEX_REPORT_FILE = "report_%d.txt";
// Defaults of the customer fields (the fields' design texts).
inline constexpr const char* YORBEX_DEFAULT_NAME = "Unknown";
inline constexpr const char* YORBEX_DEFAULT_CONTACT = "Unknown";
inline constexpr const char* YORBEX_DEFAULT_TELEPHONE = "0";
inline constexpr const char* YORBEX_DEFAULT_EMAIL = "service@example.com";
inline constexpr const char* YORBEX_DEFAULT_SERIAL = "0";

struct TCustomerData {
  std::string Description;
  std::string CompanyName = YORBEX_DEFAULT_NAME;
  std::string Contact = YORBEX_DEFAULT_CONTACT;
  std::string Telephone = YORBEX_DEFAULT_TELEPHONE;
  std::string EMail = YORBEX_DEFAULT_EMAIL;
  std::string SerialNumber = YORBEX_DEFAULT_SERIAL;
};

// What the save asks of its user: the window answers with dialogs, the command line without.
class IYorbexSaveUi {
 public:
  virtual ~IYorbexSaveUi() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // OK (true) or Cancel.
  virtual bool Confirm(const std::string& text) = 0;
  // The place to copy the archive to; "" leaves it only in the backup folder.
  virtual std::string ChooseTarget(const std::string& archive) = 0;
  virtual void Status(const std::string& text) = 0;
};

enum TSaveOutcome {
  soSaved = 0,         // archive written (and copied when a target was chosen)
  soFailed = 1,        // collection or copy failed; Error() says why
  soIncomplete = 2,    // required information missing
  soCancelled = 3,     // the operator cancelled the confirmation
};

class TYorbexLogic {
 public:
  // rootFolder: installation root; toolFolder: the tool's own folder (report files, Reports);
  // settingsFile: the tool's settings file.
  TYorbexLogic(std::string rootFolder, std::string toolFolder, std::string settingsFile, TEventLoop& loop);

  TCustomerData Customer;

  // The five customer fields from the settings file (the current values are the defaults).
  void LoadCustomer();
  void StoreCustomer();
  // Description, company and contact non-blank, and telephone or e-mail non-blank.
  bool RequiredGiven() const;

  TSaveOutcome Save(IYorbexSaveUi& ui);

  const std::string& Archive() const { return FArchive; }  // in the backup folder
  const std::string& Copy() const { return FCopy; }        // the chosen copy, "" when none
  const std::string& Error() const { return FError; }
  const std::string& RootFolder() const { return FRootFolder; }
  std::string ReportsFolder() const;
  int NextReportId() const;

  // Copies a file through a temporary name beside the target; the reason on failure ("" = ok).
  static std::string CopyFileSafely(const std::string& from, const std::string& to);

 private:
  // Writes report N in the tool's folder and copies it into the reports folder; where the
  // tool's folder cannot be written (an installation whose program folders only root may
  // write), the report is written into the reports folder alone and bTemporary is false.
  std::string WriteReport(int id, bool& bTemporary);

  std::string FRootFolder;
  std::string FToolFolder;
  std::string FSettingsFile;
  TEventLoop& FLoop;
  std::string FArchive;
  std::string FCopy;
  std::string FError;
};
