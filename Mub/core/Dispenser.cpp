// The device library's dispensers and their registry (see Dispenser.h).
#include "Dispenser.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CommandRewriter.h"
#include "EventLoop.h"
#include "Format.h"
#include "GeneralUtils.h"
#include "IniFile.h"
#include "ORVANE_PRIVATE.h"
#include "ORVANE_PROTOCOL.h"
#include "QivAscii.h"
#include "QivAsciiLog.h"
#include "QivBinary.h"
#include "QivSerial.h"
#include "QivSerialDemo.h"
#include "QivText.h"
#include "QivTraffic.h"
#include "QivUpload.h"
#include "InterfaceCodes.h"
#include "StrUtils.h"

namespace fs = std::filesystem;

namespace {

// Source texts of the log lines; the host's log readers search for them.
constexpr const char* SRC_EXECUTE = "TDispenser.Execute";
// Log lines of the start-up exchange and of the backups it triggers carry this source text, so one
// search finds both.
constexpr const char* SRC_INIT_COMM = "DoInitialCommunication";
// logEvent files every byte of controller traffic under this source, in both the main and the
// binary log.
constexpr const char* SRC_LOG_STREAM = "LogStream";

// Weekdays of a date number (days since 30-12-1899, a Saturday): Monday .. Friday.
constexpr int DATE_MONDAY = 2, DATE_FRIDAY = 6;

// rfind starting at position 0 can only match at the very start, so this is a prefix test that
// never scans the rest of s; an empty prefix always matches.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Puts the direction mark before the quoted text, e.g. Quote('>', "3|0") gives >"3|0"; Execute
// marks what goes out with '>' and what comes back with '<'.
std::string Quote(char mark, const std::string& text) { return std::string(1, mark) + "\"" + text + "\""; }

bool FileExists(const std::string& path) {
  std::error_code ec;
  // An empty path is refused before the file system is asked; the error_code overload turns a
  // missing or unreadable path into false instead of an exception, and a folder also counts as
  // false.
  return !path.empty() && fs::is_regular_file(path, ec);
}

// An existing entry of folder whose name equals name without regard to case; else name.
std::string ChildNoCase(const std::string& folder, const std::string& name) {
  std::error_code ec;
  // The exact spelling is tried first, so the usual case costs no folder scan.
  if (fs::exists(fs::path(folder) / name, ec)) return (fs::path(folder) / name).string();
  // A missing or unreadable folder sets ec, which ends the loop at once and leads to the fallback
  // below.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // Names are compared upper-cased, so when several entries differ only in case, the first one
    // the directory listing yields wins.
    if (UpperCase(entry) == UpperCase(name)) return it->path().string();
  }
  // Nothing matched: the plainly joined path is still returned, so callers get a usable path for a
  // file or folder they may create.
  return (fs::path(folder) / name).string();
}

// Codes above QIVBINARY_ERR_FIRST_LINK come from the link itself, not the controller; the
// auto-reset path uses this to skip its reset when the line, not the controller, failed.
bool IsLinkError(int code) { return code > QIVBINARY_ERR_FIRST_LINK; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Names and versions
// ---------------------------------------------------------------------------------------

std::string MubLibraryName() {
  Dl_info info{};
  // dladdr on this function's own address finds the shared object that holds this code, so the
  // library's real file name is reported even when the file was renamed.
  if (dladdr(reinterpret_cast<void*>(&MubLibraryName), &info) != 0 && info.dli_fname)
    return fs::path(info.dli_fname).filename().string();
  return "libmub.so";
}

std::string MubVersionText() {
  const int v = ZARN_VERSION_NUMBER;
  return Format("%d.%d.%d.0", {v / 10000, v / 100 % 100, v % 100});
}

std::string HostProgramName() {
  std::error_code ec;
  // /proc/self/exe links to the running executable; without /proc the read fails and "unknown" is
  // returned.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("unknown") : exe.filename().string();
}

// Programs on this platform carry no version resource; a host without one reads 0.0.0.0.
std::string HostVersionText() { return "0.0.0.0"; }

int HostPortOverride() {
  // /proc/self/cmdline holds the process arguments separated by NUL bytes, read one argument at a
  // time below.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  // -2 means no override; -1 is a valid value here and makes Init search the ports.
  int port = -2;
  while (std::getline(in, arg, '\0')) {
    // Only the first four characters are tested, without regard to case, so "port=3" and "PORTX=3"
    // both count.
    if (arg.size() < 4 || UpperCase(arg.substr(0, 4)) != "PORT") continue;
    const auto eq = arg.find('=');
    if (eq == std::string::npos) continue;
    int64_t value = 0;
    // The trimmed text after '=' must be a number from -1 to 65535, else the argument is ignored;
    // a later valid argument overrides an earlier one, e.g. "PORT=2 PORT=5" gives 5.
    if (TQivText::IsNumber(Trim(arg.substr(eq + 1)), &value) && value >= -1 && value <= 0xFFFF)
      port = static_cast<int>(value);
  }
  return port;
}

// ---------------------------------------------------------------------------------------
// TDispenser
// ---------------------------------------------------------------------------------------

TDispenser::TDispenser(TDispensers& owner, int nID, const std::string& sConfigFile, const std::string& sRootDir)
    : m_Owner(owner), m_nID(nID), m_sRootDir(sRootDir) {
  std::error_code ec;
  // Kept absolute: the host may change its current folder later.
  m_sDispenseConfigFile = FileExists(sConfigFile)
                              ? fs::absolute(sConfigFile, ec).string()
                              : (fs::path(ChildNoCase(sRootDir, DIR_DISPENSERS)) / sConfigFile).string();
  m_sConfigErrorPath =
      (fs::path(ChildNoCase(ChildNoCase(sRootDir, DIR_CONFIG), DIR_ERRORMESSAGES))).string() + "/";
  // Log timestamps come from the owner's event loop clock rather than the system clock.
  TEventLoop* loop = &owner.Loop();
  auto now = [loop] { return loop->Now(); };
  // The three logs start without a file; Init names them once the log folder and the base name are
  // known.
  m_Log = std::make_unique<TQivAsciiLog>("", now);
  m_BinaryLog = std::make_unique<TQivAsciiLog>("", now);
  m_ParameterLog = std::make_unique<TQivAsciiLog>("", now);
  // Registration count: a repeated AddDispenserByConfig raises it, and RemoveDispenserById removes
  // the dispenser only when it falls from 1.
  FStack = 1;
}

TDispenser::~TDispenser() {
  try {
    LogAll(ltStatus, "TDispenser.Destroy", Format("ID=%d", {m_nID}));
    // Also a watch started by a stop-switch reply on a machine that did not report the switch.
    if (m_Serial) m_Owner.Windows().NotStopRelease(m_Serial.get());
    // The executor holds a reference to the serial channel, so it goes before the channel is
    // closed and freed; the surrounding catch keeps the destructor from throwing.
    m_Client.reset();
    if (m_Serial) m_Serial->Close();
    m_Serial.reset();
  } catch (...) {
  }
}

// The config file name without folder or extension, e.g. "/r/Dispensers/M1.ini" gives "M1"; it
// names the log files and the parameter backups.
std::string TDispenser::BaseName() const { return fs::path(m_sDispenseConfigFile).stem().string(); }

std::string TDispenser::DemoParameterFile() const {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  // If the current folder cannot be read, a relative "." path is used instead.
  return ((ec ? fs::path(".") : cwd) / DEMO_PARAMETER_FILE_NAME).string();
}

void TDispenser::LogTo(TQivAsciiLog& log, TLogType type, const std::string& source, const std::string& message) {
  try {
    // Any failure to write a log line is swallowed, so logging never interrupts a command.
    log.Write(type, source, message);
  } catch (...) {
  }
}

void TDispenser::LogMainBin(TLogType type, const std::string& source, const std::string& message) {
  // The main and binary logs only; LogAll below also writes the parameter log.
  LogTo(*m_Log, type, source, message);
  LogTo(*m_BinaryLog, type, source, message);
}

void TDispenser::LogAll(TLogType type, const std::string& source, const std::string& message) {
  LogMainBin(type, source, message);
  LogTo(*m_ParameterLog, type, source, message);
}

std::unique_ptr<TQivAscii> TDispenser::NewExecutor() {
  // Each executor is bound to the current serial channel and the loop; every traffic event it
  // reports goes to logEvent, and the callback's last argument is ignored.
  return std::make_unique<TQivAscii>(*m_Serial, m_Owner.Loop(),
                                     [this](TQivLogType kind, const uint8_t* data, int count, int) {
                                       logEvent(kind, data, count);
                                     });
}

int TDispenser::ReadComport() {
  TIniFile ini(m_sDispenseConfigFile);
  // -1 is both the default and the request to search the ports; a command-line port override
  // replaces the file's value whenever one is given.
  int port = ini.ReadInteger("MUB", "Comport", -1);
  const int overridePort = HostPortOverride();
  if (overridePort != -2) port = overridePort;
  return port;
}

void TDispenser::Init(const std::string& sRootDir) {
  m_sRootDir = sRootDir;
  // Without its file a dispenser would search every port and then create the file with a
  // port entry only; refusing the registration is what the host can act on.
  if (!FileExists(m_sDispenseConfigFile))
    throw EMubError(Format("Dispenser file '%s' not found.", {m_sDispenseConfigFile}));

  TIniFile ini(m_sDispenseConfigFile);
  // The three files share the log folder and the base name, e.g. M1.log, M1_bin.log and "M1
  // [params].log".
  const std::string logDir = m_Owner.DirLog() + "/";
  const std::string base = BaseName();
  m_Log->SetFileName(logDir + base + ".log");
  m_BinaryLog->SetFileName(logDir + base + "_bin.log");
  m_ParameterLog->SetFileName(logDir + base + " [params].log");
  // One size limit from the [Log] section applies to all three files.
  const int sizeKb = ini.ReadInteger("Log", "Size", MUB_DISPENSER_LOG_SIZE_KB);
  m_Log->SetMaxLogSizeKb(sizeKb);
  m_BinaryLog->SetMaxLogSizeKb(sizeKb);
  m_ParameterLog->SetMaxLogSizeKb(sizeKb);
  // akNone turns abort checking off; see AbortKeysHeld.
  FAbortKeys = ini.ReadInteger("MUB", "AbortKeys", akNone);

  LogAll(ltStatus, "TDispenser.Create", Format("ID=%d", {m_nID}));

  m_ComPort = ReadComport();
  m_SerialNo = ini.ReadInteger("MUB", "SerialNo", -1);
  if (m_ComPort == -1) {
    // getFreeComPort sets m_SerialNo to the board it chose, so the line below stores that board's
    // serial number, not the port; a later search then prefers the same board.
    m_ComPort = getFreeComPort(m_SerialNo);
    try {
      ini.WriteInteger("MUB", "SerialNo", m_SerialNo);
      // A failed write is only logged: the found port still serves this session.
      LogMainBin(ltError, "TDispenser.Init",
                 Format("Comport %d written to config file '%s'.", {m_ComPort, m_sDispenseConfigFile}));
    } catch (...) {
      LogMainBin(ltError, "TDispenser.Init",
                 Format("Comport %d written to config file '%s' failed.", {m_ComPort, m_sDispenseConfigFile}));
    }
  }

  // A channel factory on the owner takes precedence; when it yields nothing, the code below picks
  // the channel.
  if (m_Owner.ChannelFactory()) m_Serial = m_Owner.ChannelFactory()(m_ComPort, m_sRootDir);
  if (!m_Serial && m_ComPort == 0) {
    const std::string demoFile = DemoParameterFile();
    // The seed is the config file's .par sibling, e.g. M1.ini gives M1.par; it is copied only when
    // no demo file exists yet, so an existing demo file is never overwritten, and a failed copy is
    // silent.
    const std::string seed = fs::path(m_sDispenseConfigFile).replace_extension(".par").string();
    std::error_code ec;
    if (!FileExists(demoFile) && FileExists(seed)) fs::copy_file(seed, demoFile, ec);
    // Runs on the demo file every start, seeded or not; it returns at once when the file is
    // absent.
    UpdateParameterFile(demoFile);
    m_Serial = std::make_unique<TQivSerialDemo>(m_Owner.Loop(), demoFile, m_sRootDir);
  } else if (!m_Serial) {
    m_Serial = std::make_unique<TQivSerial>(m_sRootDir);
  }
  // The executor is made only now because it binds to whichever channel was chosen above.
  m_Client = NewExecutor();

  // errno is cleared first so that a value left by earlier calls is not reported as the reason
  // Open failed.
  errno = 0;
  if (!m_Serial->Open(m_ComPort, MUB_BAUDRATE, 0)) {
    const int err = errno;
    LogMainBin(ltError, "TDispenser.Init", Format("Error opening COM %d.", {m_ComPort}));
    // The system's error text is used when Open set errno, else a generic one; the exception
    // reaches AddDispenserByConfig, which then never lists this dispenser.
    throw EMubError(err != 0 ? std::string(std::strerror(err))
                             : Format("Serial port COM%d cannot be opened", {m_ComPort}));
  }

  // A failed exchange is not fatal here: m_bInitialCommunication stays false and Execute retries
  // the exchange before its next command.
  DoInitialCommunication();

  if (!ini.ValueExists("MUB", "SHOW_PCS")) {
    try {
      // The key is written as 0 when absent so that the option appears in the file; a failed write
      // is ignored and the read below then falls back to -1.
      ini.WriteInteger("MUB", "SHOW_PCS", 0);
    } catch (...) {
    }
  }
  // Only the value 1 turns the position window on; 0, -1 or any other value leaves it off.
  m_bShowPCS = ini.ReadInteger("MUB", "SHOW_PCS", -1) == 1;
}

int TDispenser::getFreeComPort(int expectedSerialNo) {
  // Two passes over ports 1 to MUB_MAX_SEARCH_PORT: pass 0 wants the expected serial number (any
  // number when it is -1), pass 1 takes the first port that answers. Example: expected 1234,
  // boards on port 2 (99) and port 5 (1234) give port 5; without port 5, pass 1 gives port 2 and
  // logs "1234 - 99".
  for (int pass = 0; pass < 2; ++pass) {
    for (int port = 1; port <= MUB_MAX_SEARCH_PORT; ++port) {
      TQivSerial probe(m_sRootDir);
      if (!probe.Exists(port) || !probe.Open(port, MUB_BAUDRATE, 0)) continue;
      int32_t value = 0;
      uint16_t result;
      {
        // The client lives in its own block so it is destroyed before probe.Close, since it
        // references the probe.
        TQivClient client(probe, m_Owner.Loop(), [this](TQivLogType kind, const uint8_t* data, int count, int) {
          logEvent(kind, data, count);
        });
        result = client.CmdGetParameter(PAR_SERIAL_NUMBER, 0, value);
      }
      probe.Close();
      if (result != E_OK) continue;
      // With no expected number, pass 0 already takes the first answering port, so pass 1 only
      // matters when a number was expected.
      if (pass == 0 && expectedSerialNo != -1 && expectedSerialNo != value) continue;
      if (pass == 0)
        LogMainBin(ltStatus, "getFreeComPort", Format("SERIAL NUMBER: %d", {value}));
      else
        LogMainBin(ltStatus, "getFreeComPort", Format("SERIAL NUMBER: %d - %d", {expectedSerialNo, value}));
      m_SerialNo = value;
      return port;
    }
  }
  // No port answered in either pass: port 1 is returned and m_SerialNo keeps its previous value.
  return 1;
}

bool TDispenser::DoInitialCommunication() {
  auto status = [this](const std::string& message) { LogTo(*m_Log, ltStatus, SRC_INIT_COMM, message); };
  status("Retrieve dispenser info.");
  // Closing before opening makes this exchange also the way a port closed by ReopenFailedPort is
  // opened again.
  m_Serial->Close();
  if (!m_Serial->Open(m_ComPort, MUB_BAUDRATE, 0)) {
    status("Failed.");
    return false;
  }
  int32_t features = 0;
  // Only a time-out counts as failure; any other error leaves features at 0, so all three feature
  // flags below read false.
  if (m_Client->CmdGetParameter(PAR_MACHINE_FEATURES, 0, features) == QIVBINARY_ERR_TIMEOUT) {
    status("Failed.");
    return false;
  }
  // The bits are tested on an unsigned copy so that a set top bit does not make the value
  // negative.
  const uint32_t word = static_cast<uint32_t>(features);
  m_bHasPCS = (word & FEATURES_MASK_TABLE_POSITION) != 0;
  m_bHasNotStop = (word & FEATURES_MASK_STOP_SAFETY_SWITCH) != 0;
  m_bHasCheckValue = (word & FEATURES_MASK_CHECK_VALVES) != 0;
  status(Format("HAS PCS: %d", {m_bHasPCS ? 1 : 0}));
  status(Format("HAS Noodstop: %d", {m_bHasNotStop ? 1 : 0}));
  status(Format("HAS Checkvalue: %d", {m_bHasCheckValue ? 1 : 0}));

  int32_t value = 0;
  // Failing here returns false after the feature flags were already set, and without a "Failed."
  // line.
  if (m_Client->CmdGetParameter(PAR_SERIAL_NUMBER, 0, value) == QIVBINARY_ERR_TIMEOUT) return false;
  status(Format("SERIAL NUMBER: %d", {value}));
  struct TAsk {
    int id, index;
    const char* text;
  };
  // These values are read only to be logged; their results go unchecked.
  static const TAsk asks[] = {
      {PAR_PROGRAM_VERSION, 0, "PROGRAM VERSION: %d"},
      {PAR_PROGRAM_TYPE, 0, "PROGRAM TYPE: %d"},
      {PAR_PROGRAM_VERSION, PROGRAM_TYPE_DCB_BOOT, "PROGRAM TYPE DCB BOOT: %d"},
      {PAR_PROGRAM_VERSION, PROGRAM_TYPE_DCB_COPRO, "PROGRAM TYPE DCB COPRO: %d"},
      {PAR_PROGRAM_VERSION, PROGRAM_TYPE_DCB_COPRO_BOOT, "PROGRAM TYPE DCB COPRO BOOT: %d"},
      {PAR_MACHINE_TAG, 0, "MACHINE TAG: %d"},
      {PAR_MACHINE_CODE, 0, "MACHINE CODE: %d"},
  };
  for (const TAsk& ask : asks) {
    // Reset before each ask, so a failed ask logs 0 instead of the previous value.
    value = 0;
    m_Client->CmdGetParameter(static_cast<uint16_t>(ask.id), static_cast<uint16_t>(ask.index), value);
    status(Format(ask.text, {value}));
  }

  // Execute skips the start-up exchange from now on, until ReopenFailedPort clears this flag.
  m_bInitialCommunication = true;
  status(Format("'%s' Version %s initialized", {MubLibraryName(), MubVersionText()}));
  status(Format("'%s' Version %s initialized", {HostProgramName(), HostVersionText()}));
  status("Succesfull.");

  // Backups run after every successful exchange, including the retries started by Execute.
  DoBackups();
  // The stop-switch watch gets a callback that reports whether an Execute is running at that
  // moment.
  if (m_bHasNotStop) m_Owner.Windows().NotStopInteract(*m_Serial, [this] { return m_bBusy; });
  return true;
}

void TDispenser::DoBackups() {
  const double now = m_Owner.Loop().Now();
  // A date number counts days since 30-12-1899, so flooring drops the time of day.
  const int day = static_cast<int>(std::floor(now));
  // Day 0 was a Saturday, so 0 is Saturday, 1 Sunday and 2 to 6 Monday to Friday; e.g. day 45000
  // gives 45000 - 7*6428 = 4, a Wednesday. The double modulo keeps the value from 0 to 6 even for
  // a negative day.
  const int weekday = ((day % 7) + 7) % 7;
  std::string result;
  std::string downloaded;  // the file this start has just filled, if any
  if (weekday >= DATE_MONDAY && weekday <= DATE_FRIDAY) {
    // One backup per working day, e.g. M1_45000.par in the log folder; an existing file means
    // today's backup is done.
    const std::string daily = m_Owner.DirLog() + "/" + BaseName() + Format("_%d.par", {day});
    if (!FileExists(daily)) {
      LogTo(*m_Log, ltStatus, SRC_INIT_COMM, Format("Backup parameters: %s", {daily}));
      if (ParameterDownload(daily, result))
        downloaded = daily;
      else
        LogTo(*m_Log, ltError, SRC_INIT_COMM, result);
    }
  }
  // The first-ever backup sits in the dispensers folder and is made only while that file does not
  // exist.
  const std::string first =
      ChildNoCase(m_sRootDir, DIR_DISPENSERS) + "/" + BaseName() + "_FIRST_EVER_BACKUP.par";
  if (!FileExists(first)) {
    LogTo(*m_Log, ltStatus, SRC_INIT_COMM, Format("First ever backup parameters: %s", {first}));
    // The parameters were read a moment ago and nothing was sent since: the same lines serve,
    // without a second pass over the line.
    bool copied = false;
    if (!downloaded.empty()) {
      std::ifstream in(downloaded, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      std::error_code ec;
      fs::create_directories(fs::path(first).parent_path(), ec);
      // The copy counts only if the daily file could be opened and read, was not empty and could
      // be written; otherwise a fresh download follows below.
      copied = in.is_open() && !text.str().empty() && ReplaceFileText(first, text.str());
    }
    if (!copied && !ParameterDownload(first, result)) LogTo(*m_Log, ltError, SRC_INIT_COMM, result);
  }
}

bool TDispenser::ParameterDownload(const std::string& file, std::string& result) {
  // An empty result text after the download means success; any text is the failure to log.
  result.clear();
  std::error_code ec;
  fs::create_directories(fs::path(file).parent_path(), ec);
  TQivUpload upload(*m_Client);
  upload.ParameterDownload(file, result);
  if (result.empty()) {
    // Only a successful download is kept, with its tick time, for TakeFreshDownload.
    m_Downloaded = upload.DownloadedValues();
    m_DownloadedAt = m_Owner.Loop().TickMs();
  }
  return result.empty();
}

std::vector<TQivUploadValue> TDispenser::TakeFreshDownload() {
  std::vector<TQivUploadValue> values;
  // The swap empties the member, so each download is handed out at most once.
  values.swap(m_Downloaded);
  // Values older than MUB_DOWNLOAD_FRESH_MS are dropped, so the caller then gets nothing.
  if (m_Owner.Loop().TickMs() - m_DownloadedAt > MUB_DOWNLOAD_FRESH_MS) values.clear();
  return values;
}

void TDispenser::UpdateParameterFile(const std::string& file) {
  if (!FileExists(file)) return;
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  in.close();
  std::string text = ss.str();
  std::string out;
  bool changed = false;
  size_t pos = 0;
  // Each line is split from its ending so that the endings, including a last line without one, are
  // written back unchanged.
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    const size_t next = eol == std::string::npos ? text.size() : eol + 1;
    std::string line = text.substr(pos, (eol == std::string::npos ? text.size() : eol) - pos);
    std::string ending = text.substr(pos + line.size(), next - pos - line.size());
    // A trailing "\r" is removed only for the comparison and is put back below, so "44|0|1\r\n"
    // becomes "44|0|0\r\n".
    bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    // Only this exact line is changed; any other spelling, spacing included, stays as it is.
    if (line == "44|0|1") {
      line = "44|0|0";
      changed = true;
    }
    out += line + (cr ? "\r" : "") + ending;
    pos = next;
  }
  // An unchanged file is not rewritten at all.
  if (!changed) return;
  // Replace the file as a whole so a failure never leaves half of it.
  ReplaceFileText(file, out);
}

bool TDispenser::getShowPCS() {
  // Reads the file each time rather than m_bShowPCS, so an edit to the file shows here; setShowPCS
  // below updates both.
  TIniFile ini(m_sDispenseConfigFile);
  return ini.ReadInteger("MUB", "SHOW_PCS", -1) == 1;
}

void TDispenser::setShowPCS(bool value) {
  m_bShowPCS = value;
  TIniFile ini(m_sDispenseConfigFile);
  ini.WriteInteger("MUB", "SHOW_PCS", value ? 1 : 0);
}

void TDispenser::logEvent(int kind, const uint8_t* data, int count) {
  try {
    if (kind == QIV_LOG_ERROR) {
      // The first two bytes form the error word low byte first, e.g. 0x05, 0x01 give 0x0105;
      // Execute's clean-up reads this word after the command.
      if (count >= 2) m_LastErrorWord = static_cast<uint16_t>(data[0] | (data[1] << 8));
      return;  // link errors are not logged here
    }
    if (data == nullptr || count <= 0) return;
    const std::string hex = QivTrafficHex(kind == QIV_LOG_READ, data, count);
    const std::string text = QivTrafficText(kind == QIV_LOG_READ, data, count);
    if (kind == QIV_LOG_READ) {
      LogTo(*m_BinaryLog, ltDebug, SRC_LOG_STREAM, hex);
      const int error = QivTrafficReplyError(data, count);
      // A reply that carries an error code also sets the word, so the clean-up sees controller
      // replies as well as link errors.
      if (error >= 0) m_LastErrorWord = static_cast<uint16_t>(error);
      LogTo(*m_Log, ltDebug, SRC_LOG_STREAM, text);
    } else {
      // Outgoing text goes to the main log before the hex; replies are logged the other way round.
      LogTo(*m_Log, ltDebug, SRC_LOG_STREAM, text);
      LogTo(*m_BinaryLog, ltDebug, SRC_LOG_STREAM, hex);
    }
  } catch (...) {
  }
}

// With akNone no probe is made, so no flag file is looked for.
bool TDispenser::AbortKeysHeld() { return FAbortKeys != akNone && m_Owner.AbortKeysHeld(FAbortKeys); }

bool TDispenser::WritesSerialNumber(const std::string& line) {
  // The line is parsed as the executor would parse it, so numeric and named spellings of the
  // command are judged the same way.
  const TQivAsciiTarget target = TQivAscii::ParseTarget(line);
  if (!target.Known) return false;
  if (target.Command == CMD_SET_PARAMETER)
    return target.HasId && static_cast<uint16_t>(target.Id) == PAR_SERIAL_NUMBER;
  if (target.Command == CMD_DEBUG && target.HasValue) {
    const uint16_t mode = static_cast<uint16_t>(target.Value);
    // Besides the serial number mode, the defaults mode is refused as well.
    return mode == DEBUG_MODE_SERIAL_NUMBER || mode == DEBUG_MODE_DEFAULTS;
  }
  return false;
}

std::string TDispenser::RefuseSerialNumberWrite(const std::string& line) {
  const TQivAsciiTarget target = TQivAscii::ParseTarget(line);
  const bool debug = target.Command == CMD_DEBUG;
  LogTo(*m_ParameterLog, ltStatus, debug ? "DEBUG" : "SET_PARAMETER", line);
  // The refusal mirrors the spelling of the request: numeric commands get "20|2" or "5|2", named
  // ones "DEBUG|2" or "SET_PARAMETER|2".
  if (debug) return target.Numeric ? "20|2" : "DEBUG|2";
  return target.Numeric ? "5|2" : "SET_PARAMETER|2";
}

// One line through the executor; result: the code of the exchange (controller or link).
std::string TDispenser::SendLine(TQivAscii& exec, bool wait, const std::string& line, int& result) {
  // Last check on the line as it goes out: a rule that filled in fields must not have made
  // a write of the serial number out of it.
  if (WritesSerialNumber(line)) {
    // The refusal counts as a failure, so the callers' retry and reset logic sees a non-OK code.
    result = E_FAILED;
    return RefuseSerialNumberWrite(line);
  }
  std::string answer;
  result = exec.Execute(wait, line, answer);
  return answer;
}

std::string TDispenser::SendScale(TQivAscii& exec, const std::string& line) {
  int result = 0;
  int attempt = 1;
  std::string answer = SendLine(exec, true, line, result);
  // Busy and the two scale link errors lead to a resend; MUB_SCALE_ATTEMPTS bounds all the sends,
  // the first included, so with a limit of 3 at most three sends are made.
  while ((result == E_BUSY || result == E_SCALE_COMM_TIMEOUT || result == E_SCALE_COMM_CHK) &&
         attempt < MUB_SCALE_ATTEMPTS) {
    LogTo(*m_Log, ltStatus, "Execute SCALE", Format("Execute: %s - %s (#%d)", {line, "E_SCALE_COMM_CHK", attempt}));
    // The pause between sends runs on the event loop's sleep.
    m_Owner.Loop().Sleep(MUB_SCALE_RETRY_MS);
    answer = SendLine(exec, true, line, result);
    ++attempt;
  }
  if (result == E_OK)
    LogTo(*m_Log, ltStatus, "Execute SCALE Finished succesfull", Format("Execute: %s - %s (#%d)", {line, "E_OK", attempt}));
  else
    LogTo(*m_Log, ltStatus, "Execute SCALE Failed ", Format("Execute: %s - %d (#%d)", {line, result, attempt}));
  return answer;
}

// Rules 1 to 11 of the protocol and the sending; returns the answer before clean-up.
std::string TDispenser::ExecuteCommand(TQivAscii& exec, const std::string& sCommand) {
  // The board serial number is never written through Execute, however the command and the
  // parameter are spelled: the decision is taken on what the executor would send.
  if (WritesSerialNumber(UpperCase(sCommand))) return RefuseSerialNumberWrite(sCommand);
  TCommandPlan plan = TCommandRewriter::Plan(sCommand);
  // A reference, so each rewrite below replaces the plan's own command.
  std::string& cmd = plan.Command;
  switch (plan.Values) {
    case TCommandValues::cvStirring: {
      int32_t speed = 0, time = 0;
      // Results go unchecked: a failed ask leaves 0, which WithStirring takes as the controller's
      // default.
      exec.CmdGetParameter(PAR_CANISTER_STIR_SPEED_PCT, static_cast<uint16_t>(plan.Index), speed);
      exec.CmdGetParameter(PAR_CANISTER_STIR_TIME, static_cast<uint16_t>(plan.Index), time);
      cmd = TCommandRewriter::WithStirring(cmd, speed, time);
      break;
    }
    case TCommandValues::cvRecirculation: {
      int32_t pump = 0, sensors = 0, amount = 0;
      exec.CmdGetInfo(MT_PUMP_TO_DISPENSE, pump, sensors);
      // Without a pump at the dispense position no amount is asked, and WithRecirculation leaves
      // the command unchanged.
      if (pump > 0) exec.CmdGetParameter(PAR_PUMP_RECIRC_AMOUNT_PCT, static_cast<uint16_t>(pump), amount);
      cmd = TCommandRewriter::WithRecirculation(cmd, pump, amount);
      break;
    }
    case TCommandValues::cvCleaning: {
      int32_t time = 0;
      exec.CmdGetParameter(PAR_AUTOCLEAN_TIME, 0, time);
      cmd = TCommandRewriter::WithCleaning(cmd, time);
      break;
    }
    case TCommandValues::cvNone: break;
  }

  int result = 0;
  std::string answer;
  switch (plan.Send) {
    // Answered plans return before anything is sent, so the stop-switch check at the end is
    // skipped too.
    case TCommandSend::csAnswered: return plan.Answer;
    case TCommandSend::csMove:
      // The window is used only when the controller has a position control system and the config's
      // SHOW_PCS is 1.
      if (m_bHasPCS && m_bShowPCS) {
        answer = SendLine(exec, false, cmd, result);
        // A busy reply means the table is moving; the position window then follows the move.
        if (result == E_BUSY) {
          TIniFile ini(m_sDispenseConfigFile);
          // The window's stored place; -1 when the config file has no entry.
          const int left = ini.ReadInteger("MUB", "PCS_LEFT", -1);
          const int top = ini.ReadInteger("MUB", "PCS_TOP", -1);
          LogTo(*m_Log, ltStatus, SRC_EXECUTE, "Execute: " + cmd);
          try {
            m_Owner.Windows().PositionExecute(exec, cmd, top, left, answer);
          } catch (const std::exception& e) {
            LogTo(*m_Log, ltError, SRC_EXECUTE, "Execute Failed: " + cmd + e.what());
          }
          // The window does its own exchanges, so the result is taken from the executor's last
          // error.
          result = exec.GetError();
        }
      } else {
        answer = SendLine(exec, false, cmd, result);
      }
      break;
    case TCommandSend::csScale:
      answer = SendScale(exec, cmd);
      result = exec.GetError();
      break;
    case TCommandSend::csAutoReset: {
      answer = SendLine(exec, true, cmd, result);
      // A reset is tried only for the disable-autotasks command, only on a controller error that
      // is neither OK nor busy, and never on a link error.
      if (!IsLinkError(result) && exec.GetCommand() == CMD_DISABLE_AUTOTASKS && result != E_OK &&
          result != E_BUSY) {
        int reset = 0;
        // Resets with initialize; on OK or busy the command is sent once more and its answer is
        // returned.
        SendLine(exec, true, Format("%d|%d", {CMD_RESET, RT_INITIALIZE}), reset);
        if (reset == E_OK || reset == E_BUSY)
          answer = SendLine(exec, true, cmd, result);
        else
          answer = Format("6|%d", {reset});
      }
      break;
    }
    case TCommandSend::csWaiting:
      answer = SendLine(exec, true, cmd, result);
      break;
    case TCommandSend::csPlain:
      answer = SendLine(exec, false, cmd, result);
      break;
  }
  // A stop-switch reply hands the channel to the windows, which check the switch.
  if (result == E_STOP_SWITCH) m_Owner.Windows().NotStopCheck(m_Serial.get());
  return answer;
}

// A device that failed (an adapter unplugged, a controller switched off and on, the simulator
// restarted) leaves a dead descriptor: the port is closed, and the start-up exchange, which
// opens it again by path through the port map, runs again before the next command.
void TDispenser::ReopenFailedPort() {
  // Only a real serial channel can report a failed device; demo or factory channels of other types
  // are left alone.
  auto* serial = dynamic_cast<TQivSerial*>(m_Serial.get());
  if (!serial || !serial->DeviceFailed()) return;
  LogMainBin(ltError, SRC_EXECUTE,
             Format("Serial port COM%d failed (%s): closed, opened again", {m_ComPort, serial->DeviceError()}));
  serial->Close();
  // Clearing the flag makes Execute run the start-up exchange again, and that exchange reopens the
  // port.
  m_bInitialCommunication = false;
}

const std::string& TDispenser::Execute(const std::string& sCommand) {
  // The text before the first "|" serves as the command field of any answer built here.
  const std::string head = CommandHead(sCommand);
  // A nested call is refused before anything else, also while the start-up exchange is
  // retried, so that the port is never used by two exchanges at once.
  if (m_bBusy) {
    // Example: "3|0" arriving while a command runs is answered "3|2" without touching the port.
    std::string answer = head + "|2";
    LogTo(*m_Log, ltWarning, "Busy Execute", Quote('>', sCommand));
    LogTo(*m_Log, ltWarning, "Busy Execute", Quote('<', answer));
    for (TQivAsciiLog* log : {m_BinaryLog.get(), m_ParameterLog.get()}) {
      LogTo(*log, ltWarning, "--Busy Execute", Quote('>', sCommand));
      LogTo(*log, ltWarning, "--Busy Execute", Quote('<', answer));
    }
    // Answers are kept in a member so the returned reference stays valid until the next call.
    m_sReplyBuffer = answer;
    return m_sReplyBuffer;
  }

  // The destructor clears the mark on every way out, the early return and exceptions included.
  struct TBusyMark {
    bool& busy;
    explicit TBusyMark(bool& b) : busy(b) { busy = true; }
    ~TBusyMark() { busy = false; }
  } mark(m_bBusy);

  ReopenFailedPort();
  if (!m_bInitialCommunication && !DoInitialCommunication()) {
    // A start-up exchange that still fails answers with code 11, e.g. "3|11".
    m_sReplyBuffer = head + "|11";
    return m_sReplyBuffer;
  }

  LogMainBin(ltStatus, SRC_EXECUTE, Quote('>', sCommand));
  // From here the controller may change: the start-up download no longer stands for it.
  m_Downloaded.clear();
  const std::string first = Trim(head);
  std::string answer;
  // Cleared so the clean-up below reacts only to link errors of this command.
  m_LastErrorWord = 0;
  std::unique_ptr<TQivAscii> exec;
  try {
    // A fresh executor for each command, bound to the channel as it is now, after a possible
    // reopen.
    exec = NewExecutor();
    answer = ExecuteCommand(*exec, sCommand);
  } catch (const std::exception& e) {
    // The answer is still empty here: the failure's own text says what went wrong.
    LogTo(*m_Log, ltError, SRC_EXECUTE, "Execute Failed: " + sCommand);
    LogTo(*m_Log, ltError, SRC_EXECUTE, "Execute Failed: " + answer + e.what());
  } catch (...) {
    LogTo(*m_Log, ltError, SRC_EXECUTE, "Execute Failed: " + sCommand);
    LogTo(*m_Log, ltError, SRC_EXECUTE, "Execute Failed: " + answer + "unknown failure");
  }

  try {
    // Clean-up: link failures become 11 (time-out) or 1 (busy: the host asks again).
    const uint16_t word = m_LastErrorWord;
    // The link error word takes precedence over whatever answer text arrived.
    if (word == QIVBINARY_ERR_TIMEOUT) {
      LogTo(*m_Log, ltError, SRC_EXECUTE, "QIVBINARY_ERR_TIMEOUT:" + answer);
      answer = first + "|11";
    } else if (word == QIVBINARY_ERR_LENGTH || word == QIVBINARY_ERR_SIZE || word == QIVBINARY_ERR_FRAME ||
               word == QIVBINARY_ERR_PARAMETER || word == QIVBINARY_ERR_COMMAND) {
      const char* text = word == QIVBINARY_ERR_LENGTH    ? "QIVBINARY_ERR_LENGTH:"
                         : word == QIVBINARY_ERR_SIZE    ? "QIVBINARY_ERR_SIZE:"
                         : word == QIVBINARY_ERR_FRAME   ? "QIVBINARY_ERR_FRAME:"
                         : word == QIVBINARY_ERR_PARAMETER ? "QIVBINARY_ERR_PARAMETER:"
                                                         : "QIVBINARY_ERR_COMMAND:";
      LogTo(*m_Log, ltError, SRC_EXECUTE, text + answer);
      // Framing and format errors answer 1, so the host asks again.
      answer = first + "|1";
    } else if (answer.empty()) {
      LogTo(*m_Log, ltError, SRC_EXECUTE, "Reply empty:" + answer);
      answer = first + "|11";
    } else {
      const std::string second = Trim(CommandField(answer, 1));
      int64_t code = 0;
      // Only a plain digit string within the link error range counts, e.g. a signed or spaced
      // value does not; the answer's own first field is kept and the code becomes 11.
      if (TQivText::IsNumber(second, &code) && second.find_first_not_of("0123456789") == std::string::npos &&
          code >= QIVBINARY_ERR_COMMAND && code <= QIVBINARY_ERR_TIMEOUT) {
        LogTo(*m_Log, ltError, SRC_EXECUTE, answer);
        answer = CommandHead(answer) + "|11";
      } else {
        const std::string upper = UpperCase(sCommand);
        // A busy reply to a status query while the abort keys are held makes the dispenser cancel
        // the running task; exec is tested because an exception may have left it empty.
        if ((StartsWith(upper, "3") || StartsWith(upper, "GET_STATUS")) && (second == "1" || second == "E_BUSY") &&
            AbortKeysHeld() && exec) {
          std::string ack;
          int result = 0;
          // The acknowledge answer is discarded; the host still gets the status answer.
          ack = SendLine(*exec, true, Format("%d|%d", {CMD_ACKNOWLEDGE, AT_CANCEL}), result);
          LogTo(*m_Log, ltWarning, "TDispenser", "Aborted");
          m_Owner.Windows().Beep();
        }
      }
    }
  } catch (...) {
    LogTo(*m_Log, ltError, SRC_EXECUTE, "Execute Failed: " + sCommand);
  }

  // The executor goes before the final log line, as each command builds its own.
  exec.reset();
  LogMainBin(ltStatus, SRC_EXECUTE, Quote('<', answer));
  m_sReplyBuffer = answer;
  return m_sReplyBuffer;
}

int TDispenser::ShowServiceWindow(int nUserLevel) {
  LogMainBin(ltDebug, "TDispenser.ShowServWnd", Format("start. UserLevel %d", {nUserLevel}));
  // The window runs on this dispenser and returns its own result.
  const int result = m_Owner.Windows().ShowServiceWindow(*this, nUserLevel);
  LogMainBin(ltDebug, "TDispenser.ShowServWnd", "end");
  return result;
}

const std::string& TDispenser::getErrorDescription(int nError, int nCommandCode) {
  // The message folder setting is shared by all lookups, so each lookup first points it at this
  // dispenser's folder.
  SetErrorMessagesBaseDir(m_sConfigErrorPath);
  // The text is stored in a member so the returned reference outlives the call, until the next
  // lookup.
  m_sErrorDescription = GetCodeDescription(nError, nCommandCode, {});
  return m_sErrorDescription;
}

const std::string& TDispenser::getErrorFilename(int nError, int nCommandCode) {
  SetErrorMessagesBaseDir(m_sConfigErrorPath);
  m_sErrorFilename = GetCodeFileName(nError, nCommandCode);
  return m_sErrorFilename;
}

// ---------------------------------------------------------------------------------------
// TDispensers
// ---------------------------------------------------------------------------------------

TDispensers::TDispensers(TEventLoop* loop) {
  // Without a given loop the registry makes a real one and owns it for its lifetime.
  if (loop == nullptr) {
    m_OwnLoop = std::make_unique<TRealEventLoop>();
    loop = m_OwnLoop.get();
  }
  m_Loop = loop;
  m_Windows = std::make_unique<TDispenserWindows>(*m_Loop);
}

TDispensers::~TDispensers() {
  // Dispensers first: they log to their own files and release the windows they use.
  m_ObjList.clear();
  m_Windows.reset();
}

void TDispensers::SetWindows(std::unique_ptr<TDispenserWindows> windows) {
  // A null argument leaves the current windows in place.
  if (windows) m_Windows = std::move(windows);
}

// The log folder is matched without regard to case inside the root.
std::string TDispensers::DirLog() const { return ChildNoCase(m_sRootDir, DIR_LOG); }

std::string TDispensers::AbortFlagFile() const { return m_sRootDir + "/MUB/abortkeys.flag"; }

bool TDispensers::AbortKeysHeld(int abortKeys) {
  // A probe, when set, replaces the flag file test.
  if (m_AbortProbe) return m_AbortProbe(abortKeys);
  return FileExists(AbortFlagFile());
}

void TDispensers::Log(TLogType type, const std::string& source, const std::string& message) {
  for (int attempt = 0; attempt < MUB_LOG_ATTEMPTS; ++attempt) {
    try {
      // The attempt number is appended, e.g. "Ready(0)", so a retried line shows how many tries it
      // took; with no log the call returns at once.
      if (m_Log) m_Log->Write(type, source, message + Format("(%d)", {attempt}));
      return;
    } catch (...) {
      // A failed write is retried after a pause, up to MUB_LOG_ATTEMPTS tries, then given up
      // silently.
      m_Loop->Sleep(MUB_LOG_RETRY_MS);
    }
  }
}

void TDispensers::LogFmt(TLogType type, const std::string& source, const std::string& message) {
  for (int attempt = 0; attempt < MUB_LOG_ATTEMPTS; ++attempt) {
    try {
      // Same retries as Log, but the message is written unchanged.
      if (m_Log) m_Log->Write(type, source, message);
      return;
    } catch (...) {
      m_Loop->Sleep(MUB_LOG_RETRY_MS);
    }
  }
}

int TDispensers::Init(const std::string& sRootDir) {
  std::string root = Trim(sRootDir);
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  m_sRootDir = root;
  std::error_code ec;
  // An empty or missing root is refused; nothing is created for it.
  const bool rootOk = !root.empty() && fs::is_directory(root, ec);
  if (!m_Log) {
    TEventLoop* loop = m_Loop;
    // The log object is made once; a later Init only renames its file.
    m_Log = std::make_unique<TQivAsciiLog>("", [loop] { return loop->Now(); });
  }
  // The log creates missing folders; a wrong root must not be created that way, so its
  // lines go to the log of the previous root (if any).
  if (rootOk) {
    m_Log->SetFileName(DirLog() + "/MubMain.log");
    m_Log->SetMaxLogSizeKb(MUB_MAIN_LOG_SIZE_KB);
  }
  const char* src = "TDispensers.Init";
  LogFmt(ltStatus, src, Format("'%s' Version %s initialized", {MubLibraryName(), MubVersionText()}));
  LogFmt(ltStatus, src, Format("'%s' Version %s initialized", {HostProgramName(), HostVersionText()}));
  LogFmt(ltStatus, src, Format("Rootdir: %s", {root}));
  int result = 0;
  if (!rootOk) {
    LogFmt(ltError, src, Format("Rootdir '%s' incorrect.", {root}));
    // The error code still lets the version and root lines reach the log before Init returns.
    result = E_MUB_INIT_EXCEPTION;
  }
  if (result == 0) {
    // Error texts of this installation: its message folder, with the language set in place.
    SetErrorMessagesBaseDir(ChildNoCase(ChildNoCase(root, DIR_CONFIG), DIR_ERRORMESSAGES) + "/");
    // Called only once the message folder is known for a valid root.
    CheckDefaultErrorMessageFiles();
  }
  LogFmt(ltStatus, src, Format("Init result: %d", {result}));
  return result;
}

namespace {
// One spelling per file: relative parts, "." and ".." and links resolved as far as the path exists.
std::string NormalisedPath(const std::string& sFile) {
  std::error_code ec;
  // On failure the path is kept as given, and normalised lexically below.
  fs::path p = fs::absolute(fs::path(sFile), ec);
  if (ec) p = fs::path(sFile);
  // weakly_canonical resolves links, "." and ".." as far as the path exists and normalises the
  // rest.
  const fs::path resolved = fs::weakly_canonical(p, ec);
  return (ec ? p.lexically_normal() : resolved).string();
}
}  // namespace

TDispenser* TDispensers::FindByConfigFile(const std::string& sConfigFile) {
  // Files of the same name in different folders are different dispensers; a bare name means
  // the file a new dispenser would open for it.
  const std::string given = FileExists(sConfigFile)
                                ? sConfigFile
                                : (fs::path(ChildNoCase(m_sRootDir, DIR_DISPENSERS)) / sConfigFile).string();
  // Uses the same bare-name rule as the dispenser constructor, so "M1.ini" and the full path of
  // Dispensers/M1.ini find the same dispenser.
  const std::string path = NormalisedPath(given);
  for (auto& d : m_ObjList)
    if (NormalisedPath(d->ConfigFile()) == path) return d.get();
  return nullptr;
}

int TDispensers::AddDispenserByConfig(const std::string& sConfigFile) {
  if (TDispenser* found = FindByConfigFile(sConfigFile)) {
    LogFmt(ltStatus, "TDispensers.AddDisp", Format("Dispenser %d already registered (#%d)", {found->ID(), found->Stack()}));
    // A repeated registration only raises the count and returns the existing ID.
    found->SetStack(found->Stack() + 1);
    return found->ID();
  }
  // IDs only grow, so a removed dispenser's ID is never handed out again.
  const int id = ++m_nLastUsedID;
  auto dispenser = std::make_unique<TDispenser>(*this, id, sConfigFile, m_sRootDir);
  // Init runs before the push, so a dispenser whose Init throws never appears in the list.
  dispenser->Init(m_sRootDir);  // a failure frees the dispenser and reaches the caller
  m_ObjList.push_back(std::move(dispenser));
  LogFmt(ltStatus, "TDispensers.AddDisp", Format("Dispenser %d added", {id}));
  return id;
}

void TDispensers::RemoveDispenserById(int nID) {
  // An unknown ID throws here, before any count changes.
  TDispenser& d = DispenserByID(nID);
  const char* src = "TDispensers.RemoveDispenserById";
  LogFmt(ltStatus, src, Format("Dispenser %d will be unregistered (#%d)", {nID, d.Stack()}));
  const int stack = d.Stack();
  d.SetStack(stack - 1);
  // The count before the decrement decides: 1 or less removes the dispenser, and its destructor
  // closes the port.
  if (stack <= 1) {
    LogFmt(ltStatus, src, Format("Dispenser %d will be removed", {nID}));
    m_ObjList.erase(std::remove_if(m_ObjList.begin(), m_ObjList.end(),
                                   [nID](const std::unique_ptr<TDispenser>& p) { return p->ID() == nID; }),
                    m_ObjList.end());
  }
}

TDispenser& TDispensers::DispenserByID(int nID) {
  for (auto& d : m_ObjList)
    if (d->ID() == nID) return *d;
  // Callers get an exception naming the ID rather than a null pointer.
  throw EMubError(Format("DispenserByID failed to find dispenser %d", {nID}));
}

namespace {
std::unique_ptr<TDispensers>& RegistryHolder() {
  // A function-local static is created on first use.
  static std::unique_ptr<TDispensers> holder;
  return holder;
}
}  // namespace

TDispensers& g_Dispensers() {
  auto& holder = RegistryHolder();
  // Created on first use with its own event loop.
  if (!holder) holder = std::make_unique<TDispensers>();
  return *holder;
}

// Destroys the registry with every dispenser; a later g_Dispensers call builds a new, empty one.
void ReleaseDispensers() { RegistryHolder().reset(); }
