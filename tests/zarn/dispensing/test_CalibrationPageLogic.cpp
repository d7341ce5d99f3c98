// The logic of the calibration page and the session details window: canister list, sessions
// from templates and files, the update of a curve with its questions, and the grid's editing.
#include <filesystem>

#include "CalibrationPageLogic.h"
#include "DispFixture.h"
#include "MeasurementSessionDetailsLogic.h"
#include "MeasurementSessionMgr.h"
#include "QivUnits.h"

using namespace disptest;

namespace {

// The page is built after the base SetUp, so the logic, view and scripted controller already
// exist.
class CalibrationPageTest : public DispFixture {
 protected:
  void SetUp() override {
    DispFixture::SetUp();
    // Expected texts below use '.', for example "4.90".
    SetDisplayDecimalSep('.');
    page = std::make_unique<TCalibrationPageLogic>(logic.get());
    page->Initialize();
  }
  // Every call overwrites the same file root + "t.qst".
  std::string Template(const std::string& text) {
    const std::string f = root + "t.qst";
    TTempDir::Write(f, text);
    return f;
  }
  // Only questions (piDlg) are counted, not progress messages, and a fragment matches anywhere in
  // the text.
  int Asked(const std::string& fragment) const {
    int n = 0;
    for (const auto& s : view->Seen)
      if (s.Type == piDlg && s.Text.find(fragment) != std::string::npos) ++n;
    return n;
  }
  // Every dispense of point p gets perPoint[p], so perPoint needs one entry per point: {4800,
  // 9900} fills both single-dispense points.
  void Measure(TMeasurementSession& s, const std::vector<int>& perPoint) {
    for (int p = 0; p < s.Steps().Count(); ++p)
      for (int i = 0; i < s.Steps().Items(p)->GetDispense(); ++i) s.Steps().Items(p)->UpdateAmount_ul(i, perPoint[p]);
  }
  std::unique_ptr<TCalibrationPageLogic> page;
};

TEST_F(CalibrationPageTest, ListsCanistersAndShowsTheSessionsPoints) {
  ASSERT_EQ(page->CanisterItems().size(), 4u);
  EXPECT_EQ(page->CanisterItems()[0].rfind("1: ", 0), 0u);
  EXPECT_EQ(page->SelectedIndex(), 0);
  EXPECT_EQ(page->DensityText(), "1.000");
  EXPECT_FALSE(page->DetailsEnabled());
  EXPECT_FALSE(page->UpdateEnabled());
  EXPECT_EQ(page->ColumnCaptions(),
            (Strings{"Steps", "Amount [ml]", "Avg. Error [%]", "Std. Dev. [%]", "Dispenses", ">>Enabled"}));

  // Cancelling the template dialog leaves no session.
  EXPECT_FALSE(page->NewSession(""));
  EXPECT_EQ(page->SessionManager().RefToSession(), nullptr);

  // Index 1 is the second canister, hence PumpId 2 below.
  page->SelectCanister(1);
  ASSERT_TRUE(page->NewSession(Template("[sessionsteps]\n500=3\n1000=2\n")));
  EXPECT_TRUE(page->DetailsEnabled());
  EXPECT_TRUE(page->UpdateEnabled());
  TMeasurementSession& s = *page->SessionManager().RefToSession();
  EXPECT_EQ(s.PumpId(), 2);
  // Only dispense 0 of three is measured: 4900 uL against the curve's 5000 uL for 500 steps gives
  // "4.90" ml and 2.0 % error. With a single value the deviation shows "--", and the unmeasured
  // 1000-step point shows "--" as its average.
  s.Steps().Items(0)->UpdateAmount_ul(0, 4900);
  const auto rows = page->Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Caption, "500");
  EXPECT_EQ(rows[0].Average, "4.90");
  EXPECT_EQ(rows[0].AvgError, "2.0");
  EXPECT_EQ(rows[0].StdDev, "--");
  EXPECT_EQ(rows[0].Dispenses, "3");
  EXPECT_EQ(rows[1].Average, "--");
  EXPECT_EQ(page->GroupCaption().rfind("Measurement session: ", 0), 0u);

  // Closing the details window saves the session.
  page->DetailsClosed();
  EXPECT_TRUE(std::filesystem::exists(TMeasurementSessionMgr::SessionFileOf(s)));
  EXPECT_TRUE(page->SessionManager().isMeasurementSessionSaved());
}

// The file must stay byte for byte unchanged, and exactly one question must name it.
TEST_F(CalibrationPageTest, OpeningADamagedFileReportsItsName) {
  std::filesystem::create_directories(root + "Zarn/sessions");
  const std::string bad = root + "Zarn/sessions/cut.qsf";
  const std::string text = "[session]\nVersion=30000\nPumpId=1\n[sessionsteps]\n500=3\n[sessionresult_500]\n0=1\n";
  TTempDir::Write(bad, text);
  EXPECT_FALSE(page->OpenSession(bad));
  EXPECT_EQ(page->SessionManager().RefToSession(), nullptr);
  EXPECT_EQ(Asked("cut.qsf"), 1);
  EXPECT_EQ(TTempDir::Read(bad), text);
}

// The saved file holds step counts; on opening, 500 steps are turned into 5000 uL through
// pumpcurve_1.
TEST_F(CalibrationPageTest, OpenedSessionTakesItsNominalAmountsFromTheCurve) {
  ASSERT_TRUE(page->NewSession(Template("[sessionsteps]\n500=1\n")));
  page->DetailsClosed();
  const std::string file = TMeasurementSessionMgr::SessionFileOf(*page->SessionManager().RefToSession());
  ASSERT_TRUE(page->OpenSession(file));
  TMeasurementSession& s = *page->SessionManager().RefToSession();
  EXPECT_EQ(s.State(), ssOpened);
  EXPECT_DOUBLE_EQ(s.Steps().Items(0)->DefaultAmount(), 5000);
  EXPECT_EQ(s.Steps().Items(0)->DispenseSteps(), 500);
}

// Each UpdateCalibration takes its answers from the queue in order; assigning a new queue before
// each call drops anything the previous call left.
TEST_F(CalibrationPageTest, UpdateAsksAndWritesOrRefuses) {
  const std::string disp = root + "dispensers/test.ini";
  const std::string before = TTempDir::Read(disp);
  ASSERT_TRUE(page->NewSession(Template("[sessionsteps]\n500=1\n1000=1\n")));
  TMeasurementSession& s = *page->SessionManager().RefToSession();
  // Too few points: Abort stops.
  view->Answers = {lbAbort};
  page->UpdateCalibration();
  EXPECT_EQ(Asked("to low for a precise dispense"), 1);
  EXPECT_EQ(TTempDir::Read(disp), before);
  // All zero: told and stopped.
  view->Answers = {lbOK, lbOK};
  page->UpdateCalibration();
  EXPECT_EQ(Asked("has zero amounts"), 1);
  EXPECT_EQ(TTempDir::Read(disp), before);
  // A curve that falls is refused and shown; the file stays.
  Measure(s, {6000, 5000});
  view->Answers = {lbOK, lbOK, lbOK};
  page->UpdateCalibration();
  EXPECT_EQ(Asked("for colorant C1. Are you sure"), 1);
  EXPECT_EQ(Asked("does not rise"), 1);
  EXPECT_EQ(TTempDir::Read(disp), before);
  // A sound curve is written after the operator's OK.
  Measure(s, {4800, 9900});
  view->Answers = {lbOK, lbOK};
  page->UpdateCalibration();
  TMemIniFile f(disp);
  EXPECT_EQ(f.ReadInteger("pumpcurve_1", "500", 0), 4800);
  EXPECT_EQ(f.ReadInteger("pumpcurve_1", "1000", 0), 9900);
  // Into another canister the question names both colorants.
  page->SelectCanister(2);
  view->Answers = {lbOK, lbAbort};
  page->UpdateCalibration();
  EXPECT_EQ(Asked("for colorant C3 with the calibration curve for colorant C1"), 1);
}

// Eight columns for three fixed ones plus the five dispenses of the largest point; three rows for
// a header and two points.
TEST_F(CalibrationPageTest, DetailsGridShowsAndStoresDispenses) {
  ASSERT_TRUE(page->NewSession(Template("[sessionsteps]\n500=3\n1000=5\n")));
  TMeasurementSession& s = *page->SessionManager().RefToSession();
  TSessionDetailsLogic d(logic.get(), &s);
  EXPECT_EQ(d.ColumnCount(), 8);
  EXPECT_EQ(d.RowCount(), 3);
  EXPECT_EQ(d.Cell(0, 3), "Disp. 0 [ml]");
  EXPECT_EQ(d.Cell(0, 1), "Average [ml]");
  EXPECT_EQ(d.Cell(1, 0), "500");
  EXPECT_EQ(d.Cell(1, 3), "--");
  EXPECT_TRUE(d.CellSelectable(1, 5));
  EXPECT_FALSE(d.CellSelectable(1, 6));  // the point has 3 dispenses
  EXPECT_FALSE(d.CellSelectable(1, 1));
  EXPECT_EQ(d.DispenseColumnWidth(820), 100);
  // Moving on skips to the next row's first dispense column (3) and wraps from the last row to row
  // 1.
  EXPECT_EQ(d.NextDispenseCell(1, 3), std::make_pair(1, 4));
  EXPECT_EQ(d.NextDispenseCell(1, 5), std::make_pair(2, 3));  // after the row's last dispense
  EXPECT_EQ(d.NextDispenseCell(2, 7), std::make_pair(1, 3));  // after the last row: the first

  // 1,25 ml becomes 1250 uL, so a comma is accepted as well.
  EXPECT_TRUE(d.SetCellText(1, 3, "1,25"));
  EXPECT_EQ(s.Steps().Items(0)->GetAmount_uL(0), 1250);
  s.Steps().Items(0)->UpdateAmount_ul(1, 1234);
  // 1234 uL displays as "1.23"; writing the same text back changes nothing and returns false, so
  // the rounding in the display never truncates the stored value.
  EXPECT_EQ(d.Cell(1, 4), "1.23");
  EXPECT_FALSE(d.SetCellText(1, 4, "1.23"));  // only passed through
  EXPECT_EQ(s.Steps().Items(0)->GetAmount_uL(1), 1234);
  EXPECT_TRUE(d.SetCellText(1, 4, "1.24"));
  EXPECT_EQ(s.Steps().Items(0)->GetAmount_uL(1), 1240);
  // "--" and unreadable text both clear the dispense to -1.
  EXPECT_TRUE(d.SetCellText(1, 4, "--"));
  EXPECT_EQ(s.Steps().Items(0)->GetAmount_uL(1), -1);
  EXPECT_TRUE(d.SetCellText(1, 3, "abc"));
  EXPECT_EQ(s.Steps().Items(0)->GetAmount_uL(0), -1);

  // Fields of a new session go into it at once; unreadable texts keep the old value.
  EXPECT_TRUE(d.FieldsEditable());
  d.SetDensityText("1.25");
  EXPECT_EQ(s.ColourantDensity(), 1250);
  // "0" is rejected and leaves 1250.
  d.SetDensityText("0");
  EXPECT_EQ(s.ColourantDensity(), 1250);
  d.SetSpeedUpText("x");
  d.SetSpeedDownText("2222");
  EXPECT_EQ(s.PumpSpeedUp(), 2500);
  EXPECT_EQ(s.PumpSpeedDown(), 2222);
  d.SetCanSizeText("2.5");
  EXPECT_DOUBLE_EQ(s.CanSize(), 2500000);
  EXPECT_EQ(d.CanSizeText(), "2.00");  // whole litres, with the unit's decimals
  EXPECT_EQ(d.CanSizeLabel(), "Can size [L]");
  EXPECT_EQ(d.NoteHint(), "Enter note.");
}

// The pump field names the colorant (the session keeps its code); when the canister now holds
// another colorant, or the session's canister is gone, the code is all there is.
TEST_F(CalibrationPageTest, DetailsPumpFieldNamesTheColorant) {
  // Index 2 selects pump 3, whose colorant code C3 the session stores.
  page->SelectCanister(2);
  ASSERT_TRUE(page->NewSession(Template("[sessionsteps]\n500=1\n")));
  TMeasurementSession& s = *page->SessionManager().RefToSession();
  TSessionDetailsLogic d(logic.get(), &s);
  EXPECT_EQ(s.ColourantName(), "C3");
  EXPECT_EQ(d.PumpText(), "3: Colorant 3");
  s.SetColourantName("OLD");
  EXPECT_EQ(d.PumpText(), "3: OLD");
  s.SetColourantName("C3");
  // No canister has ID 99, so only the stored code can be shown.
  s.SetPumpId(99);
  EXPECT_EQ(d.PumpText(), "99: C3");
}

// Asked counts across calls: No and then Yes give two questions, and once saved no third is asked.
TEST_F(CalibrationPageTest, UnsavedSessionIsOfferedForSaving) {
  ASSERT_TRUE(page->NewSession(Template("[sessionsteps]\n500=1\n")));
  TMeasurementSession& s = *page->SessionManager().RefToSession();
  const std::string file = TMeasurementSessionMgr::SessionFileOf(s);
  view->Answers = {lbNo};
  page->AskSaveUnsaved();
  EXPECT_FALSE(std::filesystem::exists(file));
  view->Answers = {lbYes};
  page->AskSaveUnsaved();
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(Asked("Session is not saved. Save current session ?"), 2);
  page->AskSaveUnsaved();  // saved: no question
  EXPECT_EQ(Asked("Session is not saved"), 2);
}

class VolumePageTest : public CalibrationPageTest {
 protected:
  // Appended to [General] of zarn.ini through the base SetUp.
  std::string ExtraSettings() const override { return "ShowVolumeInCalibration=1\n"; }
};

TEST_F(VolumePageTest, VolumeModeShowsNominalAmountsAndRanges) {
  // 7500 uL at 10 uL per step gives 750 steps; the "2" gives the two dispense columns and "15" the
  // range shown as "15.0".
  ASSERT_TRUE(page->NewSession(Template("[sessionvolume]\n7500=2,15\n")));
  TMeasurementSession& s = *page->SessionManager().RefToSession();
  EXPECT_EQ(s.Steps().Items(0)->DispenseSteps(), 750);
  EXPECT_EQ(page->ColumnCaptions()[0], "Amount [ml]");
  EXPECT_EQ(page->Rows()[0].Caption, "7.50");
  TSessionDetailsLogic d(logic.get(), &s);
  EXPECT_EQ(d.FixedColumns(), 4);
  EXPECT_EQ(d.Headers(), (Strings{"Amount [ml]", "Range [%]", "Average [ml]", "Std. Dev. [%]", "Disp. 0 [ml]",
                                  "Disp. 1 [ml]"}));
  s.Steps().Items(0)->UpdateAmount_ul(0, 7350);
  EXPECT_EQ(d.Cell(1, 0), "7.50");
  // The bracket value matches the 2.0 % by which 7350 lies below 7500.
  EXPECT_EQ(d.Cell(1, 1), "15.0 (2.0)");
  EXPECT_EQ(d.Cell(1, 2), "7.35");
}

}  // namespace
