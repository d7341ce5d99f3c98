// Name tables of the controller protocol: command, error, parameter and string
// identifiers to their names and back, plus the field splitter of the text form.
#pragma once

#include <cstdint>
#include <string>

struct TQivTextEntry {
  uint16_t id;
  const char* name;
};

constexpr uint16_t TEXT_INVALID_ID = 65535;

constexpr int TEXT_CMD_COUNT = 25;
constexpr int TEXT_ERR_ID_COUNT = 66;
constexpr int TEXT_ERR_QIV_COUNT = 7;
constexpr int TEXT_ERR_COUNT = TEXT_ERR_ID_COUNT + TEXT_ERR_QIV_COUNT;
constexpr int TEXT_PAR_GEN_COUNT = 4;
constexpr int TEXT_PAR_DCB_COUNT = 84;
constexpr int TEXT_PAR_UIB_COUNT = 30;
constexpr int TEXT_PAR_COMP_COUNT = 7;
constexpr int TEXT_PAR_COUNT = TEXT_PAR_GEN_COUNT + TEXT_PAR_DCB_COUNT + TEXT_PAR_UIB_COUNT + TEXT_PAR_COMP_COUNT;
constexpr int TEXT_STR_COUNT = 5;

extern const TQivTextEntry TEXT_COMMANDS[TEXT_CMD_COUNT];
extern const TQivTextEntry TEXT_ERRORS[TEXT_ERR_COUNT];
extern const TQivTextEntry TEXT_PARAMETERS[TEXT_PAR_COUNT];
extern const TQivTextEntry TEXT_STRINGS[TEXT_STR_COUNT];

class TQivText {
 public:
  // Removes the first field (up to the first '|') from line and returns it trimmed;
  // an empty field reads "0", and a trailing separator leaves one more field "0".
  static std::string GetToken(std::string& line);

  // Name of the first entry with that identifier; an unknown identifier as decimal text.
  static std::string GetCommandById(int id);
  static std::string GetErrorById(int id);
  static std::string GetParameterById(int id);
  static std::string GetStringById(int id);

  // A decimal text is taken as the identifier itself; otherwise an exact, case-sensitive
  // name lookup. Unknown: -1 for commands, TEXT_INVALID_ID for parameters and strings.
  static int GetIdByCommand(const std::string& name);
  static int GetIdByError(const std::string& name);
  static int GetIdByParameter(const std::string& name);
  static int GetIdByString(const std::string& name);

  // True when text is a non-empty run of decimal digits (optionally signed); value set.
  static bool IsNumber(const std::string& text, int64_t* value = nullptr);
};
