// Shared types: level names and the access-code check (see OrvaneTypes.h).
#include "OrvaneTypes.h"

#include "IniFile.h"
#include "PathUtils.h"
#include "StrUtils.h"

// Indexed by TUserLevel, so the order must follow the enumeration's values 0 to 5.
const char* const LevelNames[USER_LEVEL_COUNT] = {
    "Default", "ulApprentice", "Operator", "External Service", "FENDRAL Service",
    "Advanced mode \u2013 Only for FENDRAL use"};

const char* const TurnDirectionCode[TURN_DIRECTION_COUNT] = {"L", "R", "F"};

TUserLevel getUserLevel(const std::string& sPassword, TUserLevel nUserLevel, const TAccessCodes& codes) {
  const std::string text = Trim(sPassword);
  if (text.empty()) return ulOperator;
  // Checked in this order and the first match wins: with ExternalService "12" and Developer "312",
  // the text "312" yields ulExternalService.
  const std::pair<const std::string*, TUserLevel> table[] = {
      {&codes.ExternalService, ulExternalService}, {&codes.OrvaneService, ulOrvaneService}, {&codes.Developer, ulDeveloper}};
  for (const auto& [code, level] : table) {
    // An empty code never matches, and a text shorter than the code cannot end with it.
    if (code->empty() || text.size() < code->size()) continue;
    if (text.compare(text.size() - code->size(), code->size(), *code) == 0) return level;
  }
  return nUserLevel;
}

TAccessCodes ReadAccessCodes(const TIniFile& Settings) {
  TAccessCodes c;
  c.ExternalService = Settings.ReadString(ACCESS_CODES_SECTION, ACCESS_CODES_KEY_EXTERNAL_SERVICE, c.ExternalService);
  c.OrvaneService = Settings.ReadString(ACCESS_CODES_SECTION, ACCESS_CODES_KEY_ORVANE_SERVICE, c.OrvaneService);
  c.Developer = Settings.ReadString(ACCESS_CODES_SECTION, ACCESS_CODES_KEY_DEVELOPER, c.Developer);
  // A decimal above INT_MAX gives the default, but a hex text such as $FFFFFFFF reads as -1 and
  // casts back to the full 32-bit value.
  c.OneTimeSecret = static_cast<uint32_t>(Settings.ReadInteger(
      ACCESS_CODES_SECTION, ACCESS_CODES_KEY_ONE_TIME_SECRET, static_cast<int>(c.OneTimeSecret)));
  return c;
}

TAccessCodes ReadInstallationAccessCodes(const std::string& RootDir) {
  // Each missing piece on the way yields the installed defaults rather than an error.
  if (RootDir.empty()) return {};
  const std::string folder = FindPathNoCase(RootDir, ACCESS_CODES_SETTINGS_FOLDER);
  if (folder.empty()) return {};
  const std::string file = FindPathNoCase(folder, ACCESS_CODES_SETTINGS_FILE);
  if (file.empty() || !FileExists(file)) return {};
  return ReadAccessCodes(TIniFile(file));
}
