// Log files: exact line format, file naming, rotation into generations, lost-line notes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "DateTime.h"
#include "QivAsciiLog.h"
#include "QivLogFunctions.h"
#include "common/TempDir.h"

namespace {

// Exposes the size fields for the checks that need them.
class TTestLog : public TQivAsciiLog {
 public:
  using TQivAsciiLog::TQivAsciiLog;
  // Read-only views of protected state, used by checks that cannot see it otherwise.
  int MaxSizeBytes() const { return m_MaxSize; }
  int ErrorCounter() const { return m_ErrorCounter; }
};

class QivLogTest : public ::testing::Test {
 protected:
  TTempDir tmp;
  // A fixed clock makes every stamp identical, so whole files can be compared byte for byte.
  const double now = EncodeDateTime(2025, 12, 11, 14, 3, 7, 215);
  std::function<double()> clock = [this] { return now; };
  // The time as the log prints it: day first, milliseconds after a dot, then one space.
  const std::string stamp = "11-12-2025 14:03:07.215 ";
};

TEST_F(QivLogTest, TypedLineHasExactFormat) {
  const std::string base = tmp.File("Device.log");
  {
    TQivAsciiLog log(base, clock);
    log.Write(ltDebug, "TSrc", "debug");
    log.Write(ltStatus, "TSrc", "status");
    log.Write(ltWarning, "TSrc", "warning");
    log.Write(ltError, "TDispenser.Execute", "failed");
  }
  // Type marks after the stamp: four spaces for debug, " s  ", " W  " and " E  " for the other
  // types; each line ends in CR LF and goes to generation 0.
  EXPECT_EQ(TTempDir::Read(tmp.File("Device_0.log")),
            stamp + "    TSrc debug\r\n" + stamp + " s  TSrc status\r\n" + stamp + " W  TSrc warning\r\n" + stamp +
                " E  TDispenser.Execute failed\r\n");
  EXPECT_FALSE(TTempDir::Exists(base)) << "the base name itself is never written";
}

TEST_F(QivLogTest, FileNamesDeriveFromTheBaseName) {
  struct {
    const char* base;
    int gen;
    const char* expected;
  } cases[] = {{"/r/Log/Device.log", 0, "/r/Log/Device_0.log"}, {"/r/Log/Device", 0, "/r/Log/Device_0.log"},
               {"/r/Log/Device.log", 5, "/r/Log/Device_5.log"}, {"/r/my.dir/Device", 1, "/r/my.dir/Device_1.log"},
               {"Zarn.exe.log", 2, "Zarn.exe_2.log"}};
  // Only the last extension is dropped before "_N.log" is added, so "Zarn.exe.log" keeps ".exe"
  // and dots in folder names are left alone.
  for (const auto& c : cases) EXPECT_EQ(TQivLog::GenerationFileName(c.base, c.gen), c.expected) << c.base;
}

TEST_F(QivLogTest, EmptyFileNameWritesAndCountsNothing) {
  TTestLog log("", clock);
  log.Write(ltError, "T", "dropped");
  // With no file name, a line is dropped without being counted as lost.
  EXPECT_EQ(log.ErrorCounter(), 0);
  log.SetFileName(tmp.File("late.log"));
  log.Write(ltStatus, "T", "kept");
  EXPECT_EQ(TTempDir::Read(tmp.File("late_0.log")), stamp + " s  T kept\r\n");
}

TEST_F(QivLogTest, MissingFolderIsCreatedAndReadOnlyFileMadeWritable) {
  const std::string base = tmp.File("a/b/c/x.log");
  TQivAsciiLog log(base, clock);
  log.Write(ltDebug, "T", "one");
  const std::string current = tmp.File("a/b/c/x_0.log");
  ASSERT_TRUE(TTempDir::Exists(current));
  // The current file is made read-only; the next write must restore the owner's write bit and
  // append.
  chmod(current.c_str(), 0444);
  log.Write(ltDebug, "T", "two");
  struct stat st {};
  ASSERT_EQ(stat(current.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(TTempDir::Read(current), stamp + "    T one\r\n" + stamp + "    T two\r\n");
}

TEST_F(QivLogTest, LostLinesAreReportedByTheNextWriteOrTheDestructor) {
  // A plain file where a folder is needed makes every write below it fail.
  TTempDir::Write(tmp.File("blocker"), "a file where a folder should be");
  {
    TTestLog log(tmp.File("blocker/sub/x.log"), clock);
    for (int i = 0; i < 3; ++i) log.Write(ltError, "T", "lost");
    EXPECT_EQ(log.ErrorCounter(), 3);
    log.SetFileName(tmp.File("x.log"));
  }  // the destructor flushes the note alone
  // The destructor writes only the note, with a stamp but no type mark.
  EXPECT_EQ(TTempDir::Read(tmp.File("x_0.log")), stamp + "*** 3 lines not logged\r\n");

  TTestLog log(tmp.File("blocker/y.log"), clock);
  log.Write(ltError, "T", "lost");
  log.SetFileName(tmp.File("y.log"));
  log.Write(ltStatus, "T", "back");
  // The next write that succeeds puts the note first, then its own line, and resets the counter.
  EXPECT_EQ(TTempDir::Read(tmp.File("y_0.log")), stamp + "*** 1 lines not logged\r\n" + stamp + " s  T back\r\n");
  EXPECT_EQ(log.ErrorCounter(), 0);
}

TEST_F(QivLogTest, DestructorWithoutLostLinesWritesNothing) {
  { TQivAsciiLog log(tmp.File("quiet.log"), clock); }
  // With nothing written, not even the file is created.
  EXPECT_FALSE(TTempDir::Exists(tmp.File("quiet_0.log")));
}

TEST_F(QivLogTest, MaxLogSizeKbIsDecimalKilobytes) {
  TTestLog log(tmp.File("k.log"), clock);
  EXPECT_EQ(log.MaxLogSizeKb(), 5000);
  log.SetMaxLogSizeKb(20000);
  // A kilobyte is 1000 bytes here: 20000 KB becomes 20000000 bytes.
  EXPECT_EQ(log.MaxSizeBytes(), 20000000);
  EXPECT_EQ(log.MaxLogSizeKb(), 20000);
}

TEST_F(QivLogTest, RotatesIntoGenerationsAndDropsTheOldest) {
  const std::string base = tmp.File("Rot.log");
  TQivAsciiLog log(base, clock);
  log.SetMaxLogSizeKb(1);  // 1000 bytes
  const std::string payload(600, 'x');
  // Each pair of lines passes the limit after the second line: one rotation per pair.
  for (int rotation = 1; rotation <= 6; ++rotation) {
    // Each line is over 600 bytes, so the first of a pair stays under 1000 bytes and the second
    // passes the limit; the file then rotates and no generation 0 is left.
    log.Write(ltDebug, "R", std::to_string(rotation) + "a" + payload);
    EXPECT_TRUE(TTempDir::Exists(tmp.File("Rot_0.log")));
    log.Write(ltDebug, "R", std::to_string(rotation) + "b" + payload);
    EXPECT_FALSE(TTempDir::Exists(tmp.File("Rot_0.log"))) << "rotation " << rotation;
  }
  log.Write(ltDebug, "R", "fresh");
  for (int g = 1; g <= 5; ++g) {
    const std::string text = TTempDir::Read(tmp.File("Rot_" + std::to_string(g) + ".log"));
    // Generation 1 is the newest (rotation 6), generation 5 the oldest kept (rotation 2).
    EXPECT_NE(text.find("R " + std::to_string(7 - g) + "a"), std::string::npos) << g;
  }
  // Six rotations with five generations kept: the first rotation's file has been dropped.
  EXPECT_FALSE(TTempDir::Exists(tmp.File("Rot_6.log")));
  EXPECT_EQ(TTempDir::Read(tmp.File("Rot_0.log")), stamp + "    R fresh\r\n");
  for (const auto& e : std::filesystem::directory_iterator(tmp.Path()))
    EXPECT_EQ(TTempDir::Read(e.path()).find("R 1a"), std::string::npos) << "first rotation must be gone";
}

TEST_F(QivLogTest, ZeroMaxSizeNeverRotates) {
  TQivAsciiLog log(tmp.File("n.log"), clock);
  // 0 means no size limit: 2500 bytes of lines stay in one file.
  log.SetMaxLogSizeKb(0);
  for (int i = 0; i < 5; ++i) log.Write(ltDebug, "N", std::string(500, 'y'));
  EXPECT_FALSE(TTempDir::Exists(tmp.File("n_1.log")));
}

TEST_F(QivLogTest, WriteFmtFormatsOrReportsTheMismatch) {
  TQivAsciiLog log(tmp.File("f.log"), clock);
  // %.2f rounds 12.345 to 12.35.
  log.WriteFmt(ltStatus, "T", "Canister %d: %.2f ml %s", {3, 12.345, "ok"});
  // A string given for %d is not formatted; the raw format follows an error note.
  log.WriteFmt(ltError, "T", "Count %d", {"text"});
  EXPECT_EQ(TTempDir::Read(tmp.File("f_0.log")),
            stamp + " s  T Canister 3: 12.35 ml ok\r\n" + stamp + " E  T With Arg error : Count %d\r\n");
}

TEST_F(QivLogTest, ConcurrentWritersNeverInterleave) {
  TQivAsciiLog log(tmp.File("mt.log"), clock);
  constexpr int THREADS = 4, LINES = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < LINES; ++i) log.Write(ltDebug, "T" + std::to_string(t), std::string(50, char('a' + t)));
    });
  for (auto& th : threads) th.join();
  const std::string text = TTempDir::Read(tmp.File("mt_0.log"));
  size_t lines = 0, pos = 0;
  while ((pos = text.find("\r\n", pos)) != std::string::npos) {
    ++lines;
    pos += 2;
  }
  // CR LF pairs count the lines: 4 threads of 200 lines each.
  EXPECT_EQ(lines, static_cast<size_t>(THREADS * LINES));
  for (int t = 0; t < THREADS; ++t) {
    const std::string line = stamp + "    T" + std::to_string(t) + " " + std::string(50, char('a' + t)) + "\r\n";
    size_t count = 0;
    // Every complete line appears exactly 200 times, so no line was split by another thread's
    // write.
    for (size_t p = text.find(line); p != std::string::npos; p = text.find(line, p + 1)) ++count;
    EXPECT_EQ(count, static_cast<size_t>(LINES)) << t;
  }
}

TEST_F(QivLogTest, FreeFunctionsWriteToTheProgramLog) {
  ASSERT_TRUE(GlobalLogAlive());
  // The program log starts with no file name and writes nothing until one is set.
  EXPECT_EQ(g_Log.FileName(), "");
  g_Log.SetNowFn(clock);
  g_Log.SetFileName(tmp.File("Zarn.log"));
  Log(ltWarning, "TZarnLogic", "hello");
  LogFmt(ltStatus, "TZarnSettings", "Version: %d", {10000});
  // The empty name and the default clock put the program log back as it was found.
  g_Log.SetFileName("");
  g_Log.SetNowFn({});
  EXPECT_EQ(TTempDir::Read(tmp.File("Zarn_0.log")),
            stamp + " W  TZarnLogic hello\r\n" + stamp + " s  TZarnSettings Version: 10000\r\n");
}

}  // namespace

namespace {

// A link planted at a log's current file (a member of the station's group can make one in
// Log/) is never written through: the file it points at stays as it was, and the line counts
// as not logged.
TEST_F(QivLogTest, PlantedLinkIsNeverWrittenThrough) {
  // The link is tried both to an existing file and to a missing one; a write through a missing
  // target would create it.
  for (const bool dangling : {false, true}) {
    TTempDir dir;
    const std::string victim = dir.File("victim.txt");
    if (!dangling) TTempDir::Write(victim, "precious\n");
    std::filesystem::create_directory(dir.File("Log"));
    std::filesystem::create_symlink(victim, dir.File("Log/zarn_0.log"));
    TTestLog log(dir.File("Log/zarn.log"), clock);
    log.Write(ltError, "THost", "appended through the link");
    // The refused write counts as one lost line.
    EXPECT_EQ(log.ErrorCounter(), 1);
    if (dangling)
      EXPECT_FALSE(TTempDir::Exists(victim));
    else
      EXPECT_EQ(TTempDir::Read(victim), "precious\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("Log/zarn_0.log")));
  }
}

// Text from outside never brings a NUL, a line break or a terminal escape sequence into a log:
// one call is one line.
TEST_F(QivLogTest, ControlCharactersInALineAreEscaped) {
  const std::string base = tmp.File("Device.log");
  {
    TQivAsciiLog log(base, clock);
    // The 15-byte string holds a NUL, escape sequences, BEL, CR and LF; each becomes \x with two
    // upper-case hex digits, so the text after them stays on the same line.
    log.Write(ltStatus, "THost", std::string("a\0b\x1b[2J\x1b]0;x\x07\r\n", 15) + "11-12-2025 forged");
  }
  EXPECT_EQ(TTempDir::Read(tmp.File("Device_0.log")),
            stamp + " s  THost a\\x00b\\x1B[2J\\x1B]0;x\\x07\\x0D\\x0A11-12-2025 forged\r\n");
}

}  // namespace
