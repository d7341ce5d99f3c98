// yorbex --batch as a script runs it: exit codes, the archive's path on the last line, the
// controller's parameters from a simulated controller, the log folder rotated.
#include <gtest/gtest.h>

#include <filesystem>

#include "IniFile.h"
#include "QIV/DcbsimProcess.h"
#include "zarn_tools/BackupRoot.h"
#include "zarn_tools/ProgramRun.h"
#include "zarn_tools/ZipListing.h"

namespace {

// Fixture for running the built program as a script would: each test gets its own backup root
// holding a copy of the yorbex binary in its Yorbex folder, and a port list with no ports in it.
class YorbexProgram : public ::testing::Test {
 protected:
  // The binary is copied into the root so that it runs from inside the installation tree. The
  // "[Ports]" file with no entries configures no controller; BatchSaveWithController overwrites it
  // when it needs one.
  void SetUp() override {
    std::filesystem::create_directories(root.File("Yorbex"));
    std::filesystem::copy_file(std::string(ZARN_TEST_BINARY_DIR) + "/bin/yorbex", program);
    root.W("Config/ports.ini", "[Ports]\n");
  }
  // The program path goes in front as the first argument, so callers pass only the parameters.
  TProgramRun Run(std::vector<std::string> args) {
    args.insert(args.begin(), program);
    return RunProgram(args);
  }
  // Full paths of the entries in the root's backup folder. A missing folder gives an empty list,
  // so a test can check that nothing was collected even when the folder was never made.
  std::vector<std::string> Backups() {
    std::vector<std::string> names;
    if (!std::filesystem::exists(root.File("backup"))) return names;
    for (const auto& e : std::filesystem::directory_iterator(root.File("backup"))) names.push_back(e.path().string());
    return names;
  }

  TBackupRoot root;
  // Declared after root because members are initialized in declaration order, and this initializer
  // calls root.File.
  std::string program = root.File("Yorbex/yorbex");
};

// Help exits 0 and shows the batch usage. An unknown parameter, and a parameter given without its
// value, both exit 2.
TEST_F(YorbexProgram, HelpAndBadParameters) {
  TProgramRun help = Run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--batch --description TEXT"), std::string::npos);
  TProgramRun bad = Run({"--batch", "--colour", "red"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("Unknown parameter --colour"), std::string::npos);
  TProgramRun missing = Run({"--batch", "--description"});
  EXPECT_EQ(missing.code, 2);
}

// Neither an email nor a telephone is given, so the run is refused with 2 and no archive. The log
// keeps its plain name (no underscore prefix) because rotation happens only after a save succeeds.
TEST_F(YorbexProgram, MissingRequiredFieldExitsTwo) {
  TProgramRun run = Run({"--batch", "--description", "leak", "--company", "ACME", "--contact", "Joe"});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("All information is required."), std::string::npos);
  EXPECT_TRUE(Backups().empty());
  EXPECT_TRUE(TTempDir::Exists(root.File("Log/Zarn_0.log")));
}

// ports.ini maps COM4 to the simulator's device, so the archive holds the parameter file read from
// the controller (BackupDispenser_Com4.par).
TEST_F(YorbexProgram, BatchSaveWithController) {
  TTempDir simDir;
  TDcbsimProcess sim({"--par", simDir.File("sim.par")});
  ASSERT_FALSE(sim.Device().empty());
  root.W("Config/ports.ini", "[Ports]\nCOM4=" + sim.Device() + "\n");
  std::filesystem::create_directories(root.File("out"));
  // The description contains a newline, so multi-line text given on the command line is tested
  // too.
  TProgramRun run = Run({"--batch", "--description", "pump 3\nleaks", "--company", "ACME", "--contact", "Joe",
                         "--email", "joe@example.com", "--output", root.File("out/acme.zip")});
  ASSERT_EQ(run.code, 0) << run.err;
  // A script reads the archive path from the last line of the output.
  EXPECT_EQ(LastLine(run.out), root.File("out/acme.zip"));
  const std::vector<std::string> entries = ZipEntries(root.File("out/acme.zip"));
  auto has = [&](const std::string& e) { return std::find(entries.begin(), entries.end(), e) != entries.end(); };
  EXPECT_TRUE(has(root.Entry("Log/BackupDispenser_Com4.par")));
  EXPECT_TRUE(has(root.Entry("Yorbex/report_1.txt")));
  EXPECT_TRUE(has(root.Entry("wine/drive_c/FELT2000/Data/Qiv7.cfg")));
  EXPECT_TRUE(has("Applications.txt"));
  EXPECT_EQ(Backups().size(), 1u);
  // After a successful save the logs are rotated with a leading underscore, and no name is
  // prefixed twice.
  EXPECT_TRUE(TTempDir::Exists(root.File("Log/_Zarn_0.log")));
  EXPECT_TRUE(TTempDir::Exists(root.File("Log/_BackupDispenser_Com4.par")));
  EXPECT_FALSE(TTempDir::Exists(root.File("Log/__Mub_1.log")));
  // The first report was report_1.txt, so NextID now points at 2. The company is kept as the next
  // run's customer.
  EXPECT_EQ(TMemIniFile(root.File("Yorbex/yorbex.ini")).ReadInteger("Reports", "NextID", 0), 2);
  EXPECT_EQ(TMemIniFile(root.File("Yorbex/yorbex.ini")).ReadString("CUSTOMER", "NAME", ""), "ACME");
}

// An output folder that cannot be written stops the run with 1 before anything is collected, so no
// backup appears.
TEST_F(YorbexProgram, UnwritableOutputFolderExitsOneWithoutArchive) {
  TProgramRun run = Run({"--batch", "--description", "leak", "--company", "ACME", "--contact", "Joe",
                         "--telephone", "123", "--output", root.File("Zarn/zarn.ini/acme.zip")});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("Cannot write the output folder"), std::string::npos) << run.err;
  EXPECT_TRUE(Backups().empty());
  EXPECT_TRUE(TTempDir::Exists(root.File("Log/Zarn_0.log")));
}

// An output path with a drive letter goes through the installation's drive map (folders found
// without regard to case); a drive the map gives no folder stops the run before anything is
// collected.
TEST_F(YorbexProgram, OutputOnADriveGoesThroughTheDriveMap) {
  // Drive letters map to folders relative to the root: C to wine/drive_c, D to media.
  root.W("Config/drives.ini", "[Drives]\nC=wine/drive_c\nD=media\n");
  std::filesystem::create_directories(root.File("media/USB"));
  const std::vector<std::string> who = {"--batch", "--description", "leak", "--company", "ACME",
                                        "--contact", "Joe", "--telephone", "123", "--output"};
  const struct {
    std::string output, copy;
  } cases[] = {{"D:\\usb\\a.zip", root.File("media/USB/a.zip")}, {"d:/USB/b.zip", root.File("media/USB/b.zip")}};
  for (const auto& c : cases) {
    std::vector<std::string> args = who;
    args.push_back(c.output);
    TProgramRun run = Run(args);
    ASSERT_EQ(run.code, 0) << c.output << "\n" << run.err;
    EXPECT_EQ(LastLine(run.out), c.copy);
    EXPECT_FALSE(ZipEntries(c.copy).empty()) << c.copy;
  }

  // The count is taken before the unmapped run. An unchanged count afterwards shows that
  // collection never started.
  const size_t archives = Backups().size();
  std::vector<std::string> args = who;
  args.push_back("E:\\a.zip");
  TProgramRun unmapped = Run(args);
  EXPECT_EQ(unmapped.code, 1);
  EXPECT_NE(unmapped.err.find("Drive E: has no folder in the drive map"), std::string::npos) << unmapped.err;
  EXPECT_EQ(Backups().size(), archives);
}

// A plain file sits where the backup folder should be, so the folder cannot be created. The run
// exits 1 and gives the reason after "Backup failed:". The log is not rotated.
TEST_F(YorbexProgram, FailedCollectionExitsOneWithTheReason) {
  root.W("backup", "a file where the backup folder belongs");
  TProgramRun run = Run({"--batch", "--description", "leak", "--company", "ACME", "--contact", "Joe",
                         "--telephone", "123"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("Backup failed: Cannot create the backup folder"), std::string::npos) << run.err;
  EXPECT_TRUE(TTempDir::Exists(root.File("Log/Zarn_0.log")));
}

}  // namespace
