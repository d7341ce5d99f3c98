// Tests of the result file: both layouts with their sections, keys and order, rounding to even,
// the UDCP code translation and the signal file.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "ZarnResultFile.h"
#include "common/TempDir.h"

namespace {

// Each pair is an input code and its expected UDCP code. 0 stays 0, both 2 and 31107 give 5, and 1
// gives 33, so no single offset fits every pair.
TEST(ZarnResultFileTest, UdcpCodeTranslation) {
  const std::pair<int, int> cases[] = {{0, 0}, {2, 5}, {31107, 5}, {14, 1}, {16, 2}, {54, 4}, {1, 33}, {31010, 31042}};
  for (const auto& [in, out] : cases) EXPECT_EQ(TZarnResultFile::GetResultForUDCP(in), out) << in;
}

// An empty signal name selects the native layout and a non-empty one the UDCP layout. Constructing
// either one removes a result file already under its name, and in UDCP mode also the signal file.
TEST(ZarnResultFileTest, CreateDeletesAnOldResultAndClears) {
  TTempDir dir;
  TTempDir::Write(dir.File("Results.dat"), "[General]\nRESULT=7\n");
  TTempDir::Write(dir.File("result.sig"), "");
  TZarnResultFile native(dir.File("Results.dat"), "");
  EXPECT_FALSE(TTempDir::Exists(dir.File("Results.dat")));
  EXPECT_FALSE(native.UDCP());
  EXPECT_EQ(native.Result(), RESULT_NOT_SET);
  TZarnResultFile udcp(dir.File("result.dat"), dir.File("result.sig"));
  EXPECT_TRUE(udcp.UDCP());
  EXPECT_FALSE(TTempDir::Exists(dir.File("result.sig")));
}

TEST(ZarnResultFileTest, NativeRecipeResult) {
  TTempDir dir;
  TZarnResultFile r(dir.File("Results.dat"), "");
  r.SetResult(0);
  r.SetOutPut(1);
  r.SetCanisterContent(1, 1500);  // 1.5 ml rounds to the even 2
  r.SetCanisterContent(2, 2500);  // 2.5 ml rounds to the even 2
  // 2501.4 uL is 2.5014 mL, which is above the tie and so rounds up to 3.
  r.SetCanisterContent(3, 2501.4);
  r.AddVersionInfo("not in the native layout");
  r.WriteToFile();
  // The native layout uses CRLF lines, upper-case keys and a blank line between sections, with no
  // blank line after the last section.
  EXPECT_EQ(TTempDir::Read(dir.File("Results.dat")),
            "[General]\r\nRESULT=0\r\nOUTPUT=1\r\n\r\n[CANISTERCONTENTS]\r\nCanister_1_ml=2\r\nCanister_2_ml=2\r\n"
            "Canister_3_ml=3\r\n");
}

// An unset result or output is written as a key with an empty value, not left out.
TEST(ZarnResultFileTest, NativeUnsetValuesAreEmpty) {
  TTempDir dir;
  TZarnResultFile r(dir.File("Results.dat"), "");
  r.WriteToFile();
  const std::string text = TTempDir::Read(dir.File("Results.dat"));
  EXPECT_NE(text.find("RESULT=\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("OUTPUT=\r\n"), std::string::npos) << text;
}

// The contents, max and min arrays have different lengths here, so each kind of level is written
// as its own block with the keys Size_ml and Min_ml. A MACHINE_INFO section then carries the
// canister count, 2.
TEST(ZarnResultFileTest, NativeLevelsWhenArraysDiffer) {
  TTempDir dir;
  TZarnResultFile r(dir.File("Results.dat"), "");
  r.SetResult(0);
  r.SetCanisterContent(1, 1000);
  r.SetCanisterContent(2, 3000);
  r.SetCanisterMaxLevel(1, 5000);
  r.SetCanisterMaxLevel(2, 6000);
  // 500 uL is 0.5 mL, a tie that rounds to the even 0, as the expected Canister_1_Min_ml=0 shows.
  r.SetCanisterMinLevel(1, 500);
  r.WriteToFile();
  EXPECT_EQ(TTempDir::Read(dir.File("Results.dat")),
            "[General]\r\nRESULT=0\r\nOUTPUT=\r\n\r\n[CANISTERCONTENTS]\r\nCanister_1_ml=1\r\nCanister_2_ml=3\r\n"
            "Canister_1_Size_ml=5\r\nCanister_2_Size_ml=6\r\nCanister_1_Min_ml=0\r\n\r\n[MACHINE_INFO]\r\n"
            "CANISTERCOUNT=2\r\n");
}

// Fills every per-canister value for canisters 1 and 2, all in uL, so that every array has the
// same length.
void FullCanisters(TZarnResultFile& r) {
  r.SetCanisterContent(1, -1);  // not valid
  r.SetCanisterMaxLevel(1, 2000000);
  r.SetCanisterWarnLevel(1, 300000);
  // 100500 uL is the tie 100.5 mL, which rounds to the even 100 in the written file.
  r.SetCanisterMinLevel(1, 100500);
  r.SetCanisterDosed(1, 1234.4);
  r.SetCanisterColorant(1, "W1");
  r.SetCanisterContent(2, 1500000);
  r.SetCanisterMaxLevel(2, 2000000);
  r.SetCanisterWarnLevel(2, 300000);
  r.SetCanisterMinLevel(2, 100000);
  r.SetCanisterDosed(2, 0);
  r.SetCanisterColorant(2, "K1");
}

// With equal-length arrays, keys are grouped per canister in the order ml, size_ml, warn_ml,
// min_ml and ColorantName. The dosed amount does not appear in the native layout.
TEST(ZarnResultFileTest, NativeFullCanisterSection) {
  TTempDir dir;
  TZarnResultFile r(dir.File("Results.dat"), "");
  r.SetResult(31006);
  FullCanisters(r);
  r.WriteToFile();
  EXPECT_EQ(TTempDir::Read(dir.File("Results.dat")),
            "[General]\r\nRESULT=31006\r\nOUTPUT=\r\n\r\n[CANISTERCONTENTS]\r\n"
            "Canister_1_ml=-1\r\nCanister_1_size_ml=2000\r\nCanister_1_warn_ml=300\r\nCanister_1_min_ml=100\r\n"
            "Canister_1_ColorantName=W1\r\n"
            "Canister_2_ml=1500\r\nCanister_2_size_ml=2000\r\nCanister_2_warn_ml=300\r\nCanister_2_min_ml=100\r\n"
            "Canister_2_ColorantName=K1\r\n");
}

// The UDCP layout translates 31011 to 31043 and uses mixed-case keys. MsgResult keeps its $n$
// placeholders verbatim and lists the parameters in MsgValues. Version and feature lines are
// numbered from 1, and ErrorLog carries a fixed line. The canister keys gain dosed_ul, where
// 1234.4 is written as 1234, and an empty signal file appears after the write.
TEST(ZarnResultFileTest, UdcpLayoutWithMessageVersionsFeaturesAndSignal) {
  TTempDir dir;
  TZarnResultFile r(dir.File("result.dat"), dir.File("result.sig"));
  r.SetResult(31011);
  r.SetOutPut(3);
  r.SetUDCPExtraInfo({"Invalid value \"$1$\" for $2$.", {"A", "B"}});
  r.AddVersionInfo("Zarn 1.0.0");
  r.AddVersionInfo("Mub 1.0.0");
  r.AddFeaturesInfo("NO_TABLE_CONTROL: 0");
  FullCanisters(r);
  r.WriteToFile();
  EXPECT_TRUE(TTempDir::Exists(dir.File("result.sig")));
  EXPECT_EQ(TTempDir::Read(dir.File("result.sig")), "");
  EXPECT_EQ(TTempDir::Read(dir.File("result.dat")),
            "[General]\r\nResult=31043\r\nOutput=3\r\nMsgResult=Invalid value \"$1$\" for $2$.\r\n\r\n"
            "[MsgValues]\r\nCount=2\r\nParm1=A\r\nParm2=B\r\n\r\n"
            "[Version]\r\nText1=Zarn 1.0.0\r\nText2=Mub 1.0.0\r\n\r\n"
            "[Features]\r\nText1=NO_TABLE_CONTROL: 0\r\n\r\n[ErrorLog]\r\nError1=Error log not available\r\n\r\n"
            "[CanisterContents]\r\n"
            "Canister_1_ml=-1\r\nCanister_1_size_ml=2000\r\nCanister_1_warn_ml=300\r\nCanister_1_min_ml=100\r\n"
            "Canister_1_dosed_ul=1234\r\nCanister_1_ColorantName=W1\r\n"
            "Canister_2_ml=1500\r\nCanister_2_size_ml=2000\r\nCanister_2_warn_ml=300\r\nCanister_2_min_ml=100\r\n"
            "Canister_2_dosed_ul=0\r\nCanister_2_ColorantName=K1\r\n");
}

// The inner scope destroys the first object before the second one is constructed. The second
// constructor then removes the first file, so each comparison sees only its own output.
TEST(ZarnResultFileTest, UdcpUnsetResultIsZeroAndAbortIsFive) {
  TTempDir dir;
  {
    TZarnResultFile r(dir.File("result.dat"), dir.File("result.sig"));
    r.WriteToFile();
    // An unset UDCP result is written as 0, and with no output set the General section holds only
    // the Result key.
    EXPECT_EQ(TTempDir::Read(dir.File("result.dat")), "[General]\r\nResult=0\r\n");
  }
  TZarnResultFile r(dir.File("result.dat"), dir.File("result.sig"));
  r.SetResult(2);
  r.WriteToFile();
  // The abort code 2 is written as 5, matching the translation table.
  EXPECT_EQ(TTempDir::Read(dir.File("result.dat")), "[General]\r\nResult=5\r\n");
}

TEST(ZarnResultFileTest, WriteKeepsOtherContentOfAnExistingFile) {
  TTempDir dir;
  // The object is built before the file is written, so the deletion done by the constructor does
  // not remove it.
  TZarnResultFile r(dir.File("Results.dat"), "");
  TTempDir::Write(dir.File("Results.dat"), "[Host]\r\nKeep=1\r\n[General]\r\nRESULT=9\r\n");
  r.SetResult(0);
  // Writing merges into the existing file: foreign sections stay, and the object's own keys
  // overwrite the old values.
  r.WriteToFile();
  const std::string text = TTempDir::Read(dir.File("Results.dat"));
  EXPECT_NE(text.find("Keep=1"), std::string::npos);
  EXPECT_NE(text.find("RESULT=0"), std::string::npos);
  EXPECT_EQ(text.find("RESULT=9"), std::string::npos);
}

// A file under the result's name that cannot be read as an ini file (here: a zero byte) must not
// keep the host from its result: the result is written anew, in both layouts.
TEST(ZarnResultFileTest, AnUnreadableFileUnderTheNameIsReplacedByTheResult) {
  for (bool udcp : {false, true}) {
    TTempDir dir;
    TZarnResultFile r(dir.File("Results.dat"), udcp ? dir.File("Results.sig") : "");
    // The explicit length of 26 keeps the embedded zero byte and the "junk\r\n" after it, which a
    // plain C string would cut off.
    TTempDir::Write(dir.File("Results.dat"), std::string("[General]\r\nRESULT=9\0junk\r\n", 26));
    r.SetResult(0);
    r.SetOutPut(3);
    ASSERT_NO_THROW(r.WriteToFile()) << udcp;
    const std::string text = TTempDir::Read(dir.File("Results.dat"));
    EXPECT_EQ(text.find('\0'), std::string::npos) << udcp;
    EXPECT_EQ(text.find("RESULT=9"), std::string::npos) << udcp;
    EXPECT_NE(text.find(udcp ? "Result=0" : "RESULT=0"), std::string::npos) << udcp;
    EXPECT_NE(text.find(udcp ? "Output=3" : "OUTPUT=3"), std::string::npos) << udcp;
    // A signal file appears only in the UDCP layout, since the native object has no signal name.
    EXPECT_EQ(TTempDir::Exists(dir.File("Results.sig")), udcp);
  }
}

TEST(ZarnResultFileTest, CanisterValuesAreRangeChecked) {
  TTempDir dir;
  TZarnResultFile r(dir.File("Results.dat"), "");
  // Canister numbers start at 1. Zero, an amount beyond the int32 range such as 3e9, and NaN are
  // all refused with std::out_of_range.
  EXPECT_THROW(r.SetCanisterContent(0, 1), std::out_of_range);
  EXPECT_THROW(r.SetCanisterContent(1, 3e9), std::out_of_range);
  EXPECT_THROW(r.SetCanisterDosed(1, std::numeric_limits<double>::quiet_NaN()), std::out_of_range);
  // Setting canister 3 grows the contents to three entries, filling 1 and 2 with zero. The stored
  // 2.5 rounds to the even 2.
  r.SetCanisterContent(3, 2.5);
  EXPECT_EQ(r.Contents(), (std::vector<int32_t>{0, 0, 2}));
  // The colorant list grows only to canister 2, independently of the contents list's length.
  r.SetCanisterColorant(2, "K1");
  EXPECT_EQ(r.Colorant(), (std::vector<std::string>{"", "K1"}));
  r.Clear();
  EXPECT_TRUE(r.Contents().empty());
  EXPECT_TRUE(r.Colorant().empty());
}

TEST(ZarnResultFileTest, NoTemporaryFileIsLeftBehind) {
  TTempDir dir;
  TZarnResultFile r(dir.File("Results.dat"), "");
  r.SetResult(0);
  r.WriteToFile();
  int files = 0;
  // Counts only regular files, so whatever the write uses on the way, just the result itself may
  // remain.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

}  // namespace

// The exchange folder is writable by others: a link put under the result or signal name while
// a command runs is replaced by the result, and the file it pointed to stays as it was.
TEST(ZarnResultFileTest, LinksUnderTheResultNamesAreReplacedNotFollowed) {
  for (bool udcp : {false, true}) {
    TTempDir exchange, elsewhere;
    const std::string result = exchange.File(udcp ? "result.dat" : "Results.dat");
    const std::string signal = udcp ? exchange.File("result.sig") : "";
    TZarnResultFile r(result, signal);
    r.SetResult(0);
    r.SetOutPut(1);
    const std::string victim = elsewhere.File("victim.ini");
    TTempDir::Write(victim, "[Keep]\r\nA=1\r\n");
    // The link is made after construction, so the constructor's deletion cannot remove it before
    // WriteToFile runs.
    std::filesystem::create_symlink(victim, result);
    // The signal link points at a file that does not exist, and the check below ensures the write
    // did not create it through the link.
    if (udcp) std::filesystem::create_symlink(elsewhere.File("victim.sig"), signal);
    r.WriteToFile();
    EXPECT_EQ(TTempDir::Read(victim), "[Keep]\r\nA=1\r\n") << udcp;
    EXPECT_FALSE(TTempDir::Exists(elsewhere.File("victim.sig")));
    EXPECT_FALSE(std::filesystem::is_symlink(result));
    EXPECT_EQ(TTempDir::Read(result).find("Keep"), std::string::npos) << "the link's target was read in";
    EXPECT_NE(TTempDir::Read(result).find(udcp ? "Result=0" : "RESULT=0"), std::string::npos);
    if (udcp) {
      EXPECT_FALSE(std::filesystem::is_symlink(signal));
      EXPECT_TRUE(std::filesystem::is_regular_file(signal));
    }
  }
}
