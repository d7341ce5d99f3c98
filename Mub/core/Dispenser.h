// The device library's dispensers: the registry of configuration files, the link to each
// controller, the per-dispenser logs and parameter backups, and the string command protocol.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DispenserWindows.h"
#include "QivAsciiLog.h"
#include "QivUpload.h"

class TEventLoop;
class TQivAscii;
class TQivSerial;
class TDispensers;

// A failure inside the library; the exports turn it into their result codes.
class EMubError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Main log size of the library and default size of the per-dispenser logs, in kilobytes.
constexpr int MUB_MAIN_LOG_SIZE_KB = 20000;
constexpr int MUB_DISPENSER_LOG_SIZE_KB = 20000;
// Link speed of every controller port.
constexpr int MUB_BAUDRATE = 38400;
// Highest serial port number tried by the port search.
constexpr int MUB_MAX_SEARCH_PORT = 20;
// A log write that fails is tried again after this pause, this many times in all.
constexpr int MUB_LOG_RETRY_MS = 100;
constexpr int MUB_LOG_ATTEMPTS = 4;
// Scale commands answered busy or with a scale link error are sent again after this pause,
// at most this many times in all.
constexpr int MUB_SCALE_RETRY_MS = 100;
constexpr int MUB_SCALE_ATTEMPTS = 5;

// The values of the start-up exchange's parameter download still serve a first reading of all
// parameters (the service window opened right after registering) while no command was sent to
// the controller since and they are at most this old.
constexpr int MUB_DOWNLOAD_FRESH_MS = 30000;

// Abort-key settings of the configuration ([MUB] AbortKeys).
enum TMubAbortKeys { akNone = 0, akCtrlSpace = 1, akCtrlBackspace = 2 };

// One dispensing machine: created from its configuration file, owns the channel to its
// controller (serial port or the simulated controller), the command client and three logs.
class TDispenser {
 public:
  // CreateByParams: the configuration file is sConfigFile when that file exists, else the
  // file of that name in the root's dispensers folder.
  TDispenser(TDispensers& owner, int nID, const std::string& sConfigFile, const std::string& sRootDir);
  ~TDispenser();
  TDispenser(const TDispenser&) = delete;
  TDispenser& operator=(const TDispenser&) = delete;

  // Starts the dispenser: logs, port (searched when not configured), channel, start-up
  // exchange. Raises EMubError when the configuration file is missing or the port cannot
  // be opened; a silent controller does not fail it.
  void Init(const std::string& sRootDir);
  // The installation's root folder this dispenser was started with.
  const std::string& RootDir() const { return m_sRootDir; }

  // The string command protocol: one command in, one answer out (also kept in ReplyBuffer).
  const std::string& Execute(const std::string& sCommand);

  int ShowServiceWindow(int nUserLevel);
  const std::string& getErrorDescription(int nError, int nCommandCode);
  const std::string& getErrorFilename(int nError, int nCommandCode);

  // Reads every parameter of the controller into a parameter file; false with the reason
  // in result when it failed (an existing file is then left untouched).
  bool ParameterDownload(const std::string& file, std::string& result);
  // Clears the "defaults loaded" flag of the controller in a parameter file (44|0|1 -> 44|0|0).
  static void UpdateParameterFile(const std::string& file);
  // The values of this start's parameter download when they still stand for the controller
  // (see MUB_DOWNLOAD_FRESH_MS); empty otherwise. They serve once: taking them empties them.
  std::vector<TQivUploadValue> TakeFreshDownload();
  // True when the executor would send the line as a command that writes the board serial
  // number: SET_PARAMETER of parameter 41, or DEBUG with the function that sets the serial
  // number or the one that loads the default parameters (which include it), each as the
  // controller reads it (the low 16 bits).
  static bool WritesSerialNumber(const std::string& line);

  bool getShowPCS();
  void setShowPCS(bool value);

  // Traffic callback of every command client of this dispenser.
  void logEvent(int kind, const uint8_t* data, int count);

  bool DoInitialCommunication();
  // Closes a port whose device failed, so that the next command opens it again.
  void ReopenFailedPort();
  int getFreeComPort(int expectedSerialNo);

  int ID() const { return m_nID; }
  int Stack() const { return FStack; }
  void SetStack(int value) { FStack = value; }
  int Delay() const { return FDelay; }
  void SetDelay(int value) { FDelay = value; }
  int AbortKeys() const { return FAbortKeys; }
  void SetAbortKeys(int value) { FAbortKeys = value; }
  bool ShowPCS() const { return m_bShowPCS; }
  bool Busy() const { return m_bBusy; }
  bool InitialCommunication() const { return m_bInitialCommunication; }
  bool HasPCS() const { return m_bHasPCS; }
  bool HasNotStop() const { return m_bHasNotStop; }
  bool HasCheckValue() const { return m_bHasCheckValue; }
  int ComPort() const { return m_ComPort; }
  int SerialNo() const { return m_SerialNo; }
  const std::string& ConfigFile() const { return m_sDispenseConfigFile; }
  const std::string& ReplyBuffer() const { return m_sReplyBuffer; }
  const std::string& ConfigErrorPath() const { return m_sConfigErrorPath; }
  TQivAsciiLog& MainLog() { return *m_Log; }
  TQivAsciiLog& BinaryLog() { return *m_BinaryLog; }
  TQivAsciiLog& ParameterLog() { return *m_ParameterLog; }
  TQivSerial* Serial() { return m_Serial.get(); }
  TQivAscii* Client() { return m_Client.get(); }

  // Base name of the logs and backups: the configuration file name without folder and extension.
  std::string BaseName() const;
  // The file of the simulated controller's parameters for port 0 (see Init).
  std::string DemoParameterFile() const;

 private:
  void LogTo(TQivAsciiLog& log, TLogType type, const std::string& source, const std::string& message);
  void LogMainBin(TLogType type, const std::string& source, const std::string& message);
  void LogAll(TLogType type, const std::string& source, const std::string& message);
  std::unique_ptr<TQivAscii> NewExecutor();
  bool OpenChannel();
  void DoBackups();
  int ReadComport();
  std::string ExecuteCommand(TQivAscii& exec, const std::string& sCommand);
  std::string SendLine(TQivAscii& exec, bool wait, const std::string& line, int& result);
  // Logs the refused command to the parameter log; the answer in the command's form.
  std::string RefuseSerialNumberWrite(const std::string& line);
  std::string SendScale(TQivAscii& exec, const std::string& line);
  bool AbortKeysHeld();

  TDispensers& m_Owner;
  int m_nID = 0;
  bool m_bBusy = false;
  std::string m_sDispenseConfigFile;
  std::unique_ptr<TQivAsciiLog> m_Log, m_BinaryLog, m_ParameterLog;
  std::unique_ptr<TQivSerial> m_Serial;
  int m_ComPort = -1;
  int m_SerialNo = -1;
  std::unique_ptr<TQivAscii> m_Client;
  bool m_bHasPCS = false, m_bHasNotStop = false, m_bHasCheckValue = false;
  bool m_bInitialCommunication = false;
  bool m_bShowPCS = false;
  std::string m_sReplyBuffer;
  std::string m_sConfigErrorPath;
  std::string m_sErrorDescription, m_sErrorFilename;
  std::string m_sRootDir;
  uint16_t m_LastErrorWord = 0;  // error word of the last reply packet, or the link error
  std::vector<TQivUploadValue> m_Downloaded;  // the last download's values, until a command is sent
  int64_t m_DownloadedAt = 0;                 // tick of that download
  int FAbortKeys = akNone;
  int FStack = 1;
  int FDelay = 0;
};

// Answers whether the configured abort keys (akCtrlSpace, akCtrlBackspace) are held now.
using TAbortKeysProbe = std::function<bool(int abortKeys)>;
// Makes the channel of a dispenser for its port (0: simulated controller) and root; a null
// result falls back to the library's own channels. Tests use it to script a controller.
using TChannelFactory = std::function<std::unique_ptr<TQivSerial>(int port, const std::string& rootDir)>;

// The registry of dispensers of the library (one per process, g_Dispensers).
class TDispensers {
 public:
  // loop: the clock of all waiting; null makes the registry own a real event loop.
  explicit TDispensers(TEventLoop* loop = nullptr);
  ~TDispensers();
  TDispensers(const TDispensers&) = delete;
  TDispensers& operator=(const TDispensers&) = delete;

  int Init(const std::string& sRootDir);
  int AddDispenserByConfig(const std::string& sConfigFile);
  void RemoveDispenserById(int nID);
  // Raises EMubError "DispenserByID failed to find dispenser %d" for an unknown identifier.
  TDispenser& DispenserByID(int nID);
  TDispenser* FindByConfigFile(const std::string& sConfigFile);

  // Main-log writers: Log appends "(attempt)", LogFmt appends nothing; both try again
  // after MUB_LOG_RETRY_MS when the log raises, and never raise themselves.
  void Log(TLogType type, const std::string& source, const std::string& message);
  void LogFmt(TLogType type, const std::string& source, const std::string& message);

  std::string DirLog() const;
  const std::string& RootDir() const { return m_sRootDir; }
  int Count() const { return static_cast<int>(m_ObjList.size()); }
  TQivAsciiLog* MainLog() { return m_Log.get(); }

  TEventLoop& Loop() { return *m_Loop; }
  TDispenserWindows& Windows() { return *m_Windows; }
  void SetWindows(std::unique_ptr<TDispenserWindows> windows);
  // Default probe: the abort flag file (AbortFlagFile) exists.
  void SetAbortKeysProbe(TAbortKeysProbe probe) { m_AbortProbe = std::move(probe); }
  bool AbortKeysHeld(int abortKeys);
  void SetChannelFactory(TChannelFactory factory) { m_ChannelFactory = std::move(factory); }
  const TChannelFactory& ChannelFactory() const { return m_ChannelFactory; }
  // The file that a host creates while the operator holds the abort keys (no global keyboard
  // state reaches a library on this platform): ROOT/MUB/abortkeys.flag.
  std::string AbortFlagFile() const;

 private:
  std::vector<std::unique_ptr<TDispenser>> m_ObjList;
  int m_nLastUsedID = 0;
  std::string m_sRootDir;
  std::unique_ptr<TQivAsciiLog> m_Log;
  std::unique_ptr<TEventLoop> m_OwnLoop;
  TEventLoop* m_Loop = nullptr;
  std::unique_ptr<TDispenserWindows> m_Windows;
  TAbortKeysProbe m_AbortProbe;
  TChannelFactory m_ChannelFactory;
};

// The process-wide registry, created on first use.
TDispensers& g_Dispensers();
// Frees the registry and every dispenser in it (library unload).
void ReleaseDispensers();

// Name and version texts of the library and of the program that loaded it.
std::string MubLibraryName();
std::string MubVersionText();
std::string HostProgramName();
std::string HostVersionText();
// Serial port override of the host's command line (a parameter PORT=n, any case); -2 when none.
int HostPortOverride();
