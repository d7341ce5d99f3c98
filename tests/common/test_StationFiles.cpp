// Tests of the station's file rules: appending never through a planted link or onto a file of
// another account, the trusted link chain of settings files (also through TIniFile), and the
// escaping of control characters in log text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "IniFile.h"
#include "StationFiles.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t OTHER_UID = 65534;  // nobody
constexpr gid_t OTHER_GID = 65534;

bool CanChown() { return geteuid() == 0; }

struct TSafeTextCase {
  std::string in;
  std::string out;
};

TEST(StationFilesTest, ControlCharactersAreEscaped) {
  const std::vector<TSafeTextCase> cases = {
      {"plain text; 15,000", "plain text; 15,000"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"red\x1b[31m\x1b]0;title\x07", "red\\x1B[31m\\x1B]0;title\\x07"},
      {"line\r\n12-12-2026 00:00:00.000 forged", "line\\x0D\\x0A12-12-2026 00:00:00.000 forged"},
      {"tab\tdel\x7f", "tab\\x09del\\x7F"},
      {"csi\xc2\x9b" "2J", "csi\\xC2\\x9B2J"},
      {"caf\xc3\xa9 \xc2\xa0nbsp", "caf\xc3\xa9 \xc2\xa0nbsp"},  // printable UTF-8 stays
      {"end\xc2", "end\xc2"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LogSafeText(c.in), c.out) << c.in;
}

// What is at the name before the program appends; each kind must be refused with the target
// (where there is one) left as it was.
enum TPlanted { plLinkToFile, plLinkToMissing, plFifo, plFolder, plForeignFile, plForeignHardLink };

struct TPlantCase {
  TPlanted kind;
  const char* name;
  bool needsRoot;
};

TEST(StationFilesTest, AppendRefusesWhatOthersPlanted) {
  const std::vector<TPlantCase> cases = {
      {plLinkToFile, "link to a file", false},
      {plLinkToMissing, "link to a missing file", false},
      {plFifo, "pipe", false},
      {plFolder, "folder", false},
      {plForeignFile, "file of another account", true},
      {plForeignHardLink, "hard link of another account's file", true},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && !CanChown()) continue;
    TTempDir dir;
    const std::string shared = dir.File("Log");
    fs::create_directory(shared);
    chmod(shared.c_str(), 02775);  // the group may write here
    const std::string target = dir.File("victim.txt");
    TTempDir::Write(target, "precious\n");
    const std::string name = shared + "/zarn_0.log";
    switch (c.kind) {
      case plLinkToFile: fs::create_symlink(target, name); break;
      case plLinkToMissing: fs::create_symlink(dir.File("new.txt"), name); break;
      case plFifo: mkfifo(name.c_str(), 0666); break;
      case plFolder: fs::create_directory(name); break;
      case plForeignFile:
        TTempDir::Write(name, "theirs\n");
        ASSERT_EQ(chown(name.c_str(), OTHER_UID, OTHER_GID), 0);
        break;
      case plForeignHardLink:
        ASSERT_EQ(chown(target.c_str(), OTHER_UID, OTHER_GID), 0);
        ASSERT_EQ(link(target.c_str(), name.c_str()), 0);
        break;
    }
    std::string why;
    const int fd = OpenStationFileForAppend(name, 0666, &why);
    EXPECT_LT(fd, 0) << c.name;
    if (fd >= 0) close(fd);
    EXPECT_FALSE(why.empty()) << c.name;
    EXPECT_EQ(TTempDir::Read(target), "precious\n") << c.name;
    EXPECT_FALSE(fs::exists(dir.File("new.txt"))) << c.name;
  }
}

TEST(StationFilesTest, AppendTakesOwnAndSharedFiles) {
  TTempDir dir;
  const std::string shared = dir.File("Log");
  fs::create_directory(shared);
  chmod(shared.c_str(), 02775);
  // A new file gets its rights from the umask: the group may append too.
  const mode_t old = umask(002);
  const int fd = OpenStationFileForAppend(shared + "/new.log", 0666);
  umask(old);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "x", 1), 1);
  close(fd);
  struct stat st {};
  ASSERT_EQ(stat((shared + "/new.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  // A read-only file of ours becomes writable.
  TTempDir::Write(shared + "/ro.log", "a");
  chmod((shared + "/ro.log").c_str(), 0444);
  const int ro = OpenStationFileForAppend(shared + "/ro.log", 0666);
  EXPECT_GE(ro, 0);
  if (ro >= 0) close(ro);
  // Another operator's log in the setgid folder (single link, the folder's group) is shared.
  if (CanChown()) {
    ASSERT_EQ(chown(shared.c_str(), 0, OTHER_GID), 0);
    chmod(shared.c_str(), 02775);
    TTempDir::Write(shared + "/theirs.log", "a\n");
    ASSERT_EQ(chown((shared + "/theirs.log").c_str(), OTHER_UID, OTHER_GID), 0);
    const int other = OpenStationFileForAppend(shared + "/theirs.log", 0666);
    EXPECT_GE(other, 0);
    if (other >= 0) close(other);
  }
}

TEST(StationFilesTest, SettingsLinksAreFollowedOnlyWhenTrusted) {
  TTempDir dir;
  const std::string real = dir.File("real.ini");
  TTempDir::Write(real, "[A]\nKey=1\n");
  // Our own link (a technician's) is followed, also through a chain.
  fs::create_symlink(real, dir.File("hop.ini"));
  fs::create_symlink("hop.ini", dir.File("zarn.ini"));
  std::string target;
  ASSERT_TRUE(TrustedLinkTarget(dir.File("zarn.ini"), target));
  EXPECT_EQ(target, real);
  {
    TIniFile ini(dir.File("zarn.ini"));
    ini.WriteInteger("A", "Key", 2);
  }
  EXPECT_TRUE(fs::is_symlink(dir.File("zarn.ini")));
  EXPECT_NE(TTempDir::Read(real).find("Key=2"), std::string::npos);
  // A plain file is its own target.
  ASSERT_TRUE(TrustedLinkTarget(real, target));
  EXPECT_EQ(target, real);

  if (!CanChown()) return;
  // A link of another account, planted at the name or on the way, is refused and the file it
  // points at stays as it was.
  for (const char* planted : {"levels.ini", "chain.ini"}) {
    const std::string name = dir.File(planted);
    const std::string victim = dir.File("victim.txt");
    TTempDir::Write(victim, "precious\n");
    if (std::string(planted) == "levels.ini") {
      fs::create_symlink(victim, name);
      ASSERT_EQ(lchown(name.c_str(), OTHER_UID, OTHER_GID), 0);
    } else {
      fs::create_symlink(victim, dir.File("foreign-hop"));
      ASSERT_EQ(lchown(dir.File("foreign-hop").c_str(), OTHER_UID, OTHER_GID), 0);
      fs::create_symlink("foreign-hop", name);
    }
    std::string why;
    EXPECT_FALSE(TrustedLinkTarget(name, target, &why)) << planted;
    EXPECT_FALSE(why.empty());
    TIniFile ini(name);
    EXPECT_THROW(ini.WriteInteger("Levels", "1", 500), EIniFileError) << planted;
    EXPECT_EQ(TTempDir::Read(victim), "precious\n") << planted;
    EXPECT_TRUE(fs::is_symlink(name)) << planted;
  }
  // A folder moved aside by another account and a link of theirs put in its place.
  fs::create_directory(dir.File("elsewhere"));
  TTempDir::Write(dir.File("elsewhere/zarn_0.log"), "precious\n");
  fs::create_directory_symlink(dir.File("elsewhere"), dir.File("Log"));
  ASSERT_EQ(lchown(dir.File("Log").c_str(), OTHER_UID, OTHER_GID), 0);
  std::string why;
  EXPECT_LT(OpenStationFileForAppend(dir.File("Log/zarn_0.log"), 0666, &why), 0);
  EXPECT_EQ(why, "the folder is a link of another account");
  EXPECT_FALSE(TrustedLinkTarget(dir.File("Log/zarn.ini"), target));
  EXPECT_EQ(TTempDir::Read(dir.File("elsewhere/zarn_0.log")), "precious\n");
  // Our link to a file of another account is refused as well.
  const std::string foreign = dir.File("foreign.ini");
  TTempDir::Write(foreign, "[A]\n");
  ASSERT_EQ(chown(foreign.c_str(), OTHER_UID, OTHER_GID), 0);
  fs::create_symlink(foreign, dir.File("tofile.ini"));
  EXPECT_FALSE(TrustedLinkTarget(dir.File("tofile.ini"), target));
  // The installed station's layout: a root link into the group's setgid settings folder, where
  // the settings file was last saved by another operator's program (the folder's group, one
  // hard link). That file is the station's shared file and the save goes through.
  fs::create_directory(dir.File("settings"));
  ASSERT_EQ(chown(dir.File("settings").c_str(), 0, OTHER_GID), 0);
  ASSERT_EQ(chmod(dir.File("settings").c_str(), 02775), 0);
  const std::string shared = dir.File("settings/zarn.ini");
  TTempDir::Write(shared, "[A]\nKey=1\n");
  ASSERT_EQ(chown(shared.c_str(), OTHER_UID, OTHER_GID), 0);
  fs::create_symlink(shared, dir.File("station.ini"));
  ASSERT_TRUE(TrustedLinkTarget(dir.File("station.ini"), target));
  EXPECT_EQ(target, shared);
  {
    TIniFile ini(dir.File("station.ini"));
    ini.WriteInteger("A", "Key", 3);
  }
  EXPECT_TRUE(fs::is_symlink(dir.File("station.ini")));
  EXPECT_NE(TTempDir::Read(shared).find("Key=3"), std::string::npos);
  // The same file in a folder everyone may write is no shared file.
  ASSERT_EQ(chown(shared.c_str(), OTHER_UID, OTHER_GID), 0);
  ASSERT_TRUE(TrustedLinkTarget(dir.File("station.ini"), target));
  ASSERT_EQ(chmod(dir.File("settings").c_str(), 02777), 0);
  EXPECT_FALSE(TrustedLinkTarget(dir.File("station.ini"), target));
}

}  // namespace
