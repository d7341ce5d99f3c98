// The calibration run against the scripted device library: weighing on the machine's scale and
// by hand, refused weights, retries, an abort halfway, and the session and curve it leaves.
#include <cmath>
#include <deque>

#include "DispCalibrate.h"
#include "DispFixture.h"
#include "MeasurementSessionMgr.h"

using namespace disptest;

namespace {

class CalibrateTest : public DispFixture {
 protected:
  // A session for canister 1 with the points (steps, dispenses) in this order.
  std::unique_ptr<TMeasurementSession> Session(const std::vector<std::pair<int, int>>& points) {
    auto s = std::make_unique<TMeasurementSession>("D1");
    s->SetState(ssNew);
    for (const auto& [steps, count] : points) {
      TSessionStep* p = s->Steps().Add();
      p->SetDispenseSteps(steps);
      p->SetDispense(count);
    }
    s->AssignFromCanister(Can(1), false);
    return s;
  }
  // The machine's scale: parameter 91 says there is one (maximum 100 g); each weighing answers
  // the next reading (mg).
  void ScaleReadings(const std::vector<int>& readings) {
    mub->SetDefault("4|91|0", "4|0|1");
    mub->SetDefault("4|97|0", "4|0|100");
    for (int r : readings) mub->Queue("18|0", ("18|0|" + std::to_string(r)).c_str());
  }
  // Answers the next question whose text holds the fragment with the button (once).
  void AnswerOnce(const std::string& fragment, TQIVBtn b) {
    view->OnQuestion = [this, fragment, b, done = false](const TProgressInfoRec& r) mutable {
      if (!done && r.sMsg.find(fragment) != std::string::npos) {
        view->Answers.push_front(b);
        done = true;
      }
    };
  }
  Strings DispenseStrokes() const {
    Strings out;
    for (const auto& s : Strokes())
      if (UseOf(s) == UV_DISPENSE) out.push_back(s);
    return out;
  }
  std::vector<int> Results(const TMeasurementSession& s, int point) const {
    std::vector<int> out;
    const TSessionStep* p = s.Steps().Items(point);
    for (int i = 0; i < p->GetDispense(); ++i) out.push_back(p->GetAmount_uL(i));
    return out;
  }
  int Questions(const std::string& fragment) const {
    int n = 0;
    for (const auto& s : view->Seen)
      if (s.Type == piDlg && s.Text.find(fragment) != std::string::npos) ++n;
    return n;
  }
};

TEST_F(CalibrateTest, RunWritesTheSessionAndTheUpdateTheNewCurve) {
  logic->Settings()->SetPreferredMovement(MA_LEFT);
  // The last point is measured first; cumulative readings give 10100, 10200, 5000, 4900 mg.
  ScaleReadings({10100, 20300, 25300, 30200});
  TTempDir::Write(root + "two.qst", "[sessionsteps]\n500=2\n1000=2\n");
  TMeasurementSessionMgr mgr;
  mgr.SetDispenserName("D1");
  mgr.NewSession(root + "two.qst", Can(1), false);
  TMeasurementSession* s = mgr.RefToSession();
  s->SetPumpSpeedUp(2100);
  int updates = 0;
  s->SetOnUpdate([&] { ++updates; });
  DoCalibrate(*logic, *s);
  EXPECT_EQ(s->DispenseStatus(), msSuccesfull);
  EXPECT_EQ(updates, 4);
  EXPECT_EQ(Results(*s, 1), (std::vector<int>{10100, 10200}));  // density 1000 g/L: mg = uL
  EXPECT_EQ(Results(*s, 0), (std::vector<int>{5000, 4900}));
  const Strings strokes = DispenseStrokes();
  ASSERT_EQ(strokes.size(), 4u);
  EXPECT_EQ(StepsOf(strokes[0]), 1000);
  EXPECT_EQ(StepsOf(strokes[3]), 500);
  EXPECT_NE(strokes[0].find("|2100|"), std::string::npos);  // the session's suck speed
  EXPECT_EQ(Can(1)->Pump()->DispenseSuckSpeed(), 2500);    // and the pump's own again afterwards
  EXPECT_EQ(logic->Settings()->PreferredMovement(), MA_LEFT);
  EXPECT_FALSE(logic->GetProcessing());

  mgr.SaveSession();
  const std::string file = TMeasurementSessionMgr::SessionFileOf(*s);
  TMeasurementSessionMgr reader;
  ASSERT_TRUE(reader.LoadSession(file));
  EXPECT_EQ(reader.RefToSession()->DispenseStatus(), msSuccesfull);
  EXPECT_EQ(Results(*reader.RefToSession(), 1), (std::vector<int>{10100, 10200}));
  EXPECT_EQ(Results(*reader.RefToSession(), 0), (std::vector<int>{5000, 4900}));

  s->AssignToCanister(Can(1), false);
  TMemIniFile disp(root + "dispensers/test.ini");
  EXPECT_EQ(disp.ReadInteger("pumpcurve_1", "500", 0), 4950);
  EXPECT_EQ(disp.ReadInteger("pumpcurve_1", "1000", 0), 10150);
  EXPECT_EQ(disp.ReadInteger("pump_1", "SUCK_SPEED", 0), 2100);
}

TEST_F(CalibrateTest, AbortHalfwayKeepsTheMeasurementsAndLeavesTheCurve) {
  const std::string before = TTempDir::Read(root + "dispensers/test.ini");
  // The third reading adds nothing: refused, and the operator aborts there.
  ScaleReadings({10100, 20300, 20300});
  AnswerOnce("must weigh more than 0 mg", lbAbort);
  auto s = Session({{500, 2}, {1000, 2}});
  DoCalibrate(*logic, *s);
  EXPECT_EQ(s->DispenseStatus(), msAborted);
  EXPECT_EQ(Results(*s, 1), (std::vector<int>{10100, 10200}));
  EXPECT_EQ(Results(*s, 0), (std::vector<int>{-1, -1}));
  EXPECT_EQ(s->GetNextStepToCalibrate(), s->Steps().Items(0));
  EXPECT_EQ(TTempDir::Read(root + "dispensers/test.ini"), before);
  EXPECT_EQ(Can(1)->Colorant()->PumpCurve()->Count(), 2);
  EXPECT_FALSE(logic->GetProcessing());
  // An abort ends quietly: no error dialog.
  EXPECT_EQ(view->Count(P_USER_ABORTED, piDlg), 0);

  // A new run continues with the first dispense that has no measurement.
  mub->ClearSent();
  ScaleReadings({5000, 9900});
  view->OnQuestion = nullptr;
  DoCalibrate(*logic, *s);
  EXPECT_EQ(s->DispenseStatus(), msSuccesfull);
  EXPECT_EQ(Results(*s, 0), (std::vector<int>{5000, 4900}));
  EXPECT_EQ(DispenseStrokes().size(), 2u);
}

TEST_F(CalibrateTest, WeightsBeyondTheScaleOrNotPositiveAreRefusedAndWeighedAgain) {
  // 150 g is beyond the 100 g scale; -50 mg and an unchanged reading weigh nothing.
  ScaleReadings({150000, 1500, 1450, 1500, 3010});
  auto s = Session({{500, 2}});
  DoCalibrate(*logic, *s);
  EXPECT_EQ(s->DispenseStatus(), msSuccesfull);
  EXPECT_EQ(Results(*s, 0), (std::vector<int>{1500, 1510}));
  EXPECT_EQ(Questions("more than its maximum of 100 g"), 1);
  EXPECT_EQ(Questions("must weigh more than 0 mg"), 2);
  EXPECT_EQ(DispenseStrokes().size(), 2u);
}

TEST_F(CalibrateTest, DensityTareBeforeDispenseAndTheStrokeLimit) {
  // Tare before every dispense: each reading is the dispense's weight.
  logic->SetScaleTareBeforeDispense(true);
  ScaleReadings({1500, 1510, 1480});
  auto s = Session({{1200, 3}});  // beyond the pump's 1000 steps
  s->SetColourantDensity(1500);
  DoCalibrate(*logic, *s);
  EXPECT_EQ(Results(*s, 0), (std::vector<int>{1000, 1007, 987}));
  for (const auto& stroke : DispenseStrokes()) EXPECT_EQ(StepsOf(stroke), 1000);
  EXPECT_EQ(CountSent("17"), 4);  // once before the run, once before each dispense
  logic->SetScaleTareBeforeDispense(false);
}

TEST_F(CalibrateTest, HandReadScaleTakesTypedGrams) {
  std::deque<double> typed = {1.5, 0, 3.0};  // 0 g is refused and asked again
  std::vector<std::string> prompts;
  opsPtr->SetValueEntry([&](const std::string&, const std::string& sText, bool, int Digits, double& rValue) {
    prompts.push_back(sText + "/" + std::to_string(Digits) + "/" + std::to_string(rValue));
    rValue = typed.front();
    typed.pop_front();
    return true;
  });
  auto s = Session({{500, 2}});
  DoCalibrate(*logic, *s);
  EXPECT_EQ(s->DispenseStatus(), msSuccesfull);
  EXPECT_EQ(Results(*s, 0), (std::vector<int>{1500, 1500}));
  EXPECT_EQ(Questions("No scale attached. Weigh manual?"), 1);
  EXPECT_GE(Questions("Tare the scale."), 1);
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_EQ(prompts[0], "Enter weight on the scale [g]/3/0.000000");
  EXPECT_EQ(prompts[1], "Enter weight on the scale [g]/3/1.500000");  // starts from the last value
  EXPECT_EQ(CountSent("18|0"), 0);

  // Cancel in the entry aborts; without OK to weigh by hand nothing moves.
  typed = {};
  opsPtr->SetValueEntry([](const std::string&, const std::string&, bool, int, double&) { return false; });
  auto t = Session({{500, 1}});
  DoCalibrate(*logic, *t);
  EXPECT_EQ(t->DispenseStatus(), msAborted);
  mub->ClearSent();
  view->Answers.push_back(lbCancel);
  auto u = Session({{500, 1}});
  DoCalibrate(*logic, *u);
  EXPECT_EQ(u->DispenseStatus(), msEmpty);
  EXPECT_TRUE(Strokes().empty());
}

TEST_F(CalibrateTest, UnknownCanisterOrNoDensityIsReportedAndNothingMoves) {
  ScaleReadings({});
  auto s = Session({{500, 1}});
  s->SetPumpId(99);
  DoCalibrate(*logic, *s);
  EXPECT_EQ(view->Count(E_CANISTER_NOT_AVAILABLE, piDlg), 1);
  EXPECT_TRUE(Strokes().empty());
  EXPECT_EQ(logic->Settings()->PreferredMovement(), MA_FREE);

  auto t = Session({{500, 1}});
  t->SetColourantDensity(0);
  DoCalibrate(*logic, *t);
  EXPECT_EQ(view->Count(E_CONFIG_ERROR, piDlg), 1);
  EXPECT_TRUE(Strokes().empty());
  EXPECT_EQ(t->Steps().Items(0)->GetAmount_uL(0), -1);
}

TEST_F(CalibrateTest, AllMeasuredSessionPurgesTaresAndSucceeds) {
  ScaleReadings({});
  auto s = Session({{500, 1}});
  s->Steps().Items(0)->UpdateAmount_ul(0, 5000);
  DoCalibrate(*logic, *s);
  EXPECT_EQ(s->DispenseStatus(), msSuccesfull);
  EXPECT_TRUE(DispenseStrokes().empty());
  EXPECT_EQ(CountSent("17"), 1);
}

}  // namespace
