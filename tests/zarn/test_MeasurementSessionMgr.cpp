// Measurement sessions: point statistics, session files and templates, damaged files, and the
// update of a pump curve from a session.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DateTime.h"
#include "DispenserComponents.h"
#include "IniFile.h"
#include "InterfaceCodes.h"
#include "MeasurementSessionMgr.h"
#include "QivUnits.h"
#include "TestInstallation.h"
#include "common/TempDir.h"
#include "zarn/dispensing/DispTestRoot.h"

namespace {

// Section "session" of a whole file of the current layout.
const char* const SESSION_HEAD =
    "[session]\nVersion=30000\nPumpSpeedUp=1\nPumpDelayTop=1\nPumpDelayBottom=1\nPumpId=1\nPumpSpeedDown=1\n"
    "ColorName=K\nColourantDensity=1000\nDate=42000.5\nColourantColor=1\nCanSize=1000000\nCalibrationState=1\n"
    "Note=\n";

// Builds a step whose dispense count equals the number of results, then stores each result at its
// own index. SetDispense must come first so that the entries exist. A -1 result is stored as
// given, and the tests below read it as an unmeasured dispense.
TSessionStep StepWith(const std::vector<int>& results, int steps = 1000) {
  TSessionStep s;
  s.SetDispenseSteps(steps);
  s.SetDispense(static_cast<int>(results.size()));
  for (size_t i = 0; i < results.size(); ++i) s.UpdateAmount_ul(static_cast<int>(i), results[i]);
  return s;
}

// Traced cases: with four measured values 100, 104, 108 and 200, the lowest and highest are
// dropped, giving (104 + 108) / 2 = 106. With three values all are kept, so 100, 120 and 90 (the
// -1 entries skipped) give 310 / 3 = 103. An empty step, or one with only -1 entries, averages 0.
TEST(SessionStep, AverageDropsExtremesFromFourMeasurements) {
  struct TCase {
    std::vector<int> Results;
    int Average;
  };
  const TCase cases[] = {
      {{100, 110, 120}, 110},
      {{100, 104, 108, 200}, 106},
      {{100, -1, 120, -1, 90}, 103},
      {{}, 0},
      {{-1, -1}, 0},
      {{101, 102}, 102},  // 101.5: halves go to the even number
      {{103, 104}, 104},  // 103.5
  };
  for (const auto& c : cases) {
    const TSessionStep s = StepWith(c.Results);
    EXPECT_EQ(s.getAvgAmount(), c.Average) << ::testing::PrintToString(c.Results);
  }
}

TEST(SessionStep, TextsMarkMissingValues) {
  SetDisplayDecimalSep('.');
  TSessionStep one = StepWith({1000});
  one.SetDefaultAmount(1100);
  EXPECT_EQ(one.getStdDevStr(), "--");
  // A single measurement has no deviation, but its error is taken against the default amount: 100
  // uL off of 1100 is 9.09 %, shown with one decimal as 9.1.
  EXPECT_EQ(one.getAvgErrorStr(), "9.1");
  TSessionStep none = StepWith({-1, -1});
  EXPECT_EQ(none.getAvgAmountStr(nullptr), "--");
  EXPECT_EQ(none.getAvgErrorStr(), "--");
  EXPECT_EQ(none.ResultStr(0, nullptr), "--");
  TSessionStep two = StepWith({1000, 1200});
  // sample deviation 141.4 uL of an average of 1100 uL
  EXPECT_EQ(two.getStdDevStr(), "12.9");
  EXPECT_TRUE(two.Dispensed(7));  // outside the entries counts as measured
  EXPECT_EQ(two.GetAmount_uL(7), -1);
}

// Growing from two to four dispenses keeps both stored results. The added entries 2 and 3 are
// unmeasured, so the count of results stays 2.
TEST(SessionStep, SetDispenseKeepsMeasuredEntries) {
  TSessionStep s = StepWith({100, 110});
  s.SetDispense(4);
  EXPECT_EQ(s.GetAmount_uL(1), 110);
  EXPECT_FALSE(s.Dispensed(2));
  EXPECT_EQ(s.CountResults(), 2);
}

class SessionFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.Path() + "/";
    std::filesystem::create_directories(root + "Zarn");
    // The session folder used below lies under this root. TearDown sets the root back to an empty
    // string, so it does not outlive this fixture.
    SetDispTestRoot(root);
    // This folder is not created here. The round-trip test expects SaveSession to produce its file
    // without the folder existing, while the other tests create it themselves.
    sessions = root + "Zarn/sessions/";
    disp = root + "disp.ini";
    TTempDir::Write(disp,
                    "[canisters]\nCount=2\n[General]\nrefillfactor=100\nPREF_PURGE_STEPS=92\n"
                    "[canister_1]\nSize=1000000\nMinLevel=10000\nWarnLevel=100000\n"
                    "[colorant_1]\nCode=K22\nName=Oxide\nDensity_gL=1500\nColor=255\n"
                    "[pump_1]\nSUCK_SPEED=2500\nDISP_SPEED=2400\nDISP_DELAY=10\nDRIP_DELAY=50\n"
                    "PURGE_SUCK_SPEED=3000\nPURGE_DISP_SPEED=2000\nMAX_STEPS=10000\n"
                    "[pumpcurve_1]\nupdated=01-01-2026\n500=5000\n1000=10000\n");
    TTempDir::Write(root + "disp.levels", "[canister_1]\nAmount=500000\n");
    canisters = CreateIniBased<TCanisters>(disp, 0);
  }
  void TearDown() override { SetDispTestRoot(""); }
  TCanister* Can() { return canisters->FindByID(1); }

  TTempDir dir;
  std::string root, sessions, disp;
  std::unique_ptr<TCanisters> canisters;
};

TEST_F(SessionFiles, SessionRoundTripsWithEveryField) {
  TMeasurementSessionMgr mgr;
  mgr.SetDispenserName("D1");
  // The tests dereference RefToSession only after CreateSession or a successful load, because the
  // damaged-file test shows it is null otherwise.
  mgr.CreateSession();
  TMeasurementSession& s = *mgr.RefToSession();
  s.SetPumpId(7);
  s.SetPumpSpeedUp(2500);
  s.SetPumpSpeedDown(2400);
  s.SetPumpDelayTop(12);
  s.SetPumpDelayBottom(55);
  s.SetColourantName("K22");
  s.SetColourantDensity(1500);
  s.SetColourantColor(0x123456);
  // Seconds and milliseconds do not reach the name, which shows the time only to the minute with a
  // dot between hour and minute.
  s.SetDate(EncodeDateTime(2015, 3, 3, 14, 5, 30, 250));
  s.SetCanSize(2500000);
  s.SetNote("after repair");
  s.SetDispenseStatus(msAborted);
  TSessionStep* a = s.Steps().Add();
  a->SetDispenseSteps(1200);
  // Step a has three dispenses, of which only 0 and 1 are measured. Step b below has two, of which
  // only 1 is measured.
  a->SetDispense(3);
  a->UpdateAmount_ul(0, 1000);
  a->UpdateAmount_ul(1, 1007);
  TSessionStep* b = s.Steps().Add();
  b->SetDispenseSteps(300);
  b->SetDispense(2);
  b->UpdateAmount_ul(1, 250);
  // The name is the dispenser name, "Pump" with the pump id, the colourant name, then the date.
  // The saved file carries this name with the .qsf extension in the sessions folder.
  EXPECT_EQ(s.GetName(), "D1 - Pump 7, K22 - 2015-03-03 14.05");
  EXPECT_FALSE(mgr.isMeasurementSessionSaved());
  mgr.SaveSession();
  EXPECT_TRUE(mgr.isMeasurementSessionSaved());
  const std::string file = sessions + "D1 - Pump 7, K22 - 2015-03-03 14.05.qsf";
  ASSERT_TRUE(std::filesystem::exists(file));
  const std::string text = TTempDir::Read(file);
  // Results are kept in one section per step, named after that step's dispense step count.
  EXPECT_NE(text.find("[sessionresult_1200]"), std::string::npos);
  EXPECT_LT(text.find("Version="), text.find("Note="));

  TMeasurementSessionMgr other;
  ASSERT_TRUE(other.LoadSession(file));
  TMeasurementSession& r = *other.RefToSession();
  EXPECT_EQ(r.State(), ssOpened);
  EXPECT_EQ(r.GetName(), "D1 - Pump 7, K22 - 2015-03-03 14.05");
  EXPECT_EQ(r.FileName(), file);
  // Saving stamps the current file version, which lies above the old layout checked in the next
  // test.
  EXPECT_EQ(r.Version(), TMeasurementSession::FileVersionStamp());
  EXPECT_GT(r.Version(), TMeasurementSession::OLD_LAYOUT_VERSION);
  EXPECT_EQ(r.PumpId(), 7);
  EXPECT_EQ(r.PumpSpeedUp(), 2500);
  EXPECT_EQ(r.PumpSpeedDown(), 2400);
  EXPECT_EQ(r.PumpDelayTop(), 12);
  EXPECT_EQ(r.PumpDelayBottom(), 55);
  EXPECT_EQ(r.ColourantName(), "K22");
  EXPECT_EQ(r.ColourantDensity(), 1500);
  EXPECT_EQ(r.ColourantColor(), 0x123456);
  EXPECT_DOUBLE_EQ(r.Date(), s.Date());
  EXPECT_DOUBLE_EQ(r.CanSize(), 2500000);
  EXPECT_EQ(r.Note(), "after repair");
  EXPECT_EQ(r.DispenseStatus(), msAborted);
  ASSERT_EQ(r.Steps().Count(), 2);
  EXPECT_EQ(r.Steps().Items(0)->DispenseSteps(), 1200);
  EXPECT_EQ(r.Steps().Items(0)->GetAmount_uL(1), 1007);
  // An unmeasured dispense is written as 0 and read back as a measured 0.
  EXPECT_EQ(r.Steps().Items(0)->GetAmount_uL(2), 0);
  EXPECT_EQ(r.Steps().Items(1)->DispenseSteps(), 300);
  EXPECT_EQ(r.Steps().Items(1)->GetAmount_uL(0), 0);
  EXPECT_EQ(r.Steps().Items(1)->GetAmount_uL(1), 250);
  // After the round trip every entry holds a value, the unmeasured ones as 0, so no step is left
  // to calibrate.
  EXPECT_EQ(r.GetNextStepToCalibrate(), nullptr);
}

// In this old-layout file, CanSize 2.5 is read as litres and becomes 2500000 uL. The calibration
// state 2 maps to msUnknown.
TEST_F(SessionFiles, OldLayoutKeepsLitresAndIsStampedOnSave) {
  std::filesystem::create_directories(sessions);
  const std::string file = sessions + "old.qsf";
  TTempDir::Write(file,
                  "[session]\nVersion=20005\nPumpId=1\nCanSize=2.5\nCalibrationState=2\nFState=3\n"
                  "[sessionsteps]\n500=2\n[sessionresult_500]\n0=4000\n1=4100\n");
  TMeasurementSessionMgr mgr;
  ASSERT_TRUE(mgr.LoadSession(file));
  TMeasurementSession& s = *mgr.RefToSession();
  EXPECT_DOUBLE_EQ(s.CanSize(), 2500000);
  EXPECT_EQ(s.DispenseStatus(), msUnknown);
  // With no dispenser or pump data in the file, the name comes from the file name. The colour
  // falls back to 0x808080.
  EXPECT_EQ(s.GetName(), "old");
  EXPECT_EQ(s.ColourantColor(), 0x808080);
  // Saving rewrites the file in the current layout: it stamps the version, writes the can size in
  // uL and drops the FState key.
  mgr.SaveSession();
  TMemIniFile f(file);
  EXPECT_EQ(f.ReadInteger("session", "Version", 0), TMeasurementSession::FileVersionStamp());
  EXPECT_EQ(f.ReadString("session", "CanSize", ""), "2500000");
  EXPECT_FALSE(f.ValueExists("session", "FState"));
}

// In steps mode each [sessionsteps] key is a step count and its value the number of dispenses. The
// template's own [session] section is ignored, and pump, colourant and can data come from the
// canister.
TEST_F(SessionFiles, TemplateCreatesASessionForTheCanister) {
  const std::string steps = root + "steps.qst";
  TTempDir::Write(steps, "[session]\nPumpId=9\n[sessionsteps]\n500=3\n1000=2\n");
  TMeasurementSessionMgr mgr;
  mgr.SetDispenserName("D1");
  mgr.NewSession(steps, Can(), false);
  TMeasurementSession& s = *mgr.RefToSession();
  EXPECT_EQ(s.State(), ssNew);
  EXPECT_EQ(s.DispenseStatus(), msEmpty);
  EXPECT_EQ(s.PumpId(), 1);  // the template's own session section is not read
  EXPECT_EQ(s.ColourantName(), "K22");
  EXPECT_EQ(s.ColourantDensity(), 1500);
  // The speeds and delays come from pump_1 in disp.ini: SUCK_SPEED becomes PumpSpeedUp, DISP_SPEED
  // becomes PumpSpeedDown, DISP_DELAY becomes PumpDelayTop and DRIP_DELAY becomes PumpDelayBottom.
  EXPECT_EQ(s.PumpSpeedUp(), 2500);
  EXPECT_EQ(s.PumpSpeedDown(), 2400);
  EXPECT_EQ(s.PumpDelayTop(), 10);
  EXPECT_EQ(s.PumpDelayBottom(), 50);
  EXPECT_DOUBLE_EQ(s.CanSize(), 1000000);
  EXPECT_NE(s.Date(), 0);
  ASSERT_EQ(s.Steps().Count(), 2);
  EXPECT_EQ(s.Steps().Items(0)->GetDispense(), 3);
  EXPECT_DOUBLE_EQ(s.Steps().Items(0)->DefaultAmount(), 5000);  // from the pump curve
  EXPECT_EQ(s.Steps().Items(0)->Range(), 0);
  // The run measures the last point first.
  EXPECT_EQ(s.GetNextStepToCalibrate(), s.Steps().Items(1));

  // In volume mode each key is a nominal volume in uL and its value is "dispenses,range". The step
  // count is derived from the curve, and a range that is not a number falls back to 10.
  const std::string volume = root + "volume.qst";
  TTempDir::Write(volume, "[sessionvolume]\n7500=4,15\n2000=5\nabc=2,x\n");
  mgr.NewSession(volume, Can(), true);
  TMeasurementSession& v = *mgr.RefToSession();
  ASSERT_EQ(v.Steps().Count(), 3);
  EXPECT_EQ(v.Steps().Items(0)->GetDispense(), 4);
  EXPECT_EQ(v.Steps().Items(0)->Range(), 15);
  EXPECT_DOUBLE_EQ(v.Steps().Items(0)->DefaultAmount(), 7500);
  EXPECT_EQ(v.Steps().Items(0)->DispenseSteps(), 750);  // 10 uL per step on this curve
  EXPECT_EQ(v.Steps().Items(1)->GetDispense(), 0);       // no comma: no dispenses
  EXPECT_EQ(v.Steps().Items(1)->Range(), 5);
  EXPECT_EQ(v.Steps().Items(2)->Range(), 10);  // not a number
  EXPECT_DOUBLE_EQ(v.Steps().Items(2)->DefaultAmount(), 0);

  // A missing template raises nothing and leaves an empty session with status msEmpty.
  mgr.NewSession(root + "missing.qst", Can(), false);
  EXPECT_EQ(mgr.RefToSession()->Steps().Count(), 0);
  EXPECT_EQ(mgr.RefToSession()->DispenseStatus(), msEmpty);
}

// The demo installation ships a template for each setting of the volume switch.
TEST_F(SessionFiles, DemoTemplateGivesPointsInStepsAndInVolume) {
  const std::string demo = Env("ZARN_SOURCE_DIR", ".") + "/examples/root/Zarn/templates/demo.qst";
  TMeasurementSessionMgr mgr;
  mgr.SetDispenserName("demo");
  // One manager serves both modes, and each NewSession replaces its session.
  for (bool inVolume : {false, true}) {
    SCOPED_TRACE(inVolume ? "volume" : "steps");
    mgr.NewSession(demo, Can(), inVolume);
    const TSessionSteps& steps = mgr.RefToSession()->Steps();
    ASSERT_EQ(steps.Count(), 5);
    for (int i = 0; i < steps.Count(); ++i) {
      EXPECT_GE(steps.Items(i)->GetDispense(), 3);
      EXPECT_GT(steps.Items(i)->DispenseSteps(), 0);
    }
    EXPECT_EQ(steps.BiggestStep(), 5);
  }
}

TEST_F(SessionFiles, DamagedFilesAreReportedSkippedAndLeftAlone) {
  std::filesystem::create_directories(sessions);
  // A complete file with two points of two results each. It must remain the only file that
  // ListSessions accepts.
  const std::string whole = std::string(SESSION_HEAD) +
                            "[sessionsteps]\n500=2\n1000=2\n[sessionresult_500]\n0=1\n1=2\n[sessionresult_1000]\n0=3\n1=4\n";
  TTempDir::Write(sessions + "good.qsf", whole);
  struct TCase {
    const char* Name;
    std::string Text;
  };
  // The "cut" file ends 25 characters after the start of the last result section, so it keeps
  // "0=3" but loses "1=4". The "headless" file starts at PumpId, so it has no section header and
  // no Version. The "binary" file holds nine bytes, one of them NUL. The "nokeys" file has an
  // empty step list, and the "badcount" file has a count that is not a number.
  const TCase damaged[] = {
      {"cut.qsf", whole.substr(0, whole.find("[sessionresult_1000]") + 25)},
      {"headless.qsf", whole.substr(whole.find("PumpId"))},
      {"empty.qsf", ""},
      {"binary.qsf", std::string("\0\x01\x02[sess", 9)},
      {"nokeys.qsf", "[session]\nVersion=30000\nPumpId=1\n[sessionsteps]\n"},
      {"badcount.qsf", whole.substr(0, whole.find("500=2")) + "500=x\n"},
  };
  for (const auto& c : damaged) {
    const std::string file = sessions + c.Name;
    TTempDir::Write(file, c.Text);
    TMeasurementSessionMgr mgr;
    std::string error;
    // Each damaged file must fail to load, leave no session and be named in the error text. It
    // must also stay byte for byte as written.
    EXPECT_FALSE(mgr.LoadSession(file, &error)) << c.Name;
    EXPECT_EQ(mgr.RefToSession(), nullptr);
    EXPECT_NE(error.find(c.Name), std::string::npos) << error;
    EXPECT_EQ(TTempDir::Read(file), c.Text) << c.Name;
  }
  std::vector<std::string> errors;
  // ListSessions scans the sessions folder under the test root. It returns only the loadable file
  // and reports one error per damaged file.
  const std::vector<std::string> good = TMeasurementSessionMgr::ListSessions(&errors);
  ASSERT_EQ(good.size(), 1u);
  EXPECT_EQ(std::filesystem::path(good[0]).filename(), "good.qsf");
  EXPECT_EQ(errors.size(), std::size(damaged));

  TMeasurementSessionMgr mgr;
  EXPECT_FALSE(mgr.LoadSession(sessions + "none.qsf"));
}

TEST_F(SessionFiles, SavingNeverShortensAnExistingFile) {
  // A session saved with fewer points than its file holds keeps the file's other points.
  std::filesystem::create_directories(sessions);
  const std::string file = sessions + "keep.qsf";
  TTempDir::Write(file, std::string(SESSION_HEAD) +
                            "[sessionsteps]\n500=1\n1000=1\n[sessionresult_500]\n0=10\n[sessionresult_1000]\n0=20\n");
  TMeasurementSessionMgr mgr;
  ASSERT_TRUE(mgr.LoadSession(file));
  TMeasurementSession& s = *mgr.RefToSession();
  // The session now holds only the 500-step point, with a new result of 11. Saving must update
  // that point yet keep the file's 1000-step result of 20.
  s.Steps().Clear();
  TSessionStep* p = s.Steps().Add();
  p->SetDispenseSteps(500);
  p->SetDispense(1);
  p->UpdateAmount_ul(0, 11);
  mgr.SaveSession();
  TMemIniFile f(file);
  EXPECT_EQ(f.ReadInteger("sessionresult_500", "0", 0), 11);
  EXPECT_EQ(f.ReadInteger("sessionresult_1000", "0", 0), 20);

  // A file that was damaged meanwhile (zero bytes) is not replaced.
  TTempDir::Write(sessions + "src.qsf", std::string(SESSION_HEAD) + "[sessionsteps]\n");
  // Loading replaces the manager's session, so the SaveSession call below targets src.qsf.
  ASSERT_TRUE(mgr.LoadSession(sessions + "src.qsf"));
  TTempDir::Write(sessions + "src.qsf", "");
  // The emptied file counts as damaged, so SaveSession throws EIniFileError and writes nothing.
  EXPECT_THROW(mgr.SaveSession(), EIniFileError);
  EXPECT_EQ(TTempDir::Read(sessions + "src.qsf"), "");
}

TEST_F(SessionFiles, UpdateWritesTheCurveOrRefusesABadOne) {
  TMeasurementSession s("D1");
  s.SetState(ssNew);
  // Three results are all kept, so 500 steps average 5000 uL and 1000 steps average (10100 + 10200
  // + 10000) / 3 = 10100 uL.
  const std::vector<std::pair<int, std::vector<int>>> points = {{500, {4900, 5000, 5100}}, {1000, {10100, 10200, 10000}}};
  for (const auto& [steps, results] : points) {
    TSessionStep* p = s.Steps().Add();
    p->SetDispenseSteps(steps);
    p->SetDispense(static_cast<int>(results.size()));
    for (size_t i = 0; i < results.size(); ++i) p->UpdateAmount_ul(static_cast<int>(i), results[i]);
  }
  // AssignFromCanister fills pump and colourant data from canister 1. The two setters then change
  // values that AssignToCanister must carry back into disp.ini, with SUCK_SPEED taking PumpSpeedUp
  // and Density_gL taking the density.
  s.AssignFromCanister(Can(), false);
  s.SetPumpSpeedUp(2222);
  s.SetColourantDensity(1450);
  s.AssignToCanister(Can(), false);
  {
    TMemIniFile f(disp);
    EXPECT_EQ(f.ReadInteger("pumpcurve_1", "500", 0), 5000);
    EXPECT_EQ(f.ReadInteger("pumpcurve_1", "1000", 0), 10100);
    EXPECT_EQ(f.ReadInteger("pump_1", "SUCK_SPEED", 0), 2222);
    EXPECT_EQ(f.ReadInteger("colorant_1", "Density_gL", 0), 1450);
  }

  // Volume mode: the nominal volume stays, the steps follow the error.
  TMeasurementSession v("D1");
  v.SetState(ssNew);
  TSessionStep* p = v.Steps().Add();
  p->SetDispenseSteps(1000);
  p->SetDefaultAmount(10000);
  p->SetDispense(1);
  p->UpdateAmount_ul(0, 9500);  // 5 % too little: 5 % more steps
  TSessionStep* q = v.Steps().Add();
  q->SetDispenseSteps(2000);
  q->SetDefaultAmount(20000);
  q->SetDispense(1);
  q->UpdateAmount_ul(0, 20000);
  v.SetPumpSpeedUp(2222);
  // Traced: 10000 uL was wanted and 9500 was measured, an error of 5 %. So the 1000 steps become
  // 1050, written against the nominal 10000. The exact 2000-step point keeps its steps.
  v.AssignToCanister(Can(), true);
  {
    TMemIniFile f(disp);
    EXPECT_EQ(f.ReadInteger("pumpcurve_1", "1050", 0), 10000);
    EXPECT_EQ(f.ReadInteger("pumpcurve_1", "2000", 0), 20000);
  }

  // Points whose volume does not rise with the steps, or measure nothing, are refused before
  // anything is written.
  const std::string before = TTempDir::Read(disp);
  const std::vector<std::vector<std::pair<int, int>>> bad = {
      {{500, 6000}, {1000, 5000}}, {{500, 5000}, {1000, 5000}}, {{500, 0}, {1000, 10000}}, {}};
  // The cases are a volume that falls (6000 then 5000), one that stays level, a zero result, and
  // no points at all.
  for (const auto& curve : bad) {
    TMeasurementSession b("D1");
    for (const auto& [steps, amount] : curve) {
      TSessionStep* x = b.Steps().Add();
      x->SetDispenseSteps(steps);
      x->SetDispense(1);
      x->UpdateAmount_ul(0, amount);
    }
    b.SetPumpSpeedUp(1);
    EXPECT_THROW(b.AssignToCanister(Can(), false), EDispenserConfig);
    // Nothing reaches disp.ini or the pump object. The file is unchanged, and the suck speed keeps
    // the 2222 written earlier, not the 1 set on b.
    EXPECT_EQ(TTempDir::Read(disp), before);
    EXPECT_EQ(Can()->Pump()->DispenseSuckSpeed(), 2222);
  }
}

}  // namespace
