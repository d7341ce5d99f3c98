// dcbsim: the simulated dispenser controller served on a pseudo-terminal, so that anything
// that opens a serial port can talk to it. Prints the terminal's device path first.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "EventLoop.h"
#include "ORVANE_PROTOCOL.h"
#include "QivSerialDemo.h"

namespace {

constexpr int BITS_PER_BYTE = 10;      // start bit, 8 data bits, stop bit
constexpr int IDLE_POLL_MS = 1000;     // longest sleep when nothing is due
constexpr int ERROR_BACKOFF_MS = 50;   // pause after a failed read of the terminal
constexpr size_t READ_CHUNK = 256;
// A paced reply reaches the terminal in pieces of at most this many bytes, each when its last
// byte would have arrived, as a UART with a receive FIFO hands them on.
constexpr size_t PACED_CHUNK = 16;

volatile sig_atomic_t g_Stop = 0;
void OnStop(int) { g_Stop = 1; }

void Usage(FILE* out) {
  std::fprintf(out,
               "Usage: dcbsim [options]\n"
               "Serves the simulated dispenser controller on a pseudo-terminal. The first line\n"
               "of output is the terminal's device path; serves until SIGTERM or SIGINT.\n"
               "  --par FILE          parameter file (default: ./qiv-demo.par; created with the\n"
               "                      default parameter set when missing)\n"
               "  --baud N            pace bytes as a line of N baud would (10 bits per byte);\n"
               "                      0 (default) answers at once\n"
               "  --corrupt-rate R    share (0..1) of replies with one byte altered\n"
               "  --drop-rate R       share (0..1) of replies that are never sent\n"
               "  --slow MS           send every reply MS milliseconds late\n"
               "  --silent            never answer\n"
               "  --seed N            seed of the random faults (default 1)\n"
               "  --stroke-log FILE   append \"valve|steps\" for every dispense stroke the\n"
               "                      controller accepted\n"
               "  --hold ID:N:FILE    carry out the Nth request of command ID but hold its\n"
               "                      reply (and read nothing more) until FILE exists\n"
               "  --state-file FILE   controller state read before every request: \"stop-switch\"\n"
               "                      (status reports the pressed emergency stop), \"error N\"\n"
               "                      (status reports error N) or \"normal\"/empty/no file\n"
               "  --help              this text\n");
}

bool ParseDouble(const char* text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return errno == 0 && end != text && *end == 0 && value >= 0.0 && value <= 1.0;
}

bool ParseInt(const char* text, long long& value, long long low, long long high) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == 0 && value >= low && value <= high;
}

// The controller state a test or a technician sets while dcbsim runs: the error word that
// GET_STATUS reports, 0 for none. A missing, empty or unreadable file is the normal state.
constexpr uint16_t STOP_SWITCH_ERROR = 64;  // E_STOP_SWITCH
constexpr long long MAX_ERROR_WORD = 0xFFFF;

bool ParseStateText(const std::string& text, uint16_t& error) {
  std::istringstream in(text);
  std::string word;
  if (!(in >> word) || word == "normal") {
    error = 0;
    return true;
  }
  if (word == "stop-switch") {
    error = STOP_SWITCH_ERROR;
    return true;
  }
  long long number = 0;
  std::string value;
  if (word == "error" && (in >> value) && ParseInt(value.c_str(), number, 0, MAX_ERROR_WORD)) {
    error = uint16_t(number);
    return true;
  }
  return false;
}

// Reads the state file again only when it changed (size or modification time).
class TStateFile {
 public:
  explicit TStateFile(std::string path) : m_Path(std::move(path)) {}
  // The error word to report now; an unparsable file keeps the last good state.
  uint16_t Current() {
    struct stat st {};
    if (m_Path.empty()) return 0;
    if (stat(m_Path.c_str(), &st) != 0) {
      m_Seen = false;
      return m_Error = 0;
    }
    if (m_Seen && st.st_mtim.tv_sec == m_Time.tv_sec && st.st_mtim.tv_nsec == m_Time.tv_nsec && st.st_size == m_Size)
      return m_Error;
    m_Seen = true;
    m_Time = st.st_mtim;
    m_Size = st.st_size;
    std::ifstream f(m_Path);
    std::stringstream text;
    text << f.rdbuf();
    uint16_t error = 0;
    if (ParseStateText(text.str(), error)) m_Error = error;
    return m_Error;
  }

 private:
  std::string m_Path;
  bool m_Seen = false;
  timespec m_Time {};
  off_t m_Size = 0;
  uint16_t m_Error = 0;
};

using TClock = std::chrono::steady_clock;

// Test points of a test that stops the host at a chosen place: the Nth request of one command is
// carried out, its reply waits for a control file.
constexpr int HOLD_POLL_MS = 10;
constexpr size_t REQUEST_PARAMETERS_AT = 5;  // start, length (2), command (2)
constexpr size_t REPLY_ERROR_AT = 5;         // start, length (2), command (2), then the error word

struct THold {
  long long command = -1;
  long long nth = 0;
  std::string file;
  long long seen = 0;
  bool holding = false;
  std::vector<TQivDemoReply> held;  // the held reply and any that came after it
};

bool ParseHold(const char* text, THold& hold) {
  const std::string s = text;
  const size_t a = s.find(':');
  const size_t b = a == std::string::npos ? a : s.find(':', a + 1);
  if (b == std::string::npos || b + 1 >= s.size()) return false;
  hold.file = s.substr(b + 1);
  return ParseInt(s.substr(0, a).c_str(), hold.command, 0, 65535) &&
         ParseInt(s.substr(a + 1, b - a - 1).c_str(), hold.nth, 1, 1000000);
}

uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return at + 1 < bytes.size() ? uint16_t(bytes[at] | bytes[at + 1] << 8) : 0;
}

int32_t RequestParameter(const std::vector<uint8_t>& request, size_t index) {
  const size_t at = REQUEST_PARAMETERS_AT + 4 * index;
  if (at + 4 > request.size()) return 0;
  return int32_t(uint32_t(request[at]) | uint32_t(request[at + 1]) << 8 | uint32_t(request[at + 2]) << 16 |
                 uint32_t(request[at + 3]) << 24);
}

// One line per accepted stroke (answered busy): valve use and steps, as the request gave them.
void LogStroke(const std::string& file, const std::vector<uint8_t>& request, const TQivDemoReply& reply) {
  if (file.empty() || Word(request, 3) != CMD_DISPENSE_STROKE || reply.bytes.size() < REPLY_ERROR_AT + 2 ||
      Word(reply.bytes, REPLY_ERROR_AT) != E_BUSY)
    return;
  if (FILE* f = std::fopen(file.c_str(), "a")) {
    std::fprintf(f, "%d|%d\n", int(RequestParameter(request, 0) & 0xFFFF), int(RequestParameter(request, 1) & 0xFFFF));
    std::fclose(f);
  }
}

bool FileThere(const std::string& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0;
}

struct TPendingByte {
  uint8_t byte;
  TClock::time_point due;
};

}  // namespace

int main(int argc, char** argv) {
  std::string parFile = DEMO_PARAMETER_FILE_NAME;
  long long baud = 0;
  TQivDemoFaults faults;
  std::string strokeLog;
  THold hold;
  std::string stateFile;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* value = nullptr;
    long long number = 0;
    bool ok = true;
    if (option == "--help" || option == "-h") {
      Usage(stdout);
      return 0;
    } else if (option == "--par") {
      ok = (value = next()) != nullptr && *value != 0;
      if (ok) parFile = value;
    } else if (option == "--baud") {
      ok = (value = next()) != nullptr && ParseInt(value, baud, 0, 4000000);
    } else if (option == "--corrupt-rate") {
      ok = (value = next()) != nullptr && ParseDouble(value, faults.corruptRate);
    } else if (option == "--drop-rate") {
      ok = (value = next()) != nullptr && ParseDouble(value, faults.dropRate);
    } else if (option == "--slow") {
      ok = (value = next()) != nullptr && ParseInt(value, number, 0, 600000);
      faults.slowMs = int(number);
    } else if (option == "--silent") {
      faults.silent = true;
    } else if (option == "--state-file") {
      ok = (value = next()) != nullptr && *value != 0;
      if (ok) stateFile = value;
    } else if (option == "--seed") {
      ok = (value = next()) != nullptr && ParseInt(value, number, 0, 4294967295LL);
      faults.seed = uint32_t(number);
    } else if (option == "--stroke-log") {
      ok = (value = next()) != nullptr && *value != 0;
      if (ok) strokeLog = value;
    } else if (option == "--hold") {
      ok = (value = next()) != nullptr && ParseHold(value, hold);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "dcbsim: bad option or value: %s\n", option.c_str());
      Usage(stderr);
      return 2;
    }
  }

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::fprintf(stderr, "dcbsim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  const char* slaveName = ptsname(master);
  if (!slaveName) {
    std::fprintf(stderr, "dcbsim: no pseudo-terminal name: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string slavePath = slaveName;
  // Holding the slave open keeps the master readable (no EIO) while no client is attached,
  // and lets clients close and reopen the device at will. Raw mode: no echo of our replies.
  int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  if (slave < 0) {
    std::fprintf(stderr, "dcbsim: cannot open %s: %s\n", slavePath.c_str(), std::strerror(errno));
    return 1;
  }
  termios tio {};
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  // Paced bytes are due every few hundred microseconds: ask for exact wake-ups.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

  TRealEventLoop loop;
  TQivDemoController controller(loop, parFile);
  controller.SetFaults(faults);
  controller.Open();

  // Signals are delivered only inside ppoll, so a stop request never interrupts a reply.
  sigset_t blocked, waitMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  sigprocmask(SIG_BLOCK, &blocked, &waitMask);
  sigdelset(&waitMask, SIGTERM);
  sigdelset(&waitMask, SIGINT);
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::printf("%s\n", slavePath.c_str());
  std::fflush(stdout);

  const auto byteTime = baud > 0 ? std::chrono::nanoseconds(1000000000LL * BITS_PER_BYTE / baud)
                                 : std::chrono::nanoseconds(0);
  TQivDemoFramer framer;
  TStateFile state(stateFile);
  std::deque<TPendingByte> outgoing;
  TClock::time_point lineFree = TClock::now();  // when the simulated line is free to send again
  const auto start = TClock::now();

  while (!g_Stop) {
    auto now = TClock::now();
    // Put every byte that is due on the line.
    if (!outgoing.empty() && outgoing.front().due <= now) {
      uint8_t chunk[READ_CHUNK];
      size_t n = 0;
      while (n < sizeof chunk && !outgoing.empty() && outgoing.front().due <= now) {
        chunk[n++] = outgoing.front().byte;
        outgoing.pop_front();
      }
      // A full terminal buffer (nobody reading) loses the bytes, as a line would.
      ssize_t written = write(master, chunk, n);
      (void)written;
    }

    // A held reply goes out once its control file is there; until then nothing more is read.
    if (hold.holding) {
      if (FileThere(hold.file)) {
        hold.holding = false;
        for (const TQivDemoReply& reply : hold.held) {
          const TClock::time_point begin = std::max(TClock::now(), lineFree);
          const size_t size = reply.bytes.size();
          for (size_t i = 0; i < size; ++i) {
            const size_t chunkEnd = std::min(size, (i / PACED_CHUNK + 1) * PACED_CHUNK);
            outgoing.push_back({reply.bytes[i], begin + byteTime * chunkEnd});
          }
          if (!outgoing.empty()) lineFree = outgoing.back().due;
        }
        hold.held.clear();
      } else {
        timespec pause {0, HOLD_POLL_MS * 1000000L};
        ppoll(nullptr, 0, &pause, &waitMask);
        continue;
      }
    }

    timespec timeout {};
    if (!outgoing.empty()) {
      auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(outgoing.front().due - TClock::now());
      if (wait.count() < 0) wait = std::chrono::nanoseconds(0);
      timeout.tv_sec = time_t(wait.count() / 1000000000);
      timeout.tv_nsec = long(wait.count() % 1000000000);
    } else {
      timeout.tv_sec = IDLE_POLL_MS / 1000;
    }
    pollfd fd {master, POLLIN, 0};
    int ready = ppoll(&fd, 1, &timeout, &waitMask);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;

    uint8_t buffer[READ_CHUNK];
    ssize_t count = read(master, buffer, sizeof buffer);
    if (count <= 0) {
      if (count < 0 && errno == EAGAIN) continue;
      // No client side at the moment: wait instead of spinning on errors.
      timespec pause {0, ERROR_BACKOFF_MS * 1000000L};
      ppoll(nullptr, 0, &pause, &waitMask);
      continue;
    }
    const auto arrival = TClock::now();
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(arrival - start).count();
    for (const std::vector<uint8_t>& request : framer.Feed(buffer, size_t(count), nowMs)) {
      controller.SetStatusError(state.Current());
      TQivDemoReply reply = controller.Request(request.data(), request.size());
      LogStroke(strokeLog, request, reply);
      if (hold.command >= 0 && Word(request, 3) == hold.command && ++hold.seen == hold.nth) hold.holding = true;
      if (hold.holding) {
        // Requests that came in the same read are carried out, their replies wait behind it.
        if (!reply.bytes.empty()) hold.held.push_back(reply);
        continue;
      }
      if (reply.bytes.empty()) continue;
      // On a paced line the request itself took its wire time before the controller saw it.
      TClock::time_point begin = arrival + byteTime * request.size() + std::chrono::milliseconds(reply.delayMs);
      if (begin < lineFree) begin = lineFree;
      const size_t size = reply.bytes.size();
      for (size_t i = 0; i < size; ++i) {
        const size_t chunkEnd = std::min(size, (i / PACED_CHUNK + 1) * PACED_CHUNK);
        outgoing.push_back({reply.bytes[i], begin + byteTime * chunkEnd});
      }
      lineFree = outgoing.back().due;
    }
  }

  close(slave);
  close(master);
  return 0;
}
