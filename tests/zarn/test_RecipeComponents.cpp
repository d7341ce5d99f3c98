// Tests of the command file model: line splitter, number checks, file type detection,
// validation of purge, clean and fill commands, recipe preparation, description, log line and
// the dispatch to the handlers.
#include <gtest/gtest.h>

#include <cmath>

#include "CommandTestSupport.h"
#include "DateTime.h"

namespace {

// Fixture shared by every test below; SetUp calls UseShippedMessages first, so each test starts
// from the same message setup.
class RecipeComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override { UseShippedMessages(); }
};

// ---- SplitString ------------------------------------------------------------------------

struct SplitCase {
  const char* text;
  // With a blank separator, runs of blanks and tabs count as one break and leading or trailing
  // blanks give no part; any other separator ends a part at each occurrence, so "a;;b;" yields an
  // empty part between and after.
  char sep;
  // Expected parts. Blank or empty input still yields one empty part, never an empty list.
  std::vector<std::string> parts;
};

TEST_F(RecipeComponentsTest, SplitStringFollowsTheQuoteAndSeparatorRules) {
  // Quoted text keeps its separators, a doubled quote becomes one literal quote, and an unbalanced
  // quote is kept as written. For "K# 1#Prod#" the blank before 1 is dropped and the trailing '#'
  // adds an empty last part.
  const SplitCase cases[] = {
      {"", ' ', {""}},
      {"   \t ", ' ', {""}},
      {"@CNT W1 10.5", ' ', {"@CNT", "W1", "10.5"}},
      {"  @CNT   W1    10.5  ", ' ', {"@CNT", "W1", "10.5"}},  // runs of blanks are one separator
      {"@CAN \"Tin 1 L\" 1000", ' ', {"@CAN", "Tin 1 L", "1000"}},
      {"a;;b;", ';', {"a", "", "b", ""}},  // other separators: every one ends a part
      {"\"a;b\";c", ';', {"a;b", "c"}},
      {"say \"\"hi\"\"", ' ', {"say", "\"hi\""}},  // pairs of quotes become one
      {"\"", ' ', {"\""}},                       // a lone quote stays
      {"\"open quote rest", ' ', {"\"open quote rest"}},
      {"x|y", '|', {"x", "y"}},
      {"K# 1#Prod#", '#', {"K", "1", "Prod", ""}},
  };
  // out is reused across cases, so SplitString must replace its contents; a part left over from
  // the previous case would fail the next comparison.
  TStringList out;
  for (const auto& c : cases) {
    SplitString(c.text, c.sep, &out);
    EXPECT_EQ(out, c.parts) << "text: [" << c.text << "]";
  }
  // A null output list is a broken precondition and raises EAssertionFailed, not an input error.
  EXPECT_THROW(SplitString("x", ' ', nullptr), EAssertionFailed);
}

// ---- Number checks --------------------------------------------------------------------------

TEST_F(RecipeComponentsTest, FloatParamAcceptsOneDecimalSeparatorAndNoThousands) {
  // A case accepts either a comma or a point as the one decimal separator. Grouping marks,
  // exponents, blanks, a lone sign, "nan" and a 400-digit run are all refused.
  struct Case {
    std::string text;
    bool ok;
    // Compared only when ok is true; for a refused text, v is not checked.
    double value;
  } cases[] = {
      {"10.5", true, 10.5},    {"0,25", true, 0.25},     {"7", true, 7},          {"-3,5", true, -3.5},
      {".5", true, 0.5},       {"5.", true, 5},          {"1,234.5", false, 0},   {"1.234.5", false, 0},
      {"", false, 0},          {"abc", false, 0},        {"1e5", false, 0},       {"+", false, 0},
      {"nan", false, 0},       {"1 000", false, 0},      {std::string(400, '9'), false, 0},
  };
  for (const auto& c : cases) {
    // Reset for each case so that a value left by an earlier case cannot pass for this one.
    double v = 0;
    EXPECT_EQ(TryTextToFloat(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  // FloatParamValid raises instead of returning false. The error lists the offending text first
  // and the command second, for example {"1,234.5", "@UNT"}.
  auto raised = Catch([] { TCommandFileDef::FloatParamValid("1,234.5", "@UNT"); });
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->Code, E_INVALID_PARAM);
  EXPECT_EQ(raised->Params, (std::vector<std::string>{"1,234.5", "@UNT"}));
}

// TryTextToInt accepts the full signed 32-bit range with an optional sign and refuses hex forms
// and decimals.
TEST_F(RecipeComponentsTest, IntAndLongParamsAreWholeNumbersIn32Bits) {
  int v = 0;
  EXPECT_TRUE(TryTextToInt("-2147483648", v));
  // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
  EXPECT_EQ(v, -2147483647 - 1);
  EXPECT_TRUE(TryTextToInt("+12", v));
  EXPECT_FALSE(TryTextToInt("2147483648", v));
  EXPECT_FALSE(TryTextToInt("0x1F", v));
  EXPECT_FALSE(TryTextToInt("$1F", v));
  EXPECT_FALSE(TryTextToInt("1.0", v));
  EXPECT_EQ(TCommandFileDef::IntParamValid("-4", "@WGH"), -4);
  // LongParamValid refuses -1. The error names the command together with its subcommand, as it was
  // passed in.
  auto raised = Catch([] { TCommandFileDef::LongParamValid("-1", "@EXT PURGE"); });
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->Code, E_INVALID_PARAM);
  EXPECT_EQ(raised->Params, (std::vector<std::string>{"-1", "@EXT PURGE"}));
  // One part where two are needed raises E_INVALID_NUMBER_PARAMS, and its only parameter is the
  // command name.
  raised = Catch([] { TCommandFileDef::CheckParamCount({"a"}, 2, "@UNT"); });
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->Code, E_INVALID_NUMBER_PARAMS);
  EXPECT_EQ(raised->Params, std::vector<std::string>{"@UNT"});
}

// Both commas and blanks split the text, and quotes group a part that contains blanks. Adjacent
// commas give an empty part. Unlike SplitString, empty text gives no parts at all.
TEST_F(RecipeComponentsTest, CommaTextGroupsQuotesAndSplitsAtCommasAndBlanks) {
  EXPECT_EQ(CommaTextToList("W1,10,K2,5"), (TStringList{"W1", "10", "K2", "5"}));
  EXPECT_EQ(CommaTextToList("W1 10 \"K 2\",5"), (TStringList{"W1", "10", "K 2", "5"}));
  EXPECT_EQ(CommaTextToList("a,,b"), (TStringList{"a", "", "b"}));
  EXPECT_EQ(CommaTextToList(""), TStringList{});
}

// ---- File type ----------------------------------------------------------------------------

TEST_F(RecipeComponentsTest, DefineFileTypeAppliesTheRulesInOrder) {
  // Expected types show which rule wins when several could match. The first file holds bracketed
  // sections but is native because of its @RUN...@END frame; the frame check ignores case and
  // surrounding blanks and skips blank lines. "@RUN" without an end matches nothing, and the name
  // color.bak alone decides Italtinto whatever the content.
  struct Case {
    std::vector<std::string> lines;
    const char* name;
    int type;  // -1: unknown format
  } cases[] = {
      {{"", "  ", "@run", "[FORMULA1]", "[INGREDIENTS1]", " @End "}, "x.txt", cfZarnDef},
      {{"@START", "2", "#END"}, "x.txt", cfHarbill},
      {{"[FORMULA1]", "a=1", "[INGREDIENTS1]"}, "x.txt", cfPaintMaker_Generic},
      {{"\"F\";\"x\"", "\"F\";\"y\""}, "x.txt", cfColorComposer},
      {{"2024.1,2,3"}, "x.txt", cfJotun},
      {{"head", "K# 1#x"}, "x.txt", cfMarabu},
      {{"anything"}, "/some/dir/color.bak", cfItaltinto},
      {{"anything"}, "x.txt", -1},
      {{"", ""}, "x.txt", -1},  // only blank lines: no format, not a ColorComposer file
      {{"@RUN"}, "x.txt", -1},
  };
  // A file with no owner is enough for DefineFileType. The same object serves every case, so no
  // result may depend on an earlier call.
  TCommandFile file(nullptr);
  for (auto& c : cases) {
    // A fresh copy per call keeps the case data as written, because DefineFileType takes a
    // non-const list.
    TStringList lines = c.lines;
    if (c.type < 0) {
      auto raised = Catch([&] { file.DefineFileType(lines, c.name); });
      ASSERT_TRUE(raised);
      EXPECT_EQ(raised->Code, E_INVALID_FILE_FORMAT);
    } else {
      EXPECT_EQ(file.DefineFileType(lines, c.name), c.type) << c.lines.back();
    }
  }
  // With the UDCP setting on, a Harbill-shaped file (@START ... #END) is reported as cfUDCP
  // instead, even with no line between the markers.
  file.Settings().UDCP = true;
  TStringList harbill{"@START", "#END"};
  EXPECT_EQ(file.DefineFileType(harbill, "x"), cfUDCP);
}

TEST_F(RecipeComponentsTest, EmptyFileRunsNoHandler) {
  // An empty file loads without a definition. Validate and Execute then find nothing to do and
  // raise nothing.
  TLoaded f("");
  f.Load();
  EXPECT_EQ(f.Def(), nullptr);
  TFakeCanisterSource src = EightCanisters();
  f.File->Validate(&src);
  f.File->Execute();  // no handler installed: nothing is called, nothing fails
  // Loading a path that does not exist is a precondition failure (EAssertionFailed), not a format
  // error.
  EXPECT_THROW(TCommandFile(nullptr).LoadFromFile(f.Dir.File("missing")), EAssertionFailed);
}

TEST_F(RecipeComponentsTest, FailedReaderLeavesNoDefinition) {
  // Loading this file raises. Whatever was read before the failure is dropped, so Def() is null
  // afterwards.
  TLoaded f("@RUN\n@CNT W1 5\n@CNT K1 -1\n@END\n");
  EXPECT_TRUE(Catch([&] { f.Load(); }));
  EXPECT_EQ(f.Def(), nullptr);
}

// ---- Validation -------------------------------------------------------------------------

// Loads and validates a native file on eight canisters; answers the recipe lines as
// "code:canister:ml".
std::vector<std::string> Lines(TRecipe* r) {
  std::vector<std::string> out;
  // Lines come out in the recipe's current order, so the tests that use this helper also check
  // dispense order.
  for (const auto& l : *r->Colorants()) {
    char buf[64];
    // Dividing by 1000 shows ml, and %g drops trailing zeros: 2000 uL prints as 2 and 250 uL as
    // 0.25.
    std::snprintf(buf, sizeof buf, "%s:%d:%g", l->Code().c_str(), l->CanisterNumber(), l->DispenseVolume_uL() / 1000);
    out.push_back(buf);
  }
  return out;
}

TEST_F(RecipeComponentsTest, PurgeSelectsCanisters) {
  struct Case {
    const char* ext;
    std::vector<std::string> lines;  // empty with code: error
    // Expected error code; 0 means validation must pass.
    int code;
    // Expected error parameters. For both "PURGE 2 #9" and "PURGE 2 #-1" the parameter is "2", not
    // the '#' entry.
    std::vector<std::string> params;
  } cases[] = {
      // "0" alone: every configured canister with the purge volume (2000 uL = 2 ml)
      {"PURGE 0", {"W1:1:2", "K1:2:2", "R1:3:2", "Y1:4:2", "B1:5:2", "G1:6:2", "O1:7:2", "V1:8:2"}, 0, {}},
      // a canister number: the texts as written are colorant codes, then "#" + the number
      {"PURGE 3", {"R1:3:2"}, 0, {}},
      // "#0" among several texts is skipped
      {"PURGE 2 R1 #0", {"K1:2:2", "R1:3:2"}, 0, {}},
      {"PURGE 2 #-1", {}, E_INVALID_PUMP, {"2"}},
      {"PURGE 2 #9", {}, E_INVALID_PUMP, {"2"}},
      {"PURGE 9", {}, E_INVALID_PUMP, {"9"}},
  };
  for (const auto& c : cases) {
    // Each case is a fresh file with one @EXT line between @RUN and @END.
    TLoaded f(std::string("@RUN\n@EXT ") + c.ext + "\n@END\n");
    f.Load();
    TFakeCanisterSource src = EightCanisters();
    auto raised = Catch([&] { f.File->Validate(&src); });
    if (c.code) {
      ASSERT_TRUE(raised) << c.ext;
      EXPECT_EQ(raised->Code, c.code) << c.ext;
      EXPECT_EQ(raised->Params, c.params) << c.ext;
    } else {
      // The streamed message is built only when the assertion fails, that is when raised is set,
      // so raised->Code is read only then.
      ASSERT_FALSE(raised) << c.ext << " raised " << raised->Code;
      EXPECT_EQ(Lines(f.Recipe()), c.lines) << c.ext;
      // Every passing purge variant produces a recipe of type dtPurge.
      EXPECT_EQ(f.Recipe()->DispenseType(), dtPurge);
    }
  }
}

TEST_F(RecipeComponentsTest, PurgeOfACanisterStaysOnThatCanisterWhenCodesRepeat) {
  // Canisters 2 and 5 hold the same code after the change. Purging 5 must keep canister 5 and not
  // move to another canister with K1.
  TLoaded f("@RUN\n@EXT PURGE 5\n@END\n");
  f.Load();
  TFakeCanisterSource src = EightCanisters();
  // Cans is zero-based: index 4 is canister 5.
  src.Cans[4].Code = "K1";  // canisters 2 and 5 hold the same colorant
  f.File->Validate(&src);
  EXPECT_EQ(Lines(f.Recipe()), std::vector<std::string>{"K1:5:2"});
}

// UDCP forms: PURGEVOL takes canister and ml pairs, PURGECOLVOL takes code and ml, and PURGECOL
// ignores a code that no canister holds (X9) without raising.
TEST_F(RecipeComponentsTest, UdcpPurgeAmounts) {
  struct Case {
    const char* ext;
    std::vector<std::string> lines;
  } cases[] = {
      {"PURGEVOL 3 1.5", {"R1:3:1.5"}},
      // several pairs use their own volumes
      {"PURGEVOL 3 1.5 5 0,25", {"R1:3:1.5", "B1:5:0.25"}},
      {"PURGECOLVOL K1 4", {"K1:2:4"}},
      {"PURGE 0", {"W1:1:2", "K1:2:2", "R1:3:2", "Y1:4:2", "B1:5:2", "G1:6:2", "V1:8:2"}},  // 7 is invalid
      {"PURGECOL G1 X9", {"G1:6:2"}},
  };
  for (const auto& c : cases) {
    TLoaded f(std::string("@RUN\n@EXT ") + c.ext + "\n@END\n", "cmd.dat", [](TCommandSettings& s) { s.UDCP = true; });
    f.Load();
    TFakeCanisterSource src = EightCanisters();
    // Index 6 is canister 7. While it is invalid, "PURGE 0" leaves it out instead of failing.
    src.Cans[6].Valid = false;
    ASSERT_FALSE(Catch([&] { f.File->Validate(&src); })) << c.ext;
    EXPECT_EQ(Lines(f.Recipe()), c.lines) << c.ext;
  }
}

TEST_F(RecipeComponentsTest, PurgeAmountListOfOtherLengthUsesTheDefault) {
  TLoaded f("@RUN\n@EXT PURGE 0\n@END\n");
  f.Load();
  // Three pumps but only two amounts. When the lengths differ, every pump gets the source's purge
  // volume (2 ml) instead of a listed amount.
  f.Def()->Pumps() = {"#1", "#2", "#3"};
  f.Def()->Amounts() = {"1.0", "2.0"};
  TFakeCanisterSource src = EightCanisters();
  f.File->Validate(&src);
  EXPECT_EQ(Lines(f.Recipe()), (std::vector<std::string>{"W1:1:2", "K1:2:2", "R1:3:2"}));
}

TEST_F(RecipeComponentsTest, PurgeSkipsInvalidCanistersAndNegativePurgeVolumeIsZero) {
  TLoaded f("@RUN\n@EXT PURGE 0\n@END\n");
  f.Load();
  TFakeCanisterSource src = EightCanisters();
  // Only canisters 1 to 3 are configured and canister 2 is invalid, so the lines are for 1 and 3.
  // A purge volume of -5 uL becomes 0.
  src.Configured = 3;
  src.Cans[1].Valid = false;
  src.Purge_uL = -5;
  f.File->Validate(&src);
  EXPECT_EQ(Lines(f.Recipe()), (std::vector<std::string>{"W1:1:0", "R1:3:0"}));
}

TEST_F(RecipeComponentsTest, CleanFillAndSelectorChecks) {
  struct Case {
    const char* file;
    // Turns the UDCP setting on for this case. Only UDCP accepts several canister and amount pairs
    // after FILLCANISTER ADD, and each pair's canister is checked.
    bool udcp;
    int code;
    // CLEAN accepts 0 but FILLCANISTER PREPARE refuses it. A file with only a header line and no
    // command raises E_NO_COMMAND.
    std::vector<std::string> params;
  } cases[] = {
      {"@EXT CLEAN 0", false, 0, {}},
      {"@EXT CLEAN 8", false, 0, {}},
      {"@EXT CLEAN 9", false, E_INVALID_PUMP, {"9"}},
      {"@EXT FILLCANISTER ADD 3 500", false, 0, {}},
      {"@EXT FILLCANISTER PREPARE 0", false, E_INVALID_PUMP, {"0"}},
      {"@EXT FILLCANISTER SET 9 5", false, E_INVALID_PUMP, {"9"}},
      {"@EXT FILLCANISTER ADD 2 500 9 250", true, E_INVALID_PUMP, {"9"}},
      {"@EXT FILLCANISTER ADD 2 500 4 250", true, 0, {}},
      {"@EXT MACHINE_INFO SOMETHING", true, E_INVALID_MACHINE_EXTENSION, {}},
      {"@PRD Only a header", false, E_NO_COMMAND, {}},
      {"@EXT SHOWSERVICEWINDOW", false, 0, {}},
  };
  for (const auto& c : cases) {
    TLoaded f(std::string("@RUN\n") + c.file + "\n@END\n", "x.txt", [&](TCommandSettings& s) { s.UDCP = c.udcp; });
    f.Load();
    TFakeCanisterSource src = EightCanisters();
    auto raised = Catch([&] { f.File->Validate(&src); });
    if (c.code) {
      ASSERT_TRUE(raised) << c.file;
      EXPECT_EQ(raised->Code, c.code) << c.file;
      EXPECT_EQ(raised->Params, c.params) << c.file;
      // A failed validation leaves Validated() false. Execute checks this flag, as
      // ExecuteCallsTheOneHandler shows.
      EXPECT_FALSE(f.File->Validated());
    } else {
      EXPECT_FALSE(raised) << c.file << " raised " << raised->Code;
      EXPECT_TRUE(f.File->Validated());
    }
  }
}

// Canister 4 exists and takes the quoted name as one part. Canister 12 lies beyond the eight
// canisters: it renames nothing and raises nothing, so canister 4 keeps Y1.
TEST_F(RecipeComponentsTest, SetCanColRenamesAnExistingCanisterOnly) {
  for (const char* nr : {"4", "12"}) {
    TLoaded f(std::string("@RUN\n@EXT SETCANCOLNAME ") + nr + " \"Oxide Red\"\n@END\n", "cmd.dat",
              [](TCommandSettings& s) { s.UDCP = true; });
    f.Load();
    TFakeCanisterSource src = EightCanisters();
    f.File->Validate(&src);
    // Cans[3] is canister 4.
    EXPECT_EQ(src.Cans[3].Code, std::string(nr) == "4" ? "Oxide Red" : "Y1");
  }
}

// ---- Recipe preparation --------------------------------------------------------------------

TEST_F(RecipeComponentsTest, RecipeVolumesForVolumeAndWeightRecipes) {
  TRecipe r(nullptr);
  // For a volume recipe the first argument is unused: 2 ml gives 2000 uL.
  EXPECT_DOUBLE_EQ(r.CalcDispenseAmount(1000, 2), 2000);  // no unit tag: factor 1
  // The unit factor scales the result: 2000 * 0.5 = 1000.
  r.SetUnitFactor(0.5);
  EXPECT_DOUBLE_EQ(r.CalcDispenseAmount(1000, 2), 1000);
  r.SetUnitFactor(1);
  // Base type 1 is a weight recipe: 10 g / 1250 g/L = 0.008 L = 8000 uL.
  r.SetBaseType(1);
  EXPECT_DOUBLE_EQ(r.CalcDispenseAmount(1250, 10), 8000);  // 10 g at 1250 g/L
  // Base type 2 is refused with ECommandFileError.
  r.SetBaseType(2);
  EXPECT_THROW(r.CalcDispenseAmount(1000, 1), ECommandFileError);
}

TEST_F(RecipeComponentsTest, PrepareChoosesCanistersAndOrders) {
  struct Case {
    int order;
    int movement;
    // The file names Y1 and W1 by code and 5 and #7 by canister number. The code column keeps the
    // text as written. Recipe order keeps file order. Dispenser order sorts by canister, ascending
    // for movement 0 and 2 and descending for 1 and 3.
    std::vector<std::string> lines;
  } cases[] = {
      {RECIPE_ORDER_RECIPE, 1, {"Y1:4:1", "5:5:2", "W1:1:3", "#7:7:4"}},
      {RECIPE_ORDER_DISPENSER, 0, {"W1:1:3", "Y1:4:1", "5:5:2", "#7:7:4"}},
      {RECIPE_ORDER_DISPENSER, 2, {"W1:1:3", "Y1:4:1", "5:5:2", "#7:7:4"}},
      {RECIPE_ORDER_DISPENSER, 1, {"#7:7:4", "5:5:2", "Y1:4:1", "W1:1:3"}},
      {RECIPE_ORDER_DISPENSER, 3, {"#7:7:4", "5:5:2", "Y1:4:1", "W1:1:3"}},
  };
  for (const auto& c : cases) {
    TLoaded f("@RUN\n@UNT 1 1\n@CNT Y1 1 5 2 W1 3 #7 4\n@END\n", "x.txt", [&](TCommandSettings& s) {
      s.DispenseOrder = c.order;
      s.PreferredMovement = c.movement;
    });
    f.Load();
    TFakeCanisterSource src = EightCanisters();
    f.File->Validate(&src);
    EXPECT_EQ(Lines(f.Recipe()), c.lines) << c.order << "/" << c.movement;
  }
}

TEST_F(RecipeComponentsTest, PrepareUsesTheColorantDensityForWeightRecipes) {
  // K1 with density 1250: 10 g becomes 8 ml, the same sum as in CalcDispenseAmount.
  TLoaded f("@RUN\n@WGH 1\n@CNT K1 10\n@END\n");
  f.Load();
  TFakeCanisterSource src = EightCanisters();
  src.Cans[1].Density = 1250;
  f.File->Validate(&src);
  EXPECT_EQ(Lines(f.Recipe()), std::vector<std::string>{"K1:2:8"});
}

TEST_F(RecipeComponentsTest, PrepareErrors) {
  struct Case {
    const char* cnt;
    std::function<void(TFakeCanisterSource&)> change;
    int code;
    std::vector<std::string> params;
    const char* cls;
    // Whether this error also removes the host command file and the .bak beside it.
    bool deletesFile;
  } cases[] = {
      {"XX 1", {}, E_UNKNOWN_RECIPE_COLOR, {"XX"}, "EZarnInterfaceSilent", false},
      {"\"\" 1", {}, E_UNKNOWN_RECIPE_COLOR, {""}, "EZarnInterfaceSilent", false},
      {"K1 1", [](TFakeCanisterSource& s) { s.Cans[1].Valid = false; }, E_NOVALIDCOLORANT_INCANISTER, {"2"},
       "EZarnInterfaceSilent", true},
      {"K1 1", [](TFakeCanisterSource& s) { s.Configured = 1; }, E_CANISTER_NOT_AVAILABLE, {"2"},
       "EZarnInterfaceSilent", true},
      {"9 1", {}, E_UNKNOWN_RECIPE_COLOR, {"9"}, "EZarnInterfaceSilent", false},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    const std::string cmd = dir.File("host.cmd");
    TLoaded f(std::string("@RUN\n@CNT ") + c.cnt + "\n@END\n", "x.txt", [&](TCommandSettings& s) { s.CommandFile = cmd; });
    f.Load();
    // Written after Load so that both files exist when Validate runs; the test then checks whether
    // the error removed them.
    TTempDir::Write(cmd, "x");
    TTempDir::Write(dir.File("host.bak"), "x");
    TFakeCanisterSource src = EightCanisters();
    if (c.change) c.change(src);
    auto raised = Catch([&] { f.File->Validate(&src); });
    ASSERT_TRUE(raised) << c.cnt;
    EXPECT_EQ(raised->Code, c.code) << c.cnt;
    EXPECT_EQ(raised->Params, c.params) << c.cnt;
    EXPECT_EQ(raised->Class, c.cls) << c.cnt;
    EXPECT_EQ(TTempDir::Exists(cmd), !c.deletesFile) << c.cnt;
    EXPECT_EQ(TTempDir::Exists(dir.File("host.bak")), !c.deletesFile) << c.cnt;
  }
  // A recipe without lines is no valid recipe.
  TRecipe empty(nullptr);
  TFakeCanisterSource src = EightCanisters();
  // A recipe with no lines fails in Prepare with E_INVALID_FILE_FORMAT of class EDispenserConfig,
  // unlike the silent errors above.
  auto raised = Catch([&] { empty.Prepare(&src); });
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->Code, E_INVALID_FILE_FORMAT);
  EXPECT_EQ(raised->Class, "EDispenserConfig");
  // A null canister source is a precondition failure.
  EXPECT_THROW(empty.Prepare(nullptr), EAssertionFailed);
}

TEST_F(RecipeComponentsTest, WeightRecipeOnAColorantWithoutDensityIsRefused) {
  TLoaded f("@RUN\n@WGH 1\n@CNT K1 10\n@END\n");
  f.Load();
  TFakeCanisterSource src = EightCanisters();
  // With density 0, grams cannot become a volume, so the line is refused with the invalid-canister
  // error.
  src.Cans[1].Density = 0;
  auto raised = Catch([&] { f.File->Validate(&src); });
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->Code, E_NOVALIDCOLORANT_INCANISTER);
}

// ---- Description and log line -----------------------------------------------------------

TEST_F(RecipeComponentsTest, FormatDescriptionVariants) {
  TRecipe r(nullptr);
  // Labels each message code by its offset, so the expected strings show which texts appear and in
  // what order.
  r.SetTexts({[](int code) { return "L" + std::to_string(code - 31126) + ":"; }});
  r.Can()->SetName(" Tin ");
  r.SetBaseKey("B");
  r.SetProductKey("P");
  r.ColorDef()->SetBaseName("C");
  // Variants 1, 5 and 9 give growing sets of lines, each led by two breaks, with the can name
  // last. Variants 0 and 10 give no text.
  const std::pair<int, const char*> cases[] = {
      {0, ""},
      {1, "<brk><brk>L1: Tin"},
      {5, "<brk><brk>L3: P<brk>L1: Tin"},
      {9, "<brk><brk>L4: C<brk>L3: P<brk>L2: B<brk>L1: Tin"},
      {10, ""},
  };
  for (const auto& [variant, text] : cases) {
    r.Settings().CanInfoDisplayVariant = variant;
    EXPECT_EQ(r.FormatDescription(), text) << variant;
  }
}

TEST_F(RecipeComponentsTest, LogLineAndShadowLine) {
  TLoaded f("@RUN\n@UNT 1 1\n@PRD Acryl\n@BAS \"Base A\"\n@CLR \"Sky|RAL 5015\"\n@CAN Tin 1000\n"
            "@CNT W1 10.5 K1 0,25 B1 1\n@END\n",
            "x.txt", [](TCommandSettings& s) { s.DispenseOrder = RECIPE_ORDER_RECIPE; });
  f.Load();
  TFakeCanisterSource src = EightCanisters();
  f.File->Validate(&src);
  TRecipe* r = f.Recipe();
  // One dispensed can, shown as the 1 after the can name in the log line.
  r->SetDispensedCans(1);
  // The leading 3 is the line count. Amounts use a decimal comma and five decimals, so 10.5
  // becomes 10,50000.
  EXPECT_EQ(r->Colorants()->LogText(), "3;\"W1\";10,50000;\"K1\";0,25000;\"B1\";1,00000");
  const double now = EncodeDateTime(2026, 12, 12, 21, 35, 10, 0);
  // The @CLR text is split at '|' into two fields, Sky and RAL 5015, and the date field is the
  // number from LogDateNumber.
  EXPECT_EQ(r->LogResult(false, now), "\"F\";\"ZARN\";\"Acryl\";\"Sky\";\"RAL 5015\";0;\"Base A\";1000;\"Tin\";1;\"\";" +
                                          LogDateNumber(now) + ";3;\"W1\";10,50000;\"K1\";0,25000;\"B1\";1,00000");
  EXPECT_NE(LogDateNumber(now).find(','), std::string::npos);
  // The shadow line replaces that date number with readable time to the minute.
  const std::string shadow = r->LogResult(true, now);
  EXPECT_NE(shadow.find(";\"\";2026-12-12 21:35;3;"), std::string::npos) << shadow;
  // A purge recipe writes PURGE in the product field, and a recirculation leaves it empty.
  r->SetDispenseType(dtPurge);
  EXPECT_NE(r->LogResult(false, now).find("\"ZARN\";\"PURGE\";"), std::string::npos);
  r->SetDispenseType(dtRecirculate);
  EXPECT_NE(r->LogResult(false, now).find("\"ZARN\";\"\";"), std::string::npos);
}

TEST_F(RecipeComponentsTest, HostLogTextIsKeptAndItsDateReplacedInTheShadow) {
  const std::string hostLine = "\"F\";\"CC\";\"P\";\"C\";\"\";0;\"B\";1000;\"Tin\";1;\"\";45000,5;1;\"W1\";1,0";
  TRecipe r(nullptr);
  // A log line set by the host comes back unchanged. The shadow form swaps only its twelfth field,
  // the date number 45000,5, for readable time.
  r.SetLog(hostLine);
  const double now = EncodeDateTime(2026, 1, 2, 3, 4, 0, 0);
  EXPECT_EQ(r.LogResult(false, now), hostLine);
  EXPECT_EQ(r.LogResult(true, now), "\"F\";\"CC\";\"P\";\"C\";\"\";0;\"B\";1000;\"Tin\";1;\"\";2026-01-02 03:04;1;\"W1\";1,0");
  // A line too short to have a date field is returned unchanged even in shadow form.
  r.SetLog("short;line");
  EXPECT_EQ(r.LogResult(true, now), "short;line");
}

// ---- Execute and finalize -----------------------------------------------------------------

TEST_F(RecipeComponentsTest, ExecuteCallsTheOneHandler) {
  TLoaded f("@RUN\n@EXT FILLCANISTER ADD 3 500\n@END\n");
  f.Load();
  TFakeCanisterSource src = EightCanisters();
  // Execute before Validate is a precondition failure.
  EXPECT_THROW(f.File->Execute(), EAssertionFailed);  // not validated
  f.File->Validate(&src);
  // After validation, a fill command with no handler fails with an assertion that names the
  // missing setter.
  try {
    f.File->Execute();
    FAIL() << "no handler installed";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assign OnFillCanister");
  }
  std::vector<std::tuple<int, int, double>> calls;
  f.File->SetOnFillCanister([&](TFillCanisterCommand fc, int can, double amount) { calls.emplace_back(fc, can, amount); });
  f.File->Execute();
  EXPECT_EQ(calls, (std::vector<std::tuple<int, int, double>>{{fcAdd, 3, 500}}));
  // Finalize reports to the source's stack exactly once, with (1, 1).
  f.File->Finalize(&src);
  EXPECT_EQ(src.StackCalls, (std::vector<std::pair<int, int>>{{1, 1}}));
}

TEST_F(RecipeComponentsTest, UdcpFillCallsOncePerPairAndAddsCanisterInfo) {
  TLoaded f("@RUN\n@EXT FILLCANISTER ADD 2 500 4 250\n@END\n", "cmd.dat", [](TCommandSettings& s) { s.UDCP = true; });
  f.Load();
  TFakeCanisterSource src = EightCanisters();
  f.File->Validate(&src);
  std::vector<std::tuple<int, int, double>> calls;
  std::vector<int> infos;
  f.File->SetOnFillCanister([&](TFillCanisterCommand fc, int can, double amount) { calls.emplace_back(fc, can, amount); });
  f.File->SetOnMachineInfo([&](TMachineInfo mi) { infos.push_back(mi); });
  f.File->Execute();
  // In UDCP mode each pair reaches the handler in its own call with the amount multiplied by 1000,
  // and one canister-info request is made.
  EXPECT_EQ(calls, (std::vector<std::tuple<int, int, double>>{{fcAdd, 2, 500000}, {fcAdd, 4, 250000}}));
  EXPECT_EQ(infos, std::vector<int>{miCanisterInfo});
}

TEST_F(RecipeComponentsTest, ExecuteDispatchTable) {
  struct Case {
    const char* ext;
    std::string call;
  } cases[] = {
      {"@CNT W1 1", "recipe"},       {"@EXT PURGE 1", "recipe"},  {"@EXT VERSION mub", "version 2"},
      {"@EXT RESET", "reset 1"},     {"@EXT MACHINE_INFO", "info 4"}, {"@EXT CLEAN 0", "clean 0"},
      {"@EXT SHUTDOWN", "shutdown"}, {"@EXT EMPTY 4", "empty 4"}, {"@EXT SHOWSERVICEWINDOW", "service 2"},
  };
  for (const auto& c : cases) {
    TLoaded f(std::string("@RUN\n") + c.ext + "\n@END\n");
    f.Load();
    TFakeCanisterSource src = EightCanisters();
    f.File->Validate(&src);
    // Every handler is installed and each one overwrites call, so a wrong or second dispatch shows
    // up as a different value.
    std::string call;
    f.File->SetOnRecipe([&](TRecipe*) { call = "recipe"; });
    f.File->SetOnVersionInfo([&](TVersionInfo v) { call = "version " + std::to_string(v); });
    f.File->SetOnReset([&](bool b) { call = "reset " + std::to_string(b); });
    f.File->SetOnMachineInfo([&](TMachineInfo m) { call = "info " + std::to_string(m); });
    // at(0) throws if CLEAN passes an empty list.
    f.File->SetOnClean([&](const TStringList& l) { call = "clean " + l.at(0); });
    f.File->SetOnShutDown([&] { call = "shutdown"; });
    f.File->SetOnEmpty([&](int n) { call = "empty " + std::to_string(n); });
    f.File->SetOnShowServiceWindow([&](int l) { call = "service " + std::to_string(l); });
    f.File->Execute();
    EXPECT_EQ(call, c.call) << c.ext;
  }
}

}  // namespace
