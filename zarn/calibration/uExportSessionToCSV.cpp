// Reports of a calibration session.
#include "uExportSessionToCSV.h"

#include <filesystem>
#include <stdexcept>

#include "DateTime.h"
#include "Dispenser.h"
#include "Format.h"
#include "GeneralUtils.h"
#include "IniFile.h"
#include "MeasurementSessionMgr.h"
#include "OrvaneUtils.h"
#include "QivLogFunctions.h"
#include "QivUnits.h"
#include "ZarnLogic.h"
#include "ZarnSettings.h"
#include "uDispenserConfiguration.h"

namespace {
// Source name given to every warning and error this file logs.
const char* const SOURCE = "TExportSession";
const char* const COMPANY = "ORVANE BV";
const char* const AMOUNT_UNITS = "??";
const char* const SEC_GENERAL_REPORT = "GENERAL";
const char* const SEC_PUMP_CURVE_REPORT = "PUMP_CURVE";
constexpr double GRAMS_PER_KG = 1000;

// Hour and minute of a date-time value; the sheet and the ini both use it for their Time entry.
std::string TimeText(double now) { return FormatDateTime("hh:nn", now); }

template <class F>
int ReadOrZero(F f) {
  try {
    return f();
  } catch (const std::exception& e) {
    Log(ltWarning, SOURCE, std::string("Machine information not read: ") + e.what());
    return 0;
  }
}
}  // namespace

TExportMachineInfo TExportMachineInfo::Read(TZarnLogic* Logic) {
  TExportMachineInfo i;
  i.OS = getOSVersion();
  i.User = LocalUserName();
  i.Machine = LocalComputerName();
  // Without logic or without a dispenser, only the OS, user and computer names are filled in, and
  // the three numbers stay 0.
  IZarnMachine* m = Logic ? Logic->Dispenser() : nullptr;
  if (!m) return i;
  i.MachineVersion = ReadOrZero([&] { return m->GetDCBVersion(); });
  i.ProgramVersion = ReadOrZero([&] { return m->GetMubVersion(); });
  // The type is read only through the dispenser facade; without one, MachineType keeps its default
  // of 0.
  if (TDispenser* f = m->DispenserFacade())
    i.MachineType = ReadOrZero([&] { return static_cast<int>(f->Configuration().DispenserType()); });
  return i;
}

std::string SessionReportFile(TMeasurementSession& Session, const std::string& sExtension) {
  // The parts are joined as they are, with no separator added. For example, folder "R/", session
  // "S1" and ".csv" give "R/S1.csv".
  return getReportsFolder() + Session.GetName() + sExtension;
}

TExportMachineInfo TExportSessionToAbs::Info() const { return TExportMachineInfo::Read(FLogic); }

void TExportSessionToAbs::Execute() {
  // A missing session throws before any folder is created or any name is chosen.
  if (!FSession) throw std::logic_error("Session not assigned");
  if (FFilename.empty()) {
    // The folder is created only for the default name. The error_code overload keeps a failure
    // from throwing at this point.
    std::error_code ec;
    std::filesystem::create_directories(getReportsFolder(), ec);
    FFilename = SessionReportFile(*FSession, Extension());
  }
  doExecute();
}

std::vector<std::string> TExportSessionToCSV::Lines(const TExportMachineInfo& Info, double Now) const {
  TMeasurementSession& s = *FSession;
  // Without logic or settings the unit is null, and results and averages are formatted with that
  // null unit.
  const TUnit* unit = FLogic && FLogic->Settings() ? FLogic->Settings()->SmallVolUnit() : nullptr;
  std::vector<std::string> l;
  l.push_back("ORVANE\t\tDISPENSE TESTING SHEET");
  l.push_back("");
  l.push_back("File\t:\t" + FFilename);
  l.push_back("Date\t:\t" + DateToStr(Now));
  l.push_back("Time\t:\t" + TimeText(Now));
  l.push_back(std::string("Company\t:\t") + COMPANY);
  l.push_back("OS\t:\t" + Info.OS);
  l.push_back("User\t:\t" + Info.User);
  l.push_back("Machine\t:\t" + Info.Machine);
  l.push_back(Format("Machine ver.\t:\t%d", {Info.MachineVersion}));
  l.push_back(Format("Machine type\t:\t%d", {Info.MachineType}));
  l.push_back(Format("Prog. ver.\t:\t%d", {Info.ProgramVersion}));
  l.push_back(Format("Designation\t:\t%s\tNotes:\t%s", {"", s.Note()}));
  l.push_back(Format("Description\t:\t%s", {""}));
  l.push_back("");
  l.push_back("Calibration");
  l.push_back(Format("Amount units\t:\t%s", {AMOUNT_UNITS}));
  l.push_back("");
  // Every row gets as many dispense fields as the header, padded with empty fields. For example,
  // with 3 columns, a point with 2 dispenses ends in "r0\tr1\t\t" before its average.
  const int columns = s.Steps().BiggestStep();
  std::string header = "Steps";
  for (int i = 1; i <= columns; ++i) header += Format("\tDisp. %d", {i});
  l.push_back(header + "\tAverage\tStd. Dev.");
  l.push_back("");
  for (int p = 0; p < s.Steps().Count(); ++p) {
    const TSessionStep& step = *s.Steps().Items(p);
    std::string line = std::to_string(step.DispenseSteps());
    for (int i = 0; i < columns; ++i) line += "\t" + (i < step.GetDispense() ? step.ResultStr(i, unit) : "");
    l.push_back(line + "\t" + step.getAvgAmountStr(unit) + "\t" + step.getStdDevStr());
  }
  l.push_back("");
  l.push_back(Format("Pump pos.\t:\t%d\t%s", {s.PumpId(), s.ColourantName()}));
  l.push_back(Format("SpeedUp\t:\t%d", {s.PumpSpeedUp()}));
  l.push_back(Format("SpeedDown\t:\t%d", {s.PumpSpeedDown()}));
  l.push_back(Format("Delay top\t:\t%d", {s.PumpDelayTop()}));
  l.push_back(Format("Delay bottom\t:\t%d", {s.PumpDelayBottom()}));
  // Always with "." whatever the display separator.
  l.push_back("Spec. Grav.\t:\t" + FloatToStrFIntl(ffFixed, 18, 3, '.', s.ColourantDensity() / GRAMS_PER_KG));
  l.push_back("");
  return l;
}

void TExportSessionToCSV::doExecute() {
  std::string text;
  // Machine info and the clock are read once here and passed in, so Lines itself can be called
  // with fixed values.
  for (const auto& line : Lines(Info(), SystemNowLocal())) text += line + LINE_END;
  // If ReplaceFileText returns false, this throws; ExportSessionReports logs the error and carries
  // on.
  if (!ReplaceFileText(FFilename, text)) throw std::runtime_error("Cannot write " + FFilename);
}

void TExportSessionToCalibrationIni::doExecute() {
  TMeasurementSession& s = *FSession;
  const TExportMachineInfo i = Info();
  const double now = SystemNowLocal();
  // Keys are gathered in memory, and nothing reaches the disk until UpdateFile at the end.
  TMemIniFile f(FFilename);
  // The file describes this session alone.
  f.EraseSection(SEC_GENERAL_REPORT);
  f.EraseSection(SEC_PUMP_CURVE_REPORT);
  f.WriteString(SEC_GENERAL_REPORT, "File", FFilename);
  f.WriteString(SEC_GENERAL_REPORT, "Date", DateToStr(now));
  f.WriteString(SEC_GENERAL_REPORT, "Time", TimeText(now));
  f.WriteString(SEC_GENERAL_REPORT, "Company", COMPANY);
  f.WriteString(SEC_GENERAL_REPORT, "OS", i.OS);
  f.WriteString(SEC_GENERAL_REPORT, "User", i.User);
  f.WriteString(SEC_GENERAL_REPORT, "Machine", i.Machine);
  f.WriteString(SEC_GENERAL_REPORT, "Machine ver.", std::to_string(i.MachineVersion));
  f.WriteString(SEC_GENERAL_REPORT, "Machine type", std::to_string(i.MachineType));
  f.WriteString(SEC_GENERAL_REPORT, "Prog. ver.", std::to_string(i.ProgramVersion));
  f.WriteString(SEC_GENERAL_REPORT, "Designation", s.Note());
  f.WriteString(SEC_GENERAL_REPORT, "Description", "");
  f.WriteString(SEC_GENERAL_REPORT, "Pump pos.", std::to_string(s.PumpId()) + " " + s.ColourantName());
  f.WriteInteger(SEC_GENERAL_REPORT, "SpeedUp", s.PumpSpeedUp());
  f.WriteInteger(SEC_GENERAL_REPORT, "SpeedDown", s.PumpSpeedDown());
  f.WriteInteger(SEC_GENERAL_REPORT, "Delay top", s.PumpDelayTop());
  f.WriteInteger(SEC_GENERAL_REPORT, "Delay bottom", s.PumpDelayBottom());
  // Unlike the sheet, the ini stores density unscaled, as an integer.
  f.WriteInteger(SEC_GENERAL_REPORT, "Spec. Grav.", s.ColourantDensity());
  for (int p = 0; p < s.Steps().Count(); ++p) {
    const TSessionStep& step = *s.Steps().Items(p);
    // There is one key per point, named by its dispense step count. Two points with the same step
    // count write the same key, so the later one is kept.
    f.WriteInteger(SEC_PUMP_CURVE_REPORT, std::to_string(step.DispenseSteps()), step.getAvgAmount());
  }
  f.UpdateFile();
}

std::vector<std::string> ExportSessionReports(TMeasurementSession& Session, TZarnLogic* Logic,
                                              const TSessionPictureWriter& Picture) {
  std::vector<std::string> written;
  // Each exporter is a fresh value with an empty file name, so Execute puts it in the reports
  // folder. Its file name is listed only if Execute returns without throwing.
  auto run = [&](auto exporter) {
    try {
      exporter.SetSession(&Session);
      exporter.SetLogic(Logic);
      exporter.Execute();
      written.push_back(exporter.FileName());
    } catch (const std::exception& e) {
      Log(ltError, SOURCE, e.what());
    }
  };
  // The sheet is written first, then the ini. A throw from either is logged, and the next report
  // still runs.
  run(TExportSessionToCSV{});
  run(TExportSessionToCalibrationIni{});
  // An empty std::function means no picture is written.
  if (Picture) {
    const std::string file = SessionReportFile(Session, ".png");
    try {
      // If the writer returns false, this is logged as a write failure; if it throws, its message
      // is logged. In both cases the file is not listed.
      if (Picture(Session, file))
        written.push_back(file);
      else
        LogFmt(ltError, SOURCE, "Cannot write %s", {file});
    } catch (const std::exception& e) {
      Log(ltError, SOURCE, e.what());
    }
  }
  return written;
}
