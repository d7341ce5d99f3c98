// Table moves, nozzle cleaning, emptying and refilling a canister, can names and the can
// information file, and the maintenance programs (the morning program's resume point).
#include <fstream>

#include "CanInfo.h"
#include "DispCleanPump.h"
#include "DispEmptyCanister.h"
#include "DispFillCanister.h"
#include "DispFixture.h"
#include "DispMoveDispenser.h"
#include "MaintenancePrograms.h"
#include "uCanUtils.h"

using namespace disptest;

namespace {

// ---- moves --------------------------------------------------------------------------------

using MoveTest = DispFixture;

// The controller answers "8|0" with the reply scripted here, so that query is the only line sent:
// no move command follows and the view records no prompt at all.
TEST_F(MoveTest, CanisterAlreadyAtTheStationCausesNoMoveAndNoMessage) {
  mub->SetDefault("8|0", "8|0|2|1");
  TDispenserMove::MoveDispensePosition(logic.get(), Can(2));
  EXPECT_EQ(mub->Sent(), Strings{"8|0"});
  EXPECT_TRUE(view->Seen.empty());
}

// The expected move line carries canister 3 and changes with the direction preference set here;
// the move opens exactly one progress window and closes it again.
TEST_F(MoveTest, MoveSendsTheStationAndTheDirection) {
  SetSetting([](TZarnSettings& s) { s.SetPreferredMovement(MA_LEFT); });
  TDispenserMove::MoveCleanPosition(logic.get(), Can(3));
  EXPECT_EQ(CountSent("7|1|3|1|0"), 1);
  EXPECT_EQ(view->Count(P_PROCES_POSITION_COLOR, piShow), 1);
  EXPECT_EQ(view->Count(0, piClose), 1);
}

// Queue makes only the first move fail with "7|6"; the Retry answer sends a reboot before the
// second attempt, so the same move line goes out twice and the error dialog shows code 6 once.
TEST_F(MoveTest, FailedMoveAsksRetryRebootsAndMovesAgain) {
  mub->Queue("7|0|2|0|0", "7|6");
  view->Answers = {lbRetry};
  TDispenserMove::MoveDispensePosition(logic.get(), Can(2));
  EXPECT_EQ(view->Count(6, piDlg), 1);
  EXPECT_EQ(view->First(6, piDlg)->Buttons, BTNS_ABORT_RETRY);
  EXPECT_EQ(CountSent("1|1"), 1);  // reboot before the second attempt
  EXPECT_EQ(CountSent("7|0|2|0|0"), 2);
}

// Abort turns the failed move into EDispenserAbort with the user-abort code; the last view event
// is a close, so no window stays open after the throw.
TEST_F(MoveTest, FailedMoveAbortedRaisesUserAbort) {
  mub->Queue("7|0|2|0|0", "7|6");
  view->Answers = {lbAbort};
  try {
    TDispenserMove::MoveDispensePosition(logic.get(), Can(2));
    FAIL() << "no error";
  } catch (const EDispenserAbort& e) {
    EXPECT_EQ(e.ErrorCode(), P_USER_ABORTED);
  }
  EXPECT_EQ(view->Seen.back().Type, piClose);
}

// Initialize runs after the controller is scripted so that the logic reads the machine without a
// table motor; the sent list is cleared so tests count only their own commands.
class HandTurnedTableTest : public DispFixture {
 protected:
  void SetUp() override {
    DispFixture::SetUp();
    ScriptController(1);  // no table motor, no position control
    Facade().Initialize();
    mub->ClearSent();
  }
};

// The prompt names the canister by number and code, "3 (C3)", and neither move sends a move
// command to the controller.
TEST_F(HandTurnedTableTest, OperatorIsAskedToTurnTheTableWithCanisterAndCode) {
  TDispenserMove::MoveCleanPosition(logic.get(), Can(3));
  const auto* q = view->First(P_MTURN_CANISTER_CLEAN, piDlg);
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q->Text.find("3 (C3)"), std::string::npos) << q->Text;
  TDispenserMove::MoveDispensePosition(logic.get(), Can(3));
  EXPECT_EQ(view->Count(P_MTURN_CANISTER_DISPENSE, piDlg), 1);
  EXPECT_EQ(CountSent("7|0|3|1|0"), 0);
}

// With the reply to "4|59|0" scripted as here, moving to the fill position shows nothing to the
// operator.
TEST_F(HandTurnedTableTest, OnePumpNeedsNoPrompt) {
  mub->SetDefault("4|59|0", "4|0|1");
  TDispenserMove::MoveFillPosition(logic.get(), Can(3));
  EXPECT_TRUE(view->Seen.empty());
}

// ---- cleaning -----------------------------------------------------------------------------

using CleanTest = DispFixture;

// The controller is asked for the clean time plus five: 10 s becomes "11|15", followed by "11|0"
// to stop; the move to the brush comes first.
TEST_F(CleanTest, CleanSendsTheTimePlusFiveAndStops) {
  TCleanPump(logic.get()).CleanCanister(Can(2), 10, false);
  EXPECT_EQ(CountSent("7|0|2|1|0"), 1);
  EXPECT_EQ(CountSent("11|15"), 1);
  EXPECT_EQ(CountSent("11|0"), 1);
  EXPECT_EQ(view->Count(P_PROCES_CLEANING_COLOR, piShow), 1);
}

// A zero time sends no command at all, not even a move, although the force flag is set.
TEST_F(CleanTest, ZeroTimeDoesNothingEvenWhenForced) {
  TCleanPump(logic.get()).CleanCanister(Can(2), 0, true);
  EXPECT_TRUE(mub->Sent().empty());
}

// The "7|6" reply to the single move is taken as success here: the all-canisters cleaning window
// is still shown once.
TEST_F(CleanTest, AllNozzlesInOneMoveAcceptCode6) {
  mub->Queue("7|0|1|0|0", "7|6");
  TCleanPump(logic.get()).CleanCanisters(Can(1));
  EXPECT_EQ(view->Count(P_MTURN_ALL_CANISTERS_CLEAN, piShow), 1);
}

// ---- emptying and refilling ----------------------------------------------------------------

class EmptyTest : public DispFixture {
 protected:
  // Only canister 2 gets a custom definition, 300 uL with no minimum; every other canister keeps
  // the default definition.
  TCanisterDef CanisterDefOf(int nr) const override {
    TCanisterDef d;
    if (nr == 2) {
      d.Amount_uL = 300;
      d.Min_uL = 0;
    }
    return d;
  }
  // Remove-can prompts are confirmed with OK as they appear, so emptying runs without queued
  // answers.
  void SetUp() override {
    DispFixture::SetUp();
    view->OnProgress = [](const TProgressInfoRec& r, const IPromptView::TPressEvent& press) {
      if ((r.iMsgCode == P_REMOVE_CAN_TEXT || r.iMsgCode == P_REMOVE_GENERAL_CAN_TEXT) && press) press(lbOK);
    };
  }
};

// Emptying canister 2 ends with a level of 0 although it held only 300 uL, since the strokes
// follow the largest stroke and not the amount.
TEST_F(EmptyTest, EmptiesWithTwoEqualStrokesThenTwoSmallOnes) {
  opsPtr->EmptyCanister(*Can(2));
  const Strings strokes = Strokes();
  ASSERT_EQ(strokes.size(), 4u);
  EXPECT_EQ(StepsOf(strokes[0]), 550);  // 1.1 x 10000 uL in two strokes of 5500
  EXPECT_EQ(StepsOf(strokes[1]), 550);
  for (const auto& s : strokes) EXPECT_EQ(UseOf(s), UV_DISPENSE);
  EXPECT_EQ(LevelOnDisk(2), 0);
  // The dispense log exists but holds nothing.
  EXPECT_TRUE(TTempDir::Exists(root + "Log/DispenseLog.txt"));
  EXPECT_EQ(TTempDir::Read(root + "Log/DispenseLog.txt"), "");
}

using FillTest = DispFixture;

// A refill factor of 95 books 95% of a full 1000000: 200000 + 950000 = 1150000 exceeds 1000000, so
// the level on disk is capped at 1000000.
TEST_F(FillTest, ConfirmedRefillAppliesTheRefillFactorAndIsLogged) {
  Facade().Canisters()->SetRefillFactor(95);
  Can(1)->SetAmount(200000);
  EXPECT_TRUE(TFillCanister::Fill(logic.get(), Can(1), false));
  EXPECT_EQ(LevelOnDisk(1), 200000 + 950000 > 1000000 ? 1000000 : 200000 + 950000);
  EXPECT_EQ(CountSent("7|0|1|2|0"), 1);  // to the fill opening
  EXPECT_EQ(CountSent("13|2"), 1);       // valve to the middle afterwards
  const std::string refill = TTempDir::Read(root + "dispensers/test_refill.csv");
  // The refill file records the amount entered, 1000.00 mL, not the factored amount booked.
  EXPECT_NE(refill.find(",C1,Colorant 1,,1000.00\r\n"), std::string::npos) << refill;  // as entered, in mL
}

// Cancel leaves the fixture's starting level of 500000 untouched.
TEST_F(FillTest, CancelledRefillChangesNothing) {
  view->Answers = {lbCancel};
  EXPECT_FALSE(TFillCanister::Fill(logic.get(), Can(1), false));
  EXPECT_EQ(LevelOnDisk(1), 500000);
}

// Index 5 answers empty, one past the four names; index 6 throws out_of_range and a null list
// throws invalid_argument.
TEST(CanNames, ListAndIndex) {
  Strings names;
  getCanNames(&names);
  EXPECT_EQ(names, (Strings{"can", "cup", "bucket", "container"}));
  EXPECT_EQ(getCanNameByIndex(2), "bucket");
  EXPECT_EQ(getCanNameByIndex(5), "");
  EXPECT_THROW(getCanNameByIndex(6), std::out_of_range);
  EXPECT_THROW(getCanNames(nullptr), std::invalid_argument);
}

// An unknown key answers the caller's default and is written under cans_unknown with a placeholder
// text; the section holds one entry because the malformed key is not written.
TEST(CanInfoFile, KnownKeyAnswersItsTextUnknownKeyIsRecorded) {
  TTempDir d;
  TTempDir::Write(d.File("caninfo.ini"), "[general]\nEnabled=1\n[cans]\nT1=Tin 1 L\n");
  TCanInfo info(d.Path());
  EXPECT_TRUE(info.Enabled());
  EXPECT_EQ(info.getCanInfo("T1", "dflt"), "Tin 1 L");
  EXPECT_EQ(info.getCanInfo("T9", "dflt"), "dflt");
  // A key that would break the file is answered but not written.
  EXPECT_EQ(info.getCanInfo("x=y\n[cans]", "dflt"), "dflt");
  TMemIniFile f(d.File("caninfo.ini"));
  EXPECT_EQ(f.ReadString("cans_unknown", "T9", ""), "\"<NAME>\" <AMOUNT>");
  EXPECT_EQ(f.ReadSection("cans_unknown").size(), 1u);
  EXPECT_EQ(f.ReadString("cans", "T1", ""), "Tin 1 L");
}

// A folder without the file disables the lookup, and every key answers the default.
TEST(CanInfoFile, MissingFileIsDisabled) {
  TTempDir d;
  TCanInfo info(d.Path() + "/nothing");
  EXPECT_FALSE(info.Enabled());
  EXPECT_EQ(info.getCanInfo("T1", "dflt"), "dflt");
}

// ---- maintenance programs -------------------------------------------------------------------

class MorningTest : public DispFixture {
 protected:
  // Eight canisters make the resume point and the reverse cleaning order visible; 920 air-removal
  // steps give 5000 uL strokes.
  int CanisterCount() const override { return 8; }
  std::string ExtraDispenserGeneral() const override { return "PREF_AIR_REMOVAL_STEPS=920\n"; }
  // Canisters purged, in order (from the move that precedes each stroke).
  std::vector<int> Purged() const {
    // The canister comes from the third field of the latest move line: "7|1|8|1|0" gives 8. A
    // stroke is counted only when its canister differs from the last one counted, so several
    // strokes at one canister count once.
    std::vector<int> out;
    int current = 0;
    for (const auto& s : mub->Sent()) {
      if (s.rfind("7|", 0) == 0) {
        const auto a = s.find('|', 2);
        current = std::stoi(s.substr(a + 1, s.find('|', a + 1) - a - 1));
      }
      if (s.rfind("16|", 0) == 0 && (out.empty() || out.back() != current)) out.push_back(current);
    }
    return out;
  }
  // Reads the resume point written to zarn.ini; -1 means the key is absent.
  int ResumePointOnDisk() {
    TMemIniFile f(root + "Zarn/zarn.ini");
    return f.ReadInteger("General", "Morning Program", -1);
  }
};

// The second run starts after the saved canister 4, purges 5 to 8, then resets the resume point to
// 0 and leaves processing off.
TEST_F(MorningTest, InterruptedProgramResumesAfterTheLastPurgedCanister) {
  SetSetting([](TZarnSettings& s) { s.SetCleanTime(0); });
  // The operator aborts while canister 5 is about to be purged: 4 was the last one done, and
  // canister 5's stroke never went out (the abort came with "before dispense").
  view->OnProgress = [](const TProgressInfoRec& r, const IPromptView::TPressEvent& press) {
    if (r.iMsgCode == P_PROCES_PURGING_COLOR && r.sMsg.find("#5") != std::string::npos && press) press(lbAbort);
  };
  EXPECT_THROW(MaintenancePrograms::DoMorningProgram(*logic), EDispenserAbort);
  EXPECT_EQ(Purged(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ResumePointOnDisk(), 4);
  // 500 uL each (92 steps at 184 steps per mL).
  for (int nr = 1; nr <= 4; ++nr) EXPECT_EQ(LevelOnDisk(nr), 500000 - 500) << nr;
  EXPECT_EQ(LevelOnDisk(5), 500000);

  view->OnProgress = nullptr;
  mub->ClearSent();
  MaintenancePrograms::DoMorningProgram(*logic);
  EXPECT_EQ(Purged(), (std::vector<int>{5, 6, 7, 8}));
  EXPECT_EQ(ResumePointOnDisk(), 0);
  EXPECT_FALSE(logic->GetProcessing());
}

// A negative purge volume asks once, sends no stroke and moves each of the 8 valves with "13|1".
TEST_F(MorningTest, NegativePurgeVolumeAsksFirstAndOnlyMovesTheValves) {
  Facade().Canisters()->SetPurgeVolume_uL(-1);
  MaintenancePrograms::DoMorningProgram(*logic);
  EXPECT_EQ(view->Count(0, piDlg), 1);
  EXPECT_TRUE(Strokes().empty());
  EXPECT_EQ(CountSent("13|1"), 8);
}

// A clean time of 2 s is raised to the 5 s minimum, and 5 + 5 gives "11|10" for each of the 8
// canisters; with the left preference the first move goes to canister 8.
TEST_F(MorningTest, CleaningProgramCleansEachCanisterAtLeastFiveSeconds) {
  SetSetting([](TZarnSettings& s) {
    s.SetCleanTime(2);
    s.SetPreferredMovement(MA_LEFT);
  });
  MaintenancePrograms::DoCleanNozzles(*logic);
  EXPECT_EQ(CountSent("11|10"), 8);
  // From the highest canister down.
  const Strings sent = mub->Sent();
  const auto first = std::find_if(sent.begin(), sent.end(), [](const std::string& s) { return s.rfind("7|", 0) == 0; });
  ASSERT_NE(first, sent.end());
  EXPECT_EQ(*first, "7|1|8|1|0");
}

// Only canister 2's purge stroke is answered with "16|40" once; a reset "1|0" follows, all 8
// strokes still go out and no level changes.
TEST_F(MorningTest, AirRemovalErrorOfOneStrokeDoesNotStopTheOthers) {
  const std::string stroke = StrokeCommand(Can(2)->DispenseColorant(UV_PURGE, 5000));
  mub->Queue(stroke.c_str(), "16|40");
  MaintenancePrograms::DoAirRemoval(*logic);
  // 920 steps = 5000 uL per canister, once each; canister 2's error resets and goes on.
  EXPECT_EQ(Strokes().size(), 8u);
  EXPECT_GE(CountSent("1|0"), 1);
  EXPECT_EQ(LevelOnDisk(3), 500000);  // air removal is not booked
}

}  // namespace

namespace {
using CleanRetryTest = DispFixture;

// The first move to the brush fails with "7|40"; Retry moves again and cleaning goes on with 5 + 5
// = "11|10".
TEST_F(CleanRetryTest, FailedMoveToTheBrushRecoversThroughTheMovePrompt) {
  mub->Queue("7|0|2|1|0", "7|40");
  view->Answers = {lbRetry};  // the move's own recovery: Retry (reboot, move again)
  TCleanPump(logic.get()).CleanCanister(Can(2), 5, false);
  EXPECT_EQ(CountSent("11|10"), 1);
}

// Every move fails; the first Abort ends the cleaning at once, so the second queued answer is
// never used and no cleaning command is sent.
TEST_F(CleanRetryTest, AbortAtTheMovePromptIsNotRetried) {
  mub->SetDefault("7|0|2|1|0", "7|40");
  view->Answers = {lbAbort, lbAbort};
  EXPECT_THROW(TCleanPump(logic.get()).CleanCanister(Can(2), 5, false), EDispenserAbort);
  EXPECT_EQ(view->Count(40, piDlg), 1);  // asked once: the abort is not a failed move to retry
  EXPECT_EQ(CountSent("11|10"), 0);
}
}  // namespace
