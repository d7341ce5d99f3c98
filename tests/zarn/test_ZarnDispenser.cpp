// The dispenser facade: machine actions against the scripted device library (exact command
// lines, timing on the manual event loop), and end to end against libmub.so on its
// simulated controller (port 0).
#include "Dispenser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ErrorOutcome.h"
#include "EventLoop.h"
#include "InterfaceCodes.h"
#include "ORVANE_PROTOCOL.h"
#include "QIV/scriptedmub/ScriptedMubControl.h"
#include "TestInstallation.h"
#include "common/TempDir.h"
#include "uDispenserConfiguration.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// Command lines the scripted library records, in order, at the start of each automatic-task
// disable round; the tests append the lines that follow in that round ("6|3", "4|105|0") with
// Concat, so a change to the round shows in every test that uses it.
const Strings AUTOTASK_TRACE = {"GET_STATUS",          "GET_INFO|4",          "GET_AUTOTASK_STATE",
                                "GET_PARAMETER|995|0", "GET_PARAMETER|996|0", "DISABLE_AUTOTASKS|2"};

// A dispenser file of `count` canisters whose pumps are not set up.
std::string WriteDispenserFile(const TTempDir& dir, int count) {
  // For count 2 the text is "[canisters]\nCount=2\n[colorant_1]\nCode=C1\nName=Colorant
  // 1\n[colorant_2]\nCode=C2\nName=Colorant 2\n"; numbering starts at 1, so FindByID(1..count)
  // finds every canister.
  std::string text = "[canisters]\nCount=" + std::to_string(count) + "\n";
  for (int i = 1; i <= count; ++i)
    text += "[colorant_" + std::to_string(i) + "]\nCode=C" + std::to_string(i) + "\nName=Colorant " +
            std::to_string(i) + "\n";
  // The file lives in the fixture's own temporary folder, so the path differs per test; that is
  // why the expected "RegisterDispenser(...)" call is built from the returned path and not a fixed
  // name.
  const std::string path = dir.File("machine.ini");
  TTempDir::Write(path, text);
  // Levels present, so that reading the list writes nothing back.
  std::string levels;
  // One "[canister_i]" section per colorant, with the same numbering as above, so each canister in
  // the list has a level entry.
  for (int i = 1; i <= count; ++i) levels += "[canister_" + std::to_string(i) + "]\nAmount=0\n";
  TTempDir::Write(dir.File("machine.levels"), levels);
  return path;
}

// Runs f and returns the what() text of a std::exception it throws, or "" when it returns
// normally, so comparing against a message also fails when nothing is thrown; other exception
// types are not caught and end the test.
template <typename F>
std::string ErrorText(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Counts exact whole-line matches, used to check how often a command line was sent (for example
// the retries of a parameter read).
long Count(const Strings& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

// Joins the parts in the given order; Concat({{"6|2", "1|1"}, round, round}) with an 8-line round
// gives 2 + 8 + 8 = 18 lines.
Strings Concat(std::initializer_list<Strings> parts) {
  Strings out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ======================================================= against the scripted library

class DispenserScriptedTest : public ::testing::Test {
 protected:
  // The same count is written to the dispenser file and scripted as the controller's canister and
  // pump counts, so a plain set-up has no mismatch; tests that want one call ScriptController
  // again with other numbers.
  static constexpr int CANISTERS = 10;

  // Order matters: the message folder is set before anything can report, the scripted library
  // exists before the dispenser is pointed at it, and its default replies are in place before any
  // test calls Initialize.
  void SetUp() override {
    const char* src = std::getenv("ZARN_SOURCE_DIR");
    // A fatal assertion here ends SetUp, and gtest then does not run the test body.
    ASSERT_NE(src, nullptr);
    SetErrorMessagesBaseDir(std::string(src) + "/examples/root/Config/Errormessages/");
    mub = std::make_unique<TScriptedMub>(SCRIPTED_MUB_FILE);
    file = WriteDispenserFile(dir, CANISTERS);
    disp = std::make_unique<TDispenser>(file, loop);
    // The temporary folder is passed as the library's folder; the first recorded library call is
    // therefore "Init(<that folder>)".
    disp->SetMubLocation(SCRIPTED_MUB_FILE, dir.Path());
    ScriptController(CANISTERS, CANISTERS);
  }
  // Default replies stay until replaced by SetDefault; as the tests show, replies given with Queue
  // are used first, one per send, before the default applies again. The canister count answers
  // "4|80|0" and the pump count answers "4|59|0": ScriptController(8, 8) only warns, while
  // ScriptController(8, 6) stops initialisation.
  void ScriptController(int canisters, int pumps) {
    mub->SetDefault("4|110|0", "4|0|65545");  // table position + one stirring motor + no table motor
    mub->SetDefault("4|80|0", ("4|0|" + std::to_string(canisters)).c_str());
    mub->SetDefault("4|59|0", ("4|0|" + std::to_string(pumps)).c_str());
    mub->SetDefault("4|117|0", "4|0|4800");
    mub->SetDefault("4|105|0", "4|0|10");
    mub->SetDefault("6|2", "6|0|0");
  }
  // A registered dispenser without running the whole initialisation.
  void Connect() {
    disp->Initialize();
    mub->ClearSent();
  }
  // The message folder is global state set in SetUp; clearing it keeps it from carrying over into
  // the next test.
  void TearDown() override { SetErrorMessagesBaseDir(""); }
  // Filled only by tests that install a message callback; the text part is left empty and just the
  // codes are compared.
  std::vector<std::pair<int, std::string>> messages;

  // Members are destroyed in reverse order of declaration: the dispenser goes first, then the
  // scripted library, the event loop and last the temporary folder it used.
  TTempDir dir;
  // Time on this loop moves only when the test calls Advance or when the dispenser waits on it, so
  // tick differences measured in the tests are exact.
  TManualEventLoop loop;
  std::unique_ptr<TScriptedMub> mub;
  std::string file;
  std::unique_ptr<TDispenser> disp;
};

TEST_F(DispenserScriptedTest, InitializeRegistersReadsTheControllerAndResets) {
  Strings infos;
  disp->SetOnInfo([&](const std::string& s) { infos.push_back(s); });
  disp->SetOnMessage([&](int code, const TFormatArgs&) { messages.push_back({code, ""}); });
  // The start-up reads four parameters ("4|110|0", "4|80|0", "4|59|0", "4|117|0"); the "4|105|0"
  // default is not read here, only by the automatic-task disable round.
  disp->Initialize();

  EXPECT_TRUE(disp->Initialized());
  EXPECT_EQ(disp->DispenserId(), 1);
  EXPECT_EQ(mub->Calls(), (Strings{"Init(" + dir.Path() + ")", "RegisterDispenser(" + file + ")"}));
  // The sequence ends with "1|0", the reset whose failure stops initialisation in
  // ResetTimeOutStopsInitialisationOtherErrorsReboot.
  EXPECT_EQ(mub->Sent(), (Strings{"4|110|0", "4|80|0", "4|59|0", "4|117|0", "23|1", "23|0", "6|2", "1|0"}));
  EXPECT_EQ(disp->Configuration().Features(), 65545);
  EXPECT_EQ(disp->Configuration().DispenserType(), dtQS_PCS);
  EXPECT_TRUE(messages.empty());
  // Pumps that the file leaves unusable get their defaults and the controller's stroke limit.
  TPump* pump = disp->Canisters()->FindByID(3)->Pump();
  EXPECT_TRUE(pump->IniValid());
  EXPECT_EQ(pump->MaxSteps(), 4800);
  // Five info texts; the second is not checked, and the last one is empty.
  ASSERT_EQ(infos.size(), 5u);
  EXPECT_EQ(infos[0], GetCodeDescription(P_STATUS_DISPENSER_INIT));
  EXPECT_EQ(infos[2], GetCodeDescription(P_STATUS_DISPENSER_RESET));
  EXPECT_EQ(infos[3], GetCodeDescription(P_STATUS_INITIALIZE_READY));
  EXPECT_EQ(infos[4], "");
}

TEST_F(DispenserScriptedTest, FeatureBits28To30AreNotPassedOn) {
  // 4026531840 is 0xF0000000, bits 28 to 31; of these only bit 31 comes through, giving
  // 0x80000000.
  mub->SetDefault("4|110|0", "4|0|4026531840");  // bits 28..31
  disp->Initialize();
  EXPECT_EQ(static_cast<uint32_t>(disp->Configuration().Features()), 0x80000000u);
}

TEST_F(DispenserScriptedTest, CanisterCountMismatchWarnsAndGoesOn) {
  ScriptController(8, 8);
  TFormatArgs args;
  int code = 0;
  disp->SetOnMessage([&](int c, const TFormatArgs& a) {
    code = c;
    args = a;
  });
  disp->Initialize();
  EXPECT_EQ(code, E_CANISTER_COUNT_DIFFERENT);
  ASSERT_EQ(args.size(), 2u);
  // The first argument is the count from the dispenser file (10), the second the controller's (8).
  EXPECT_EQ(std::get<int64_t>(args[0].Value()), 10);
  EXPECT_EQ(std::get<int64_t>(args[1].Value()), 8);
  EXPECT_TRUE(disp->Initialized());
}

TEST_F(DispenserScriptedTest, PumpCountMismatchStops) {
  ScriptController(8, 6);
  // Outcome yields the error's category and code; a pump mismatch is fatal, and the controller is
  // never reset ("1|0" is not sent).
  EXPECT_EQ(Outcome([&] { disp->Initialize(); }), std::make_pair(std::string("Config"), E_CONFIG_ERROR));
  EXPECT_FALSE(disp->Initialized());
  EXPECT_EQ(Count(mub->Sent(), "1|0"), 0);
}

TEST_F(DispenserScriptedTest, ParameterWithoutValueIsAnError) {
  // A reply without a value field fails with "Invalid Parameter Count", a value that is not an
  // integer fails parsing; Initialize is called again after the first failure, so a failed start
  // can be repeated.
  mub->SetDefault("4|117|0", "4|0");
  EXPECT_EQ(ErrorText([&] { disp->Initialize(); }), "Invalid Parameter Count");
  mub->SetDefault("4|117|0", "4|0|12x");
  EXPECT_EQ(ErrorText([&] { disp->Initialize(); }), "'12x' is not a valid integer value");
  EXPECT_FALSE(disp->Initialized());
}

TEST_F(DispenserScriptedTest, ParameterReadAnsweredBusyIsAskedAgain) {
  // Two busy replies and then a value: the read is sent three times and returns the value.
  Connect();
  // A reply the library could not read comes back as busy; the read is repeated.
  mub->Queue("4|43|0", "4|1");
  mub->Queue("4|43|0", "4|1");
  mub->Queue("4|43|0", "4|0|20107");
  EXPECT_EQ(disp->GetDCBVersion(), 20107);
  EXPECT_EQ(Count(mub->Sent(), "4|43|0"), 3);
  // A read that never gets a whole reply ends after a bounded number of tries.
  mub->ClearSent();
  // With busy as the default the read never succeeds; it stops after exactly PARAMETER_READ_TRIES
  // sends and raises the count error.
  mub->SetDefault("4|91|0", "4|1");
  EXPECT_EQ(ErrorText([&] { disp->HasScale(); }), "Invalid Parameter Count");
  EXPECT_EQ(Count(mub->Sent(), "4|91|0"), TDispenser::PARAMETER_READ_TRIES);
}

TEST_F(DispenserScriptedTest, ResetTimeOutStopsInitialisationOtherErrorsReboot) {
  // A reply of "1|11" to the reset is reported as a command timeout, and no reboot ("1|1")
  // follows.
  mub->Queue("1|0", "1|11");
  EXPECT_EQ(Outcome([&] { disp->Initialize(); }), std::make_pair(std::string("Command"), int(E_COMM_TIMEOUT)));
  EXPECT_FALSE(disp->Initialized());
  EXPECT_EQ(Count(mub->Sent(), "1|1"), 0);

  mub->ClearSent();
  // A failing "23|0" is not fatal: the dispenser reboots, and initialisation still completes.
  mub->Queue("23|0", "23|7");
  disp->Initialize();
  EXPECT_TRUE(disp->Initialized());
  EXPECT_EQ(mub->Sent().back(), "1|1");  // the reboot
}

TEST_F(DispenserScriptedTest, RebootRestoresTheAutoTaskStack) {
  Connect();
  // The stack read before the reboot answers 2, so after "1|1" two full disable rounds are sent to
  // restore that height, each ending with "6|3" and "4|105|0".
  mub->Queue("6|2", "6|0|2");
  disp->Reboot();
  const Strings round = Concat({AUTOTASK_TRACE, {"6|3", "4|105|0"}});
  EXPECT_EQ(mub->Sent(), Concat({{"6|2", "1|1"}, round, round}));
  EXPECT_TRUE(disp->AutoTaskTimerEnabled());
}

TEST_F(DispenserScriptedTest, FailedRebootDoesNotDisable) {
  Connect();
  mub->Queue("6|2", "6|0|2");
  // The controller answers the reboot with status 5; the command error carries that status, and no
  // restore round is sent.
  mub->Queue("1|1", "1|5");
  EXPECT_EQ(Outcome([&] { disp->Reboot(); }), std::make_pair(std::string("Command"), 5));
  EXPECT_EQ(mub->Sent(), (Strings{"6|2", "1|1"}));
}

TEST_F(DispenserScriptedTest, ResetKeepsTheStack) {
  Connect();
  // Unlike Reboot, Reset reads the stack but sends no disable rounds after "1|0".
  mub->Queue("6|2", "6|0|2");
  disp->Reset();
  EXPECT_EQ(mub->Sent(), (Strings{"6|2", "1|0"}));
}

TEST_F(DispenserScriptedTest, WatchTimerFollowsTheControllersLapseTime) {
  Connect();
  disp->DisableAutoTasks();
  EXPECT_EQ(mub->Sent(), Concat({AUTOTASK_TRACE, {"6|3", "4|105|0"}}));
  EXPECT_TRUE(disp->AutoTaskTimerEnabled());
  // Disabling starts the watch timer with this interval; the timer's stack reads below keep it
  // running while the stack is not empty.
  EXPECT_EQ(disp->AutoTaskTimerInterval(), 570000);

  // 30 s before the lapse the timer looks at the stack; it stays on while the stack holds.
  mub->ClearSent();
  mub->Queue("6|2", "6|0|1");
  loop.Advance(570000);
  EXPECT_EQ(mub->Sent(), (Strings{"6|2"}));
  EXPECT_TRUE(disp->AutoTaskTimerEnabled());
  mub->Queue("6|2", "6|0|0");
  // The stack now reads 0, so the timer stops itself; advancing further sends nothing.
  loop.Advance(570000);
  EXPECT_FALSE(disp->AutoTaskTimerEnabled());
  mub->ClearSent();
  loop.Advance(2 * 570000);
  EXPECT_TRUE(mub->Sent().empty());
}

TEST_F(DispenserScriptedTest, DisableFailureResetsAndTriesOnceMore) {
  Connect();
  // "6|3" fails with status 5: the stack is read, the controller reset, and "6|3" sent one more
  // time before the round goes on.
  mub->Queue("6|3", "6|5");
  disp->DisableAutoTasks();
  EXPECT_EQ(mub->Sent(), Concat({AUTOTASK_TRACE, {"6|3", "6|2", "1|0", "6|3", "4|105|0"}}));
}

TEST_F(DispenserScriptedTest, EnableAndSetStackHeight) {
  Connect();
  disp->EnableAutoTasks();
  EXPECT_EQ(mub->Sent(), (Strings{"6|1", "6|2"}));
  EXPECT_FALSE(disp->AutoTaskTimerEnabled());

  mub->ClearSent();
  mub->Queue("6|2", "6|0|3");
  // From a stack of 3 down to 1, the sent lines show two enables ("6|1"), each followed by a stack
  // read, after the first read; the timer stays off.
  disp->SetAutoTaskStackHeight(1, true);
  EXPECT_EQ(mub->Sent(), (Strings{"6|2", "6|1", "6|2", "6|1", "6|2"}));
  EXPECT_FALSE(disp->AutoTaskTimerEnabled());

  mub->ClearSent();
  mub->Queue("6|2", "6|0|1");
  // From 1 up to 2 with false: one full disable round, which starts the watch timer.
  disp->SetAutoTaskStackHeight(2, false);
  EXPECT_EQ(mub->Sent(), Concat({{"6|2"}, AUTOTASK_TRACE, {"6|3", "4|105|0"}}));
  EXPECT_TRUE(disp->AutoTaskTimerEnabled());
}

TEST_F(DispenserScriptedTest, StrokesEnterDispenseModeOnce) {
  Connect();
  const std::string stroke = "16|1|1500|2500|2500|0|0";
  // The first stroke enters dispense mode ("14"); each stroke is preceded by "GET_INFO|0"; "15" is
  // sent only by AfterDispense.
  disp->Dispense(stroke);
  disp->Dispense(stroke);
  EXPECT_TRUE(disp->InDispenseMode());
  disp->AfterDispense();
  EXPECT_FALSE(disp->InDispenseMode());
  EXPECT_EQ(mub->Sent(), (Strings{"14", "GET_INFO|0", stroke, "GET_INFO|0", stroke, "15"}));

  // A failing "after dispense" is answered with a reset.
  mub->ClearSent();
  mub->Queue("15", "15|5");
  disp->AfterDispense();
  EXPECT_EQ(mub->Sent(), (Strings{"15", "6|2", "1|0"}));
}

TEST_F(DispenserScriptedTest, TableMovesAndMissingCanisters) {
  Connect();
  TCanisters& list = *disp->Canisters();
  // As the expected lines show, the second field is the move kind (fill 2, dispense 1, clean 0,
  // stir 3), then the canister ID, then the move argument (MA_RIGHT 2, MA_LEFT 0, MA_FREE 1,
  // MA_LINEAR 3).
  disp->MoveTableToFillCanister(list.FindByID(7), MA_RIGHT);
  disp->MoveTableToDispenseCanister(list.FindByID(2), MA_LEFT);
  disp->MoveTableToCleanPump(list.FindByID(3), MA_FREE);
  disp->MoveTableToStirCanister(list.FindByID(4), MA_LINEAR);
  EXPECT_EQ(mub->Sent(), (Strings{"7|2|7|2|0", "7|1|2|0|0", "7|0|3|1|0", "7|3|4|3|0"}));
  EXPECT_EQ(ErrorText([&] { disp->MoveTableToDispenseCanister(nullptr, 0); }),
            "Canister not Assigned in MoveTableToDispenseCanister");
  EXPECT_EQ(ErrorText([&] { disp->MoveTableToStirCanister(nullptr, 0); }),
            "Canister not Assigned in MoveTableToFillCanister");
}

TEST_F(DispenserScriptedTest, SensorsAndTablePosition) {
  Connect();
  // 61 and 1 have the lowest bit set and read as true for sensor 1; 60 does not.
  mub->Queue("8|0", "8|0|0|61");
  EXPECT_TRUE(disp->CheckSensor(1));
  mub->Queue("8|0", "8|0|0|60");
  EXPECT_FALSE(disp->CheckSensor(1));
  // Short answers are asked again, three times at most.
  mub->Queue("8|0", "8|0|0");
  mub->Queue("8|0", "8|0|0|1");
  EXPECT_TRUE(disp->CheckSensor(1));
  mub->SetDefault("8|0", "8|0|0");
  EXPECT_EQ(ErrorText([&] { disp->CheckSensor(1); }), "Invalid Getinfo Parameters");

  mub->Queue("8|2", "8|0|12");
  EXPECT_EQ(disp->CurrentCanisterToFill(), 12);
}

TEST_F(DispenserScriptedTest, CanPlacedStopsAtTheFirstRoundWithoutCan) {
  Connect();
  // The can is seen in the first round and gone in the second, so CanPlaced stops after 2 of its 3
  // rounds: 2 executions and 2 × 200 = 400 ms.
  mub->Queue("8|0", "8|0|0|1");
  mub->Queue("8|0", "8|0|0|0");  // the can is gone during the second wait
  const int64_t start = loop.TickMs();
  EXPECT_FALSE(disp->CanPlaced(3, 200));
  EXPECT_EQ(mub->ExecuteCount(), 2);
  EXPECT_EQ(loop.TickMs() - start, 400);
  mub->SetDefault("8|0", "8|0|0|1");
  EXPECT_TRUE(disp->CanPlaced(3, 200));
}

TEST_F(DispenserScriptedTest, ScaleWithAndWithoutHardware) {
  Connect();
  // The scale parameter reads 0: with no callbacks, taring raises P_NO_SCALE_ATTACHED and weighing
  // fails; once callbacks are set they are used in place of the hardware.
  mub->SetDefault("4|91|0", "4|0|0");
  EXPECT_EQ(Outcome([&] { disp->ScaleTare(0); }), std::make_pair(std::string("Interface"), P_NO_SCALE_ATTACHED));
  EXPECT_EQ(ErrorText([&] { disp->ScaleWeigh(WT_SINGLE, 0); }), "NO SCALE");
  int tared = 0;
  disp->SetOnScaleTare([&] { ++tared; });
  disp->SetOnScaleWeigh([](int& w) { w = 777; });
  disp->ScaleTare(0);
  EXPECT_EQ(tared, 1);
  EXPECT_EQ(disp->ScaleWeigh(WT_SINGLE, 0), 777);

  // With a scale reported, taring sends "17" and does not call the tare callback (tared stays 1);
  // an average weighing waits its 1000 ms before the "18|0" read.
  mub->SetDefault("4|91|0", "4|0|1");
  mub->ClearSent();
  disp->ScaleTare(0);
  mub->Queue("18|0", "18|0|123456");
  const int64_t start = loop.TickMs();
  EXPECT_EQ(disp->ScaleWeigh(WT_AVERAGE, 1000), 123456);
  EXPECT_EQ(loop.TickMs() - start, 1000);
  EXPECT_EQ(tared, 1);
  EXPECT_EQ(mub->Sent(), (Strings{"4|91|0", "17", "4|91|0", "18|0"}));
  // 5000000000 is larger than INT_MAX, so converting the weight raises std::out_of_range.
  mub->Queue("18|0", "18|0|5000000000");
  EXPECT_THROW(disp->ScaleWeigh(WT_AVERAGE, 0), std::out_of_range);
}

TEST_F(DispenserScriptedTest, CleaningRunsItsTimeAndAlwaysStops) {
  Connect();
  // Two "still running" replies and then 0: the cleaning is started ("11|15"), stopped after its
  // 10 s ("11|0"), and polled three times with "12".
  mub->Queue("12", "12|0|2");
  mub->Queue("12", "12|0|2");
  mub->Queue("12", "12|0|0");
  const int64_t start = loop.TickMs();
  disp->TriggerCleaning(10);
  EXPECT_EQ(mub->Sent(), (Strings{"11|15", "11|0", "12", "12", "12"}));
  EXPECT_EQ(loop.TickMs() - start, 10000 + 2000 + 200);
}

TEST_F(DispenserScriptedTest, AbortDuringStirringStillStopsIt) {
  Connect();
  mub->SetDefault("12", "12|0|1");  // the controller keeps stirring: the watch gives up
  TEventLoop::TTimerId abortTimer = 0;
  // The timer stops itself, so Cancel is called once, 3000 ms into the stirring.
  abortTimer = loop.StartTimer(3000, [&] {
    disp->Cancel();
    loop.StopTimer(abortTimer);
  });
  const int64_t start = loop.TickMs();
  TCanister* canister = disp->Canisters()->FindByID(3);
  EXPECT_EQ(Outcome([&] { disp->TriggerStirring(canister, 15, 60); }),
            std::make_pair(std::string("Abort"), P_USER_ABORTED));
  // The abort is raised at the status check "3", yet the stirring is still stopped ("9|3|60|0")
  // and "12" polled; afterwards the abort flag is cleared.
  const Strings sent = mub->Sent();
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[0], "9|3|60|15");
  EXPECT_EQ(sent[1], "3");  // the status check that raised the abort
  EXPECT_EQ(sent[2], "9|3|60|0");
  EXPECT_EQ(sent[3], "12");
  EXPECT_LT(loop.TickMs() - start, 3000 + 100 + 2000 + 5000 + 200);
  EXPECT_FALSE(disp->GetAbort());
}

TEST_F(DispenserScriptedTest, StatusReadyAndParameters) {
  Connect();
  // A non-zero status reads as not ready; the next, default reply reads as ready.
  mub->Queue("3", "3|5");
  EXPECT_FALSE(disp->StatusReady());
  EXPECT_TRUE(disp->StatusReady());
  mub->Queue("4|43|0", "4|0|20107");
  EXPECT_EQ(disp->GetDCBVersion(), 20107);
  EXPECT_EQ(disp->GetMubVersion(), 10000);
  mub->Queue("4|7|0", "4|0|abc");
  EXPECT_EQ(ErrorText([&] { disp->getParameter(7, 0); }), "'abc' is not a valid integer value");
}

TEST_F(DispenserScriptedTest, NewDispenserFileUnregistersAndRereads) {
  Connect();
  TTempDir other;
  const std::string otherFile = WriteDispenserFile(other, 4);
  // Changing the file unregisters dispenser 1, drops the initialised and connected state, and
  // reads the new four-canister list at once.
  disp->SetDispenserFile(otherFile);
  EXPECT_FALSE(disp->Initialized());
  EXPECT_FALSE(disp->Connected());
  EXPECT_EQ(mub->Calls().back(), "UnregisterDispenser(1)");
  EXPECT_EQ(disp->Canisters()->Count(), 4);
}

TEST_F(DispenserScriptedTest, CircuitsStayAttachedToANewCanisterList) {
  // Canisters 3 and 4 both join circuit 7; the new list of 5 still holds both, so the circuit
  // keeps its 2 members.
  TTempDir::Write(dir.File("circuits.ini"), "[Circuits]\n3=7\n4=7\n");
  disp->SetCircuitFile(dir.File("circuits.ini"));
  ASSERT_EQ(disp->Canisters()->Circuits()->FindByID(7).size(), 2u);
  TTempDir other;
  disp->SetDispenserFile(WriteDispenserFile(other, 5));
  EXPECT_EQ(disp->Canisters()->Circuits()->FindByID(7).size(), 2u);
}

TEST_F(DispenserScriptedTest, LibraryThatDoesNotLoadLeavesNoChannel) {
  disp->SetMubLocation(dir.File("missing.so"), dir.Path());
  // A library that does not load leaves MubLoaded false, and pointing back at the scripted library
  // lets a later Initialize succeed.
  EXPECT_EQ(Outcome([&] { disp->Initialize(); }), std::make_pair(std::string("Config"), E_MUB_INIT_EXCEPTION));
  EXPECT_FALSE(disp->MubLoaded());
  disp->SetMubLocation(SCRIPTED_MUB_FILE, dir.Path());
  disp->Initialize();
  EXPECT_TRUE(disp->Initialized());
}

TEST_F(DispenserScriptedTest, UnloadUnregisters) {
  Connect();
  disp->UnloadMub();
  EXPECT_FALSE(disp->MubLoaded());
  EXPECT_FALSE(disp->Connected());
  EXPECT_EQ(mub->Calls().back(), "UnregisterDispenser(1)");
}

// ======================================================= against libmub.so (port 0)

// A demo installation in a scratch folder: the example root with the device library.
// The simulated controller inside libmub.so runs on the library's own clock (real time:
// a reboot takes seconds there), so the manager's status polls here pace with real time as
// they do in the program; everything timed on the manager's side is tested above.
class DispenserLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef REAL_MUB_FILE
    // GTEST_SKIP in SetUp marks the test skipped and its body does not run.
    GTEST_SKIP() << "libmub.so is not part of this build";
#else
    const char* src = std::getenv("ZARN_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    // The demo root is copied into the scratch folder so that everything the library and the
    // dispenser write stays there.
    CopyDemoRoot(src, root.Path());
    SetErrorMessagesBaseDir(root.File("Config/Errormessages/"));
    disp = std::make_unique<TDispenser>(root.File("dispensers/demo.ini"), loop);
    disp->SetMubLocation(REAL_MUB_FILE, root.Path());
    disp->SetCircuitFile(root.File("dispensers/ConfigCircuits.ini"));
#endif
  }
  void TearDown() override {
    // The dispenser is released first, while the message folder is still set, instead of after
    // TearDown with the other members.
    disp.reset();
    SetErrorMessagesBaseDir("");
  }

  TTempDir root;
  // The simulated controller keeps its parameter file in the current folder.
  TCurrentFolder cwd{root.Path()};
  TRealEventLoop loop;
  std::unique_ptr<TDispenser> disp;
};

TEST_F(DispenserLibraryTest, InitializeStrokeMoveAndRebootOnTheSimulatedController) {
  int messages = 0;
  disp->SetOnMessage([&](int, const TFormatArgs&) { ++messages; });
  disp->Initialize();
  EXPECT_TRUE(disp->Initialized());
  EXPECT_TRUE(disp->Connected());
  EXPECT_EQ(disp->GetMubVersion(), ZARN_VERSION_NUMBER);
  EXPECT_EQ(messages, 0);  // the demo file and the simulated board both have 18 canisters
  EXPECT_EQ(disp->Configuration().Sensors().CanisterCount, disp->Canisters()->Count());
  EXPECT_EQ(disp->Configuration().DispenserType(), dtQA);
  EXPECT_GT(disp->GetDCBVersion(), 0);
  EXPECT_EQ(disp->Canisters()->FindByID(1)->Pump()->MaxSteps(), 4800);
  EXPECT_TRUE(disp->StatusReady());

  // One stroke of canister 1, built by the model and run through the library.
  TCanister* canister = disp->Canisters()->FindByID(1);
  disp->Dispense(canister->DispenseColorant(UV_DISPENSE, 1000));
  EXPECT_EQ(disp->getLastResult(), 0);
  disp->AfterDispense();
  EXPECT_FALSE(disp->InDispenseMode());

  // A table move, read back from the controller.
  disp->MoveTableToDispenseCanister(disp->Canisters()->FindByID(5), MA_FREE);
  EXPECT_EQ(disp->CurrentPumpToDispense(), 5);
  EXPECT_TRUE(disp->CheckSensor(1));  // the simulated board reports a can

  // The automatic-task stack survives a reboot.
  const int before = disp->GetAutoTaskStackHeight();
  disp->DisableAutoTasks();
  disp->DisableAutoTasks();
  EXPECT_EQ(disp->GetAutoTaskStackHeight(), before + 2);
  EXPECT_TRUE(disp->AutoTaskTimerEnabled());
  try {
    disp->Reboot();
  } catch (const QivException& e) {
    FAIL() << "reboot: " << e.ErrorCode() << " " << e.what();
  }
  EXPECT_EQ(disp->GetAutoTaskStackHeight(), before + 2);
  // Lowering to 0 with true empties the stack and stops the watch timer.
  disp->SetAutoTaskStackHeight(0, true);
  EXPECT_EQ(disp->GetAutoTaskStackHeight(), 0);
  EXPECT_FALSE(disp->AutoTaskTimerEnabled());
}

}  // namespace
