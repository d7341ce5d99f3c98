// Text form of controller commands: parsing into a request and rendering of the reply.
#include "QivAscii.h"

#include <cctype>

// Turns one command line of text into a controller request on the inherited client packet and
// renders the reply as fields joined by "|". Execute upper-cases the line and reads the command as
// a number or a name. For the parameter and string commands it adds an identifier, then sends each
// further field as a 32-bit parameter and runs Transfer. An unreadable command or identifier
// returns an error line before anything is sent. A link error returns the typed token and the
// code; otherwise the reply's command and result follow m_AsciiResult, then its string or
// parameters.
TQivAscii::TQivAscii(TQivCommunication& channel, TEventLoop& loop, TQivLogEvent logEvent)
    : TQivClient(channel, loop, std::move(logEvent)) {}

uint16_t TQivAscii::Execute(bool wait, const std::string& line, std::string& result) {
  std::string rest = line;
  // Upper-casing the whole line lets names match in any case typed; the text of a SET_STRING is
  // upper-cased with it.
  for (char& c : rest) c = char(std::toupper(static_cast<unsigned char>(c)));

  const std::string token = TQivText::GetToken(rest);
  int64_t number = 0;
  int command;
  bool numeric = TQivText::IsNumber(token, &number);
  if (numeric) {
    command = int(number);
  } else {
    command = TQivText::GetIdByCommand(token);
    if (command < 0) {
      result = token + "|" + std::to_string(QIVBINARY_ERR_COMMAND);
      return QIVBINARY_ERR_COMMAND;
    }
  }

  SetCommand(uint16_t(command));
  // GET_STATUS and GET_INFO never wait, so an E_BUSY answer is returned as it is instead of
  // starting Transfer's busy polling.
  if (command == CMD_GET_STATUS || command == CMD_GET_INFO) wait = false;

  const bool parameterCommand = command == CMD_GET_PARAMETER || command == CMD_SET_PARAMETER;
  const bool stringCommand = command == CMD_GET_STRING || command == CMD_SET_STRING;
  if (parameterCommand || stringCommand) {
    const std::string field = TQivText::GetToken(rest);
    int64_t id = 0;
    if (!TQivText::IsNumber(field, &id)) {
      id = parameterCommand ? TQivText::GetIdByParameter(field) : TQivText::GetIdByString(field);
      if (id == TEXT_INVALID_ID) {
        result = token + "|" + std::to_string(QIVBINARY_ERR_PARAMETER) + "|" + field;
        return QIVBINARY_ERR_PARAMETER;
      }
    }
    // Only the low 32 bits go on the wire: an identifier of 4294967297 is sent as 1, and -1 as all
    // ones.
    AddParameter(int32_t(uint32_t(uint64_t(id))));
  }

  int field = 0;  // fields after the identifier
  while (!rest.empty()) {
    const std::string text = TQivText::GetToken(rest);
    ++field;
    // For SET_STRING, field 1 is the index and field 2 the text; any later field is sent as a
    // number again.
    if (command == CMD_SET_STRING && field == 2) {
      // The text: its opening character and the first quote after it go.
      std::string value = text.size() > 1 ? text.substr(1) : std::string();
      size_t quote = value.find('"');
      if (quote != std::string::npos) value.erase(quote, 1);
      AddString(value);
      continue;
    }
    int64_t value = 0;
    // A field that is not a number is sent as 0 rather than refused.
    if (!TQivText::IsNumber(text, &value)) value = 0;
    AddParameter(int32_t(uint32_t(uint64_t(value))));
  }

  const uint16_t code = Transfer(wait, 0);
  if (Error(code)) {
    result = token + "|" + std::to_string(code);
    return code;
  }

  // In Auto mode, names come back only when the command itself was typed as a name; a command
  // typed as a number gets numbers back.
  const bool names = m_AsciiResult == AsciiText || (m_AsciiResult == AsciiAuto && !numeric);
  if (names)
    result = TQivText::GetCommandById(GetCommand()) + "|" + TQivText::GetErrorById(GetError());
  else
    result = std::to_string(GetCommand()) + "|" + std::to_string(GetError());
  if (GetCommand() == CMD_GET_STRING) {
    result += "|" + GetString(1);
  } else {
    for (int n = 1, count = GetParameterNumber(); n <= count; ++n) result += "|" + std::to_string(GetParameter(n));
  }
  return code;
}
