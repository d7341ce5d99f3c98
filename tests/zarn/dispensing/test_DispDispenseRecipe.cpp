// Recipe dispensing and the formula check: level checks, cans, lines, the dispense log, and a
// recipe command through the controller that the operator aborts in the middle.
#include <fstream>

#include "DispFixture.h"
#include "DispenseJournal.h"
#include "DispenseLog.h"

using namespace disptest;

namespace {

Strings FileLines(const std::string& path) {
  Strings out;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

class RecipeTest : public DispFixture {
 protected:
  void SetUp() override {
    DispFixture::SetUp();
    // The operator takes every can away as soon as asked.
    view->OnProgress = [this](const TProgressInfoRec& r, const IPromptView::TPressEvent& press) {
      if ((r.iMsgCode == P_REMOVE_CAN_TEXT || r.iMsgCode == P_REMOVE_GENERAL_CAN_TEXT) && press) press(lbOK);
      if (OnProgress) OnProgress(r, press);
    };
  }
  std::unique_ptr<TRecipe> MakeRecipe(const std::vector<std::pair<std::string, double>>& lines, int cans,
                                      TDispenseType type = dtDispense) {
    auto r = std::make_unique<TRecipe>(logic->Settings());
    r->SetCans(cans);
    r->SetDispenseType(type);
    r->SetProductKey("Acryl");
    r->SetBaseKey("Base P");
    for (const auto& [code, ml] : lines) r->Colorants()->AddColor(code, ml);
    r->Prepare(logic->Dispenser()->RecipeSource());
    return r;
  }
  // Stroke lines per canister number (from the move that precedes each stroke).
  std::map<int, int> StrokesPerCanister() const {
    std::map<int, int> out;
    int current = 0;
    for (const auto& s : mub->Sent()) {
      if (s.rfind("7|", 0) == 0) {
        // 7|direction|canister|type|times
        const auto a = s.find('|', 2);
        current = std::stoi(s.substr(a + 1, s.find('|', a + 1) - a - 1));
      }
      if (s.rfind("16|", 0) == 0) ++out[current];
    }
    return out;
  }
  std::string LogFile() const { return root + "Log/DispenseLog.txt"; }
  std::string ShadowFile() const { return root + "Log/DispenseLog Shadow.txt"; }

  std::function<void(const TProgressInfoRec&, const IPromptView::TPressEvent&)> OnProgress;
};

TEST_F(RecipeTest, TwoCansOfThreeColorantsAreDispensedBookedAndLogged) {
  auto recipe = MakeRecipe({{"C1", 12}, {"C3", 2.5}, {"C2", 0.8}}, 2);
  opsPtr->DispenseRecipe(*recipe);
  EXPECT_EQ(recipe->DispensedCans(), 2);
  const auto strokes = StrokesPerCanister();
  EXPECT_EQ(strokes.at(1), 4);  // 12000 uL: 2 strokes per can
  EXPECT_EQ(strokes.at(2), 2);
  EXPECT_EQ(strokes.at(3), 2);
  EXPECT_EQ(LevelOnDisk(1), 500000 - 24000);
  EXPECT_EQ(LevelOnDisk(2), 500000 - 1600);
  EXPECT_EQ(LevelOnDisk(3), 500000 - 5000);
  for (const auto& line : *recipe->Colorants()) EXPECT_TRUE(line->DispensedOk()) << line->Code();
  // Dispensed in canister order, can placed and removed for each can.
  // The recipe has no description text (no command's recipe): the general remove-can text,
  // never "... for ." with an empty name.
  EXPECT_EQ(view->Count(P_REMOVE_GENERAL_CAN_TEXT, piShow), 2);
  EXPECT_EQ(view->Count(P_REMOVE_CAN_TEXT, piShow), 0);
  const Strings log = FileLines(LogFile());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("3;\"C1\";12,00000;\"C2\";0,80000;\"C3\";2,50000"), std::string::npos) << log[0];
  EXPECT_EQ(log[0].back(), '\r');  // CR LF ended
  EXPECT_EQ(FileLines(ShadowFile()).size(), 1u);
}

// While the strokes go out the journal beside the levels file tells what was sent and booked;
// the recipe's normal end removes it.
TEST_F(RecipeTest, TheJournalFollowsEveryStrokeAndGoesWithTheRecipe) {
  const std::string journal = root + "dispensers/test" + JOURNAL_EXTENSION;
  std::vector<std::string> seen;  // the journal's strokes at each dispensing message
  OnProgress = [&](const TProgressInfoRec& r, const IPromptView::TPressEvent&) {
    if (r.iMsgCode != P_PROCES_DISPENSE_COLOR) return;
    TJournalContent c;
    if (!TJournalContent::Parse(TTempDir::Read(journal), c)) {
      seen.push_back("?");
      return;
    }
    std::string states;
    for (const auto& st : c.Strokes) states += static_cast<char>(st.State);
    seen.push_back(c.CanName + ":" + std::to_string(c.CansDone) + ":" + states);
  };
  auto recipe = MakeRecipe({{"C1", 12}, {"C2", 0.8}}, 2);
  opsPtr->DispenseRecipe(*recipe);
  // Canister 1 takes two strokes per can, canister 2 one; a new can starts a new list.
  const std::string can = recipe->Can()->Name();
  // A booking as sent reaches the disk with the next stroke.
  EXPECT_EQ(seen, (std::vector<std::string>{can + ":0:", can + ":0:S", can + ":0:CS", can + ":1:", can + ":1:S",
                                            can + ":1:CS"}));
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_EQ(FileLines(LogFile()).size(), 1u);
}

// A journal left by a manager that stopped in the middle of a stroke: the stroke is booked, the
// recipe logged as interrupted and the operator told once; in silent mode only the log tells.
TEST_F(RecipeTest, AnInterruptedRecipeIsSettledAndTheOperatorToldOnce) {
  const std::string journal = root + "dispensers/test" + JOURNAL_EXTENSION;
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    SetSetting([&](TZarnSettings& s) { s.SetSilentMode(silent); });
    view->Seen.clear();
    const int before = static_cast<int>(Can(3)->Amount_uL());
    {
      TDispenseJournal j(journal);
      j.Begin("Can 7", "Acryl", "Base P", "Blue", "LINE", "SHADOW");
      j.StrokeSent(3, "C3", 2500, before, true);
    }
    opsPtr->RecoverInterruptedCommand();
    opsPtr->RecoverInterruptedCommand();  // nothing left: nothing more
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(LevelOnDisk(3), before - 2500);
    EXPECT_EQ(Can(3)->Amount_uL(), before - 2500);
    int told = 0;
    for (const auto& v : view->Seen)
      if (v.Type == piDlg && v.Text.find("The last recipe was interrupted: can \"Can 7\"") != std::string::npos &&
          v.Text.find("C3 2.500 mL") != std::string::npos) {
        ++told;
        EXPECT_EQ(v.DlgType, lmtWarning);
      }
    EXPECT_EQ(told, silent ? 0 : 1);
  }
  const Strings log = FileLines(LogFile());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "LINE;\"INTERRUPTED\";1;\"C3\";2,50000\r");
}

TEST_F(RecipeTest, LevelBelowMinimumAfterTheRecipeAsksForARefill) {
  Can(2)->SetAmount(12000);  // 2000 above the minimum level of 10000
  auto recipe = MakeRecipe({{"C2", 5}}, 1);
  view->Answers = {lbAbort};
  EXPECT_THROW(opsPtr->DispenseRecipe(*recipe), EDispenserAbort);
  EXPECT_EQ(view->Count(E_COLORANT_DROPS_BELOW_MINIMUM_LEVEL, piDlg), 1);
  EXPECT_TRUE(Strokes().empty());
  // The recipe ended with an abort: its line still reaches the dispense log.
  EXPECT_EQ(FileLines(LogFile()).size(), 1u);
}

TEST_F(RecipeTest, RefillFromTheLevelCheckBooksTheDefaultAmountAndGoesOn) {
  Can(2)->SetAmount(12000);
  auto recipe = MakeRecipe({{"C2", 5}}, 1);
  opsPtr->DispenseRecipe(*recipe);  // OK: refill 1 L (the stand-in's proposal), then dispense
  EXPECT_EQ(LevelOnDisk(2), 1000000 - 5000);  // the refill stops at the canister's size
  EXPECT_EQ(recipe->DispensedCans(), 1);
  // The refill was logged in the refill log beside the dispenser file.
  EXPECT_EQ(FileLines(root + "dispensers/test_refill.csv").size(), 1u);
}

TEST_F(RecipeTest, AmountTheCanisterCanNeverHoldFails) {
  auto recipe = MakeRecipe({{"C1", 995}}, 1);  // size 1000000 - minimum 10000 < 995000
  try {
    opsPtr->DispenseRecipe(*recipe);
    FAIL() << "no error";
  } catch (const EZarnInterface& e) {
    EXPECT_EQ(e.ErrorCode(), E_MAX_DISENSE_AMOUNT);
  }
}

TEST_F(RecipeTest, SilentModeRaisesTheLevelErrorWithoutAsking) {
  SetSetting([](TZarnSettings& s) { s.SetSilentMode(true); });
  Can(2)->SetAmount(12000);
  auto recipe = MakeRecipe({{"C2", 5}}, 1);
  try {
    opsPtr->DispenseRecipe(*recipe);
    FAIL() << "no error";
  } catch (const EZarnInterface& e) {
    EXPECT_EQ(e.ErrorCode(), E_COLORANT_DROPS_BELOW_MINIMUM_LEVEL);
  }
  EXPECT_EQ(view->Count(E_COLORANT_DROPS_BELOW_MINIMUM_LEVEL, piDlg), 0);
}

TEST_F(RecipeTest, PurgeRecipeNeedsNoCanRemovalAndRetriesAValveError) {
  auto recipe = MakeRecipe({{"C1", 0.5}, {"C2", 0.5}}, 1, dtPurge);
  const std::string first = StrokeCommand(Can(1)->DispenseColorant(UV_PURGE, 500));
  mub->Queue(first.c_str(), "16|24");
  opsPtr->DispenseRecipe(*recipe);
  EXPECT_EQ(StrokesPerCanister().at(1), 2);  // tried once more
  EXPECT_EQ(StrokesPerCanister().at(2), 1);
  EXPECT_EQ(view->Count(P_REMOVE_CAN_TEXT, piShow), 0);
  EXPECT_EQ(view->Count(P_REMOVE_GENERAL_CAN_TEXT, piShow), 0);
  EXPECT_EQ(LevelOnDisk(1), 500000 - 500);
}

TEST_F(RecipeTest, NegativePurgePreferenceOpensAndClosesTheValveOnly) {
  Facade().Canisters()->SetPurgeVolume_uL(-3);
  auto recipe = MakeRecipe({{"C1", 0}}, 1, dtPurge);
  opsPtr->DispenseRecipe(*recipe);
  EXPECT_TRUE(Strokes().empty());
  EXPECT_EQ(CountSent("13|1"), 3);
  EXPECT_EQ(CountSent("13|0"), 3);
  EXPECT_EQ(CountSent("13|2"), 1);
  EXPECT_EQ(LevelOnDisk(1), 500000);
}

TEST_F(RecipeTest, FormulaCheckRaisesSilentlyAndMovesNothing) {
  Can(3)->SetAmount(20000);
  auto recipe = MakeRecipe({{"C3", 4}}, 2);  // 2 cans of 4000 uL leave 12000, above the minimum
  try {
    opsPtr->FormulaCheck(*recipe);
  } catch (const EZarnInterfaceSilent& e) {
    FAIL() << "one can's worth of 4000 fits: " << e.Message();
  }
  auto big = MakeRecipe({{"C3", 4}}, 3);
  big->SetCans(3);  // 3 cans leave 8000, below the minimum of 10000
  try {
    opsPtr->FormulaCheck(*big);
    FAIL() << "no error";
  } catch (const EZarnInterfaceSilent& e) {
    EXPECT_EQ(e.ErrorCode(), E_COLORANT_DROPS_BELOW_MINIMUM_LEVEL);
  }
  EXPECT_TRUE(mub->Sent().empty());
  EXPECT_TRUE(view->Seen.empty());
}

// ---- through the controller's command loop -----------------------------------------------

TEST_F(RecipeTest, AbortInTheMiddleOfARecipeGivesResult2WithLevelsBookedUpToTheAbort) {
  int dispensing = 0;
  OnProgress = [&](const TProgressInfoRec& r, const IPromptView::TPressEvent& press) {
    // Abort during the second stroke of the second line: the controller finishes that stroke.
    if (r.iMsgCode == P_PROCES_DISPENSE_COLOR && ++dispensing == 3 && press) press(lbAbort);
  };
  TTempDir::Write(root + "Exchange/Command.dat", "@RUN\r\n@UNT 1 1\r\n@CNT C1 5 C2 12 C3 2\r\n@END\r\n");
  logic->CommandFileTimer();
  EXPECT_FALSE(TTempDir::Exists(root + "Exchange/Command.dat"));
  const std::string result = TTempDir::Read(root + "Exchange/Results.dat");
  EXPECT_NE(result.find("RESULT=2"), std::string::npos) << result;
  EXPECT_EQ(LevelOnDisk(1), 500000 - 5000);   // the first line
  EXPECT_EQ(LevelOnDisk(2), 500000 - 12000);  // both strokes, the last one confirmed after the abort
  EXPECT_EQ(LevelOnDisk(3), 500000);          // never reached
  const Strings log = FileLines(LogFile());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(";0;"), std::string::npos) << log[0];  // no can dispensed
}

TEST_F(RecipeTest, RecipeCommandThroughTheControllerEndsWithResult0AndTheCanCount) {
  TTempDir::Write(root + "Exchange/Command.dat", "@RUN\r\n@UNT 1 1\r\n@LQT 2\r\n@CNT C1 1 C4 2\r\n@END\r\n");
  logic->CommandFileTimer();
  const std::string result = TTempDir::Read(root + "Exchange/Results.dat");
  EXPECT_NE(result.find("RESULT=0"), std::string::npos) << result;
  EXPECT_EQ(LevelOnDisk(1), 500000 - 2000);
  EXPECT_EQ(LevelOnDisk(4), 500000 - 4000);
}

}  // namespace
