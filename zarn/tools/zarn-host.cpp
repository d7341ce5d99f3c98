// zarn-host: the host program's side of the command-file exchange, for integrators, tests and
// the demo. Writes one command file (native or UDCP with its signal), answers the manager's
// prompts by a fixed policy, waits for the result file and prints it; the exit status tells
// the outcome (see docs/zarn-host.md). It follows the rules a host must keep: one host at a
// time on an exchange folder, no command while the busy file is held or while an earlier
// command has not been taken, and only a result written for its own command.
#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FileReplace.h"
#include "GeneralUtils.h"
#include "IniFile.h"
#include "InterfaceCodes.h"
#include "Registry.h"

namespace {
// Exit statuses (documented in docs/zarn-host.md).
constexpr int EXIT_RESULT_OK = 0;
constexpr int EXIT_RESULT_ABORTED = 10;
constexpr int EXIT_RESULT_COMMAND_ERROR = 11;
constexpr int EXIT_RESULT_OTHER_ERROR = 12;
constexpr int EXIT_RESULT_NOT_SET = 13;
constexpr int EXIT_TIMEOUT = 20;
constexpr int EXIT_USAGE = 64;
constexpr int EXIT_IO = 74;

// The longest wait between two looks at the exchange files: the wait ends earlier when a file
// event of the folder arrives, and this is all there is where events do not come (a network
// folder).
constexpr int POLL_MS = 20;
constexpr int DEFAULT_TIMEOUT_S = 30;
// The lock file that keeps hosts of one exchange folder apart (in that folder).
const char* const HOST_LOCK_NAME = "zarn-host.lock";
constexpr mode_t HOST_LOCK_MODE = 0666;
// Name of the native busy file in the exchange folder when no settings file tells it.
const char* const DEFAULT_BUSY_NAME = "Busy.flg";
// Interface codes of command-file errors (native layout; the UDCP layout adds 32).
constexpr int FIRST_COMMAND_ERROR = E_NO_COMMAND;
constexpr int LAST_COMMAND_ERROR = E_TO_MUCH_DISPENSED_GRAM;
constexpr int UDCP_OFFSET = 32;
constexpr int UDCP_ABORT = 5;
// Button ordinals of the prompt protocol.
enum { btnYes = 0, btnNo = 1, btnOK = 2, btnCancel = 3, btnAbort = 4, btnRetry = 5, btnLast = 10 };

struct TOptions {
  bool UDCP = false;
  std::string Folder;           // exchange folder
  std::string CommandName = "Command.dat";
  std::string BusyFile;         // native busy file (full path); empty: the exchange folder's Busy.flg
  std::string Command;          // text of the command file
  std::string Answer = "first";
  int TimeoutS = DEFAULT_TIMEOUT_S;
  int AbortAfterMs = -1;
  bool Wait = true;
  bool Quiet = false;
};

void Usage(std::ostream& o) {
  o << "usage: zarn-host (--settings FILE | --exchange DIR | --udcp DIR) (--command TEXT | --file FILE)\n"
       "                 [--command-file NAME] [--answer yes|no|ok|cancel|first] [--timeout S]\n"
       "                 [--abort-after MS] [--no-wait] [--quiet]\n"
       "  --settings FILE   the manager's settings file: native exchange from [FLink] FLinkFile (relative\n"
       "                    to the installation root, the parent of the file's folder), UDCP folder from\n"
       "                    the registry file when [UDCP] Enable=1\n"
       "  --exchange DIR    native mode: command file DIR/Command.dat, result DIR/Results.dat\n"
       "  --udcp DIR        UDCP mode: DIR/cmd.dat + cmd.sig, result DIR/result.dat + result.sig\n"
       "  --command TEXT    the command; \"\\n\" separates lines; text without a leading @ is one\n"
       "                    @EXT line (\"VERSION ZARN\" becomes @RUN / @EXT VERSION ZARN / @END)\n"
       "  --file FILE       the command file's content is taken from FILE\n"
       "  --answer POLICY   how prompts are answered (default first)\n"
       "  --timeout S       wait at most S seconds for the result (default 30)\n"
       "  --abort-after MS  write the abort file MS milliseconds after the command\n"
       "  --busy-file FILE  native mode: the manager's busy file (default from the settings file,\n"
       "                    else Busy.flg in the exchange folder)\n"
       "  --no-wait         write the command and end (after the waits for a free exchange)\n"
       "exit status: 0 result 0, 10 aborted, 11 command-file error, 12 other error code,\n"
       "             13 result without code, 20 busy or no result of this command in time,\n"
       "             64 usage, 74 file error\n";
}

bool Exists(const std::string& f) {
  struct stat st {};
  return lstat(f.c_str(), &st) == 0;
}

bool WriteAtomically(const std::string& sFile, const std::string& sText) {
  return ReplaceFileContent(sFile, sText, 0644).Ok();
}

std::string ReadAll(const std::string& f) {
  std::ifstream in(f, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string Parent(const std::string& p) {
  const auto pos = p.find_last_of('/');
  return pos == std::string::npos ? "." : (pos == 0 ? "/" : p.substr(0, pos));
}

bool FromSettings(const std::string& sFile, TOptions& o, std::string& err) {
  if (!Exists(sFile)) {
    err = "settings file not found: " + sFile;
    return false;
  }
  TIniFile ini(sFile);
  if (ini.ReadBool("UDCP", "Enable", false)) {
    std::string dir;
    if (!RegistryReadString("SOFTWARE\\UDCP", "CommandPath", dir)) {
      err = "UDCP mode without CommandPath in " + RegistryFileName();
      return false;
    }
    o.UDCP = true;
    o.Folder = dir;
    return true;
  }
  std::string cmd = ini.ReadString("FLink", "FLinkFile", "");
  if (cmd.empty()) {
    err = "no [FLink] FLinkFile in " + sFile;
    return false;
  }
  std::replace(cmd.begin(), cmd.end(), '\\', '/');
  if (cmd[0] != '/') cmd = Parent(Parent(sFile)) + "/" + cmd;
  std::string busy = ini.ReadString("General", "FendralBusyFile", "");
  std::replace(busy.begin(), busy.end(), '\\', '/');
  if (!busy.empty() && busy[0] != '/') busy = Parent(Parent(sFile)) + "/" + busy;
  if (o.BusyFile.empty()) o.BusyFile = busy;
  o.Folder = Parent(cmd);
  o.CommandName = cmd.substr(cmd.find_last_of('/') + 1);
  return true;
}

struct TFiles {
  std::string Cmd, CmdSig, Result, ResultSig, Msg, MsgSig, Reply, ReplySig, Abort, AbortSig, Busy, HostLock;
};

TFiles FilesOf(const TOptions& o) {
  const std::string d = o.Folder.empty() || o.Folder.back() == '/' ? o.Folder : o.Folder + "/";
  if (o.UDCP)
    return {d + "cmd.dat",   d + "cmd.sig",   d + "result.dat", d + "result.sig", d + "msg.dat",  d + "msg.sig",
            d + "reply.dat", d + "reply.sig", d + "abort.dat",  d + "abort.sig",  d + "busy.flg", d + HOST_LOCK_NAME};
  return {d + o.CommandName,
          "",
          d + "Results.dat",
          "",
          d + "Msg.dat",
          d + "Msg.sig",
          d + "MsgReply.dat",
          "",
          d + "Abort.flg",
          "",
          o.BusyFile.empty() ? d + DEFAULT_BUSY_NAME : o.BusyFile,
          d + HOST_LOCK_NAME};
}

// What a directory entry is: the same file keeps device, inode and modification time.
struct TFileId {
  bool Exists = false;
  dev_t Dev = 0;
  ino_t Ino = 0;
  timespec MTime{};
};

TFileId IdOf(const std::string& f) {
  TFileId id;
  struct stat st {};
  if (lstat(f.c_str(), &st) != 0) return id;
  id.Exists = true;
  id.Dev = st.st_dev;
  id.Ino = st.st_ino;
  id.MTime = st.st_mtim;
  return id;
}

bool SameEntry(const TFileId& a, const TFileId& b) { return a.Exists && b.Exists && a.Dev == b.Dev && a.Ino == b.Ino; }

bool SameFile(const TFileId& a, const TFileId& b) {
  return SameEntry(a, b) && a.MTime.tv_sec == b.MTime.tv_sec && a.MTime.tv_nsec == b.MTime.tv_nsec;
}

// a was modified at the same time as b or later.
bool NotOlder(const TFileId& a, const TFileId& b) {
  return a.MTime.tv_sec != b.MTime.tv_sec ? a.MTime.tv_sec > b.MTime.tv_sec : a.MTime.tv_nsec >= b.MTime.tv_nsec;
}

// The manager holds its busy file (a lock on it) while a process runs; a file nobody holds is
// left over from a manager that ended without removing it.
bool BusyHeld(const std::string& f) { return !f.empty() && TSimpleLockfile::IsHeld(f); }

// One host at a time on an exchange folder: the lock is held until the program ends. A lock
// file that cannot be opened (no rights in the folder) is no reason to give up the command.
class THostLock {
 public:
  explicit THostLock(const std::string& sFile) {
    FFd = open(sFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, HOST_LOCK_MODE);
    if (FFd < 0) FFd = open(sFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  ~THostLock() {
    if (FFd >= 0) close(FFd);
  }
  THostLock(const THostLock&) = delete;
  THostLock& operator=(const THostLock&) = delete;
  bool Usable() const { return FFd >= 0; }
  bool TryLock() { return FFd < 0 || flock(FFd, LOCK_EX | LOCK_NB) == 0; }

 private:
  int FFd = -1;
};

// Waits for the next change in one folder (a file written and closed, moved in or created), or
// at most a given time.
class TFolderEvents {
 public:
  explicit TFolderEvents(const std::string& sFolder) {
    FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FFd >= 0 && inotify_add_watch(FFd, sFolder.empty() ? "." : sFolder.c_str(),
                                      IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR) < 0) {
      close(FFd);
      FFd = -1;
    }
  }
  ~TFolderEvents() {
    if (FFd >= 0) close(FFd);
  }
  TFolderEvents(const TFolderEvents&) = delete;
  TFolderEvents& operator=(const TFolderEvents&) = delete;
  void Wait(int ms) {
    if (FFd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return;
    }
    pollfd p{FFd, POLLIN, 0};
    if (poll(&p, 1, ms) > 0) {
      alignas(inotify_event) char buf[4096];
      while (read(FFd, buf, sizeof buf) > 0) {
      }
    }
  }

 private:
  int FFd = -1;
};

std::string FolderOf(const std::string& sFile) {
  const size_t slash = sFile.rfind('/');
  return slash == std::string::npos ? "." : sFile.substr(0, slash + 1);
}

bool Offered(int buttons, int b) { return (buttons >> b) & 1; }

// The button the policy picks, or -1 for no answer.
int ChooseAnswer(const std::string& policy, int buttons) {
  if (buttons == 0) return -1;
  // A progress message's lone Abort button is pressed only by the cancel policy.
  if (buttons == (1 << btnAbort) && policy != "cancel") return -1;
  std::vector<int> order;
  if (policy == "yes") order = {btnYes, btnOK, btnRetry};
  else if (policy == "no") order = {btnNo, btnCancel, btnAbort};
  else if (policy == "ok") order = {btnOK, btnYes};
  else if (policy == "cancel") order = {btnCancel, btnAbort, btnNo};
  for (int b : order)
    if (Offered(buttons, b)) return b;
  for (int b = 0; b <= btnLast; ++b)
    if (Offered(buttons, b)) return b;
  return -1;
}

void HandleMessage(const TOptions& o, const TFiles& f) {
  TIniFile msg(f.Msg);
  const int type = msg.ReadInteger("Msg", "DlgType", 0);
  const int buttons = msg.ReadInteger("Msg", "Buttons", 0);
  const int code = msg.ReadInteger("Msg", "Code", 0);
  const std::string text = msg.ReadString("Msg", "Msg", "");
  unlink(f.MsgSig.c_str());
  if (type == -1 || (text.empty() && buttons == 0)) return;
  if (!o.Quiet) std::cout << "MESSAGE code=" << code << " type=" << type << " buttons=" << buttons << " text=" << text << "\n";
  const int answer = ChooseAnswer(o.Answer, buttons);
  if (answer < 0) return;
  if (!o.Quiet) std::cout << "REPLY button=" << answer << " (value " << (1 << answer) << ")\n";
  WriteAtomically(f.Reply, "[Reply]\r\nButton=" + std::to_string(1 << answer) + "\r\n");
  if (o.UDCP) WriteAtomically(f.ReplySig, "\r\n");
}

int ExitStatusOf(const TOptions& o, const std::string& sResultFile) {
  TIniFile res(sResultFile);
  const std::string v = res.ReadString("General", o.UDCP ? "Result" : "RESULT", "");
  int code = 0;
  if (v.empty() || !IniTextToInt(v, code)) return EXIT_RESULT_NOT_SET;
  if (code == 0) return EXIT_RESULT_OK;
  if (code == (o.UDCP ? UDCP_ABORT : RESULT_ABORTED)) return EXIT_RESULT_ABORTED;
  const int internal = o.UDCP ? code - UDCP_OFFSET : code;
  // The exchange failing (a file the manager could not read or copy) is no refusal of the
  // command's content.
  if (internal == E_ZARN_HOST_COMM_ERROR) return EXIT_RESULT_OTHER_ERROR;
  if (internal >= FIRST_COMMAND_ERROR && internal <= LAST_COMMAND_ERROR) return EXIT_RESULT_COMMAND_ERROR;
  return EXIT_RESULT_OTHER_ERROR;
}
}  // namespace

int main(int argc, char* argv[]) {
  TOptions o;
  std::string settings, err;
  bool haveCommand = false, haveFolder = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      Usage(std::cout);
      return 0;
    } else if (a == "--settings" && next(settings)) {
      haveFolder = true;
    } else if (a == "--exchange" && next(o.Folder)) {
      haveFolder = true;
    } else if (a == "--udcp" && next(o.Folder)) {
      o.UDCP = haveFolder = true;
    } else if (a == "--command-file" && next(o.CommandName)) {
    } else if (a == "--command" && next(v)) {
      v = Unescape(v);
      o.Command = !v.empty() && v[0] == '@' ? v : "@RUN\r\n@EXT " + v + "\r\n@END\r\n";
      haveCommand = true;
    } else if (a == "--file" && next(v)) {
      if (!Exists(v)) {
        std::cerr << "zarn-host: no file " << v << "\n";
        return EXIT_USAGE;
      }
      o.Command = ReadAll(v);
      haveCommand = true;
    } else if (a == "--answer" && next(o.Answer)) {
      if (o.Answer != "yes" && o.Answer != "no" && o.Answer != "ok" && o.Answer != "cancel" && o.Answer != "first") {
        Usage(std::cerr);
        return EXIT_USAGE;
      }
    } else if (a == "--timeout" && next(v)) {
      o.TimeoutS = std::atoi(v.c_str());
    } else if (a == "--abort-after" && next(v)) {
      o.AbortAfterMs = std::atoi(v.c_str());
    } else if (a == "--busy-file" && next(o.BusyFile)) {
    } else if (a == "--no-wait") {
      o.Wait = false;
    } else if (a == "--quiet") {
      o.Quiet = true;
    } else {
      Usage(std::cerr);
      return EXIT_USAGE;
    }
  }
  if (!haveCommand || !haveFolder) {
    Usage(std::cerr);
    return EXIT_USAGE;
  }
  if (!settings.empty() && !FromSettings(settings, o, err)) {
    std::cerr << "zarn-host: " << err << "\n";
    return EXIT_USAGE;
  }
  const TFiles f = FilesOf(o);
  // Watched before the command is written: the result cannot come before the watch.
  TFolderEvents events(FolderOf(f.Result));
  const auto start = std::chrono::steady_clock::now();
  const long long limitMs = static_cast<long long>(o.TimeoutS) * 1000;
  auto elapsedMs = [&] {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };

  // 1. One host at a time: a second host waits here until the first has its result.
  THostLock hostLock(f.HostLock);
  if (!hostLock.Usable() && !o.Quiet)
    std::cerr << "zarn-host: no lock file " << f.HostLock << " (" << std::strerror(errno) << "); going on without\n";
  while (!hostLock.TryLock()) {
    if (elapsedMs() >= limitMs) {
      std::cerr << "zarn-host: busy: another host's command on " << o.Folder << " did not end within " << o.TimeoutS
                << " s; the command was not written\n";
      return EXIT_TIMEOUT;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
  }

  // 2. The manager takes no command while a process holds the busy file (its start-up in
  // native mode, a command, a maintenance program): a command written then is deleted unread.
  // A command that it has not taken yet is never written over.
  for (;;) {
    const bool busy = BusyHeld(f.Busy);
    const bool pending = o.UDCP ? Exists(f.CmdSig) : Exists(f.Cmd);
    if (!busy && !pending) break;
    if (elapsedMs() >= limitMs) {
      if (busy)
        std::cerr << "zarn-host: busy: the manager held " << f.Busy << " for " << o.TimeoutS
                  << " s; the command was not written\n";
      else
        std::cerr << "zarn-host: busy: a command not taken by the manager lies in " << (o.UDCP ? f.CmdSig : f.Cmd)
                  << " since " << o.TimeoutS << " s; it was not written over\n";
      return EXIT_TIMEOUT;
    }
    events.Wait(POLL_MS);
  }

  // 3. A result of an earlier command (or of the start-up) must not be taken for this one's.
  unlink(f.Result.c_str());
  if (o.UDCP) unlink(f.ResultSig.c_str());
  unlink(f.MsgSig.c_str());
  if (!WriteAtomically(f.Cmd, o.Command)) {
    std::cerr << "zarn-host: cannot write " << f.Cmd << ": " << std::strerror(errno) << "\n";
    return EXIT_IO;
  }
  const TFileId command = IdOf(f.Cmd);
  if (o.UDCP && !WriteAtomically(f.CmdSig, "\r\n")) {
    std::cerr << "zarn-host: cannot write " << f.CmdSig << ": " << std::strerror(errno) << "\n";
    unlink(f.Cmd.c_str());
    return EXIT_IO;
  }
  // A process that began between the look above and the write holds the busy file already
  // (the manager cannot have taken the command in that moment): the command is deleted unread.
  // A manager that watches the folder may have taken this very command in that moment, though,
  // and hold a busy file of its own for it: the busy file is made anew for every process, so
  // only one made before the command was written is another process's. One of the same moment
  // counts as this command's: the host then waits for its result (within its time-out) rather
  // than report a command as not carried out that may be carried out.
  const TFileId busyNow = BusyHeld(f.Busy) ? IdOf(f.Busy) : TFileId{};
  const TFileId foreignBusy = busyNow.Exists && !NotOlder(busyNow, command) ? busyNow : TFileId{};
  if (!o.Wait) return EXIT_RESULT_OK;

  // The command is still where the host left it: not taken, not deleted.
  auto commandPending = [&] { return o.UDCP ? Exists(f.CmdSig) : SameEntry(IdOf(f.Cmd), command); };
  // Gives up: a command still waiting is taken back, so that it is not carried out later for a
  // host that is gone.
  auto giveUp = [&](const std::string& sWhy) {
    bool withdrawn = false;
    if (commandPending()) {
      withdrawn = o.UDCP ? unlink(f.CmdSig.c_str()) == 0 : unlink(f.Cmd.c_str()) == 0;
      if (withdrawn && o.UDCP && SameEntry(IdOf(f.Cmd), command)) unlink(f.Cmd.c_str());
    }
    std::cerr << "zarn-host: " << sWhy << (withdrawn ? "; the command was taken back\n" : "\n");
    return EXIT_TIMEOUT;
  };

  bool aborted = false, taken = false, notedEarly = false;
  std::vector<TFileId> early;  // results seen while the command was not yet taken: never its own
  for (;;) {
    const long long ms = elapsedMs();
    if (o.AbortAfterMs >= 0 && !aborted && ms >= o.AbortAfterMs) {
      aborted = true;
      WriteAtomically(f.Abort, "\r\n");
      if (o.UDCP) WriteAtomically(f.AbortSig, "\r\n");
    }
    if (!taken && !commandPending()) {
      taken = true;
      // UDCP: the manager takes a command by deleting its signal and leaves the data file; a
      // command that it deletes unread (sent while busy, too old) loses both.
      if (o.UDCP && !SameEntry(IdOf(f.Cmd), command))
        return giveUp("busy: the manager deleted the command unread (sent while it was busy, or too old); no result for it");
      // Native: gone while the process that held the busy file before the command was written
      // still runs: deleted unread.
      if (!o.UDCP && foreignBusy.Exists && SameEntry(IdOf(f.Busy), foreignBusy) && BusyHeld(f.Busy))
        return giveUp("busy: the manager deleted the command unread (sent while it was busy); no result for it");
    }
    const bool ready = o.UDCP ? Exists(f.ResultSig) && Exists(f.Result) : Exists(f.Result);
    if (ready) {
      const TFileId result = IdOf(f.Result);
      const bool seenEarly =
          std::any_of(early.begin(), early.end(), [&](const TFileId& e) { return SameFile(e, result); });
      if (!taken) {
        // Written while this command still waited to be taken (the start-up's result, another
        // process's): not this command's. Its own result comes after the manager took it.
        if (!seenEarly) early.push_back(result);
      } else if (seenEarly || !NotOlder(result, command)) {
        if (!notedEarly && !o.Quiet) std::cerr << "zarn-host: a result written before this command was ignored\n";
        notedEarly = true;
      } else {
        std::cout << ReadAll(f.Result);
        if (!o.Quiet) std::cout << "\n";
        return ExitStatusOf(o, f.Result);
      }
    }
    if (Exists(f.MsgSig) && Exists(f.Msg)) HandleMessage(o, f);
    if (ms >= limitMs) {
      return giveUp("no result of this command within " + std::to_string(o.TimeoutS) + " s" +
                    (taken ? " (the manager took it or deleted it unread)" : " (the manager did not take it)"));
    }
    int wait = POLL_MS;
    if (o.AbortAfterMs >= 0 && !aborted) wait = static_cast<int>(std::clamp<long long>(o.AbortAfterMs - ms, 0, POLL_MS));
    events.Wait(wait);
  }
}
