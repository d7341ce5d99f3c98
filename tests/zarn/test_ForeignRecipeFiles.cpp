// Tests of the readers of other makers' recipe files: Harbill, ColorComposer, generic paint
// maker, Jotun, Marabu and Italtinto, with their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <filesystem>

#include "CommandTestSupport.h"
#include "ExchangeFiles.h"
#include "ForeignRecipeFiles.h"

namespace {

// Fixture for the reader tests; SetUp runs before every test in it, so each case starts from the
// shipped messages.
class ForeignRecipeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { UseShippedMessages(); }
};

// Renders a recipe's colorant lines as "code:amount" pairs joined by commas, so one string
// comparison checks every code, amount and their order; %g drops trailing zeros, so 12.0 prints as
// 12 and 0.50 as 0.5.
std::string LinesOf(TRecipe* r) {
  std::string s;
  char buf[64];
  for (const auto& l : *r->Colorants()) {
    std::snprintf(buf, sizeof buf, "%s%s:%g", s.empty() ? "" : ",", l->Code().c_str(), l->SourceAmount());
    s += buf;
  }
  return s;
}

auto Harbill = [](TCommandSettings& s) {
  s.HasHarbillFactor = true;
  s.HarbillFactor = 0.000154;
};

// The count 3 in the second line matches the three colorant lines, and the next four lines are
// product, finish, color name and can. The lines show both forms: code and amount, or code, a
// second token and the amount last, with "0,5" using a comma as the decimal mark.
const char* const kHarbill =
    "@START\n3\nAcryl\nMatt\nSky blue\nTin 1 L\nBase A\nW1 0 12.5\nK1 3\nR1 x 0,5\n#END\n";

TEST_F(ForeignRecipeFilesTest, HarbillReadsHeaderAndBothLineForms) {
  TLoaded f(kHarbill, "h.txt", Harbill);
  f.Load();
  ASSERT_EQ(f.File->FileType(), cfHarbill);
  TRecipe* r = f.Recipe();
  EXPECT_EQ(f.Def()->CommandType(), cmdRecipe);
  EXPECT_DOUBLE_EQ(r->UnitFactor(), 0.154);
  EXPECT_EQ(r->BaseType(), 0);
  // Product and finish lines are joined with a blank into the product key.
  EXPECT_EQ(r->ProductKey(), "Acryl Matt");
  EXPECT_EQ(r->ColorDef()->BaseName(), "Sky blue");
  EXPECT_EQ(r->Can()->Name(), "Tin 1 L");
  EXPECT_EQ(r->BaseKey(), "Base A");
  // The middle tokens "0" and "x" are passed over, and "0,5" reads as 0.5.
  EXPECT_EQ(LinesOf(r), "W1:12.5,K1:3,R1:0.5");
}

TEST_F(ForeignRecipeFilesTest, HarbillErrors) {
  // Each case gives the file text, whether the Harbill factor is set, the expected code and
  // parameters, and the exception class.
  struct Case {
    std::string text;
    bool unit;
    int code;
    std::vector<std::string> params;
    const char* cls;
  } cases[] = {
      {kHarbill, false, E_RECIPE_UNIT_NOT_DEFINED, {}, "EZarnInterface"},
      {"@START\n1\na\nb\nc\nd\ne\nW1 1 2 3\n#END\n", true, E_INVALID_NUMBER_PARAMS, {"@CNT"}, "EZarnInterface"},
      {"@START\nx\na\nb\nc\nd\ne\n#END\n", true, E_INVALID_PARAM, {"x", "@CNT"}, "EZarnInterface"},
      {"@START\n1\na\nb\nc\nd\ne\nW1 -2\n#END\n", true, E_INVALID_PARAM, {"-2", "@CNT"}, "EZarnInterface"},
      {"@START\n5\na\nb\nc\nd\ne\nW1 1\n#END\n", true, E_INVALID_NUMBER_PARAMS, {"@CNT"}, "EZarnInterface"},
      {"@START\n9\n#END\n", true, 0, {}, "EListError"},
  };
  // Only the first case lacks the factor. The others fail on their count or colorant lines: three
  // amounts on one line, a count that is no number, a negative amount, a count of 5 with one line,
  // and a file cut off after its count, which raises a list error with no code.
  for (const auto& c : cases) {
    // An empty function leaves the factor unset, and the first case expects
    // E_RECIPE_UNIT_NOT_DEFINED because of that.
    TLoaded f(c.text, "h.txt", c.unit ? Harbill : std::function<void(TCommandSettings&)>{});
    auto raised = Catch([&] { f.Load(); });
    ASSERT_TRUE(raised) << c.text;
    EXPECT_EQ(raised->Class, c.cls) << c.text;
    EXPECT_EQ(raised->Code, c.code) << c.text;
    // Parameters are compared only when there is a code, since the list error carries none.
    if (c.code) {
      EXPECT_EQ(raised->Params, c.params) << c.text;
    }
    // A load that raises leaves no command definition behind.
    EXPECT_EQ(f.Def(), nullptr);
  }
}

// Semicolon-separated fields as the test reads them: product, color name, extended info, RGB,
// base, can volume, can name and number of cans, and later a count of colorants followed by that
// many code and amount pairs. kCC2 has one pair and a can of 500.
const std::string kCC1 =
    "\"F\";\"CC\";\"Acryl\";\"Sky\";\"RAL 5015\";12345;\"Base A\";1000;\"Tin\";2;\"\";45000,5;2;\"W1\";10,5;\"K1\";0.25";
const std::string kCC2 = "\"F\";\"CC\";\"Enamel\";\"Red\";\"\";0;\"Base C\";500;\"Cup\";1;\"\";45000,5;1;\"R1\";3";

TEST_F(ForeignRecipeFilesTest, ColorComposerDispensesTheFirstRecipeAndKeepsTheRest) {
  // Three recipe lines: only the first is loaded, and the file is written back holding the two
  // that remain, still with their CRLF endings.
  TLoaded f(kCC1 + "\r\n" + kCC2 + "\r\n" + kCC2 + "\r\n", "cc.txt");
  f.Load();
  ASSERT_EQ(f.File->FileType(), cfColorComposer);
  TRecipe* r = f.Recipe();
  EXPECT_EQ(r->Log(), kCC1);
  EXPECT_EQ(r->Cans(), 2);
  EXPECT_EQ(r->ProductKey(), "Acryl");
  EXPECT_EQ(r->ColorDef()->BaseName(), "Sky");
  EXPECT_EQ(r->ColorDef()->ExtendedInfo(), "RAL 5015");
  EXPECT_EQ(r->ColorDef()->RGBValue(), 12345);
  EXPECT_EQ(r->BaseKey(), "Base A");
  EXPECT_EQ(r->Can()->Name(), "Tin");
  // The 1000 from the line becomes 1000000 in Vol_uL, a thousandfold.
  EXPECT_EQ(r->Can()->Vol_uL(), 1000000);
  // "10,5" and "0.25" show that both a comma and a point are read as the decimal mark.
  EXPECT_EQ(LinesOf(r), "W1:10.5,K1:0.25");
  // The command is not handled while more recipes wait in the file. With a single recipe, below,
  // it is handled, and the file keeps its line.
  EXPECT_FALSE(f.Def()->Handled());
  EXPECT_EQ(TTempDir::Read(f.Path), kCC2 + "\r\n" + kCC2 + "\r\n");

  TLoaded single(kCC2 + "\n", "cc.txt");
  single.Load();
  EXPECT_TRUE(single.Def()->Handled());
  EXPECT_EQ(LinesOf(single.Recipe()), "R1:3");
  EXPECT_EQ(TTempDir::Read(single.Path), kCC2 + "\n");
}

TEST_F(ForeignRecipeFilesTest, ColorComposerErrors) {
  struct Case {
    std::string line;
    int code;
    std::vector<std::string> params;
  } cases[] = {
      {"\"F\";\"CC\";\"A\";\"S\";\"\";0;\"B\";1000;\"Tin\";x;\"\";1;1;\"W1\";1", E_INVALID_PARAM, {"x", "@LQT"}},
      {"\"F\";\"CC\";\"A\";\"S\";\"\";0;\"B\";1l;\"Tin\";1;\"\";1;1;\"W1\";1", E_INVALID_PARAM, {"1l", "@CAN"}},
      {"\"F\";\"CC\";\"A\";\"S\";\"\";0;\"B\";1000;\"Tin\";1;\"\";1;2;\"W1\";1", E_INVALID_NUMBER_PARAMS, {"@CNT"}},
      {"\"F\";\"CC\";\"A\";\"S\";\"\";0;\"B\";1000;\"Tin\";1;\"\";1;1;\"W1\"", E_INVALID_NUMBER_PARAMS, {"@CNT"}},
      {"\"F\";\"CC\";\"A\";\"S\";\"\";0;\"B\";1000;\"Tin\";1;\"\";1;1;\"W1\";-1", E_INVALID_PARAM, {"-1", "@CNT"}},
      {"\"F\";\"CC\";\"A\"", 0, {}},  // missing fields: a list error
  };
  // Each bad line is followed by a good kCC2 line. The parameters name the field by tag: "@LQT"
  // for the number of cans, "@CAN" for the can volume "1l", and "@CNT" for a colorant count that
  // does not match its pairs or for a negative amount. A line cut off after three fields fails
  // with no code.
  for (const auto& c : cases) {
    TLoaded f(c.line + "\n" + kCC2 + "\n", "cc.txt");
    auto raised = Catch([&] { f.Load(); });
    ASSERT_TRUE(raised) << c.line;
    EXPECT_EQ(raised->Code, c.code) << c.line;
    if (c.code) {
      EXPECT_EQ(raised->Params, c.params) << c.line;
    }
    EXPECT_EQ(TTempDir::Read(f.Path), c.line + "\n" + kCC2 + "\n") << "a failed recipe stays in the file";
  }
}

TEST_F(ForeignRecipeFilesTest, PaintMakerGenericUnitFactors) {
  const std::string body =
      "[FORMULA1]\nCollectionName=Acryl\nColorName=Sky\nColorNumber=5015\nRGB=255\nCanSize=1 L\nBase=A\n"
      "NumColorants=2\n%SHOTS%[INGREDIENTS1]\nW1=12\nK1=0,5\n";
  // Puts the shot lines in the FORMULA1 section by replacing the seven-character "%SHOTS%" marker.
  auto withShots = [&](const std::string& shots) {
    std::string s = body;
    s.replace(s.find("%SHOTS%"), 7, shots);
    return s;
  };
  struct Case {
    std::string text;
    std::function<void(TCommandSettings&)> settings;
    double factor;
  };
  TTempDir dir;
  const std::string ini = dir.File("zarn.ini");
  // Sets a volume of 30 per whole shot; the empty value written next counts as no setting.
  TTempDir::Write(ini, "[DISPENSER]\nmlPerWhole=30\n");
  const std::string emptyIni = dir.File("empty.ini");
  TTempDir::Write(emptyIni, "[DISPENSER]\nmlPerWhole=\n");
  // A volume per whole shot of nothing or less is no volume: the default stands in.
  const std::string zeroIni = dir.File("zero.ini");
  TTempDir::Write(zeroIni, "[DISPENSER]\nmlPerWhole=0\n");
  const std::string negativeIni = dir.File("negative.ini");
  TTempDir::Write(negativeIni, "[DISPENSER]\nmlPerWhole=-30\n");
  // Expected factors: 1 with no shot lines, 0.75 with the generic factor and 3 of 4 partial shots,
  // and 7.5, which is 30/4, with the ini volume. An empty volume or a missing FractionalPart gives
  // 1, and a zero or negative volume gives 29.57/4.
  const Case cases[] = {
      {withShots(""), {}, 1},
      {withShots("PartialShots=3\nFractionalPart=4\n"),
       [](TCommandSettings& s) {
         s.HasGenericFactor = true;
         s.GenericFactor = 0.001;
       },
       0.75},
      {withShots("PartialShots=3\nFractionalPart=4\n"), [&](TCommandSettings& s) { s.SettingsFile = ini; }, 7.5},
      {withShots("PartialShots=3\nFractionalPart=4\n"), [&](TCommandSettings& s) { s.SettingsFile = emptyIni; }, 1},
      {withShots("PartialShots=3\n"), [&](TCommandSettings& s) { s.SettingsFile = ini; }, 1},
      {withShots("PartialShots=3\nFractionalPart=4\n"), [&](TCommandSettings& s) { s.SettingsFile = zeroIni; }, 29.57 / 4},
      {withShots("PartialShots=3\nFractionalPart=4\n"), [&](TCommandSettings& s) { s.SettingsFile = negativeIni; },
       29.57 / 4},
  };
  for (const auto& c : cases) {
    TLoaded f(c.text, "pm.ini", c.settings);
    f.Load();
    ASSERT_EQ(f.File->FileType(), cfPaintMaker_Generic);
    TRecipe* r = f.Recipe();
    EXPECT_DOUBLE_EQ(r->UnitFactor(), c.factor) << c.text;
    EXPECT_EQ(r->ProductKey(), "Acryl");
    EXPECT_EQ(r->ColorDef()->BaseName(), "Sky");
    EXPECT_EQ(r->ColorDef()->ExtendedInfo(), "5015");
    EXPECT_EQ(r->ColorDef()->RGBValue(), 255);
    EXPECT_EQ(r->Can()->Name(), "1 L");
    // A can size such as "1 L" is kept only as a name; its volume stays 0.
    EXPECT_EQ(r->Can()->Vol_uL(), 0);
    EXPECT_EQ(r->BaseKey(), "A");
    EXPECT_EQ(LinesOf(r), "W1:12,K1:0.5");
  }
}

TEST_F(ForeignRecipeFilesTest, PaintMakerGenericErrors) {
  struct Case {
    const char* text;
    int code;
    std::vector<std::string> params;
  } cases[] = {
      {"[FORMULA1]\nNumColorants=3\n[INGREDIENTS1]\nW1=1\n", E_INVALID_NUMBER_PARAMS, {"INGREDIENTS1"}},
      {"[FORMULA1]\n[INGREDIENTS1]\nW1=1\n", E_INVALID_NUMBER_PARAMS, {"INGREDIENTS1"}},
      {"[FORMULA1]\nNumColorants=1\n[INGREDIENTS1]\nW1=lots\n", E_INVALID_PARAM, {"lots", "INGREDIENTS1"}},
      {"[FORMULA1]\nNumColorants=1\nPartialShots=1\nFractionalPart=0\n[INGREDIENTS1]\nW1=1\n", E_INVALID_PARAM,
       {"0", "FORMULA1"}},
      {"[FORMULA1]\nRGB=blue\nNumColorants=1\n[INGREDIENTS1]\nW1=1\n", E_INVALID_PARAM, {"blue", "FORMULA1"}},
      // A unit of no or negative volume would dispense nothing or turn the amounts negative.
      {"[FORMULA1]\nNumColorants=1\nPartialShots=0\nFractionalPart=48\n[INGREDIENTS1]\nW1=1\n", E_INVALID_PARAM,
       {"0", "FORMULA1"}},
      {"[FORMULA1]\nNumColorants=1\nPartialShots=-10\nFractionalPart=48\n[INGREDIENTS1]\nW1=1\n", E_INVALID_PARAM,
       {"-10", "FORMULA1"}},
  };
  for (const auto& c : cases) {
    TLoaded f(c.text, "pm.ini", [](TCommandSettings& s) {
      s.HasGenericFactor = true;
      s.GenericFactor = 0.001;
    });
    auto raised = Catch([&] { f.Load(); });
    ASSERT_TRUE(raised) << c.text;
    EXPECT_EQ(raised->Code, c.code) << c.text;
    EXPECT_EQ(raised->Params, c.params) << c.text;
  }
}

TEST_F(ForeignRecipeFilesTest, JotunScalesAmountsToTheCan) {
  // Comma-separated fields: can number with leading zeros, two fields not read here, product,
  // color, can, base, one field not read, then "code:amount" pairs.
  TLoaded f("0001.5,x,y,Acryl,Sky,1,Base A,z,W1:2,K1:0.5\n", "j.txt");
  f.Load();
  ASSERT_EQ(f.File->FileType(), cfJotun);
  TRecipe* r = f.Recipe();
  EXPECT_EQ(r->Log(), "0001.5,x,y,Acryl,Sky,1,Base A,z,W1:2,K1:0.5");
  // Unlike the other formats, the factor here comes with no setting at all.
  EXPECT_DOUBLE_EQ(r->UnitFactor(), 29.57 / 96);
  EXPECT_EQ(r->ProductKey(), "Acryl");
  EXPECT_EQ(r->ColorDef()->BaseName(), "Sky");
  // The color name is also taken as the extended info.
  EXPECT_EQ(r->ColorDef()->ExtendedInfo(), "Sky");
  EXPECT_EQ(r->Can()->Name(), "1");
  // Can "1" is read as 1000 in Vol_uL.
  EXPECT_EQ(r->Can()->Vol_uL(), 1000);
  EXPECT_EQ(r->BaseKey(), "Base A");
  EXPECT_EQ(LinesOf(r), "W1:2,K1:0.5");

  TLoaded big("0001.5,x,y,P,C,2500,B,z,W1:2\n", "j.txt");
  big.Load();
  // A can of 2500 turns W1:2 into 5000, while the can of 1 above leaves it at 2, so amounts are
  // multiplied by the can number.
  EXPECT_EQ(LinesOf(big.Recipe()), "W1:5000");

  struct Case {
    const char* text;
    int code;
    std::vector<std::string> params;
  } cases[] = {
      {"0001.5,x,y,P,C,tin,B,z,W1:2\n", E_INVALID_PARAM, {"tin", "@CAN"}},
      {"0001.5,x,y,P,C,1,B,z,W1:two\n", E_INVALID_PARAM, {"two", "@CNT"}},
      // Amounts per millilitre of a negative can would be negative volumes.
      {"0001.5,x,y,P,C,-1,B,z,W1:2\n", E_INVALID_PARAM, {"-1", "@CAN"}},
      {"0001.5,x,y,P,C,1,B,z,W1\n", 0, {}},
      {"0001.5,x\n", 0, {}},
  };
  // A pair without its colon and a line cut off after two fields raise errors with no code.
  for (const auto& c : cases) {
    TLoaded e(c.text, "j.txt");
    auto raised = Catch([&] { e.Load(); });
    ASSERT_TRUE(raised) << c.text;
    EXPECT_EQ(raised->Code, c.code) << c.text;
    // When a case lists no parameters, Params is compared with itself, so any parameters pass.
    EXPECT_EQ(raised->Params, c.params.empty() ? raised->Params : c.params) << c.text;
  }
}

// A header line kept as the log, then '#'-separated colorant lines: product, a field not read,
// code, can volume, amount and base. The last line, too short to be a colorant line, adds nothing
// to the expected result.
const char* const kMarabu =
    "MARABU RECIPE 4711\nK# 1#Aqua Blue#x#W1#1000#500#Base 1\nK# 2#Aqua Blue#x#K1#1000#250#Base 1\nshort#line\n";

TEST_F(ForeignRecipeFilesTest, MarabuBaseTypes) {
  struct Case {
    int baseType;
    double factor;
    bool ok;
  } cases[] = {{0, 0.001, true}, {1, 1, true}, {2, 0, false}};
  for (const auto& c : cases) {
    TLoaded f(kMarabu, "m.txt", [&](TCommandSettings& s) { s.MarabuBaseType = c.baseType; });
    auto raised = Catch([&] { f.Load(); });
    if (!c.ok) {
      ASSERT_TRUE(raised);
      EXPECT_EQ(raised->Class, "ECommandFileError");
      EXPECT_EQ(raised->Params, std::vector<std::string>{"Undefined BaseType"});
      continue;
    }
    ASSERT_FALSE(raised);
    ASSERT_EQ(f.File->FileType(), cfMarabu);
    TRecipe* r = f.Recipe();
    EXPECT_EQ(r->BaseType(), c.baseType);
    EXPECT_DOUBLE_EQ(r->UnitFactor(), c.factor);
    EXPECT_EQ(r->Log(), "MARABU RECIPE 4711");
    EXPECT_EQ(r->ProductKey(), "Aqua Blue");
    EXPECT_EQ(r->ColorDef()->BaseName(), "Aqua Blue");
    EXPECT_EQ(r->BaseKey(), "Base 1");
    EXPECT_EQ(r->Can()->Name(), "1000");
    EXPECT_EQ(r->Can()->Vol_uL(), 1000);
    // The amounts 500 and 250 become 0.5 and 0.25 under both base types, while the unit factor
    // differs.
    EXPECT_EQ(LinesOf(r), "W1:0.5,K1:0.25");
  }
}

// A format is told by a pair of marker lines (any case, blanks around them), the native pair
// first; one marker of a pair alone does not make the format.
TEST_F(ForeignRecipeFilesTest, FormatIsToldByBothMarkerLinesInTheirOrder) {
  const struct {
    const char* text;
    int type;  // -1: the format code
  } cases[] = {
      {"@START\n@RUN\n#END\n@END\n", cfZarnDef},
      {"  @run \n@End\t\n", cfZarnDef},
      {"@RUN\n#END\n@START\n", cfHarbill},
      {"[FORMULA1]\n@START\n@END\n[ingredients1]\n", cfPaintMaker_Generic},
      {"@RUN\nW1 1\n", -1},
      {"[FORMULA1]\n#END\n", -1},
  };
  // Markers are matched without regard to case or surrounding blanks. "@RUN" and "@END" make the
  // native format. "@RUN" with "#END" and "@START" makes Harbill, since the native pair is
  // incomplete. FORMULA1 with "ingredients1" makes the generic format, although "@START" and
  // "@END" also appear. A lone "@RUN" or "[FORMULA1]" is no format.
  for (const auto& c : cases) {
    TLoaded f(c.text);
    auto raised = Catch([&] { f.Load(); });
    if (c.type < 0) {
      ASSERT_TRUE(raised) << c.text;
      EXPECT_EQ(raised->Code, E_INVALID_FILE_FORMAT) << c.text;
    } else {
      EXPECT_EQ(f.File->FileType(), c.type) << c.text;
    }
  }
}

// Blank lines before the first line of text are dropped in one go: a file of nothing but line
// breaks up to the size limit, with a command at its end, loads like the short file.
TEST_F(ForeignRecipeFilesTest, BlankLinesUpToTheSizeLimitBeforeTheCommand) {
  const std::string command = "@RUN\n@EXT VERSION ZARN\n@END\n";
  // The newlines plus the command add up to exactly MAX_FILE_SIZE bytes.
  TLoaded f(std::string(ExchangeFiles::MAX_FILE_SIZE - command.size(), '\n') + command);
  f.Load();
  EXPECT_EQ(f.File->FileType(), cfZarnDef);
  ASSERT_NE(f.Def(), nullptr);
  EXPECT_EQ(f.Def()->CommandType(), cmdVersion);
}

TEST_F(ForeignRecipeFilesTest, ItaltintoCarriesNoCommand) {
  // The name COLOR.BAK alone decides the format; the text is not a recipe.
  TLoaded f("whatever the host wrote\n", "COLOR.BAK");
  f.Load();
  ASSERT_EQ(f.File->FileType(), cfItaltinto);
  TFakeCanisterSource src = EightCanisters();
  // Loading succeeds, and only Validate, with eight fake canisters, reports that there is no
  // command.
  auto raised = Catch([&] { f.File->Validate(&src); });
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->Code, E_NO_COMMAND);
}

}  // namespace

namespace {
// A file of any format that is larger than any recipe (here a sparse file a little over the
// limit) gets the format code without being read; a link under the name is never read.
TEST_F(ForeignRecipeFilesTest, OversizedFilesOfEveryFormatGetTheFormatCode) {
  // Files in each format: native, Harbill, generic paint maker and a semicolon line as
  // ColorComposer writes.
  const std::pair<const char*, const char*> files[] = {
      {"@RUN\n@EXT VERSION ZARN\n@END\n", "command.txt"},
      {kHarbill, "command.txt"},
      {"[FORMULA1]\nNumColorants=1\n[INGREDIENTS1]\nW1=1\n", "pm.ini"},
      {"\"a\";\"b\"\n", "command.txt"},
  };
  for (const auto& [text, name] : files) {
    TLoaded f(text, name);
    // Grows the file to one byte past the limit without writing to it.
    std::filesystem::resize_file(f.Path, ExchangeFiles::MAX_FILE_SIZE + 1);
    auto raised = Catch([&] { f.Load(); });
    ASSERT_TRUE(raised) << text;
    EXPECT_EQ(raised->Code, E_INVALID_FILE_FORMAT) << text;
    EXPECT_EQ(f.Def(), nullptr);
  }
  TLoaded ok("@RUN\n@EXT VERSION ZARN\n@END\n");
  // A file of exactly MAX_FILE_SIZE bytes is still read, so the limit itself is allowed.
  std::filesystem::resize_file(ok.Path, ExchangeFiles::MAX_FILE_SIZE);  // at the limit: read
  EXPECT_FALSE(Catch([&] { ok.Load(); }));
}

TEST_F(ForeignRecipeFilesTest, ColorantNameLongerThanAnyNameGetsTheFormatCode) {
  // A name of 255 characters loads whole; 256 and two million characters both get the format code.
  for (size_t length : {255u, 256u, 2000000u}) {
    TLoaded f("@RUN\n@EXT SETCANCOLNAME 4 " + std::string(length, 'N') + "\n@END\n", "cmd.dat",
              [](TCommandSettings& s) { s.UDCP = true; });
    auto raised = Catch([&] { f.Load(); });
    if (length <= 255) {
      EXPECT_FALSE(raised);
      EXPECT_EQ(f.Def()->SetCol().size(), length);
    } else {
      ASSERT_TRUE(raised) << length;
      EXPECT_EQ(raised->Code, E_INVALID_FILE_FORMAT);
    }
  }
}
}  // namespace

namespace {

// Sorted so that two listings compare equal whatever order the directory yields.
std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The copy of a recipe file replaces its target whole, and a failed copy leaves the target as it
// was and nothing else behind.
TEST(ExchangeFileCopy, ReplacesWholeOrLeavesEverythingAsItWas) {
  TTempDir dir;
  const std::string from = dir.File("recipe.txt");
  const std::string to = dir.File("copy.txt");
  TTempDir::Write(from, "@START\nnew\n");
  // The target is longer than the source, so a copy that only overwrote the start would leave
  // "longer" behind.
  TTempDir::Write(to, "old and longer");
  ASSERT_TRUE(ExchangeFiles::Copy(from, to));
  EXPECT_EQ(TTempDir::Read(to), "@START\nnew\n");

  // A directory stands under the target's name, with content that must survive.
  std::filesystem::create_directories(dir.File("folder.txt/inner"));
  const std::vector<std::string> before = EntriesOf(dir.Path());
  // Three failures: the target is a directory, the target's folder does not exist, and the source
  // is missing.
  EXPECT_FALSE(ExchangeFiles::Copy(from, dir.File("folder.txt")));
  EXPECT_FALSE(ExchangeFiles::Copy(from, dir.File("missing/copy.txt")));
  EXPECT_FALSE(ExchangeFiles::Copy(dir.File("none.txt"), to));
  // None of the failures leaves a new entry in the folder.
  EXPECT_EQ(EntriesOf(dir.Path()), before);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.txt/inner")));
  EXPECT_EQ(TTempDir::Read(to), "@START\nnew\n");
}

}  // namespace
