// Folder watch: which names it reports for the ways a file can arrive, when it stops, and the
// writer check on files held open.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "FolderWatch.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

class FolderWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tmp.Path() + "/x/";
    fs::create_directories(dir);
    ASSERT_TRUE(watch.Watch(dir));
  }
  // The names reported by the next step of the loop.
  std::vector<std::string> Step() {
    names.clear();
    loop.Advance(1);
    return names;
  }

  TTempDir tmp;
  std::string dir;
  TManualEventLoop loop;
  std::vector<std::string> names;
  TFolderWatch watch{loop, [this](const std::string& n) { names.push_back(n); }};
};

TEST_F(FolderWatchTest, ReportsFilesThatAreCompleteUnderTheirName) {
  using TNames = std::vector<std::string>;
  // Written and closed.
  TTempDir::Write(dir + "Command.dat", "a");
  EXPECT_EQ(Step(), TNames{"Command.dat"});
  // Written under a temporary name and renamed: the temporary name's close, then the name.
  TTempDir::Write(dir + "c.tmp", "b");
  ASSERT_EQ(std::rename((dir + "c.tmp").c_str(), (dir + "cmd.sig").c_str()), 0);
  EXPECT_EQ(Step(), (TNames{"c.tmp", "cmd.sig"}));
  // Moved in from another folder.
  TTempDir::Write(tmp.Path() + "/outside", "c");
  ASSERT_EQ(std::rename((tmp.Path() + "/outside").c_str(), (dir + "moved").c_str()), 0);
  EXPECT_EQ(Step(), TNames{"moved"});
  // A link is complete as it appears; a sub-folder and what is written in it are not reported.
  fs::create_symlink(dir + "moved", dir + "link");
  EXPECT_EQ(Step(), TNames{"link"});
  fs::create_directory(dir + "sub");
  TTempDir::Write(dir + "sub/inner", "d");
  EXPECT_EQ(Step(), TNames{});
  // Reading and deleting are no arrivals.
  TTempDir::Read(dir + "Command.dat");
  fs::remove(dir + "Command.dat");
  EXPECT_EQ(Step(), TNames{});
}

TEST_F(FolderWatchTest, AFileHeldOpenIsReportedOnlyWhenItsWriterClosesIt) {
  const std::string f = dir + "Command.dat";
  const int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "@RUN\r\n", 6), 6);
  EXPECT_TRUE(Step().empty());
  EXPECT_EQ(FolderWatch::OpenForWriting(f), FolderWatch::wrWriting);
  ASSERT_EQ(write(fd, "@END\r\n", 6), 6);
  close(fd);
  EXPECT_EQ(Step(), std::vector<std::string>{"Command.dat"});
  EXPECT_EQ(FolderWatch::OpenForWriting(f), FolderWatch::wrNone);
  // A reader does not count as a writer; a missing file cannot be told.
  const int rd = open(f.c_str(), O_RDONLY);
  EXPECT_EQ(FolderWatch::OpenForWriting(f), FolderWatch::wrNone);
  close(rd);
  EXPECT_EQ(FolderWatch::OpenForWriting(dir + "none"), FolderWatch::wrUnknown);
}

TEST_F(FolderWatchTest, StopsWhenTheFolderGoesAndWatchesItAgainWhenAsked) {
  EXPECT_TRUE(watch.Active());
  EXPECT_EQ(watch.Reliable(), FolderWatch::LocalFileSystem(dir));
  fs::remove_all(dir);
  Step();
  EXPECT_FALSE(watch.Active());
  EXPECT_FALSE(watch.Reliable());
  EXPECT_FALSE(watch.Watch(dir));
  fs::create_directories(dir);
  ASSERT_TRUE(watch.Watch(dir));
  TTempDir::Write(dir + "again", "x");
  EXPECT_EQ(Step(), std::vector<std::string>{"again"});
}

}  // namespace
