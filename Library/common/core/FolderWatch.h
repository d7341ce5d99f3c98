// Change events of one folder (inotify): which file names were written and closed or moved in,
// delivered on the event loop; and whether a file is still open for writing somewhere.
#pragma once

#include <functional>
#include <string>

#include "EventLoop.h"

// Watches one folder for files that became complete under their name: written and closed
// (IN_CLOSE_WRITE) or moved in (IN_MOVED_TO, the end of a write under a temporary name), and
// entries other than regular files (links, pipes) as they are created.
// OnFile gets the bare file name; an empty name means events were lost (the kernel's queue ran
// over), so anything may have changed. Events of files in sub-folders are not reported.
class TFolderWatch {
 public:
  using TOnFile = std::function<void(const std::string& sName)>;

  TFolderWatch(TEventLoop& Loop, TOnFile OnFile);
  ~TFolderWatch();
  TFolderWatch(const TFolderWatch&) = delete;
  TFolderWatch& operator=(const TFolderWatch&) = delete;

  // Starts watching sFolder (ends an earlier watch); false when the folder cannot be watched
  // (missing, no permission, no inotify).
  bool Watch(const std::string& sFolder);
  void Stop();
  // The folder is watched now. It stops when the folder is deleted or moved away.
  bool Active() const { return FWd >= 0; }
  const std::string& Folder() const { return FFolder; }
  // Events of other writers reach this program for the folder: a local file system. On network
  // and user-space file systems the watch sees only this machine's writes, if any.
  bool Reliable() const { return Active() && FReliable; }

 private:
  void OnReadable();

  TEventLoop& FLoop;
  TOnFile FOnFile;
  int FFd = -1;
  int FWd = -1;
  TEventLoop::TWatchId FWatchId = 0;
  std::string FFolder;
  bool FReliable = false;
};

namespace FolderWatch {
// What is known about writers of a file.
enum TWriters {
  wrNone,      // no process holds it open for writing
  wrWriting,   // some process holds it open for writing
  wrUnknown,   // cannot be told here (not our file, a file system without leases, gone)
};
// Tells through a read lease, taken and given back at once: the kernel refuses it while any
// process has the file open for writing.
TWriters OpenForWriting(const std::string& sFile);
// The file system of sFolder delivers other writers' changes to inotify.
bool LocalFileSystem(const std::string& sFolder);
}  // namespace FolderWatch
