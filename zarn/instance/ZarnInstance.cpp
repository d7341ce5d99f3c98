// Single instance per settings file, the service-window request socket and signal hand-over.
#include "ZarnInstance.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>

#include "EventLoop.h"
#include "GeneralUtils.h"
#include "OrvaneUtils.h"
#include "QivLogFunctions.h"
#include "StationRun.h"

namespace {
const char* const SOURCE = "TZarnInstance";
// The station's group may reach the socket (a second start by another operator).
constexpr mode_t SOCKET_MODE = 0660;
constexpr int LISTEN_BACKLOG = 4;
// How often the helper thread looks at the stop flag when it has no stop pipe to wake it.
constexpr int STOP_CHECK_MS = 100;

// FNV-1a of the settings file's real path: one name per settings file.
std::string KeyOf(const std::string& sFile) {
  char real[PATH_MAX];
  const std::string path = realpath(sFile.c_str(), real) ? std::string(real) : sFile;
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : path) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[17];
  snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

bool FillAddress(const std::string& sPath, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (sPath.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, sPath.c_str(), sPath.size() + 1);
  return true;
}
}  // namespace

TZarnInstance::TZarnInstance(const std::string& sSettingsFile) {
  const std::string key = KeyOf(sSettingsFile);
  // The title "Zarn" with blanks replaced, made unique per settings file.
  FMutexName = "Zarn_" + key;
  // The station's one run folder, whoever starts the manager: owned by root or this user,
  // group-writable only with the sticky bit, so nobody removes or replaces the lock or the
  // socket of another account's instance.
  std::string why;
  FRunFolder = StationRunFolder(getRootFolder(), &why);
  if (FRunFolder.empty())
    LogFmt(ltError, SOURCE, "Run folder %s%s refused: %s", {getRootFolder(), std::string(STATION_RUN_FOLDER), why});
  else
    FSocketPath = FRunFolder + "/zarn-" + key + ".sock";
}

TZarnInstance::~TZarnInstance() { Stop(); }

void TZarnInstance::BlockTerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool TZarnInstance::Acquire() {
  if (FRunFolder.empty()) return false;
  FLock = std::make_unique<TNamedMutexLock>(FMutexName, FRunFolder);
  return FLock->Acquired();
}

bool TZarnInstance::SendRequest(const std::string& sRequest, std::string& sError) const {
  sockaddr_un addr{};
  if (FRunFolder.empty()) {
    sError = "no run folder fit for the instance socket";
    return false;
  }
  if (!FillAddress(FSocketPath, addr)) {
    sError = "socket path too long";
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    sError = std::strerror(errno);
    return false;
  }
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (!ok) sError = "no running instance (" + std::string(std::strerror(errno)) + ")";
  const std::string line = sRequest + "\n";
  if (ok && write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    sError = "request not sent";
    ok = false;
  }
  if (ok) {
    char buf[MAX_REQUEST_SIZE];
    pollfd p{fd, POLLIN, 0};
    ok = poll(&p, 1, CLIENT_TIMEOUT_MS) == 1 && read(fd, buf, sizeof buf) > 0;
    if (!ok) sError = "no answer from the running instance";
  }
  close(fd);
  return ok;
}

void TZarnInstance::StartListening(TEventLoop& Loop, std::function<void()> OnShowServiceWindow,
                                   std::function<void(int)> OnSignal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  FSignalFd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  FStopping = false;
  if (pipe2(FStopPipe, O_CLOEXEC) != 0) {
    LogFmt(ltError, SOURCE, "Stop pipe not available: %s", {std::string(std::strerror(errno))});
    FStopPipe[0] = FStopPipe[1] = -1;
  }

  sockaddr_un addr{};
  if (!FSocketPath.empty() && FillAddress(FSocketPath, addr)) {
    // We hold the instance lock, so a socket file left here belongs to a dead instance.
    unlink(FSocketPath.c_str());
    FListenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const mode_t old = umask(0007);
    if (FListenFd >= 0 && (bind(FListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                           listen(FListenFd, LISTEN_BACKLOG) != 0)) {
      LogFmt(ltError, SOURCE, "Socket %s not available: %s", {FSocketPath, std::string(std::strerror(errno))});
      close(FListenFd);
      FListenFd = -1;
    }
    umask(old);
    if (FListenFd >= 0) chmod(FSocketPath.c_str(), SOCKET_MODE);
  }
  FThread = std::thread([this, &Loop, OnShowServiceWindow, OnSignal] { Serve(Loop, OnShowServiceWindow, OnSignal); });
}

void TZarnInstance::Stop() {
  if (FThread.joinable()) {
    FStopping = true;
    if (FStopPipe[1] >= 0) (void)!write(FStopPipe[1], "x", 1);
    FThread.join();
  }
  if (FListenFd >= 0) {
    close(FListenFd);
    unlink(FSocketPath.c_str());
    FListenFd = -1;
  }
  for (int* fd : {&FSignalFd, &FStopPipe[0], &FStopPipe[1]})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
}

void TZarnInstance::Serve(TEventLoop& Loop, std::function<void()> OnShow, std::function<void(int)> OnSignal) {
  const int timeout = FStopPipe[0] >= 0 ? -1 : STOP_CHECK_MS;
  while (!FStopping) {
    pollfd fds[3] = {{FStopPipe[0], POLLIN, 0}, {FSignalFd, POLLIN, 0}, {FListenFd, POLLIN, 0}};
    if (poll(fds, 3, timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents || FStopping) return;
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo si{};
      while (read(FSignalFd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
        const int sig = static_cast<int>(si.ssi_signo);
        OnSignal(sig);  // on this thread: the loop's thread may be held in a long call
      }
    }
    if (fds[2].revents & POLLIN) {
      const int client = accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        HandleClient(client, Loop, OnShow);
        close(client);
      }
    }
  }
}

void TZarnInstance::HandleClient(int fd, TEventLoop& Loop, const std::function<void()>& OnShow) {
  // Only the user who runs the manager, root, or a member of the run folder's group (the
  // station's operators) may ask it for anything.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return;
  struct stat folder {};
  const bool groupMember = stat(FRunFolder.c_str(), &folder) == 0 && (folder.st_mode & S_IWGRP) &&
                           folder.st_gid != 0 && cred.gid == folder.st_gid;
  if (cred.uid != getuid() && cred.uid != 0 && !groupMember) return;
  char buf[MAX_REQUEST_SIZE + 1];
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, CLIENT_TIMEOUT_MS) != 1) return;
  const ssize_t n = read(fd, buf, MAX_REQUEST_SIZE);
  if (n <= 0) return;
  std::string req(buf, static_cast<size_t>(n));
  while (!req.empty() && (req.back() == '\n' || req.back() == '\r')) req.pop_back();
  if (req == REQUEST_SHOW_SERVICE_WINDOW) {
    Loop.Post(OnShow);
    (void)!write(fd, "OK\n", 3);
  } else {
    (void)!write(fd, "ERR\n", 4);
  }
}
