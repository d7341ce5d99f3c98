// The simulated controller: one request processor that decodes real request packets and
// answers real reply packets, used in-process as a channel (port 0) and by dcbsim.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "QivSerial.h"

class TEventLoop;

// Durations of the simulated processes (ms).
constexpr int DEMO_STARTUP_TIME = 3000;
constexpr int DEMO_RESET_TIME = 1000;
constexpr int DEMO_REBOOT_TIME = 5000;
constexpr int DEMO_SHORT_PROCESS_TIME = 50;
constexpr int DEMO_MOVE_TIME = 2000;
constexpr int DEMO_VALVE_TIME = 1000;
constexpr int DEMO_TARE_TIME = 200;
constexpr int DEMO_WEIGH_TIME = 500;
constexpr int DEMO_CALIBRATE_TIME = 500;
constexpr int DEMO_STROKE_BASE_TIME = 500;
constexpr int DEMO_STROKE_STEPS_PER_MS = 3;
constexpr int DEMO_ACKNOWLEDGE_REST_TIME = 100;
// Fixed readings of the simulated board.
constexpr int DEMO_SENSOR_WORD = 61;
constexpr int DEMO_SCALE_STEP = 5;
constexpr int DEMO_SCALE_WRAP = 1000;
constexpr int DEMO_INDEXED_COUNT = 36;  // indexes 1..36 of every indexed parameter
constexpr int DEMO_PUMP_COUNT = 18;
constexpr int DEMO_CANISTER_COUNT = 18;
constexpr const char* DEMO_PARAMETER_FILE_NAME = "qiv-demo.par";

// Switchable faults of the simulated line; tests and dcbsim set them the same way.
struct TQivDemoFaults {
  bool silent = false;       // never answer
  double corruptRate = 0.0;  // share of replies with one byte altered
  double dropRate = 0.0;     // share of replies that never leave
  int slowMs = 0;            // every reply leaves this much later
  uint32_t seed = 1;         // for the random choices above
  // While not 0, GET_STATUS reports this error word instead of the process's result (for
  // example E_STOP_SWITCH, 64: the emergency stop switch is pressed).
  uint16_t statusError = 0;
};

// One reply of the simulated controller, ready to be put on the line after delayMs.
struct TQivDemoReply {
  std::vector<uint8_t> bytes;
  int delayMs = 0;
};

// The controller itself: state, parameter file and the answer to every request.
class TQivDemoController {
 public:
  // parameterFile: the parameter file; empty keeps the parameters in memory only.
  TQivDemoController(TEventLoop& loop, std::string parameterFile);

  // Makes sure the parameter file holds a parameter set (the default one if missing).
  void Open();
  // Answers one request packet (the faults may swallow or alter the reply).
  TQivDemoReply Request(const uint8_t* data, size_t count);

  void SetFaults(const TQivDemoFaults& faults);
  const TQivDemoFaults& Faults() const { return m_Faults; }
  // Changes only the reported status error (the random faults keep their sequence).
  void SetStatusError(uint16_t error) { m_Faults.statusError = error; }

  // Parameter access by the file: found false when the file has no line for (id, index).
  int64_t ParameterGet(int id, int index, bool* found = nullptr);
  void ParameterSet(int id, int index, int64_t value);
  void ParameterDefaults();
  void ParameterResetCounters();
  static const std::vector<std::string>& DefaultParameterLines();
  const std::string& ParameterFile() const { return m_ParameterFile; }

  // Observable state, for tests and the tool's status output.
  bool IsBusy() const { return m_CommandTime > 0; }
  int AutotaskStack() const { return m_AutotaskStack; }
  int DebugMode() const { return m_DebugMode; }
  int RequestCount() const { return m_RequestCount; }

  // Packet helpers shared with the stream framing of dcbsim.
  static uint16_t Checksum(const uint8_t* data, size_t count);
  static std::vector<uint8_t> BuildReply(uint16_t command, uint16_t error, const std::vector<int32_t>& parameters);

 private:
  std::vector<uint8_t> Answer(const uint8_t* data, size_t count);
  uint16_t StartProcess(uint16_t command, int durationMs);
  void FinishProcessIfDue();
  void LoadIfChanged();
  void Save();
  static std::vector<std::string> MakeDefaultParameterLines();

  TEventLoop& m_Loop;
  std::string m_ParameterFile;
  std::vector<std::string> m_Lines;  // the parameter file as last read or written
  int64_t m_FileStamp = -1;          // modification time (ns) of what m_Lines holds
  int64_t m_FileSize = -1;

  uint16_t m_Command = 1;
  uint16_t m_CommandError = 0;
  int64_t m_CommandStart = 0;
  int m_CommandTime = DEMO_STARTUP_TIME;
  uint16_t m_AutotaskError = 3;
  int m_AutotaskStack = 0;
  int m_TableIndex = 0;
  int m_TablePumpDispense = 0;
  int m_TablePumpBrush = 0;
  int m_TableCanisterFill = 0;
  int m_TableCanisterStir = 0;
  int m_ValvePosition = 2;
  int m_DebugMode = 0;
  int m_WsbScaleValue = 0;
  int m_RequestCount = 0;

  TQivDemoFaults m_Faults;
  std::mt19937 m_Random;
};

// Cuts a byte stream into request packets: resynchronises on the start byte, drops a
// partial packet after a silence, passes an impossible length on as a bad packet.
class TQivDemoFramer {
 public:
  static constexpr int STALE_MS = 1000;
  // Adds bytes received at tick nowMs; returns every packet completed by them.
  std::vector<std::vector<uint8_t>> Feed(const uint8_t* data, size_t count, int64_t nowMs);
  size_t Pending() const { return m_Buffer.size(); }

 private:
  std::vector<uint8_t> m_Buffer;
  int64_t m_LastMs = 0;
};

// Chooses a simulated channel whose controller keeps its parameter set (the default one) in
// memory only: nothing is read from or written to a file.
struct TQivDemoInMemory {};

// The simulated controller as the channel of a dispenser on port 0: a written request is
// answered at once (or after the slow fault's delay) and the reply is read back.
class TQivSerialDemo : public TQivSerial {
 public:
  // parameterFile empty: the current directory's "qiv-demo.par".
  explicit TQivSerialDemo(TEventLoop& loop, std::string parameterFile = {}, std::string rootFolder = {});
  TQivSerialDemo(TEventLoop& loop, TQivDemoInMemory);

  void Clear() override;
  int Read(void* buffer, int size) override;
  int Write(const void* buffer, int count) override;
  bool Exists(int port) override;
  bool IsOpen() const override { return m_SerialOpen; }
  bool Open(int port, int baudrate, int timeout) override;
  void Close() override;
  bool WaitReadable(TEventLoop& loop, int timeoutMs) override;

  TQivDemoController& Controller() { return m_Controller; }
  void SetFaults(const TQivDemoFaults& faults) { m_Controller.SetFaults(faults); }
  const std::string& ParameterFileName() const { return m_Controller.ParameterFile(); }

 private:
  TEventLoop& m_Loop;
  TQivDemoController m_Controller;
  bool m_SerialOpen = false;
  std::vector<uint8_t> m_SendBuffer;  // the prepared reply
  size_t m_SendIndex = 0;
  int64_t m_ReadyAtMs = 0;  // tick from which the reply can be read
};
