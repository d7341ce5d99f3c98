// The folder utilities the controller uses, behind a header of their own: OrvaneUtils.h and the
// model's DispenserComponents.h cannot be included in one unit (both define KEY_PREF_PURGE_STEPS).
#pragma once

#include <cstdint>
#include <string>

namespace LogicSupport {
std::string AppFolder();
std::string AppLogFile();
// Start-up migration of "PREF_PURGE_STEPS" into the dispenser configuration file.
void MigratePurgeSteps();
// getOneFileName: picks one file for a wildcard name.
std::string PickOneFileName(const std::string& sFileName);
int64_t LastPickedFileTime();
// "%d.%2.2d.%2.2d" of a library or board version integer.
std::string VersionText(int nVersion);
}  // namespace LogicSupport
