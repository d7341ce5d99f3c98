// The backup tool's command line (see YorbexCommandLine.h).
#include "YorbexCommandLine.h"

#include <unistd.h>

#include <cctype>
#include <ostream>

#include "DriveMap.h"
#include "PathUtils.h"
#include "StrUtils.h"

namespace {
// The save's questions answered for a script: go on, copy to --output, messages to err.
class TBatchUi : public IYorbexSaveUi {
 public:
  // Every confirmation is answered with yes, and the target is always the output given here. An
  // empty output means Save makes no copy.
  TBatchUi(std::string output, std::ostream& err) : m_Output(std::move(output)), m_Err(err) {}
  void ShowMessage(const std::string& text) override { m_Err << text << "\n"; }
  bool Confirm(const std::string&) override { return true; }
  std::string ChooseTarget(const std::string&) override { return m_Output; }
  void Status(const std::string& text) override { m_Err << text << "\n"; }

 private:
  std::string m_Output;
  std::ostream& m_Err;
};
// A path of the host platform's form ("D:\\usb\\a.zip", "d:/usb/a.zip"): a drive letter and ":".
bool IsDrivePath(const std::string& path) {
  // Only the first two characters are tested. "d:/usb/a.zip" and a bare "C:" qualify; "ab" or
  // "/usb/a.zip" do not.
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}
}  // namespace

std::string YorbexUsage() {
  return "Usage: yorbex [INI=settings.ini]\n"
         "       yorbex --batch --description TEXT --company TEXT --contact TEXT\n"
         "              (--telephone TEXT | --email TEXT) [--serial TEXT] [--output FILE]\n"
         "       yorbex --help\n"
         "\n"
         "Without --batch the main window opens. With --batch the logs, settings, dispenser\n"
         "files, sessions, reports and controller parameters are collected into an archive in\n"
         "the installation's backup folder without any window; --output copies it to FILE\n"
         "(a drive path such as D:\\usb\\acme.zip goes through the installation's drive map).\n"
         "The archive's path is printed on the last line.\n"
         "Exit codes: 0 saved, 1 the collection or the copy failed, 2 required information\n"
         "missing or a parameter not understood.\n";
}

TYorbexArgs ParseYorbexArgs(int argc, const char* const argv[]) {
  TYorbexArgs args;
  // Fields of a batch run start empty: a script names what it wants saved.
  args.Customer = TCustomerData{"", "", "", "", "", ""};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the value. At the last argument it sets Error and leaves the
    // field unchanged, and the loop then stops.
    auto value = [&](std::string& field) {
      if (i + 1 >= argc) {
        args.Error = "Missing value of " + arg;
        return;
      }
      field = argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      args.Help = true;
    } else if (arg == "--batch") {
      args.Batch = true;
    } else if (arg == "--description") {
      value(args.Customer.Description);
    } else if (arg == "--company") {
      value(args.Customer.CompanyName);
    } else if (arg == "--contact") {
      value(args.Customer.Contact);
    } else if (arg == "--telephone") {
      value(args.Customer.Telephone);
    } else if (arg == "--email") {
      value(args.Customer.EMail);
    } else if (arg == "--serial") {
      value(args.Customer.SerialNumber);
      // Tells RunYorbexBatch to use this serial; otherwise the serial already held by the logic is
      // kept.
      args.SerialGiven = true;
    } else if (arg == "--output") {
      value(args.Output);
    } else if (StartsText("INI", arg)) {
      // the settings file, taken by the program
    } else {
      args.Error = "Unknown parameter " + arg;
    }
    // The first error ends the parse, so Error names only the first problem and later arguments
    // are not read.
    if (!args.Error.empty()) break;
  }
  return args;
}

int RunYorbexBatch(const TYorbexArgs& args, TYorbexLogic& logic, std::ostream& out, std::ostream& err) {
  // All fields are replaced by the command line's, blanks included, except the serial, which is
  // kept unless --serial was given.
  const std::string serial = logic.Customer.SerialNumber;
  logic.Customer = args.Customer;
  if (!args.SerialGiven) logic.Customer.SerialNumber = serial;
  // Missing information is reported before anything is collected: exit code 2.
  if (!logic.RequiredGiven()) {
    err << MSG_ALL_INFORMATION_REQUIRED << "\n";
    return YORBEX_EXIT_USAGE;
  }
  std::string output = args.Output;
  if (IsDrivePath(output)) {
    // A drive path goes through the installation's drive map, as every other drive path does.
    output = ResolveDrivePath(logic.RootFolder(), args.Output);
    if (output.empty()) {
      // The drive letter is printed upper-cased, whatever case was typed.
      err << "Drive " << static_cast<char>(std::toupper(static_cast<unsigned char>(args.Output[0])))
          << ": has no folder in the drive map " << DriveMapFileName(logic.RootFolder()) << "\n";
      return YORBEX_EXIT_FAILED;
    }
  }
  if (!output.empty()) {
    // Checked first, so that an impossible copy neither collects nor rotates the logs.
    const std::string folder = ExtractFilePath(output).empty() ? "." : ExtractFilePath(output);
    // The folder must exist and be writable by this process; otherwise nothing is collected.
    if (!DirectoryExists(folder) || ::access(folder.c_str(), W_OK) != 0) {
      err << "Cannot write the output folder " << folder << "\n";
      return YORBEX_EXIT_FAILED;
    }
  }
  TBatchUi ui(output, err);
  switch (logic.Save(ui)) {
    case soSaved:
      // Prints the copy's path when a copy was made, and the archive's path otherwise.
      out << (logic.Copy().empty() ? logic.Archive() : logic.Copy()) << "\n";
      return YORBEX_EXIT_OK;
    case soIncomplete:
      return YORBEX_EXIT_USAGE;
    // Covers soFailed and soCancelled. TBatchUi always confirms, so a cancel does not come from
    // it.
    default:
      // After a failed copy the archive still exists, so its path is shown with the reason.
      if (!logic.Archive().empty()) err << "The archive stays at " << logic.Archive() << "\n";
      err << "Backup failed: " << logic.Error() << "\n";
      return YORBEX_EXIT_FAILED;
  }
}
