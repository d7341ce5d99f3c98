// The reports of a calibration session: the dispense testing sheet and the calibration ini in
// the reports folder.
#include "DispFixture.h"
#include "MeasurementSessionMgr.h"
#include "QivUnits.h"
#include "uExportSessionToCSV.h"

using namespace disptest;

namespace {

// One session named "D1" with two calibration points and canister 2's settings, which the export
// turns into a sheet, an ini and a picture.
class SessionExportTest : public DispFixture {
 protected:
  void SetUp() override {
    DispFixture::SetUp();
    SetDisplayDecimalSep('.');
    session = std::make_unique<TMeasurementSession>("D1");
    session->SetState(ssNew);
    // Each pair is a step count and its readings in uL; the -1 at the 500-step point shows as "--"
    // in the sheet and is left out of its average.
    const std::vector<std::pair<int, std::vector<int>>> points = {{1000, {10100, 10200, 10000, 10300, 9900}},
                                                                  {500, {5000, 4900, -1}}};
    for (const auto& [steps, results] : points) {
      TSessionStep* p = session->Steps().Add();
      p->SetDispenseSteps(steps);
      // The number of dispenses is set before the readings are stored by index.
      p->SetDispense(static_cast<int>(results.size()));
      for (size_t i = 0; i < results.size(); ++i) p->UpdateAmount_ul(static_cast<int>(i), results[i]);
    }
    // Canister 2 supplies the pump position, colorant code and pump settings that show in both
    // reports.
    session->AssignFromCanister(Can(2), false);
    // The date gives the "2026-05-06 07.08" part of the file names.
    session->SetDate(EncodeDateTime(2026, 5, 6, 7, 8, 0, 0));
    session->SetNote("new pump");
    // 1234 is written as 1.234 in the sheet and as 1234 in the ini.
    session->SetColourantDensity(1234);
  }
  std::unique_ptr<TMeasurementSession> session;
};

TEST_F(SessionExportTest, SheetAndIniCarryEveryPoint) {
  int pictures = 0;
  // The picture callback gets the session and the png path; writing the file is what lets ".png"
  // appear in the returned list.
  const auto files = ExportSessionReports(*session, logic.get(), [&](TMeasurementSession& s, const std::string& f) {
    ++pictures;
    EXPECT_EQ(&s, session.get());
    TTempDir::Write(f, "png");
    return true;
  });
  // The name joins session name, pump, colorant code and date.
  const std::string base = root + "Zarn/reports/D1 - Pump 2, C2 - 2026-05-06 07.08";
  ASSERT_EQ(files, (Strings{base + ".csv", base + ".ini", base + ".png"}));
  EXPECT_EQ(pictures, 1);

  const std::string text = TTempDir::Read(base + ".csv");
  std::vector<std::string> lines;
  // Splits on CR LF; text after the last CR LF would be dropped, which is why the last line
  // checked is empty.
  for (size_t p = 0, e; (e = text.find("\r\n", p)) != std::string::npos; p = e + 2) lines.push_back(text.substr(p, e - p));
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[0], "ORVANE\t\tDISPENSE TESTING SHEET");
  EXPECT_EQ(lines[2], "File\t:\t" + base + ".csv");
  EXPECT_EQ(lines[5], "Company\t:\tORVANE BV");
  EXPECT_EQ(lines[9], "Machine ver.\t:\t30105");
  EXPECT_NE(lines[6], "OS\t:\t") << "the system's name or ???UNKNOWN";
  EXPECT_EQ(lines[12], "Designation\t:\t\tNotes:\tnew pump");
  EXPECT_EQ(lines[16], "Amount units\t:\t??");
  EXPECT_EQ(lines[18], "Steps\tDisp. 1\tDisp. 2\tDisp. 3\tDisp. 4\tDisp. 5\tAverage\tStd. Dev.");
  // ml with two decimals; the 5-dispense point averages without its lowest and highest.
  EXPECT_EQ(lines[20], "1000\t10.10\t10.20\t10.00\t10.30\t9.90\t10.10\t1.6");
  // (5000 + 4900) / 2 = 4950 uL gives 4.95; the empty cells fill up to five dispense columns.
  EXPECT_EQ(lines[21], "500\t5.00\t4.90\t--\t\t\t4.95\t1.4");
  EXPECT_EQ(lines[23], "Pump pos.\t:\t2\tC2");
  EXPECT_EQ(lines[24], "SpeedUp\t:\t2500");
  EXPECT_EQ(lines[27], "Delay bottom\t:\t50");
  EXPECT_EQ(lines[28], "Spec. Grav.\t:\t1.234");
  EXPECT_EQ(lines[29], "");

  TMemIniFile ini(base + ".ini");
  EXPECT_EQ(ini.ReadString("GENERAL", "File", ""), base + ".ini");
  EXPECT_EQ(ini.ReadString("GENERAL", "Pump pos.", ""), "2 C2");
  EXPECT_EQ(ini.ReadString("GENERAL", "Machine ver.", ""), "30105");
  EXPECT_EQ(ini.ReadString("GENERAL", "Designation", ""), "new pump");
  EXPECT_EQ(ini.ReadInteger("GENERAL", "Spec. Grav.", 0), 1234);
  EXPECT_EQ(ini.ReadInteger("GENERAL", "Delay bottom", 0), 50);
  // One key per point in session order, with the point's average in uL as value: 10100 (10100,
  // 10200 and 10000 kept) and 4950.
  EXPECT_EQ(ini.ReadSection("PUMP_CURVE"), (Strings{"1000", "500"}));
  EXPECT_EQ(ini.ReadInteger("PUMP_CURVE", "1000", 0), 10100);
  EXPECT_EQ(ini.ReadInteger("PUMP_CURVE", "500", 0), 4950);

  // A second export replaces both files (no points of an older run stay).
  session->Steps().Clear();
  ExportSessionReports(*session, logic.get());
  TMemIniFile again(base + ".ini");
  EXPECT_TRUE(again.ReadSection("PUMP_CURVE").empty());
  EXPECT_EQ(TTempDir::Read(base + ".csv").find("1000\t"), std::string::npos);
}

TEST_F(SessionExportTest, AFailingPictureLeavesTheSheets) {
  // A throwing picture callback costs only the picture: the csv and ini are still returned.
  const auto files = ExportSessionReports(*session, nullptr, [](TMeasurementSession&, const std::string&) -> bool {
    throw std::runtime_error("no painter");
  });
  EXPECT_EQ(files.size(), 2u);
}

}  // namespace
