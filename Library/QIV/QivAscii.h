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

class TQivAscii : public TQivClient {
 public:
  TQivAscii(TQivCommunication& channel, TEventLoop& loop, TQivLogEvent logEvent = {});

  // Runs one command line; wait false sends without polling a busy controller. result gets
  // the answer text; the return value is the link error or the controller's result code.
  uint16_t Execute(bool wait, const std::string& line, std::string& result);
  uint16_t Process(const std::string& line, std::string& result) { return Execute(true, line, result); }

  ASCII_RESULT AsciiResult() const { return m_AsciiResult; }
  void SetAsciiResult(ASCII_RESULT form) { m_AsciiResult = form; }
  const TQivText& Text() const { return m_AsciiText; }

 private:
  TQivText m_AsciiText;
  ASCII_RESULT m_AsciiResult = AsciiAuto;
};
