// Tests of the dispense log: shadow file names, folder creation, CR LF lines in order, a
// read-only log, the shadow switch, concurrent writers that never tear a line, and writes that
// fail being reported.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>

#include "CommandFileFormats.h"
#include "RecipeComponents.h"
#include "DispenseLog.h"
#include "QivAsciiLog.h"
#include "Unprivileged.h"
#include "common/TempDir.h"

namespace {

TEST(DispenseLogTest, ShadowFileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"/logs/dispense.log", "/logs/dispense Shadow.log"},
      {"/logs/Shop1_refill.csv", "/logs/Shop1_refill Shadow.csv"},
      {"/logs/dispense", "/logs/dispense Shadow"},
      {"/logs.d/dispense", "/logs.d/dispense Shadow"},
      {"a.b.c", "a.b Shadow.c"},
  };
  for (const auto& [name, shadow] : cases) EXPECT_EQ(TDispenseLog::ShadowNameOf(name), shadow);
}

TEST(DispenseLogTest, SetFileNameCreatesFolderAndBothFiles) {
  TTempDir dir;
  TDispenseLog log;
  EXPECT_TRUE(log.CreateShadowFile());
  log.SetFileName(dir.File("new/deeper/dispense.log"));
  EXPECT_TRUE(TTempDir::Exists(dir.File("new/deeper/dispense.log")));
  EXPECT_TRUE(TTempDir::Exists(dir.File("new/deeper/dispense Shadow.log")));
  EXPECT_EQ(TTempDir::Read(dir.File("new/deeper/dispense.log")), "");
}

TEST(DispenseLogTest, EntriesAreAppendedInOrderWithCrLf) {
  TTempDir dir;
  TTempDir::Write(dir.File("dispense.log"), "old\r\n");
  for (int i = 1; i <= 2; ++i) {
    TDispenseLog log;
    log.SetFileName(dir.File("dispense.log"));
    log.DoLog("line " + std::to_string(i), "shadow " + std::to_string(i));
  }
  EXPECT_EQ(TTempDir::Read(dir.File("dispense.log")), "old\r\nline 1\r\nline 2\r\n");
  EXPECT_EQ(TTempDir::Read(dir.File("dispense Shadow.log")), "shadow 1\r\nshadow 2\r\n");
}

// As an ordinary user: permissions do not bind the superuser.
TEST(DispenseLogTest, ReadOnlyLogBecomesWritable) {
  RunAsUnprivilegedUser([](const std::string& folder) {
    const std::string file = folder + "/dispense.log";
    TTempDir::Write(file, "");
    ::chmod(file.c_str(), 0444);
    TDispenseLog log;
    log.SetFileName(file);
    log.DoLog("entry", "shadow");
    EXPECT_EQ(TTempDir::Read(file), "entry\r\n");
  });
}

TEST(DispenseLogTest, ShadowSwitchedOffDropsTheShadowLine) {
  TTempDir dir;
  TDispenseLog log;
  log.SetCreateShadowFile(false);
  log.SetFileName(dir.File("refill.csv"));
  log.DoLog("entry", "shadow");
  EXPECT_EQ(TTempDir::Read(dir.File("refill.csv")), "entry\r\n");
  EXPECT_FALSE(TTempDir::Exists(dir.File("refill Shadow.csv")));
}

TEST(DispenseLogTest, UnwritableLogStillReachesTheShadow) {
  TTempDir dir;
  std::filesystem::create_directory(dir.File("dispense.log"));  // a folder where the log should be
  TDispenseLog log;
  log.SetFileName(dir.File("dispense.log"));
  log.DoLog("entry", "shadow");
  EXPECT_EQ(TTempDir::Read(dir.File("dispense Shadow.log")), "shadow\r\n");
}

TEST(DispenseLogTest, EmptyNameMeansNoLog) {
  TDispenseLog log;
  log.SetFileName("");
  EXPECT_FALSE(log.OpenFile());
  log.DoLog("entry", "shadow");  // nothing happens
}

TEST(DispenseLogTest, FolderThatCannotBeCreatedIsReported) {
  TTempDir dir;
  TTempDir::Write(dir.File("file"), "");
  TDispenseLog log;
  EXPECT_THROW(log.SetFileName(dir.File("file/sub/dispense.log")), std::filesystem::filesystem_error);
}

TEST(DispenseLogTest, ConcurrentWritersNeverTearALine) {
  TTempDir dir;
  const std::string file = dir.File("dispense.log");
  const std::string longText(3000, 'x');
  constexpr int kWriters = 4;
  constexpr int kLines = 50;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < kLines; ++i) {
        TDispenseLog log;
        log.SetFileName(file);
        log.DoLog("W" + std::to_string(w) + ";" + longText, "S");
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  std::istringstream in(TTempDir::Read(file));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    ASSERT_EQ(line.size(), 3 + longText.size() + 1) << "torn line " << count;
    EXPECT_EQ(line.back(), '\r');
  }
  EXPECT_EQ(count, kWriters * kLines);
}

}  // namespace

namespace {
// A disk that refuses to grow files (the process's file size limit): an entry that does not fit
// is kept and written, in order and whole, with the next entry once the disk takes it again.
TEST(DispenseLogTest, EntryThatDidNotFitFollowsWithTheNext) {
  TTempDir dir;
  const std::string file = dir.File("dispense.log");
  TTempDir::Write(file, "old\r\n");
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 12;  // "old\r\n" and seven bytes more
  setrlimit(RLIMIT_FSIZE, &small);
  {
    TDispenseLog log;
    log.SetFileName(file);
    log.DoLog("first entry;15,000", "first shadow");
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, handler);
  EXPECT_GT(TDispenseLog::PendingSize(file), 0u);
  TDispenseLog log;
  log.SetFileName(file);
  log.DoLog("second", "second shadow");
  EXPECT_EQ(TTempDir::Read(file), "old\r\nfirst entry;15,000\r\nsecond\r\n");
  EXPECT_EQ(TTempDir::Read(dir.File("dispense Shadow.log")), "first shadow\r\nsecond shadow\r\n");
  EXPECT_EQ(TDispenseLog::PendingSize(file), 0u);
}
}  // namespace

namespace {

// Everything the program's log holds in the folder.
std::string ProgramLog(const std::string& folder) {
  std::string text;
  for (const auto& f : std::filesystem::directory_iterator(folder)) text += TTempDir::Read(f.path().string());
  return text;
}

// A write that fails (a full disk; here the file size limit, the log already at it) is reported
// in the program's log and counted; the shadow file still gets its line.
TEST(DispenseLogTest, WriteThatFailsIsReportedAndCounted) {
  TTempDir dir;
  std::filesystem::create_directory(dir.File("Log"));
  g_Log.SetFileName(dir.File("Log/zarn.log"));
  const std::string file = dir.File("dispense.log");
  constexpr rlim_t LIMIT = 4096;
  TTempDir::Write(file, std::string(LIMIT, 'x'));
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = LIMIT;
  setrlimit(RLIMIT_FSIZE, &small);
  const size_t before = TDispenseLog::FailedWrites();
  {
    TDispenseLog log;
    log.SetFileName(file);
    log.DoLog("machine line", "shadow line");
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, handler);
  EXPECT_EQ(TDispenseLog::FailedWrites(), before + 1);
  const std::string report = ProgramLog(dir.File("Log"));
  EXPECT_NE(report.find("TDispenseLog Log file " + file + ": 0 of 14 bytes written (" + std::strerror(EFBIG) + ")"),
            std::string::npos)
      << report;
  EXPECT_EQ(TTempDir::Read(dir.File("dispense Shadow.log")), "shadow line\r\n");
  g_Log.SetFileName("");
}

// A short write (the file size limit lets part of the line through) writes what fits, counts
// the entry of each file once, and a later entry that fits is not counted.
TEST(DispenseLogTest, ShortWriteIsCountedOncePerFile) {
  TTempDir dir;
  const std::string file = dir.File("dispense.log");
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto handler = std::signal(SIGXFSZ, SIG_IGN);
  const size_t before = TDispenseLog::FailedWrites();
  {
    TDispenseLog log;
    log.SetFileName(file);
    struct rlimit small = old;
    small.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &small);
    log.DoLog("machine line", "shadow line");
    setrlimit(RLIMIT_FSIZE, &old);
  }
  std::signal(SIGXFSZ, handler);
  EXPECT_EQ(TDispenseLog::FailedWrites(), before + 2);
  EXPECT_EQ(TTempDir::Read(file), "mach");
  TDispenseLog log;
  log.SetFileName(file);
  log.DoLog("next", "next shadow");
  EXPECT_EQ(TDispenseLog::FailedWrites(), before + 2);
  EXPECT_EQ(TTempDir::Read(file), "machine line\r\nnext\r\n");
  EXPECT_EQ(TTempDir::Read(dir.File("dispense Shadow.log")), "shadow line\r\nnext shadow\r\n");
}

// A log file that cannot be opened at all is reported too.
TEST(DispenseLogTest, LogThatCannotBeOpenedIsReportedAndCounted) {
  TTempDir dir;
  std::filesystem::create_directory(dir.File("Log"));
  g_Log.SetFileName(dir.File("Log/zarn.log"));
  std::filesystem::create_directory(dir.File("refill.csv"));  // a folder where the log should be
  const size_t before = TDispenseLog::FailedWrites();
  TDispenseLog log;
  log.SetFileName(dir.File("refill.csv"));
  log.DoLog("entry", "shadow");
  EXPECT_EQ(TDispenseLog::FailedWrites(), before + 1);
  EXPECT_NE(ProgramLog(dir.File("Log")).find("refill.csv: not opened"), std::string::npos);
  g_Log.SetFileName("");
}

// Descriptor 0 is a handle like any other: a log opened on it is written and closed again.
TEST(DispenseLogTest, HandleZeroIsWrittenAndClosed) {
  TTempDir dir;
  const std::string file = dir.File("dispense.log");
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(0);  // the next file opened gets descriptor 0
    TDispenseLog log;
    log.SetCreateShadowFile(false);
    log.SetFileName(file);
    if (!log.OpenFile()) _exit(2);
    log.CloseFile();
    if (::fcntl(0, F_GETFD) != -1) _exit(3);  // left open
    log.DoLog("entry", "shadow");
    if (::fcntl(0, F_GETFD) != -1) _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(TTempDir::Read(file), "entry\r\n");
}

}  // namespace

namespace {

// Links planted at the dispense log or its shadow (the folder is shared with the station's
// group) are never written through: the files they point at stay as they were, the refusal is
// in the program's log, and the entry waits in the side file for a log that can be written.
TEST(DispenseLogTest, PlantedLinksAreNeverWrittenThrough) {
  for (const char* planted : {"dispense.log", "dispense Shadow.log"}) {
    TTempDir dir;
    std::filesystem::create_directory(dir.File("Log"));
    g_Log.SetFileName(dir.File("Log/zarn.log"));
    const std::string victim = dir.File("victim.txt");
    TTempDir::Write(victim, "precious\n");
    std::filesystem::create_symlink(victim, dir.File(planted));
    const std::string file = dir.File("dispense.log");
    {
      TDispenseLog log;
      log.SetFileName(file);
      log.DoLog("machine line", "shadow line");
    }
    EXPECT_EQ(TTempDir::Read(victim), "precious\n") << planted;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File(planted))) << planted;
    EXPECT_NE(ProgramLog(dir.File("Log")).find("refused: the name is a link"), std::string::npos) << planted;
    const std::string refused = dir.File(planted);
    EXPECT_GT(TDispenseLog::PendingSize(refused), 0u) << planted;
    EXPECT_TRUE(TTempDir::Exists(TDispenseLog::PendingFileNameOf(refused))) << planted;
    // The link removed, the next entry brings the waiting one first.
    std::filesystem::remove(refused);
    {
      TDispenseLog log;
      log.SetFileName(file);
      log.DoLog("next", "next shadow");
    }
    const bool shadow = std::string(planted) != "dispense.log";
    EXPECT_EQ(TTempDir::Read(refused), shadow ? "shadow line\r\nnext shadow\r\n" : "machine line\r\nnext\r\n");
    EXPECT_EQ(TDispenseLog::PendingSize(refused), 0u);
    EXPECT_FALSE(TTempDir::Exists(TDispenseLog::PendingFileNameOf(refused)));
    g_Log.SetFileName("");
  }
}

// The text that waits outlives the process (it is on disk beside the log) and is bounded.
TEST(DispenseLogTest, WaitingTextIsKeptOnDiskAndBounded) {
  TTempDir dir;
  const std::string file = dir.File("dispense.log");
  std::filesystem::create_directory(file);  // a folder where the log should be
  const pid_t pid = fork();
  if (pid == 0) {
    TDispenseLog log;
    log.SetCreateShadowFile(false);
    try {
      log.SetFileName(file);
    } catch (...) {
    }
    log.DoLog("entry of a process that ends", "");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(TTempDir::Read(TDispenseLog::PendingFileNameOf(file)), "entry of a process that ends\r\n");
  std::filesystem::remove(file);
  {
    TDispenseLog log;
    log.SetCreateShadowFile(false);
    log.SetFileName(file);
    log.DoLog("later", "");
  }
  EXPECT_EQ(TTempDir::Read(file), "entry of a process that ends\r\nlater\r\n");

  // Bounded: a log that stays unwritable keeps at most MAX_PENDING_BYTES.
  const std::string other = dir.File("refill.csv");
  std::filesystem::create_directory(other);
  const std::string big(64 * 1024, 'e');
  for (size_t i = 0; i < TDispenseLog::MAX_PENDING_BYTES / big.size() + 4; ++i) {
    TDispenseLog log;
    log.SetCreateShadowFile(false);
    log.SetFileName(other);
    log.DoLog(big, "");
  }
  EXPECT_LE(TDispenseLog::PendingSize(other), TDispenseLog::MAX_PENDING_BYTES);
  EXPECT_GT(TDispenseLog::PendingSize(other), TDispenseLog::MAX_PENDING_BYTES / 2);
}

// The host's @LOG text (and the other texts of the recipe) reach the dispense log with their
// control characters escaped: no NUL, no line break, no terminal escape sequence in the files.
TEST(DispenseLogTest, HostTextControlCharactersAreEscaped) {
  TTempDir dir;
  const std::string file = dir.File("dispense.log");
  const char command_text[] = "@RUN\n@LOG job\x1b[2J\x1b]0;owned\x07 x\0y\n@END\n";
  TTempDir::Write(dir.File("command.txt"), std::string(command_text, sizeof command_text - 1));
  TCommandFile command(nullptr);
  command.LoadFromFile(dir.File("command.txt"));
  TRecipe* recipe = command.FileDef()->Recipe();
  ASSERT_NE(recipe->Log().find('\x1b'), std::string::npos) << "the reader keeps the host's text as it is";
  {
    TDispenseLog log;
    log.SetFileName(file);
    log.DoLog(recipe->LogResult(false), recipe->LogResult(true));
  }
  for (const std::string& name : {file, dir.File("dispense Shadow.log")}) {
    const std::string text = TTempDir::Read(name);
    ASSERT_GE(text.size(), 2u);
    const std::string body = text.substr(0, text.size() - 2);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    for (char c : body) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << name;
    EXPECT_NE(body.find("job\\x1B[2J\\x1B]0;owned\\x07"), std::string::npos) << body;
  }
  TDispenseLog log;
  log.SetFileName(file);
  log.DoLog(std::string("a\0b", 3), "c\x1b");
  EXPECT_NE(TTempDir::Read(file).find("a\\x00b\r\n"), std::string::npos);
  EXPECT_NE(TTempDir::Read(dir.File("dispense Shadow.log")).find("c\\x1B\r\n"), std::string::npos);
}

}  // namespace
