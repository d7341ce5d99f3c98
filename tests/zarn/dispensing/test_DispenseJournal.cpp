// The recipe journal on its own: its text and what is refused, each step written whole, and the
// recovery at start-up against a canister list and a dispense log in a scratch folder (booking,
// the interrupted entry, running it twice, a finished recipe, a damaged journal).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DispenseJournal.h"
#include "DispenseLog.h"
#include "DispenserComponents.h"
#include "IniFile.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Builds the four ini sections one canister needs, each suffixed with n and carrying the given
// colorant code; SetUp joins two of them for canisters 1 and 2 under a Count=2 header.
std::string CanisterSections(int n, const std::string& code) {
  const std::string s = std::to_string(n);
  std::string t = "[canister_" + s + "]\nSize=1000000\nMinLevel=10000\nWarnLevel=20000\n";
  t += "[colorant_" + s + "]\nCode=" + code + "\nName=Name " + code + "\nDensity_gL=1000\nColor=0\n";
  t += "[pump_" + s + "]\nSUCK_SPEED=2500\nDISP_SPEED=2500\nDISP_DELAY=0\nDRIP_DELAY=0\nMAX_STEPS=4800\n";
  t += "[pumpcurve_" + s + "]\nupdated=01-12-2026\n1000=6000\n2000=12500\n";
  return t;
}

// Reads in binary mode, so a CR before each LF stays at the end of the line; that is why the
// expected log lines below end in "\r".
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Booked defaults to true; the tests pass false for a recirculated stroke, whose paint went back
// into its canister and is not counted as given to the can.
TJournalStroke Stroke(int canister, const std::string& code, double vol, double before, TJournalStrokeState st,
                      bool booked = true) {
  TJournalStroke s;
  s.Canister = canister;
  s.Code = code;
  s.Volume_uL = vol;
  s.AmountBefore_uL = before;
  s.State = st;
  s.Booked = booked;
  return s;
}

// Every text field holds a character the journal's own syntax uses (quote, pipe, backslash, CR
// LF), so a round trip checks the escaping; the second stroke is sent, unbooked and has a
// fractional amount before.
TJournalContent Sample() {
  TJournalContent c;
  c.CanName = "1L \"tin\"";
  c.Product = "P|1";
  c.Base = "B\\2";
  c.Colour = "Sea\r\nBlue";
  c.LogLine = "\"F\";\"ZARN\";\"P1\";1;\"W1\";1,50000";
  c.ShadowLine = "\"F\";\"ZARN\";\"P1\";2026/12/14 05:00;1;\"W1\";1,50000";
  c.CansDone = 1;
  c.LogAt = 1234;
  c.Strokes = {Stroke(1, "W|1", 1500.25, 500000, jssConfirmed), Stroke(2, "K2", 12500, 400000.5, jssSent, false)};
  return c;
}

TEST(DispenseJournalText, RoundTripsEveryField) {
  const TJournalContent c = Sample();
  TJournalContent back;
  // Parse of Text must give back an equal content; the text is printed when it does not parse.
  ASSERT_TRUE(TJournalContent::Parse(c.Text(), back)) << c.Text();
  EXPECT_EQ(back, c);
  // A finished journal with no strokes is the other shape Text must write and Parse accept.
  TJournalContent finished = c;
  finished.Finished = true;
  finished.Strokes.clear();
  ASSERT_TRUE(TJournalContent::Parse(finished.Text(), back));
  EXPECT_EQ(back, finished);
}

TEST(DispenseJournalText, RefusesWhatIsNotACompleteJournal) {
  const std::string good = Sample().Text();
  auto withoutLine = [&](const std::string& start) {
    std::string t = good;
    // Each start given begins with a line feed, so +1 lands on the key and the erase runs to that
    // line's own line feed. For "\nLog=" this drops "Log=...\n" and keeps the line before it
    // whole.
    const size_t at = t.find(start) + 1;
    t.erase(at, t.find('\n', at) + 1 - at);
    return t;
  };
  // Only the first occurrence of from is replaced, so each case changes one spot of the good text.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"other header", replaced(JOURNAL_HEADER, "ZARN JOURNAL 2")},
      {"cut before the end line", good.substr(0, good.size() - 4)},
      {"no line feed after the end line", good.substr(0, good.size() - 1)},
      {"no log line", withoutLine("\nLog=")},
      {"key twice", replaced("Cans=1\n", "Cans=1\nCans=2\n")},
      {"unknown key", replaced("Cans=1\n", "Cans=1\nExtra=1\n")},
      {"bad escape", replaced("Base=B\\\\2", "Base=B\\x2")},
      {"negative can count", replaced("Cans=1", "Cans=-1")},
      {"stroke state unknown", replaced("|0|S|K2", "|0|X|K2")},
      {"stroke volume not a number", replaced("12500|", "12,5|")},
      {"stroke short", replaced("|0|S|K2", "|0")},
      {"finished not a flag", replaced("Finished=0", "Finished=yes")},
  };
  // Each case is one change to a complete journal, and Parse must refuse all of them; the case
  // name and text are printed on failure.
  for (const auto& c : cases) {
    TJournalContent out;
    EXPECT_FALSE(TJournalContent::Parse(c.text, out)) << c.what << "\n" << c.text;
  }
}

TEST(DispenseJournalText, InterruptedLineAddsWhatTheCanReceived) {
  const std::vector<TJournalStroke> strokes = {
      Stroke(1, "W1", 1500, 0, jssConfirmed), Stroke(2, "K2", 250, 0, jssConfirmed),
      Stroke(1, "W1", 1000, 0, jssConfirmed),
      Stroke(3, "R3", 700, 0, jssRefused),              // never reached the machine
      Stroke(4, "Y4", 900, 0, jssConfirmed, false)};    // recirculated: back into the canister
  // W1 appears twice, 1500 + 1000 = 2500 uL, written as "2,50000"; K2's 250 gives "0,25000".
  // Refused R3 and unbooked Y4 are left out, so the count is 2. An empty list gives a count of 0
  // and no pairs.
  EXPECT_EQ(InterruptedLogLine("L", strokes), "L;\"INTERRUPTED\";2;\"W1\";2,50000;\"K2\";0,25000");
  EXPECT_EQ(InterruptedLogLine("L", {}), "L;\"INTERRUPTED\";0");
}

// Each test gets a scratch folder with a two-canister dispenser file, its levels file and the
// journal and log paths derived from them.
class DispenseJournalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    disp = dir.File("demo.ini");
    std::string t = "[canisters]\nCount=2\n[General]\nrefillfactor=100\n";
    t += CanisterSections(1, "W1") + CanisterSections(2, "K2");
    TTempDir::Write(disp, t);
    // The starting amounts 500000 and 400000 are what the recovery tests compare the levels
    // against.
    TTempDir::Write(LevelsFileOf(disp), "[canister_1]\nAmount=500000\n[canister_2]\nAmount=400000\n");
    // The journal path is derived from the levels file; the first file test checks that it comes
    // out as demo.journal.
    journalFile = TDispenseJournal::FileOf(LevelsFileOf(disp));
    logFile = dir.File("Log/DispenseLog.txt");
  }
  std::unique_ptr<TCanisters> Load() { return CreateIniBased<TCanisters>(disp, 4); }
  // Reads the level back from the levels file on disk, with -99 when the key is missing.
  int Level(int nr) const {
    return TMemIniFile(LevelsFileOf(disp)).ReadInteger("canister_" + std::to_string(nr), "Amount", -99);
  }
  // Fails the test if the journal on disk does not parse, and returns an empty content then.
  TJournalContent OnDisk() const {
    TJournalContent c;
    EXPECT_TRUE(TJournalContent::Parse(TTempDir::Read(journalFile), c));
    return c;
  }
  // A recipe cut off after the second stroke was sent: stroke 1 (1.5 mL of W1) booked, stroke 2
  // (0.5 mL of K2) sent only.
  void CutOffJournal() {
    TDispenseJournal j(journalFile);
    j.Begin("can A", "P1", "B1", "Blue", "LINE", "SHADOW");
    j.StrokeSent(1, "W1", 1500, 500000, true);
    // The levels file is set to 500000 − 1500 = 498500 before the confirm, so disk matches a
    // booked stroke 1.
    TTempDir::Write(LevelsFileOf(disp), "[canister_1]\nAmount=498500\n[canister_2]\nAmount=400000\n");
    j.StrokeConfirmed(1500);
    // Only sent, so recovery has to book 500 from canister 2: 400000 − 500 = 399500.
    j.StrokeSent(2, "K2", 500, 400000, true);
  }

  TTempDir dir;
  std::string disp, journalFile, logFile;
};

TEST_F(DispenseJournalFiles, EveryStepIsOnDiskAndTheEndRemovesIt) {
  EXPECT_EQ(fs::path(journalFile).filename(), "demo.journal");
  TDispenseJournal j(journalFile);
  j.Begin("can A", "P1", "B1", "Blue", "LINE", "SHADOW");
  EXPECT_EQ(OnDisk(), j.Content());
  j.StrokeSent(1, "W1", 1500, 500000, true);
  // A sent stroke reaches disk at once.
  EXPECT_EQ(OnDisk().Strokes.back().State, jssSent);
  j.StrokeConfirmed(1500);  // booked as sent: on disk with the next step
  EXPECT_EQ(OnDisk().Strokes.back().State, jssSent);
  j.StrokeSent(2, "K2", 500, 400000, true);
  ASSERT_EQ(OnDisk().Strokes.size(), 2u);
  // Stroke 1's confirmed state reached disk with stroke 2's write.
  EXPECT_EQ(OnDisk().Strokes[0].State, jssConfirmed);
  j.StrokeConfirmed(480.5);  // weighed: on disk at once, with the volume booked
  EXPECT_EQ(OnDisk().Strokes.back().State, jssConfirmed);
  EXPECT_EQ(OnDisk().Strokes.back().Volume_uL, 480.5);
  // 400000 − 480.5 = 399519.5 is the amount before the third stroke.
  j.StrokeSent(2, "K2", 500, 399519.5, true);
  // A refusal is written at once.
  j.StrokeRefused();
  EXPECT_EQ(OnDisk().Strokes.back().State, jssRefused);
  // A finished can raises the count and starts an empty stroke list.
  j.CanDone("LINE2", "SHADOW2");
  EXPECT_EQ(OnDisk().CansDone, 1);
  EXPECT_TRUE(OnDisk().Strokes.empty());
  // A 10-byte log: Finish records its size as LogAt, the offset where the final entry goes.
  TTempDir::Write(dir.File("log.txt"), "0123456789");
  j.Finish("FINAL", "FINAL SHADOW", dir.File("log.txt"));
  // The log is removed so the folder count below sees only the dispenser and levels files.
  fs::remove(dir.File("log.txt"));
  EXPECT_TRUE(OnDisk().Finished);
  EXPECT_EQ(OnDisk().LogAt, 10);
  EXPECT_EQ(OnDisk(), j.Content());
  j.Remove();
  EXPECT_FALSE(fs::exists(journalFile));
  j.Remove();  // gone already: nothing to say
  // Nothing but the levels file and the dispenser file is left in the folder (no temporary).
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);

  // With an empty path the journal is kept in memory only; Remove then leaves its content
  // readable.
  TDispenseJournal memoryOnly("");
  memoryOnly.Begin("c", "p", "b", "col", "l", "s");
  memoryOnly.Remove();
  EXPECT_EQ(memoryOnly.Content().CanName, "c");
}

TEST_F(DispenseJournalFiles, NothingLeftBehindMeansNothingToDo) {
  auto list = Load();
  // Without a journal file, Found stays false and neither the log nor the levels are touched.
  const TJournalRecovery r = RecoverDispenseJournal(journalFile, *list, logFile);
  EXPECT_FALSE(r.Found);
  EXPECT_FALSE(fs::exists(logFile));
  EXPECT_EQ(Level(1), 500000);
}

TEST_F(DispenseJournalFiles, TheSentStrokeIsBookedAndTheRecipeLoggedAsInterrupted) {
  CutOffJournal();
  auto list = Load();
  const TJournalRecovery r = RecoverDispenseJournal(journalFile, *list, logFile);
  EXPECT_TRUE(r.Found);
  EXPECT_TRUE(r.Interrupted);
  // Only the sent stroke is booked; stroke 1 was already in the levels file.
  EXPECT_EQ(r.BookedStrokes, 1);
  EXPECT_EQ(Level(1), 498500);
  EXPECT_EQ(Level(2), 399500);
  // The booking also reaches the loaded canister list, not only the file.
  EXPECT_EQ(list->FindByID(2)->Amount_uL(), 399500);
  EXPECT_FALSE(fs::exists(journalFile));
  const std::vector<std::string> lines = Lines(logFile);
  ASSERT_EQ(lines.size(), 1u);
  // The entry lists both strokes of the cut-off recipe in mL, with the mark and a count of 2.
  EXPECT_EQ(lines[0], "LINE;\"INTERRUPTED\";2;\"W1\";1,50000;\"K2\";0,50000\r");
  EXPECT_EQ(Lines(TDispenseLog::ShadowNameOf(logFile)).at(0),
            "SHADOW;\"INTERRUPTED\";2;\"W1\";1,50000;\"K2\";0,50000\r");
  EXPECT_NE(r.Message.find("can A"), std::string::npos) << r.Message;
  // The message gives amounts with a point and three decimals, unlike the log's comma and five.
  EXPECT_NE(r.Message.find("W1 1.500 mL, K2 0.500 mL"), std::string::npos) << r.Message;
  EXPECT_NE(r.Message.find("canister 2 0.500 mL"), std::string::npos) << r.Message;
}

// A crash in the middle of the recovery leaves the journal: the next start books nothing twice
// and writes no second entry, whether the first got as far as the levels file or the log.
TEST_F(DispenseJournalFiles, RecoveringTwiceBooksAndLogsOnce) {
  CutOffJournal();
  // The journal text from before any recovery, kept so it can be replayed.
  const std::string journalText = TTempDir::Read(journalFile);
  // Each replay must end with the same levels, one entry in each log and no journal.
  auto recoverAgain = [&](const std::string& text) {
    TTempDir::Write(journalFile, text);
    auto list = Load();
    const TJournalRecovery r = RecoverDispenseJournal(journalFile, *list, logFile);
    EXPECT_TRUE(r.Interrupted);
    EXPECT_EQ(Level(1), 498500);
    EXPECT_EQ(Level(2), 399500);
    EXPECT_EQ(Lines(logFile).size(), 1u);
    EXPECT_EQ(Lines(TDispenseLog::ShadowNameOf(logFile)).size(), 1u);
    EXPECT_FALSE(fs::exists(journalFile));
  };
  {
    // The first, complete recovery books canister 2 and writes the entry.
    auto list = Load();
    RecoverDispenseJournal(journalFile, *list, logFile);
  }
  // Stopped after the booking, before the entry: the journal as it was, no entry yet.
  fs::remove(logFile);
  fs::remove(TDispenseLog::ShadowNameOf(logFile));
  // The levels already hold the booking, so the replay must not take the 500 uL a second time.
  recoverAgain(journalText);
  // Stopped after the entry, before the journal went: the journal knows where the entry went.
  TJournalContent c;
  ASSERT_TRUE(TJournalContent::Parse(journalText, c));
  // LogAt 0 points at the start of the log, where the earlier entry already sits, so none is
  // added.
  c.LogAt = 0;
  recoverAgain(c.Text());

  // The same recipe cut off the same way once more is a second entry, equal as it may be.
  CutOffJournal();
  auto again = Load();
  RecoverDispenseJournal(journalFile, *again, logFile);
  const std::vector<std::string> lines = Lines(logFile);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], lines[1]);
}

TEST_F(DispenseJournalFiles, AFinishedRecipeOnlyGetsItsMissingEntry) {
  for (bool entryThere : {false, true}) {
    SCOPED_TRACE(entryThere);
    fs::remove(logFile);
    TDispenseJournal j(journalFile);
    j.Begin("can A", "P1", "B1", "Blue", "LINE", "SHADOW");
    j.StrokeSent(1, "W1", 1500, 500000, true);  // its booking failed; the recipe ended with the error
    // The log does not exist yet here, so the recorded offset is that of an empty log.
    j.Finish("FINAL", "FINAL SHADOW", logFile);
    if (entryThere) {  // the manager stopped after the entry, before the journal went
      TDispenseLog log;
      log.SetFileName(logFile);
      log.DoLog("FINAL", "FINAL SHADOW");
    }
    auto list = Load();
    const TJournalRecovery r = RecoverDispenseJournal(journalFile, *list, logFile);
    EXPECT_TRUE(r.Found);
    EXPECT_FALSE(r.Interrupted);
    // A finished journal books nothing, not even its sent stroke, and has no message.
    EXPECT_TRUE(r.Message.empty());
    EXPECT_EQ(r.BookedStrokes, 0);
    EXPECT_EQ(Level(1), 500000);
    // Exactly one entry in both cases: written when missing, not repeated when already there.
    EXPECT_EQ(Lines(logFile), std::vector<std::string>{"FINAL\r"});
    EXPECT_FALSE(fs::exists(journalFile));
  }
}

TEST_F(DispenseJournalFiles, RecirculatedRefusedAndUnknownStrokesAreNotBooked) {
  TDispenseJournal j(journalFile);
  j.Begin("can A", "P1", "B1", "Blue", "LINE", "SHADOW");
  j.StrokeSent(2, "K2", 500, 400000, true);
  j.StrokeRefused();
  // The canister number is unknown to the loaded list.
  j.StrokeSent(9, "X9", 500, 400000, true);  // no such canister any more
  j.StrokeConfirmed(500);
  j.StrokeSent(1, "W1", 800, 500000, false);  // recirculation
  auto list = Load();
  const TJournalRecovery r = RecoverDispenseJournal(journalFile, *list, logFile);
  EXPECT_TRUE(r.Interrupted);
  EXPECT_EQ(r.BookedStrokes, 0);
  EXPECT_EQ(Level(1), 500000);
  EXPECT_EQ(Level(2), 400000);
  // X9 is logged at 0.5 mL though not booked; the refused and the recirculated strokes are left
  // out.
  EXPECT_EQ(Lines(logFile).at(0), "LINE;\"INTERRUPTED\";1;\"X9\";0,50000\r");
}

TEST_F(DispenseJournalFiles, ADamagedJournalIsSetAsideAndNothingBooked) {
  // A header and two keys without the rest of the journal, which Parse refuses.
  TTempDir::Write(journalFile, std::string(JOURNAL_HEADER) + "\nLog=x\nStroke=2|500|400000|1|S|K2\n");
  auto list = Load();
  const TJournalRecovery r = RecoverDispenseJournal(journalFile, *list, logFile);
  EXPECT_TRUE(r.Found);
  EXPECT_FALSE(r.Interrupted);
  EXPECT_EQ(Level(2), 400000);
  EXPECT_FALSE(fs::exists(journalFile));
  // The damaged file is renamed with a ".bad" suffix.
  EXPECT_TRUE(fs::exists(journalFile + ".bad"));
  EXPECT_FALSE(fs::exists(logFile));
}

TEST_F(DispenseJournalFiles, ALinkInPlaceOfTheJournalIsNotFollowed) {
  CutOffJournal();
  const std::string real = dir.File("elsewhere.journal");
  fs::rename(journalFile, real);
  // The journal path is now a link to the real journal.
  fs::create_symlink(real, journalFile);
  auto list = Load();
  const TJournalRecovery r = RecoverDispenseJournal(journalFile, *list, logFile);
  EXPECT_TRUE(r.Found);
  // Not treated as an interrupted recipe, and canister 2 is left unbooked.
  EXPECT_FALSE(r.Interrupted);
  EXPECT_EQ(Level(2), 400000);
  EXPECT_TRUE(fs::exists(real));
}

}  // namespace
