// One recipe line: the stroke plan, weighing within the over- and undershoot limits, empty
// canister recognition, controller errors during strokes and the booking of every stroke.
#include <cmath>

#include "DispDispenseCanister.h"
#include "DispFixture.h"

using namespace disptest;

namespace {

class DispenseCanisterTest : public DispFixture {
 protected:
  // The scale is in use: parameter 91 says so, taring answers, and every weighing answers the
  // next of the given weights (mg).
  void UseScale(const std::vector<int>& weights, int nStroke = 90) {
    SetSetting([&](TZarnSettings& s) {
      s.SetUseScale(true);
      s.SetStroke(nStroke);
    });
    mub->SetDefault("4|91|0", "4|0|1");
    for (int w : weights) mub->Queue("18|1", ("18|0|" + std::to_string(w)).c_str());
  }
};

struct TPlanCase {
  double Amount_uL;
  int Strokes;
  double Stroke_uL;
};

class StrokePlanTest : public DispenseCanisterTest, public ::testing::WithParamInterface<TPlanCase> {};

TEST_P(StrokePlanTest, SplitsIntoEqualStrokesAndBooksEach) {
  const TPlanCase c = GetParam();
  TDispenseCanister line(logic.get());
  line.Execute(Can(1), dtDispense, c.Amount_uL);
  const Strings strokes = Strokes();
  ASSERT_EQ(static_cast<int>(strokes.size()), c.Strokes);
  for (const auto& s : strokes) {
    EXPECT_EQ(UseOf(s), UV_DISPENSE);
    EXPECT_EQ(StepsOf(s), static_cast<int>(std::lround(c.Stroke_uL / 10))) << s;
  }
  EXPECT_TRUE(line.DispensedOk());
  EXPECT_NEAR(line.DispensedAmount(), c.Amount_uL, 1e-6);
  EXPECT_EQ(LevelOnDisk(1), static_cast<int>(std::lround(500000 - c.Amount_uL)));
  EXPECT_EQ(CountSent("15"), 1);  // "after dispense" once, after the last stroke
}

INSTANTIATE_TEST_SUITE_P(Plans, StrokePlanTest,
                         ::testing::Values(TPlanCase{25000, 3, 25000.0 / 3}, TPlanCase{20000, 3, 20000.0 / 3},
                                           TPlanCase{10000, 2, 5000}, TPlanCase{3500, 1, 3500},
                                           TPlanCase{50, 1, 50}));

TEST_F(DispenseCanisterTest, ZeroAmountIsSkippedWithoutCommands) {
  TDispenseCanister line(logic.get());
  line.Execute(Can(1), dtDispense, 0);
  EXPECT_TRUE(Strokes().empty());
  EXPECT_FALSE(line.DispensedOk());
  EXPECT_EQ(LevelOnDisk(1), 500000);
}

class SmallPumpTest : public DispenseCanisterTest {
 protected:
  TCanisterDef CanisterDefOf(int nr) const override {
    TCanisterDef d;
    if (nr == 2) d.MaxSteps = 300;  // largest stroke 3000 uL
    return d;
  }
};

TEST_F(SmallPumpTest, WithoutScaleTheWholeAmountIsPumped) {
  // 3500 uL: two strokes of 1750; the 1750 left after the first lie inside the weighed
  // undershoot limit, but without a scale nothing was weighed and the rest must still go out.
  TDispenseCanister line(logic.get());
  line.Execute(Can(2), dtDispense, 3500);
  EXPECT_EQ(Strokes().size(), 2u);
  EXPECT_NEAR(line.DispensedAmount(), 3500, 1e-6);
  EXPECT_TRUE(line.DispensedOk());
}

TEST_F(DispenseCanisterTest, ScaleAimsLowWithStroke90ThenTopsUp) {
  // 5 g of a 1000 g/L colorant: the first stroke is 4500 uL; 4600 mg weighed is 400 mg short,
  // inside the 2000 mg undershoot limit.
  UseScale({4600});
  TDispenseCanister line(logic.get());
  line.Execute(Can(1), dtDispense, 5000);
  const Strings strokes = Strokes();
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(StepsOf(strokes[0]), 450);
  EXPECT_TRUE(line.DispensedOk());
  EXPECT_DOUBLE_EQ(line.DispensedAmount(), 4600);
  EXPECT_EQ(CountSent("17"), 1);  // tared once
  EXPECT_EQ(LevelOnDisk(1), 500000 - 4600);  // the weighed volume is booked
}

TEST_F(DispenseCanisterTest, ScaleTopsUpUntilWithinUndershoot) {
  // 10 g target: the first stroke (half of it) gives 7000 mg, 3000 short: one more stroke.
  UseScale({7000, 9500});
  TDispenseCanister line(logic.get());
  line.Execute(Can(1), dtDispense, 10000);
  const Strings strokes = Strokes();
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(StepsOf(strokes[0]), 500);  // 10000 uL is an exact multiple of the largest stroke: 2 planned
  EXPECT_EQ(StepsOf(strokes[1]), 270);  // 3000 mg left, aimed at 90 percent
  EXPECT_TRUE(line.DispensedOk());
  EXPECT_EQ(LevelOnDisk(1), 500000 - 9500);
}

TEST_F(DispenseCanisterTest, UndershootWithinLimitEndsTheLineOk) {
  UseScale({8500});
  TDispenseCanister line(logic.get());
  line.Execute(Can(1), dtDispense, 10000);
  EXPECT_EQ(Strokes().size(), 1u);
  EXPECT_TRUE(line.DispensedOk());
}

TEST_F(DispenseCanisterTest, OvershootReportedKeepsAskingUntilAbort) {
  UseScale({11200});
  view->Answers = {lbOK, lbOK, lbAbort};
  TDispenseCanister line(logic.get());
  EXPECT_THROW(line.Execute(Can(1), dtDispense, 10000), EDispenserAbort);
  EXPECT_EQ(view->Count(E_TO_MUCH_DISPENSED_GRAM, piDlg), 3);
  const auto* q = view->First(E_TO_MUCH_DISPENSED_GRAM, piDlg);
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q->Text.find("1.200"), std::string::npos) << q->Text;
  EXPECT_EQ(q->DlgType, lmtWarning);
  EXPECT_EQ(Strokes().size(), 1u);
  EXPECT_TRUE(logic->OverShootDetected());
  EXPECT_EQ(LevelOnDisk(1), 500000 - 11200);
}

TEST_F(DispenseCanisterTest, OvershootRaisedAsConfigurationError) {
  UseScale({11200});
  globOvershootHelper().FActionOnOvershoot = acRaise;
  TDispenseCanister line(logic.get());
  try {
    line.Execute(Can(1), dtDispense, 10000);
    FAIL() << "no error";
  } catch (const EDispenserConfig& e) {
    EXPECT_EQ(e.ErrorCode(), E_TO_MUCH_DISPENSED_GRAM);
  }
}

TEST_F(DispenseCanisterTest, OvershootIgnoredEndsTheLineNotOk) {
  UseScale({11200});
  globOvershootHelper().FActionOnOvershoot = acNone;
  TDispenseCanister line(logic.get());
  line.Execute(Can(1), dtDispense, 10000);
  EXPECT_FALSE(line.DispensedOk());
  EXPECT_EQ(view->Count(E_TO_MUCH_DISPENSED_GRAM, piDlg), 0);
}

TEST_F(DispenseCanisterTest, StrokesThatAddNothingEndInTheEmptyCanisterMessage) {
  // Each stroke adds at most 100 mg; the third such stroke shows the message. The operator then
  // aborts through the progress message.
  UseScale({50, 100, 150, 150});
  bool bAbort = false;
  view->OnQuestion = [&](const TProgressInfoRec& r) {
    if (r.sMsg.find("Empty canister detected") != std::string::npos) bAbort = true;
  };
  view->OnProgress = [&](const TProgressInfoRec&, const IPromptView::TPressEvent& press) {
    if (bAbort && press) press(lbAbort);
  };
  TDispenseCanister line(logic.get());
  EXPECT_THROW(line.Execute(Can(1), dtDispense, 10000), EDispenserAbort);
  EXPECT_TRUE(bAbort);
  const Strings strokes = Strokes();
  ASSERT_GE(strokes.size(), 3u);
  // After each stroke that dispensed nothing the last stroke aims one percent higher.
  EXPECT_EQ(StepsOf(strokes[0]), 500);
  EXPECT_EQ(StepsOf(strokes[1]), static_cast<int>(std::lround((10000 - 50) * 0.91 / 10)));
  EXPECT_EQ(StepsOf(strokes[2]), static_cast<int>(std::lround((10000 - 100) * 0.92 / 10)));
}

TEST_F(DispenseCanisterTest, NoCanCodeIsRetriedAfterTheOperatorPlacesACan) {
  const std::string stroke = StrokeCommand(Can(1)->DispenseColorant(UV_DISPENSE, 5000));
  mub->Queue(stroke.c_str(), "16|53");
  bool bQueued = false;
  view->OnProgress = [&](const TProgressInfoRec& r, const IPromptView::TPressEvent&) {
    if (r.iMsgCode == P_PROCES_DISPENSE_COLOR && !bQueued) {
      mub->Queue("8|0", "8|0|0|0");  // no can during the first check after the refused stroke
      bQueued = true;
    }
  };
  TDispenseCanister line(logic.get());
  line.Execute(Can(1), dtDispense, 5000);
  EXPECT_EQ(Strokes().size(), 2u);                            // the failed stroke and its repetition
  EXPECT_EQ(view->Count(53, piDlg), 1);                       // asked once: Retry
  EXPECT_EQ(LevelOnDisk(1), 500000 - 5000);                   // booked once
  EXPECT_TRUE(line.DispensedOk());
}

TEST_F(DispenseCanisterTest, NoCanAbortCancelsTheLine) {
  const std::string stroke = StrokeCommand(Can(1)->DispenseColorant(UV_DISPENSE, 5000));
  mub->Queue(stroke.c_str(), "16|53");
  mub->SetDefault("8|0", "8|0|0|0");
  view->Answers = {lbAbort};
  TDispenseCanister line(logic.get());
  line.Execute(Can(1), dtDispense, 5000);
  EXPECT_TRUE(line.Cancelled());
  EXPECT_FALSE(line.DispensedOk());
  EXPECT_EQ(Strokes().size(), 1u);
  EXPECT_EQ(LevelOnDisk(1), 500000);  // the refused stroke is not booked
}

TEST_F(DispenseCanisterTest, ValveErrorDuringPurgeCountsAsDoneWithoutDialog) {
  const std::string stroke = StrokeCommand(Can(1)->DispenseColorant(UV_PURGE, 5000));
  mub->Queue(stroke.c_str(), "16|61");
  TDispenseCanister line(logic.get());
  line.Execute(Can(1), dtPurge, 10000);
  const Strings strokes = Strokes();
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(UseOf(strokes[0]), UV_PURGE);
  EXPECT_EQ(view->Count(61, piDlg), 0);
  EXPECT_EQ(LevelOnDisk(1), 500000 - 10000);
}

TEST_F(DispenseCanisterTest, ValveErrorDuringDispenseAsksAndCancelEndsTheLine) {
  const std::string stroke = StrokeCommand(Can(1)->DispenseColorant(UV_DISPENSE, 5000));
  mub->Queue(stroke.c_str(), "16|61");
  view->Answers = {lbCancel};
  TDispenseCanister line(logic.get());
  line.Execute(Can(1), dtDispense, 10000);
  EXPECT_EQ(view->Count(61, piDlg), 1);
  EXPECT_EQ(Strokes().size(), 1u);
  EXPECT_FALSE(line.DispensedOk());
  EXPECT_EQ(LevelOnDisk(1), 500000);
}

TEST_F(DispenseCanisterTest, OtherControllerErrorTravelsOnAfterAfterDispense) {
  const std::string stroke = StrokeCommand(Can(1)->DispenseColorant(UV_DISPENSE, 5000));
  mub->Queue(stroke.c_str(), "16|40");
  TDispenseCanister line(logic.get());
  try {
    line.Execute(Can(1), dtDispense, 10000);
    FAIL() << "no error";
  } catch (const EDispenserCommand& e) {
    EXPECT_EQ(e.ErrorCode(), 40);
  }
  EXPECT_GE(CountSent("15"), 1);
  EXPECT_EQ(LevelOnDisk(1), 500000);
}

TEST_F(DispenseCanisterTest, AbortDuringAStrokeBooksTheConfirmedStroke) {
  // The Abort button during the second stroke: the controller finishes that stroke, then the
  // abort leaves the line; both strokes are booked, the third never goes out.
  int shown = 0;
  view->OnProgress = [&](const TProgressInfoRec& r, const IPromptView::TPressEvent& press) {
    if (r.iMsgCode == P_PROCES_DISPENSE_COLOR && ++shown == 2 && press) press(lbAbort);
  };
  TDispenseCanister line(logic.get());
  EXPECT_THROW(line.Execute(Can(1), dtDispense, 25000), EDispenserAbort);
  EXPECT_EQ(Strokes().size(), 2u);
  EXPECT_EQ(LevelOnDisk(1), static_cast<int>(std::lround(500000 - 2 * 25000.0 / 3)));
}

TEST_F(DispenseCanisterTest, NotEnoughAboveMinimumLevelFailsBeforeAnyStroke) {
  Can(1)->SetAmount(15000);  // 5000 uL above the minimum level
  TDispenseCanister line(logic.get());
  EXPECT_THROW(line.Execute(Can(1), dtDispense, 6000), EDispenserConfig);
  EXPECT_TRUE(Strokes().empty());
}

TEST_F(DispenseCanisterTest, StrokesAreBookedAsTheyGoSoALaterFailureKeepsEarlierOnes) {
  const std::string second = StrokeCommand(Can(1)->DispenseColorant(UV_DISPENSE, 25000.0 / 3));
  mub->Queue(second.c_str(), "16|0");
  mub->Queue(second.c_str(), "16|40");
  TDispenseCanister line(logic.get());
  EXPECT_THROW(line.Execute(Can(1), dtDispense, 25000), EDispenserCommand);
  EXPECT_EQ(LevelOnDisk(1), static_cast<int>(std::lround(500000 - 25000.0 / 3)));
}

}  // namespace
