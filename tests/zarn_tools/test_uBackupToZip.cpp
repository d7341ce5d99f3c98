// The archive builder: folder names kept, the archive put in place only when complete, files
// that cannot be read left out.
#include "uBackupToZip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>

#include "Unprivileged.h"
#include "common/TempDir.h"
#include "zarn_tools/ZipListing.h"

namespace {

TEST(BackupToZip, StoresFilesWithTheirFolderNames) {
  TTempDir dir;
  TTempDir::WriteAll(dir.File("a/one.log"), "one");
  TTempDir::WriteAll(dir.File("a/b/two.ini"), "two");
  TTempDir::WriteAll(dir.File("a/b/skip.txt"), "x");
  TBackupToZip zip;
  zip.ZipFileName = dir.File("out.zip");
  zip.AddFiles(dir.File("a"), "*.log", false);
  zip.AddFiles(dir.File("a"), "*.ini", true);
  zip.AddFile(dir.File("a/one.log"));  // already listed
  zip.AddFile(dir.File("a/b/skip.txt"), "top.txt");
  ASSERT_TRUE(zip.CreateZip()) << zip.LastError();
  const std::string base = TBackupToZip::EntryNameOf(dir.Path());
  EXPECT_EQ(ZipEntries(zip.ZipFileName),
            (std::vector<std::string>{base + "/a/one.log", base + "/a/b/two.ini", "top.txt"}));
  EXPECT_EQ(ZipEntryText(zip.ZipFileName, base + "/a/b/two.ini"), "two");
}

TEST(BackupToZip, VanishedFileIsSkippedAndTheRestArchived) {
  TTempDir dir;
  TTempDir::Write(dir.File("keep.log"), "keep");
  TTempDir::Write(dir.File("gone.log"), "gone");
  TBackupToZip zip;
  zip.ZipFileName = dir.File("out.zip");
  zip.AddFile(dir.File("keep.log"));
  zip.AddFile(dir.File("gone.log"));
  std::filesystem::remove(dir.File("gone.log"));
  ASSERT_TRUE(zip.CreateZip()) << zip.LastError();
  EXPECT_EQ(zip.Skipped(), (std::vector<std::string>{dir.File("gone.log")}));
  EXPECT_EQ(ZipEntries(zip.ZipFileName).size(), 1u);
}

TEST(BackupToZip, FailedWriteLeavesNoArchiveAndKeepsAnOldOne) {
  TTempDir dir;
  TTempDir::Write(dir.File("a.log"), "a");
  TBackupToZip zip;
  zip.AddFile(dir.File("a.log"));
  zip.ZipFileName = dir.File("missing-folder/out.zip");
  EXPECT_FALSE(zip.CreateZip());
  EXPECT_FALSE(zip.LastError().empty());
  EXPECT_FALSE(TTempDir::Exists(dir.File("missing-folder")));

  // An archive of the same name is replaced only by a complete one: in a folder that cannot be
  // written (as an ordinary user: permissions do not bind the superuser) the old one stays.
  RunAsUnprivilegedUser([](const std::string& folder) {
    TTempDir::Write(folder + "/a.log", "a");
    TBackupToZip zip;
    zip.AddFile(folder + "/a.log");
    zip.ZipFileName = folder + "/out.zip";
    ASSERT_TRUE(zip.CreateZip()) << zip.LastError();
    const std::string before = TTempDir::Read(zip.ZipFileName);
    zip.AddFile(folder + "/a.log", "again.log");
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    const bool rewritten = zip.CreateZip();
    chmod(folder.c_str(), 0700);
    EXPECT_FALSE(rewritten);
    EXPECT_FALSE(zip.LastError().empty());
    EXPECT_EQ(TTempDir::Read(zip.ZipFileName), before);
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      EXPECT_TRUE(e.path().filename() == "a.log" || e.path().filename() == "out.zip") << e.path();
    }
  });
}

}  // namespace
