// Library binding and command channel against the scripted device library, on the manual
// event loop (no real waiting).
#include "QivMubWrapper.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ErrorOutcome.h"
#include "EventLoop.h"
#include "InterfaceCodes.h"
#include "ORVANE_PROTOCOL.h"
#include "common/TempDir.h"
#include "scriptedmub/ScriptedMubControl.h"

namespace {

using Strings = std::vector<std::string>;

// Process command text whose first field is command number 16; the loop tests send it as the real
// command and key its scripted answer by this exact text.
const std::string STROKE = "16|1|1500|2500|2500|0|0";

// Each test gets a fresh scripted library and a wrapper bound to the same library file. Members
// are destroyed in reverse order, so comm goes before mub, and the unregistering done by the
// wrapper's destructor is still recorded by the scripted control.
class MubWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mub = std::make_unique<TScriptedMub>(SCRIPTED_MUB_FILE);
    // The installation root reaches the library's Init call, as InitializeLoadsAndBinds checks.
    // The manual loop lets polling and time limits advance TickMs without real waiting.
    comm = std::make_unique<TMubCommunication>(SCRIPTED_MUB_FILE, root.Path(), loop);
  }
  // A channel with a registered dispenser; the registration exchange is not in Sent().
  int Connect() {
    // Initialize must come before RegisterDispenser. The scripted library hands out id 1, which
    // later tests see in "UnregisterDispenser(1)" and in the observer's "1:".
    comm->Initialize();
    const int id = comm->RegisterDispenser("demo.ini");
    // Clearing after registration leaves Sent() holding only the commands a test issues itself.
    mub->ClearSent();
    return id;
  }

  TTempDir root;
  TManualEventLoop loop;
  std::unique_ptr<TScriptedMub> mub;
  std::unique_ptr<TMubCommunication> comm;
};

// ---------------------------------------------------------------- tokenizer / parsing

TEST(MubTokenTest, SplitsTrimsAndFillsEmptyFields) {
  // GetToken removes one '|'-separated field from the front of the line and trims spaces. An empty
  // field comes back as "0": " 16 | |x" yields "16", "0", "x" and leaves the line empty.
  std::string line = " 16 | |x";
  EXPECT_EQ(TMubCommunication::GetToken(line), "16");
  EXPECT_EQ(TMubCommunication::GetToken(line), "0");
  EXPECT_EQ(TMubCommunication::GetToken(line), "x");
  EXPECT_EQ(line, "");
  std::string trailing = "16|0|";
  TMubCommunication::GetToken(trailing);
  TMubCommunication::GetToken(trailing);
  // "16|0|" after two calls still holds "0", so the Params of "16|0|" in ParsesAnswers is {"0"}.
  EXPECT_EQ(trailing, "0");  // the trailing separator leaves one more field
}

// One answer text and the command number, result code and parameter list the wrapper must read
// from it.
struct TParseCase {
  const char* answer;
  int command;
  int result;
  Strings params;
};

TEST_F(MubWrapperTest, ParsesAnswers) {
  // INT_MAX marks a field that is not a readable int, whether text or out of range. A negative
  // result is kept as is, 65534 is read as 11, and an answer with no separator that is not a
  // number keeps the sent command 3 with E_MUB_GENERAL_EXCEPTION.
  const TParseCase cases[] = {
      {"16|0|", 16, 0, {"0"}},
      {"8|0|12|4096", 8, 0, {"12", "4096"}},
      {"3|1", 3, 1, {}},
      {" 4 | 0 | 17 ", 4, 0, {"17"}},
      {"4|0||5", 4, 0, {"0", "5"}},
      {"GET_STATUS|0", INT_MAX, 0, {}},
      {"3|abc", 3, INT_MAX, {}},
      {"3|99999999999", 3, INT_MAX, {}},
      {"3|-2", 3, -2, {}},
      {"3|65534", 3, 11, {}},  // the packet layer's time-out
      {"E_FAILED", 3, E_MUB_GENERAL_EXCEPTION, {}},
  };
  const int id = Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Under the key "*" the queued answer goes to whatever text is sent next, here "3".
    mub->Queue("*", c.answer);
    // The plain ExecuteDispenser only records the parse in LastCommand, LastResult and Params, so
    // each case is checked without an exception.
    comm->ExecuteDispenser(id, "3");
    EXPECT_EQ(comm->LastCommand(), c.command);
    EXPECT_EQ(comm->LastResult(), c.result);
    EXPECT_EQ(comm->Params(), c.params);
  }
}

TEST_F(MubWrapperTest, FirstEchoIsATimeOutLaterEchoesParse) {
  const int id = Connect();
  // Queued as the answer is the stroke text itself. The first such echo is read as command 16 with
  // E_COMM_TIMEOUT and no parameters, while a later bare "3" is command 3 with result 0.
  mub->Queue("*", STROKE.c_str());
  comm->ExecuteDispenser(id, STROKE);
  EXPECT_EQ(comm->LastCommand(), 16);
  EXPECT_EQ(comm->LastResult(), E_COMM_TIMEOUT);
  EXPECT_TRUE(comm->Params().empty());

  mub->Queue("*", "3");
  comm->ExecuteDispenser(id, "3");
  EXPECT_EQ(comm->LastCommand(), 3);
  EXPECT_EQ(comm->LastResult(), 0);
}

TEST_F(MubWrapperTest, LibraryFailureIsNeverSuccess) {
  const int id = Connect();
  // "<NULL>" makes the scripted Execute return no answer. This becomes E_MUB_GENERAL_EXCEPTION,
  // and the handled variant raises it in the Config family.
  mub->Queue("*", "<NULL>");  // Execute returns no answer at all
  comm->ExecuteDispenser(id, "3");
  EXPECT_EQ(comm->LastResult(), E_MUB_GENERAL_EXCEPTION);
  mub->Queue("*", "<NULL>");
  // Outcome runs the call and returns the family and code of what it threw; "none" means nothing
  // was thrown.
  EXPECT_EQ(Outcome([&] { comm->ExecuteDispenserHandled(id, "3"); }),
            std::make_pair(std::string("Config"), E_MUB_GENERAL_EXCEPTION));
}

// ---------------------------------------------------------------- result handling

struct THandledCase {
  const char* answer;
  const char* outcome;  // "done", "busy" or the exception family
  int code;
};

TEST_F(MubWrapperTest, MapsResultCodes) {
  // Only 0 returns true. 1 and 13 return false without throwing, 64 goes to NotStop, and 2, 11 and
  // 65 go to Command. Both 65534 and 110 end as code 11, in different families.
  const THandledCase cases[] = {
      {"3|0", "done", 0},          {"3|1", "busy", 0},
      {"3|13", "busy", 0},         {"3|11", "Command", 11},
      {"3|65534", "Command", 11},  {"3|64", "NotStop", 64},
      {"3|2", "Command", 2},       {"3|65", "Command", 65},
      {"3|66", "Config", 66},      {"3|110", "Config", 11},
      {"3|30001", "Config", 30001}, {"3|x", "Config", INT_MAX},
  };
  const int id = Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    mub->Queue("*", c.answer);
    bool done = false;
    // When nothing is thrown, the return value decides the row: true is "done", false is "busy".
    auto [family, code] = Outcome([&] { done = comm->ExecuteDispenserHandled(id, "3"); });
    if (family == "none") {
      EXPECT_EQ(done ? "done" : "busy", std::string(c.outcome));
    } else {
      EXPECT_EQ(family, c.outcome);
      EXPECT_EQ(code, c.code);
    }
  }
}

TEST_F(MubWrapperTest, TimeOutHookRetriesOrAborts) {
  const int id = Connect();
  int asked = 0;
  // The hook is called with abort preset to true. Clearing it makes the wrapper send the same
  // command text again, and leaving it set ends the call.
  comm->SetOnCommTimeOut([&](bool& abort) {
    EXPECT_TRUE(abort);
    if (++asked == 1) abort = false;  // first time: try again
  });
  // Retry: the same command text goes out again and succeeds.
  mub->Queue("*", "13|11");
  mub->Queue("*", "13|0");
  // Result 11 triggers the hook. After the retry the second queued answer "13|0" is success, so
  // the text went out twice.
  EXPECT_TRUE(comm->ExecuteDispenserHandled(id, "13|1"));
  EXPECT_EQ(mub->Sent(), (Strings{"13|1", "13|1"}));
  // Leaving the flag set aborts and clears it.
  mub->Queue("*", "13|11");
  // With the flag left set, the call throws P_USER_ABORTED and clears Abort(), so the next command
  // is not aborted too.
  EXPECT_EQ(Outcome([&] { comm->ExecuteDispenserHandled(id, "13|1"); }),
            std::make_pair(std::string("Abort"), P_USER_ABORTED));
  EXPECT_FALSE(comm->Abort());
  EXPECT_EQ(asked, 2);
}

TEST_F(MubWrapperTest, AbortOutsideLoopRaisesAfterTheExchange) {
  const int id = Connect();
  // A pending abort does not stop the exchange. "3" is still sent and answered, and only
  // afterwards is the abort thrown and the flag cleared.
  comm->SetAbort(true);
  EXPECT_EQ(Outcome([&] { comm->ExecuteDispenserHandled(id, "3"); }),
            std::make_pair(std::string("Abort"), P_USER_ABORTED));
  EXPECT_FALSE(comm->Abort());
  EXPECT_EQ(mub->Sent(), (Strings{"3"}));
}

// ---------------------------------------------------------------- processing loop

TEST_F(MubWrapperTest, PollsStatusEvery25MsUntilDone) {
  const int id = Connect();
  // The process command goes out once and its reply is busy. Polling with "3" then goes on, one
  // C_StatusPollMs wait before each poll: busy at one period, done at two, hence two periods on
  // the clock.
  mub->Queue(STROKE.c_str(), "16|1");
  mub->Queue("3", "3|1");
  mub->Queue("3", "3|0");
  const int64_t start = loop.TickMs();
  comm->ExecuteProcessCommand(id, STROKE);
  EXPECT_EQ(mub->Sent(), (Strings{STROKE, "3", "3"}));
  EXPECT_EQ(loop.TickMs() - start, 2 * TMubCommunication::C_StatusPollMs);
  EXPECT_FALSE(comm->Processing());
}

TEST_F(MubWrapperTest, GivesUpAfter120Seconds) {
  const int id = Connect();
  // With every status poll answered busy, the loop ends only by its time limit.
  mub->SetDefault("3", "3|1");
  mub->Queue(STROKE.c_str(), "16|1");
  const int64_t start = loop.TickMs();
  EXPECT_EQ(Outcome([&] { comm->ExecuteProcessCommand(id, STROKE); }),
            std::make_pair(std::string("Command"), int(E_COMM_TIMEOUT)));
  const int64_t waited = loop.TickMs() - start;
  // The limit is passed by more than 120000 ms, with an overshoot of at most two poll periods. The
  // error is Command E_COMM_TIMEOUT, and only status polls follow the first send.
  EXPECT_GT(waited, 120000);
  EXPECT_LE(waited, 120000 + 2 * TMubCommunication::C_StatusPollMs);
  EXPECT_FALSE(comm->Processing());
  EXPECT_EQ(mub->Sent().front(), STROKE);  // the real command went out once only
  EXPECT_EQ(mub->Sent()[1], "3");
}

TEST_F(MubWrapperTest, AbortDuringLoopIsHonouredWhenItEnds) {
  const int id = Connect();
  mub->Queue(STROKE.c_str(), "16|1");
  // Ten busy replies and then done: one process command plus eleven polls gives the twelve sent
  // texts.
  for (int i = 0; i < 10; ++i) mub->Queue("3", "3|1");
  mub->Queue("3", "3|0");
  // The operator presses Abort while the machine works.
  loop.StartTimer(100, [&] { comm->SetAbort(true); });
  EXPECT_EQ(Outcome([&] { comm->ExecuteProcessCommand(id, STROKE); }),
            std::make_pair(std::string("Abort"), P_USER_ABORTED));
  EXPECT_EQ(mub->Sent().size(), 12u);  // polling went on until the machine was done
  EXPECT_FALSE(comm->Abort());
  EXPECT_FALSE(comm->Processing());
}

TEST_F(MubWrapperTest, AbortAtTheTimeLimitWinsOverTheTimeOut) {
  const int id = Connect();
  mub->SetDefault("3", "3|1");
  mub->Queue(STROKE.c_str(), "16|1");
  // Abort set at 60000 ms is still pending when the 120-second limit is reached, and it is
  // reported instead of E_COMM_TIMEOUT.
  loop.StartTimer(60000, [&] { comm->SetAbort(true); });
  EXPECT_EQ(Outcome([&] { comm->ExecuteProcessCommand(id, STROKE); }),
            std::make_pair(std::string("Abort"), P_USER_ABORTED));
}

TEST_F(MubWrapperTest, TimeOutInsideLoopAsksHookAndKeepsPolling) {
  const int id = Connect();
  int asked = 0;
  comm->SetOnCommTimeOut([&](bool& abort) {
    ++asked;
    abort = false;
  });
  mub->Queue(STROKE.c_str(), "16|1");
  // A status poll answered with 11 calls the hook. Its cleared abort makes the loop poll again
  // rather than resend the process command.
  mub->Queue("3", "3|11");
  mub->Queue("3", "3|0");
  comm->ExecuteProcessCommand(id, STROKE);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(mub->Sent(), (Strings{STROKE, "3", "3"}));
}

TEST_F(MubWrapperTest, EmergencyStopEndsTheLoop) {
  const int id = Connect();
  mub->Queue(STROKE.c_str(), "16|1");
  // Result 64 from a status poll ends the loop with NotStop E_STOP_SWITCH, and Processing() is
  // cleared.
  mub->Queue("3", "3|64");
  EXPECT_EQ(Outcome([&] { comm->ExecuteProcessCommand(id, STROKE); }),
            std::make_pair(std::string("NotStop"), int(E_STOP_SWITCH)));
  EXPECT_FALSE(comm->Processing());
}

// ---------------------------------------------------------------- loading and registering

TEST_F(MubWrapperTest, InitializeLoadsAndBinds) {
  mub->SetVersion(20007);
  comm->Initialize();
  EXPECT_TRUE(comm->Initialized());
  EXPECT_EQ(comm->MubVersion(), 20007);
  // Initialize passes the installation root to Init once and reads the version from the library.
  EXPECT_EQ(mub->Calls(), (Strings{"Init(" + root.Path() + ")"}));
  comm->Initialize();  // a second call does nothing
  EXPECT_EQ(mub->Calls().size(), 1u);
}

TEST_F(MubWrapperTest, InitializeFailuresAreConfigErrorsAndUnload) {
  {
    // A missing file and a file that is not a library both fail as Config E_MUB_INIT_EXCEPTION and
    // leave nothing loaded.
    TMubCommunication missing(root.File("nothere.so"), root.Path(), loop);
    EXPECT_EQ(Outcome([&] { missing.Initialize(); }),
              std::make_pair(std::string("Config"), E_MUB_INIT_EXCEPTION));
    EXPECT_FALSE(missing.Loaded());
  }
  {
    TTempDir::Write(root.File("junk.so"), "not a library");
    TMubCommunication junk(root.File("junk.so"), root.Path(), loop);
    EXPECT_EQ(Outcome([&] { junk.Initialize(); }),
              std::make_pair(std::string("Config"), E_MUB_INIT_EXCEPTION));
    EXPECT_FALSE(junk.Loaded());
  }
  // A nonzero Init result also unloads the library, so a later Initialize loads and calls Init
  // again.
  mub->SetInitResult(30001);
  EXPECT_EQ(Outcome([&] { comm->Initialize(); }),
            std::make_pair(std::string("Config"), E_MUB_INIT_EXCEPTION));
  EXPECT_FALSE(comm->Initialized());
  EXPECT_FALSE(comm->Loaded());
  // The next attempt starts afresh.
  mub->SetInitResult(0);
  comm->Initialize();
  EXPECT_TRUE(comm->Initialized());
}

TEST_F(MubWrapperTest, RegisterResults) {
  comm->Initialize();
  // Each pair is a register result and the Config code thrown for it. Zero is a failure too, with
  // the same code as -3.
  const std::pair<int, int> failures[] = {{-1, 11}, {-3, 30002}, {30005, 30005}, {0, 30002}};
  for (auto [result, code] : failures) {
    SCOPED_TRACE(result);
    mub->SetRegisterResult(result);
    EXPECT_EQ(Outcome([&] { comm->RegisterDispenser("demo.ini"); }),
              std::make_pair(std::string("Config"), code));
    EXPECT_EQ(comm->DispenserID(), 0);
    EXPECT_TRUE(comm->Initialized());  // the library stays loaded
  }
  mub->SetRegisterResult(7);
  EXPECT_EQ(comm->RegisterDispenser("demo.ini"), 7);
  // Registering while a dispenser is still registered throws.
  EXPECT_THROW(comm->RegisterDispenser("demo.ini"), std::runtime_error);
  int id = 7;
  // UnregisterDispenser calls the export with the registered id and sets the caller's variable to
  // 0.
  comm->UnregisterDispenser(id);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(comm->DispenserID(), 0);
  EXPECT_EQ(mub->Calls().back(), "UnregisterDispenser(7)");
  // Nothing registered: the export is not called, the id still ends at 0.
  id = 5;
  // With nothing registered the export is not called, so the last call is still the earlier
  // unregister, yet the caller's id is set to 0.
  comm->UnregisterDispenser(id);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(mub->Calls().back(), "UnregisterDispenser(7)");
}

TEST_F(MubWrapperTest, DestroyingUnregistersAndUnloads) {
  Connect();
  // Destroying the wrapper unregisters dispenser 1 through the library.
  comm.reset();
  EXPECT_EQ(mub->Calls().back(), "UnregisterDispenser(1)");
}

TEST_F(MubWrapperTest, ExecuteChecksTheIdAndTellsTheObserver) {
  const int id = Connect();
  // An id that is not the registered one throws before anything is sent.
  EXPECT_THROW(comm->ExecuteCommand(id + 1, "3"), std::runtime_error);
  EXPECT_TRUE(mub->Sent().empty());

  Strings seen;
  // After each command the observer gets the wrapper, the dispenser id, the command text and the
  // raw answer.
  comm->SetOnExecuteCommand([&](TMubWrapper&, int n, const std::string& c, const std::string& r) {
    seen.push_back(std::to_string(n) + ":" + c + "=" + r);
    // ExecuteCommand still returns the answer, so an EDispenserCommand from the observer does not
    // reach the caller.
    throw EDispenserCommand(2);  // an observer's command error does not reach the caller
  });
  mub->Queue("*", "GET_INFO|0|1|5");
  EXPECT_EQ(comm->ExecuteCommand(id, "GET_INFO|0"), "GET_INFO|0|1|5");
  EXPECT_EQ(seen, (Strings{"1:GET_INFO|0=GET_INFO|0|1|5"}));
}

TEST_F(MubWrapperTest, ServiceWindowPassesTheLevel) {
  const int id = Connect();
  mub->SetServiceResult(2);
  // The result comes from the library, and the registered id and the level pass through as given.
  // Id 0 is refused with runtime_error.
  EXPECT_EQ(comm->ShowServiceWindow(id, 4), 2);
  EXPECT_EQ(mub->Calls().back(), "ShowServiceWindow(1,4)");
  EXPECT_THROW(comm->ShowServiceWindow(0, 4), std::runtime_error);
}

}  // namespace
