// Programs that must not run during a backup (see YorbexInstances.h).
#include "YorbexInstances.h"

#include <dirent.h>

#include <cstdlib>

#include "Format.h"
#include "GeneralUtils.h"
#include "PathUtils.h"
#include "StrUtils.h"

namespace {
// The manager takes one lock per settings file, named after the title and a key of the file:
// any such lock held means a manager runs.
bool AnyInstanceLockHeld(const std::string& folder, const std::string& name) {
  const std::string prefix = "zarn-mutex-" + name + "_";
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(folder.c_str()), closedir);
  if (!d) return false;
  while (const dirent* e = readdir(d.get())) {
    const std::string file = e->d_name;
    if (file.rfind(prefix, 0) == 0 && EndsText(".lock", file) &&
        TSimpleLockfile::IsHeld(IncludeTrailingPathDelimiter(folder) + file))
      return true;
  }
  return false;
}
}  // namespace

TProgramGuards::TProgramGuards(const std::string& lockFolder) {
  std::string folder = lockFolder;
  if (folder.empty()) {
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    folder = run && *run ? run : "/tmp";
  }
  for (const char* name : YORBEX_GUARDED_PROGRAMS) {
    auto lock = std::make_unique<TNamedMutexLock>(ReplaceAll(name, " ", "_"), folder);
    if (!lock->Acquired() || AnyInstanceLockHeld(folder, name)) FRunning.push_back(name);
    FLocks.push_back(std::move(lock));
  }
}

TProgramGuards::~TProgramGuards() = default;

std::string TProgramGuards::StillRunningText(const std::string& name) { return Format(MSG_STILL_RUNNING, {name, name}); }
