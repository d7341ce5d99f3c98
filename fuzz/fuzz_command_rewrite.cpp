// libFuzzer target: any text command through the library's rewriting rules. Whatever the text,
// the rules keep the command's first field, change the text only where a rule says so, and
// refuse nothing but the boot-loader reset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CommandRewriter.h"
#include "StrUtils.h"

namespace {

constexpr size_t MAX_LINE = 200;

std::string Head(const std::string& s) { return s.substr(0, s.find('|')); }

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > MAX_LINE) return 0;
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::string upper = UpperCase(line);
  const TCommandPlan plan = TCommandRewriter::Plan(line);

  Check(Head(plan.Command) == Head(upper));
  Check((plan.Send == TCommandSend::csAnswered) == !plan.Answer.empty());
  if (plan.Send == TCommandSend::csAnswered) {
    Check(plan.Answer == Head(upper) + "|54");
    Check(plan.Values == TCommandValues::cvNone);
  }
  // Only the disable of the automatic tasks changes the text itself.
  if (plan.Command != upper) {
    Check(plan.Send == TCommandSend::csAutoReset);
    Check(plan.Command.size() == upper.size());
  }
  if (plan.Values != TCommandValues::cvNone) Check(plan.Send == TCommandSend::csPlain);

  const int a = size > 0 ? data[0] - 128 : 0;
  const int b = size > 1 ? data[1] : 0;
  switch (plan.Values) {
    case TCommandValues::cvStirring: {
      const std::string done = TCommandRewriter::WithStirring(plan.Command, a, b);
      Check(done.compare(0, plan.Command.size() - 1, plan.Command, 0, plan.Command.size() - 1) == 0);
      break;
    }
    case TCommandValues::cvRecirculation: {
      const std::string done = TCommandRewriter::WithRecirculation(plan.Command, a, b);
      Check(a <= 0 ? done == plan.Command : Head(done) == Head(plan.Command));
      break;
    }
    case TCommandValues::cvCleaning:
      Check(Head(TCommandRewriter::WithCleaning(plan.Command, a)) == Head(plan.Command));
      break;
    case TCommandValues::cvNone: break;
  }
  return 0;
}
