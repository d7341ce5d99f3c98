// Forwarders to the folder utilities (see LogicSupport.h).
#include "LogicSupport.h"

#include "OrvaneUtils.h"

namespace LogicSupport {
// Each function forwards unchanged to the folder utility it wraps.
std::string AppFolder() { return getAppFolder(); }
std::string AppLogFile() { return getAppLogFile(); }
void MigratePurgeSteps() { MigratePrefPurgeSteps(); }
std::string PickOneFileName(const std::string& sFileName) { return getOneFileName(sFileName); }
// Reads the global as it stands at the time of the call.
int64_t LastPickedFileTime() { return fGlobalLastFileTime; }
std::string VersionText(int nVersion) { return VersionToString(nVersion); }
}  // namespace LogicSupport
