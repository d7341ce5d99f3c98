// File search of the backup tool: masks, subfolders, duplicates, links and entry access.
#include "FileList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/TempDir.h"

namespace {

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// As the cases show, names match case-insensitively, "*.*" also matches a name without a dot, "*"
// may match nothing, "?" needs exactly one character, and the whole name must fit the mask
// ("a.log.1" fails "*.log").
TEST(FileListMask, HostMaskRules) {
  struct TCase {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"zarn.ini", "Zarn.ini", true},  {"README", "*.*", true},          {"a.log", "*.log", true},
      {"a.log.1", "*.log", false},     {"QivA.cfg", "Qiv*.cfg", true},   {"Qiv.cfg", "Qiv*.cfg", true},
      {"xQiv.cfg", "Qiv*.cfg", false}, {"ab", "a?", true},               {"a", "a?", false},
      {"Ostrane7.INI", "Ostrane*.ini", true}, {"__x.log", "__*.*", true}, {"_x.log", "__*.*", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

// Items are trimmed of spaces, a quoted item keeps the separator inside it, and a doubled quote
// within quotes becomes one quote.
TEST(FileListMask, SeparatedListWithQuotes) {
  EXPECT_EQ(SplitMaskList(" *.ini ; *.log ", ';'), (std::vector<std::string>{"*.ini", "*.log"}));
  EXPECT_EQ(SplitMaskList("\"a;b\";c", ';'), (std::vector<std::string>{"a;b", "c"}));
  EXPECT_EQ(SplitMaskList("\"say \"\"hi\"\"\"", ';'), (std::vector<std::string>{"say \"hi\""}));
}

class FileListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TTempDir::WriteAll(dir.File("src/Zarn.ini"), "z");
    TTempDir::WriteAll(dir.File("src/other.txt"), "o");
    TTempDir::WriteAll(dir.File("src/sub/Zarn.ini"), "s");
    TTempDir::WriteAll(dir.File("src/sub/deep/a.txt"), "a");
    TTempDir::WriteAll(dir.File("outside/secret.txt"), "s");
  }
  TTempDir dir;
};

TEST_F(FileListTest, OneFolderOrAllSubfolders) {
  // The trailing "/ " on the source folder is dropped, as the SourceFolder check below shows.
  TFileList list(dir.File("src") + "/ ", "/dest/");
  // Without floRecurse only the top folder is searched, so "sub/Zarn.ini" is not listed.
  list.FindEntries(floFiles, "Zarn.ini");
  EXPECT_EQ(list.Entries(), (std::vector<std::string>{"FILE=Zarn.ini"}));
  // This search replaces the first result rather than adding to it. Folders are listed though
  // "sub" fits neither mask, and entries are "FILE=" or "DIR=" plus the path relative to the
  // source.
  list.FindEntries(floRecurse | floFolders | floFiles, "*.ini;*.txt", ';');
  EXPECT_EQ(Sorted(list.Entries()), (std::vector<std::string>{"DIR=sub", "DIR=sub/deep", "FILE=Zarn.ini", "FILE=other.txt",
                                                             "FILE=sub/Zarn.ini", "FILE=sub/deep/a.txt"}));
  EXPECT_EQ(list.SourceFolder(), dir.File("src"));
}

// "Zarn.ini" fits both "*.ini" and "Zarn*" but appears once.
TEST_F(FileListTest, FileMatchedByTwoMasksListedOnce) {
  TFileList list(dir.File("src"));
  list.FindEntries(floFiles, "*.ini|Zarn*|*.txt", '|');
  EXPECT_EQ(Sorted(list.Entries()), (std::vector<std::string>{"FILE=Zarn.ini", "FILE=other.txt"}));
}

TEST_F(FileListTest, LinksNeverLeadOutside) {
  ASSERT_EQ(symlink(dir.File("outside").c_str(), dir.File("src/linkdir").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("outside/secret.txt").c_str(), dir.File("src/linkfile.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.File("src/pipe.txt").c_str(), 0600), 0);
  TFileList list(dir.File("src"));
  list.FindEntries(floRecurse | floFiles, "*.*");
  for (const std::string& e : list.Entries()) {
    EXPECT_EQ(e.find("secret"), std::string::npos) << e;
    EXPECT_EQ(e.find("link"), std::string::npos) << e;
    EXPECT_EQ(e.find("pipe"), std::string::npos) << e;
  }
  // Only the four regular files from SetUp remain: both symlinks and the named pipe are skipped.
  EXPECT_EQ(list.Count(), 4);
}

TEST_F(FileListTest, MissingRootGivesEmptyList) {
  TFileList list(dir.File("src"));
  list.FindEntries(floFiles, "*.*");
  ASSERT_GT(list.Count(), 0);
  // A missing source folder gives an empty list rather than an error, and also clears the earlier
  // result.
  list.SetSourceFolder(dir.File("missing"));
  list.FindEntries(floFiles, "*.*");
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(FileListTest, EntryAccess) {
  TFileList list(dir.File("src"), dir.File("dest/"));
  list.FindEntries(floFolders | floFiles, "Zarn.ini");
  ASSERT_EQ(list.Count(), 2);
  // Here the file comes first with type 1 and the folder "sub" second with type 0.
  EXPECT_EQ(list.EntryType(0), 1);
  EXPECT_EQ(list.EntryType(1), 0);
  EXPECT_EQ(list.EntryPath(0, fptRelative), "Zarn.ini");
  EXPECT_EQ(list.EntryPath(0, fptSource), dir.File("src/Zarn.ini"));
  EXPECT_EQ(list.EntryPath(1, fptDest), dir.File("dest/sub"));
  // Path kinds beyond fptDest throw logic_error, while an index past Count throws runtime_error
  // with the index in its message.
  EXPECT_THROW(list.EntryPath(0, 3), std::logic_error);
  try {
    list.EntryType(7);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown EntryType in FileList at index 7");
  }
}

}  // namespace

namespace {

// A folder configured as a drive's root ("c:\" with drive C at "/") lists names below "/".
TEST(FileListRoot, FileSystemRootAsSource) {
  TFileList list("/");
  list.FindEntries(floFolders, "*.*");
  ASSERT_GT(list.Count(), 0);
  // Relative names must not keep the root's leading slash, and source paths must not start with
  // "//".
  for (const std::string& e : list.Entries()) EXPECT_NE(e.rfind("DIR=/", 0), 0u) << e;
  EXPECT_EQ(list.EntryPath(0, fptSource).rfind("//", 0), std::string::npos);
}

}  // namespace
