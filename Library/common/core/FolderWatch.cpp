// inotify folder watch and the read-lease writer check (see FolderWatch.h).
#include "FolderWatch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>

namespace {
constexpr uint32_t WATCH_MASK = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Room for many events per read; each is a header and a name of at most NAME_MAX + 1 bytes.
constexpr size_t EVENT_BUFFER_SIZE = 16 * 1024;

// File systems whose changes by any local process reach inotify (statfs magic numbers).
constexpr std::initializer_list<uint64_t> LOCAL_FILE_SYSTEMS = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
    0x794C7630,  // overlayfs
    0xF2F52010,  // f2fs
    0x52654973,  // reiserfs
    0x3153464A,  // jfs
    0x2FC12FC1,  // zfs
    0xCA451A4E,  // bcachefs
    0x4D44,      // vfat
    0x2011BAB0,  // exfat
    0x7366746E,  // ntfs3
};

// The signal that tells a lease holder that another process wants the file. The lease is given
// back at once, so a break can only meet a lease in flight; that signal must not end the
// program (the default signal, SIGIO, would), and SIGURG is ignored unless handled.
constexpr int LEASE_BREAK_SIGNAL = SIGURG;
}  // namespace

TFolderWatch::TFolderWatch(TEventLoop& Loop, TOnFile OnFile) : FLoop(Loop), FOnFile(std::move(OnFile)) {}

TFolderWatch::~TFolderWatch() {
  Stop();
  if (FWatchId != 0) FLoop.UnwatchFd(FWatchId);
  if (FFd >= 0) close(FFd);
}

bool TFolderWatch::Watch(const std::string& sFolder) {
  Stop();
  if (FFd < 0) {
    FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FFd < 0) return false;
    FWatchId = FLoop.WatchFd(FFd, [this] { OnReadable(); });
  }
  FFolder = sFolder.empty() ? "." : sFolder;
  FWd = inotify_add_watch(FFd, FFolder.c_str(), WATCH_MASK);
  if (FWd < 0) return false;
  FReliable = FolderWatch::LocalFileSystem(FFolder);
  return true;
}

void TFolderWatch::Stop() {
  if (FWd >= 0 && FFd >= 0) inotify_rm_watch(FFd, FWd);
  FWd = -1;
}

void TFolderWatch::OnReadable() {
  alignas(inotify_event) char buf[EVENT_BUFFER_SIZE];
  for (;;) {
    const ssize_t n = read(FFd, buf, sizeof buf);
    if (n <= 0) return;  // drained (EAGAIN) or nothing more to read
    for (ssize_t pos = 0; pos + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + pos);
      pos += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        FOnFile("");
        continue;
      }
      if (e->wd != FWd || FWd < 0) continue;  // an ended watch's late events
      if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
        // The folder went away: nothing more arrives for it.
        Stop();
        continue;
      }
      if ((e->mask & IN_ISDIR) || e->len == 0) continue;
      if (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
        FOnFile(std::string(e->name));
      } else if (e->mask & IN_CREATE) {
        // A regular file is reported when its writer closes it; a link or a pipe is complete
        // as it appears.
        struct stat st {};
        const std::string path = FFolder + (FFolder.back() == '/' ? "" : "/") + e->name;
        if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) FOnFile(std::string(e->name));
      }
    }
  }
}

namespace FolderWatch {

TWriters OpenForWriting(const std::string& sFile) {
  const int fd = open(sFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return wrUnknown;
  TWriters result = wrUnknown;
  if (fcntl(fd, F_SETSIG, LEASE_BREAK_SIGNAL) == 0) {
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
      fcntl(fd, F_SETLEASE, F_UNLCK);
      result = wrNone;
    } else if (errno == EAGAIN) {
      result = wrWriting;
    }
  }
  close(fd);
  return result;
}

bool LocalFileSystem(const std::string& sFolder) {
  struct statfs st {};
  if (statfs(sFolder.empty() ? "." : sFolder.c_str(), &st) != 0) return false;
  const auto type = static_cast<uint64_t>(static_cast<uint32_t>(st.f_type));
  for (uint64_t t : LOCAL_FILE_SYSTEMS)
    if (t == type) return true;
  return false;
}

}  // namespace FolderWatch
