// Shared types: level names and the access-code check (see OrvaneTypes.h).
#include "OrvaneTypes.h"

#include "StrUtils.h"

const char* const LevelNames[USER_LEVEL_COUNT] = {
    "Default", "ulApprentice", "Operator", "External Service", "FENDRAL Service",
    "Advanced mode \u2013 Only for FENDRAL use"};

const char* const TurnDirectionCode[TURN_DIRECTION_COUNT] = {"L", "R", "F"};

TUserLevel getUserLevel(const std::string& sPassword, TUserLevel nUserLevel, const TAccessCodes& codes) {
  const std::string text = Trim(sPassword);
  if (text.empty()) return ulOperator;
  const std::pair<const std::string*, TUserLevel> table[] = {
      {&codes.ExternalService, ulExternalService}, {&codes.OrvaneService, ulOrvaneService}, {&codes.Developer, ulDeveloper}};
  for (const auto& [code, level] : table) {
    if (code->empty() || text.size() < code->size()) continue;
    if (text.compare(text.size() - code->size(), code->size(), *code) == 0) return level;
  }
  return nUserLevel;
}
