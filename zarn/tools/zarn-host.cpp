// zarn-host: the host program's side of the command-file exchange, for integrators, tests and
// the demo. Writes one command file (native or UDCP with its signal), answers the manager's
// prompts by a fixed policy, waits for the result file and prints it; the exit status tells
// the outcome (see docs/zarn-host.md).
#include <fcntl.h>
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
       "  --no-wait         write the command and end\n"
       "exit status: 0 result 0, 10 aborted, 11 command-file error, 12 other error code,\n"
       "             13 result without code, 20 no result in time, 64 usage, 74 file error\n";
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
  if (cmd[0] != '/') cmd = Parent(Parent(sFile)) + "/" + cmd;
  o.Folder = Parent(cmd);
  o.CommandName = cmd.substr(cmd.find_last_of('/') + 1);
  return true;
}

struct TFiles {
  std::string Cmd, CmdSig, Result, ResultSig, Msg, MsgSig, Reply, ReplySig, Abort, AbortSig;
};

TFiles FilesOf(const TOptions& o) {
  const std::string d = o.Folder.empty() || o.Folder.back() == '/' ? o.Folder : o.Folder + "/";
  if (o.UDCP)
    return {d + "cmd.dat",   d + "cmd.sig",   d + "result.dat", d + "result.sig", d + "msg.dat",
            d + "msg.sig",   d + "reply.dat", d + "reply.sig",  d + "abort.dat",  d + "abort.sig"};
  return {d + o.CommandName, "", d + "Results.dat", "", d + "Msg.dat", d + "Msg.sig", d + "MsgReply.dat", "",
          d + "Abort.flg", ""};
}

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

  // A result of an earlier command must not be taken for this one's.
  unlink(f.Result.c_str());
  if (o.UDCP) unlink(f.ResultSig.c_str());
  unlink(f.MsgSig.c_str());
  if (!WriteAtomically(f.Cmd, o.Command) || (o.UDCP && !WriteAtomically(f.CmdSig, "\r\n"))) {
    std::cerr << "zarn-host: cannot write " << f.Cmd << ": " << std::strerror(errno) << "\n";
    return EXIT_IO;
  }
  if (!o.Wait) return EXIT_RESULT_OK;

  const auto start = std::chrono::steady_clock::now();
  bool aborted = false;
  for (;;) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (o.AbortAfterMs >= 0 && !aborted && ms >= o.AbortAfterMs) {
      aborted = true;
      WriteAtomically(f.Abort, "\r\n");
      if (o.UDCP) WriteAtomically(f.AbortSig, "\r\n");
    }
    const bool ready = o.UDCP ? Exists(f.ResultSig) && Exists(f.Result) : Exists(f.Result);
    if (ready) {
      std::cout << ReadAll(f.Result);
      if (!o.Quiet) std::cout << "\n";
      return ExitStatusOf(o, f.Result);
    }
    if (Exists(f.MsgSig) && Exists(f.Msg)) HandleMessage(o, f);
    if (ms >= static_cast<long long>(o.TimeoutS) * 1000) {
      std::cerr << "zarn-host: no result within " << o.TimeoutS << " s\n";
      return EXIT_TIMEOUT;
    }
    int wait = POLL_MS;
    if (o.AbortAfterMs >= 0 && !aborted) wait = static_cast<int>(std::clamp<long long>(o.AbortAfterMs - ms, 0, POLL_MS));
    events.Wait(wait);
  }
}
