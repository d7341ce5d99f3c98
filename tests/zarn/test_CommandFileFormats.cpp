// Tests of the native and UDCP command file readers: grammar, every tag and extended command,
// the variant layout, and the interface code with its parameters for every malformed line.
#include <gtest/gtest.h>

#include <sstream>

#include "CommandFileFormats.h"
#include "CommandTestSupport.h"

namespace {

// The definition as "key=value" tokens, so that a table row names only what it checks.
std::vector<std::string> Describe(TCommandFileDef* d) {
  // Describe renders every field it reports, so a row can match any one field without fixing the
  // others.
  std::vector<std::string> t;
  auto join = [](const TStringList& l) {
    std::string s;
    for (size_t i = 0; i < l.size(); ++i) s += (i ? "," : "") + l[i];
    return s;
  };
  // Default stream formatting prints 0.25 as "0.25", 1 as "1" and 2.5 as "2.5", the spellings the
  // table rows use.
  auto num = [](double v) {
    std::ostringstream o;
    o << v;
    return o.str();
  };
  TRecipe* r = d->Recipe();
  // Enumerated values appear as their integers, so rows write "cmd=1" or "mi=4" rather than names.
  t.push_back("cmd=" + std::to_string(d->CommandType()));
  t.push_back("pump=" + std::to_string(d->Pump()));
  t.push_back("pumps=" + join(d->Pumps()));
  t.push_back("amounts=" + join(d->Amounts()));
  t.push_back("fc=" + std::to_string(d->fcCmd()));
  t.push_back("amount=" + std::to_string(d->Amount()));
  t.push_back("ver=" + std::to_string(d->VersionInfo()));
  t.push_back("mi=" + std::to_string(d->MachineInfo()));
  t.push_back("hard=" + std::to_string(d->HardReset()));
  t.push_back("canister=" + std::to_string(d->Canister()));
  t.push_back("level=" + std::to_string(d->UserLevel()));
  t.push_back("setcol=" + d->SetCol());
  t.push_back("base=" + std::to_string(r->BaseType()));
  t.push_back("unit=" + num(r->UnitFactor()));
  t.push_back("cans=" + std::to_string(r->Cans()));
  t.push_back("prd=" + r->ProductKey());
  t.push_back("bas=" + r->BaseKey());
  // Name and extended information are joined by "|", so a colour with no extended part reads "Sky
  // blue|" and an empty colour reads "|".
  t.push_back("clr=" + r->ColorDef()->BaseName() + "|" + r->ColorDef()->ExtendedInfo());
  t.push_back("canname=" + r->Can()->Name());
  t.push_back("canvol=" + std::to_string(r->Can()->Vol_uL()));
  t.push_back("canheight=" + std::to_string(r->Can()->Height()));
  t.push_back("log=" + r->Log());
  t.push_back("entered=" + std::to_string(r->EnteredCommands()));
  std::string lines;
  // Colorant lines become "code:amount" joined by commas; a recipe with no lines gives "lines=".
  for (const auto& l : *r->Colorants()) lines += (lines.empty() ? "" : ",") + l->Code() + ":" + num(l->SourceAmount());
  t.push_back("lines=" + lines);
  return t;
}

// One table row: the command body, and either the tokens expected after a successful load or the
// interface code and parameters expected from the error.
struct ReaderCase {
  std::string body;                 // lines between @RUN and @END unless it holds its own @RUN
  std::vector<std::string> expect;  // tokens of Describe
  // Nonzero means the load must fail with this code, and the expected tokens are then ignored.
  int code = 0;                     // interface code expected instead
  // The error's parameters in order, such as {"2", "@WGH"}: the offending value, then the tag.
  std::vector<std::string> params = {};
};

void RunCases(const std::vector<ReaderCase>& cases, bool udcp) {
  for (const auto& c : cases) {
    // Only the spellings "@RUN" and "@run" are searched, so a body holding either gets no frame;
    // every other body is placed between @RUN and @END.
    const std::string text = c.body.find("@RUN") != std::string::npos || c.body.find("@run") != std::string::npos
                                 ? c.body
                                 : "@RUN\n" + c.body + "\n@END\n";
    // The file name follows the reader: cmd.dat for UDCP, command.txt for the native one.
    TLoaded f(text, udcp ? "cmd.dat" : "command.txt", [&](TCommandSettings& s) {
      s.UDCP = udcp;
      // Code "8259" maps to user level 4 and any other code to 2, which lets the SHOWSERVICEWINDOW
      // rows tell the two apart.
      s.UserLevelForCode = [](const std::string& code) { return code == "8259" ? 4 : 2; };
    });
    auto raised = Catch([&] { f.Load(); });
    if (c.code) {
      ASSERT_TRUE(raised) << c.body;
      EXPECT_EQ(raised->Code, c.code) << c.body;
      EXPECT_EQ(raised->Params, c.params) << c.body;
      continue;
    }
    // Guards the dereferences below and prints the code and class of an unexpected error.
    ASSERT_FALSE(raised) << c.body << " raised " << raised->Code << " " << raised->Class;
    ASSERT_NE(f.Def(), nullptr);
    // A successful load must also report the file type of the chosen reader.
    EXPECT_EQ(f.File->FileType(), udcp ? cfUDCP : cfZarnDef);
    const auto tokens = Describe(f.Def());
    // Only the listed tokens are checked; an empty list checks just that loading succeeded.
    for (const auto& e : c.expect)
      EXPECT_NE(std::find(tokens.begin(), tokens.end(), e), tokens.end()) << c.body << "\n  missing: " << e;
  }
}

class CommandFileFormatsTest : public ::testing::Test {
 protected:
  // Each test starts with the shipped messages loaded.
  void SetUp() override { UseShippedMessages(); }
};

// Grammar rows: tags are case-blind, a decimal comma is accepted (0,25 becomes 0.25), tags before
// @RUN still count while text after @END is ignored, and a second @RUN before @END is a format
// error.
TEST_F(CommandFileFormatsTest, NativeGrammar) {
  RunCases(
      {
          {"@run\n@UNT 1 1\n@CAN 1000\n@CNT W1 10.5 K2 0,25\n@End",
           {"cmd=1", "unit=1", "canvol=1000000", "lines=W1:10.5,K2:0.25"}},
          {"@cnt W1 1\n\n@bogus tag\n", {"cmd=1", "lines=W1:1"}},  // tags in any case, unknown tags ignored
          {"@PRD Before\n@RUN\n@CNT W1 1\n@END\n@CNT K1 2\ngarbage", {"prd=Before", "lines=W1:1"}},
          {"@RUN\n@CNT W1 1\n@RUN\n@END\n", {}, E_INVALID_FILE_FORMAT},
          {"@RUN\n@CNT W1 1\n[FORMULA1]\n@END\n", {"cmd=1"}},
      },
      false);
  // A UTF-8 byte order mark and CR LF line ends must not stop the file from being read as native.
  TLoaded bom("\xEF\xBB\xBF@RUN\r\n@CNT W1 1\r\n@END\r\n");  // written by a Windows editor
  bom.Load();
  EXPECT_EQ(bom.File->FileType(), cfZarnDef);
  EXPECT_EQ(bom.Def()->CommandType(), cmdRecipe);
  // @ENDX does not end the block, so loading must still succeed and stop only at @end.
  TLoaded noEnd("@RUN\n@CNT W1 1\n@ENDX\n@end\n");  // "@end" is the end; "@ENDX" is unknown
  EXPECT_FALSE(Catch([&] { noEnd.Load(); }));
}

// Native recipe tags. @UNT 1 4 gives 1/4 = 0.25 and @UNT 0,5 2 gives 0.5/2 = 0.25. @CAN takes
// whole millilitres, halves to even, so 1000 becomes 1000000 µL, 2,5 becomes 2000, and 0.5 and
// -0.4 both become 0, while -1 is rejected. A number with both comma and point, an exponent or a
// negative amount is an invalid parameter.
TEST_F(CommandFileFormatsTest, NativeRecipeTags) {
  RunCases(
      {
          {"@WGH 1", {"base=1", "entered=3"}},
          {"@WGH", {}, E_INVALID_NUMBER_PARAMS, {"@WGH"}},
          {"@WGH 2", {}, E_INVALID_PARAM, {"2", "@WGH"}},
          {"@WGH x", {}, E_INVALID_PARAM, {"x", "@WGH"}},
          {"@UNT 1 4", {"unit=0.25"}},
          {"@UNT 0,5 2", {"unit=0.25"}},
          {"@UNT 1", {}, E_INVALID_NUMBER_PARAMS, {"@UNT"}},
          {"@UNT 0 4", {}, E_INVALID_PARAM, {"0", "@UNT"}},
          {"@UNT 1 -4", {}, E_INVALID_PARAM, {"-4", "@UNT"}},
          {"@UNT 1,234.5 1", {}, E_INVALID_PARAM, {"1,234.5", "@UNT"}},
          {"@LQT 3", {"cans=3"}},
          {"@LQT 0", {}, E_INVALID_PARAM, {"0", "@LQT"}},
          {"@PRD \"Acryl Matt\" extra", {"prd=Acryl Matt"}},
          {"@BAS B2", {"bas=B2"}},
          {"@CLR \"Sky blue\"", {"clr=Sky blue|"}},
          {"@CLR Sky|RAL5015", {"clr=Sky|RAL5015"}},
          {"@CLR x Sky|RAL5015", {"clr=Sky|RAL5015"}},
          {"@CLR x Sky", {"clr=|"}},
          {"@CAN 1000", {"canvol=1000000", "canname=Unspecified"}},
          {"@CAN 0.5", {"canvol=0"}},
          {"@CAN 2,5", {"canvol=2000"}},  // whole millilitres, halves to even
          {"@CAN Tin 750", {"canname=Tin", "canvol=750000"}},
          {"@CAN 750 Tin", {"canname=Tin", "canvol=750000"}},
          {"@CAN Tin big", {}, E_INVALID_PARAM, {"big", "@CAN"}},
          {"@CAN 99999999", {}, E_INVALID_PARAM, {"99999999", "@CAN"}},
          // A can holds no negative volume (in the variant layout it would scale amounts below 0).
          {"@CAN -1", {}, E_INVALID_PARAM, {"-1", "@CAN"}},
          {"@CAN Tin -250", {}, E_INVALID_PARAM, {"-250", "@CAN"}},
          {"@CAN -0.4", {"canvol=0"}},
          {"@CAN #1L 500", {"canvol=500000"}},  // can information off: the key is dropped
          {"@CNT W1", {}, E_INVALID_NUMBER_PARAMS, {"@CNT"}},
          {"@CNT W1 1 K1", {}, E_INVALID_NUMBER_PARAMS, {"@CNT"}},
          {"@CNT W1 -1", {}, E_INVALID_PARAM, {"-1", "@CNT"}},
          {"@CNT W1 1e3", {}, E_INVALID_PARAM, {"1e3", "@CNT"}},
          {"@CNT W1 1\n@CNT K1 2", {"lines=W1:1,K1:2", "entered=66"}},
          {"@CAN 750 Tin", {"entered=34"}},
          // the UDCP-only tags are unknown here and change nothing
          {"@CNX 3 1\n@CHECK_CNT W1 1\n@ACT W1 1\n@SHL 1 2\n@PNC 9", {"cmd=0", "lines=", "entered=2"}},
          {"@LOG \"F\";\"x\";1", {"log=\"F\";\"x\";1", "entered=130"}},
          {"@log abc def", {"log=abc def"}},
          {"@FRM 1000", {"cmd=0", "lines="}},
          {"@FRM \"W1,2,K1,3\" 1000", {"cmd=1", "lines="}},  // outside the variant: checked only
          {"@FRM \"W1,2,K1\" 1000", {}, E_INVALID_NUMBER_PARAMS, {"@FRM"}},
          {"@FRM \"W1,-2\" 1000", {}, E_INVALID_PARAM, {"-2", "@FRM"}},
          {"@FRM W1 1000", {"cmd=0"}},
      },
      false);
}

// After both @SRC and @GDT, in either order, @PRD joins the even-placed words with " - " (A B C D
// E F G H gives "B - D - F - H"), @BAS takes the second word and @CAN keeps fractions (0.5 gives
// 500). @FRM amounts are scaled by can volume over the given quantity: can 1000 and quantity 500
// give factor 2, so W1 2 becomes 4 and the bare number 5 becomes "$5" with 3 becoming 6. A
// quantity of 0 is rejected.
TEST_F(CommandFileFormatsTest, NativeVariantLayout) {
  RunCases(
      {
          {"@PRD A B C D", {"prd=A"}},  // before the markers
          {"@SRC\n@GDT\n@PRD A B C D", {"prd=B - D"}},
          {"@GDT\n@SRC\n@PRD A B C D E", {"prd=B - D"}},
          {"@SRC\n@GDT\n@PRD A B C D E F G H", {"prd=B - D - F - H"}},
          {"@SRC\n@GDT\n@PRD A", {"prd=A"}},
          {"@SRC\n@GDT\n@BAS x y", {"bas=y"}},
          {"@SRC\n@GDT\n@CAN Tin 0.5", {"canname=Tin", "canvol=500"}},
          {"@SRC\n@GDT\n@CAN Tin 1000\n@FRM \"W1,2,5,3\" 500", {"cmd=1", "lines=W1:4,$5:6"}},
          {"@SRC\n@GDT\n@CAN Tin 1000\n@FRM \"W1,2\" 0", {}, E_INVALID_PARAM, {"0", "@FRM"}},
          {"@SRC\n@GDT\n@CAN Tin -0.5", {}, E_INVALID_PARAM, {"-0.5", "@CAN"}},
          {"@CAN -1\n@SRC\n@GDT\n@FRM \",7\" 1", {}, E_INVALID_PARAM, {"-1", "@CAN"}},
      },
      false);
}

// Native @EXT: arguments ignore case; VERSION zarn, MUB and Dcb give 1, 2 and 3; RESET with no
// argument, soft or hard always gives a hard reset, and anything else fails; MACHINE_INFO with no
// argument or an unknown one gives 4; PURGE keeps its words as given, with the first as pump;
// FILLCANISTER PREPARE, ADD and SET give 1, 2 and 3; an unknown @EXT name leaves cmd 0 without an
// error.
TEST_F(CommandFileFormatsTest, NativeExtendedCommands) {
  RunCases(
      {
          {"@EXT SHOWSERVICEWINDOW", {"cmd=3", "level=2"}},
          {"@EXT SHOWSERVICEWINDOW 8259", {"cmd=3", "level=4"}},
          {"@EXT VERSION zarn", {"cmd=4", "ver=1"}},
          {"@EXT VERSION MUB", {"cmd=4", "ver=2"}},
          {"@EXT version Dcb", {"cmd=4", "ver=3"}},
          {"@EXT VERSION", {}, E_INVALID_NUMBER_PARAMS, {"@EXT VERSION"}},
          {"@EXT VERSION X", {}, E_INVALID_PARAM, {"X", "@EXT VERSION"}},
          {"@EXT RESET", {"cmd=5", "hard=1"}},
          {"@EXT RESET soft", {"cmd=5", "hard=1"}},
          {"@EXT RESET HARD", {"cmd=5", "hard=1"}},
          {"@EXT RESET NOW", {}, E_INVALID_PARAM, {"NOW", "@EXT RESET"}},
          {"@EXT MACHINE_INFO FEATURES", {"cmd=6", "mi=1"}},
          {"@EXT MACHINE_INFO pumpcount", {"cmd=6", "mi=2"}},
          {"@EXT MACHINE_INFO CANISTERCOUNT", {"cmd=6", "mi=3"}},
          {"@EXT MACHINE_INFO", {"cmd=6", "mi=4"}},
          {"@EXT MACHINE_INFO OTHER", {"cmd=6", "mi=4"}},
          {"@EXT PURGE 3 K1 #5", {"cmd=7", "pump=3", "pumps=3,K1,#5"}},
          {"@EXT PURGE", {}, E_INVALID_NUMBER_PARAMS, {"@EXT PURGE"}},
          {"@EXT PURGE -1", {}, E_INVALID_PARAM, {"-1", "@EXT PURGE"}},
          {"@EXT CLEAN 0", {"cmd=8", "pump=0", "pumps=0"}},
          {"@EXT CLEAN x", {}, E_INVALID_PARAM, {"x", "@EXT CLEAN"}},
          {"@EXT FILLCANISTER ADD 3 500", {"cmd=9", "fc=2", "pump=3", "amount=500"}},
          {"@EXT FILLCANISTER set 3 500", {"cmd=9", "fc=3"}},
          {"@EXT FILLCANISTER PREPARE 4", {"cmd=9", "fc=1", "pump=4"}},
          {"@EXT FILLCANISTER ADD 3", {}, E_INVALID_NUMBER_PARAMS, {"@EXT FILLCANISTER"}},
          {"@EXT FILLCANISTER ADD", {}, E_INVALID_NUMBER_PARAMS, {"@EXT FILLCANISTER"}},
          {"@EXT FILLCANISTER POUR 3 5", {}, E_INVALID_PARAM, {"POUR", "@EXT FILLCANISTER"}},
          {"@EXT FILLCANISTER ADD 3 5.5", {}, E_INVALID_PARAM, {"5.5", "@EXT FILLCANISTER"}},
          {"@EXT SHUTDOWN", {"cmd=10"}},
          {"@EXT EMPTY 6", {"cmd=11", "canister=6"}},
          {"@EXT EMPTY", {}, E_INVALID_NUMBER_PARAMS, {"@EXT EMPTY"}},
          {"@EXT FLY", {"cmd=0"}},
          {"@EXT", {}, E_INVALID_NUMBER_PARAMS, {"@EXT"}},
      },
      false);
}

// UDCP tags: @CNX reads canister and amount pairs and names each line "#" plus the canister; the
// CHECK forms give command 2; @ACX and @ACT set no command; @SHL needs three numbers; @PNC accepts
// 2 but rejects 3; *UNK leaves a @CAN field at its default, here volume 0, and the height 120,6
// rounds to 121.
TEST_F(CommandFileFormatsTest, UdcpTags) {
  RunCases(
      {
          {"@CNX 3 12.5 7 0,5", {"cmd=1", "lines=#3:12.5,#7:0.5"}},
          {"@CNX x 1", {}, E_INVALID_PARAM, {"x", "@CNX"}},
          {"@CNX 3", {}, E_INVALID_NUMBER_PARAMS, {"@CNX"}},
          {"@CNT W1 2", {"cmd=1", "lines=W1:2"}},
          {"@CHECK_CNX 2 1", {"cmd=2", "lines=#2:1"}},
          {"@CHECK_CNT W1 1", {"cmd=2", "lines=W1:1"}},
          {"@ACX 2 1\n@ACT W1 1", {"cmd=0", "lines="}},
          {"@ACX 2 -1", {}, E_INVALID_PARAM, {"-1", "@ACX"}},
          {"@SHL 1 2 3", {"cmd=0"}},
          {"@SHL 1 2", {}, E_INVALID_NUMBER_PARAMS, {"@SHL"}},
          {"@SHL 1 2 x", {}, E_INVALID_PARAM, {"x", "@SHL"}},
          {"@PNC 2", {"cmd=0"}},
          {"@PNC 3", {}, E_INVALID_PARAM, {"3", "@PNC"}},
          {"@CAN *UNK 1000 *UNK", {"canname=Unspecified", "canvol=1000000", "canheight=0"}},
          {"@CAN \"Tin 1L\" *UNK 120,6", {"canname=Tin 1L", "canvol=0", "canheight=121"}},
          {"@CAN", {}, E_INVALID_NUMBER_PARAMS, {"@CAN"}},
          {"@CAN Tin -1000", {}, E_INVALID_PARAM, {"-1000", "@CAN"}},
          {"@PRD", {}, E_INVALID_NUMBER_PARAMS, {"@PRD"}},
          {"@CLR Sky\n@LOG x\n@SRC\n@GDT\n@FRM 100", {"clr=|", "log="}},  // native-only tags are unknown
      },
      true);
}

// UDCP @EXT differs from native: a bare RESET is soft and SOFT is rejected; MACHINE_INFO needs an
// argument, and an unknown one gives 0; PURGE numbers become "#n" pumps with pump 0; PURGEVOL and
// FILLCANISTER take pairs, and FILLCANISTER amounts are multiplied by 1000 (500 becomes 500000),
// with 3000000 refused; SHUTDOWN is not recognised.
TEST_F(CommandFileFormatsTest, UdcpExtendedCommands) {
  RunCases(
      {
          {"@EXT RESET", {"cmd=5", "hard=0"}},
          {"@EXT RESET hard", {"cmd=5", "hard=1"}},
          {"@EXT RESET SOFT", {}, E_INVALID_PARAM, {"SOFT", "@EXT RESET"}},
          {"@EXT MACHINE_INFO", {}, E_INVALID_NUMBER_PARAMS, {"@EXT MACHINE_INFO"}},
          {"@EXT MACHINE_INFO CANISTERSIZE", {"cmd=6", "mi=4"}},
          {"@EXT MACHINE_INFO OTHER", {"cmd=6", "mi=0"}},
          {"@EXT VERSION", {"cmd=4", "ver=1"}},
          {"@EXT PURGE 1 5", {"cmd=7", "pumps=#1,#5", "pump=0"}},
          {"@EXT PURGE 1 -5", {}, E_INVALID_PARAM, {"-5", "@EXT PURGE"}},
          {"@EXT PURGECOL K1 W1", {"cmd=7", "pumps=K1,W1"}},
          {"@EXT PURGEVOL 1 2,5 3 4", {"cmd=7", "pumps=#1,#3", "amounts=2.5,4"}},
          {"@EXT PURGEVOL 1 2 3", {}, E_INVALID_NUMBER_PARAMS, {"@EXT PURGEVOL"}},
          {"@EXT PURGECOLVOL K1 1.5", {"cmd=7", "pumps=K1", "amounts=1.5"}},
          {"@EXT PURGECOLVOL K1 -1", {}, E_INVALID_PARAM, {"-1", "@EXT PURGECOLVOL"}},
          {"@EXT CLEAN 2 4", {"cmd=8", "pumps=#2,#4"}},
          {"@EXT CLEANCOL K1", {"cmd=8", "pumps=K1"}},
          {"@EXT FILLCANISTER PREPARE 3", {"cmd=9", "fc=1", "pump=3"}},
          {"@EXT FILLCANISTER ADD 2 500 4 250", {"cmd=9", "fc=2", "pumps=2,4", "amounts=500000,250000"}},
          {"@EXT FILLCANISTER SET 2 500", {"cmd=9", "fc=3", "pumps=2", "amounts=500000"}},
          {"@EXT FILLCANISTER ADD 2 500 4", {}, E_INVALID_NUMBER_PARAMS, {"@EXT FILLCANISTER"}},
          {"@EXT FILLCANISTER ADD 2 3000000", {}, E_INVALID_PARAM, {"3000000", "@EXT FILLCANISTER"}},
          {"@EXT FILLCANISTER PREPARE", {}, E_INVALID_NUMBER_PARAMS, {"@EXT FILLCANISTER"}},
          {"@EXT FILLCANISTER POUR 1", {}, E_INVALID_PARAM, {"POUR", "@EXT FILLCANISTER"}},
          {"@EXT SETCANCOLNAME 4 \"Oxide red\"", {"cmd=12", "pump=4", "setcol=Oxide red"}},
          {"@EXT SETCANCOLNAME 4", {}, E_INVALID_NUMBER_PARAMS, {"@EXT SETCANCOLNAME"}},
          {"@EXT SHOWSERVICEWINDOW 8259", {"cmd=3", "level=4"}},
          {"@EXT SHUTDOWN", {"cmd=0"}},  // not a UDCP command
          {"@EXT CLEAN 1\n@CNX 1 2", {"cmd=1"}},  // the last command-setting tag wins
      },
      true);
}

// The UDCP reader loads a body with no @RUN at all as no command, but a file that opens with @RUN
// and never reaches @END is a format error.
TEST_F(CommandFileFormatsTest, UdcpReadsAnyContentAndNeedsItsEnd) {
  RunCases({{"@START\n#END\n[FORMULA1]\n[INGREDIENTS1]", {"cmd=0"}},
            {"@RUN\n@CNX 1 1\n", {}, E_INVALID_FILE_FORMAT}},
           true);
}

// Can information stub that records every key it is asked for and resolves only "1L".
class FakeCanInfo : public ICanInfoSource {
 public:
  bool enabled = true;
  std::vector<std::string> asked;
  bool Enabled() override { return enabled; }
  std::string GetCanInfo(const std::string& key, const std::string& def) override {
    asked.push_back(key);
    // Any other key gets the caller's default back unchanged.
    return key == "1L" ? "\"Tin 1 L\" 1000" : def;
  }
};

TEST_F(CommandFileFormatsTest, CanKeysComeFromTheCanInformation) {
  FakeCanInfo info;
  {
    // With information enabled, "#1L" resolves to "Tin 1 L" with 1000, which gives 1000000 µL.
    TLoaded f("@RUN\n@CAN #1L\n@CNT W1 1\n@END\n");
    f.File->SetCanInfo(&info);
    f.Load();
    EXPECT_EQ(f.Recipe()->Can()->Name(), "Tin 1 L");
    EXPECT_EQ(f.Recipe()->Can()->Vol_uL(), 1000000);
  }
  // The key is asked for once and without its leading "#".
  EXPECT_EQ(info.asked, std::vector<std::string>{"1L"});
  // When disabled, the key is dropped and the rest of the @CAN line is read as name and volume.
  info.enabled = false;
  TLoaded f("@RUN\n@CAN #1L Bucket 500\n@CNT W1 1\n@END\n");
  f.File->SetCanInfo(&info);
  f.Load();
  EXPECT_EQ(f.Recipe()->Can()->Name(), "Bucket");
  EXPECT_EQ(f.Recipe()->Can()->Vol_uL(), 500000);
}

// A dispenser is needed for recipes, for FILLCANISTER PREPARE and for no command, but not for
// formula checks, FILLCANISTER ADD or SET, or renaming a canister's colorant.
TEST_F(CommandFileFormatsTest, DispenserNeededByCommand) {
  EXPECT_TRUE(IsDispenserNeeded(cmdRecipe, fcNone));
  EXPECT_FALSE(IsDispenserNeeded(cmdFormulaCheck, fcNone));
  EXPECT_FALSE(IsDispenserNeeded(cmdFillCanister, fcAdd));
  EXPECT_FALSE(IsDispenserNeeded(cmdFillCanister, fcSet));
  EXPECT_TRUE(IsDispenserNeeded(cmdFillCanister, fcPrepare));
  EXPECT_FALSE(IsDispenserNeeded(cmdSetCanCol, fcNone));
  EXPECT_TRUE(IsDispenserNeeded(cmdNone, fcNone));
}

}  // namespace
