// Folder layout, settings-file helpers, access codes, number texts, the wildcard pick, the
// busy lock file, the named mutex, registry and port map.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "GeneralUtils.h"
#include "IniFile.h"
#include "OrvaneTypes.h"
#include "OrvaneUtils.h"
#include "PathUtils.h"
#include "PortMap.h"
#include "Registry.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Fixture that points the program folder and its settings file into a fresh temporary tree, so
// every folder helper resolves inside it. The setters are free functions, so their values are
// shared by all later tests until TearDown resets them.
class Installation : public ::testing::Test {
 protected:
  TTempDir tmp;
  // Ends in a slash so the expected strings compare equal to the helpers' results, which end in
  // "/".
  std::string root = tmp.Path() + "/";
  // The program folder is one level below root, so root is what getRootFolder is expected to
  // derive from it.
  std::string app = root + "Zarn/";
  // The folder is created and the overrides are set before any test body calls a helper.
  void SetUp() override {
    fs::create_directories(app);
    SetAppFolderOverride(app);
    SetAppIniFileName(app + "zarn.ini");
  }
  // Empty strings clear the overrides; the root override is cleared too because some tests set it.
  void TearDown() override {
    SetAppFolderOverride("");
    SetRootFolderOverride("");
    SetAppIniFileName("");
  }
};

// The log folder defaults to "Log/" under the root, but once a folder named "log" exists it is
// returned with that spelling.
TEST_F(Installation, FoldersFollowTheProgramFolder) {
  EXPECT_EQ(getAppFolder(), app);
  EXPECT_EQ(getRootFolder(), root);
  EXPECT_EQ(getTemplatesFolder(), app + "templates/");
  EXPECT_EQ(getLogFolder(), root + "Log/");
  fs::create_directories(root + "log");
  EXPECT_EQ(getLogFolder(), root + "log/") << "an existing folder is used in its own spelling";
  // A root override wins over the derived root, and a trailing slash is added.
  SetRootFolderOverride(root + "other");
  EXPECT_EQ(getRootFolder(), root + "other/");
}

// With only root/dispensers present that folder is used; once app/DISPENSERS exists the program
// folder's copy is preferred, keeping its own spelling.
TEST_F(Installation, DispenserFolderPrefersTheProgramFolder) {
  fs::create_directories(root + "dispensers");
  EXPECT_EQ(getDispenserFolder(), root + "dispensers/");
  fs::create_directories(app + "DISPENSERS");
  EXPECT_EQ(getDispenserFolder(), app + "DISPENSERS/");
}

TEST_F(Installation, MubFileCandidates) {
  // With no argument and no library anywhere the lookup throws.
  EXPECT_THROW(getMubFile(), std::runtime_error);
  try {
    // The error message names the last candidate tried under the given root, MUB/MUB/libmub.so.
    getMubFile(root);
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "The Mub file '" + root + "MUB/MUB/libmub.so' can not be found.");
  }
  fs::create_directories(root + "mub/MUB");
  TTempDir::Write(root + "mub/MUB/libmub.so", "");
  EXPECT_EQ(getMubFile(root), root + "mub/MUB/libmub.so");
  TTempDir::Write(root + "mub/libmub.so", "");
  EXPECT_EQ(getMubFile(root), root + "mub/libmub.so");
  // Without an argument the derived root is used, so the same file as with an explicit root is
  // found.
  EXPECT_EQ(getMubFile(), root + "mub/libmub.so");
  TTempDir::Write(app + "libmub.so", "");
  EXPECT_EQ(getMubFile(), app + "libmub.so");
}

// The library and root the manager uses when its settings name none.
TEST_F(Installation, LibraryOfTheRunningProgram) {
  // The override has no trailing slash; the next line shows getRootFolder adds one, giving the
  // same folder as root.
  SetRootFolderOverride(tmp.Path());
  EXPECT_EQ(ExcludeTrailingPathDelimiter(getRootFolder()), tmp.Path());
  // Neither beside the program nor in MUB/ beside its folder: the second place is named.
  try {
    getMubFile();
    ADD_FAILURE() << "no error for a missing library";
  } catch (const std::runtime_error& e) {
    // Without an argument the message names root + "MUB/libmub.so", not the nested MUB/MUB path.
    EXPECT_EQ(std::string(e.what()), "The Mub file '" + root + "MUB/libmub.so' can not be found.");
  }
  fs::create_directories(root + "MUB");
  TTempDir::Write(root + "MUB/libmub.so", "");
  EXPECT_EQ(getMubFile(), root + "MUB/libmub.so");
  TTempDir::Write(app + "libmub.so", "");
  EXPECT_EQ(getMubFile(), app + "libmub.so");
}

// A second call replaces the whole text rather than appending, a missing folder gives false
// instead of throwing, and no temporary entry remains.
TEST_F(Installation, ReplaceFileTextIsAllOrNothing) {
  const std::string file = root + "par.txt";
  ASSERT_TRUE(ReplaceFileText(file, "1|0|5\n"));
  ASSERT_TRUE(ReplaceFileText(file, "2|0|6\n"));
  EXPECT_EQ(TTempDir::Read(file), "2|0|6\n");
  EXPECT_FALSE(ReplaceFileText(root + "no-such-folder/par.txt", "x"));
  size_t entries = 0;
  // Each entry other than the fixture's Zarn folder adds one, so the expected count of 1 is
  // par.txt alone.
  for (const auto& e : fs::directory_iterator(root)) entries += e.path().filename() != "Zarn";
  EXPECT_EQ(entries, 1u) << "no temporary file stays behind";
}

TEST_F(Installation, AppIniParameterAndHelpers) {
  // The first "ini=" argument wins, matched regardless of case, and its value is trimmed: "
  // /shop/Zarn2.ini " becomes "/shop/Zarn2.ini".
  const char* withIni[] = {"zarn", "SHOWSERVICEWINDOW", "ini= /shop/Zarn2.ini ", "INI=/second.ini"};
  EXPECT_EQ(AppIni(4, withIni), "/shop/Zarn2.ini");
  const char* without[] = {"zarn", "other"};
  // Without such an argument the settings file is the executable's path with its extension changed
  // to ".ini".
  EXPECT_EQ(AppIni(2, without), ChangeFileExt(GetExecutablePath(), ".ini"));

  setToAppIniInt("General", "Count", 7);
  setToAppIniFloat("General", "LastRun", 46000.25);
  // Section and key are read back in lower case, so lookup ignores case.
  EXPECT_EQ(getFromAppIniInt("general", "count", 0), 7);
  EXPECT_DOUBLE_EQ(getFromAppIniFloat("General", "LastRun", 0), 46000.25);
  // The float is stored as the text "46000.25", which the general-section reader returns as
  // written.
  EXPECT_EQ(getFromGeneralIni("LastRun", ""), "46000.25");
  EXPECT_EQ(getFromAppIni("Nope", "x", "def"), "def");
}

// An empty dispenser folder yields "". With A.ini and B.INI present, B.INI is chosen and stored as
// MubConfigFile in the settings file.
TEST_F(Installation, DefaultDispenserFileIsFoundAndPurgeStepsMigrate) {
  fs::create_directories(root + "Dispensers");
  EXPECT_EQ(getDefaultDispenserFile(), "");
  TTempDir::Write(root + "Dispensers/A.ini", "[General]\n");
  TTempDir::Write(root + "Dispensers/B.INI", "[General]\n");
  EXPECT_EQ(getDefaultDispenserFile(), "B.INI");
  EXPECT_EQ(TIniFile(AppIni()).ReadString("General", "MubConfigFile", ""), "B.INI");
  EXPECT_EQ(getFullDispenserFile(), root + "Dispensers/B.INI");

  // Migration moves PREF_PURGE_STEPS out of the program's settings file and into the chosen
  // dispenser file, keeping its value.
  TIniFile(AppIni()).WriteInteger("General", "PREF_PURGE_STEPS", 1200);
  MigratePrefPurgeSteps();
  EXPECT_FALSE(TIniFile(AppIni()).ValueExists("General", "PREF_PURGE_STEPS"));
  EXPECT_EQ(TIniFile(root + "Dispensers/B.INI").ReadInteger("General", "PREF_PURGE_STEPS", 0), 1200);
}

// Empty or blank text gives ulOperator whatever level is given. A known code anywhere in the text
// wins (" xyz8259 " still matches), while text that matches no code, such as "82" or "82590",
// keeps the given level.
TEST(OrvaneTypes, UserLevelFromAccessCode) {
  struct {
    const char* text;
    TUserLevel given, expected;
  } cases[] = {
      {"", ulApprentice, ulOperator},       {"   ", ulDeveloper, ulOperator},
      {"3647", ulOperator, ulExternalService}, {"8259", ulOperator, ulOrvaneService},
      {"9517", ulOperator, ulDeveloper},    {"  xyz8259 ", ulOperator, ulOrvaneService},
      {"82", ulApprentice, ulApprentice},   {"82590", ulOperator, ulOperator},
      {"1234", ulExternalService, ulExternalService},
  };
  for (const auto& c : cases) EXPECT_EQ(getUserLevel(c.text, c.given), c.expected) << "'" << c.text << "'";
  // Custom codes replace the defaults: "2222" in the second place maps to ulOrvaneService, and the
  // default 8259 then no longer matches.
  const TAccessCodes custom{"1111", "2222", ""};
  EXPECT_EQ(getUserLevel("2222", ulOperator, custom), ulOrvaneService);
  EXPECT_EQ(getUserLevel("8259", ulOperator, custom), ulOperator) << "replaced code no longer works";
  EXPECT_EQ(getUserLevel("9517", ulApprentice, custom), ulApprentice) << "an empty code never matches";
  // LevelNames is indexed by TUserLevel.
  EXPECT_STREQ(LevelNames[ulOrvaneService], "FENDRAL Service");
}

// Whatever decimal separator is set, either '.' or ',' is taken as the decimal mark. Two marks, a
// grouped number and empty text all throw.
TEST(GeneralUtils, NumberTextsIndependentOfTheSeparator) {
  for (char own : {'.', ',', ';'}) {
    SetDecimalSeparator(own);
    EXPECT_DOUBLE_EQ(StrToFloatMultinational("2,5"), 2.5) << own;
    EXPECT_DOUBLE_EQ(StrToFloatMultinational(" 2.5 "), 2.5) << own;
    EXPECT_DOUBLE_EQ(StrToFloatMultinational("-1e3"), -1000) << own;
    EXPECT_THROW(StrToFloatMultinational("2.5.1"), ENumberConvertError) << own;
    EXPECT_THROW(StrToFloatMultinational("1,234.5"), ENumberConvertError) << own;
    EXPECT_THROW(StrToFloatMultinational(""), ENumberConvertError) << own;
  }
  // The separator is process-wide state, so it is reset for later tests.
  SetDecimalSeparator('.');
  EXPECT_DOUBLE_EQ(StrToFloatIntl("3,25", ','), 3.25);
  // StrToFloatIntl accepts only the separator it is given.
  EXPECT_THROW(StrToFloatIntl("3.25", ','), ENumberConvertError);
  EXPECT_EQ(FloatToStrIntl(',', 2.5), "2,5");
  EXPECT_EQ(FloatToStrIntl('.', 1e20), "1E20");
  EXPECT_EQ(FloatToStrFIntl(ffFixed, 12, 5, '.', 10.5), "10.50000");
  EXPECT_EQ(FloatToStrFIntl(ffFixed, 3, 2, '.', 1.23456), "1.23");
  // With ffNumber and ',' as decimal mark, thousands are grouped with '.': 1234.56 with one digit
  // gives "1.234,6".
  EXPECT_EQ(FloatToStrFIntl(ffNumber, 15, 1, ',', 1234.56), "1.234,6");
  // Precision 4 means four significant digits: 1234.5 becomes "1.235E+03".
  EXPECT_EQ(FloatToStrFIntl(ffExponent, 4, 2, '.', 1234.5), "1.235E+03");
}

TEST(OrvaneUtils, VersionAndIconTexts) {
  // The number splits into major, two-digit minor and two-digit release: 50203 gives 5, 02, 03.
  EXPECT_EQ(VersionToString(50203), "5.02.03");
  EXPECT_EQ(VersionToString(10000), "1.00.00");
  const std::string seventy(70, 'x');
  const std::string hint = defineIconString(seventy, 64);
  EXPECT_EQ(hint, std::string(60, 'x') + "...");
  EXPECT_EQ(defineIconString("short", 64), "short");
  // A text of exactly the limit is cut as well: 64 characters become 60 plus "..." (63), so only a
  // shorter text stays whole.
  EXPECT_EQ(defineIconString(std::string(64, 'y'), 64), std::string(60, 'y') + "...");
}

// Names matching the pattern are compared regardless of case, folders are skipped, and successive
// calls alternate. The function remembers which file it picked last, so that file is skipped on
// the next call.
TEST(OrvaneUtils, WildcardPicksAlternateBetweenFiles) {
  TTempDir tmp;
  const std::string pattern = tmp.Path() + "/cmd*.dat";
  EXPECT_EQ(getOneFileName(pattern), pattern) << "nothing matches";
  EXPECT_EQ(getOneFileName(tmp.File("plain.dat")), tmp.File("plain.dat"));
  TTempDir::Write(tmp.File("cmd1.dat"), "1");
  TTempDir::Write(tmp.File("CMD2.DAT"), "2");
  fs::create_directory(tmp.File("cmd3.dat"));  // folders are no command files
  const auto old = fs::last_write_time(tmp.File("cmd1.dat"));
  // CMD2.DAT is made 5 seconds newer, so the order follows time stamps: the older cmd1.dat comes
  // first.
  fs::last_write_time(tmp.File("CMD2.DAT"), old + std::chrono::seconds(5));
  EXPECT_EQ(getOneFileName(pattern), tmp.File("cmd1.dat"));
  EXPECT_EQ(getOneFileName(pattern), tmp.File("CMD2.DAT"));
  EXPECT_EQ(getOneFileName(pattern), tmp.File("cmd1.dat"));
  fs::remove(tmp.File("CMD2.DAT"));
  // With only cmd1.dat left, and it was picked last, the pattern itself comes back as if nothing
  // matched.
  EXPECT_EQ(getOneFileName(pattern), pattern) << "the only file was picked last";
  // Two files with the same time stamp are both picked in turn.
  TTempDir::Write(tmp.File("cmd0.dat"), "0");
  fs::last_write_time(tmp.File("cmd0.dat"), old);
  // cmd0.dat has the same stamp as cmd1.dat and is picked first, then cmd1.dat.
  EXPECT_EQ(getOneFileName(pattern), tmp.File("cmd0.dat"));
  EXPECT_EQ(getOneFileName(pattern), tmp.File("cmd1.dat"));
}

TEST(GeneralUtils, LockFileHeldVersusStale) {
  TTempDir tmp;
  const std::string busy = tmp.File("busy.flg");
  {
    TSimpleLockfile lock(busy);
    EXPECT_TRUE(TTempDir::Exists(busy));
    EXPECT_TRUE(TSimpleLockfile::IsHeld(busy));
    EXPECT_FALSE(TSimpleLockfile::DeleteIfStale(busy));
    // A second lock on a held name throws even within the same process.
    EXPECT_THROW(TSimpleLockfile second(busy), ELockFileError);
    EXPECT_TRUE(TTempDir::Exists(busy));
  }
  EXPECT_FALSE(TTempDir::Exists(busy)) << "the destructor deletes the file";

  // A process that dies holding the file leaves a stale file behind.
  const pid_t child = fork();
  // The child never runs the destructor and _exit skips cleanup, so the file stays while its lock
  // ends with the process.
  if (child == 0) {
    TSimpleLockfile* leaked = new TSimpleLockfile(busy);
    (void)leaked;
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(TTempDir::Exists(busy));
  EXPECT_FALSE(TSimpleLockfile::IsHeld(busy));
  // A stale file is taken over rather than refused.
  TSimpleLockfile retaken(busy);
  EXPECT_TRUE(TSimpleLockfile::IsHeld(busy));

  // A missing folder throws ELockFileError, whose message is "unable to lock " plus the name.
  EXPECT_THROW(TSimpleLockfile(tmp.File("no/such/dir/busy.flg")), ELockFileError);
  try {
    TSimpleLockfile bad(tmp.File("no/busy.flg"));
  } catch (const ELockFileError& e) {
    EXPECT_EQ(std::string(e.what()), "unable to lock " + tmp.File("no/busy.flg"));
  }
}

// The busy file lies in the host's folder: a link, a pipe or a stale file someone put under its
// name is replaced by the held lock, never opened through or waited on, and nothing is left of
// the lock's temporary name.
TEST(GeneralUtils, BusyFileReplacesWhatOthersPutUnderItsName) {
  TTempDir tmp, elsewhere;
  const std::string busy = tmp.File("busy.flg");
  const std::string victim = elsewhere.File("victim");
  TTempDir::Write(victim, "keep");
  // Kind 0 is a link to an existing file, 1 a pipe, 2 a link to a missing file.
  for (int kind = 0; kind < 3; ++kind) {
    if (kind == 0) fs::create_symlink(victim, busy);
    if (kind == 1) {
      ASSERT_EQ(mkfifo(busy.c_str(), 0600), 0);
    }
    if (kind == 2) fs::create_symlink(elsewhere.File("dangling"), busy);
    EXPECT_FALSE(TSimpleLockfile::IsHeld(busy)) << kind;
    {
      TSimpleLockfile lock(busy);
      // The held lock has replaced the planted entry with a regular file, seen without following
      // links.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(busy))) << kind;
      EXPECT_TRUE(TSimpleLockfile::IsHeld(busy)) << kind;
      EXPECT_FALSE(TSimpleLockfile::DeleteIfStale(busy)) << kind;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(busy))) << kind;
    EXPECT_EQ(TTempDir::Read(victim), "keep");
    // The lock never created the link's missing target.
    EXPECT_FALSE(fs::exists(elsewhere.File("dangling")));
  }
  // Nothing is left in the folder, including any temporary name.
  EXPECT_TRUE(fs::is_empty(tmp.Path()));
  // Someone replaced the held file meanwhile: theirs is not deleted with our lock.
  {
    // The destructor leaves a file put there by someone else after the lock was taken.
    TSimpleLockfile lock(busy);
    fs::remove(busy);
    TTempDir::Write(busy, "theirs");
  }
  EXPECT_EQ(TTempDir::Read(busy), "theirs");
}

TEST(GeneralUtils, ReplaceFileTextReplacesALinkNotItsTarget) {
  TTempDir tmp, elsewhere;
  const std::string name = tmp.File("signal.sig");
  TTempDir::Write(elsewhere.File("victim"), "keep");
  fs::create_symlink(elsewhere.File("victim"), name);
  // The link itself is replaced, and its target keeps its text.
  ASSERT_TRUE(ReplaceFileText(name, "new"));
  EXPECT_EQ(TTempDir::Read(elsewhere.File("victim")), "keep");
  EXPECT_FALSE(fs::is_symlink(name));
  EXPECT_EQ(TTempDir::Read(name), "new");
  // The temporary name is not predictable: an entry under the old fixed name stays unused.
  fs::create_symlink(elsewhere.File("victim"), name + ".tmp" + std::to_string(getpid()));
  ASSERT_TRUE(ReplaceFileText(name, "again"));
  EXPECT_EQ(TTempDir::Read(elsewhere.File("victim")), "keep");
}

// While the first lock exists a second one in the same process fails; once the first is destroyed
// the name can be acquired again.
TEST(GeneralUtils, NamedMutexAllowsOneHolder) {
  TTempDir tmp;
  {
    TNamedMutexLock first("Zarn dispensing/manager", tmp.Path());
    TNamedMutexLock second("Zarn dispensing/manager", tmp.Path());
    EXPECT_TRUE(first.Acquired());
    EXPECT_FALSE(second.Acquired());
    // The file name is "zarn-mutex-" plus the name with space and slash turned into '_', plus
    // ".lock".
    EXPECT_EQ(first.FileName(), tmp.File("zarn-mutex-Zarn_dispensing_manager.lock"));
  }
  TNamedMutexLock again("Zarn dispensing/manager", tmp.Path());
  EXPECT_TRUE(again.Acquired());
}

TEST(GeneralUtils, FileDateTimeAndNames) {
  TTempDir tmp;
  // A missing file throws; otherwise the time is a TDateTime in days.
  EXPECT_THROW(FileDateTime(tmp.File("missing")), std::runtime_error);
  TTempDir::Write(tmp.File("f"), "x");
  const TDateTime t = FileDateTime(tmp.File("f"));
  // One day divided by 24 and 60 is a tolerance of one minute.
  EXPECT_NEAR(t, SystemNowLocal(), 1.0 / 24 / 60);  // written just now
  for (const std::string& name : {LocalComputerName(), LocalUserName()}) {
    // Both names are at most 15 characters long and have no upper-case letters.
    EXPECT_LE(name.size(), 15u);
    for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
  }
}

TEST(PathUtils, FindIgnoringCase) {
  TTempDir tmp;
  fs::create_directories(tmp.File("Config/ErrorMessages"));
  // The entry is returned in its real spelling, with or without a trailing slash on the folder,
  // and "" when it is missing.
  EXPECT_EQ(FindPathNoCase(tmp.Path(), "config"), tmp.File("Config"));
  EXPECT_EQ(FindPathNoCase(tmp.Path() + "/", "CONFIG"), tmp.File("Config"));
  EXPECT_EQ(FindPathNoCase(tmp.Path(), "missing"), "");
  // Existing parts are resolved to their real spelling; the missing rest, NL/a.ini, is kept as
  // given.
  EXPECT_EQ(ResolvePathNoCase(tmp.Path(), "CONFIG/errormessages/NL/a.ini"), tmp.File("Config/ErrorMessages/NL/a.ini"));
  // Only the last component's extension is changed: the dot in "a.b" is ignored and ".ini" is
  // appended.
  EXPECT_EQ(ChangeFileExt("/a.b/c", ".ini"), "/a.b/c.ini");
  EXPECT_EQ(ChangeFileExt("/a/zarn.exe", ".ini"), "/a/zarn.ini");
  EXPECT_EQ(ExtractFilePath("/a/b.txt"), "/a/");
  EXPECT_EQ(ExtractFileName("/a/b.txt"), "b.txt");
}

// Double, single or no quotes are accepted, backslash escapes are undone, spaces and a trailing CR
// are trimmed, and commented-out lines are skipped. A missing value or file gives "".
TEST(PlatformLayers, OSReleasePrettyName) {
  TTempDir tmp;
  const struct {
    std::string text, name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Shop OS 1'\n", "Shop OS 1"},
      {"PRETTY_NAME=Plain\n", "Plain"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\$1\"\n", "Say \"hi\" $1"},
      {"  PRETTY_NAME=\"indented\"  \r\n", "indented"},
      {"NAME=Debian\n# PRETTY_NAME=\"comment\"\n", ""},
      {"PRETTY_NAME=\"\"\n", ""},
  };
  for (const auto& c : cases) {
    TTempDir::Write(tmp.File("os-release"), c.text);
    EXPECT_EQ(OSReleasePrettyName(tmp.File("os-release")), c.name) << c.text;
  }
  EXPECT_EQ(OSReleasePrettyName(tmp.File("missing")), "");
}

TEST(PlatformLayers, RegistryAndPortMap) {
  TTempDir tmp;
  TTempDir::Write(tmp.File("registry.ini"),
                  "[SOFTWARE\\UDCP]\r\nCommandPath=/srv/udcp\r\n[SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
                  "ProductID=00330-80000\r\n");
  // The registry is read from the ini file named by this variable.
  setenv("ZARN_REGISTRY_FILE", tmp.File("registry.ini").c_str(), 1);
  std::string v;
  EXPECT_TRUE(RegistryReadString("\\SOFTWARE\\UDCP", "CommandPath", v));
  EXPECT_EQ(v, "/srv/udcp");
  // The key path matches regardless of case, leading backslash and slash or backslash separators.
  EXPECT_TRUE(RegistryReadString("software/udcp", "commandpath", v));
  EXPECT_FALSE(RegistryReadString("SOFTWARE\\UDCP", "Other", v));
  // The OS version comes from ProductID under the Windows NT key.
  EXPECT_EQ(getOSVersion(), "00330-80000");
  setenv("ZARN_REGISTRY_FILE", tmp.File("none.ini").c_str(), 1);
  EXPECT_FALSE(RegistryReadString("SOFTWARE\\UDCP", "CommandPath", v));
  // Without the registry value the system names itself.
  std::string system = OSReleasePrettyName("/etc/os-release");
  if (system.empty()) system = OSReleasePrettyName("/usr/lib/os-release");
  EXPECT_EQ(getOSVersion(), system.empty() ? "???UNKNOWN" : system);
  // Removed so later tests use the default registry location.
  unsetenv("ZARN_REGISTRY_FILE");

  // Without config/Ports.ini, COMn maps to /dev/ttyS(n-1): COM3 gives ttyS2.
  EXPECT_EQ(ComPortDevice(tmp.Path(), 1), "/dev/ttyS0") << "no port map: on-board UARTs";
  EXPECT_EQ(ComPortDevice(tmp.Path(), 3), "/dev/ttyS2");
  fs::create_directories(tmp.File("config"));
  TTempDir::Write(tmp.File("config/Ports.ini"), "[Ports]\nCOM3=/dev/pts/7\nCOM4=dev/fake\n");
  EXPECT_EQ(ComPortDevice(tmp.Path(), 3), "/dev/pts/7");
  // A relative device path in the map is taken relative to the folder given.
  EXPECT_EQ(ComPortDevice(tmp.Path(), 4), tmp.File("dev/fake"));
  // With a map present, only the ports it lists are usable; COM1 and port 0 give "".
  EXPECT_EQ(ComPortDevice(tmp.Path(), 1), "") << "the port map lists every usable port";
  EXPECT_EQ(ComPortDevice(tmp.Path(), 0), "");
}

}  // namespace
