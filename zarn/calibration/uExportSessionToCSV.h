// Reports of a calibration session in the reports folder: the tab-separated dispense testing
// sheet (".csv"), the small calibration ini (".ini") and, where a picture writer is given, a
// picture of the pump curve with the measured points beside them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TMeasurementSession;
class TZarnLogic;
class TIniFile;

// What the sheets say about the machine and the computer; read once per export.
struct TExportMachineInfo {
  std::string OS;
  std::string User;
  std::string Machine;
  int MachineVersion = 0;
  int MachineType = 0;
  int ProgramVersion = 0;
  // Read from the controller and the computer; zeros where there is no dispenser.
  static TExportMachineInfo Read(TZarnLogic* Logic);
};

class TExportSessionToAbs {
 public:
  virtual ~TExportSessionToAbs() = default;
  void SetSession(TMeasurementSession* s) { FSession = s; }
  void SetFileName(const std::string& s) { FFilename = s; }
  void SetLogic(TZarnLogic* l) { FLogic = l; }
  const std::string& FileName() const { return FFilename; }
  // Writes the report; an empty file name puts it into the reports folder under the session's name.
  void Execute();

 protected:
  virtual void doExecute() = 0;
  virtual std::string Extension() const = 0;
  TExportMachineInfo Info() const;

  TMeasurementSession* FSession = nullptr;
  std::string FFilename;
  TZarnLogic* FLogic = nullptr;
};

// "ORVANE\t\tDISPENSE TESTING SHEET": lines ending in CR LF, fields separated by one TAB.
class TExportSessionToCSV : public TExportSessionToAbs {
 public:
  static constexpr const char* LINE_END = "\r\n";
  // The sheet's lines (without line ends), for the file and for tests.
  std::vector<std::string> Lines(const TExportMachineInfo& Info, double Now) const;

 protected:
  void doExecute() override;
  std::string Extension() const override { return ".csv"; }
};

// Sections "GENERAL" and "PUMP_CURVE".
class TExportSessionToCalibrationIni : public TExportSessionToAbs {
 protected:
  void doExecute() override;
  std::string Extension() const override { return ".ini"; }
};

template <class TExporter>
void ExportTo(TMeasurementSession* Session, TZarnLogic* Logic, bool bShowUser, const std::string& sFile) {
  (void)bShowUser;  // the reports are written without asking
  auto e = std::make_unique<TExporter>();
  e->SetSession(Session);
  e->SetFileName(sFile);
  e->SetLogic(Logic);
  e->Execute();
}

// Draws the session into a picture file (the windows provide one; headless builds have none).
using TSessionPictureWriter = std::function<bool(TMeasurementSession& Session, const std::string& sFile)>;

// The reports after a run: the sheet, the calibration ini and, with a writer, the picture
// "<session name>.png"; answers the files written. A failure of one report is logged and does
// not stop the others.
std::vector<std::string> ExportSessionReports(TMeasurementSession& Session, TZarnLogic* Logic,
                                              const TSessionPictureWriter& Picture = {});
// The reports folder + the session's name + the extension.
std::string SessionReportFile(TMeasurementSession& Session, const std::string& sExtension);
