// Text form of controller commands: parsing into a request and rendering of the reply.
#include "QivAscii.h"

#include "StrUtils.h"

// Turns one command line of text into a controller request and renders the reply as fields joined
// by "|". ParseHead reads the command and, for the parameter and string commands, the identifier
// off the upper-cased line. It leaves whatever follows in rest, so the callers go on from there.
// Execute and ParseTarget share ParseHead, so a target reported without sending matches what
// Execute would send. Execute adds the further fields as 32-bit parameters, runs Transfer and
// renders the reply's command, result and string or parameters as names or numbers, chosen by
// m_AsciiResult.
TQivAscii::TQivAscii(TQivCommunication& channel, TEventLoop& loop, TQivLogEvent logEvent)
    : TQivClient(channel, loop, std::move(logEvent)) {}

// token and idField are returned as typed (upper-cased) so that Execute can echo them in its error
// lines.
TQivAsciiTarget TQivAscii::ParseHead(std::string& rest, std::string& token, std::string& idField) {
  TQivAsciiTarget target;
  token = TQivText::GetToken(rest);
  int64_t number = 0;
  int command;
  target.Numeric = TQivText::IsNumber(token, &number);
  if (target.Numeric) {
    command = int(number);
  } else {
    command = TQivText::GetIdByCommand(token);
    // Known stays false with HasId false, which Execute answers with QIVBINARY_ERR_COMMAND.
    if (command < 0) return target;
  }
  // A numeric command is not checked against known ids; 65537 is kept as its low 16 bits, 1.
  target.Command = uint16_t(command);
  const bool parameterCommand = target.Command == CMD_GET_PARAMETER || target.Command == CMD_SET_PARAMETER;
  const bool stringCommand = target.Command == CMD_GET_STRING || target.Command == CMD_SET_STRING;
  if (parameterCommand || stringCommand) {
    target.HasId = true;
    idField = TQivText::GetToken(rest);
    int64_t id = 0;
    if (!TQivText::IsNumber(idField, &id)) {
      id = parameterCommand ? TQivText::GetIdByParameter(idField) : TQivText::GetIdByString(idField);
      // Known stays false but HasId is already true, which Execute answers with
      // QIVBINARY_ERR_PARAMETER and the typed field.
      if (id == TEXT_INVALID_ID) return target;
    }
    target.Id = uint32_t(uint64_t(id));
  }
  // Known is set only here, after the command and any due identifier were both read.
  target.Known = true;
  return target;
}

TQivAsciiTarget TQivAscii::ParseTarget(const std::string& line) {
  // Upper-cased as in Execute so that names resolve the same way in both.
  std::string rest = UpperCase(line);
  std::string token, idField;
  TQivAsciiTarget target = ParseHead(rest, token, idField);
  // Only one field is read; the remaining fields of rest are ignored.
  if (target.Known && !rest.empty()) {
    // The first further field, read as Execute reads it: a number's low 32 bits, else 0.
    const std::string text = TQivText::GetToken(rest);
    int64_t value = 0;
    if (!TQivText::IsNumber(text, &value)) value = 0;
    target.HasValue = true;
    target.Value = uint32_t(uint64_t(value));
  }
  return target;
}

uint16_t TQivAscii::Execute(bool wait, const std::string& line, std::string& result) {
  std::string rest = UpperCase(line);

  std::string token, idField;
  const TQivAsciiTarget target = ParseHead(rest, token, idField);
  const bool numeric = target.Numeric;
  // HasId tells the two failures apart: a set HasId means the command was read and only the
  // identifier failed.
  if (!target.Known) {
    if (target.HasId) {
      result = token + "|" + std::to_string(QIVBINARY_ERR_PARAMETER) + "|" + idField;
      return QIVBINARY_ERR_PARAMETER;
    }
    result = token + "|" + std::to_string(QIVBINARY_ERR_COMMAND);
    return QIVBINARY_ERR_COMMAND;
  }
  const int command = target.Command;
  SetCommand(target.Command);
  // GET_STATUS and GET_INFO never wait, so an E_BUSY answer is returned as it is instead of
  // starting Transfer's busy polling.
  if (command == CMD_GET_STATUS || command == CMD_GET_INFO) wait = false;
  // ParseHead already cut the identifier to 32 bits, so this cast keeps the same bit pattern on
  // the wire.
  if (target.HasId) AddParameter(int32_t(target.Id));

  int field = 0;  // fields after the identifier
  while (!rest.empty()) {
    const std::string text = TQivText::GetToken(rest);
    ++field;
    if (command == CMD_SET_STRING && field == 2) {
      // The text: its opening character and the first quote after it go.
      std::string value = text.size() > 1 ? text.substr(1) : std::string();
      size_t quote = value.find('"');
      if (quote != std::string::npos) value.erase(quote, 1);
      AddString(value);
      continue;
    }
    int64_t value = 0;
    if (!TQivText::IsNumber(text, &value)) value = 0;
    AddParameter(int32_t(uint32_t(uint64_t(value))));
  }

  const uint16_t code = Transfer(wait, 0);
  if (Error(code)) {
    result = token + "|" + std::to_string(code);
    return code;
  }

  // In Auto mode, names come back only when the command itself was typed as a name.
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
