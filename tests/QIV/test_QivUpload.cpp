// Parameter files: download from and upload to the simulated controller (round trip), and
// the failure rules against a scripted controller; on the manual event loop.
#include <gtest/gtest.h>

#include <fstream>

#include "EventLoop.h"
#include "FakeController.h"
#include "QivAscii.h"
#include "QivSerialDemo.h"
#include "QivUpload.h"
#include "common/TempDir.h"

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Drops a trailing carriage return, so files with CRLF line ends compare equal to the expected
    // texts.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Members are built in order: the demo board, the ascii layer over it, then the upload over that.
// The constructor opens the board and sleeps through its start-up, so each test starts on an idle
// board.
struct TSimulator {
  TQivSerialDemo demo;
  TQivAscii ascii;
  TQivUpload upload{ascii};
  TSimulator(TEventLoop& loop, const std::string& file) : demo(loop, file), ascii(demo, loop) {
    demo.Open(0, 38400, 0);
    loop.Sleep(DEMO_STARTUP_TIME);
  }
};

}  // namespace

TEST(QivUpload, DownloadOfADcbBoard) {
  TManualEventLoop loop;
  TTempDir dir;
  TSimulator sim(loop, dir.File("a.par"));
  std::vector<std::pair<int, std::string>> progress;
  // result starts as "x" so the check below proves that a successful download clears it.
  std::string result = "x";
  sim.upload.ParameterDownload(dir.File("down.par"), result,
                               [&](void* context, int percent, const std::string& text) {
                                 // The callback receives the context pointer given as the last
                                 // argument, here the progress vector itself.
                                 EXPECT_EQ(context, &progress);
                                 progress.emplace_back(percent, text);
                               },
                               &progress);
  EXPECT_EQ(result, "");
  std::vector<std::string> lines = ReadLines(dir.File("down.par"));
  ASSERT_GE(lines.size(), 4u);
  // Identifiers come in ascending order, with index 0 for plain ones; the first five values come
  // from the default set.
  EXPECT_EQ(lines[0], "41|0|99999999");
  EXPECT_EQ(lines[1], "42|0|68");
  EXPECT_EQ(lines[2], "43|0|99999");
  EXPECT_EQ(lines[3], "44|0|1");
  EXPECT_EQ(lines[4], "45|0|0");
  // Indexed parameters: indexes 1..36, none at 0; nothing beyond 125; no string lines.
  EXPECT_FALSE(Contains(lines, "71|0|0"));
  EXPECT_TRUE(Contains(lines, "71|1|8"));
  EXPECT_TRUE(Contains(lines, "71|36|0"));
  EXPECT_TRUE(Contains(lines, "125|0|0"));
  for (const std::string& line : lines) EXPECT_EQ(line.find('"'), std::string::npos) << line;
  // 4 + 81 counts identifiers 41 to 125, and the 14 indexed ones take 36 lines each instead of
  // one: 4 + 67 + 504 = 575 lines.
  EXPECT_EQ(lines.size(), 4u + 81u - 14u + 14u * 36u);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), std::make_pair(0, std::string("Downloading board parameters...")));
  EXPECT_EQ(progress.back(), std::make_pair(100, std::string("Parameters succesfully downloaded")));
  // 75 * 10 / 200 in integer arithmetic is 3, the percent reported while identifier 55 is asked.
  EXPECT_TRUE(std::find(progress.begin(), progress.end(),
                        std::make_pair(75 * 10 / 200, std::string("Downloading numerical parameters... (55)"))) !=
              progress.end());
}

// On a line that loses or damages a few replies the download asks again and gives the same file
// as on a clean line; only a controller that stays silent fails it.
TEST(QivUpload, DownloadOnAFaultyLineIsComplete) {
  TManualEventLoop loop;
  TTempDir dir;
  TSimulator sim(loop, dir.File("a.par"));
  std::string result = "x";
  sim.upload.ParameterDownload(dir.File("clean.par"), result);
  ASSERT_EQ(result, "");
  // A clean download gives one downloaded value per file line and needs no retry.
  EXPECT_EQ(sim.upload.DownloadedValues().size(), ReadLines(dir.File("clean.par")).size());
  EXPECT_EQ(sim.ascii.RetryCount(), 0);

  TQivDemoFaults faults;
  faults.dropRate = 0.02;
  faults.corruptRate = 0.02;
  faults.seed = 5;
  // With 2% dropped and 2% damaged replies and a fixed seed, retries happen, but the file must
  // match the clean one byte for byte.
  sim.demo.SetFaults(faults);
  sim.upload.ParameterDownload(dir.File("faulty.par"), result);
  EXPECT_EQ(result, "");
  EXPECT_GT(sim.ascii.RetryCount(), 5);
  EXPECT_EQ(TTempDir::Read(dir.File("faulty.par")), TTempDir::Read(dir.File("clean.par")));

  faults = {};
  faults.silent = true;
  sim.demo.SetFaults(faults);
  const int64_t before = loop.TickMs();
  // A board that never answers fails on the first general parameter and leaves no downloaded
  // values.
  sim.upload.ParameterDownload(dir.File("silent.par"), result);
  EXPECT_EQ(result, "Cannot download general parameters! (41: 65534)");
  EXPECT_TRUE(sim.upload.DownloadedValues().empty());
  // The program type and parameter 41, each asked in all its tries.
  EXPECT_LE(loop.TickMs() - before,
            2 * ((CLIENT_RETRY_TRIES - 1) * CLIENT_RETRY_REPLY_TIMEOUT + QIVBINARY_LONG_TIMEOUT + CLIENT_RETRY_TRIES));
}

TEST(QivUpload, DownloadThatCannotBeWrittenSaysSo) {
  TManualEventLoop loop;
  TTempDir dir;
  TSimulator sim(loop, dir.File("a.par"));
  std::string result;
  // The folder does not exist, so writing fails; the message names the target and no file is
  // created.
  const std::string target = dir.File("no-such-folder/down.par");
  sim.upload.ParameterDownload(target, result);
  EXPECT_EQ(result, "Cannot write parameter file! (" + target + ")");
  EXPECT_FALSE(TTempDir::Exists(target));
}

TEST(QivUpload, IndexedParameterFollowsTheFile) {
  TManualEventLoop loop;
  TTempDir dir;
  // The board's set holds five plain lines and 12 pump indexes for identifier 46.
  std::string sim = "# twelve pumps\n41|0|5\n42|0|68\n43|0|1\n44|0|0\n45|0|0\n";
  for (int i = 1; i <= 12; ++i) sim += "46|" + std::to_string(i) + "|" + std::to_string(i * 10) + "\n";
  TTempDir::Write(dir.File("a.par"), sim);
  TSimulator s(loop, dir.File("a.par"));
  std::string result;
  s.upload.ParameterDownload(dir.File("down.par"), result);
  EXPECT_EQ(result, "");
  std::vector<std::string> lines = ReadLines(dir.File("down.par"));
  // The download follows the board: only the 12 indexes it holds are written, after the five plain
  // lines.
  ASSERT_EQ(lines.size(), 5u + 12u);
  EXPECT_EQ(lines[5], "46|1|10");
  EXPECT_EQ(lines[16], "46|12|120");
}

TEST(QivUpload, RoundTripThroughTheSimulator) {
  TManualEventLoop loop;
  TTempDir dir;
  TSimulator a(loop, dir.File("a.par"));
  TSimulator b(loop, dir.File("b.par"));
  // Give board A values of its own, download them, upload into B and read B back.
  a.demo.Controller().ParameterSet(PAR_PUMP_COUNT, 0, 12);
  a.demo.Controller().ParameterSet(PAR_PUMP_POS, 3, 77);
  a.demo.Controller().ParameterSet(PAR_AUTOCLEAN_TIME, 0, 4294967295LL);  // -1 on the wire
  std::string result;
  a.upload.ParameterDownload(dir.File("a-down.par"), result);
  ASSERT_EQ(result, "");
  std::vector<std::string> aLines = ReadLines(dir.File("a-down.par"));
  EXPECT_TRUE(Contains(aLines, "55|0|4294967295"));

  // B receives A's file, then B is read back for comparison.
  b.upload.ParameterUpload(dir.File("a-down.par"), result);
  ASSERT_EQ(result, "");
  b.upload.ParameterDownload(dir.File("b-down.par"), result);
  ASSERT_EQ(result, "");
  std::vector<std::string> bLines = ReadLines(dir.File("b-down.par"));
  ASSERT_EQ(aLines.size(), bLines.size());
  for (size_t i = 0; i < aLines.size(); ++i) {
    // The controller keeps the low word of a written value: serial number and version differ.
    if (aLines[i].rfind("41|", 0) == 0 || aLines[i].rfind("43|", 0) == 0) continue;
    if (aLines[i] == "55|0|4294967295") {
      // 4294967295 reaches B as -1, and B keeps the low word 0xFFFF = 65535.
      EXPECT_EQ(bLines[i], "55|0|65535");
      continue;
    }
    EXPECT_EQ(aLines[i], bLines[i]);
  }
  // 99999999 is 0x5F5E0FF, and its low word 0xE0FF is 57599.
  EXPECT_EQ(bLines[0], "41|0|" + std::to_string(99999999 & 0xFFFF));
  // The values set on A arrive in B.
  EXPECT_TRUE(Contains(bLines, "59|0|12"));
  EXPECT_TRUE(Contains(bLines, "71|3|77"));
}

namespace {

// A board that answers SET_PARAMETER by a table of identifiers and records the requests.
struct TUploadFixture : ::testing::Test {
  TManualEventLoop loop;
  TTempDir dir;
  std::map<int, uint16_t> answers;  // identifier -> error of SET_PARAMETER
  // The fake board answers every request with E_OK, except SET_PARAMETER for an identifier listed
  // in answers, which gets the error stored there.
  TFakeController controller{loop, [this](const TFakeRequest& r) {
                               uint16_t error = E_OK;
                               if (r.command == CMD_SET_PARAMETER && answers.count(r.params[0]))
                                 error = answers[r.params[0]];
                               return TFakeController::Reply(r.command, error);
                             }};
  TQivAscii ascii{controller, loop};
  TQivUpload upload{ascii};
  std::string result;

  // Lists each recorded request as the command and its signed parameters joined by '|', the same
  // form as the string protocol lines.
  std::vector<std::string> Sent() {
    std::vector<std::string> sent;
    for (const TFakeRequest& r : controller.Requests()) {
      std::string text = std::to_string(r.command);
      for (int32_t p : r.params) text += "|" + std::to_string(p);
      sent.push_back(text);
    }
    return sent;
  }
};

}  // namespace

TEST_F(TUploadFixture, SendsEachLineSkipsCommentsAndResetsAtTheEnd) {
  // Lines starting with # or ; and the blank line are skipped, and the spaces around fields are
  // ignored.
  TTempDir::Write(dir.File("p.par"), "# comment\n; other\n\n 57 | 0 | 1500 \n41|0|4294967295\n");
  upload.ParameterUpload(dir.File("p.par"), result);
  EXPECT_EQ(result, "");
  // A request with 100 and 125 comes first, then one set per line. 4294967295 goes out as -1 in 32
  // bits, and the final 1|0 matches the string form of Reset(RT_INITIALIZE).
  EXPECT_EQ(Sent(), (std::vector<std::string>{"19|100|125", "5|57|0|1500", "5|41|0|-1", "1|0"}));
}

TEST_F(TUploadFixture, ReadOnlyParametersAreSkippedOtherErrorsStop) {
  answers[PAR_SERIAL_NUMBER] = E_PARAM_READONLY;
  answers[PAR_MC_SPEED] = E_PARAM_VALUE_RANGE;
  // Read-only identifier 41 is skipped and the upload goes on, but the range error on 61 stops it.
  // The 7 in the message is the file line of 61, counting the comment lines.
  TTempDir::Write(dir.File("p.par"), "41|0|1\n42|0|68\n#\n#\n#\n55|0|5\n61|0|99\n62|0|1\n");
  upload.ParameterUpload(dir.File("p.par"), result);
  EXPECT_EQ(result, "Cannot upload parameters! (7: E_PARAM_VALUE_RANGE)");
  std::vector<std::string> sent = Sent();
  // 62 is never sent, and no reset follows the failure.
  EXPECT_EQ(sent.back(), "5|61|0|99");  // no reset after a failure
  EXPECT_EQ(controller.Count(CMD_RESET), 0);
}

TEST_F(TUploadFixture, FileFailures) {
  TTempDir::Write(dir.File("two.par"), "59|0\n");
  upload.ParameterUpload(dir.File("two.par"), result);
  EXPECT_EQ(result, "Cannot upload parameters! (1: )");
  upload.ParameterUpload(dir.File("missing.par"), result);
  EXPECT_EQ(result, "Parameter file not found! (" + dir.File("missing.par") + ")");
}

TEST_F(TUploadFixture, BeepsEveryTwoSecondsWhileUploading) {
  // Each SET_PARAMETER is answered busy for 600 ms of polling.
  int polls = 0;
  // Each SET_PARAMETER resets the poll count. Status polls then answer busy 11 times and OK on the
  // 12th.
  TFakeController slow(loop, [&](const TFakeRequest& r) {
    if (r.command == CMD_SET_PARAMETER) {
      polls = 0;
      return TFakeController::Reply(r.command, E_BUSY);
    }
    if (r.command == CMD_GET_STATUS) return TFakeController::Reply(CMD_SET_PARAMETER, ++polls < 12 ? E_BUSY : E_OK);
    return TFakeController::Reply(r.command, E_OK);
  });
  TQivAscii slowAscii(slow, loop);
  TQivUpload slowUpload(slowAscii);
  TTempDir::Write(dir.File("p.par"), "54|0|1\n55|0|2\n56|0|3\n57|0|4\n58|0|5\n");
  slowUpload.ParameterUpload(dir.File("p.par"), result);
  EXPECT_EQ(result, "");
  // Over the five slow lines the upload sends CMD_BEEP exactly twice.
  EXPECT_EQ(slow.Count(CMD_BEEP), 2);
}

TEST_F(TUploadFixture, RecursiveCallsAreRefused) {
  TTempDir::Write(dir.File("p.par"), "57|0|1\n");
  std::string inner;
  int calls = 0;
  // The progress callback tries a download on its first call, while the upload is still running.
  upload.ParameterUpload(dir.File("p.par"), result, [&](void*, int, const std::string&) {
    if (calls++ == 0) upload.ParameterDownload(dir.File("d.par"), inner);
  });
  // The nested call is refused with this text. The outer upload still succeeds, and the object is
  // idle afterwards.
  EXPECT_EQ(inner, "#### Recursive call on event... ####");
  EXPECT_EQ(result, "");
  EXPECT_FALSE(upload.Busy());
}

TEST(QivUpload, FailedDownloadLeavesTheFileAlone) {
  TManualEventLoop loop;
  TTempDir dir;
  TTempDir::Write(dir.File("keep.par"), "41|0|1\n");
  struct TCase {
    std::function<std::vector<uint8_t>(const TFakeRequest&)> board;
    std::string expected;
  };
  // Three boards: one silent, one failing identifier 43 with E_FAILED, and one silent only for
  // identifier 47 of the numerical part.
  const std::vector<TCase> cases = {
      {[](const TFakeRequest&) { return std::vector<uint8_t>{}; }, "Cannot download general parameters! (41: 65534)"},
      {[](const TFakeRequest& r) {
         return TFakeController::Reply(r.command, r.params[0] == 43 ? E_FAILED : E_OK, {1});
       },
       "Cannot download general parameters! (43: 2)"},
      {[](const TFakeRequest& r) {
         if (r.params[0] == 47) return std::vector<uint8_t>{};
         return TFakeController::Reply(r.command, E_OK, {1});
       },
       "Cannot download numerical parameters! (47)"},
  };
  for (const TCase& c : cases) {
    TFakeController controller(loop, c.board);
    TQivAscii ascii(controller, loop);
    TQivUpload upload(ascii);
    std::string result;
    upload.ParameterDownload(dir.File("keep.par"), result);
    EXPECT_EQ(result, c.expected);
    // Each failed download must leave the existing target file unchanged.
    EXPECT_EQ(TTempDir::Read(dir.File("keep.par")), "41|0|1\n");
  }
}

TEST(QivUpload, BoardsWithStringParameters) {
  // A UIB board: numbers from 1000 (two plain ones), strings from 1000 (one at index 0).
  TManualEventLoop loop;
  TTempDir dir;
  TFakeController controller(loop, [](const TFakeRequest& r) -> std::vector<uint8_t> {
    const int id = r.params[0], index = r.params[1];
    if (r.command == CMD_GET_PARAMETER) {
      if (id == PAR_PROGRAM_TYPE) return TFakeController::Reply(r.command, E_OK, {PROGRAM_TYPE_UIB});
      // Below 1000 each identifier answers its own number. 1000 and 1001 answer only at index 0,
      // and everything else gets E_PARAM_INDEX.
      if (id < 1000 || ((id == 1000 || id == 1001) && index == 0)) return TFakeController::Reply(r.command, E_OK, {id});
      return TFakeController::Reply(r.command, E_PARAM_INDEX, {0});
    }
    if (r.command == CMD_GET_STRING && id == 1000 && index == 0) {
      std::vector<uint8_t> p = {2, 8, 0, 24, 0, 0, 0, 'A', ' ', 'B', 0};
      // The length byte is the size minus three, for the start byte and the length word: 11 - 3 =
      // 8.
      p[1] = uint8_t(p.size() - 3);
      // The checksum is computed over the bytes so far and appended low byte first.
      uint16_t sum = TQivDemoController::Checksum(p.data(), p.size());
      p.push_back(uint8_t(sum));
      p.push_back(uint8_t(sum >> 8));
      return p;
    }
    return TFakeController::Reply(r.command, E_PARAM_INDEX);
  });
  TQivAscii ascii(controller, loop);
  TQivUpload upload(ascii);
  // The program type is asked from the board, which gives the UIB type.
  EXPECT_EQ(upload.GetProgramType(), PROGRAM_TYPE_UIB);
  std::string result;
  upload.ParameterDownload(dir.File("uib.par"), result);
  EXPECT_EQ(result, "");
  // The file holds identifiers 41 to 44 and the numbers from 1000, though the board would answer
  // any identifier below 1000. The string line comes last, quoted, without the closing zero byte.
  EXPECT_EQ(ReadLines(dir.File("uib.par")),
            (std::vector<std::string>{"41|0|41", "42|0|85", "43|0|43", "44|0|44", "1000|0|1000", "1001|0|1001",
                                      "1000|0|\"A B\""}));
}
