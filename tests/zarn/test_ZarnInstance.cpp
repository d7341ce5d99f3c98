// The single-instance lock and the instance socket: they live in the station's run folder
// (the installation root's "run"), which must be fit for locks, so another user's lock
// elsewhere or a link in their place neither stops nor redirects the manager.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fcntl.h>

#include "EventLoop.h"
#include "GeneralUtils.h"
#include "OrvaneUtils.h"
#include "TestInstallation.h"
#include "ZarnInstance.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

class ZarnInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run) savedRuntime = run;
    unsetenv("XDG_RUNTIME_DIR");
    SetRootFolderOverride(root.Path() + "/");
    TTempDir::Write(settings, "[General]\r\n");
  }
  void TearDown() override {
    SetRootFolderOverride("");
    if (!savedRuntime.empty()) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  }
  // Holds an flock on the file the way another user's program would (-1 when it cannot).
  static int HoldLock(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  TTempDir root, elsewhere;
  std::string settings = root.File("zarn.ini");
  std::string savedRuntime;
};

TEST_F(ZarnInstanceTest, LockHeldInAFolderOthersCanWriteDoesNotStopTheManager) {
  // A runtime folder anybody can write (as /tmp is), with the lock's name held by someone else.
  const std::string shared = elsewhere.File("shared");
  fs::create_directory(shared);
  chmod(shared.c_str(), 01777);
  setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
  TZarnInstance probe(settings);
  const int other = HoldLock(shared + "/zarn-mutex-" + probe.MutexName() + ".lock");
  ASSERT_GE(other, 0);

  TZarnInstance instance(settings);
  EXPECT_EQ(instance.RunFolder(), root.File("run"));
  EXPECT_TRUE(instance.Acquire());
  struct stat st {};
  ASSERT_EQ(lstat(root.File("run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Still one instance per settings file.
  TZarnInstance second(settings);
  EXPECT_FALSE(second.Acquire());
  close(other);
}

// One lock location for the station: the installation's run folder, also when the user has a
// private runtime folder (the backup tool and other accounts look there).
TEST_F(ZarnInstanceTest, RunFolderIsTheStationsWhateverTheRuntimeFolder) {
  const std::string own = elsewhere.File("own");
  fs::create_directory(own);
  chmod(own.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
  TZarnInstance instance(settings);
  EXPECT_EQ(instance.RunFolder(), root.File("run"));
  EXPECT_EQ(instance.SocketPath().rfind(root.File("run") + "/", 0), 0u);
  ASSERT_TRUE(instance.Acquire());
  // A second start under another runtime folder still finds the first.
  unsetenv("XDG_RUNTIME_DIR");
  TZarnInstance second(settings);
  EXPECT_FALSE(second.Acquire());
}

TEST_F(ZarnInstanceTest, LinksInPlaceOfLockAndSocketAreReplacedNotFollowed) {
  fs::create_directory(root.File("run"));
  chmod(root.File("run").c_str(), 0700);
  TZarnInstance instance(settings);
  const std::string lock = root.File("run/zarn-mutex-" + instance.MutexName() + ".lock");
  const std::string victim = elsewhere.File("victim");
  TTempDir::Write(victim, "keep");
  fs::create_symlink(victim, lock);
  fs::create_symlink(victim, instance.SocketPath());
  // A lock held on the link's target does not count either.
  const int other = HoldLock(victim);
  ASSERT_GE(other, 0);

  ASSERT_TRUE(instance.Acquire());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));
  TRealEventLoop loop;
  int shown = 0;
  instance.StartListening(loop, [&] { ++shown; }, [](int) {});
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(instance.SocketPath())));
  std::string err;
  EXPECT_TRUE(TZarnInstance(settings).SendRequest(TZarnInstance::REQUEST_SHOW_SERVICE_WINDOW, err)) << err;
  loop.ProcessMessages();
  EXPECT_EQ(shown, 1);
  instance.Stop();
  EXPECT_EQ(TTempDir::Read(victim), "keep");
  close(other);
}

// Without any descriptor left (no stop pipe, no signal descriptor, no socket) the helper thread
// still ends when the instance stops.
TEST_F(ZarnInstanceTest, StopEndsTheHelperThreadWithoutAStopPipe) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' own checks open descriptors (a pipe to probe memory); with none left they
  // report the thread's objects as invalid. The normal build runs this test.
  GTEST_SKIP() << "needs a process without free descriptors, which the sanitizers cannot run in";
#endif
  fs::create_directory(root.File("run"));
  chmod(root.File("run").c_str(), 0700);
  const pid_t child = fork();
  if (child == 0) {
    TZarnInstance instance(settings);
    if (!instance.Acquire()) _exit(2);
    TRealEventLoop loop;
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe < 0) _exit(3);
    close(probe);
    // Every lower descriptor is in use: nothing new can be opened.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(probe);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(4);
    instance.StartListening(loop, [] {}, [](int) {});
    instance.Stop();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  const bool ended = WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, LOAD_BOUND_MS);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "Stop did not return";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ZarnInstanceTest, RunFolderThatOthersCanWriteOrALinkIsRefused) {
  struct TCase {
    const char* what;
    mode_t mode;  // 0: a link to a private folder
    bool foreign; // owned by another account (needs root to make)
    bool fit;
  };
  const TCase cases[] = {
      {"everyone may write", 0777, false, false},
      {"everyone may write, sticky", 01777, false, false},
      {"group may write, no sticky bit", 0775, false, false},
      {"link", 0, false, false},
      {"another account's", 0700, true, false},
      {"private", 0700, false, true},
      {"the installed station's (group, sticky, setgid)", 03775, false, true},
  };
  for (const TCase& c : cases) {
    if (c.foreign && geteuid() != 0) continue;
    fs::remove_all(root.File("run"));
    fs::remove_all(elsewhere.File("target"));
    if (c.mode == 0) {
      fs::create_directory(elsewhere.File("target"));
      chmod(elsewhere.File("target").c_str(), 0700);
      fs::create_directory_symlink(elsewhere.File("target"), root.File("run"));
    } else {
      fs::create_directory(root.File("run"));
      chmod(root.File("run").c_str(), c.mode);
      if (c.foreign) {
        ASSERT_EQ(chown(root.File("run").c_str(), 65534, 65534), 0);
      }
    }
    TZarnInstance instance(settings);
    EXPECT_EQ(instance.RunFolder(), c.fit ? root.File("run") : std::string()) << c.what;
    EXPECT_EQ(instance.Acquire(), c.fit) << c.what;
    if (c.fit) continue;
    std::string err;
    EXPECT_FALSE(instance.SendRequest(TZarnInstance::REQUEST_SHOW_SERVICE_WINDOW, err)) << c.what;
  }
}

// In the installed station's shared run folder (group-writable, sticky) another account's lock
// file is used read-only for the lock test and never removed; a link of another account in its
// place is left alone and the lock is not taken through it; the socket is open to the group.
TEST_F(ZarnInstanceTest, SharedRunFolderKeepsOtherAccountsEntries) {
  if (geteuid() != 0) GTEST_SKIP() << "making another account's files needs root";
  fs::create_directory(root.File("run"));
  chmod(root.File("run").c_str(), 03775);
  TZarnInstance probe(settings);
  const std::string lock = root.File("run/zarn-mutex-" + probe.MutexName() + ".lock");

  // Another operator's lock file, left by an ended manager.
  TTempDir::Write(lock, "");
  chmod(lock.c_str(), 0644);
  ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
  {
    TZarnInstance instance(settings);
    ASSERT_TRUE(instance.Acquire());
    TRealEventLoop loop;
    instance.StartListening(loop, [] {}, [](int) {});
    struct stat sock {};
    ASSERT_EQ(lstat(instance.SocketPath().c_str(), &sock), 0);
    EXPECT_EQ(sock.st_mode & 0777, 0660u);
    instance.Stop();
  }
  struct stat st {};
  ASSERT_EQ(lstat(lock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, 65534u);

  // ... and while that operator's manager holds it, this one does not start.
  const int other = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(TZarnInstance(settings).Acquire());
  close(other);

  // A link another account planted at the lock's name.
  fs::remove(lock);
  const std::string victim = elsewhere.File("victim");
  TTempDir::Write(victim, "keep");
  fs::create_symlink(victim, lock);
  ASSERT_EQ(lchown(lock.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(TZarnInstance(settings).Acquire());
  EXPECT_TRUE(fs::is_symlink(lock));
  EXPECT_EQ(TTempDir::Read(victim), "keep");
}

}  // namespace
