// dcbsim on a real pseudo-terminal: started from the build tree, reached through a COM
// number of ports.ini in a scratch root, talked to with the real serial port and packets.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include "DcbsimProcess.h"
#include "EventLoop.h"
#include "QivAscii.h"
#include "QivSerial.h"
#include "common/TempDir.h"

namespace {

constexpr int DCBSIM_PORT = 7;

class DcbsimTest : public ::testing::Test {
 protected:
  // Starts dcbsim with the options and maps COM7 to its device.
  void Start(std::vector<std::string> options) {
    options.insert(options.begin(), {"--par", root.File("sim.par")});
    sim = std::make_unique<TDcbsimProcess>(options);
    ASSERT_FALSE(sim->Device().empty());
    ASSERT_EQ(sim->Device().find('\n'), std::string::npos);
    mkdir(root.File("Config").c_str(), 0755);
    TTempDir::Write(root.File("Config/ports.ini"), "[Ports]\r\nCOM" + std::to_string(DCBSIM_PORT) + "=" +
                                                       sim->Device() + "\r\n");
  }

  TTempDir root;
  TRealEventLoop loop;
  std::unique_ptr<TDcbsimProcess> sim;
};

}  // namespace

TEST_F(DcbsimTest, ServesTheSimulatedControllerAndSurvivesAReopen) {
  Start({});
  TQivSerial serial(root.Path());
  ASSERT_TRUE(serial.Exists(DCBSIM_PORT));
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(serial.Open(DCBSIM_PORT, SERIAL_DEFAULT_BAUDRATE, 0)) << round;
    TQivAscii ascii(serial, loop);
    std::string result;
    const uint16_t status = ascii.Execute(true, "GET_STATUS", result);
    EXPECT_TRUE(status == E_OK || status == E_BUSY) << result;
    EXPECT_TRUE(result == "RESET|E_BUSY" || result == "RESET|E_OK") << result;
    EXPECT_EQ(ascii.Execute(true, "GET_PARAMETER|PUMP_COUNT|0", result), E_OK);
    EXPECT_EQ(result, "GET_PARAMETER|E_OK|18");
    EXPECT_EQ(ascii.Execute(true, "4|80|0", result), E_OK);
    EXPECT_EQ(result, "4|0|18");
    serial.Close();
  }
  // The parameter file was created with the default set.
  EXPECT_TRUE(TTempDir::Exists(root.File("sim.par")));
  EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(DcbsimTest, PacedLineStillAnswersCorrectly) {
  Start({"--baud", "38400"});
  TQivSerial serial(root.Path());
  ASSERT_TRUE(serial.Open(DCBSIM_PORT, SERIAL_DEFAULT_BAUDRATE, 0));
  TQivClient client(serial, loop);
  int32_t value = 0;
  for (int index = 1; index <= 18; ++index) {
    ASSERT_EQ(client.CmdGetParameter(PAR_CANISTER_POS, index, value), E_OK);
    EXPECT_GT(value, 0);
  }
}

TEST_F(DcbsimTest, FaultsGiveLinkErrorsNeverAWrongAnswer) {
  // A third of the replies corrupted: each exchange gives the right value or a link error.
  Start({"--corrupt-rate", "0.3", "--seed", "2"});
  TQivSerial serial(root.Path());
  ASSERT_TRUE(serial.Open(DCBSIM_PORT, SERIAL_DEFAULT_BAUDRATE, 0));
  TQivClient client(serial, loop);
  const int positions[] = {8, 12, 16, 24, 28, 32, 40, 44, 48, 56, 60, 64, 72, 76, 80, 88, 92, 96};
  int good = 0, caught = 0;
  for (int i = 0; i < 40; ++i) {
    const int index = 1 + i % 18;
    int32_t value = -1;
    const uint16_t code = client.CmdGetParameter(PAR_PUMP_POS, index, value);
    if (code == E_OK) {
      ++good;
      EXPECT_EQ(value, positions[index - 1]) << i;
    } else {
      ++caught;
      EXPECT_TRUE(TQivBinary::Error(code)) << code;
      EXPECT_EQ(value, 0);
    }
  }
  EXPECT_GT(good, 0);
  EXPECT_GT(caught, 0);
}

TEST_F(DcbsimTest, DroppedRepliesTimeOut) {
  Start({"--drop-rate", "1"});
  TQivSerial serial(root.Path());
  ASSERT_TRUE(serial.Open(DCBSIM_PORT, SERIAL_DEFAULT_BAUDRATE, 0));
  TQivAscii ascii(serial, loop);
  std::string result;
  EXPECT_EQ(ascii.Execute(true, "GET_STATUS", result), QIVBINARY_ERR_TIMEOUT);
  EXPECT_EQ(result, "GET_STATUS|65534");
}

TEST_F(DcbsimTest, ALateReplyIsNeverTakenForTheNextOne) {
  // Replies leave 3.2 s late, after the host's 3 s time-out.
  Start({"--slow", "3200"});
  TQivSerial serial(root.Path());
  ASSERT_TRUE(serial.Open(DCBSIM_PORT, SERIAL_DEFAULT_BAUDRATE, 0));
  TQivClient client(serial, loop);
  int32_t value = -1;
  EXPECT_EQ(client.CmdGetParameter(PAR_MAX_STEPS, 0, value), QIVBINARY_ERR_TIMEOUT);
  loop.Sleep(1500);  // the late reply (11000) is surely on the line now, even on a loaded machine
  const uint16_t code = client.CmdGetParameter(PAR_CANISTER_COUNT, 0, value);
  EXPECT_EQ(code, QIVBINARY_ERR_TIMEOUT);
  EXPECT_NE(value, 11000);
}

TEST(Dcbsim, HelpAndBadOptions) {
  struct TCase {
    std::string options;
    int exitCode;
  };
  for (const TCase& c : {TCase{"--help", 0}, TCase{"--baud x", 2}, TCase{"--drop-rate 2", 2}, TCase{"--bogus", 2},
                         TCase{"--par", 2}}) {
    const std::string command = TDcbsimProcess::Program() + " " + c.options + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.options;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.options;
  }
}

// The state file sets what the status request reports while dcbsim runs; a file that is no
// state keeps the last good one, and the other commands answer as usual.
TEST_F(DcbsimTest, StateFileRaisesTheStopSwitchAndOtherErrorsWhileRunning) {
  const std::string state = root.File("state");
  Start({"--state-file", state});
  TQivSerial serial(root.Path());
  ASSERT_TRUE(serial.Open(DCBSIM_PORT, SERIAL_DEFAULT_BAUDRATE, 0));
  TQivAscii ascii(serial, loop);
  std::string result;
  const struct {
    const char* text;  // nullptr: no file
    uint16_t status;   // 0: the usual answer (reset running or done)
  } cases[] = {
      {nullptr, 0}, {"stop-switch\n", E_STOP_SWITCH}, {"error 12\n", 12}, {"nonsense\n", 12},
      {"normal\n", 0}, {"stop-switch", E_STOP_SWITCH}, {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(no file)");
    if (c.text) TTempDir::Write(state, c.text);
    const uint16_t status = ascii.Execute(true, "GET_STATUS", result);
    if (c.status == 0) EXPECT_TRUE(status == E_OK || status == E_BUSY) << result;
    else EXPECT_EQ(status, c.status) << result;
    EXPECT_EQ(ascii.Execute(true, "GET_PARAMETER|PUMP_COUNT|0", result), E_OK);
  }
  EXPECT_EQ(sim->Stop(), 0);
}
