// The operator's maintenance programs of the controller: the morning program that purges every
// canister (resuming after the last purged canister when it was interrupted), nozzle cleaning
// and air removal. Each shows its dialogs also in silent mode.
#pragma once

class TZarnLogic;

namespace MaintenancePrograms {
// Captions of the processes.
inline constexpr const char* CAPTION_MORNING_PROGRAM = "Morning program";
inline constexpr const char* CAPTION_CLEAN_NOZZLES = "Clean nozzles";
// A purge preference this large was stored in the wrong unit and is divided by 1000.
inline constexpr double PURGE_VOLUME_TOO_LARGE_UL = 300000;
// Nozzle cleaning lasts at least this long per canister.
inline constexpr int MIN_CLEAN_TIME_S = 5;

void DoMorningProgram(TZarnLogic& Logic);
void DoCleanNozzles(TZarnLogic& Logic);
void DoAirRemoval(TZarnLogic& Logic);
}  // namespace MaintenancePrograms
