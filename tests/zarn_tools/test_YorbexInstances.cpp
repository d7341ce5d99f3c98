// The programs that must not run during a backup: found running through their single-instance
// locks, and kept from starting while the tool runs.
#include "YorbexInstances.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>

#include "GeneralUtils.h"
#include "OrvaneUtils.h"
#include "StationRun.h"
#include "common/TempDir.h"

namespace {

TEST(ProgramGuards, NothingRunning) {
  TTempDir locks;
  TTempDir::Write(locks.File("zarn-mutex-Zarn_0123456789abcdef.lock"), "");  // left by an ended manager
  TProgramGuards guards(locks.Path());
  EXPECT_TRUE(guards.Running().empty());
  // While the tool runs, none of the programs gets its lock.
  TNamedMutexLock talvisk("Talvisk", locks.Path());
  EXPECT_FALSE(talvisk.Acquired());
}

TEST(ProgramGuards, RunningProgramsFound) {
  TTempDir locks;
  TNamedMutexLock quarnel("Quarnel", locks.Path());
  TNamedMutexLock manager("Zarn_0123456789abcdef", locks.Path());
  ASSERT_TRUE(quarnel.Acquired());
  ASSERT_TRUE(manager.Acquired());
  TProgramGuards guards(locks.Path());
  EXPECT_EQ(guards.Running(), (std::vector<std::string>{"Zarn", "Quarnel"}));
  EXPECT_EQ(TProgramGuards::StillRunningText("Zarn"), "The Zarn is still running. First close the Zarn.");
}

// The tool looks where the manager keeps its lock: the installation root's run folder, whatever
// XDG_RUNTIME_DIR says (unset, or a private folder of the tool's own).
class ProgramGuardsAtTheStation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR")) savedRuntime = run;
    SetRootFolderOverride(root.Path() + "/");
  }
  void TearDown() override {
    SetRootFolderOverride("");
    if (savedRuntime.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  }
  TTempDir root, own;
  std::string savedRuntime;
};

TEST_F(ProgramGuardsAtTheStation, ManagerLockInTheRunFolderIsSeen) {
  for (const bool privateRuntime : {false, true}) {
    if (privateRuntime)
      setenv("XDG_RUNTIME_DIR", own.Path().c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    {
      // Nothing runs: nothing is reported.
      TProgramGuards guards;
      EXPECT_TRUE(guards.Running().empty()) << privateRuntime;
      EXPECT_TRUE(guards.Unknown().empty()) << privateRuntime;
    }
    // A manager runs: its lock (title and settings key) in the station's run folder.
    const std::string folder = StationRunFolder(root.Path() + "/");
    ASSERT_EQ(folder, root.File("run"));
    TNamedMutexLock manager("Zarn_0123456789abcdef", folder);
    ASSERT_TRUE(manager.Acquired());
    TProgramGuards guards;
    EXPECT_EQ(guards.Running(), std::vector<std::string>{"Zarn"}) << privateRuntime;
    EXPECT_TRUE(guards.Unknown().empty()) << privateRuntime;
  }
}

// A lock that cannot be tested (a link planted in its place, a run folder others may write) is
// reported as unknown, never as running.
TEST_F(ProgramGuardsAtTheStation, LockThatCannotBeTestedIsUnknown) {
  const std::string folder = StationRunFolder(root.Path() + "/");
  ASSERT_FALSE(folder.empty());
  TTempDir::Write(own.File("victim"), "keep");
  std::filesystem::create_symlink(own.File("victim"), folder + "/zarn-mutex-Zarn_0123456789abcdef.lock");
  {
    TProgramGuards guards;
    EXPECT_TRUE(guards.Running().empty());
    EXPECT_EQ(guards.Unknown(), std::vector<std::string>{"Zarn"});
    EXPECT_EQ(TProgramGuards::UnknownText("Zarn"),
              "Cannot tell whether the Zarn is running (its lock cannot be tested). Make sure the Zarn is closed.");
  }
  EXPECT_EQ(TTempDir::Read(own.File("victim")), "keep");
  std::filesystem::remove(folder + "/zarn-mutex-Zarn_0123456789abcdef.lock");
  chmod(folder.c_str(), 0777);
  TProgramGuards guards;
  EXPECT_TRUE(guards.Running().empty());
  EXPECT_EQ(guards.Unknown(), (std::vector<std::string>{"Zarn", "Quarnel", "Talvisk"}));
}

}  // namespace
