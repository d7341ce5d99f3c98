// The simulated controller: answers, processes and their timing, parameter file, switchable
// faults and the stream framing of dcbsim; on the manual event loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "EventLoop.h"
#include "ORVANE_PRIVATE.h"
#include "QivClient.h"
#include "QivSerialDemo.h"
#include "TestInstallation.h"
#include "common/TempDir.h"

namespace {

// Reads a text file into lines without stripping carriage returns. A missing file gives an empty
// vector, since getline fails at once.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Members are built in declaration order. So loop and dir exist before demo takes them, and demo
// exists before client wraps it; reordering the fields would hand demo an unbuilt loop or folder.
// Each test gets a fresh temporary folder and so its own parameter file.
struct TDemoFixture : ::testing::Test {
  TManualEventLoop loop;
  TTempDir dir;
  TQivSerialDemo demo{loop, dir.File("qiv-demo.par")};
  TQivClient client{demo, loop};

  // The board opens straight into its start-up process, so tests that need an idle board call
  // StartedUp first.
  void SetUp() override { ASSERT_TRUE(demo.Open(0, 38400, 0)); }
  // Advances the manual clock by exactly the start-up time, the first tick at which the status
  // turns from busy to OK.
  void StartedUp() { loop.Advance(DEMO_STARTUP_TIME); }
  // One raw request: command and 32-bit parameters.
  uint16_t Raw(uint16_t command, std::vector<int32_t> params) {
    client.SetCommand(command);
    for (int32_t p : params) client.AddParameter(p);
    // With the wait flag false the answer is the immediate one: E_BUSY when a process starts,
    // E_PROCESSING when one is already running.
    return client.Transfer(false, 0);
  }
};

}  // namespace

TEST_F(TDemoFixture, StartsUpBusyForThreeSecondsReportingReset) {
  // Before any time passes the start-up process is running, and the status names it as a reset.
  EXPECT_EQ(client.CmdGetStatus(false), E_BUSY);
  EXPECT_EQ(client.GetCommand(), CMD_RESET);
  // One millisecond short of the start-up time is still busy; the process ends exactly at
  // DEMO_STARTUP_TIME.
  loop.Advance(DEMO_STARTUP_TIME - 1);
  EXPECT_EQ(client.CmdGetStatus(false), E_BUSY);
  loop.Advance(1);
  EXPECT_EQ(client.CmdGetStatus(false), E_OK);
  EXPECT_EQ(client.GetCommand(), CMD_RESET);
  int32_t state, i1, i2, i3;
  EXPECT_EQ(client.CmdGetAutotaskState(state, i1, i2, i3), E_OK);  // the start-up process has ended
}

TEST_F(TDemoFixture, AutotaskErrorIsNoInitUntilAProcessEnds) {
  int32_t state, i1, i2, i3;
  // Before the start-up process ends there is no finished process to report.
  EXPECT_EQ(client.CmdGetAutotaskState(state, i1, i2, i3), E_NO_INIT);
  StartedUp();
  // After start-up alone the answer is E_OK, but starting a new process puts it back to E_NO_INIT
  // while that process runs.
  EXPECT_EQ(client.CmdReset(false, RT_REBOOT), E_BUSY);
  EXPECT_EQ(client.CmdGetAutotaskState(state, i1, i2, i3), E_NO_INIT);
}

TEST_F(TDemoFixture, MoveRecordsThePositionPerMoveType) {
  StartedUp();
  // With the wait flag true the call polls until the move has ended, so the clock stands at
  // start-up plus the move time.
  EXPECT_EQ(client.CmdMoveAbsolute(true, MA_RIGHT, 5, MT_PUMP_TO_DISPENSE, 0), E_OK);
  EXPECT_EQ(loop.TickMs(), DEMO_STARTUP_TIME + DEMO_MOVE_TIME);  // polled every 250 ms
  int32_t position = -1, sensors = -1;
  // Each move type keeps its own last position, and the sensor word is the fixed DEMO_SENSOR_WORD.
  EXPECT_EQ(client.CmdGetInfo(MT_PUMP_TO_DISPENSE, position, sensors), E_OK);
  EXPECT_EQ(position, 5);
  EXPECT_EQ(sensors, DEMO_SENSOR_WORD);
  // A move type never moved reads 0, and an unknown type is answered E_OK with 0 rather than an
  // error.
  EXPECT_EQ(client.CmdGetInfo(MT_CANISTER_TO_FILL, position, sensors), E_OK);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(client.CmdGetInfo(99, position, sensors), E_OK);  // unknown move type
  EXPECT_EQ(position, 0);
}

TEST_F(TDemoFixture, ParametersFromTheDefaultSet) {
  StartedUp();
  int32_t value = -1;
  EXPECT_EQ(client.CmdGetParameter(PAR_PUMP_COUNT, 0, value), E_OK);
  EXPECT_EQ(value, 18);
  // PAR_PUMP_COUNT exists only at index 0. Index 1 is refused with E_PARAM_INDEX, and the reply's
  // first parameter is then 0.
  EXPECT_EQ(client.CmdGetParameter(PAR_PUMP_COUNT, 1, value), E_PARAM_INDEX);
  EXPECT_EQ(client.GetParameter(1), 0);
  // PAR_PUMP_POS holds indexes up to 36; index 36 exists with value 0 and 37 is out of range.
  EXPECT_EQ(client.CmdGetParameter(PAR_PUMP_POS, 18, value), E_OK);
  EXPECT_EQ(value, 96);
  EXPECT_EQ(client.CmdGetParameter(PAR_PUMP_POS, 36, value), E_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(client.CmdGetParameter(PAR_PUMP_POS, 37, value), E_PARAM_INDEX);
  EXPECT_EQ(client.CmdGetParameter(PAR_SERIAL_NUMBER, 0, value), E_OK);
  EXPECT_EQ(value, 99999999);
  // Read-only state values and version indexes.
  struct TCase {
    int id, index, value;
  };
  // Each case is an identifier, an index and the value the default set gives there.
  for (const TCase& c : {TCase{PARV_DCB_POWER_MAINS, 0, 230000}, TCase{PARV_DCB_POWER_BOARD, 0, 43000},
                         TCase{PARV_DCB_POWER_12VOLT, 0, 12000}, TCase{PARV_DCB_SELFTEST_ERROR_CODE, 0, 0},
                         TCase{PARV_DCB_MACHINE_STATE, 0, 0}, TCase{PAR_PROGRAM_VERSION, 1, 99999},
                         TCase{PAR_PROGRAM_VERSION, 2, 99999}, TCase{PAR_PROGRAM_VERSION, 11, 153},
                         TCase{PAR_PROGRAM_VERSION, 12, 0}, TCase{PAR_PROGRAM_VERSION, 68, 99999}}) {
    EXPECT_EQ(client.CmdGetParameter(c.id, c.index, value), E_OK) << c.id << "/" << c.index;
    EXPECT_EQ(value, c.value) << c.id << "/" << c.index;
  }
  // The scale reading grows by 5 per read and wraps above 1000.
  for (int i = 0; i <= 200; ++i) client.CmdGetParameter(PARV_DCB_WSB_SCALE_VALUE, 0, value);
  // Reads 0 to 200 give 5 per read, so the 201st read gives 1000 only if the first read gave 0 (0,
  // 5, ..., 1000); the next read wraps to 0.
  EXPECT_EQ(value, 1000);
  client.CmdGetParameter(PARV_DCB_WSB_SCALE_VALUE, 0, value);
  EXPECT_EQ(value, 0);
}

TEST_F(TDemoFixture, DefaultSetCoversEveryDcbParameter) {
  // The file exists after SetUp without any write request, so the board stores its default set on
  // its own.
  std::vector<std::string> lines = ReadLines(demo.ParameterFileName());
  // Identifiers 41 to 125 are 85. The 14 indexed ones have 36 lines each and the 71 plain ones one
  // each, so 504 + 71 = 575 keys; that leaves three of the 578 lines outside the keys checked
  // here.
  EXPECT_EQ(lines.size(), 578u);
  std::set<std::pair<int, int>> keys;
  for (const std::string& line : lines) {
    int id, index;
    long long value;
    // Lines that do not scan as id|index|value, such as comments, add no key.
    if (std::sscanf(line.c_str(), "%d|%d|%lld", &id, &index, &value) == 3) keys.insert({id, index});
  }
  const std::set<int> indexed = {46, 47, 51, 67, 68, 69, 70, 71, 72, 86, 87, 88, 89, 90};
  for (int id = 41; id <= 125; ++id) {
    // An indexed identifier must hold all of indexes 1 to 36 and no index 0.
    if (indexed.count(id)) {
      EXPECT_FALSE(keys.count({id, 0})) << id;
      for (int index = 1; index <= 36; ++index) EXPECT_TRUE(keys.count({id, index})) << id << "/" << index;
    } else {
      EXPECT_TRUE(keys.count({id, 0})) << id;
    }
  }
}

TEST_F(TDemoFixture, SetParameterKeepsTheLowWordAndPersists) {
  StartedUp();
  EXPECT_EQ(client.CmdSetParameter(PAR_SCALE_WEIGHT_FACT_MG, 0, 1000000), E_OK);
  int32_t value = 0;
  EXPECT_EQ(client.CmdGetParameter(PAR_SCALE_WEIGHT_FACT_MG, 0, value), E_OK);
  // 1000000 is 0xF4240; only the low 16 bits 0x4240 = 16960 are kept.
  EXPECT_EQ(value, 16960);
  EXPECT_EQ(client.CmdSetParameter(1234, 3, 7), E_OK);  // unknown lines are appended
  std::vector<std::string> lines = ReadLines(demo.ParameterFileName());
  // The changed value is stored as a line of the file, while the last line is the appended unknown
  // key.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "96|0|16960"), lines.end());
  EXPECT_EQ(lines.back(), "1234|3|7");

  // A second simulator on the same file sees the values; an outside edit is seen too.
  TQivSerialDemo other(loop, demo.ParameterFileName());
  other.Open(0, 38400, 0);
  // The second board reads the file written by the first, including the appended key.
  EXPECT_EQ(other.Controller().ParameterGet(1234, 3), 7);
  // The whole file is replaced. The comment line is skipped, 59 gets 12 and 80 gets a value that
  // is not a number.
  TTempDir::Write(demo.ParameterFileName(), "# edited\n59|0|12\n80|0|abc\n");
  // The first board sees the new value without being reopened, so the file is read again after the
  // outside write.
  EXPECT_EQ(client.CmdGetParameter(PAR_PUMP_COUNT, 0, value), E_OK);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(client.CmdGetParameter(PAR_CANISTER_COUNT, 0, value), E_OK);  // not a number: 0
  EXPECT_EQ(value, 0);
}

// A channel that keeps its set in memory answers from the default set, keeps what is written
// and touches no file, not even the current directory's default one.
TEST(QivSerialDemoInMemory, KeepsWrittenValuesWithoutAFile) {
  TManualEventLoop loop;
  TTempDir dir;
  {
    // A board with a file would write its set into the working directory.
    TCurrentFolder inDir(dir.Path());
    TQivSerialDemo demo(loop, TQivDemoInMemory{});
    TQivClient client(demo, loop);
    ASSERT_TRUE(demo.Open(0, 38400, 0));
    loop.Advance(DEMO_STARTUP_TIME);
    // It starts from the default set.
    int32_t value = 0;
    EXPECT_EQ(client.CmdGetParameter(PAR_PUMP_COUNT, 0, value), E_OK);
    EXPECT_EQ(value, 18);
    EXPECT_EQ(client.CmdGetParameter(PARV_DCB_POWER_12VOLT, 0, value), E_OK);
    EXPECT_EQ(value, 12000);
    EXPECT_EQ(client.CmdSetParameter(1234, 3, 7), E_OK);
    EXPECT_EQ(client.CmdGetParameter(1234, 3, value), E_OK);
    EXPECT_EQ(value, 7);
    // An in-memory board has no parameter file name.
    EXPECT_TRUE(demo.ParameterFileName().empty());
  }
  // This is checked after the scope ends and the board is destroyed, so a write on destruction
  // would also show.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST_F(TDemoFixture, ProcessesTakeTheirTimeAndRefuseOverlap) {
  StartedUp();
  struct TCase {
    uint16_t command;
    std::vector<int32_t> params;
    int durationMs;
  };
  // For the stroke, whose first value is 1500, the expected time is 1500 / 3 + 500 = 1000 ms.
  for (const TCase& c : {TCase{CMD_MOVE_VALVE, {MV_OPEN}, DEMO_VALVE_TIME},
                         TCase{CMD_DISPENSE_STROKE, {UV_DISPENSE, 1500, 2500, 2500, 0, 0}, 1500 / 3 + 500},
                         TCase{CMD_SCALE_TARE, {}, DEMO_TARE_TIME}, TCase{CMD_SCALE_WEIGH, {WT_SINGLE}, DEMO_WEIGH_TIME},
                         TCase{CMD_BEFORE_DISPENSE, {}, DEMO_SHORT_PROCESS_TIME},
                         TCase{CMD_RESET, {RT_INITIALIZE}, DEMO_RESET_TIME}}) {
    // The first request starts the process and answers E_BUSY. The same request while it runs is
    // refused with E_PROCESSING.
    EXPECT_EQ(Raw(c.command, c.params), E_BUSY) << c.command;
    EXPECT_EQ(Raw(c.command, c.params), E_PROCESSING) << c.command;
    // One millisecond before the end the status is still busy and names the running command; at
    // the end it is OK and still names it.
    loop.Advance(c.durationMs - 1);
    EXPECT_EQ(client.CmdGetStatus(false), E_BUSY) << c.command;
    EXPECT_EQ(client.GetCommand(), c.command);
    loop.Advance(1);
    EXPECT_EQ(client.CmdGetStatus(false), E_OK) << c.command;
    EXPECT_EQ(client.GetCommand(), c.command);
  }
  // After a weighing the status carries the weight.
  Raw(CMD_SCALE_WEIGH, {WT_AVERAGE});
  loop.Advance(DEMO_WEIGH_TIME);
  int32_t weight = -1;
  EXPECT_EQ(client.CmdGetStatus(false, &weight), E_OK);
  EXPECT_EQ(weight, 0);
}

TEST_F(TDemoFixture, AnswersOfInstantCommands) {
  StartedUp();
  struct TCase {
    uint16_t command;
    std::vector<int32_t> params;
    uint16_t error;
  };
  // Each request is answered at once. A wrong parameter count or an unsupported value gives its
  // error, an unknown command gives E_UNKNOWN_COMMAND, and every answer echoes the command.
  for (const TCase& c : {TCase{CMD_RESET, {RT_BOOTLOAD}, E_PARAM_VALUE_RANGE}, TCase{CMD_RESET, {}, E_INVALID_NR_OF_PARAMETERS},
                         TCase{CMD_GET_PARAMETER, {59}, E_INVALID_NR_OF_PARAMETERS},
                         TCase{CMD_TRIGGER_STIRRING, {1, 25, 60}, E_OK}, TCase{CMD_TRIGGER_CLEANING, {15}, E_OK},
                         TCase{CMD_TRIGGER_RECIRCULATION, {10}, E_OK}, TCase{CMD_BEEP, {100, 125}, E_OK},
                         TCase{CMD_AUTHENTICATE, {1, 2, 3}, E_OK}, TCase{CMD_REMOTE_LOG, {RL_ENABLE}, E_OK},
                         TCase{CMD_GET_STRING, {1000, 0}, E_UNKNOWN_COMMAND}, TCase{CMD_INTERNAL, {}, E_UNKNOWN_COMMAND},
                         TCase{CMD_MOVE_ABSOLUTE, {1}, E_INVALID_NR_OF_PARAMETERS}}) {
    EXPECT_EQ(Raw(c.command, c.params), c.error) << c.command;
    EXPECT_EQ(client.GetCommand(), c.command);
  }
}

TEST_F(TDemoFixture, AutotaskDisableCount) {
  StartedUp();
  int32_t stack = -1;
  // Each disable raises the stack by one, and AM_INFO reports it unchanged.
  EXPECT_EQ(client.CmdDisableAutotasks(AM_DISABLE, stack), E_OK);
  EXPECT_EQ(stack, 1);
  EXPECT_EQ(client.CmdDisableAutotasks(AM_DISABLE_WAIT, stack), E_OK);
  EXPECT_EQ(stack, 2);
  EXPECT_EQ(client.CmdDisableAutotasks(AM_INFO, stack), E_OK);
  EXPECT_EQ(stack, 2);
  // Three enables from 2 end at 0, so the count does not go below zero.
  client.CmdDisableAutotasks(AM_ENABLE, stack);
  client.CmdDisableAutotasks(AM_ENABLE, stack);
  EXPECT_EQ(client.CmdDisableAutotasks(AM_ENABLE, stack), E_OK);
  EXPECT_EQ(stack, 0);
  // While a valve move runs, a disable that waits is refused with E_PROCESSING.
  Raw(CMD_MOVE_VALVE, {MV_CLOSE});
  EXPECT_EQ(client.CmdDisableAutotasks(AM_DISABLE_WAIT, stack), E_PROCESSING);
  // A reboot request leaves the stack at 0.
  client.CmdReset(false, RT_REBOOT);
  EXPECT_EQ(demo.Controller().AutotaskStack(), 0);
}

TEST_F(TDemoFixture, AcknowledgeShortensARunningProcess) {
  StartedUp();
  EXPECT_EQ(client.CmdReset(false, RT_REBOOT), E_BUSY);
  loop.Advance(1000);
  // After the cancel the reboot ends 100 ms later, and the command reported is still the reset.
  EXPECT_EQ(client.CmdAcknowledge(AT_CANCEL), E_OK);
  loop.Advance(99);
  EXPECT_EQ(client.CmdGetStatus(false), E_BUSY);
  loop.Advance(1);
  EXPECT_EQ(client.CmdGetStatus(false), E_OK);
  EXPECT_EQ(client.GetCommand(), CMD_RESET);
}

TEST_F(TDemoFixture, DebugCodes) {
  StartedUp();
  int32_t mode = DM_ENABLE;
  // The mode argument is in-out: after the call it holds the debug state, 1 on and 0 off.
  EXPECT_EQ(client.CmdDebug(mode), E_OK);
  EXPECT_EQ(mode, 1);
  mode = DM_GET_MODE;
  client.CmdDebug(mode);
  EXPECT_EQ(mode, 1);
  mode = DM_DISABLE;
  client.CmdDebug(mode);
  EXPECT_EQ(mode, 0);

  client.CmdSetParameter(PAR_CNT_TURNS, 0, 55);
  client.CmdSetParameter(PAR_CNT_STROKES, 7, 66);
  client.CmdSetParameter(PAR_PUMP_COUNT, 0, 12);
  // Resetting counters zeros the counter parameters, indexed ones included, and leaves others such
  // as the pump count alone.
  mode = DEBUG_MODE_RESET_COUNTERS;
  client.CmdDebug(mode);
  EXPECT_EQ(demo.Controller().ParameterGet(PAR_CNT_TURNS, 0), 0);
  EXPECT_EQ(demo.Controller().ParameterGet(PAR_CNT_STROKES, 7), 0);
  EXPECT_EQ(demo.Controller().ParameterGet(PAR_PUMP_COUNT, 0), 12);

  mode = DEBUG_MODE_SERIAL_NUMBER;
  int32_t serial = 4321;
  // The serial number is passed in the optional second argument.
  client.CmdDebug(mode, &serial);
  EXPECT_EQ(demo.Controller().ParameterGet(PAR_SERIAL_NUMBER, 0), 4321);

  // Restoring defaults undoes both the pump count and the serial number written above.
  mode = DEBUG_MODE_DEFAULTS;
  client.CmdDebug(mode);
  EXPECT_EQ(demo.Controller().ParameterGet(PAR_PUMP_COUNT, 0), 18);
  EXPECT_EQ(demo.Controller().ParameterGet(PAR_SERIAL_NUMBER, 0), 99999999);
}

TEST_F(TDemoFixture, BadPacketsAreRefusedWithCommChk) {
  StartedUp();
  struct TCase {
    std::vector<uint8_t> bytes;
    uint16_t command;
  };
  // Each bad packet is refused with E_COMM_CHK. The echoed command is the one in the packet when
  // its bytes are present, and 0 for a packet too short to hold it.
  for (const TCase& c : {TCase{{0x02, 0x02, 0x00, 0x03, 0x00, 0x07, 0x19}, 3},   // checksum
                         TCase{{0x02, 0x09, 0x00, 0x03, 0x00, 0x07, 0x18}, 3},   // length beyond the bytes
                         TCase{{0x02, 0x01, 0x00, 0x03, 0x00, 0x07, 0x18}, 3},   // length below 2
                         TCase{{0x55, 0x02, 0x00, 0x03, 0x00, 0x07, 0x18}, 3},   // start byte
                         TCase{{0x02, 0x02}, 0}}) {                              // too short
    TQivDemoReply reply = demo.Controller().Request(c.bytes.data(), c.bytes.size());
    // BuildReply gives the exact expected bytes, so the refusal carries no parameters.
    EXPECT_EQ(reply.bytes, TQivDemoController::BuildReply(c.command, E_COMM_CHK, {}));
  }
  // The example request of the protocol is good.
  const std::vector<uint8_t> status = {0x02, 0x02, 0x00, 0x03, 0x00, 0x07, 0x18};
  // Request takes raw bytes and returns the reply bytes without the serial channel or the event
  // loop.
  TQivDemoReply reply = demo.Controller().Request(status.data(), status.size());
  EXPECT_EQ(reply.bytes, (std::vector<uint8_t>{0x02, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x2A}));
}

TEST_F(TDemoFixture, FaultsGiveLinkErrorsNeverWrongAnswers) {
  StartedUp();
  TQivDemoFaults faults;
  faults.silent = true;
  demo.SetFaults(faults);
  int32_t value = -1;
  // A silent board gives the client a time-out, and the output is reset to 0 rather than left at
  // -1.
  EXPECT_EQ(client.CmdGetParameter(PAR_PUMP_COUNT, 0, value), QIVBINARY_ERR_TIMEOUT);
  EXPECT_EQ(value, 0);

  faults = {};
  faults.dropRate = 1.0;
  demo.SetFaults(faults);
  // Dropping every reply looks the same to the client as silence.
  EXPECT_EQ(client.CmdGetParameter(PAR_PUMP_COUNT, 0, value), QIVBINARY_ERR_TIMEOUT);

  // Slow replies are still good as long as they come within the time-out.
  faults = {};
  faults.slowMs = 2000;
  demo.SetFaults(faults);
  // The client waits on the manual loop, so the clock moves by exactly the added delay.
  int64_t before = loop.TickMs();
  EXPECT_EQ(client.CmdGetParameter(PAR_PUMP_COUNT, 0, value), E_OK);
  EXPECT_EQ(value, 18);
  EXPECT_EQ(loop.TickMs() - before, 2000);
  faults.slowMs = QIVBINARY_LONG_TIMEOUT + 500;
  demo.SetFaults(faults);
  // A delay beyond the long time-out gives a time-out even though an answer would come.
  EXPECT_EQ(client.CmdGetParameter(PAR_PUMP_COUNT, 0, value), QIVBINARY_ERR_TIMEOUT);

  // Every corrupted reply is caught; the good ones carry the right values.
  faults = {};
  faults.corruptRate = 0.5;
  // A fixed seed makes the choice of corrupted replies repeatable across runs.
  faults.seed = 7;
  demo.SetFaults(faults);
  int good = 0, caught = 0;
  for (int i = 1; i <= 300; ++i) {
    // Indexes cycle 1 to 18, and the expected table is looked up at index - 1.
    const int index = 1 + i % 18;
    uint16_t code = client.CmdGetParameter(PAR_PUMP_POS, index, value);
    if (code == E_OK) {
      ++good;
      EXPECT_EQ(value, (std::vector<int>{8, 12, 16, 24, 28, 32, 40, 44, 48, 56, 60, 64, 72, 76, 80, 88, 92, 96})[size_t(index - 1)]);
    } else {
      ++caught;
      // A corrupted reply must become a link error code, never E_OK with a wrong value.
      EXPECT_TRUE(TQivBinary::Error(code)) << code;
    }
  }
  // Both counts above 100 of 300 show that rate 0.5 reached both paths.
  EXPECT_GT(good, 100);
  EXPECT_GT(caught, 100);
}

TEST(QivDemoFramer, CutsAStreamIntoPackets) {
  const std::vector<uint8_t> status = {0x02, 0x02, 0x00, 0x03, 0x00, 0x07, 0x18};
  TQivDemoFramer framer;
  // Stray bytes before, a packet split over two reads, two packets in one read.
  std::vector<uint8_t> stream = {0x55, 0x00};
  stream.insert(stream.end(), status.begin(), status.begin() + 3);
  // Two stray bytes precede the first three bytes of a packet, so nothing is complete yet.
  EXPECT_TRUE(framer.Feed(stream.data(), stream.size(), 0).empty());
  std::vector<uint8_t> rest(status.begin() + 3, status.end());
  rest.insert(rest.end(), status.begin(), status.end());
  // The rest of the first packet plus a whole second one yields both packets in order.
  auto packets = framer.Feed(rest.data(), rest.size(), 10);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0], status);
  EXPECT_EQ(packets[1], status);

  // A partial packet goes stale after a silence.
  EXPECT_TRUE(framer.Feed(status.data(), 4, 20).empty());
  // More than STALE_MS later the four old bytes are dropped and the new full packet is read alone;
  // otherwise they would join it into a wrong packet.
  auto late = framer.Feed(status.data(), status.size(), 20 + TQivDemoFramer::STALE_MS + 1);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0], status);

  // An impossible length is handed on at once (to be refused) and the stream resynchronises.
  const std::vector<uint8_t> huge = {0x02, 0xFF, 0x00};
  // Three bytes cannot complete this length. The framer still passes them on at once instead of
  // waiting, and nothing stays pending.
  auto refused = framer.Feed(huge.data(), huge.size(), 3000);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(framer.Pending(), 0u);
}
