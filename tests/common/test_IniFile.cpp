// Ini file semantics: typed reads, preserved content, line endings, write-through, atomic saves.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "IniFile.h"
#include "common/TempDir.h"

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  TTempDir tmp;
  std::string path = tmp.File("test.ini");
};

TEST_F(IniFileTest, TypedReadsAcceptHostForms) {
  // The lines use CR LF. Spaces around " -7 " are trimmed. "$1F" and "0x1f" both read as 31.
  // "12abc", and 99999999999 (beyond int), fall back to the default, as does "1.2.3" for floats.
  // "2,5" is accepted as 2.5.
  TTempDir::Write(path,
                  "[General]\r\nDec=42\r\nNeg= -7 \r\nHex1=$1F\r\nHex2=0x1f\r\nBad=12abc\r\nBig=99999999999\r\n"
                  "F1=2.5\r\nF2=2,5\r\nF3=-1.25e3\r\nFBad=1.2.3\r\nB1=1\r\nB0=0\r\nBT=true\r\nBF=False\r\nB2=2\r\nBX=yes\r\n");
  TIniFile ini(path);
  struct {
    const char* key;
    int expected;
  } ints[] = {{"Dec", 42}, {"Neg", -7}, {"Hex1", 31}, {"Hex2", 31}, {"Bad", 5}, {"Big", 5}, {"Missing", 5}};
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("general", c.key, 5), c.expected) << c.key;
  struct {
    const char* key;
    double expected;
  } floats[] = {{"F1", 2.5}, {"F2", 2.5}, {"F3", -1250}, {"FBad", 9.5}, {"Missing", 9.5}};
  for (const auto& c : floats) EXPECT_DOUBLE_EQ(ini.ReadFloat("GENERAL", c.key, 9.5), c.expected) << c.key;
  struct {
    const char* key;
    bool def, expected;
  } bools[] = {{"B1", false, true}, {"B0", true, false}, {"BT", false, true}, {"BF", true, false},
               {"B2", false, true}, {"BX", true, true}, {"BX", false, false}, {"Missing", true, true}};
  for (const auto& c : bools) EXPECT_EQ(ini.ReadBool("General", c.key, c.def), c.expected) << c.key;
  // ReadString returns the stored text, and a missing section gives the default.
  EXPECT_EQ(ini.ReadString("general", "dec", "x"), "42");
  EXPECT_EQ(ini.ReadString("nosection", "dec", "x"), "x");
}

TEST_F(IniFileTest, CaseInsensitiveNamesAndOrder) {
  TTempDir::Write(path, "[Zeta]\nb=1\na=2\n[alpha]\nK=v\n");
  TIniFile ini(path);
  EXPECT_TRUE(ini.SectionExists("ZETA"));
  EXPECT_TRUE(ini.ValueExists("zeta", "B"));
  EXPECT_FALSE(ini.ValueExists("zeta", "c"));
  // Sections and keys come back in file order and with their file spelling, not sorted or
  // case-folded.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Zeta", "alpha"}));
  EXPECT_EQ(ini.ReadSection("zeta"), (std::vector<std::string>{"b", "a"}));
  ini.WriteString("ZETA", "C", "3");
  ini.WriteString("zeta", "B", "10");  // existing key keeps its place and spelling
  // A new key "C" is added at the end of its section with the spelling given by the caller.
  EXPECT_EQ(ini.ReadSectionValues("Zeta"),
            (std::vector<std::pair<std::string, std::string>>{{"b", "10"}, {"a", "2"}, {"C", "3"}}));
}

TEST_F(IniFileTest, CommentsUnknownKeysAndStrayLinesSurviveAWrite) {
  // The text mixes comments, blank lines, a line without '=', and lines after the last key.
  // Rewriting one value must keep all of them.
  const std::string original =
      "; file header\n\n[General]\n; about the key\nKnown=1\nUnknown=keep me\nthis line has no equals\n"
      "[Other]\nX=1\n# trailing comment\nstray tail\n";
  TTempDir::Write(path, original);
  TIniFile ini(path);
  ini.WriteInteger("General", "Known", 2);
  const std::string text = TTempDir::Read(path);
  for (const char* part : {"; file header", "; about the key", "Known=2", "Unknown=keep me",
                           "this line has no equals", "X=1", "# trailing comment", "stray tail"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  // None of the marker text the layer uses for its own bookkeeping may reach the saved file.
  EXPECT_EQ(text.find("zarn-raw"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos) << "LF file must stay LF";
  // The changed key keeps its place ahead of its neighbour, and the sections keep their order.
  EXPECT_LT(text.find("Known=2"), text.find("Unknown=keep me"));
  EXPECT_LT(text.find("[General]"), text.find("[Other]"));
  // A second load and save is stable.
  TIniFile again(path);
  again.WriteInteger("General", "Known", 2);
  // Loading and saving the same value again gives byte-identical text, so saves do not drift.
  EXPECT_EQ(TTempDir::Read(path), text);
}

// The text entry point reads as the file entry point does, and what it saves reads back to the
// same text: repeated saves change nothing, whatever the lines look like.
TEST_F(IniFileTest, TextEntryPointReadsAsTheFileAndSavesAreStable) {
  // A comment line starting with the layer's marker text; the cases below check that such user
  // comments come back as written.
  const std::string marked = std::string(";\x01zarn-raw\x01");
  const std::string cases[] = {
      "[A]\r\nK=1\r\n",
      "; head\n[A]\nK=1\nno equals here\n[B]\n=no key\n# tail\nstray\n",
      // Comments that begin with bytes the layer uses for its own bookkeeping stay as written.
      marked + marked + "\x05Value\nkey3=x\n",
      "[A]\n" + marked + " comment\nK=1\n" + marked + "\n",
      "[A]\nK=1\n" + marked + "tail\n",
      // ... also after blanks: the comment must not come back as an entry "e=".
      "  " + marked + "e=\re=",
      "[A]\nK=1\n\t" + marked + "e=1\nJ=2\n",
      // A lone CR ends a line as CR LF and LF do.
      "[L\r]=\n[A]\nK=1\n",
      "[A]\rK=1\rJ=2\r",
      // Byte-order-mark bytes after a blank first line are text of that line, also after a save.
      "\n\xEF\xBB\xBF[]",
      "\n\xEF\xBB\xBF[S]\nK=1\n",
      // ... and after the file's own mark at the start of a first line that is an entry.
      "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF=\xEF\xBB\xBF=L\r\nA0.9\xC0\xFF\x10\xC0",
  };
  // For each text, loading from the file and SetText must give the same Text(). Parsing that
  // result again must reproduce it exactly, with the same sections and values, so one save reaches
  // a fixed point.
  for (const std::string& text : cases) {
    TTempDir::Write(path, text);
    TMemIniFile fromFile(path);
    TMemIniFile fromText(tmp.File("never-written.ini"));
    ASSERT_TRUE(fromText.SetText(text)) << text;
    const std::string saved = fromText.Text();
    EXPECT_EQ(fromFile.Text(), saved) << text;
    TMemIniFile again(tmp.File("never-written.ini"));
    ASSERT_TRUE(again.SetText(saved)) << text;
    EXPECT_EQ(again.Text(), saved) << text;
    EXPECT_EQ(again.ReadSections(), fromText.ReadSections()) << text;
    for (const std::string& sec : fromText.ReadSections())
      EXPECT_EQ(again.ReadSectionValues(sec), fromText.ReadSectionValues(sec)) << text;
    // Each marker comment line in the input must appear unchanged in the saved text.
    for (const std::string& line : {marked + marked + "\x05Value", marked + " comment", marked + "tail"}) {
      if (text.find(line) == std::string::npos) continue;
      EXPECT_NE(saved.find(line), std::string::npos) << text;
    }
  }
  // Only the file's own mark is taken off: the same bytes again begin the first key's name.
  TMemIniFile twice(tmp.File("never-written.ini"));
  ASSERT_TRUE(twice.SetText("\xEF\xBB\xBF\xEF\xBB\xBFK=1\n"));
  EXPECT_EQ(twice.ReadSectionValues(""), (std::vector<std::pair<std::string, std::string>>{{"\xEF\xBB\xBFK", "1"}}));
  // Text() puts the stripped file mark back, so the output equals the input byte for byte.
  EXPECT_EQ(twice.Text(), "\xEF\xBB\xBF\xEF\xBB\xBFK=1\n");
  TMemIniFile cr(tmp.File("never-written.ini"));
  ASSERT_TRUE(cr.SetText("[A]\rK=1\rJ=2\r"));
  // A lone CR separates entries just as LF does.
  EXPECT_EQ(cr.ReadSectionValues("A"), (std::vector<std::pair<std::string, std::string>>{{"K", "1"}, {"J", "2"}}));
  // SetText and Text work only in memory: the named file is never created.
  EXPECT_FALSE(std::filesystem::exists(tmp.File("never-written.ini")));
  TMemIniFile zero(tmp.File("never-written.ini"));
  // The length 9 includes the zero byte. SetText rejects the text, and the object then refuses to
  // save.
  EXPECT_FALSE(zero.SetText(std::string("[A]\nK=1\0\n", 9)));
  EXPECT_THROW(zero.UpdateFile(), EIniFileError);
}

TEST_F(IniFileTest, LineEndingStyleIsKept) {
  TTempDir::Write(path, "[A]\r\nK=1\r\n");
  TIniFile(path).WriteString("A", "L", "2");
  // A CR LF file stays CR LF, and the appended entry uses the same ending.
  EXPECT_EQ(TTempDir::Read(path), "[A]\r\nK=1\r\nL=2\r\n");

  const std::string fresh = tmp.File("new.ini");
  TIniFile(fresh).WriteString("S", "K", "v");
  // A new file gets CR LF line endings.
  EXPECT_EQ(TTempDir::Read(fresh), "[S]\r\nK=v\r\n");
}

TEST_F(IniFileTest, FloatsAndBoolsAreWrittenPortably) {
  TIniFile ini(path);
  struct {
    double value;
    const char* text;
  } cases[] = {{2.5, "2.5"}, {0.1, "0.1"}, {100000, "100000"}, {-29.57, "-29.57"}, {46000.5, "46000.5"},
               {1e20, "1E+20"}, {0, "0"}};
  for (const auto& c : cases) {
    ini.WriteFloat("F", "v", c.value);
    EXPECT_EQ(ini.ReadString("F", "v", ""), c.text);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("F", "v", -1), c.value);
  }
  ini.WriteBool("F", "b", true);
  // Bools are stored as "1" and "0".
  EXPECT_EQ(ini.ReadString("F", "b", ""), "1");
  ini.WriteBool("F", "b", false);
  EXPECT_EQ(ini.ReadString("F", "b", ""), "0");
}

TEST_F(IniFileTest, WriteThroughVersusMemory) {
  {
    TIniFile ini(path);
    // Each TIniFile write reaches the disk at once, so a fresh object sees it straight away. The
    // deletes below use different case, which still matches.
    ini.WriteString("S", "K", "v");
    EXPECT_EQ(TIniFile(path).ReadString("S", "K", ""), "v");
    ini.DeleteKey("s", "k");
    EXPECT_FALSE(TIniFile(path).ValueExists("S", "K"));
    ini.WriteString("Gone", "K", "v");
    ini.EraseSection("GONE");
    EXPECT_FALSE(TIniFile(path).SectionExists("Gone"));
  }
  TMemIniFile mem(path);
  mem.WriteString("S", "Mem", "1");
  // TMemIniFile keeps changes in memory until UpdateFile.
  EXPECT_FALSE(TIniFile(path).ValueExists("S", "Mem"));
  mem.UpdateFile();
  EXPECT_TRUE(TIniFile(path).ValueExists("S", "Mem"));
}

TEST_F(IniFileTest, BatchedWritesSaveOnceAtTheEnd) {
  TIniFile ini(path);
  // Batches nest: the inner EndUpdate saves nothing, while reads inside the batch already see the
  // pending values. Only the outer EndUpdate writes the file.
  ini.BeginUpdate();
  ini.WriteString("S", "A", "1");
  ini.BeginUpdate();
  ini.WriteString("S", "B", "2");
  ini.EndUpdate();
  EXPECT_FALSE(TTempDir::Exists(path)) << "nothing saved inside the batch";
  EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
  ini.EndUpdate();
  EXPECT_EQ(TIniFile(path).ReadSection("S"), (std::vector<std::string>{"A", "B"}));
}

TEST_F(IniFileTest, TwoWriteThroughObjectsDoNotUndoEachOther) {
  // Both objects hold the same file. The test requires each write-through save to keep entries
  // another object wrote in the meantime, so the final file has A, B and C.
  TIniFile a(path), b(path);
  a.WriteString("S", "A", "1");
  b.WriteString("S", "B", "2");
  a.WriteString("S", "C", "3");
  TIniFile check(path);
  EXPECT_EQ(check.ReadSection("S"), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(IniFileTest, ValuesWithLineBreaksStayOneEntry) {
  TIniFile ini(path);
  ini.WriteString("S", "K", "line1\r\n[Evil]\nX=1");
  TIniFile check(path);
  EXPECT_FALSE(check.SectionExists("Evil"));
  // Each CR and each LF becomes a space, so "\r\n" becomes two spaces and the injected section
  // stays part of the value.
  EXPECT_EQ(check.ReadString("S", "K", ""), "line1  [Evil] X=1");
}

TEST_F(IniFileTest, FailedSaveLeavesOldFileIntact) {
  const std::string original = "[General]\r\nKey=old\r\n";
  TTempDir::Write(path, original);
  TMemIniFile ini(path);
  ini.WriteString("General", "Key", std::string(4096, 'x'));

  // A file size limit makes the write of the temporary file fail, even for root.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // The file size limit binds root too, unlike permissions. Ignoring SIGXFSZ turns the failing
  // write into an error the save can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // 64 bytes fit the original file, but not the 4096-byte value.
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_THROW(ini.UpdateFile(), EIniFileError);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(TTempDir::Read(path), original);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp.Path())) {
    (void)e;
    ++files;
  }
  // Exactly one entry, test.ini, may remain after the failed save.
  EXPECT_EQ(files, 1u) << "temporary file left behind";

  // A write-through object drops the change that did not reach the disk.
  TIniFile wt(path);
  setrlimit(RLIMIT_FSIZE, &small);
  std::signal(SIGXFSZ, SIG_IGN);
  EXPECT_THROW(wt.WriteString("General", "Key", std::string(4096, 'y')), EIniFileError);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  // The write-through object drops the failed value from memory and still reads "old".
  EXPECT_EQ(wt.ReadString("General", "Key", ""), "old");
}

TEST_F(IniFileTest, UnreadableFileIsNeverOverwritten) {
  std::filesystem::create_directory(path);  // exists, but cannot be read as a file
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("S", "K", "def"), "def");
  // A folder under the name makes reads give defaults. Writes raise instead of replacing it, and
  // Reload reports false.
  EXPECT_THROW(ini.WriteString("S", "K", "v"), EIniFileError);
  EXPECT_FALSE(ini.Reload());
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(IniFileTest, FileWithZeroBytesIsReadOnly) {
  // The zero byte makes the whole file unreadable: even K=1 before it gives the default. Writes
  // raise and leave the bytes untouched.
  const std::string corrupt = std::string("[S]\nK=1\nJ=ab") + '\0' + "cd\n";
  TTempDir::Write(path, corrupt);
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("S", "K", "def"), "def");
  EXPECT_THROW(ini.WriteString("S", "K", "2"), EIniFileError);
  EXPECT_EQ(TTempDir::Read(path), corrupt);
}

TEST_F(IniFileTest, MissingFolderRaisesOnWrite) {
  // Reading from a missing folder quietly gives defaults, but writing raises.
  TIniFile ini(tmp.File("no/such/dir.ini"));
  EXPECT_EQ(ini.ReadInteger("S", "K", 3), 3);
  EXPECT_THROW(ini.WriteInteger("S", "K", 1), EIniFileError);
}

TEST_F(IniFileTest, ReloadDropsUnsavedChanges) {
  TTempDir::Write(path, "[S]\nK=1\n");
  TMemIniFile mem(path);
  mem.WriteString("S", "K", "2");
  // Reload returns true when the file was read, and it discards the unsaved "2".
  EXPECT_TRUE(mem.Reload());
  EXPECT_EQ(mem.ReadString("S", "K", ""), "1");
}

}  // namespace

// Exchange-folder files: a link under the name is neither read nor written through, and a file
// larger than any exchange file is not read; a settings file behind a link keeps its place.
TEST(IniFileLinks, ExchangeModeReplacesLinksSettingsModeFollowsThem) {
  TTempDir tmp, elsewhere;
  const std::string target = elsewhere.File("target.ini");
  const std::string name = tmp.File("name.ini");
  // The same steps run in both modes. ilFollow reads and writes through the link into the target.
  // ilExchange ignores the link's content and replaces the link with a regular file that holds
  // only the new entry, leaving the target as it was.
  for (TIniLinks mode : {ilFollow, ilExchange}) {
    std::filesystem::remove(name);
    TTempDir::Write(target, "[S]\r\nOld=1\r\n");
    std::filesystem::create_symlink(target, name);
    TMemIniFile ini(name, mode);
    EXPECT_EQ(ini.ReadString("S", "Old", ""), mode == ilFollow ? "1" : "");
    ini.WriteString("S", "New", "2");
    ini.UpdateFile();
    if (mode == ilFollow) {
      EXPECT_TRUE(std::filesystem::is_symlink(name));
      EXPECT_NE(TTempDir::Read(target).find("New=2"), std::string::npos);
    } else {
      EXPECT_FALSE(std::filesystem::is_symlink(name));
      EXPECT_EQ(TTempDir::Read(target), "[S]\r\nOld=1\r\n");
      EXPECT_EQ(TTempDir::Read(name), "[S]\r\nNew=2\r\n");
    }
  }
  TTempDir::Write(name, "[S]\r\nA=1\r\n");
  // One byte past MAX_EXCHANGE_INI_SIZE, so exchange mode must not read the file and returns the
  // default.
  std::filesystem::resize_file(name, TIniFile::MAX_EXCHANGE_INI_SIZE + 1);
  EXPECT_EQ(TMemIniFile(name, ilExchange).ReadString("S", "A", "none"), "none");
}
