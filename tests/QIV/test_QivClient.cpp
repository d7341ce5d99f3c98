// Name tables, the command client's waiting rules and the text executor, against a scripted
// controller and the simulated one, on the manual event loop.
#include <gtest/gtest.h>

#include <algorithm>

#include "EventLoop.h"
#include "FakeController.h"
#include "ORVANE_PRIVATE.h"
#include "QivAscii.h"
#include "QivClient.h"
#include "QivText.h"
#include "common/TempDir.h"

// ---- Name tables --------------------------------------------------------------------------

TEST(QivText, LooksUpCommandsByNameOrNumberCaseSensitively) {
  // Command lookup accepts the exact upper-case name or a decimal number; a name in another case
  // is not found and gives -1.
  EXPECT_EQ(TQivText::GetIdByCommand("GET_STATUS"), 3);
  EXPECT_EQ(TQivText::GetIdByCommand("7"), 7);
  EXPECT_EQ(TQivText::GetIdByCommand("get_status"), -1);
  EXPECT_EQ(TQivText::GetIdByCommand("SET_STRING"), 25);
  // Reverse lookup gives the name for a known id and falls back to the decimal text of the id for
  // an unknown one, as 60000 shows.
  EXPECT_EQ(TQivText::GetCommandById(CMD_DISPENSE_STROKE), "DISPENSE_STROKE");
  EXPECT_EQ(TQivText::GetCommandById(60000), "60000");
}

TEST(QivText, ParameterAndStringNames) {
  EXPECT_EQ(TQivText::GetParameterById(999), "999");
  // Identifier 81 has two names in the table, and both resolve forward to 81, as the next line
  // shows.
  EXPECT_EQ(TQivText::GetParameterById(81), "FILL_OFFSET_INNER");  // first entry wins
  EXPECT_EQ(TQivText::GetIdByParameter("FILL_OFFSET"), 81);
  EXPECT_EQ(TQivText::GetIdByParameter("PUMP_COUNT"), 59);
  // Names sharing a prefix, POINT_1 and POINT_10, resolve to their own ids, 1010 and 1029, so
  // neither lookup stops at the shorter name.
  EXPECT_EQ(TQivText::GetIdByParameter("UIB_CAL_POINT_10_AMOUNT"), 1029);
  EXPECT_EQ(TQivText::GetIdByParameter("UIB_CAL_POINT_1_STEPS"), 1010);
  EXPECT_EQ(TQivText::GetIdByParameter("NO_SUCH"), TEXT_INVALID_ID);
  EXPECT_EQ(TQivText::GetIdByParameter("PAR_PUMP_COUNT"), TEXT_INVALID_ID);  // names carry no prefix
  // Strings have a table of their own, and its names carry no STR_ prefix even though the code
  // constant for the same id does.
  EXPECT_EQ(TQivText::GetIdByString("UIB_SYSTEM_NAME"), 1000);
  EXPECT_EQ(TQivText::GetIdByString("STR_UIB_SYSTEM_NAME"), TEXT_INVALID_ID);
}

TEST(QivText, ErrorTableFollowsTheErrorCodes) {
  // The error table is dense: entry i has id i for every code below TEXT_ERR_ID_COUNT.
  for (int i = 0; i < TEXT_ERR_ID_COUNT; ++i) EXPECT_EQ(TEXT_ERRORS[i].id, i);
  EXPECT_EQ(TQivText::GetErrorById(E_PARAM_INDEX), "E_PARAM_INDEX");
  EXPECT_EQ(TQivText::GetErrorById(E_COMM_CHK), "E_COMM_CHK");
  EXPECT_EQ(TQivText::GetErrorById(E_TOO_FEW_STEPS), "E_TOO_FEW_STEPS");
  // The client's own link errors lie outside that dense range but are still named; an unnamed code
  // such as 66 comes back as its number.
  EXPECT_EQ(TQivText::GetErrorById(QIVBINARY_ERR_TIMEOUT), "QIVBINARY_ERR_TIMEOUT");
  EXPECT_EQ(TQivText::GetErrorById(QIVBINARY_ERR_EVENT), "QIVBINARY_ERR_EVENT");
  EXPECT_EQ(TQivText::GetErrorById(66), "66");
  // Every DCB parameter identifier has its name, in order.
  for (int id = FIRST_PAR_ID; id <= LAST_PAR_ID; ++id) EXPECT_EQ(TEXT_PARAMETERS[id - FIRST_PAR_ID].id, id);
}

TEST(QivText, GetTokenSplitsFieldsAndReadsEmptyOnesAsZero) {
  // Each call removes one field from the front of the line; "4|59|" yields "4", then "59", then
  // the empty field after the last bar reads as "0" and leaves the line empty.
  std::string line = "4|59|";
  EXPECT_EQ(TQivText::GetToken(line), "4");
  EXPECT_EQ(TQivText::GetToken(line), "59");
  EXPECT_EQ(TQivText::GetToken(line), "0");
  EXPECT_TRUE(line.empty());

  // Spaces around a field are trimmed.
  line = " GET_STATUS ";
  EXPECT_EQ(TQivText::GetToken(line), "GET_STATUS");
  EXPECT_TRUE(line.empty());

  // Each empty field before "x" reads as "0", so the third call is the first to return text.
  line = "||x";
  EXPECT_EQ(TQivText::GetToken(line), "0");
  EXPECT_EQ(TQivText::GetToken(line), "0");
  EXPECT_EQ(TQivText::GetToken(line), "x");
}

// ---- Client waiting rules ------------------------------------------------------------------

namespace {

// A controller that answers the first request busy and then `busyPolls` status requests
// busy before reporting the process finished; status requests listed in `silentPolls`
// (counted from 1) get no answer at all.
struct TBusyScript {
  int busyPolls = 0;
  std::vector<int> silentPolls;
  uint16_t finalError = E_OK;
  // Counts status requests, silent ones included, so a silent poll uses up one of the busy
  // answers.
  int polls = 0;
  // The last non-status command seen; every status reply names it as the process, not GET_STATUS.
  uint16_t process = 0;

  // Worked example with busyPolls 3: the command gets E_BUSY, polls 1 to 3 get E_BUSY, poll 4 gets
  // finalError with the value 42, giving four status requests.
  std::vector<uint8_t> operator()(const TFakeRequest& r) {
    if (r.command != CMD_GET_STATUS) {
      process = r.command;
      return TFakeController::Reply(r.command, E_BUSY);
    }
    ++polls;
    for (int silent : silentPolls)
      if (silent == polls) return {};
    if (polls <= busyPolls) return TFakeController::Reply(process, E_BUSY);
    return TFakeController::Reply(process, finalError, {42});
  }
};

// Manual-clock tick of each status request in send order, so gaps between polls can be measured.
std::vector<int64_t> StatusTicks(const TFakeController& c) {
  std::vector<int64_t> ticks;
  for (const TFakeRequest& r : c.Requests())
    if (r.command == CMD_GET_STATUS) ticks.push_back(r.tick);
  return ticks;
}

}  // namespace

TEST(QivClient, SetParameterPollsStatusEvery50msUntilNotBusy) {
  TManualEventLoop loop;
  TBusyScript script;
  script.busyPolls = 3;
  TFakeController controller(loop, std::ref(script));
  TQivClient client(controller, loop);
  // The first reply is busy, so the call keeps polling until the fourth status reply is no longer
  // busy.
  EXPECT_EQ(client.CmdSetParameter(PAR_AUTOCLEAN_TIME, 0, 20), E_OK);
  std::vector<int64_t> ticks = StatusTicks(controller);
  ASSERT_EQ(ticks.size(), 4u);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_EQ(ticks[i] - ticks[i - 1], CLIENT_SHORT_POLL_TIME);
  // The request carries the identifier, the index and the value in that order.
  EXPECT_EQ(controller.Requests()[0].params, (std::vector<int32_t>{PAR_AUTOCLEAN_TIME, 0, 20}));
  // The reply left readable is the final status, which names the finished process.
  EXPECT_EQ(client.GetCommand(), CMD_SET_PARAMETER);
}

TEST(QivClient, LinkErrorWhilePollingASetParameterEndsTheWait) {
  TManualEventLoop loop;
  TBusyScript script;
  // Poll 1 is busy and poll 2 gets no reply; for a set-parameter wait that single lost reply ends
  // the wait, so only two status requests go out.
  script.busyPolls = 5;
  script.silentPolls = {2};
  TFakeController controller(loop, std::ref(script));
  TQivClient client(controller, loop);
  EXPECT_EQ(client.CmdSetParameter(PAR_AUTOCLEAN_TIME, 0, 20), QIVBINARY_ERR_TIMEOUT);
  EXPECT_EQ(controller.Count(CMD_GET_STATUS), 2);
}

TEST(QivClient, OtherCommandsPollEvery250msAndForgiveOneLinkError) {
  struct TCase {
    std::vector<int> silent;
    uint16_t expected;
    int statusRequests;
  };
  // Trace with busyPolls 2: with no loss, polls 1 and 2 are busy and poll 3 finishes; with {2},
  // poll 2 is lost but forgiven and poll 3 (polls = 3 > 2) finishes; with {1, 2}, two losses in a
  // row end the wait with a time-out after two requests.
  for (const TCase& c : {TCase{{}, E_OK, 3}, TCase{{2}, E_OK, 3}, TCase{{1, 2}, QIVBINARY_ERR_TIMEOUT, 2}}) {
    TManualEventLoop loop;
    TBusyScript script;
    script.busyPolls = 2;
    script.silentPolls = c.silent;
    TFakeController controller(loop, std::ref(script));
    TQivClient client(controller, loop);
    EXPECT_EQ(client.CmdMoveValve(MV_OPEN), c.expected);
    EXPECT_EQ(controller.Count(CMD_GET_STATUS), c.statusRequests);
    std::vector<int64_t> ticks = StatusTicks(controller);
    // Spacing is checked only without losses, because a lost reply stretches its gap by the reply
    // time-out.
    if (c.silent.empty()) {
      for (size_t i = 1; i < ticks.size(); ++i) EXPECT_EQ(ticks[i] - ticks[i - 1], CLIENT_LONG_POLL_TIME);
    }
  }
}

TEST(QivClient, BusyResetPollsFiveTimes250msApartAndReportsBusy) {
  TManualEventLoop loop;
  TBusyScript script;
  // With 100 busy polls the process never finishes within the five polls a waiting reset allows,
  // so E_BUSY comes back.
  script.busyPolls = 100;
  TFakeController controller(loop, std::ref(script));
  TQivClient client(controller, loop);
  EXPECT_EQ(client.CmdReset(true, RT_INITIALIZE), E_BUSY);
  std::vector<int64_t> ticks = StatusTicks(controller);
  ASSERT_EQ(ticks.size(), 5u);
  // The first poll comes one long poll period after the reset request, not at once.
  EXPECT_EQ(ticks[0] - controller.Requests()[0].tick, CLIENT_LONG_POLL_TIME);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_EQ(ticks[i] - ticks[i - 1], CLIENT_LONG_POLL_TIME);
}

TEST(QivClient, NotWaitingReturnsTheBusyReply) {
  TManualEventLoop loop;
  TBusyScript script;
  TFakeController controller(loop, std::ref(script));
  TQivClient client(controller, loop);
  // With false as the first argument the busy reply is returned as it is and no status is asked
  // for.
  EXPECT_EQ(client.CmdMoveAbsolute(false, MA_RIGHT, 5, MT_PUMP_TO_DISPENSE, 0), E_BUSY);
  EXPECT_EQ(controller.Count(CMD_GET_STATUS), 0);
}

// Reads and writes that are asked again: a lost or damaged reply costs a short wait and one
// more request; a controller error is an answer; a silent controller ends within a bound.
TEST(QivClient, RetriedExchangesAskAgainAfterALostOrDamagedReply) {
  struct TCase {
    const char* name;
    std::vector<int> lost;     // requests (from 1) whose reply never comes
    std::vector<int> damaged;  // requests whose reply has a wrong checksum
    uint16_t error;            // the controller's answer when it answers
    uint16_t expected;
    int requests;
    int64_t elapsedMs;         // on the manual clock, at least
  };
  // Upper bound for a controller that never answers: every try but the last waits the short retry
  // time-out, and the last waits the caller's long time-out.
  const int silentBound = (CLIENT_RETRY_TRIES - 1) * CLIENT_RETRY_REPLY_TIMEOUT + QIVBINARY_LONG_TIMEOUT;
  const TCase cases[] = {
      {"clean", {}, {}, E_OK, E_OK, 1, 0},
      {"one lost", {1}, {}, E_OK, E_OK, 2, CLIENT_RETRY_REPLY_TIMEOUT},
      {"lost then damaged", {1}, {2}, E_OK, E_OK, 3, CLIENT_RETRY_REPLY_TIMEOUT},
      {"controller error is an answer", {}, {}, E_PARAM_INDEX, E_PARAM_INDEX, 1, 0},
      {"silent", {1, 2, 3, 4, 5}, {}, E_OK, QIVBINARY_ERR_TIMEOUT, CLIENT_RETRY_TRIES, silentBound},
  };
  for (const TCase& c : cases) {
    for (int kind = 0; kind < 3; ++kind) {  // read, write, status
      TManualEventLoop loop;
      int n = 0;
      // n counts every request of one exchange, so the case lists pick out requests by their
      // order.
      TFakeController controller(loop, [&](const TFakeRequest& r) -> std::vector<uint8_t> {
        ++n;
        if (std::find(c.lost.begin(), c.lost.end(), n) != c.lost.end()) return {};
        std::vector<uint8_t> reply = TFakeController::Reply(r.command, c.error, {77});
        // Flipping bits in the final byte spoils the checksum and leaves the length unchanged.
        if (std::find(c.damaged.begin(), c.damaged.end(), n) != c.damaged.end()) reply.back() ^= 0x55;
        return reply;
      });
      TQivClient client(controller, loop);
      const int64_t before = loop.TickMs();
      int32_t value = -1;
      uint16_t result = 0;
      if (kind == 0) result = client.GetParameterRetried(PAR_PUMP_COUNT, 0, value);
      if (kind == 1) result = client.SetParameterRetried(PAR_AUTOCLEAN_TIME, 0, 20);
      if (kind == 2) result = client.GetStatusRetried();
      const uint16_t expected = c.expected;
      EXPECT_EQ(result, expected) << c.name << " " << kind;
      EXPECT_EQ(int(controller.Requests().size()), c.requests) << c.name << " " << kind;
      // Every request after the first counts as one retry.
      EXPECT_EQ(client.RetryCount(), c.requests - 1) << c.name << " " << kind;
      // A time-out is noticed in the millisecond after the allowed silence.
      EXPECT_GE(loop.TickMs() - before, c.elapsedMs) << c.name << " " << kind;
      // Each request may add its own detection millisecond, hence the slack of one millisecond per
      // request.
      EXPECT_LE(loop.TickMs() - before, c.elapsedMs + c.requests) << c.name << " " << kind;
      if (kind == 0) {
        // The value is 77 only on success; on a controller error or a time-out the output is
        // cleared to 0.
        EXPECT_EQ(value, expected == E_OK ? 77 : 0) << c.name;
      }
      // The caller's own reply time-out is kept.
      EXPECT_EQ(client.ReplyTimeout(), QIVBINARY_LONG_TIMEOUT);
      // Every request asked again is the same request.
      for (const TFakeRequest& r : controller.Requests()) EXPECT_EQ(r.bytes, controller.Requests()[0].bytes);
    }
  }
}

TEST(QivClient, OutputArgumentsOnSuccessAndFailure) {
  TManualEventLoop loop;
  uint16_t parameterError = E_OK;
  bool silent = false;
  std::vector<int32_t> statusParams;
  TFakeController controller(loop, [&](const TFakeRequest& r) -> std::vector<uint8_t> {
    if (silent) return {};
    switch (r.command) {
      case CMD_GET_PARAMETER: return TFakeController::Reply(r.command, parameterError, {77});
      // The status reply names CMD_SCALE_WEIGH and carries statusParams, which starts empty.
      case CMD_GET_STATUS: return TFakeController::Reply(CMD_SCALE_WEIGH, E_OK, statusParams);
      case CMD_GET_INFO: return TFakeController::Reply(r.command, E_OK, {5, 61});
      case CMD_GET_AUTOTASK_STATE: return TFakeController::Reply(r.command, E_NO_INIT, {1, 2, 3, 4});
      case CMD_GET_STRING: {
        std::vector<uint8_t> reply = TFakeController::Reply(r.command, E_OK);
        return reply;
      }
      case CMD_DEBUG: return TFakeController::Reply(r.command, E_OK, {1});
      default: return TFakeController::Reply(r.command, E_OK, {});
    }
  });
  TQivClient client(controller, loop);
  int32_t value = -5;
  EXPECT_EQ(client.CmdGetParameter(PAR_PUMP_COUNT, 0, value), E_OK);
  EXPECT_EQ(value, 77);
  parameterError = E_PARAM_INDEX;
  EXPECT_EQ(client.CmdGetParameter(PAR_PUMP_POS, 0, value), E_PARAM_INDEX);
  // After a controller error the earlier 77 is replaced by 0, not left standing.
  EXPECT_EQ(value, 0);

  int32_t weight = -1;
  EXPECT_EQ(client.CmdGetStatus(false, &weight), QIVBINARY_ERR_PARAMETER);  // good reply, no value
  statusParams = {1234};
  EXPECT_EQ(client.CmdGetStatus(false, &weight), E_OK);
  EXPECT_EQ(weight, 1234);
  // Without a weight pointer no value is required, so the reply is accepted.
  EXPECT_EQ(client.CmdGetStatus(false), E_OK);

  int32_t position = -1, sensors = -1;
  EXPECT_EQ(client.CmdGetInfo(MT_PUMP_TO_DISPENSE, position, sensors), E_OK);
  EXPECT_EQ(position, 5);
  EXPECT_EQ(sensors, 61);

  int32_t state = -1, i1 = -1, i2 = -1, i3 = -1;
  EXPECT_EQ(client.CmdGetAutotaskState(state, i1, i2, i3), E_NO_INIT);
  // The reply carried 1, 2, 3 and 4, but after E_NO_INIT all four outputs are cleared; the sum of
  // 0 checks this.
  EXPECT_EQ(state + i1 + i2 + i3, 0);

  int32_t mode = DM_ENABLE;
  int32_t extra = 7;
  // mode works both ways: DM_ENABLE and the extra value 7 go out, and the reply's 1 replaces mode.
  EXPECT_EQ(client.CmdDebug(mode, &extra), E_OK);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(controller.Requests().back().params, (std::vector<int32_t>{DM_ENABLE, 7}));

  // From here on there are no replies; each failing call still clears its outputs.
  silent = true;
  position = sensors = 9;
  EXPECT_EQ(client.CmdGetInfo(MT_INDEX, position, sensors), QIVBINARY_ERR_TIMEOUT);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(sensors, 0);
  int32_t stack = 9;
  EXPECT_EQ(client.CmdDisableAutotasks(AM_DISABLE, stack), QIVBINARY_ERR_TIMEOUT);
  EXPECT_EQ(stack, 0);
}

// ---- Text executor ------------------------------------------------------------------------

namespace {

// An executor on a scripted controller that answers every command E_OK, GET_PARAMETER with
// the value 16 and GET_STRING with a text.
struct TAsciiFixture : ::testing::Test {
  TManualEventLoop loop;
  TFakeController controller{loop, [](const TFakeRequest& r) -> std::vector<uint8_t> {
                               if (r.command == CMD_GET_PARAMETER) return TFakeController::Reply(r.command, E_OK, {16});
                               if (r.command == CMD_GET_STRING) {
                                 // "AB" as the reply's text: payload command, error, 'A', 'B', 0.
                                 std::vector<uint8_t> p = {2, 7, 0, 24, 0, 0, 0, 'A', 'B', 0};
                                 // The checksum is computed by the simulated controller's own
                                 // routine and appended low byte first.
                                 uint16_t sum = TQivDemoController::Checksum(p.data(), p.size());
                                 p.push_back(uint8_t(sum));
                                 p.push_back(uint8_t(sum >> 8));
                                 return p;
                               }
                               return TFakeController::Reply(r.command, E_OK);
                             }};
  TQivAscii ascii{controller, loop};
  // Reused by every Execute call in a test and overwritten each time.
  std::string result;
};

}  // namespace

TEST_F(TAsciiFixture, AnswersInTheFormOfTheRequest) {
  struct TCase {
    const char* line;
    ASCII_RESULT form;
    const char* answer;
  };
  // AsciiAuto answers in the form of the request (names for names, numbers for numbers); AsciiText
  // and AsciiNumerical force one form whatever the request used.
  for (const TCase& c : {TCase{"get_parameter|pump_count|0", AsciiAuto, "GET_PARAMETER|E_OK|16"},
                         TCase{"4|59|0", AsciiAuto, "4|0|16"},
                         TCase{"4|59|0", AsciiText, "GET_PARAMETER|E_OK|16"},
                         TCase{"GET_PARAMETER|59|0", AsciiNumerical, "4|0|16"},
                         TCase{"GET_STRING|UIB_SYSTEM_NAME|0", AsciiAuto, "GET_STRING|E_OK|AB"},
                         TCase{"beep|100|125", AsciiAuto, "BEEP|E_OK"}}) {
    ascii.SetAsciiResult(c.form);
    EXPECT_EQ(ascii.Execute(true, c.line, result), E_OK) << c.line;
    EXPECT_EQ(result, c.answer) << c.line;
  }
  // The lower-case "pump_count" was resolved to 59 before sending, unlike the case-sensitive table
  // lookup tested above.
  EXPECT_EQ(controller.Requests()[0].params, (std::vector<int32_t>{59, 0}));
  // Request 4 is the GET_STRING case; its string name is resolved through the string table.
  EXPECT_EQ(controller.Requests()[4].params, (std::vector<int32_t>{STR_UIB_SYSTEM_NAME, 0}));
}

TEST_F(TAsciiFixture, UnknownNamesAreAnsweredWithoutTraffic) {
  // An unknown name is answered with the error as a number followed by the name in upper case.
  EXPECT_EQ(ascii.Execute(true, "GET_PARAMETER|NO_SUCH|0", result), QIVBINARY_ERR_PARAMETER);
  EXPECT_EQ(result, "GET_PARAMETER|65530|NO_SUCH");
  EXPECT_EQ(ascii.Execute(true, "FOO|1", result), QIVBINARY_ERR_COMMAND);
  EXPECT_EQ(result, "FOO|65529");
  EXPECT_EQ(ascii.Execute(true, "set_string|no_such|0|\"x\"", result), QIVBINARY_ERR_PARAMETER);
  EXPECT_EQ(result, "SET_STRING|65530|NO_SUCH");
  // None of the three lines reached the controller.
  EXPECT_TRUE(controller.Requests().empty());
}

TEST_F(TAsciiFixture, FieldsBecomeParameters) {
  ascii.Execute(true, "9|3|", result);
  // The trailing empty field is sent as 0.
  EXPECT_EQ(controller.Requests().back().params, (std::vector<int32_t>{3, 0}));
  // 64-bit text, low 32 bits sent; a field that is no number sends 0.
  ascii.Execute(true, "SET_PARAMETER|57|0|4294967295", result);
  // 4294967295 has all low 32 bits set, so it is sent as -1.
  EXPECT_EQ(controller.Requests().back().params, (std::vector<int32_t>{57, 0, -1}));
  ascii.Execute(true, "16|1|abc|-2500|x", result);
  // "abc" and "x" are not numbers and each becomes 0; -2500 is kept as it is.
  EXPECT_EQ(controller.Requests().back().params, (std::vector<int32_t>{1, 0, -2500, 0}));
  // A numeric request is answered numerically, and a command without a value gets no value field.
  EXPECT_EQ(result, "16|0");
}

TEST_F(TAsciiFixture, SetStringSendsTheUnquotedUpperCaseText) {
  EXPECT_EQ(ascii.Execute(true, "SET_STRING|UIB_SYSTEM_NAME|0|\"shop 1\"", result), E_OK);
  const TFakeRequest& request = controller.Requests().back();
  EXPECT_EQ(request.command, CMD_SET_STRING);
  EXPECT_EQ(request.params[0], STR_UIB_SYSTEM_NAME);
  EXPECT_EQ(request.params[1], 0);
  // The quotes are stripped and the text is upper-cased before sending.
  EXPECT_EQ(request.Text(2), "SHOP 1");
  // The 7 counts the six characters of "SHOP 1" and the terminating zero.
  EXPECT_EQ(request.bytes.size(), size_t(3 + 2 + 8 + 7 + 2));  // text and one zero byte
}

TEST(QivAscii, WaitsForABusyMoveAndAnswersWithTheFinalStatus) {
  TManualEventLoop loop;
  TBusyScript script;
  script.busyPolls = 2;
  TFakeController controller(loop, std::ref(script));
  TQivAscii ascii(controller, loop);
  std::string result;
  EXPECT_EQ(ascii.Execute(true, "MOVE_ABSOLUTE|2|5|0|0", result), E_OK);
  // The answer is the final status, 42 included, not the busy reply to the move.
  EXPECT_EQ(result, "MOVE_ABSOLUTE|E_OK|42");
  std::vector<int64_t> ticks = StatusTicks(controller);
  // busyPolls 2 means two busy polls and then a finished one.
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_EQ(ticks[2] - ticks[1], CLIENT_LONG_POLL_TIME);
  // Status and info requests are never waited for.
  EXPECT_EQ(ascii.Execute(true, "3", result), E_OK);
  // The status reply names the process the script remembered, so the command field reads 7, not
  // the 3 that was asked.
  EXPECT_EQ(result, "7|0|42");
}

TEST(QivAscii, LinkErrorsAnswerWithTheCode) {
  TManualEventLoop loop;
  TFakeController controller(loop, [](const TFakeRequest&) { return std::vector<uint8_t>{}; });
  TQivAscii ascii(controller, loop);
  std::string result;
  // A status request is not retried: the one silent request ends in a time-out.
  EXPECT_EQ(ascii.Execute(true, "get_status", result), QIVBINARY_ERR_TIMEOUT);
  EXPECT_EQ(result, "GET_STATUS|65534");
  // The time-out is noticed one millisecond after the long reply time-out runs out.
  EXPECT_EQ(loop.TickMs(), QIVBINARY_LONG_TIMEOUT + 1);
}

TEST(QivAscii, TalksToTheSimulatedController) {
  TManualEventLoop loop;
  TTempDir dir;
  // The simulated controller keeps its parameters in a file inside the temporary folder.
  TQivSerialDemo demo(loop, dir.File("qiv-demo.par"));
  ASSERT_TRUE(demo.Open(0, 38400, 0));
  TQivAscii ascii(demo, loop);
  std::string result;
  // During start-up the status answer names RESET and is busy, and the text request gets a text
  // answer.
  EXPECT_EQ(ascii.Execute(true, "get_status", result), E_BUSY);  // starting up
  EXPECT_EQ(result, "RESET|E_BUSY");
  loop.Advance(DEMO_STARTUP_TIME);
  EXPECT_EQ(ascii.Execute(true, "3", result), E_OK);
  // The numeric request gets a numeric answer with no value field.
  EXPECT_EQ(result, "1|0");
  EXPECT_EQ(ascii.Execute(true, "GET_PARAMETER|PUMP_COUNT|0", result), E_OK);
  EXPECT_EQ(result, "GET_PARAMETER|E_OK|18");
  EXPECT_EQ(ascii.Execute(true, "MOVE_ABSOLUTE|2|5|0|0", result), E_OK);
  EXPECT_EQ(result, "MOVE_ABSOLUTE|E_OK");
  EXPECT_EQ(ascii.Execute(true, "GET_INFO|0", result), E_OK);
  // Position 5 matches the target of the move sent just before.
  EXPECT_EQ(result, "GET_INFO|E_OK|5|61");
  // The simulation does not handle GET_STRING; the text answer still ends with an empty value
  // field.
  EXPECT_EQ(ascii.Execute(true, "GET_STRING|UIB_SYSTEM_NAME|0", result), E_UNKNOWN_COMMAND);
  EXPECT_EQ(result, "GET_STRING|E_UNKNOWN_COMMAND|");
}
