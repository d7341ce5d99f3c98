// The library's dispenser core on the manual event loop: nested Execute, daily backups by
// weekday, the start-up features, the position and emergency-stop logic, the automatic reset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <deque>
#include <map>

#include "Dispenser.h"
#include "EventLoop.h"
#include "Mub/MubLibrary.h"
#include "QivAscii.h"
#include "QivSerialDemo.h"
#include "Mub/ScriptedChannel.h"

namespace {

constexpr double TUESDAY = 46000.5;   // 09-12-2025 12:00
constexpr double SATURDAY = 46004.5;  // 13-12-2025 12:00
constexpr int STARTUP_MS = 3100;      // the simulated controller's start-up and a little more

class DispenserTest : public ::testing::Test {
 protected:
  void Start(double now, const std::string& config = "[MUB]\r\nComport=0\r\n", const std::string& par = {}) {
    loop = std::make_unique<TManualEventLoop>(now);
    registry = std::make_unique<TDispensers>(loop.get());
    ASSERT_EQ(registry->Init(root.Path()), 0);
    root.Config("demo.ini", config);
    if (!par.empty()) TTempDir::Write(root.File("dispensers/demo.par"), par);
    id = registry->AddDispenserByConfig("demo.ini");
    dispenser = &registry->DispenserByID(id);
  }
  void TearDown() override {
    registry.reset();
    loop.reset();
  }

  TMubRoot root;
  std::unique_ptr<TManualEventLoop> loop;
  std::unique_ptr<TDispensers> registry;
  TDispenser* dispenser = nullptr;
  int id = 0;
};

TEST_F(DispenserTest, NestedExecuteIsAnsweredBusy) {
  Start(TUESDAY);
  loop->Advance(STARTUP_MS);
  std::string nested;
  // Runs inside the waits of the reset below, as a window's message loop would.
  loop->Post([&] { nested = dispenser->Execute("3"); });
  const std::string outer = dispenser->Execute("RESET|0");
  EXPECT_EQ(nested, "3|2");
  EXPECT_EQ(outer.substr(0, 6), "RESET|");
  EXPECT_FALSE(dispenser->Busy());
  const std::string log = root.Read("Log/demo_0.log");
  EXPECT_TRUE(Contains(log, "Busy Execute >\"3\""));
  EXPECT_TRUE(Contains(log, "Busy Execute <\"3|2\""));
  EXPECT_TRUE(Contains(root.Read("Log/demo_bin_0.log"), "--Busy Execute >\"3\""));
  EXPECT_TRUE(Contains(root.Read("Log/demo [params]_0.log"), "--Busy Execute <\"3|2\""));
  // Not busy any more: the next status is answered by the controller.
  EXPECT_NE(dispenser->Execute("3"), "3|2");
}

TEST_F(DispenserTest, DailyBackupOnWorkingDaysOnly) {
  Start(TUESDAY);
  EXPECT_TRUE(root.Exists("Log/demo_46000.par"));
  EXPECT_TRUE(root.Exists("dispensers/demo_FIRST_EVER_BACKUP.par"));
  EXPECT_TRUE(Contains(root.Read("Log/demo_0.log"), "Backup parameters: " + root.Path() + "/Log/demo_46000.par"));
  EXPECT_EQ(root.Read("Log/demo_46000.par"), root.Read("dispensers/demo_FIRST_EVER_BACKUP.par"));
  // Written at most once a day.
  TTempDir::Write(root.File("Log/demo_46000.par"), "kept");
  registry.reset();
  Start(TUESDAY + 0.1);
  EXPECT_EQ(root.Read("Log/demo_46000.par"), "kept");
}

// A first start on a working day fills both backups from one pass over the line: it sends about
// as many requests as a first start on a Saturday, which fills only the first-ever backup.
TEST_F(DispenserTest, FirstStartReadsTheParametersOnceForBothBackups) {
  std::map<double, int> requests;
  for (double day : {SATURDAY, TUESDAY}) {
    std::filesystem::remove(root.File("dispensers/demo_FIRST_EVER_BACKUP.par"));
    registry.reset();
    Start(day);
    auto* demo = dynamic_cast<TQivSerialDemo*>(dispenser->Serial());
    ASSERT_NE(demo, nullptr);
    requests[day] = demo->Controller().RequestCount();
  }
  EXPECT_EQ(root.Read("Log/demo_46000.par"), root.Read("dispensers/demo_FIRST_EVER_BACKUP.par"));
  EXPECT_GT(requests[SATURDAY], 500);
  EXPECT_LT(std::abs(requests[TUESDAY] - requests[SATURDAY]), 20) << requests[TUESDAY] << " " << requests[SATURDAY];
}

TEST_F(DispenserTest, NoDailyBackupOnSaturday) {
  Start(SATURDAY);
  EXPECT_FALSE(root.Exists("Log/demo_46004.par"));
  EXPECT_TRUE(root.Exists("dispensers/demo_FIRST_EVER_BACKUP.par"));
}

TEST_F(DispenserTest, AutomaticResetAfterAFailedDisable) {
  Start(SATURDAY);
  // During the start-up the controller refuses both the disable and the reset.
  EXPECT_EQ(dispenser->Execute("6|0"), "6|13");
  EXPECT_EQ(root.Sent("demo", "6|0"), (std::vector<std::string>{"DISABLE_AUTOTASKS|3", "RESET|0"}));
  loop->Advance(STARTUP_MS);
  EXPECT_EQ(dispenser->Execute("6|0"), "6|0|1");
}

TEST_F(DispenserTest, FeaturesPositionWindowAndEmergencyStopWatch) {
  const int features = 65536 + 2097152 + 4194304;
  Start(SATURDAY, "[MUB]\r\nComport=0\r\nSHOW_PCS=1\r\n",
        "41|0|77\r\n42|0|68\r\n59|0|18\r\n80|0|18\r\n110|0|" + std::to_string(features) + "\r\n");
  EXPECT_TRUE(dispenser->HasPCS());
  EXPECT_TRUE(dispenser->HasNotStop());
  EXPECT_TRUE(dispenser->HasCheckValue());
  EXPECT_TRUE(dispenser->ShowPCS());
  const std::string log = root.Read("Log/demo_0.log");
  for (const char* line : {"HAS PCS: 1", "HAS Noodstop: 1", "HAS Checkvalue: 1", "SERIAL NUMBER: 77"})
    EXPECT_TRUE(Contains(log, line)) << line;
  EXPECT_NE(registry->Windows().NotStop().Port(), nullptr);

  loop->Advance(STARTUP_MS);
  // The move is followed until the controller ends it; the last status is the answer.
  const int64_t before = loop->TickMs();
  EXPECT_EQ(dispenser->Execute("7|2|5|0|0"), "7|0");
  EXPECT_GE(loop->TickMs() - before, 2000);
  EXPECT_TRUE(Contains(root.Read("Log/demo_0.log"), "TDispenser.Execute Execute: 7|2|5|0|0"));
  // The watch keeps checking between commands; the switch is not pressed.
  loop->Advance(10000);
  EXPECT_FALSE(registry->Windows().NotStop().Visible());
  registry.reset();  // releases the watch with the dispenser
}

TEST_F(DispenserTest, AbortProbeSeesTheConfiguredKeys) {
  Start(SATURDAY, "[MUB]\r\nComport=0\r\nAbortKeys=2\r\n");
  int asked = -1;
  registry->SetAbortKeysProbe([&](int keys) {
    asked = keys;
    return true;
  });
  EXPECT_EQ(dispenser->Execute("3"), "1|1");  // still starting up: busy
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(root.Sent("demo", "3"), (std::vector<std::string>{"GET_STATUS", "ACKNOWLEDGE|1"}));
  // Named answers are busy too.
  asked = -1;
  EXPECT_EQ(dispenser->Execute("GET_STATUS"), "RESET|E_BUSY");
  EXPECT_EQ(asked, 2);
}

class ScriptedTest : public DispenserTest {
 protected:
  void SetUp() override {
    loop = std::make_unique<TManualEventLoop>(SATURDAY);
    registry = std::make_unique<TDispensers>(loop.get());
    registry->SetChannelFactory([this](int, const std::string&) {
      auto channel = std::make_unique<TScriptedChannel>(*loop, root.File("sim.par"));
      scripted = channel.get();
      return channel;
    });
    ASSERT_EQ(registry->Init(root.Path()), 0);
    root.Config("demo.ini", "[MUB]\r\nComport=0\r\n");
    id = registry->AddDispenserByConfig("demo.ini");
    dispenser = &registry->DispenserByID(id);
    loop->Advance(STARTUP_MS);
  }
  TScriptedChannel* scripted = nullptr;
};

TEST_F(ScriptedTest, ScaleCommandsAreRetried) {
  scripted->script[17] = {50, 10};
  const int64_t before = loop->TickMs();
  EXPECT_EQ(dispenser->Execute("SCALE_TARE"), "SCALE_TARE|E_OK");
  EXPECT_GE(loop->TickMs() - before, 200);
  std::string log = root.Read("Log/demo_0.log");
  EXPECT_TRUE(Contains(log, "Execute SCALE Execute: SCALE_TARE - E_SCALE_COMM_CHK (#1)"));
  EXPECT_TRUE(Contains(log, "Execute SCALE Execute: SCALE_TARE - E_SCALE_COMM_CHK (#2)"));
  EXPECT_TRUE(Contains(log, "Execute SCALE Finished succesfull Execute: SCALE_TARE - E_OK (#3)"));

  scripted->script[18] = {1, 1, 1, 1, 1, 1};
  // Busy without a final status: the client polls, the dispenser tries five times in all.
  scripted->script[3] = {50, 50, 50, 50, 50};
  // (the scripted status names itself, not the weighing, as the reply's command)
  EXPECT_EQ(dispenser->Execute("18|0"), "3|50");
  log = root.Read("Log/demo_0.log");
  EXPECT_TRUE(Contains(log, "Execute SCALE Failed  Execute: 18|0 - 50 (#5)")) << log;
}

TEST_F(ScriptedTest, StopSwitchRepliesStartTheWatch) {
  scripted->script[16] = {64};
  scripted->script[3] = {64};
  EXPECT_EQ(dispenser->Execute("16|1|100|1|1|0|0"), "16|64");
  auto& watch = registry->Windows().NotStop();
  EXPECT_TRUE(watch.Visible());
  EXPECT_EQ(watch.FrontCount(), 1);
  // Released: the controller reports its normal status again.
  loop->Advance(5000);
  EXPECT_FALSE(watch.Visible());
}

TEST_F(ScriptedTest, AutomaticResetThenTheDisableAgain) {
  scripted->script[6] = {3};
  EXPECT_EQ(dispenser->Execute("6|0"), "6|0|1");
  const auto sent = root.Sent("demo", "6|0");
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), "DISABLE_AUTOTASKS|3");
  EXPECT_EQ(sent[1], "RESET|0");
  EXPECT_EQ(sent.back(), "DISABLE_AUTOTASKS|3");
}

TEST_F(ScriptedTest, LinkErrorsBecomeTimeOutOrBusy) {
  scripted->script[3] = {SCRIPT_SILENT};
  EXPECT_EQ(dispenser->Execute(" get_status|"), "get_status|11");
  EXPECT_TRUE(Contains(root.Read("Log/demo_0.log"), "QIVBINARY_ERR_TIMEOUT:GET_STATUS|65534"));
  scripted->script[3] = {SCRIPT_BAD_SUM};
  EXPECT_EQ(dispenser->Execute("3"), "3|1");
  EXPECT_TRUE(Contains(root.Read("Log/demo_0.log"), "QIVBINARY_ERR_FRAME:3|65532"));
  EXPECT_EQ(dispenser->Execute("4|59|0"), "4|0|18");
}

TEST(UpdateParameterFile, ClearsTheDefaultsFlagOnly) {
  TTempDir dir;
  const std::string file = dir.File("x.par");
  TTempDir::Write(file, "41|0|1\r\n44|0|1\r\n144|0|1\r\n44|0|11\r\n44|0|1");
  TDispenser::UpdateParameterFile(file);
  EXPECT_EQ(TTempDir::Read(file), "41|0|1\r\n44|0|0\r\n144|0|1\r\n44|0|11\r\n44|0|0");
  TDispenser::UpdateParameterFile(dir.File("missing.par"));
  EXPECT_FALSE(TTempDir::Exists(dir.File("missing.par")));
}

struct TPcsCase {
  int target, current, positions, reported;
  uint32_t sensors;
  const char* panel;
  bool ok;
  unsigned arrows;
};

TEST(PcsAckLogic, DisplayUpdates) {
  TManualEventLoop loop;
  TQivSerialDemo channel(loop, "");
  TQivAscii executor(channel, loop);
  const uint32_t R = 1u << 28, L = 1u << 29;
  const std::vector<TPcsCase> cases = {
      // Across the table's end: |5 - 30| = 25 > 16, so 5 - 30 + 32 = 7 positions to go.
      {5, 30, 32, 0, R, "", false, paRight2 | paRight1 | paRight0},
      {5, 4, 32, 0, L, "", false, paLeft2},
      {5, 3, 32, 0, L, "", false, paLeft2 | paLeft1},
      {5, 7, 32, 0, R, "", false, paRight2 | paRight1},
      // Position unknown: both directions.
      {5, 0, 32, 0, 0, "??", false, paLeft0 | paLeft1 | paLeft2 | paRight0 | paRight1 | paRight2},
      // Standing at a position: OK is offered.
      {5, 9, 32, 5, 0, "", true, paLeftIn | paRightIn},
  };
  for (const auto& c : cases) {
    TPcsAckLogic logic(executor, c.positions);
    logic.SetTarget(c.target);
    logic.SetCurrent(c.current);
    logic.UpdateDisplay(c.reported, c.sensors);
    EXPECT_EQ(logic.Display().arrows, c.arrows) << c.current;
    EXPECT_EQ(logic.Display().panelText, c.panel) << c.current;
    EXPECT_EQ(logic.Display().okEnabled, c.ok) << c.current;
  }
}

TEST(PcsAckLogic, FollowsAMoveAndTakesOneAnswer) {
  TTempDir dir;
  TManualEventLoop loop;
  TQivSerialDemo channel(loop, dir.File("sim.par"));
  ASSERT_TRUE(channel.Open(0, 38400, 0));
  TQivAscii executor(channel, loop);
  loop.Advance(STARTUP_MS);
  std::string answer;
  executor.Execute(false, "7|2|5|0|0", answer);
  TPcsAckLogic logic(executor, 32);
  ASSERT_TRUE(logic.Start("7|2|5|0|0", answer));
  EXPECT_EQ(logic.Target(), 5);
  EXPECT_TRUE(logic.Tick());
  EXPECT_EQ(logic.Current(), 5);  // the simulator reports the target at once
  EXPECT_TRUE(logic.Display().okEnabled);
  EXPECT_TRUE(logic.Display().focusOk);
  logic.Answer(true);  // Abort: the controller ends the move within 100 ms
  EXPECT_TRUE(logic.Answered());
  logic.Answer(false);  // a second answer is not sent
  loop.Advance(150);
  EXPECT_FALSE(logic.Tick());
  EXPECT_EQ(logic.LastStatus(), "7|0");
  EXPECT_FALSE(logic.Display().okEnabled);
}

}  // namespace
