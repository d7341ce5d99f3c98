// The library's rewriting rules of string commands: the first matching rule by text prefix,
// what it does to the text and how the command is sent.
#include <gtest/gtest.h>

#include "CommandRewriter.h"

namespace {

using S = TCommandSend;
using V = TCommandValues;

struct TPlanCase {
  const char* command;
  const char* rewritten;
  TCommandSend send;
  TCommandValues values;
  int index;
  const char* answer;
};

const TPlanCase PLAN_CASES[] = {
    // Disabling the automatic tasks always waits, and the plain disable becomes the waiting one.
    {"6|0", "6|3", S::csAutoReset, V::cvNone, 0, ""},
    {"6|0|7", "6|3|7", S::csAutoReset, V::cvNone, 0, ""},
    {"disable_autotasks|0", "DISABLE_AUTOTASKS|3", S::csAutoReset, V::cvNone, 0, ""},
    {"6|3", "6|3", S::csAutoReset, V::cvNone, 0, ""},
    {"DISABLE_AUTOTASKS|3", "DISABLE_AUTOTASKS|3", S::csAutoReset, V::cvNone, 0, ""},
    {"6|1", "6|1", S::csPlain, V::cvNone, 0, ""},
    {"6|00", "6|30", S::csAutoReset, V::cvNone, 0, ""},
    // The boot-loader reset is refused in the spelling of the request.
    {"1|2", "1|2", S::csAnswered, V::cvNone, 0, "1|54"},
    {"reset|2", "RESET|2", S::csAnswered, V::cvNone, 0, "RESET|54"},
    {"1| 2 ", "1| 2 ", S::csAnswered, V::cvNone, 0, "1|54"},
    {"1|20", "1|20", S::csWaiting, V::cvNone, 0, ""},
    {"1|1", "1|1", S::csWaiting, V::cvNone, 0, ""},
    {"RESET|0", "RESET|0", S::csWaiting, V::cvNone, 0, ""},
    {"RESET", "RESET", S::csPlain, V::cvNone, 0, ""},
    // Table moves.
    {"7|12|0", "7|12|0", S::csMove, V::cvNone, 0, ""},
    {"move_absolute|3|1", "MOVE_ABSOLUTE|3|1", S::csMove, V::cvNone, 0, ""},
    {"7", "7", S::csPlain, V::cvNone, 0, ""},
    // Stirring with empty speed and time asks for the canister's values.
    {"9|3||", "9|3||", S::csPlain, V::cvStirring, 3, ""},
    {"TRIGGER_STIRRING| 12 ||", "TRIGGER_STIRRING| 12 ||", S::csPlain, V::cvStirring, 12, ""},
    {"9|x||", "9|X||", S::csPlain, V::cvStirring, 0, ""},
    {"9|3|50|20", "9|3|50|20", S::csPlain, V::cvNone, 0, ""},
    // Recirculation and cleaning without arguments.
    {"10", "10", S::csPlain, V::cvRecirculation, 0, ""},
    {"10| ", "10| ", S::csPlain, V::cvRecirculation, 0, ""},
    {"trigger_recirculation|", "TRIGGER_RECIRCULATION|", S::csPlain, V::cvRecirculation, 0, ""},
    {"10|5", "10|5", S::csPlain, V::cvNone, 0, ""},
    {"11", "11", S::csPlain, V::cvCleaning, 0, ""},
    {"TRIGGER_CLEANING|", "TRIGGER_CLEANING|", S::csPlain, V::cvCleaning, 0, ""},
    {"11|30", "11|30", S::csPlain, V::cvNone, 0, ""},
    // Scale commands retry while the scale is busy.
    {"17", "17", S::csScale, V::cvNone, 0, ""},
    {"scale_tare", "SCALE_TARE", S::csScale, V::cvNone, 0, ""},
    {"18|0", "18|0", S::csScale, V::cvNone, 0, ""},
    {"SCALE_WEIGH|1", "SCALE_WEIGH|1", S::csScale, V::cvNone, 0, ""},
    // Anything else goes unchanged (upper case), not waiting.
    {"3", "3", S::csPlain, V::cvNone, 0, ""},
    {"get_status", "GET_STATUS", S::csPlain, V::cvNone, 0, ""},
    {"16|1|1500|2500|2500|0|0", "16|1|1500|2500|2500|0|0", S::csPlain, V::cvNone, 0, ""},
    {"", "", S::csPlain, V::cvNone, 0, ""},
};

TEST(CommandRewriter, FirstMatchingRuleDecidesTextAndSending) {
  for (const TPlanCase& c : PLAN_CASES) {
    SCOPED_TRACE(c.command);
    const TCommandPlan plan = TCommandRewriter::Plan(c.command);
    EXPECT_EQ(plan.Command, c.rewritten);
    EXPECT_EQ(plan.Send, c.send);
    EXPECT_EQ(plan.Values, c.values);
    EXPECT_EQ(plan.Index, c.index);
    EXPECT_EQ(plan.Answer, c.answer);
  }
}

struct TValueCase {
  const char* what;
  std::string result;
  const char* expected;
};

TEST(CommandRewriter, ControllerValuesCompleteTheCommand) {
  const TValueCase cases[] = {
      {"stirring values", TCommandRewriter::WithStirring("9|3||", 40, 90), "9|3|40|90"},
      {"stirring defaults", TCommandRewriter::WithStirring("9|3||", 0, 0), "9|3|25|60"},
      {"stirring by name", TCommandRewriter::WithStirring("TRIGGER_STIRRING|1||", 0, 5), "TRIGGER_STIRRING|1|25|5"},
      {"recirculation amount", TCommandRewriter::WithRecirculation("10", 4, 30), "10|30"},
      {"recirculation default", TCommandRewriter::WithRecirculation("10|", 4, 0), "10|10"},
      {"recirculation by name", TCommandRewriter::WithRecirculation("TRIGGER_RECIRCULATION| ", 1, 0),
       "TRIGGER_RECIRCULATION|10"},
      {"no pump at the dispense position", TCommandRewriter::WithRecirculation("10|", 0, 30), "10|"},
      {"cleaning time", TCommandRewriter::WithCleaning("11", 20), "11|20"},
      {"cleaning default", TCommandRewriter::WithCleaning("TRIGGER_CLEANING|", 0), "TRIGGER_CLEANING|15"},
  };
  for (const TValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, c.expected);
  }
}

}  // namespace
