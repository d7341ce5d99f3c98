// The can information file.
#include "CanInfo.h"

#include <memory>

#include "IniFile.h"
#include "OrvaneUtils.h"
#include "QivLogFunctions.h"

namespace {
// A key that would change the file's structure (line breaks, "=", section brackets, comment
// marks, surrounding blanks) is answered but never written.
bool StorableKey(const std::string& sKey) {
  // Refuses an empty key and any key that starts or ends with a blank or starts with ';', '#' or
  // '['.
  if (sKey.empty() || sKey.front() == ' ' || sKey.back() == ' ' || sKey.front() == ';' || sKey.front() == '#' ||
      sKey.front() == '[')
    return false;
  // Also refuses any control character below 0x20 (line breaks, tabs), DEL and '=' anywhere. For
  // example "A=1" and a key holding a line feed are refused.
  for (unsigned char c : sKey)
    if (c < 0x20 || c == '=' || c == 0x7F) return false;
  return true;
}
}  // namespace

TCanInfo::TCanInfo(std::string sRoot) {
  // Adds a trailing slash unless the root is empty. An empty root leaves the bare file name.
  if (!sRoot.empty() && sRoot.back() != '/') sRoot += '/';
  FFileName = sRoot + CAN_INFO_FILE;
  read();
}

void TCanInfo::read() {
  try {
    TMemIniFile f(FFileName);
    FEnabled = f.ReadBool(SEC_CAN_INFO_GENERAL, KEY_CAN_INFO_ENABLED, false);
  } catch (const std::exception& e) {
    // Any exception while reading leaves the feature off and is only logged.
    LogFmt(ltWarning, "TCanInfo", "%s not read: %s", {FFileName, e.what()});
    FEnabled = false;
  }
}

// Each call opens the file again, so edits made while running are seen on the next lookup.
std::string TCanInfo::getCanInfo(const std::string& sKey, const std::string& sDefualt) {
  std::string answer = sDefualt;
  try {
    TMemIniFile f(FFileName);
    answer = f.ReadString(SEC_CAN_INFO_CANS, sKey, sDefualt);
    // A value that equals the default counts as not found as well. ValueExists keeps a key from
    // being written twice, and UpdateFile saves the new entry.
    if (answer == sDefualt && StorableKey(sKey) && !f.ValueExists(SEC_CAN_INFO_UNKNOWN, sKey)) {
      f.WriteString(SEC_CAN_INFO_UNKNOWN, sKey, CAN_INFO_UNKNOWN_TEMPLATE);
      f.UpdateFile();
    }
  } catch (const std::exception& e) {
    // On any failure the caller still gets the default, or the value read before the failure.
    LogFmt(ltWarning, "TCanInfo", "%s: %s", {FFileName, e.what()});
  }
  return answer;
}

TCanInfo& gCanInfo() {
  static TCanInfo info(getDispenserFolder());
  return info;
}
