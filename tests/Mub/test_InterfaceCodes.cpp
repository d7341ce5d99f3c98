// Tests of the interface codes: language, lookup order and fall-backs, texts, help files, UDCP
// split, exceptions, and the shipped English message files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>

#include "IniFile.h"
#include "InterfaceCodes.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Sets the locale variables for one test and restores them afterwards.
class LocaleEnv {
 public:
  // Every variable is saved before any is changed, so the destructor can put back the values from
  // before the test. A null argument unsets the variable, while an empty string sets it to empty;
  // the case {"", "", "nl"} relies on the two being different.
  LocaleEnv(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* var : kVars) {
      const char* v = std::getenv(var);
      // An unset variable is kept as nullopt and an empty one as "", so the destructor unsets the
      // first and sets the second back to empty.
      m_Saved[var] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    Set("LC_ALL", lcAll);
    Set("LC_MESSAGES", lcMessages);
    Set("LANG", lang);
  }
  ~LocaleEnv() {
    for (auto& [var, value] : m_Saved) Set(var.c_str(), value ? value->c_str() : nullptr);
  }

 private:
  // setenv is called with overwrite 1, so an existing value is replaced rather than kept.
  static void Set(const char* var, const char* value) {
    if (value) setenv(var, value, 1);
    else unsetenv(var);
  }
  // The same three names are set in the constructor, so each variable this class changes is also
  // one it saved.
  static constexpr const char* kVars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::map<std::string, std::optional<std::string>> m_Saved;
};

// Entries must carry their own line ends, as in Descriptions("EN", "1=Busy.\n"), since nothing is
// appended after them.
std::string Descriptions(const std::string& language, const std::string& entries) {
  return "[General]\nLanguage=" + language + "\n[error]\n" + entries;
}

// A scratch error-message folder, made the lookup's base for the test.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "errmsg_XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the buffer in place, which is why a mutable copy of the
    // pattern is passed through data().
    m_Root = mkdtemp(pattern.data());
    m_Base = m_Root / "Config" / "Errormessages";
    fs::create_directories(m_Base);
    SetErrorMessagesBaseDir(m_Base.string());
  }
  void TearDown() override {
    // The base is reset before the folder is deleted, and the error_code overload keeps a failed
    // removal from throwing out of TearDown.
    SetErrorMessagesBaseDir("");
    std::error_code ec;
    fs::remove_all(m_Root, ec);
  }
  fs::path m_Root;
  fs::path m_Base;
};

// The cases fix the precedence LC_ALL, then LC_MESSAGES, then LANG: {"fr_FR@euro", "de_DE",
// "en_US"} gives FRF. Empty values fall through, so "nl" decides the second-to-last group. The
// short code is the language in capitals plus the territory's first letter (nl_NL gives NLN), or
// just the language without a territory; C, POSIX, none and "x" all give ENU.
TEST(Language, FromTheLocaleVariables) {
  struct Case {
    const char *lcAll, *lcMessages, *lang, *abbreviated, *inUse;
  } cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", "ENU", "EN"},
      {nullptr, nullptr, "nl_NL", "NLN", "NL"},
      {nullptr, "de_DE.UTF-8", "en_US.UTF-8", "DED", "DE"},
      {"fr_FR@euro", "de_DE", "en_US", "FRF", "FR"},
      {"", "", "nl", "NL", "NL"},
      {nullptr, nullptr, "C.UTF-8", "ENU", "EN"},
      {nullptr, nullptr, "POSIX", "ENU", "EN"},
      {nullptr, nullptr, nullptr, "ENU", "EN"},
      {nullptr, nullptr, "x", "ENU", "EN"},
  };
  for (const Case& c : cases) {
    // Several cases share a LANG value, so the LC_ALL value is added to tell failures apart.
    SCOPED_TRACE(std::string(c.lang ? c.lang : "(none)") + " / " + (c.lcAll ? c.lcAll : "-"));
    // Declared inside the loop, so each case's variables are restored before the next case sets
    // its own.
    LocaleEnv env(c.lcAll, c.lcMessages, c.lang);
    EXPECT_EQ(GetWindowsLanguage(), c.abbreviated);
    EXPECT_EQ(GetLanguageInUse(), c.inUse);
  }
}

// First hit wins: language subfolder, EN, other subfolders, the folder itself.
TEST_F(MessagesTest, FindErrorFileOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> holders;  // folders (relative to the base) that hold the file
    std::string expected;              // holder expected for FindErrorFile ("-" for none)
    std::string expectedEn;            // and for FindErrorFileEn
  } cases[] = {
      {"language first", {"NL", "EN", "DE", "."}, "NL", "EN"},
      {"then EN", {"EN", "DE", "."}, "EN", "EN"},
      {"then other folders", {"DE", "."}, "DE", "DE"},
      {"English lookup also tries the language folder late", {"NL", "."}, "NL", "NL"},
      {"folder itself last", {"."}, ".", "."},
      {"none", {}, "-", "-"},
  };
  // A Dutch locale makes NL the language subfolder that the plain lookup tries first.
  LocaleEnv env(nullptr, nullptr, "nl_NL.UTF-8");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own name (help1.RTF, help2.RTF, ...) because the folders and the files of
    // earlier cases stay in place.
    const std::string file = "help" + std::to_string(++n) + ".RTF";
    // All three subfolders exist in every case, so "none" checks a missing file and not a missing
    // folder.
    for (const std::string& h : {std::string("NL"), std::string("EN"), std::string("DE")}) fs::create_directories(m_Base / h);
    // Each copy holds its folder's name as its content, so reading the found file shows which
    // folder won; "." writes into the base itself.
    for (const std::string& h : c.holders) TTempDir::WriteAll(m_Base / h / file, h);
    auto holder = [&](const std::string& found) -> std::string {
      // An empty result means nothing was found and is shown as "-".
      if (found.empty()) return "-";
      return TTempDir::Read(found);
    };
    EXPECT_EQ(holder(FindErrorFile(file)), c.expected);
    // The English lookup tries EN first and the language folder only after it; with {"NL", "."} it
    // still prefers NL over the base folder itself.
    EXPECT_EQ(holder(FindErrorFileEn(file)), c.expectedEn);
  }
}

TEST_F(MessagesTest, NamesAndFoldersMatchInAnyCase) {
  LocaleEnv env(nullptr, nullptr, "en_GB.UTF-8");
  // The folder is lowercase "en" and the file name is mixed case, yet the lookup under an en_GB
  // locale still finds both.
  TTempDir::WriteAll(m_Base / "en" / "ShortDescription.INI", Descriptions("EN", "31002=No command.\n"));
  EXPECT_EQ(GetCodeDescription(31002), "No command.");
  TTempDir::WriteAll(m_Base / "en" / "30004.rtf", "{\\rtf1}");
  // The returned path keeps the spelling that is on disk.
  EXPECT_EQ(GetCodeFileName(30004, 0), (m_Base / "en" / "30004.rtf").string());
}

TEST_F(MessagesTest, CodeDescription) {
  LocaleEnv env(nullptr, nullptr, "en_US.UTF-8");
  // 31006_16 holds the text used for command 16; other commands fall back to the plain 31006 key.
  TTempDir::WriteAll(m_Base / "EN" / "shortdescription.ini",
           Descriptions("EN",
                        "31006=Invalid canister %d.\n"
                        "31006_16=Canister %d cannot dispense.\n"
                        "31011=Invalid value \"%s\" for %s.\n"
                        "31018=Deviation %.1f percent.\n"
                        "31020=\n"
                        "31030=Plain %% sign.\n"));
  struct Case {
    const char* name;
    int code, command;
    TFormatArgs args;
    std::string expected;
  } cases[] = {
      {"general text", 31006, 3, {7}, "Invalid canister 7."},
      {"text for the command", 31006, 16, {7}, "Canister 7 cannot dispense."},
      {"two text arguments", 31011, 0, {"x1", "@UNT"}, "Invalid value \"x1\" for @UNT."},
      {"float argument", 31018, 0, {12.34}, "Deviation 12.3 percent."},
      {"placeholder without argument stays", 31006, 0, {}, "Invalid canister %d."},
      {"wrong argument type stays", 31006, 0, {"seven"}, "Invalid canister %d."},
      {"extra arguments ignored", 31006, 0, {7, 8}, "Invalid canister 7."},
      {"escaped percent", 31030, 0, {}, "Plain % sign."},
      {"empty text", 31020, 0, {}, "No error description found for error 31020."},
      {"missing key", 31999, 0, {}, "No error description found for error 31999."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetCodeDescription(c.code, c.command, c.args), c.expected);
  }
}

TEST_F(MessagesTest, LanguageSetBeforeEnglishAndChangesTakeEffectAtOnce) {
  LocaleEnv env(nullptr, nullptr, "nl_NL.UTF-8");
  TTempDir::WriteAll(m_Base / "EN" / "shortdescription.ini", Descriptions("EN", "31107=Aborted by the user.\n31105=Ready.\n"));
  TTempDir::WriteAll(m_Base / "NL" / "shortdescription.ini", Descriptions("NL", "31107=Afgebroken door de gebruiker.\n"));
  // Dutch comes from the NL set, which takes precedence over EN for a Dutch user.
  EXPECT_EQ(GetCodeDescription(31107), "Afgebroken door de gebruiker.");
  // The language set has no entry: no mixing of sets, the fall-back text of that set.
  EXPECT_EQ(GetCodeDescription(31105), NoDescriptionText(31105));
  // The UDCP text is always English.
  EXPECT_EQ(GetUDCPMsgParm(31107).sMsgOrig, "Aborted by the user.");
  // Rewriting the file changes the next answer, so the lookup does not keep an older text from the
  // first read.
  TTempDir::WriteAll(m_Base / "NL" / "shortdescription.ini", Descriptions("NL", "31107=Gestopt.\n"));
  EXPECT_EQ(GetCodeDescription(31107), "Gestopt.");
}

TEST_F(MessagesTest, MissingFolderOrFileFailsWithTheFolderName) {
  LocaleEnv env(nullptr, nullptr, "en_US.UTF-8");
  // The expected text includes the base path with a trailing slash and the message's exact
  // wording.
  const std::string expected = "The folder '" + m_Base.string() + "/' does not exists.";
  for (bool folderExists : {true, false}) {
    SCOPED_TRACE(folderExists ? "empty folder" : "no folder");
    // The folder is removed only on the second pass, so the first pass covers a base that exists
    // but is empty.
    if (!folderExists) fs::remove_all(m_Base);
    try {
      // This is called inside try rather than through EXPECT_THROW so that the message text can be
      // compared as well.
      GetCodeDescription(31002);
      ADD_FAILURE() << "no failure";
    } catch (const EErrorMessagesNotFound& e) {
      EXPECT_EQ(e.what(), expected);
    }
    EXPECT_THROW(GetUDCPMsgParm(31002), EErrorMessagesNotFound);
    // The help-file lookup returns an empty name in both passes instead of throwing.
    EXPECT_EQ(GetCodeFileName(31002, 0), "");
  }
}

TEST_F(MessagesTest, DamagedMessageFileGivesTheFallBackText) {
  LocaleEnv env(nullptr, nullptr, "en_US.UTF-8");
  // The file has no valid [error] header and contains control bytes, NUL bytes and %n
  // placeholders. The test only asks for the fall-back text and for no exception.
  std::string junk = "\x01\xff[error\n31002\n=\0\n[[[\n%s%s%n\n";
  junk += std::string(3, '\0') + "31006=%n%n%s\n";
  TTempDir::WriteAll(m_Base / "EN" / "shortdescription.ini", junk);
  EXPECT_EQ(GetCodeDescription(31002), NoDescriptionText(31002));
  EXPECT_NO_THROW(GetCodeDescription(31006, 0, {1}));
  EXPECT_NO_THROW(GetUDCPMsgParm(31006, {1, 2}));
}

// Help files are named code.RTF for command 0 and code_command.RTF otherwise, with no fall-back
// between the two names. So 30004 with command 7 and 53 with command 0 both give "".
TEST_F(MessagesTest, HelpFileForCodeAndCommand) {
  LocaleEnv env(nullptr, nullptr, "en_US.UTF-8");
  TTempDir::WriteAll(m_Base / "EN" / "30004.RTF", "{\\rtf1}");
  TTempDir::WriteAll(m_Base / "EN" / "53_16.RTF", "{\\rtf1}");
  EXPECT_EQ(GetCodeFileName(30004, 0), (m_Base / "EN" / "30004.RTF").string());
  EXPECT_EQ(GetCodeFileName(30004, 7), "");
  EXPECT_EQ(GetCodeFileName(53, 16), (m_Base / "EN" / "53_16.RTF").string());
  EXPECT_EQ(GetCodeFileName(53, 0), "");
}

// Judged by the expectations, CheckDefaultErrorMessageFiles copies the user's language set into
// the base folder when the base has no set, or when the first two letters of its Language differ;
// "nld" counts as Dutch. The copied 11.RTF is what marks that a copy took place.
TEST_F(MessagesTest, BringsTheLanguageSetIntoPlace) {
  struct Case {
    const char* name;
    const char* folderSetLanguage;  // nullptr: no set in the folder
    bool expectCopied;
  } cases[] = {
      {"set in English, user Dutch", "EN", true},
      {"no set yet", nullptr, true},
      {"set already Dutch", "NL", false},
      {"only the first two letters count", "nld", false},
  };
  LocaleEnv env(nullptr, nullptr, "nl_NL.UTF-8");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty base, so a copy made by one case cannot hide the outcome of
    // the next.
    fs::remove_all(m_Base);
    TTempDir::WriteAll(m_Base / "EN" / "shortdescription.ini", Descriptions("EN", "1=Busy.\n"));
    TTempDir::WriteAll(m_Base / "NL" / "shortdescription.ini", Descriptions("NL", "1=Bezig.\n"));
    TTempDir::WriteAll(m_Base / "NL" / "11.RTF", "nl help");
    if (c.folderSetLanguage) TTempDir::WriteAll(m_Base / "shortdescription.ini", Descriptions(c.folderSetLanguage, "1=Old.\n"));
    CheckDefaultErrorMessageFiles();
    const bool copied = fs::exists(m_Base / "11.RTF");
    EXPECT_EQ(copied, c.expectCopied);
    if (c.expectCopied) {
      // After a copy, the base set holds the Dutch text "Bezig." in place of "Old.".
      EXPECT_EQ(TIniFile((m_Base / "shortdescription.ini").string()).ReadString("error", "1", ""), "Bezig.");
    }
  }
}

TEST_F(MessagesTest, BringingTheSetIntoPlaceNeverFails) {
  LocaleEnv env(nullptr, nullptr, "de_DE.UTF-8");
  // A German user without a DE folder, and then without any base folder at all, must not make the
  // call throw.
  EXPECT_NO_THROW(CheckDefaultErrorMessageFiles());  // no DE folder
  fs::remove_all(m_Base);
  EXPECT_NO_THROW(CheckDefaultErrorMessageFiles());  // no folder at all
}

// Placeholders become $1$, $2$, ... in order, and each filled argument becomes a string in the
// parameter list. A % runs to the next type letter, so "100% ok %d" is one placeholder and, left
// unfilled by 5, its own text becomes the parameter. A lone % at the end is kept as text.
TEST(UDCPSplit, PlaceholdersBecomeNumberedPlaces) {
  struct Case {
    const char* name;
    std::string text;
    TFormatArgs args;
    std::string orig;
    std::vector<std::string> params;
  } cases[] = {
      {"int and float", "Canister %d: %.1f ml", {4, 2.5}, "Canister $1$: $2$ ml", {"4", "2.5"}},
      {"no placeholder", "Ready.", {1}, "Ready.", {}},
      {"fewer arguments", "%s and %s", {"a"}, "$1$ and $2$", {"a"}},
      {"no arguments", "Level %d", {}, "Level $1$", {}},
      {"percent at the very end alone ends the scan", "Done 100%", {}, "Done 100%", {}},
      {"a percent runs to the next type letter", "100% ok %d", {5}, "100$1$", {"% ok %d"}},
      {"percent at the end ends the scan", "%d left %", {3}, "$1$ left %", {"3"}},
      {"same placeholder twice", "%s to %s", {"x", "y"}, "$1$ to $2$", {"x", "y"}},
      {"text to the end without type letter", "50%abc", {}, "50$1$", {}},
      {"argument of the wrong type keeps the placeholder", "%d", {"x"}, "$1$", {"%d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rUDCPMessage m = GetUDCPTextParm(c.text, c.args);
    EXPECT_EQ(m.sMsgOrig, c.orig);
    EXPECT_EQ(m.sMsgParams, c.params);
  }
}

// what() comes from the language set (Dutch here), while UDCPMsg always comes from English, with
// the places numbered; HelpContext follows the code.
TEST_F(MessagesTest, ExceptionsCarryCodeTextsAndUDCPMessage) {
  LocaleEnv env(nullptr, nullptr, "nl_NL.UTF-8");
  TTempDir::WriteAll(m_Base / "EN" / "shortdescription.ini",
           Descriptions("EN", "31006=Invalid canister %d.\n31006_16=Not for command 16.\n31107=Aborted.\n"));
  TTempDir::WriteAll(m_Base / "NL" / "shortdescription.ini", Descriptions("NL", "31006=Ongeldige bus %d.\n"));

  const EZarnInterface e(31006, {12});
  EXPECT_STREQ(e.what(), "Ongeldige bus 12.");
  EXPECT_EQ(e.ErrorCode(), 31006);
  EXPECT_EQ(e.HelpContext(), 31006);
  EXPECT_EQ(e.CmdCode(), 0);
  EXPECT_EQ(e.UDCPMsg().sMsgOrig, "Invalid canister $1$.");
  EXPECT_EQ(e.UDCPMsg().sMsgParams, std::vector<std::string>{"12"});

  const EDispenserCommand c(31006, 16, {});
  // The NL set has no 31006_16 key, so its general text is used; with no arguments, %d stays as
  // written.
  EXPECT_STREQ(c.what(), "Ongeldige bus %d.");  // the NL set has no text for the command
  EXPECT_EQ(c.CmdCode(), 16);

  const EDispenserAbort a(P_USER_ABORTED);
  // The expected text is the English 31107 entry written at the top of the test.
  EXPECT_EQ(a.UDCPMsg().sMsgOrig, "Aborted.");

  // With the text-and-code constructor, the text is taken as it stands for what(), but the UDCP
  // split still turns the %d into $1$.
  const EDispenserCommand plain("Controller says 42%d", 42);
  EXPECT_STREQ(plain.what(), "Controller says 42%d");
  EXPECT_EQ(plain.ErrorCode(), 42);
  EXPECT_EQ(plain.UDCPMsg().sMsgOrig, "Controller says 42$1$");
}

TEST_F(MessagesTest, ExceptionWithoutMessageFilesKeepsItsCodeAndSaysWhy) {
  fs::remove_all(m_Base);
  try {
    throw EDispenserConfig(E_MUB_DISPENSERFILE_NOTFOUND);
  } catch (const EDispenserConfig& e) {
    EXPECT_EQ(e.ErrorCode(), 30004);
    // Without message files, what() carries the missing-folder message, while the error code
    // itself is kept.
    EXPECT_NE(std::string(e.what()).find("does not exists"), std::string::npos);
    EXPECT_EQ(e.UDCPMsg().sMsgOrig, NoDescriptionText(30004));
  }
}

// A handler for one class never catches another.
TEST(ExceptionFamily, SiblingsDoNotCatchEachOther) {
  // These are compile-time checks: the classes share QivException, but none of the siblings
  // derives from EDispenserCommand.
  static_assert(std::is_base_of_v<std::exception, QivException>);
  static_assert(std::is_base_of_v<QivException, EDispenserConfig>);
  static_assert(!std::is_base_of_v<EDispenserCommand, EDispenserConfig>);
  static_assert(!std::is_base_of_v<EDispenserCommand, EDispenserNotStopCommand>);
  static_assert(!std::is_base_of_v<EDispenserCommand, EDispenserAbort>);
  static_assert(!std::is_base_of_v<EZarnInterface, EZarnInterfaceSilent>);
  static_assert(!std::is_base_of_v<EZarnInterfaceSilent, EZarnInterface>);
  // The inner handler catches only EDispenserCommand. The outer handler absorbs the siblings, so
  // the lambda returns false instead of the exception leaving the test.
  auto caughtAsCommand = [](auto thrower) {
    try {
      try {
        thrower();
      } catch (const EDispenserCommand&) {
        return true;
      }
    } catch (const QivException&) {
    }
    return false;
  };
  EXPECT_TRUE(caughtAsCommand([] { throw EDispenserCommand("x", 11); }));
  EXPECT_FALSE(caughtAsCommand([] { throw EDispenserConfig("x", 30004); }));
  EXPECT_FALSE(caughtAsCommand([] { throw EDispenserNotStopCommand("x", 64); }));
  EXPECT_FALSE(caughtAsCommand([] { throw EDispenserAbort("x", 31107); }));
  EXPECT_FALSE(caughtAsCommand([] { throw EZarnInterfaceSilent("x", 31023); }));
}

TEST(MessageList, EntriesAsListed) {
  // The list holds 48 entries; those at indexes 3 and 4 are compared with their trailing space
  // included.
  ASSERT_EQ(TEXT_MESSAGES.size(), 48u);
  EXPECT_EQ(TEXT_MESSAGES[0].Code, 30001);
  EXPECT_STREQ(TEXT_MESSAGES[3].Name, "E_NO_DISPENSERINI_FOUND ");
  EXPECT_STREQ(TEXT_MESSAGES[4].Name, "E_MUB_COMPORT_OPEN_ERROR ");
  EXPECT_EQ(TEXT_MESSAGES[5].Code, 31001);
  EXPECT_EQ(TEXT_MESSAGES[34].Code, 31033);
  EXPECT_EQ(TEXT_MESSAGES[35].Code, 31101);
  EXPECT_EQ(TEXT_MESSAGES[47].Code, 31113);
  // The entries must be in ascending order of code.
  EXPECT_TRUE(std::is_sorted(TEXT_MESSAGES.begin(), TEXT_MESSAGES.end(),
                             [](const TTextMessage& a, const TTextMessage& b) { return a.Code < b.Code; }));
  const auto type = [](int code) {
    return std::find_if(TEXT_MESSAGES.begin(), TEXT_MESSAGES.end(), [&](const TTextMessage& m) { return m.Code == code; })
        ->MessageType;
  };
  EXPECT_EQ(type(31021), lmtInformation);
  EXPECT_EQ(type(31028), lmtWarning);
  EXPECT_EQ(type(31025), lmtError);
  EXPECT_EQ(type(31107), lmtInformation);
}

// ---- The shipped English message files ----------------------------------------------------------

fs::path ShippedEnglishSet() {
  // ZARN_SOURCE_DIR selects the source tree; when it is unset, the path is taken from the working
  // directory.
  const char* src = std::getenv("ZARN_SOURCE_DIR");
  return fs::path(src ? src : ".") / "examples" / "root" / "Config" / "Errormessages" / "EN" / "shortdescription.ini";
}

TEST(ShippedMessages, EveryCodeHasAnEnglishDescription) {
  const fs::path file = ShippedEnglishSet();
  ASSERT_TRUE(fs::exists(file)) << file;
  TMemIniFile ini(file.string());
  // Only the first two letters are compared, so a value such as ENU also passes.
  EXPECT_EQ(ini.ReadString("General", "Language", "").substr(0, 2), "EN");
  std::vector<int> codes(INTERFACE_CODES.begin(), INTERFACE_CODES.end());
  // The known codes are the interface codes, controller errors 0 to 65 and the listed link errors.
  // Each TEXT_MESSAGES code must be one of them, and each of them needs non-empty English text.
  for (int controllerError = 0; controllerError <= 65; ++controllerError) codes.push_back(controllerError);
  for (int linkError : {65520, 65529, 65530, 65531, 65532, 65533, 65534}) codes.push_back(linkError);
  for (const TTextMessage& m : TEXT_MESSAGES) EXPECT_NE(std::find(codes.begin(), codes.end(), m.Code), codes.end());
  for (int code : codes) EXPECT_FALSE(ini.ReadString("error", std::to_string(code), "").empty()) << "code " << code;
}

// The arguments that the manager passes with each code fill the shipped texts completely.
TEST_F(MessagesTest, ShippedTextsTakeTheArgumentsTheManagerPasses) {
  LocaleEnv env(nullptr, nullptr, "en_US.UTF-8");
  // The set is copied into the base folder itself, not into EN; the lookup falls back to the
  // folder itself when no subfolder holds the file.
  fs::copy_file(ShippedEnglishSet(), m_Base / "shortdescription.ini");
  struct Case {
    int code;
    TFormatArgs args;
  } cases[] = {
      {31006, {5}},           {31011, {"x", "@UNT"}}, {31012, {"@CNT"}},       {31018, {12.5}},
      {31020, {"1 White"}},   {31021, {"1, 2"}},      {31022, {"1 White"}},    {31023, {3}},
      {31027, {3}},           {31028, {10, 8}},       {31030, {"W1"}},         {31032, {"1 White"}},
      {31033, {"1, 2"}},      {31034, {1.2}},         {31101, {"Recipe 1"}},   {31102, {"Recipe 1"}},
      {31108, {"1 White", "R"}}, {31109, {"1 White"}}, {31110, {"1 White", ""}}, {31111, {"1 White", "R"}},
      {31112, {"1 White"}},   {31114, {1, "W1"}},     {31115, {1, "W1"}},      {31116, {1, "W1"}},
  };
  for (const Case& c : cases) {
    const std::string text = GetCodeDescription(c.code, 0, c.args);
    // No % left in the text means every placeholder was filled by the arguments given.
    EXPECT_EQ(text.find('%'), std::string::npos) << c.code << ": " << text;
  }
  for (int code : INTERFACE_CODES) {
    // Codes that take no arguments in the table above are looked up without any and must have no
    // placeholder at all.
    const bool hasArgs = std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) { return c.code == code; });
    if (!hasArgs) {
      EXPECT_EQ(GetCodeDescription(code).find('%'), std::string::npos) << code;
    }
  }
}

}  // namespace
