// The service window's logic on the simulated controller and the manual clock: levels, what an
// edit and Apply send (and what they refuse), features, sensors, the autotask hold and the backup.
#include <gtest/gtest.h>

#include "Dispenser.h"
#include "EventLoop.h"
#include "Mub/MubLibrary.h"
#include "Mub/ScriptedChannel.h"
#include "QIV/DcbsimProcess.h"
#include "ORVANE_PROTOCOL.h"
#include "QivAscii.h"
#include "QivParameter.h"
#include "ServiceLogic.h"
#include "uDispenserConfiguration.h"

namespace {

constexpr double SATURDAY = 46004.5;
constexpr int STARTUP_MS = 3100;

class ServiceLogicTest : public ::testing::Test {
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
    dispenser = &registry->DispenserByID(registry->AddDispenserByConfig("demo.ini"));
    loop->Advance(STARTUP_MS);
    params.Load("");
    logic = std::make_unique<TServiceLogic>(*dispenser->Client(), *loop, params, dispenser);
    logic->OnStatus = [this](const std::string& text) { status.push_back(text); };
  }
  void TearDown() override {
    logic.reset();
    registry.reset();
  }
  // The controller's value, read with a command of its own.
  int32_t Controller(int id, int index = 0) {
    int32_t value = -1;
    dispenser->Client()->CmdGetParameter(id, index, value);
    return value;
  }
  bool StatusSeen(const std::string& text) const {
    return std::find(status.begin(), status.end(), text) != status.end();
  }

  TMubRoot root;
  std::unique_ptr<TManualEventLoop> loop;
  std::unique_ptr<TDispensers> registry;
  TDispenser* dispenser = nullptr;
  TScriptedChannel* scripted = nullptr;
  TQivParameters params;
  std::unique_ptr<TServiceLogic> logic;
  std::vector<std::string> status;
};

TEST_F(ServiceLogicTest, LevelsAndTheGroupsTheyOpen) {
  logic->SetUserLevel(0);
  EXPECT_EQ(logic->UserLevel(), ulOperator);
  EXPECT_EQ(logic->LevelText(), std::string("Level: ") + LevelNames[ulOperator]);
  struct {
    int level;
    bool valves, features, crashFind, apply;
  } cases[] = {{2, false, false, false, true}, {3, true, false, false, true}, {4, true, true, false, true},
               {5, true, true, true, true}};
  for (const auto& c : cases) {
    logic->SetUserLevel(c.level);
    EXPECT_EQ(logic->Allows(sgValves), c.valves) << c.level;
    EXPECT_EQ(logic->Allows(sgPositionTable), c.valves) << c.level;
    EXPECT_EQ(logic->Allows(sgFeatures), c.features) << c.level;
    EXPECT_EQ(logic->Allows(sgCrashFind), c.crashFind) << c.level;
    EXPECT_EQ(logic->Allows(sgApply), c.apply) << c.level;
  }
  // A wrong code keeps the level; a service code raises it.
  logic->SetUserLevel(3);
  logic->ChangeLevel("0000");
  EXPECT_EQ(logic->UserLevel(), ulExternalService);
  logic->ChangeLevel(ACCESS_CODE_ORVANE_SERVICE);
  EXPECT_EQ(logic->UserLevel(), ulOrvaneService);
}

TEST_F(ServiceLogicTest, AnAppliedChangeReachesTheControllerAndTheBackup) {
  logic->SetUserLevel(4);
  logic->Open();
  ASSERT_TRUE(params.m_RetrievedAllParams);
  TQivParameter& speed = *logic->Find(PAR_TABLE_HIGHSPEED_PCT);
  const std::string before = speed.m_Value;
  ASSERT_NE(before, "FAILED");
  const std::string wanted = before == "120" ? "121" : "120";
  EXPECT_FALSE(logic->ApplyEnabled());
  ASSERT_TRUE(logic->Edit(speed, wanted));
  EXPECT_TRUE(speed.getIsChanged());
  EXPECT_TRUE(logic->ApplyEnabled());
  // Typing the previous value back undoes the edit, but Apply stays enabled.
  logic->Edit(speed, before);
  EXPECT_FALSE(speed.getIsChanged());
  EXPECT_TRUE(logic->ApplyEnabled());
  logic->Edit(speed, wanted);

  EXPECT_FALSE(root.Exists("dispensers/demo.par"));
  std::vector<std::string> questions;
  const TServiceApplyReport report = logic->Apply([&](const std::string& q) {
    questions.push_back(q);
    return scYes;
  });
  EXPECT_EQ(report.written, 1);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Would you like to update the value of parameter TABLE_HIGHSPEED_PCT (73) from " + before +
                              " to " + wanted + "?");
  EXPECT_EQ(std::to_string(Controller(PAR_TABLE_HIGHSPEED_PCT)), wanted);
  EXPECT_FALSE(speed.getIsChanged());
  EXPECT_FALSE(logic->ApplyEnabled());
  EXPECT_TRUE(Contains(root.Read("Log/demo [params]_0.log"), "SET_PARAMETER 73|0|" + wanted + "|0"));
  // Closing after an Apply writes the backup of every parameter.
  std::string message;
  EXPECT_TRUE(logic->Backup(message));
  EXPECT_EQ(message, "Parameters successfully downloaded");
  EXPECT_TRUE(Contains(root.Read("dispensers/demo.par"), "73|0|" + wanted));
  EXPECT_TRUE(StatusSeen("Backup DCB parameters finished."));
}

TEST_F(ServiceLogicTest, NoBackupWithoutApply) {
  logic->Open();
  std::string message;
  EXPECT_TRUE(logic->Backup(message));
  EXPECT_FALSE(root.Exists("dispensers/demo.par"));
}

TEST_F(ServiceLogicTest, RefusedEditsNeverReachTheController) {
  logic->SetUserLevel(4);
  logic->Open();
  // Read-only at this level (serial number: developers only).
  TQivParameter& serial = *logic->Find(PAR_SERIAL_NUMBER);
  const std::string serialBefore = serial.m_Value;
  EXPECT_FALSE(logic->Edit(serial, "12345"));
  EXPECT_EQ(serial.m_Value, serialBefore);
  // Out of range (50..170) or no number: kept pending and reported, nothing sent.
  TQivParameter& speed = *logic->Find(PAR_TABLE_HIGHSPEED_PCT);
  const int32_t controllerBefore = Controller(PAR_TABLE_HIGHSPEED_PCT);
  for (const char* bad : {"999", "abc", "-5"}) {
    ASSERT_TRUE(logic->Edit(speed, bad));
    bool asked = false;
    const TServiceApplyReport report = logic->Apply([&](const std::string&) {
      asked = true;
      return scYes;
    });
    EXPECT_FALSE(asked) << bad;
    EXPECT_EQ(report.written, 0) << bad;
    ASSERT_EQ(report.refused.size(), 1u) << bad;
    EXPECT_TRUE(speed.getIsChanged()) << bad;
    EXPECT_TRUE(logic->ApplyEnabled()) << bad;
    EXPECT_EQ(Controller(PAR_TABLE_HIGHSPEED_PCT), controllerBefore) << bad;
  }
  logic->DiscardChanges();
  EXPECT_FALSE(logic->HasPending());
}

TEST_F(ServiceLogicTest, DeclinedAndYesToAllAcrossIndexedItems) {
  logic->SetUserLevel(3);
  logic->Open();
  TQivParameter* stir1 = logic->Item(89, 1);
  TQivParameter* stir2 = logic->Item(89, 2);
  TQivParameter* stir3 = logic->Item(89, 3);
  ASSERT_TRUE(stir1 && stir2 && stir3);
  const std::string old1 = stir1->m_Value;
  ASSERT_TRUE(logic->Edit(*stir1, "41"));
  ASSERT_TRUE(logic->Edit(*stir2, "42"));
  ASSERT_TRUE(logic->Edit(*stir3, "43"));
  std::deque<TServiceConfirm> answers{scNo, scYesToAll};
  int asked = 0;
  const TServiceApplyReport report = logic->Apply([&](const std::string&) {
    ++asked;
    const TServiceConfirm a = answers.front();
    answers.pop_front();
    return a;
  });
  EXPECT_EQ(asked, 2);  // the third item is written without a question
  EXPECT_EQ(report.declined, 1);
  EXPECT_EQ(report.written, 2);
  EXPECT_EQ(stir1->m_Value, old1);
  EXPECT_EQ(std::to_string(Controller(89, 1)), old1);
  EXPECT_EQ(Controller(89, 2), 42);
  EXPECT_EQ(Controller(89, 3), 43);
}

TEST_F(ServiceLogicTest, RejectedWriteStaysPending) {
  logic->SetUserLevel(4);
  logic->Open();
  TQivParameter& speed = *logic->Find(PAR_TABLE_HIGHSPEED_PCT);
  const int32_t before = Controller(PAR_TABLE_HIGHSPEED_PCT);
  ASSERT_TRUE(logic->Edit(speed, std::to_string(before == 100 ? 101 : 100)));
  scripted->script[CMD_SET_PARAMETER] = {E_PARAM_READONLY};
  const TServiceApplyReport report = logic->Apply([](const std::string&) { return scYes; });
  EXPECT_EQ(report.failed, 1);
  EXPECT_TRUE(speed.getIsChanged());
  EXPECT_TRUE(logic->ApplyEnabled());
  EXPECT_EQ(Controller(PAR_TABLE_HIGHSPEED_PCT), before);
}

TEST_F(ServiceLogicTest, FeatureWordIsWrittenWithAReset) {
  logic->SetUserLevel(3);
  logic->SetFeatureBit(16, true);  // below the level: ignored
  EXPECT_FALSE(logic->FeaturesChanged());
  logic->SetUserLevel(4);
  ASSERT_TRUE(logic->ReadFeatures());
  const uint32_t before = logic->FeatureWord();
  logic->SetFeatureBit(28, true);  // test mode: developers only
  EXPECT_FALSE(logic->FeaturesChanged());
  // (the simulated controller keeps 16 bits of a value: a low feature bit)
  logic->SetFeatureBit(4, true);
  EXPECT_TRUE(logic->FeaturesChanged());
  EXPECT_TRUE(logic->ApplyEnabled());
  const uint32_t word = before | (1u << 4);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Machine features: %8.8X (%u)", word, word);
  EXPECT_TRUE(StatusSeen(expected));
  logic->Apply([](const std::string&) { return scYes; });
  loop->Advance(STARTUP_MS);  // the controller restarts after the new features
  EXPECT_EQ(uint32_t(Controller(PAR_MACHINE_FEATURES)), word);
  EXPECT_EQ(uint32_t(gDispenserConfig().Features()), word);
  EXPECT_TRUE(StatusSeen("Resetting machine..."));
  EXPECT_FALSE(logic->FeaturesChanged());
  gDispenserConfig().setFeatures(0);
}

TEST_F(ServiceLogicTest, SensorsFollowTheSensorWord) {
  gDispenserConfig().setFeatures(0);
  TServiceSensorsView view = logic->RedrawSensorState();
  ASSERT_EQ(view.inputs.size(), size_t(SENSOR_INPUT_COUNT));
  const TSensors& sensors = gDispenserConfig().Sensors();
  for (int k = 0; k < SENSOR_INPUT_COUNT; ++k) {
    const bool on = (DEMO_SENSOR_WORD & sensors[k]->Mask()) != 0;
    EXPECT_EQ(view.inputs[size_t(k)].state, on ? "ON" : "OFF") << k;
    EXPECT_EQ(view.inputs[size_t(k)].color, on ? 0x00FF00u : 0x0000FFu) << k;
  }
  // A result of 2 or more: unknown everywhere.
  scripted->script[CMD_GET_INFO] = {E_FAILED};
  view = logic->RedrawSensorState();
  for (const auto& input : view.inputs) EXPECT_EQ(input.state, "???");
  EXPECT_EQ(view.tablePosition, "");
}

TEST_F(ServiceLogicTest, AutotasksHeldAndGivenBack) {
  logic->Open();
  logic->HoldAutotasks();
  EXPECT_TRUE(logic->AutotaskTimerWanted());
  const int held = logic->RecordedAutotaskCount();
  EXPECT_GE(held, 1);
  logic->GiveBackAutotasks();
  int32_t count = -1;
  dispenser->Client()->CmdDisableAutotasks(AM_INFO, count);
  EXPECT_LT(count, held);
  EXPECT_FALSE(params.m_RetrievedAllParams);
}

TEST_F(ServiceLogicTest, ProcessingControllerGetsItsAutotasksBackToZero) {
  int32_t count = 0;
  dispenser->Client()->CmdDisableAutotasks(AM_DISABLE, count);
  dispenser->Client()->CmdDisableAutotasks(AM_DISABLE, count);
  scripted->script[CMD_DISABLE_AUTOTASKS] = {E_PROCESSING};
  logic->HoldAutotasks();
  EXPECT_FALSE(logic->AutotaskTimerWanted());
  logic->GiveBackAutotasks();
  dispenser->Client()->CmdDisableAutotasks(AM_INFO, count);
  EXPECT_EQ(count, 0);
}

TEST_F(ServiceLogicTest, SilentControllerNeitherHangsNorReads) {
  scripted->Controller().SetFaults(TQivDemoFaults{true});
  EXPECT_FALSE(logic->CommValid());
  logic->Open();
  EXPECT_FALSE(params.m_RetrievedAllParams);
  // The give-back ends although the count never changes.
  logic->GiveBackAutotasks();
  std::string message;
  EXPECT_TRUE(logic->Backup(message));  // nothing applied: nothing to do
}

TEST_F(ServiceLogicTest, AirRemovalOfAllPumpsAsksForACanFirst) {
  logic->Open();
  std::string question;
  logic->AirRemoval(0, 4, [&](const std::string& q) {
    question = q;
    return false;
  });
  // 18 pumps x 4 dispenses x 15 x 1.1 = 1188
  EXPECT_TRUE(Contains(question, "Place a can - larger than    1.188 [L] - and press OK")) << question;
  EXPECT_TRUE(scripted->Requests(CMD_MOVE_ABSOLUTE).empty());
  // No dispenses: every pump is visited without a question, nothing is purged.
  logic->AirRemoval(0, 0, nullptr);
  EXPECT_EQ(scripted->Requests(CMD_MOVE_ABSOLUTE).size(), size_t(DEMO_PUMP_COUNT));
  EXPECT_TRUE(scripted->Requests(CMD_DISPENSE_STROKE).empty());
}

TEST_F(ServiceLogicTest, PurgeStrokesAreATenthOfTheStrokeRoundedToEven) {
  logic->Open();
  for (const auto& [maxSteps, steps] : std::vector<std::pair<int, int>>{{1005, 100}, {1015, 102}}) {
    dispenser->Client()->CmdSetParameter(PAR_STROKE_MAX_STEPS, 0, maxSteps);
    const size_t before = scripted->Requests(CMD_DISPENSE_STROKE).size();
    logic->AirRemoval(3, 2, nullptr);
    const auto strokes = scripted->Requests(CMD_DISPENSE_STROKE);
    ASSERT_EQ(strokes.size(), before + 2);
    EXPECT_EQ(strokes.back(), (std::vector<int32_t>{UV_PURGE, steps, 2500, 2500, 1, 1}));
  }
  EXPECT_EQ(scripted->Requests(CMD_MOVE_ABSOLUTE).back(), (std::vector<int32_t>{MA_FREE, 3, MT_PUMP_TO_DISPENSE, 0}));
}

TEST_F(ServiceLogicTest, OlderFirmwareWaitsOneSecondMoreThanTheStirringTime) {
  logic->Open();
  dispenser->Client()->CmdSetParameter(PAR_PROGRAM_VERSION, 0, 10600);
  int64_t start = loop->TickMs();
  logic->WaitUntilStopped(AS_STIRRING, 30);
  EXPECT_EQ(loop->TickMs() - start, 1000 + 31 * 1000);
  // Newer firmware asks the controller instead (the simulated one is not stirring).
  dispenser->Client()->CmdSetParameter(PAR_PROGRAM_VERSION, 0, 10601);
  const size_t asked = scripted->Requests(CMD_GET_AUTOTASK_STATE).size();
  start = loop->TickMs();
  logic->WaitUntilStopped(AS_STIRRING, 30);
  EXPECT_LT(loop->TickMs() - start, 5000);
  EXPECT_GT(scripted->Requests(CMD_GET_AUTOTASK_STATE).size(), asked);
}

TEST_F(ServiceLogicTest, HardResetRebuildsAtMost25AutotaskLevels) {
  // Parameters of its own: 25 levels come back; the defaults loaded: only the one of the reset.
  for (const auto& [defaults, expected] : std::vector<std::pair<int, int>>{{0, 25}, {1, 1}}) {
    dispenser->Client()->CmdSetParameter(PAR_DEFAULT_PARAMS_USED, 0, defaults);
    int32_t count = 0;
    for (int i = 0; i < 40; ++i) dispenser->Client()->CmdDisableAutotasks(AM_DISABLE, count);
    dispenser->Client()->CmdDisableAutotasks(AM_INFO, count);
    ASSERT_GE(count, 40);
    logic->ResetHard();
    EXPECT_TRUE(Contains(root.Read("Log/demo_0.log"), "Stack before was " + std::to_string(count) + ". Limited to 25"));
    dispenser->Client()->CmdDisableAutotasks(AM_INFO, count);
    EXPECT_EQ(count, expected) << defaults;
  }
}

// Over a pseudo-terminal to dcbsim on the real clock: an applied change is read back from the
// controller process; a controller started silent leaves the catalogue unread.
TEST(ServiceLogicDcbsim, ApplyReachesTheControllerProcess) {
  TMubRoot root;
  TDcbsimProcess sim({"--par", root.File("sim.par"), "--baud", "0"});
  ASSERT_FALSE(sim.Device().empty());
  root.MapPorts({{1, sim.Device()}});
  root.Config("line.ini", "[MUB]\r\nComport=1\r\n");
  TDispensers registry;
  ASSERT_EQ(registry.Init(root.Path()), 0);
  TDispenser& dispenser = registry.DispenserByID(registry.AddDispenserByConfig("line.ini"));
  TQivParameters params;
  params.Load("");
  TServiceLogic logic(*dispenser.Client(), registry.Loop(), params, &dispenser);
  logic.SetUserLevel(ulOrvaneService);
  logic.Open();
  ASSERT_TRUE(params.m_RetrievedAllParams);
  TQivParameter& stir = *logic.Item(89, 2);
  const std::string wanted = stir.m_Value == "33" ? "34" : "33";
  ASSERT_TRUE(logic.Edit(stir, wanted));
  EXPECT_EQ(logic.Apply([](const std::string&) { return scYes; }).written, 1);
  int32_t back = 0;
  EXPECT_EQ(dispenser.Client()->CmdGetParameter(89, 2, back), E_OK);
  EXPECT_EQ(std::to_string(back), wanted);
  EXPECT_TRUE(Contains(root.Read("sim.par"), "89|2|" + wanted));
}

// Every value of the catalogue, plain entries and indexed items.
std::vector<const TQivParameter*> AllValues(const TQivParameters& params) {
  std::vector<const TQivParameter*> values;
  for (int i = 0; i < params.getCount(); ++i) {
    const TQivParameter* p = params.getItem(i);
    if (!p->IsIndex()) {
      values.push_back(p);
      continue;
    }
    for (int k = 0; k < p->IndexedItems().getCount(); ++k) values.push_back(p->IndexedItems().getItem(k));
  }
  return values;
}

// Opened right after registering, the pages take the values of the start-up download: no
// second pass over the line. Once a command went to the controller, they read it again.
TEST_F(ServiceLogicTest, OpenedRightAfterRegisteringReadsTheControllerOnce) {
  struct TCase {
    const char* name;
    bool commandBetween;
    bool readsAgain;
  };
  for (const TCase& c : {TCase{"right after registering", false, false}, TCase{"after a command", true, true}}) {
    TMubRoot caseRoot;
    TDispensers caseRegistry(loop.get());
    TScriptedChannel* line = nullptr;
    caseRegistry.SetChannelFactory([&](int, const std::string&) {
      auto channel = std::make_unique<TScriptedChannel>(*loop, caseRoot.File("sim.par"));
      line = channel.get();
      return channel;
    });
    ASSERT_EQ(caseRegistry.Init(caseRoot.Path()), 0);
    caseRoot.Config("demo.ini", "[MUB]\r\nComport=0\r\n");
    TDispenser& d = caseRegistry.DispenserByID(caseRegistry.AddDispenserByConfig("demo.ini"));
    loop->Advance(STARTUP_MS);
    // The first start downloads the parameters once, for the first-ever backup.
    ASSERT_TRUE(caseRoot.Exists("dispensers/demo_FIRST_EVER_BACKUP.par")) << c.name;
    if (c.commandBetween) d.Execute("GET_STATUS");
    const size_t before = line->Requests(CMD_GET_PARAMETER).size();
    TQivParameters caseParams;
    caseParams.Load("");
    TServiceLogic caseLogic(*d.Client(), *loop, caseParams, &d);
    caseLogic.Open();
    ASSERT_TRUE(caseParams.m_RetrievedAllParams) << c.name;
    const size_t reads = line->Requests(CMD_GET_PARAMETER).size() - before;
    // Either way every value is the controller's; the catalogue's entries that this board does
    // not have are FAILED (the download has no line for them, so they alone are asked).
    size_t refused = 0;
    for (const TQivParameter* p : AllValues(caseParams)) {
      int32_t value = -1;
      const bool has = d.Client()->CmdGetParameter(p->m_Id, p->m_Index, value) == E_OK;
      refused += !has;
      EXPECT_EQ(p->m_Value, has ? std::to_string(value) : "FAILED") << c.name << " " << p->m_Id << "|" << p->m_Index;
    }
    EXPECT_LT(refused, 10u);
    if (c.readsAgain)
      EXPECT_GT(reads, 300u) << c.name;
    else
      EXPECT_EQ(reads, refused) << c.name;
    // The download serves once: a second reading asks the controller.
    caseParams.RefreshParameters();
    const size_t again = line->Requests(CMD_GET_PARAMETER).size();
    caseLogic.ReadParameters();
    EXPECT_GT(line->Requests(CMD_GET_PARAMETER).size() - again, 300u) << c.name;
  }
}

// A line that loses or damages a few replies: every value is asked again until it arrives,
// and no cell shows FAILED.
TEST_F(ServiceLogicTest, FaultyLineFillsEveryValue) {
  dispenser->Execute("GET_STATUS");  // the start-up download no longer serves
  for (uint32_t seed : {1u, 2u, 3u}) {
    TQivDemoFaults faults;
    faults.dropRate = 0.02;
    faults.corruptRate = 0.02;
    faults.seed = seed;
    scripted->Controller().SetFaults(faults);
    params.RefreshParameters();
    const int retriesBefore = dispenser->Client()->RetryCount();
    logic->Open();
    ASSERT_TRUE(params.m_RetrievedAllParams) << seed;
    EXPECT_GT(dispenser->Client()->RetryCount(), retriesBefore) << seed;
    scripted->Controller().SetFaults({});
    const std::vector<const TQivParameter*> values = AllValues(params);
    EXPECT_GT(values.size(), 300u);
    // FAILED only where the controller answers that it has no such value.
    for (const TQivParameter* p : values) {
      int32_t value = -1;
      const bool has = dispenser->Client()->CmdGetParameter(p->m_Id, p->m_Index, value) == E_OK;
      EXPECT_EQ(p->m_Value, has ? std::to_string(value) : "FAILED") << seed << " " << p->m_Id << "|" << p->m_Index;
    }
    // Edits written on such a line arrive too.
    logic->SetUserLevel(ulOrvaneService);
    TQivParameter& stir = *logic->Item(89, 2);
    const std::string wanted = stir.m_Value == "33" ? "34" : "33";
    ASSERT_TRUE(logic->Edit(stir, wanted));
    scripted->Controller().SetFaults(faults);
    const TServiceApplyReport report = logic->Apply([](const std::string&) { return scYes; });
    scripted->Controller().SetFaults({});
    EXPECT_EQ(report.written, 1) << seed;
    EXPECT_EQ(std::to_string(Controller(89, 2)), wanted) << seed;
  }
}

// A controller that stops answering while the pages are read: its values are FAILED, and
// after two values in a row the rest is FAILED without their time-outs.
TEST_F(ServiceLogicTest, ControllerGoneWhileReadingFailsWithinABound) {
  logic->Open();
  ASSERT_TRUE(params.m_RetrievedAllParams);
  params.RefreshParameters();
  scripted->script[CMD_GET_PARAMETER] = std::deque<uint16_t>(1000, SCRIPT_SILENT);
  const size_t before = scripted->Requests(CMD_GET_PARAMETER).size();
  const int64_t start = loop->TickMs();
  EXPECT_TRUE(logic->ReadParameters());
  const int64_t perValue = (CLIENT_RETRY_TRIES - 1) * CLIENT_RETRY_REPLY_TIMEOUT + QIVBINARY_LONG_TIMEOUT + CLIENT_RETRY_TRIES;
  EXPECT_LE(loop->TickMs() - start, SERVICE_UNANSWERED_READS * perValue + 1000);
  EXPECT_EQ(scripted->Requests(CMD_GET_PARAMETER).size() - before, size_t(SERVICE_UNANSWERED_READS * CLIENT_RETRY_TRIES));
  for (const TQivParameter* p : AllValues(params)) EXPECT_EQ(p->m_Value, "FAILED") << p->m_Id << "|" << p->m_Index;
}

TEST_F(ServiceLogicTest, ScaleSearchStopsAtTheFirstTareOrRestores) {
  logic->Open();
  EXPECT_TRUE(logic->CrashFind());
  EXPECT_TRUE(StatusSeen("Scale Found:1, 1200, 6, 0, 0."));
  EXPECT_EQ(Controller(PAR_SCALE_TYPE), 1);
  EXPECT_EQ(Controller(PAR_SCALE_TYPE + 1), 1200);
  // No combination tares: every one is tried in order (shorter choice lists keep it quick),
  // then the settings before are written back.
  logic->Find(PAR_SCALE_TYPE)->m_EnumString = "\"None\",\"Mettler\"";
  logic->Find(PAR_SCALE_TYPE + 1)->m_EnumString = "\"1200\",\"19200\"";
  logic->Find(PAR_SCALE_TYPE + 2)->m_EnumString = "\"6\",\"8\"";
  logic->Find(PAR_SCALE_TYPE + 4)->m_EnumString = "\"None\",\"Even\"";
  int32_t kept[5];
  for (int k = 0; k < 5; ++k) {
    dispenser->Client()->CmdSetParameter(PAR_SCALE_TYPE + k, 0, k == 1 ? 9600 : k == 2 ? 7 : 1);
    kept[k] = Controller(PAR_SCALE_TYPE + k);
  }
  const int combinations = 1 * 2 * 2 * 3 * 2;
  scripted->script[CMD_SCALE_TARE] = std::deque<uint16_t>(combinations, E_SCALE_COMM_TIMEOUT);
  status.clear();
  EXPECT_FALSE(logic->CrashFind());
  EXPECT_EQ(scripted->script[CMD_SCALE_TARE].size(), 0u);
  EXPECT_EQ(scripted->Requests(CMD_SCALE_TARE).size(), size_t(1 + combinations));
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(), "Scale:1, 19200, 8, 2, 1.");
  for (int k = 0; k < 5; ++k) EXPECT_EQ(Controller(PAR_SCALE_TYPE + k), kept[k]) << k;
}

TEST(ServiceLogicText, VersionsAndErrorList) {
  EXPECT_EQ(TServiceLogic::VersionText(10601), "1.06.01");
  EXPECT_EQ(TServiceLogic::VersionText(20007), "2.00.07");
  const auto rows = TServiceLogic::ErrorList();
  ASSERT_EQ(rows.size(), 66u);
  EXPECT_EQ(rows.back().first, 65);
  EXPECT_EQ(rows.back().second, "E_TOO_FEW_STEPS");
  EXPECT_EQ(rows.front().second, "E_OK");
}

}  // namespace
