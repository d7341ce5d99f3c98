// The canister model: reading the dispenser, levels and circuit files, the "Note" marker, the
// colour look-ups, the level rules, the fixed step ratio, saving and the shipped demo files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "DispenserComponents.h"
#include "Dispenser.h"
#include "IniFile.h"
#include "InterfaceCodes.h"
#include "common/TempDir.h"

namespace {

// One canister section set with pump and curve; a level of -2 leaves the key out.
std::string CanisterText(int n, const std::string& code, const std::string& name, int size, int minLevel,
                         int warnLevel) {
  const std::string s = std::to_string(n);
  std::string t = "[canister_" + s + "]\n";
  if (size != -2) t += "Size=" + std::to_string(size) + "\n";
  if (minLevel != -2) t += "MinLevel=" + std::to_string(minLevel) + "\n";
  if (warnLevel != -2) t += "WarnLevel=" + std::to_string(warnLevel) + "\n";
  t += "[colorant_" + s + "]\nCode=" + code + "\nName=" + name + "\nDensity_gL=1200\nColor=255\n";
  t += "[pump_" + s + "]\nSUCK_SPEED=2500\nDISP_SPEED=2500\nDISP_DELAY=0\nDRIP_DELAY=0\n";
  t += "PURGE_SUCK_SPEED=3000\nPURGE_DISP_SPEED=2000\nPURGE_DISP_DELAY=0\nPURGE_DRIP_DELAY=0\nMAX_STEPS=4800\n";
  t += "[pumpcurve_" + s + "]\nupdated=01-12-2026\n1000=6000\n2000=12500\n";
  return t;
}

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disp = dir.File("Shop1.ini");
    levels = dir.File("Shop1.levels");
    circuits = dir.File("ConfigCircuits.ini");
    SetModelLogSink([this](int type, const std::string& src, const std::string& msg) {
      log.push_back(std::to_string(type) + "|" + src + "|" + msg);
    });
  }
  void TearDown() override { SetModelLogSink({}); }

  // Eight canisters: 1..4 "K1", "Y2", "R3", "K1"; 5..8 "W5".."W8" by name "White 5".. .
  void WriteEight(const std::string& levelsText) {
    std::string t = "[canisters]\nCount=8\n[General]\nrefillfactor=90\nPREF_PURGE_STEPS=92\n";
    const char* codes[] = {"K1", "Y2", "R3", "K1", "W5", "W6", "W7", "W8"};
    for (int i = 1; i <= 8; ++i)
      t += CanisterText(i, codes[i - 1], std::string("Name ") + codes[i - 1], 1000, 100, 200);
    TTempDir::Write(disp, t);
    TTempDir::Write(levels, levelsText);
  }
  std::unique_ptr<TCanisters> Load(int variant = 4) { return CreateIniBased<TCanisters>(disp, variant); }
  static std::vector<int> Order(const TCanisters& list) {
    std::vector<int> ids;
    for (const auto& c : list) ids.push_back(c->Id());
    return ids;
  }

  TTempDir dir;
  std::string disp, levels, circuits;
  std::vector<std::string> log;
};

TEST_F(ModelTest, ReadsCanistersColorantsAndLevels) {
  WriteEight("[canister_1]\nAmount=500\nNote=x\n[canister_2]\nAmount=750\n[canister_5]\nAmount=\n");
  auto list = Load();
  ASSERT_EQ(list->Count(), 8);
  TCanister* c1 = list->FindByID(1);
  ASSERT_NE(c1, nullptr);
  EXPECT_EQ(c1->MaxLevel_uL(), 1000);
  EXPECT_EQ(c1->MinLevel_uL(), 100);
  EXPECT_EQ(c1->WarningLevel_uL(), 200);
  EXPECT_EQ(c1->Amount_uL(), 500);
  EXPECT_EQ(c1->RefillFactor(), 90);
  EXPECT_EQ(c1->Colorant()->Code(), "K1");
  EXPECT_EQ(c1->Colorant()->Density(), 1200);
  EXPECT_EQ(c1->Colorant()->GetColor(), 255);
  EXPECT_TRUE(c1->Colorant()->PumpCurve()->Valid());
  EXPECT_TRUE(c1->IniValid());
  EXPECT_EQ(c1->FormattedDescription(), "K1 (Name K1)");
  EXPECT_EQ(list->FindByID(9), nullptr);
  // Absent amounts are written back at once as "not set", with the marker.
  TMemIniFile lv(levels);
  EXPECT_FALSE(lv.ValueExists("canister_1", "Note"));
  EXPECT_EQ(lv.ReadInteger("canister_3", "Amount", 0), -1);
  EXPECT_EQ(lv.ReadString("canister_3", "Note", ""), "Changed by application");
  EXPECT_EQ(list->FindByID(3)->Amount_uL(), -1);
  EXPECT_EQ(list->FindByID(5)->Amount_uL(), -1);
  EXPECT_EQ(lv.ReadInteger("canister_5", "Amount", 0), -1);
}

TEST_F(ModelTest, MissingCountIsAConfigurationError) {
  TTempDir::Write(disp, "[General]\nrefillfactor=100\n");
  try {
    Load();
    FAIL() << "no error";
  } catch (const EDispenserConfig& e) {
    EXPECT_EQ(e.ErrorCode(), E_CONFIG_ERROR);
  }
}

TEST_F(ModelTest, OldCountSectionIsMigrated) {
  TTempDir::Write(disp, "[canister]\nCount=2\n" + CanisterText(1, "A", "A", 10, 1, 2) + CanisterText(2, "B", "B", 10, 1, 2));
  auto list = Load();
  EXPECT_EQ(list->Count(), 2);
  TMemIniFile f(disp);
  EXPECT_FALSE(f.SectionExists("canister"));
  EXPECT_EQ(f.ReadInteger("canisters", "Count", 0), 2);
}

TEST_F(ModelTest, RereadKeepsCanisterObjectsWhenTheCountIsUnchanged) {
  WriteEight("");
  auto list = Load();
  TCanister* first = list->FindByID(1);
  list->ReadFromIni();
  EXPECT_EQ(list->FindByID(1), first);
  TMemIniFile f(disp);
  f.WriteInteger("canisters", "Count", 3);
  f.UpdateFile();
  list->ReadFromIni();
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Circuits()->Count(), 3);  // the default circuits follow the new list
}

TEST_F(ModelTest, IndexOutsideTheListRaisesCanisterNotAvailable) {
  WriteEight("");
  auto list = Load();
  EXPECT_EQ(list->GetItem(7)->Id(), 8);
  for (int index : {-1, 8}) {
    try {
      list->GetItem(index);
      FAIL() << index;
    } catch (const QivException& e) {
      EXPECT_EQ(e.ErrorCode(), E_CANISTER_NOT_AVAILABLE);
    }
  }
}

TEST_F(ModelTest, NoteMarkerFollowsValidity) {
  std::string t = "[canisters]\nCount=2\n" + CanisterText(1, "A", "Alpha", 1000, 100, 200) +
                  CanisterText(2, "B", "", 1000, 100, -2);
  t += "[canister_1]\nNote=service\n[colorant_1]\nNote=service\n[canister_2]\nNote=keep\n";
  TTempDir::Write(disp, t);
  auto list = Load();
  {
    TMemIniFile f(disp);
    EXPECT_FALSE(f.ValueExists("canister_1", "Note"));
    EXPECT_FALSE(f.ValueExists("colorant_1", "Note"));
    EXPECT_EQ(f.ReadString("canister_2", "Note", ""), "keep");  // invalid on reading: left alone
  }
  TCanister* c2 = list->FindByID(2);
  EXPECT_FALSE(c2->IniValid());  // warning level missing
  EXPECT_EQ(c2->Colorant()->Description(), "B");  // the name was taken from the code
  c2->SaveToIni();
  {
    TMemIniFile f(disp);
    EXPECT_EQ(f.ReadString("canister_2", "Note", ""), "Changed by application");
    EXPECT_EQ(f.ReadString("colorant_2", "Name", ""), "B");
    EXPECT_FALSE(f.ValueExists("colorant_2", "Note"));
  }
  c2->SetWarningLevel_uL(300);
  c2->SaveToIni();
  TMemIniFile f(disp);
  EXPECT_FALSE(f.ValueExists("canister_2", "Note"));
}

TEST_F(ModelTest, LookUpByHashNumber) {
  WriteEight("");
  auto list = Load();
  list->SortOnLevel();
  EXPECT_EQ(list->GetBestCanisterForColor("#3", 1e9)->Id(), 3);
  EXPECT_EQ(Order(*list), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(list->CanisterWithColorCode("#8")->Id(), 8);
  // Out of range or no number: the text is looked up as a code and as a name.
  EXPECT_EQ(list->GetBestCanisterForColor("#9", 0), nullptr);
  EXPECT_EQ(list->GetBestCanisterForColor("#x", 0), nullptr);
  EXPECT_THROW(list->GetBestCanisterForColor("", 0), EModelError);
  EXPECT_THROW(list->CanisterWithColorCode(""), EModelError);
}

TEST_F(ModelTest, BestCanisterByVolumeThenFillFraction) {
  // Canisters 1 and 4 hold "K1": 400 and 900 uL available of 1000 (minimum 100).
  WriteEight("[canister_1]\nAmount=500\n[canister_4]\nAmount=1000\n");
  auto list = Load();
  EXPECT_EQ(list->GetBestCanisterForColor("K1", 500)->Id(), 4);
  EXPECT_EQ(list->GetBestCanisterForColor("K1", 300)->Id(), 4);  // the fuller one first
  EXPECT_EQ(list->GetBestCanisterForColor("K1", 950)->Id(), 4);  // none by volume: first in sort order
  TMemIniFile f(levels);
  EXPECT_EQ(f.ReadInteger("canister_4", "Amount", 0), 1000);
  list->FindByID(4)->SetAmount(150);
  EXPECT_EQ(list->GetBestCanisterForColor("K1", 300)->Id(), 1);
  // The list is left sorted by code.
  EXPECT_EQ(list->GetItem(0)->Colorant()->Code(), "K1");
  list->SortOnId();
  EXPECT_EQ(Order(*list), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(ModelTest, CodeCaseCountsAndTheNameIsTriedOnce) {
  WriteEight("[canister_2]\nAmount=900\n");
  auto list = Load();
  EXPECT_EQ(list->GetBestCanisterForColor("k1", 0), nullptr);
  EXPECT_EQ(list->GetBestCanisterForColor("Name Y2", 10)->Id(), 2);  // found by name
  EXPECT_EQ(list->CanisterWithColorName("Y2")->Id(), 2);            // found by code
  EXPECT_EQ(list->CanisterWithColorName("nothing"), nullptr);
  EXPECT_EQ(list->CanisterWithColorCode("nothing"), nullptr);
  // The guard is cleared after every look-up.
  EXPECT_EQ(list->CanisterWithColorCode("Name R3")->Id(), 3);
}

TEST_F(ModelTest, CircuitLookUpTakesTheFullestMember) {
  WriteEight("[canister_4]\nAmount=400\n[canister_7]\nAmount=900\n[canister_2]\nAmount=1000\n");
  TTempDir::Write(circuits, "[Circuits]\n4=2\n7=2\n2=3\nx=5\n");
  auto list = Load();
  list->SetCircuitFile(circuits);
  EXPECT_EQ(list->Circuits()->Count(), 3);
  EXPECT_EQ(list->GetBestCanisterForColor("$2", 1e9)->Id(), 7);
  list->FindByID(4)->SetAmount(1000);
  EXPECT_EQ(list->CanisterWithColorCode("$2")->Id(), 4);
  EXPECT_EQ(list->CanisterWithColorCode("$3")->Id(), 2);
  EXPECT_EQ(list->CanisterWithColorCode("$9"), nullptr);
  EXPECT_EQ(list->CanisterWithColorCode("$x"), nullptr);
  TCircuitList pairs = list->Circuits()->FindByID(2);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0]->caniterID(), 4);
}

TEST_F(ModelTest, WithoutCircuitFileEveryCanisterIsItsOwnCircuit) {
  WriteEight("");
  auto list = Load();
  EXPECT_EQ(list->CanisterWithColorCode("$5")->Id(), 5);
  TTempDir::Write(circuits, "[Circuits]\n");
  list->SetCircuitFile(circuits);
  EXPECT_EQ(list->Circuits()->Count(), 8);
  EXPECT_EQ(list->CanisterWithColorCode("$6")->Id(), 6);
}

TEST_F(ModelTest, LevelSettersKeepMinimumWarningSizeInOrder) {
  WriteEight("");
  auto list = Load();
  TCanister* c = list->FindByID(1);  // 1000 / 100 / 200
  EXPECT_THROW(c->SetMaxLevel_uL(200), EModelError);
  EXPECT_THROW(c->SetMinLevel_uL(201), EModelError);
  EXPECT_THROW(c->SetWarningLevel_uL(99), EModelError);
  EXPECT_THROW(c->SetWarningLevel_uL(1000), EModelError);
  EXPECT_EQ(c->MaxLevel_uL(), 1000);
  EXPECT_EQ(c->MinLevel_uL(), 100);
  EXPECT_EQ(c->WarningLevel_uL(), 200);
  try {
    c->SetMaxLevel_uL(150);
  } catch (const EModelError& e) {
    EXPECT_STREQ(e.what(), "Maximum Level must be bigger than Warning Level ");
  }
  c->SetMinLevel_uL(200);
  c->SetWarningLevel_uL(999);
  c->SetMaxLevel_uL(1000.5);
  c->SetMaxLevel_uL(0);  // 0 is always accepted
  c->SetMinLevel_uL(0);
  EXPECT_EQ(c->MaxLevel_uL(), 0);
}

TEST_F(ModelTest, AmountBookingRules) {
  WriteEight("[canister_1]\nAmount=100\n");
  auto list = Load();
  TCanister* c = list->FindByID(1);
  c->AddAmount(1000);  // refill factor 90 from "General"
  EXPECT_EQ(c->Amount_uL(), 1000);  // capped at the size
  c->SetAmount(100);
  c->AddAmount(500);
  EXPECT_DOUBLE_EQ(c->Amount_uL(), 550);
  c->AddAmount(-600);  // withdrawals count in full
  EXPECT_EQ(c->Amount_uL(), 0);
  c->AddAmountAbs(300);
  EXPECT_EQ(c->Amount_uL(), 300);
  EXPECT_DOUBLE_EQ(c->AvailableAmount(), 200);
  EXPECT_DOUBLE_EQ(c->Available_Perc(), 0.2);
  EXPECT_DOUBLE_EQ(c->calcContents(), 0.3);
  EXPECT_FALSE(c->isBelowWarningLevel());
  c->SetAmount(200);
  EXPECT_TRUE(c->isBelowWarningLevel());
  list->SetRefillFactor(50);
  c->AddAmount(100);
  EXPECT_EQ(c->Amount_uL(), 250);
  // A canister whose amount was never set starts from 0.
  TCanister* c3 = list->FindByID(3);
  c3->AddAmount(100);
  EXPECT_EQ(c3->Amount_uL(), 50);
  // Without a size the content is not capped (and does not become "not set").
  c3->SetMaxLevel_uL(0);
  c3->SetAmount(5000);
  EXPECT_EQ(c3->Amount_uL(), 5000);
  EXPECT_EQ(c3->calcContents(), 0);
  EXPECT_EQ(c3->Available_Perc(), 0);
}

TEST_F(ModelTest, FixedStepRatio) {
  WriteEight("");
  auto list = Load();
  EXPECT_DOUBLE_EQ(list->PurgeVolume_uL(), 500);
  list->SetPurgeVolume_uL(500);
  EXPECT_EQ(list->PurgeSteps(), 92);
  list->SetPurgeVolume_uL(-3.5);
  EXPECT_EQ(list->PurgeSteps(), -4);  // halves to even
  EXPECT_DOUBLE_EQ(list->PurgeVolume_uL(), -4);
  list->SetMinimumVolume_uL(25);  // 4.6 steps
  EXPECT_EQ(list->MinimumSteps(), 5);
  EXPECT_NEAR(list->MinimumVolume_uL(), 27.173913, 1e-6);
  EXPECT_EQ(list->AirRemovalVolume_uL(), 0);
  list->SetPurgeVolume_uL(20000000);  // 3680000 steps: * 1000 overflows 32 bits
  EXPECT_THROW(list->PurgeVolume_uL(), std::overflow_error);
}

TEST_F(ModelTest, StrokeCommandsOfACanister) {
  WriteEight("");
  auto list = Load();
  TCanister* c = list->FindByID(1);
  EXPECT_EQ(StrokeCommand(c->DispenseColorant(UV_DISPENSE, 9000)), "16|1|1462|2500|2500|0|0");
  EXPECT_EQ(StrokeCommand(c->RecirculateColorant(1000)), "16|0|1000|3000|2000|0|0");
  EXPECT_EQ(log.back(), "0|TCanister|Recirculate 1000.000000 steps. Type: 0");
  EXPECT_NEAR(c->MaxStrokeVol_uL(), 30700, 1e-6);  // 4800 steps on the curve
  c->Colorant()->SetCode("");
  c->Colorant()->SetDescription("");
  try {
    c->DispenseColorant(UV_DISPENSE, 100);
    FAIL();
  } catch (const QivException& e) {
    EXPECT_EQ(e.ErrorCode(), E_NOVALIDCOLORANT_INCANISTER);
  }
}

TEST_F(ModelTest, DescriptionVariants) {
  WriteEight("");
  auto list = Load(1);
  TCanister* c = list->FindByID(5);
  const std::pair<int, std::string> cases[] = {
      {1, "#5"}, {2, "W5"}, {3, "Name W5"}, {4, "W5 (Name W5)"}, {5, "#5 - W5 (Name W5)"}, {0, "#5"}, {9, "#5"}};
  for (const auto& [variant, text] : cases) {
    list->SetColorantDisplayVariant(variant);
    EXPECT_EQ(c->FormatDescription(), text) << variant;
  }
}

TEST_F(ModelTest, SaveAndReloadKeepsLevelsExactly) {
  WriteEight("[canister_1]\nAmount=500\n");
  auto list = Load();
  TCanister* c = list->FindByID(2);
  c->SetMaxLevel_uL(2500000);
  c->SetWarningLevel_uL(333333);
  c->SetMinLevel_uL(123457);
  list->FindByID(3)->SetMaxLevel_uL(1000.25);  // a level from a unit conversion
  c->SetAmount(2499999);
  list->FindByID(1)->SetAmount(700.5);  // the levels file holds whole uL, halves to even
  list->SetPurgeVolume_uL(1000);
  list->SetRefillFactor(95.5);
  list->SaveToIni();
  {
    TMemIniFile f(disp);
    EXPECT_EQ(f.ReadString("canister_2", "Size", ""), "2500000");
    EXPECT_EQ(f.ReadString("canister_2", "MinLevel", ""), "123457");
    EXPECT_EQ(f.ReadString("canisters", "count", ""), "8");
  }
  auto back = Load();
  TCanister* b = back->FindByID(2);
  EXPECT_EQ(b->MaxLevel_uL(), 2500000);
  EXPECT_EQ(b->WarningLevel_uL(), 333333);
  EXPECT_EQ(b->MinLevel_uL(), 123457);
  EXPECT_EQ(b->Amount_uL(), 2499999);
  EXPECT_EQ(back->FindByID(3)->MaxLevel_uL(), 1000.25);
  EXPECT_TRUE(back->FindByID(3)->IniValid());
  EXPECT_EQ(back->FindByID(1)->Amount_uL(), 700);
  EXPECT_EQ(back->PurgeSteps(), 184);
  EXPECT_EQ(back->RefillFactor(), 95.5);
  EXPECT_EQ(back->FindByID(5)->RefillFactor(), 95.5);
  EXPECT_TRUE(back->FindByID(2)->Colorant()->PumpCurve()->Valid());
}

TEST_F(ModelTest, CorruptLevelsFileIsReportedAndLeftAsItWas) {
  const char binary[] = "[canister_1]\nAmount=1\0\0\0\0garbage\n";
  const std::string cases[] = {
      std::string("[canister_1]\nAmount=12x5\n"),
      std::string(binary, sizeof binary - 1),
      // Canisters read before the bad one would tidy their entries (note, "not set").
      std::string("[canister_1]\nAmount=500\nNote=x\n[canister_2]\nAmount=75).5\n[Other]tr\nKey=kept\n"),
      std::string("[canister_3]\nAmount=12x5\n"),
  };
  for (const std::string& text : cases) {
    WriteEight(text);
    log.clear();
    try {
      Load();
      FAIL() << "no error";
    } catch (const EDispenserConfig& e) {
      EXPECT_EQ(e.ErrorCode(), E_CONFIG_ERROR);
    }
    EXPECT_EQ(TTempDir::Read(levels), text);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().substr(0, 2), "3|");
    EXPECT_NE(log.back().find("Levels file"), std::string::npos);
  }
}

TEST_F(ModelTest, UnreadableLevelsFileIsReported) {
  WriteEight("");
  std::filesystem::remove(levels);
  std::filesystem::create_directory(levels);  // cannot be read as a file
  EXPECT_THROW(Load(), EDispenserConfig);
  EXPECT_TRUE(std::filesystem::is_directory(levels));
}

TEST_F(ModelTest, FailingSaveLeavesTheOldFiles) {
  WriteEight("[canister_1]\nAmount=500\n");
  auto list = Load();
  const std::string before = TTempDir::Read(disp);
  const std::string levelsBefore = TTempDir::Read(levels);
  list->FindByID(1)->SetAmount(42);
  list->FindByID(1)->SetMaxLevel_uL(2000);
  // A file size limit makes the write of the temporary file fail, also for a privileged user.
  rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_ANY_THROW(list->SaveToIni());
  EXPECT_ANY_THROW(list->FindByID(1)->SaveToIni());
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(TTempDir::Read(disp), before);
  EXPECT_EQ(TTempDir::Read(levels), levelsBefore);
  // Once the disk takes writes again, the save goes through.
  list->SaveToIni();
  EXPECT_EQ(Load()->FindByID(1)->Amount_uL(), 42);
}

// A link another account planted at the levels file or the dispenser file (the folder is shared
// with the station's group) is never written through: the save fails with an error line, the
// file the link points at stays as it was, and the level waits in memory for the next save.
TEST_F(ModelTest, PlantedLinkAtTheLevelsFileIsNotWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another account needs root to make";
  for (const bool atLevels : {true, false}) {
    WriteEight("[canister_1]\nAmount=500\n");
    auto list = Load();
    // Planted while the manager runs.
    const std::string file = atLevels ? levels : disp;
    const std::string victim = dir.File("victim.ini");
    std::filesystem::copy_file(file, victim, std::filesystem::copy_options::overwrite_existing);
    const std::string before = TTempDir::Read(victim);
    std::filesystem::remove(file);
    std::filesystem::create_symlink(victim, file);
    ASSERT_EQ(lchown(file.c_str(), 65534, 65534), 0);
    log.clear();
    list->FindByID(1)->SetAmount(42);
    list->FindByID(1)->SetMaxLevel_uL(2000);
    EXPECT_ANY_THROW(list->SaveToIni()) << atLevels;
    EXPECT_EQ(TTempDir::Read(victim), before) << atLevels;
    EXPECT_TRUE(std::filesystem::is_symlink(file)) << atLevels;
    if (atLevels) {
      EXPECT_GE(PendingLevelCount(levels), 1);  // kept for the next save
      const bool said = std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("3|", 0) == 0 && line.find("a link of another account") != std::string::npos;
      });
      EXPECT_TRUE(said) << (log.empty() ? std::string() : log.back());
    }
    std::filesystem::remove(file);
    std::filesystem::remove(victim);
  }
}

TEST_F(ModelTest, KillDuringSavesLeavesOldOrNewFiles) {
  WriteEight("");
  auto list = Load();
  // The two states the saving process alternates between.
  std::string dispText[2], levelsText[2];
  for (int s = 0; s < 2; ++s) {
    for (const auto& c : *list) {
      c->SetAmount(s == 0 ? 300 : 777);
      c->SetMaxLevel_uL(s == 0 ? 1000 : 1500);
    }
    list->SaveToIni();
    dispText[s] = TTempDir::Read(disp);
    levelsText[s] = TTempDir::Read(levels);
  }
  for (int round = 0; round < 6; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      for (int i = 0;; ++i) {
        for (const auto& c : *list) {
          c->SetAmount(i % 2 == 0 ? 300 : 777);
          c->SetMaxLevel_uL(i % 2 == 0 ? 1000 : 1500);
        }
        list->SaveToIni();
        const char b = 1;
        if (write(fds[1], &b, 1) != 1) _exit(1);
      }
    }
    close(fds[1]);
    // Let the child finish a few saves, then kill it wherever it is.
    char b = 0;
    for (int i = 0; i <= round; ++i) ASSERT_EQ(read(fds[0], &b, 1), 1);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    const std::string d = TTempDir::Read(disp), l = TTempDir::Read(levels);
    EXPECT_TRUE(d == dispText[0] || d == dispText[1]) << round;
    EXPECT_TRUE(l == levelsText[0] || l == levelsText[1]) << round;
  }
}

TEST_F(ModelTest, ShippedDemoFilesAreValid) {
  const char* src = std::getenv("ZARN_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  const std::string demoDir = std::string(src) + "/examples/root/dispensers";
  // Work on a copy: loading writes markers and missing amounts.
  for (const char* name : {"demo.ini", "demo.levels", "ConfigCircuits.ini"})
    std::filesystem::copy_file(demoDir + "/" + name, dir.File(name));
  auto list = CreateIniBased<TCanisters>(dir.File("demo.ini"), 4);
  list->SetCircuitFile(dir.File("ConfigCircuits.ini"));
  ASSERT_EQ(list->Count(), 18);
  std::set<std::string> codes;
  for (int i = 1; i <= 18; ++i) {
    TCanister* c = list->FindByID(i);
    ASSERT_NE(c, nullptr) << i;
    EXPECT_TRUE(c->IniValid()) << i;
    EXPECT_TRUE(c->Colorant()->PumpCurve()->Valid()) << i;
    EXPECT_GE(c->Colorant()->PumpCurve()->Count(), 3) << i;
    EXPECT_GT(c->Amount_uL(), c->MinLevel_uL()) << i;
    EXPECT_LE(c->Amount_uL(), c->MaxLevel_uL()) << i;
    EXPECT_LT(c->MinLevel_uL(), c->WarningLevel_uL()) << i;
    EXPECT_GT(c->Pump()->MaxSteps(), 0) << i;
    // The curve must rise: more steps, more colorant.
    EXPECT_GT(c->Colorant()->VolumeBySteps(2000), c->Colorant()->VolumeBySteps(1000)) << i;
    codes.insert(c->Colorant()->Code());
  }
  EXPECT_GE(codes.size(), 12u);
  // Nothing was marked or written back.
  EXPECT_EQ(TTempDir::Read(dir.File("demo.ini")), TTempDir::Read(demoDir + "/demo.ini"));
  EXPECT_EQ(TTempDir::Read(dir.File("demo.levels")), TTempDir::Read(demoDir + "/demo.levels"));
  EXPECT_NE(list->GetBestCanisterForColor("B", 1000), nullptr);
}

}  // namespace

namespace {
// A file system that refuses to grow files while the object lives (a full disk, as far as the
// manager can tell): the process's file size limit, with the limit signal ignored.
class TFullDisk {
 public:
  TFullDisk() {
    getrlimit(RLIMIT_FSIZE, &m_Old);
    m_Handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = m_Old;
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~TFullDisk() {
    setrlimit(RLIMIT_FSIZE, &m_Old);
    std::signal(SIGXFSZ, m_Handler);
  }

 private:
  struct rlimit m_Old {};
  void (*m_Handler)(int) = nullptr;
};

// Levels file with an amount for every canister: 995 for canister 1, 900 for the others.
std::string AllSet() {
  std::string t;
  for (int i = 1; i <= 8; ++i) t += "[canister_" + std::to_string(i) + "]\nAmount=" + (i == 1 ? "995" : "900") + "\n";
  return t;
}

// A booking that could not be written stays booked for the life of the process: a new list
// read from the disk (a re-initialisation) still has it, and the next save of any level, once
// the disk takes it again, writes it.
TEST_F(ModelTest, BookingThatCouldNotBeWrittenIsKeptAndWrittenLater) {
  WriteEight(AllSet());
  {
    auto list = Load();
    const std::string before = TTempDir::Read(levels);
    TCanister* c = list->FindByID(1);
    c->AddAmountAbs(-15);
    {
      TFullDisk full;
      EXPECT_THROW(c->SaveIniLevel(), EIniFileError);
    }
    EXPECT_EQ(c->Amount_uL(), 980);
    EXPECT_EQ(TTempDir::Read(levels), before);
    EXPECT_EQ(PendingLevelCount(levels), 1);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
      return l.find("Level of canister 1 (980 uL) kept in memory") != std::string::npos;
    }));
  }
  {
    // Re-read while the disk is still full: the booking outranks the disk.
    TFullDisk full;
    auto list = Load();
    EXPECT_EQ(list->FindByID(1)->Amount_uL(), 980);
  }
  // Space again: a booking of another canister takes the kept one along.
  auto list = Load();
  EXPECT_EQ(list->FindByID(1)->Amount_uL(), 980);  // the re-read wrote it already
  list->FindByID(2)->AddAmountAbs(-100);
  list->FindByID(2)->SaveIniLevel();
  EXPECT_EQ(PendingLevelCount(levels), 0);
  TMemIniFile f(levels);
  EXPECT_EQ(f.ReadInteger("canister_1", "Amount", 0), 980);
  EXPECT_EQ(f.ReadInteger("canister_2", "Amount", 0), 800);
}

TEST_F(ModelTest, KeptBookingGoesWithTheNextSaveOfAnyLevel) {
  WriteEight("[canister_1]\nAmount=995\n[canister_2]\nAmount=900\n");
  auto list = Load();
  list->FindByID(1)->AddAmountAbs(-15);
  {
    TFullDisk full;
    EXPECT_THROW(list->FindByID(1)->SaveIniLevel(), EIniFileError);
    list->FindByID(2)->AddAmountAbs(-100);
    EXPECT_THROW(list->FindByID(2)->SaveIniLevel(), EIniFileError);
    EXPECT_EQ(PendingLevelCount(levels), 2);
  }
  // The whole list saved (the configuration window) writes both.
  list->SaveToIni();
  EXPECT_EQ(PendingLevelCount(levels), 0);
  auto back = Load();
  EXPECT_EQ(back->FindByID(1)->Amount_uL(), 980);
  EXPECT_EQ(back->FindByID(2)->Amount_uL(), 800);

  // A kept booking that its own canister's next save wrote is not written again later over a
  // newer amount.
  {
    TFullDisk full;
    back->FindByID(1)->AddAmountAbs(-15);
    EXPECT_THROW(back->FindByID(1)->SaveIniLevel(), EIniFileError);
  }
  back->FindByID(1)->AddAmountAbs(-15);
  back->FindByID(1)->SaveIniLevel();
  back->FindByID(2)->SaveIniLevel();
  EXPECT_EQ(Load()->FindByID(1)->Amount_uL(), 950);
}
}  // namespace
