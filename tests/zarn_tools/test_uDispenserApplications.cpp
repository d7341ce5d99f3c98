// The backup table: its rows, the drive map for host programs, row 12's configured folder and
// the versions of program files.
#include "uDispenserApplications.h"

#include <gtest/gtest.h>

#include <cstring>

#include "OrvaneUtils.h"
#include "common/TempDir.h"

namespace {

// A host program file with a fixed version block for version 3.0.28.
std::string HostProgram() {
  // A header and zero padding put the version block 202 bytes into the file, with 64 zero bytes
  // after it.
  std::string data = "MZ" + std::string(200, '\0');
  const unsigned char block[] = {0xBD, 0x04, 0xEF, 0xFE, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 28, 0};
  data.append(reinterpret_cast<const char*>(block), sizeof block);
  return data + std::string(64, '\0');
}

// Checks all 20 rows by position: only row 0 renames and deletes old backups, only row 19 includes
// sub-folders, and under an empty root no row exists.
TEST(BackupConfiguration, FixedTable) {
  TTempDir root;
  TBackupConfiguration config(root.Path());
  const char* names[] = {"Logging", "Dispensers", "Mub", "Zarn", "Zarn FLink", "Zarn sessions", "Zarn Reports",
                         "QRN", "TKV", "Ostrane", "Ostrane", "Ostrane", "Ostrane", "Ostrane", "PaintMaker",
                         "PaintMaker", "PaintMaker", "PaintMaker", "PaintMaker", "Feltmoor"};
  ASSERT_EQ(config.Applications.size(), 20u);
  for (size_t i = 0; i < 20; ++i) {
    const TApplicationSettings& app = *config.Applications[i];
    EXPECT_EQ(app.Name, names[i]) << i;
    EXPECT_EQ(app.RenameAfterBackup, i == 0) << i;
    EXPECT_EQ(app.DeleteOldBackups, i == 0) << i;
    EXPECT_EQ(app.IncludeSubFolders, i == 19) << i;
    EXPECT_FALSE(app.ClearFolder) << i;
    EXPECT_FALSE(app.Exists) << i;
  }
  // Paths from the root end in a slash.
  EXPECT_EQ(config.Applications[0]->Folder, root.File("Log/"));
  EXPECT_TRUE(config.Applications[2]->Masks.empty());
  EXPECT_EQ(config.Applications[19]->Masks, (std::vector<std::string>{"QivMachin.dat", "Qiv*.cfg", "*.txt"}));
  // A fixed absolute folder, the same whatever the root.
  EXPECT_EQ(config.Applications[9]->Folder, "/ostrane/log/");
  EXPECT_EQ(config.Applications[11]->Folder, "") << "row 12 without scs.ini";
}

TEST(BackupConfiguration, HostProgramsThroughTheDriveMap) {
  TTempDir root;
  TTempDir::WriteAll(root.File("Config/drives.ini"), "[Drives]\nC=drive_c\n");
  // The drive map sends C: to drive_c under the root, so ConfigPath resolves to the folder the
  // test made, drive_c/Brevel/config/, although the ini writes "Config".
  TTempDir::WriteAll(root.File("drive_c/Brevel/BIN/SCS.INI"), "[General]\nConfigPath=C:\\Brevel\\Config\n");
  TTempDir::WriteAll(root.File("drive_c/Brevel/config/x.cfg"), "x");
  TTempDir::WriteAll(root.File("drive_c/paintmkr/PM98.EXE"), HostProgram());
  TTempDir::WriteAll(root.File("dispensers/a.ini"), "a");
  // A file at the program's path is enough for row 3 to exist; its version is this build's own,
  // not read from the file.
  TTempDir::WriteAll(root.File("Zarn/zarn"), "\x7f" "ELF");
  TBackupConfiguration config(root.Path());
  EXPECT_EQ(config.Applications[1]->Folder, root.File("dispensers/"));
  EXPECT_EQ(config.Applications[11]->Folder, root.File("drive_c/Brevel/config/"));
  EXPECT_EQ(config.Applications[13]->Folder, root.File("drive_c/Brevel/BIN/"));
  const TApplicationSettings& pm = *config.Applications[14];
  EXPECT_TRUE(pm.Exists);
  EXPECT_EQ(pm.ExeFile, root.File("drive_c/paintmkr/PM98.EXE"));
  // The second number is padded to two digits: 3.0.28 is shown as 3.00.28.
  EXPECT_EQ(pm.Version, "3.00.28");
  EXPECT_TRUE(config.Applications[3]->Exists);
  EXPECT_EQ(config.Applications[3]->Version, VersionToString(ZARN_VERSION_NUMBER));
}

TEST(BackupConfiguration, ReadConfigPath) {
  TTempDir dir;
  // A missing file or a missing key gives an empty path; a value has its surrounding spaces
  // trimmed, and the trailing backslash is kept.
  EXPECT_EQ(TBackupConfiguration::ReadConfigPath(dir.File("missing.ini")), "");
  TTempDir::Write(dir.File("a.ini"), "[General]\nOther=1\n");
  EXPECT_EQ(TBackupConfiguration::ReadConfigPath(dir.File("a.ini")), "");
  TTempDir::Write(dir.File("b.ini"), "[General]\nConfigPath= c:\\cfg\\ \n");
  EXPECT_EQ(TBackupConfiguration::ReadConfigPath(dir.File("b.ini")), "c:\\cfg\\");
}

TEST(BackupConfiguration, VersionOfFilesWithoutVersion) {
  TTempDir dir;
  TTempDir::Write(dir.File("plain.exe"), "MZ no version here");
  EXPECT_EQ(ReadFileVersion(dir.File("plain.exe")), "");
  EXPECT_EQ(ReadFileVersion(dir.File("missing.exe")), "");
  TApplicationSettings app;
  // Setting a missing file leaves the row not existing, with no version.
  app.SetExeFile(dir.File("missing.exe"));
  EXPECT_FALSE(app.Exists);
  EXPECT_EQ(app.Version, "");
}

}  // namespace
