// All-or-nothing file replacement: the new content arrives whole, and a failure at any step
// leaves the old file as it was and no temporary file behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "FileReplace.h"
#include "GeneralUtils.h"
#include "IniFile.h"
#include "Unprivileged.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The error code ends the loop instead of throwing, so a missing or unreadable folder gives an
// empty set.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

// Masks to the permission and special bits. A failed stat gives 0, so a missing file never matches
// a real mode.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class FileReplace : public ::testing::Test {
 protected:
  TTempDir tmp;
  std::string file = tmp.File("settings.ini");
};

TEST_F(FileReplace, NewContentReplacesTheOldWholeAndKeepsItsMode) {
  TTempDir::Write(file, "old content that is longer than the new one");
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  // ReplacementMode reads the mode of the existing file, so the replacement keeps 0600 rather than
  // a default.
  const TFileReplaceResult r = ReplaceFileContent(file, "new", ReplacementMode(file));
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(TTempDir::Read(file), "new");
  EXPECT_EQ(ModeOf(file), 0600u);
  // Only the target name remains, so a successful replacement leaves no temporary file behind.
  EXPECT_EQ(Entries(tmp.Path()), std::set<std::string>{"settings.ini"});
}

TEST_F(FileReplace, NewFileGetsTheGivenMode) {
  // When no file exists yet, ReplacementMode falls back to the mode it was given.
  EXPECT_EQ(ReplacementMode(file, 0640), 0640u);
  ASSERT_TRUE(ReplaceFileContent(file, "", 0640).Ok());
  EXPECT_TRUE(TTempDir::Exists(file));
  EXPECT_EQ(TTempDir::Read(file), "");
  EXPECT_EQ(ModeOf(file), 0640u);
}

TEST_F(FileReplace, LinkUnderTheNameIsReplacedNotWrittenThrough) {
  const std::string target = tmp.File("elsewhere.txt");
  TTempDir::Write(target, "keep");
  fs::create_symlink(target, file);
  ASSERT_TRUE(ReplaceFileContent(file, "mine", ReplacementMode(file)).Ok());
  // The link itself gives way to a regular file, and the file it pointed to still holds "keep".
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(TTempDir::Read(file), "mine");
  EXPECT_EQ(TTempDir::Read(target), "keep");
}

TEST_F(FileReplace, CopyReplacesTheTargetWithTheSource) {
  const std::string source = tmp.File("source.bin");
  std::string big(200000, '\0');
  // i * 7 cut to a char gives a repeating pattern that includes zero bytes, so text handling would
  // show up as a mismatch.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  TTempDir::Write(source, big);
  TTempDir::Write(file, "old");
  ASSERT_TRUE(ReplaceFileCopy(file, source, 0644).Ok());
  EXPECT_EQ(TTempDir::Read(file), big);
  EXPECT_EQ(Entries(tmp.Path()), (std::set<std::string>{"settings.ini", "source.bin"}));
}

// Every way a replacement can fail, each with an old file (or entry) that must survive.
TEST_F(FileReplace, FailuresLeaveTheOldEntryAndNoTemporaryFile) {
  const std::string folderInPlace = tmp.File("folder.ini");
  fs::create_directories(folderInPlace + "/inner");
  const std::string emptyFolderInPlace = tmp.File("empty.ini");
  fs::create_directories(emptyFolderInPlace);
  const std::string plain = tmp.File("plain");
  TTempDir::Write(plain, "plain");
  TTempDir::Write(file, "old");
  // Snapshot of the folder: every failure below must leave exactly these names.
  const std::set<std::string> before = Entries(tmp.Path());

  struct TCase {
    const char* what;
    std::string name;
    TFileReplaceStep step;
  };
  // The first three cases cannot create the temporary file. The last two fail only at the rename,
  // after the temporary file was written, so that file must be removed again.
  const TCase cases[] = {
      {"missing folder", tmp.File("missing/x.ini"), frsCreate},
      {"a file where the folder should be", plain + "/x.ini", frsCreate},
      {"a name that is a folder", tmp.Path() + "/", frsCreate},
      {"a folder in place of the file", folderInPlace, frsRename},
      {"an empty folder in place of the file", emptyFolderInPlace, frsRename},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TFileReplaceResult r = ReplaceFileContent(c.name, "new", 0644);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Step, c.step);
    EXPECT_NE(r.Error, 0);
    EXPECT_EQ(Entries(tmp.Path()), before);
    // ReplaceFileText reports the same failures as a plain false and must clean up the same way.
    EXPECT_FALSE(ReplaceFileText(c.name, "new"));
    EXPECT_EQ(Entries(tmp.Path()), before);
  }
  // Neither folder that stood in place of the file, full or empty, is removed by the failed
  // rename.
  EXPECT_TRUE(fs::is_directory(folderInPlace + "/inner"));
  EXPECT_TRUE(fs::is_directory(emptyFolderInPlace));
  EXPECT_EQ(TTempDir::Read(file), "old");

  SCOPED_TRACE("a writer that gives up");
  // WriteAll writes "half" into the temporary file, then "&& false" makes the writer report
  // failure. That failure must stop the replacement at frsWrite and remove the half-written file.
  const TFileReplaceResult r = ReplaceFile(file, [](int fd) { return WriteAll(fd, "half") && false; }, 0644);
  EXPECT_EQ(r.Step, frsWrite);
  EXPECT_EQ(Entries(tmp.Path()), before);
  EXPECT_EQ(TTempDir::Read(file), "old");

  SCOPED_TRACE("a copy from a missing source and from a folder");
  EXPECT_FALSE(ReplaceFileCopy(file, tmp.File("none"), 0644).Ok());
  // A folder as the source must fail during the copy, not produce an empty file.
  EXPECT_FALSE(ReplaceFileCopy(file, folderInPlace, 0644).Ok());
  EXPECT_EQ(Entries(tmp.Path()), before);
  EXPECT_EQ(TTempDir::Read(file), "old");
}

TEST_F(FileReplace, WriteThatRunsOutOfSpaceKeepsTheOldFile) {
  TTempDir::Write(file, "old");
  // The file size limit makes the write fail part-way, like a full disk.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  // With SIGXFSZ ignored, writing past the size limit returns EFBIG instead of ending the test
  // process.
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // A 16-byte limit: the 4096-byte contents below cannot fit, but the old three-byte file stays
  // readable.
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const TFileReplaceResult r = ReplaceFileContent(file, std::string(4096, 'x'), 0644);
  const bool textWritten = ReplaceFileText(file, std::string(4096, 'y'));
  // The limit and the handler are restored right after the two calls and before any check, so only
  // the replacements run under them.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(r.Step, frsWrite);
  EXPECT_EQ(r.Error, EFBIG);
  EXPECT_FALSE(textWritten);
  EXPECT_EQ(TTempDir::Read(file), "old");
  EXPECT_EQ(Entries(tmp.Path()), std::set<std::string>{"settings.ini"});
}

// As an ordinary user: permissions do not bind the superuser.
TEST(FileReplaceUnprivileged, ReadOnlyFolderKeepsTheOldFile) {
  RunAsUnprivilegedUser([](const std::string& folder) {
    const std::string file = folder + "/settings.ini";
    TTempDir::Write(file, "old");
    // 0500 takes write permission off the folder, so the temporary file cannot be created. Mode
    // 0700 is restored before the checks.
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    const TFileReplaceResult r = ReplaceFileContent(file, "new", 0644);
    const bool textWritten = ReplaceFileText(file, "new");
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(r.Step, frsCreate);
    EXPECT_EQ(r.Error, EACCES);
    EXPECT_FALSE(textWritten);
    EXPECT_EQ(TTempDir::Read(file), "old");
    EXPECT_EQ(Entries(folder), std::set<std::string>{"settings.ini"});
  });
}

// The ini layer saves through the same replacement and reports its failure.
TEST_F(FileReplace, IniSaveOverAFolderRaisesAndLeavesNothingBehind) {
  // settings.ini is a folder here, so the save must raise EIniFileError and leave that folder in
  // place.
  fs::create_directories(file);
  auto save = [](const std::string& name) {
    TMemIniFile ini(name);
    ini.WriteString("General", "Key", "Value");
    ini.UpdateFile();
  };
  EXPECT_THROW(save(file), EIniFileError);
  EXPECT_THROW(save(tmp.File("missing/x.ini")), EIniFileError);
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_EQ(Entries(tmp.Path()), std::set<std::string>{"settings.ini"});

  const std::string good = tmp.File("good.ini");
  TMemIniFile ini(good);
  ini.WriteString("General", "Key", "Value");
  ini.UpdateFile();
  // A normal save still works afterwards and reads back through a separate TIniFile.
  EXPECT_EQ(TIniFile(good).ReadString("General", "Key", ""), "Value");
  EXPECT_EQ(Entries(tmp.Path()), (std::set<std::string>{"good.ini", "settings.ini"}));
}

}  // namespace
