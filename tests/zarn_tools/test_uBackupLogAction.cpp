// The collection: controller parameters from a simulated controller on a pseudo-terminal, the
// table's files, versions and extra files in the archive, and the log folder rotated.
#include "uBackupLogAction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "EventLoop.h"
#include "OrvaneUtils.h"
#include "PathUtils.h"
#include "QIV/DcbsimProcess.h"
#include "zarn_tools/BackupRoot.h"
#include "zarn_tools/ZipListing.h"

namespace {

// Takes its argument by value and returns it sorted, so lists from the archive or the disk compare
// regardless of their order.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Directory iteration order is unspecified, hence the sort; folders and links are listed by name
// too.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return Sorted(names);
}

TEST(BackupLogAction, CollectsExactlyTheTableAndTheControllerParameters) {
  TBackupRoot root;
  TTempDir simDir;
  // Runs a simulated controller on a pseudo-terminal; an empty device name means it did not start,
  // and the test stops there.
  TDcbsimProcess sim({"--par", simDir.File("sim.par")});
  ASSERT_FALSE(sim.Device().empty());
  // COM2 is no terminal, COM3 names no device: both are skipped without a word on the line.
  root.W("Config/ports.ini", "[Ports]\nCOM1=" + sim.Device() + "\nCOM2=" + root.File("Zarn/zarn.ini") +
                                 "\nCOM3=/dev/yorbex-no-such-device\n");
  root.W("Yorbex/report_1.txt", "[Report]\n");

  TRealEventLoop loop;
  TBackupLogAction action(root.Path(), loop);
  std::vector<std::string> status;
  action.OnStatus = [&](const std::string& s) { status.push_back(s); };
  action.ExtraFiles.push_back(root.File("Yorbex/report_1.txt"));
  action.FilePrefix = "ACME_";
  // Only COM1 is reported: COM2 is a regular file and COM3 does not exist.
  EXPECT_EQ(action.SerialPorts(), (std::vector<int>{1}));
  const std::string archive = action.Execute();

  EXPECT_EQ(ExtractFilePath(archive), root.File("backup/"));
  // rfind with start position 0 matches only at the beginning, so this checks that the name starts
  // with the prefix.
  EXPECT_EQ(ExtractFileName(archive).rfind("ACME_", 0), 0u);
  EXPECT_EQ(ExtractFileExt(archive), ".zip");
  // Only the length of the time stamp is checked: "ACME_" (5) + "yyyymmdd-hhmmss" (15) + ".zip"
  // (4) gives 24 characters.
  EXPECT_EQ(ExtractFileName(archive).size(), std::string("ACME_yyyymmdd-hhmmss.zip").size());

  std::vector<std::string> expected = root.TableEntries();
  expected.push_back(root.Entry("Log/BackupDispenser_Com1.par"));
  expected.push_back(root.Entry("Yorbex/report_1.txt"));
  // The versions file is stored at the top of the archive, without the root's folder name.
  expected.push_back("Applications.txt");
  EXPECT_EQ(Sorted(ZipEntries(archive)), Sorted(expected));

  const std::string par = ZipEntryText(archive, root.Entry("Log/BackupDispenser_Com1.par"));
  EXPECT_NE(par.find('|'), std::string::npos) << "parameter lines id|index|value";
  const std::string version = VersionToString(ZARN_VERSION_NUMBER);
  // Lines end in CRLF; Feltmoor has no version under this root, so its line ends right after
  // "version ".
  EXPECT_EQ(ZipEntryText(archive, "Applications.txt"),
            "Mub version " + version + "\r\nZarn version " + version + "\r\nFeltmoor version \r\n");

  // The first status is the COM1 attempt, so the skipped ports left no status of their own before
  // it.
  EXPECT_EQ(status.front(), "Try to Backup DCB parameters : Com 1");
  EXPECT_NE(std::find(status.begin(), status.end(), "Backup Feltmoor"), status.end());
  EXPECT_NE(std::find(status.begin(), status.end(), "Delete/RenameLogging"), status.end());
  EXPECT_EQ(status.back(), "Ready");

  // Every log file got one "_"; the ones that had one already (now "__") are gone. The link
  // (to a folder outside) is no file: it keeps its name.
  std::vector<std::string> logs = FilesIn(root.File("Log"));
  logs.erase(std::remove_if(logs.begin(), logs.end(), [](const std::string& n) { return n.find("yorbex") != std::string::npos; }),
             logs.end());
  EXPECT_EQ(logs, (std::vector<std::string>{"_BackupDispenser_Com1.par", "_Zarn_0.log", "linked", "sub"}));
  EXPECT_TRUE(std::filesystem::is_symlink(root.File("Log/linked")));
  EXPECT_TRUE(TTempDir::Exists(root.File("outside/secret.txt")));
  // The sub-folder is not descended into: the file inside keeps its name.
  EXPECT_TRUE(TTempDir::Exists(root.File("Log/sub/nested.log")));
  // Nothing of the versions file is left behind.
  EXPECT_EQ(FilesIn(root.File("backup")), (std::vector<std::string>{ExtractFileName(archive)}));
}

TEST(BackupLogAction, NoControllerNoParameterFile) {
  TBackupRoot root;
  root.W("Config/ports.ini", "[Ports]\n");
  TRealEventLoop loop;
  TBackupLogAction action(root.Path(), loop);
  const std::string archive = action.Execute();
  // With an empty port list no ".par" entry may appear anywhere in the archive.
  for (const std::string& e : ZipEntries(archive)) EXPECT_NE(ExtractFileExt(e), ".par") << e;
}

TEST(BackupLogAction, FailedArchiveLeavesTheLogFolderAlone) {
  TBackupRoot root;
  root.W("Config/ports.ini", "[Ports]\n");
  // A file in the backup folder's place makes the archive fail, so Execute throws. The rotation
  // must not have run: Zarn_0.log and __Mub_1.log keep their names.
  root.W("backup", "a file where the backup folder should be");
  TRealEventLoop loop;
  TBackupLogAction action(root.Path(), loop);
  EXPECT_THROW(action.Execute(), EBackupError);
  EXPECT_TRUE(TTempDir::Exists(root.File("Log/Zarn_0.log")));
  EXPECT_TRUE(TTempDir::Exists(root.File("Log/__Mub_1.log")));
}

TEST(BackupLogAction, RenameAndDeleteSteps) {
  TTempDir dir;
  for (const char* name : {"A.log", "_A.log", "b", "__c.txt"}) TTempDir::Write(dir.File(name), name);
  std::filesystem::create_directory(dir.File("__folder"));
  // Trace: A.log becomes _A.log, _A.log becomes __A.log, b becomes _b and __c.txt becomes
  // ___c.txt, while the folder keeps its name. The content check shows the new _A.log holds the
  // former A.log, not an overwritten file.
  TBackupLogAction::RenameFiles(dir.Path());
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"_A.log", "__A.log", "___c.txt", "__folder", "_b"}));
  EXPECT_EQ(TTempDir::Read(dir.File("_A.log")), "A.log");
  // Removes the files that now start with two underscores (__A.log, ___c.txt) and leaves the
  // folder __folder.
  TBackupLogAction::DeleteFiles(dir.Path(), BACKUP_OLD_MASK);
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"_A.log", "__folder", "_b"}));
}

// Only plain files are rotated: links in the log folder (a member of the station's group may
// put one there) are neither renamed nor deleted, and what they point at stays as it was.
TEST(BackupLogAction, RotationLeavesLinksAlone) {
  TTempDir dir, elsewhere;
  TTempDir::Write(elsewhere.File("victim"), "keep");
  TTempDir::Write(dir.File("zarn_0.log"), "log");
  std::filesystem::create_symlink(elsewhere.File("victim"), dir.File("link.log"));
  std::filesystem::create_symlink(elsewhere.File("victim"), dir.File("_old.log"));
  // Two rounds carry the plain log from zarn_0.log to _zarn_0.log and then to __zarn_0.log, which
  // the second delete removes. Both links, one of them already starting with an underscore, stay.
  for (int round = 0; round < 2; ++round) {
    TBackupLogAction::RenameFiles(dir.Path());
    TBackupLogAction::DeleteFiles(dir.Path(), BACKUP_OLD_MASK);
  }
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"_old.log", "link.log"}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.log")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("_old.log")));
  EXPECT_EQ(TTempDir::Read(elsewhere.File("victim")), "keep");
}

TEST(BackupLogAction, CompanyNameCannotLeaveTheBackupFolder) {
  // Slashes, backslashes, colons and newlines each become one "_"; dots are kept inside a name,
  // but a name that is just ".." becomes "__".
  EXPECT_EQ(TBackupLogAction::SafeFileNamePart("ACME Paint_"), "ACME Paint_");
  EXPECT_EQ(TBackupLogAction::SafeFileNamePart("../../etc/x_"), ".._.._etc_x_");
  EXPECT_EQ(TBackupLogAction::SafeFileNamePart(".."), "__");
  EXPECT_EQ(TBackupLogAction::SafeFileNamePart("a\\b:c\n"), "a_b_c_");
}

}  // namespace
