// Where command files and recipes meet the rest of the manager: interface-code exceptions, the
// program log, message texts and the application settings.
#include "InterfaceCodes.h"
#include "QivLogFunctions.h"
#include "QivUnits.h"
#include "RecipeComponents.h"
#include "ZarnSettings.h"

void RaiseZarnInterface(int iCode, const std::vector<TFormatArg>& Args) { throw EZarnInterface(iCode, Args); }

void RaiseZarnInterfaceSilent(int iCode, const std::vector<TFormatArg>& Args) {
  throw EZarnInterfaceSilent(iCode, Args);
}

void RaiseDispenserConfig(int iCode, const std::vector<TFormatArg>& Args) { throw EDispenserConfig(iCode, Args); }

// Any std::exception from the lookup becomes an empty text, so callers get a string and never an
// exception.
std::string CodeDescriptionText(int iCode) {
  try {
    return GetCodeDescription(iCode);
  } catch (const std::exception&) {
    return "";
  }
}

void CommandLog(TCommandLogLevel Level, const std::string& sSource, const std::string& sMessage) {
  // Level indexes this table directly, so its order must match TCommandLogLevel's order: debug,
  // status, warning, error.
  static constexpr TLogType types[] = {ltDebug, ltStatus, ltWarning, ltError};
  Log(types[Level], sSource, sMessage);
}

TCommandSettings CommandSettingsOf(const TZarnSettings* pZarnConfig) {
  TCommandSettings s;
  // Without a configuration the caller gets default-constructed settings, with both Has...Factor
  // flags left false.
  if (!pZarnConfig) return s;
  s.UDCP = pZarnConfig->UDCP();
  s.DispenseOrder = static_cast<int>(pZarnConfig->DispenseOrder());
  s.PreferredMovement = static_cast<int>(pZarnConfig->PreferredMovement());
  s.CanInfoDisplayVariant = pZarnConfig->CanInfoDisplayVariant();
  s.MarabuBaseType = pZarnConfig->MarabuBaseType();
  // A factor is copied only when the unit exists, and its Has flag tells readers whether the value
  // is set.
  if (const TUnit* u = pZarnConfig->GetHarbillFactor()) {
    s.HasHarbillFactor = true;
    s.HarbillFactor = u->Factor();
  }
  if (const TUnit* u = pZarnConfig->GetGenericFactor()) {
    s.HasGenericFactor = true;
    s.GenericFactor = u->Factor();
  }
  s.SettingsFile = pZarnConfig->IniFileName();
  s.CommandFile = pZarnConfig->GetCommandFile();
  // The lambda keeps the raw pointer, so these settings must not outlive pZarnConfig; ulOperator
  // is passed as the second argument.
  s.UserLevelForCode = [pZarnConfig](const std::string& sCode) {
    return static_cast<int>(pZarnConfig->UserLevelForCode(sCode, ulOperator));
  };
  return s;
}
