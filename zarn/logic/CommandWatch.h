// Event-driven pickup of the host's command: watches the folders of the command file and its
// signal file and reports when one of the two names was written or moved in, so that the
// command loop runs at once instead of at its next poll.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TEventLoop;
class TFolderWatch;

class TCommandWatch {
 public:
  // The poll that stays as a safety net where the folder's events arrive reliably.
  static constexpr int SAFETY_POLL_MS = 1000;
  // Set to "0" (or "off", "no", "false"), the manager takes no file events and polls only.
  static constexpr const char* EVENTS_ENV = "ZARN_FILE_EVENTS";
  // File events are wanted (the environment does not switch them off).
  static bool EventsWanted();

  TCommandWatch(TEventLoop& Loop, std::function<void()> OnCommand);
  ~TCommandWatch();
  TCommandWatch(const TCommandWatch&) = delete;
  TCommandWatch& operator=(const TCommandWatch&) = delete;

  // The command file (its name may hold a "*" pattern) and the signal file (empty: none).
  // Watching starts or moves to their folders.
  void SetFiles(const std::string& sCommandFile, const std::string& sSignalFile);
  // Watches again a folder that could not be watched or went away since.
  void Refresh();
  // Every folder is watched, on a file system whose events arrive: the poll can be slow.
  bool Reliable() const;
  // The bare file name is the command file's or the signal file's (case ignored).
  bool Matches(const std::string& sName) const;

 private:
  struct TFolder {
    std::string Path;
    std::unique_ptr<TFolderWatch> Watch;
  };
  TEventLoop& FLoop;
  std::function<void()> FOnCommand;
  std::vector<TFolder> FFolders;
  std::string FCommandName, FSignalName;
};
