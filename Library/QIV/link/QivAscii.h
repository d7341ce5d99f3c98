// Executes one controller command given in its text form ("GET_PARAMETER|PUMP_COUNT|0")
// and renders the reply as text ("GET_PARAMETER|E_OK|16").
#pragma once

#include <string>

#include "QivClient.h"
#include "QivText.h"

enum ASCII_RESULT {
  AsciiAuto = 0,       // the form of the request: names for a named command, else numbers
  AsciiText = 1,       // always names
  AsciiNumerical = 2,  // always numbers
};

// What a command line asks of the controller, read exactly as Execute reads it: the command
// and, for the parameter and string commands, the identifier, in the form they go on the line.
struct TQivAsciiTarget {
  bool Known = false;    // the command (and the identifier where one is due) could be read
  bool Numeric = false;  // the command was given as a number
  uint16_t Command = 0;
  bool HasId = false;    // a parameter or string command
  uint32_t Id = 0;       // the identifier's 32 bits as sent (the controller reads the low 16)
  bool HasValue = false; // a field follows the command (and identifier)
  uint32_t Value = 0;    // that field's 32 bits as sent (the mode of a DEBUG, the index of a SET_PARAMETER)
};

class TQivAscii : public TQivClient {
 public:
  // The command and identifier that Execute would send for the line; nothing is sent.
  static TQivAsciiTarget ParseTarget(const std::string& line);

  TQivAscii(TQivCommunication& channel, TEventLoop& loop, TQivLogEvent logEvent = {});

  // Runs one command line; wait false sends without polling a busy controller. result gets
  // the answer text; the return value is the link error or the controller's result code.
  uint16_t Execute(bool wait, const std::string& line, std::string& result);
  uint16_t Process(const std::string& line, std::string& result) { return Execute(true, line, result); }

  ASCII_RESULT AsciiResult() const { return m_AsciiResult; }
  void SetAsciiResult(ASCII_RESULT form) { m_AsciiResult = form; }
  const TQivText& Text() const { return m_AsciiText; }

 private:
  // Reads the command token and the identifier field off the upper-cased rest of a line.
  static TQivAsciiTarget ParseHead(std::string& rest, std::string& token, std::string& idField);

  TQivText m_AsciiText;
  ASCII_RESULT m_AsciiResult = AsciiAuto;
};
