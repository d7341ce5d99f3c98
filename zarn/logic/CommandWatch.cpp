// Command pickup on file events (see CommandWatch.h).
#include "CommandWatch.h"

#include <fnmatch.h>
#include <strings.h>

#include <cstdlib>

#include "EventLoop.h"
#include "FolderWatch.h"
#include "PathUtils.h"

// Unset means events are wanted; only the four listed values, case ignored, switch them off, and
// any other value keeps them on.
bool TCommandWatch::EventsWanted() {
  const char* v = std::getenv(EVENTS_ENV);
  if (!v) return true;
  for (const char* off : {"0", "off", "no", "false"})
    if (strcasecmp(v, off) == 0) return false;
  return true;
}

TCommandWatch::TCommandWatch(TEventLoop& Loop, std::function<void()> OnCommand)
    : FLoop(Loop), FOnCommand(std::move(OnCommand)) {}

TCommandWatch::~TCommandWatch() = default;

void TCommandWatch::SetFiles(const std::string& sCommandFile, const std::string& sSignalFile) {
  // Names are stored even when empty; an empty name never matches.
  FCommandName = ExtractFileName(sCommandFile);
  FSignalName = ExtractFileName(sSignalFile);
  std::vector<std::string> paths;
  // Folders are collected in order without duplicates; a file with no folder part is watched in
  // ".", and two files in one folder give one watch.
  for (const std::string* f : {&sCommandFile, &sSignalFile}) {
    if (f->empty()) continue;
    const std::string dir = ExtractFilePath(*f);
    const std::string path = dir.empty() ? "." : dir;
    bool known = false;
    for (const auto& p : paths) known = known || p == path;
    if (!known) paths.push_back(path);
  }
  bool same = paths.size() == FFolders.size();
  for (size_t i = 0; same && i < paths.size(); ++i) same = FFolders[i].Path == paths[i];
  // The same folders in the same order keep their existing watches and only the names change; any
  // difference rebuilds every watch.
  if (same) return;
  FFolders.clear();
  for (const auto& path : paths) {
    // The callback captures this; the watches are owned by FFolders and are destroyed with it.
    TFolder f{path, std::make_unique<TFolderWatch>(FLoop, [this](const std::string& sName) {
                // An empty name: events were lost, so the command may be there.
                if (sName.empty() || Matches(sName)) FOnCommand();
              })};
    f.Watch->Watch(path);
    FFolders.push_back(std::move(f));
  }
}

void TCommandWatch::Refresh() {
  for (auto& f : FFolders)
    if (!f.Watch->Active()) f.Watch->Watch(f.Path);
}

bool TCommandWatch::Reliable() const {
  // With no folder watched, the watch counts as unreliable and the poll stays the only pickup.
  if (FFolders.empty()) return false;
  for (const auto& f : FFolders)
    if (!f.Watch->Reliable()) return false;
  return true;
}

bool TCommandWatch::Matches(const std::string& sName) const {
  for (const std::string* n : {&FCommandName, &FSignalName}) {
    if (n->empty()) continue;
    if (n->find('*') != std::string::npos) {
      // A name holding "*" is matched as a case-folded pattern, where a leading dot in the file
      // name must be matched by a dot in the pattern; other names are compared ignoring case.
      if (fnmatch(n->c_str(), sName.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0) return true;
    } else if (strcasecmp(n->c_str(), sName.c_str()) == 0) {
      return true;
    }
  }
  return false;
}
