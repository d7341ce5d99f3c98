// The programs that must not run during a backup: found running through their single-instance
// locks, and kept from starting while the tool runs.
#include "YorbexInstances.h"

#include <gtest/gtest.h>

#include "GeneralUtils.h"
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

}  // namespace
