// The device library's rules for a string command before it goes to the controller: which
// commands are rewritten, refused, completed with controller values or sent in a special way.
// Pure text work: the values a rule needs from the controller are asked for by the caller.
#pragma once

#include <string>

// How the rewritten command is sent.
enum class TCommandSend {
  csPlain,      // as it is, not waiting
  csWaiting,    // waiting for the controller to finish (reset)
  csAutoReset,  // waiting; a controller error is answered by a reset and one more attempt
  csMove,       // a table move (position window on controllers with a position control system)
  csScale,      // waiting, repeated while the scale is busy
  csAnswered    // not sent: Answer is the answer
};

// Controller values a command needs before it can be sent.
enum class TCommandValues {
  cvNone,
  cvStirring,       // speed and time of the canister at Index
  cvRecirculation,  // the recirculation amount of the pump at the dispense position
  cvCleaning        // the cleaning time
};

struct TCommandPlan {
  std::string Command;  // the command in upper case, after the rewriting rule
  TCommandSend Send = TCommandSend::csPlain;
  TCommandValues Values = TCommandValues::cvNone;
  int Index = 0;        // cvStirring: the canister index (0 when the field is no number)
  std::string Answer;   // csAnswered: the answer without sending
};

// Fields of a "|"-separated command line or answer: the text before the first "|" (all of it
// when there is none), and field n (from 0), empty when the line has fewer fields.
std::string CommandHead(const std::string& line);
std::string CommandField(const std::string& line, int n);

class TCommandRewriter {
 public:
  // Values the controller uses when its parameter is 0.
  static constexpr int DEFAULT_STIR_SPEED = 25;
  static constexpr int DEFAULT_STIR_TIME = 60;
  static constexpr int DEFAULT_RECIRC_AMOUNT = 10;
  static constexpr int DEFAULT_CLEAN_TIME = 15;

  // The first rule that matches the upper-cased command (rules match by text prefix).
  static TCommandPlan Plan(const std::string& command);

  // The command of a plan completed with the controller's values (0 means: the default).
  // Stirring: the last character ("|" of "||") gives way to speed and time.
  static std::string WithStirring(const std::string& command, int speed, int time);
  // Recirculation: the amount after the command's first field; unchanged without a pump (pump <= 0).
  static std::string WithRecirculation(const std::string& command, int pump, int amount);
  // Cleaning: the time after the command's first field.
  static std::string WithCleaning(const std::string& command, int time);
};
