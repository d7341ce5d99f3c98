// Programs that must not run during a backup (see YorbexInstances.h).
#include "YorbexInstances.h"

#include "Format.h"
#include "GeneralUtils.h"
#include "OrvaneUtils.h"
#include "StationRun.h"
#include "StrUtils.h"

TProgramGuards::TProgramGuards(const std::string& lockFolder) {
  // The station's run folder, where the manager takes its lock, whoever started it.
  const std::string folder = lockFolder.empty() ? StationRunFolder(getRootFolder()) : lockFolder;
  if (folder.empty()) {
    // No folder fit for locks: nothing can be told.
    for (const char* name : YORBEX_GUARDED_PROGRAMS) FUnknown.push_back(name);
    return;
  }
  for (const char* name : YORBEX_GUARDED_PROGRAMS) {
    const std::string safe = ReplaceAll(name, " ", "_");
    auto lock = std::make_unique<TNamedMutexLock>(safe, folder);
    // The manager takes one lock per settings file, named after the title and a key of the
    // file: any such lock held means a manager runs.
    TProgramState state = psUnknown;
    if (lock->Acquired())
      state = LockFilesState(folder, safe + "_");
    else if (!lock->Refused())
      state = psRunning;
    if (state == psRunning) FRunning.push_back(name);
    if (state == psUnknown) FUnknown.push_back(name);
    FLocks.push_back(std::move(lock));
  }
}

TProgramGuards::~TProgramGuards() = default;

std::string TProgramGuards::StillRunningText(const std::string& name) { return Format(MSG_STILL_RUNNING, {name, name}); }

std::string TProgramGuards::UnknownText(const std::string& name) { return Format(MSG_RUNNING_UNKNOWN, {name, name}); }
