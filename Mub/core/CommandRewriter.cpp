// Rewriting rules of string commands (see CommandRewriter.h).
#include "CommandRewriter.h"

#include <cstdint>
#include <string_view>

#include "QivText.h"
#include "StrUtils.h"

// Text up to the first '|', or the whole line when there is none.
std::string CommandHead(const std::string& line) { return line.substr(0, line.find('|')); }

// Zero-based field n: "7|2|500" with n=1 gives "2", with n=3 gives empty because the line has only
// two bars.
std::string CommandField(const std::string& line, int n) {
  size_t start = 0;
  for (int i = 0; i < n; ++i) {
    const size_t bar = line.find('|', start);
    if (bar == std::string::npos) return {};
    start = bar + 1;
  }
  return line.substr(start, line.find('|', start) - start);
}

namespace {

bool Starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Text after the first "|", trimmed; empty when there is none.
std::string Rest(const std::string& s) {
  const size_t bar = s.find('|');
  return bar == std::string::npos ? std::string() : Trim(std::string_view(s).substr(bar + 1));
}


// Zero means "not given" and takes the default; negative values pass through unchanged.
int OrDefault(int value, int def) { return value == 0 ? def : value; }

}  // namespace

// Works on the upper-cased command, and branch order matters: "6|0" is rewritten before the "6|3"
// test, and the boot-loader reset is caught before the general "1|" reset.
TCommandPlan TCommandRewriter::Plan(const std::string& command) {
  TCommandPlan plan;
  plan.Command = UpperCase(command);
  const std::string& cmd = plan.Command;
  const std::string name = Trim(CommandHead(cmd));

  // "6|0|X" becomes "6|3|X" and is sent as an automatic reset.
  if (Starts(cmd, "6|0")) {
    plan.Command = "6|3" + cmd.substr(3);
    plan.Send = TCommandSend::csAutoReset;
  } else if (Starts(cmd, "DISABLE_AUTOTASKS|0")) {
    plan.Command = "DISABLE_AUTOTASKS|3" + cmd.substr(19);
    plan.Send = TCommandSend::csAutoReset;
  } else if (Starts(cmd, "6|3") || Starts(cmd, "DISABLE_AUTOTASKS|3")) {
    plan.Send = TCommandSend::csAutoReset;
  } else if ((name == "1" || name == "RESET") && Starts(cmd, name + "|") && Trim(CommandField(cmd, 1)) == "2") {
    // The boot-loader reset is not for the host: refused as out of range.
    plan.Send = TCommandSend::csAnswered;
    // The refusal answer keeps the spelling of the command, numeric or named.
    plan.Answer = name == "1" ? "1|54" : "RESET|54";
  } else if (Starts(cmd, "7|") || Starts(cmd, "MOVE_ABSOLUTE|")) {
    plan.Send = TCommandSend::csMove;
  } else if ((Starts(cmd, "9") || Starts(cmd, "TRIGGER_STIRRING")) && cmd.find("||") != std::string::npos) {
    // Stays 0 unless IsNumber stores a parsed value.
    int64_t index = 0;
    TQivText::IsNumber(Trim(CommandField(cmd, 1)), &index);
    plan.Values = TCommandValues::cvStirring;
    // The cast to uint16_t wraps the index: 65537 gives 1 and -1 gives 65535.
    plan.Index = static_cast<int>(static_cast<uint16_t>(index));
  } else if ((Starts(cmd, "10") || Starts(cmd, "TRIGGER_RECIRCULATION")) && Rest(cmd).empty()) {
    plan.Values = TCommandValues::cvRecirculation;
  } else if ((Starts(cmd, "11") || Starts(cmd, "TRIGGER_CLEANING")) && Rest(cmd).empty()) {
    plan.Values = TCommandValues::cvCleaning;
  } else if (Starts(cmd, "1|") || Starts(cmd, "RESET|")) {
    plan.Send = TCommandSend::csWaiting;
  } else if (Starts(cmd, "17") || Starts(cmd, "SCALE_TARE") || Starts(cmd, "18") || Starts(cmd, "SCALE_WEIGH")) {
    plan.Send = TCommandSend::csScale;
  }
  return plan;
}

std::string TCommandRewriter::WithStirring(const std::string& command, int speed, int time) {
  // Drops the final character before appending: "9|3||" becomes "9|3|" followed by speed and time,
  // a zero speed giving DEFAULT_STIR_SPEED.
  const std::string base = command.empty() ? command : command.substr(0, command.size() - 1);
  return base + std::to_string(OrDefault(speed, DEFAULT_STIR_SPEED)) + "|" +
         std::to_string(OrDefault(time, DEFAULT_STIR_TIME));
}

std::string TCommandRewriter::WithRecirculation(const std::string& command, int pump, int amount) {
  // The pump only decides whether the command is rewritten; it does not appear in the result.
  if (pump <= 0) return command;
  return CommandHead(command) + "|" + std::to_string(OrDefault(amount, DEFAULT_RECIRC_AMOUNT));
}

// Everything after the head is replaced: "11|x" with time 0 gives "11|" followed by
// DEFAULT_CLEAN_TIME.
std::string TCommandRewriter::WithCleaning(const std::string& command, int time) {
  return CommandHead(command) + "|" + std::to_string(OrDefault(time, DEFAULT_CLEAN_TIME));
}
