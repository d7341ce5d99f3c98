// The simulated controller: request processing, parameter file, faults and the channel.
#include "QivSerialDemo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "EventLoop.h"
#include "GeneralUtils.h"
#include "ORVANE_PRIVATE.h"
#include "ORVANE_PROTOCOL.h"

namespace {

// Key of a parameter line, which is stored as "id|index|value". The closing bar keeps index 3 from
// matching a line of index 30, because "12|3|" is not a prefix of "12|30|5".
std::string ParameterPrefix(int id, int index) {
  return std::to_string(id) + "|" + std::to_string(index) + "|";
}

// Little-endian, with no bounds check, so the caller must make sure four bytes are there. For
// example, bytes 01 02 00 00 give 0x0201 = 513.
uint32_t ReadDword(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Defaults of the plain DCB parameters that the counts and positions below do not set.
struct TDefault {
  int id;
  int64_t value;
};
// Searched by MakeDefaultParameterLines, which keeps the last match. An id in the numbered range
// that appears neither here nor in INDEXED_DEFAULTS gets 0.
constexpr TDefault PLAIN_DEFAULTS[] = {
    {PAR_SERIAL_NUMBER, 99999999}, {PAR_PROGRAM_TYPE, PROGRAM_TYPE_DCB}, {PAR_PROGRAM_VERSION, 99999},
    {PAR_DEFAULT_PARAMS_USED, 1}, {PAR_CNT_TURNS, 0}, {PAR_CNT_OVERSHOOTS, 0}, {PAR_CNT_SLOWBREAKS, 0},
    {PAR_SENSOR_COUNT, SENSOR_COUNT}, {PAR_POSITION_COUNT, 96}, {PAR_POSITIONS_FOUND, 96},
    {PAR_AUTOCLEAN_DELAY, 300}, {PAR_AUTOCLEAN_TIME, 15}, {PAR_CLEAN_OFFSET, 10},
    {PAR_BRUSH_LEFT_TURNTIME_MS, 1500}, {PAR_BRUSH_RIGHT_TURNTIME_MS, 1500},
    {PAR_PUMP_COUNT, DEMO_PUMP_COUNT}, {PAR_MAX_STEPS, 11000}, {PAR_MC_SPEED, 3000}, {PAR_MC_TOP, 100},
    {PAR_MC_BOTTOM, 100}, {PAR_STEP_TOLERANCE, 10}, {PAR_AUTORECIRC_DELAY, 600}, {PAR_STEPPER_COOLTIME, 30},
    {PAR_TABLE_HIGHSPEED_PCT, 100}, {PAR_TABLE_BREAKSPEED_PCT, 50}, {PAR_TABLE_LOWSPEED_PCT, 60},
    {PAR_TABLE_MINSPEED_PCT, 40}, {PAR_TABLE_STARTTIME_MS, 3000}, {PAR_TABLE_SLOWTIME_MS, 1000},
    {PAR_TABLE_INRUSH_MS, 50}, {PAR_CANISTER_COUNT, DEMO_CANISTER_COUNT}, {PAR_FILL_OFFSET_INNER, 10},
    {PAR_STIR_OFFSET_INNER, 20}, {PAR_STIR_OFFSET_OUTER, 20}, {PAR_AUTOSTIR_DELAY, 300},
    {PAR_STIRMOTOR_COOLTIME, 30}, {PAR_SCALE_TYPE, SCALE_TYPE_NONE}, {PAR_SCALE_BAUD, 9600},
    {PAR_SCALE_DATABITS, 8}, {PAR_SCALE_STOPBITS, 1}, {PAR_SCALE_PARITY, 0}, {PAR_SCALE_WEIGHT_FACT_MG, 1000},
    {PAR_SCALE_MAX_WEIGHT, 10000}, {PAR_SCALE_DECIMALS, 2}, {PAR_TABLE_TYPE, 1}, {PAR_SCALE_MULTIREADS, 1},
    {PAR_STEP_RAMP_UP_PERIOD, 100}, {PAR_STEP_RAMP_DOWN_PERIOD, 100}, {PAR_GRIPPER_MOVE_FREE, 160},
    {PAR_VALVE_INRUSH_TIME_MS, 50}, {PAR_AUTOTASK_DISABLED_TIMEOUT_MN, 120},
    {PAR_STEPPER_RUNNING_CURRENT_PCT, 75}, {PAR_STEPPER_HOLD_CURRENT_PCT, 15},
    {PAR_OVER_CURRENT_DEAD_TIME_MS, 250}, {PAR_STEPPER_HFS_TOGGLE_FREQ, 2000}, {PAR_MACHINE_FEATURES, 0},
    {PAR_MACHINE_TAG, 0}, {PAR_MACHINE_CODE, 0}, {PAR_BOTTOM_STEPS, 300}, {PAR_SCALE_CAL_LOW_AD_VALUE, 0},
    {PAR_SCALE_CAL_HIGH_AD_VALUE, 0}, {PAR_SCALE_CAL_HIGH_WEIGHT_MG, 0}, {PAR_STROKE_MAX_STEPS, 10368},
    {PAR_CLEANMOTOR_COOLTIME, 30}, {PAR_STIR_OFFSET_MIDDLE, 20}, {PAR_FILL_OFFSET_OUTER, 10},
    {PAR_FILL_OFFSET_MIDDLE, 10}, {PAR_AUTOWASH_DELAY_MN, 60}, {PAR_AUTOWASH_TIME, 10},
    {PAR_AUTOWASH_INTERVAL_MN, 1440}, {PAR_TABLE_DIRECTION_FREE, 0},
};

// Indexed parameters: value of every index 1..36 (positions are set apart).
constexpr TDefault INDEXED_DEFAULTS[] = {
    {PAR_CNT_STROKES, 0}, {PAR_CNT_OPENS, 0}, {PAR_SENSOR_INVERT, 0},
    {PAR_PUMP_RECIRC_INTERVAL_MN, 60}, {PAR_PUMP_RECIRC_AMOUNT_PCT, 10}, {PAR_PUMP_RECIRC_SUCK_SPEED, 3000},
    {PAR_PUMP_RECIRC_PRESS_SPEED, 3000}, {PAR_PUMP_POS, 0}, {PAR_PUMP_FLOW_CORRECTION, 0},
    {PAR_CANISTER_POS, 0}, {PAR_CANISTER_SIDE, 0}, {PAR_CANISTER_STIR_INTERVAL_MN, 240},
    {PAR_CANISTER_STIR_TIME, 10}, {PAR_CANISTER_STIR_SPEED_PCT, 80},
};

// Values of PAR_PUMP_POS and PAR_CANISTER_POS for indices 1 to DEMO_PUMP_COUNT, in index order.
// Higher indices default to 0.
constexpr int DEFAULT_POSITIONS[DEMO_PUMP_COUNT] = {8, 12, 16, 24, 28, 32, 40, 44, 48,
                                                    56, 60, 64, 72, 76, 80, 88, 92, 96};

// Fixed readings of the board's read-only state values.
constexpr int DEMO_POWER_12VOLT = 12000;
constexpr int DEMO_POWER_BOARD = 43000;
constexpr int DEMO_POWER_MAINS = 230000;
// Returned for PAR_PROGRAM_VERSION at indices 2 and 11 in place of any stored line, so the file
// cannot change those indices.
constexpr int DEMO_VERSION_INDEX2 = 99999;
constexpr int DEMO_VERSION_INDEX11 = 153;

}  // namespace

// ---- Packets ---------------------------------------------------------------------------

uint16_t TQivDemoController::Checksum(const uint8_t* data, size_t count) {
  // Two running sums modulo 256: sumA adds the bytes and sumB adds each new sumA. For bytes 01 02,
  // sumA goes 1, 3 and sumB goes 1, 4, giving 0x0403. Because of sumB, swapping two bytes changes
  // the result.
  uint8_t sumA = 0, sumB = 0;
  for (size_t i = 0; i < count; ++i) {
    sumA = uint8_t(sumA + data[i]);
    sumB = uint8_t(sumB + sumA);
  }
  return uint16_t(sumB << 8 | sumA);
}

std::vector<uint8_t> TQivDemoController::BuildReply(uint16_t command, uint16_t error,
                                                    const std::vector<int32_t>& parameters) {
  std::vector<uint8_t> packet;
  // The length counts the command word, the error word and four bytes per parameter, so two
  // parameters give 12. The start byte, the two length bytes and the two checksum bytes lie
  // outside it.
  uint16_t length = uint16_t(4 + 4 * parameters.size());
  packet.push_back(BINARY_START_CHAR);
  packet.push_back(uint8_t(length));
  packet.push_back(uint8_t(length >> 8));
  packet.push_back(uint8_t(command));
  packet.push_back(uint8_t(command >> 8));
  packet.push_back(uint8_t(error));
  packet.push_back(uint8_t(error >> 8));
  // Each parameter is written little-endian in two's complement, so -1 becomes FF FF FF FF.
  for (int32_t value : parameters)
    for (int shift = 0; shift < 32; shift += 8) packet.push_back(uint8_t(uint32_t(value) >> shift));
  // The checksum covers the start byte, the length and the payload, the same span that Answer
  // checks on requests.
  uint16_t sum = Checksum(packet.data(), packet.size());
  packet.push_back(uint8_t(sum));
  packet.push_back(uint8_t(sum >> 8));
  return packet;
}

// ---- Controller ----------------------------------------------------------------------

TQivDemoController::TQivDemoController(TEventLoop& loop, std::string parameterFile)
    : m_Loop(loop), m_ParameterFile(std::move(parameterFile)), m_Random(1) {
  m_CommandStart = m_Loop.TickMs();
}

// Reseeding makes the same fault settings drop and corrupt the same replies in the same order on
// every run. Before any SetFaults, the generator uses seed 1.
void TQivDemoController::SetFaults(const TQivDemoFaults& faults) {
  m_Faults = faults;
  m_Random.seed(faults.seed);
}

void TQivDemoController::Open() {
  // A board without a file keeps its lines across reopenings and takes the defaults only when it
  // has none.
  if (m_ParameterFile.empty()) {
    if (m_Lines.empty()) m_Lines = DefaultParameterLines();
    return;
  }
  std::error_code ec;
  // A missing file is created from the defaults, because ParameterDefaults saves. An existing file
  // is read only if its stamp or size differs from what was last seen.
  if (!std::filesystem::exists(m_ParameterFile, ec))
    ParameterDefaults();
  else
    LoadIfChanged();
}

void TQivDemoController::FinishProcessIfDue() {
  // A positive m_CommandTime is the busy state. It ends on the first request at or after its
  // duration on the loop's clock, not by a timer. Ending it also clears the autotask error, so the
  // E_NO_INIT left by a reboot lasts only as long as the reboot time.
  if (m_CommandTime > 0 && m_Loop.TickMs() - m_CommandStart >= m_CommandTime) {
    m_CommandTime = 0;
    m_AutotaskError = 0;
  }
}

// Returns E_BUSY; the outcome comes later through GET_STATUS. Starting restarts the clock even if
// another process was running.
uint16_t TQivDemoController::StartProcess(uint16_t command, int durationMs) {
  m_Command = command;
  m_CommandError = E_OK;
  m_CommandStart = m_Loop.TickMs();
  m_CommandTime = durationMs;
  return E_BUSY;
}

TQivDemoReply TQivDemoController::Request(const uint8_t* data, size_t count) {
  ++m_RequestCount;
  TQivDemoReply reply;
  // The request is processed before any fault is applied. A dropped or damaged reply therefore
  // still leaves its effects, such as a written parameter or a started process, and a retried
  // write finds the state that the first try made.
  reply.bytes = Answer(data, count);
  reply.delayMs = m_Faults.slowMs;
  // A roll is drawn only for a rate above 0, so which rates are set changes the random sequence.
  // The corrupt roll is drawn before the empty check.
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  if (m_Faults.silent) {
    reply.bytes.clear();
  } else if (m_Faults.dropRate > 0 && chance(m_Random) < m_Faults.dropRate) {
    reply.bytes.clear();
  } else if (m_Faults.corruptRate > 0 && chance(m_Random) < m_Faults.corruptRate && !reply.bytes.empty()) {
    // XOR with a value from 1 to 255 always changes the chosen byte. That byte may be anywhere in
    // the reply, including the checksum.
    std::uniform_int_distribution<size_t> where(0, reply.bytes.size() - 1);
    std::uniform_int_distribution<int> flip(1, 255);
    reply.bytes[where(m_Random)] ^= uint8_t(flip(m_Random));
  }
  return reply;
}

std::vector<uint8_t> TQivDemoController::Answer(const uint8_t* data, size_t count) {
  // Settles a finished process first, so that busy below reflects the loop's time at this request.
  FinishProcessIfDue();

  // A request the controller cannot trust is refused with its command word.
  uint16_t command = count >= 5 ? uint16_t(data[3] | data[4] << 8) : 0;
  size_t length = count >= 3 ? size_t(data[1] | data[2] << 8) : 0;
  // Accepts a request only with a start byte, a length of at least 2 (the command word), no more
  // bytes claimed than follow the header, and a matching checksum over the first 3 + length bytes.
  // Bytes after the checksum are ignored. For example, one parameter gives length 6 and needs at
  // least 11 bytes.
  if (count < 5 || data[0] != BINARY_START_CHAR || length < 2 || length > count - 5 ||
      Checksum(data, 3 + length) != uint16_t(data[3 + length] | data[4 + length] << 8))
    return BuildReply(command, E_COMM_CHK, {});

  // The controller reads every request parameter by its low word only.
  std::vector<int> p;
  // Parameters are the whole 4-byte groups between offset 5 and the checksum, and a shorter
  // remainder is dropped. Only the low 16 bits survive, so a sent 70000 arrives as 4464 and a sent
  // -1 as 65535.
  for (size_t offset = 5; offset + 4 <= 3 + length; offset += 4) p.push_back(int(ReadDword(data + offset) & 0xFFFF));
  const size_t n = p.size();
  // Captured once, so a process started below does not change busy for the rest of this request.
  const bool busy = m_CommandTime > 0;
  // Commands that start through this are refused with E_PROCESSING while another process runs.
  // MOVE_ABSOLUTE and MOVE_VALVE check busy themselves.
  auto process = [&](int durationMs) { return busy ? uint16_t(E_PROCESSING) : StartProcess(command, durationMs); };
  std::vector<int32_t> out;
  uint16_t error = E_OK;
  uint16_t replyCommand = command;

  switch (command) {
    case CMD_RESET:
      if (n != 1) { error = E_INVALID_NR_OF_PARAMETERS; break; }
      // Initialize is refused while busy, but reboot is not. Reboot replaces any running process,
      // empties the autotask stack and sets E_NO_INIT until it ends.
      if (p[0] == RT_INITIALIZE) {
        error = process(DEMO_RESET_TIME);
      } else if (p[0] == RT_REBOOT) {
        m_AutotaskError = E_NO_INIT;
        m_AutotaskStack = 0;
        error = StartProcess(command, DEMO_REBOOT_TIME);
      } else {
        error = E_PARAM_VALUE_RANGE;
      }
      break;
    case CMD_SHUTDOWN:
      error = n != 0 ? uint16_t(E_INVALID_NR_OF_PARAMETERS) : process(DEMO_SHORT_PROCESS_TIME);
      break;
    case CMD_GET_STATUS:
      // The reply carries the command of the last started process, not CMD_GET_STATUS. A status
      // fault overrides both busy and the result.
      replyCommand = m_Command;
      if (m_Faults.statusError != 0) {
        error = m_Faults.statusError;
      } else if (busy) {
        error = E_BUSY;
      } else {
        error = m_CommandError;
        // After a finished weigh, the reply carries one value, 0, which CmdGetStatus hands back as
        // value.
        if (m_Command == CMD_SCALE_WEIGH) out.push_back(0);
      }
      break;
    case CMD_GET_PARAMETER: {
      if (n != 2) { error = E_INVALID_NR_OF_PARAMETERS; break; }
      const int id = p[0], index = p[1];
      if (id == PARV_DCB_WSB_SCALE_VALUE) {
        // Each read returns the current value and then advances it by DEMO_SCALE_STEP, wrapping to
        // 0 once past DEMO_SCALE_WRAP, so successive reads differ.
        out.push_back(m_WsbScaleValue);
        m_WsbScaleValue += DEMO_SCALE_STEP;
        if (m_WsbScaleValue > DEMO_SCALE_WRAP) m_WsbScaleValue = 0;
      } else if (id == PARV_DCB_MACHINE_STATE) {
        out.push_back(busy ? 1 : 0);
      } else if (id == PARV_DCB_SELFTEST_ERROR_CODE) {
        out.push_back(0);
      } else if (id == PARV_DCB_POWER_12VOLT) {
        out.push_back(DEMO_POWER_12VOLT);
      } else if (id == PARV_DCB_POWER_BOARD) {
        out.push_back(DEMO_POWER_BOARD);
      } else if (id == PARV_DCB_POWER_MAINS) {
        out.push_back(DEMO_POWER_MAINS);
      } else if (id == PAR_PROGRAM_VERSION && index == 1) {
        out.push_back(int32_t(ParameterGet(PAR_PROGRAM_VERSION, 0)));
      } else if (id == PAR_PROGRAM_VERSION && index == 2) {
        out.push_back(DEMO_VERSION_INDEX2);
      } else if (id == PAR_PROGRAM_VERSION && index == 11) {
        out.push_back(DEMO_VERSION_INDEX11);
      } else if (id == PAR_PROGRAM_VERSION && index == 12) {
        out.push_back(0);
      } else {
        bool found = false;
        // An unknown id and index gives E_PARAM_INDEX with the value 0, so the reply carries one
        // parameter either way.
        int64_t value = ParameterGet(id, index, &found);
        if (!found) error = E_PARAM_INDEX;
        // Stored values are 64-bit, but the reply keeps only their low 32 bits, so 4294967297
        // comes back as 1.
        out.push_back(found ? int32_t(uint32_t(uint64_t(value))) : 0);
      }
      break;
    }
    case CMD_SET_PARAMETER:
      if (n != 3) { error = E_INVALID_NR_OF_PARAMETERS; break; }
      // Accepts any id and index. An unknown pair adds a new line, and every write saves the file.
      ParameterSet(p[0], p[1], p[2]);
      break;
    case CMD_DISABLE_AUTOTASKS:
      if (n != 1) { error = E_INVALID_NR_OF_PARAMETERS; break; }
      // Disables nest: each disable adds one and each enable removes one, never going below 0. An
      // unknown mode leaves the count as it is. With the right parameter count, the count is
      // reported even when a waiting disable is refused.
      if (p[0] == AM_DISABLE) {
        ++m_AutotaskStack;
      } else if (p[0] == AM_ENABLE) {
        if (m_AutotaskStack > 0) --m_AutotaskStack;
      } else if (p[0] == AM_DISABLE_WAIT) {
        if (busy)
          error = E_PROCESSING;
        else
          ++m_AutotaskStack;
      }
      out.push_back(m_AutotaskStack);
      break;
    case CMD_MOVE_ABSOLUTE: {
      // The second parameter is the target and the third selects which remembered position takes
      // it. Without a third parameter, or with an unknown kind, no position is stored but the move
      // still runs.
      if (n < 2) { error = E_INVALID_NR_OF_PARAMETERS; break; }
      if (busy) { error = E_PROCESSING; break; }
      const int position = p[1];
      switch (n > 2 ? p[2] : 0) {
        case MT_PUMP_TO_DISPENSE: m_TablePumpDispense = position; break;
        case MT_PUMP_TO_BRUSH: m_TablePumpBrush = position; break;
        case MT_CANISTER_TO_FILL: m_TableCanisterFill = position; break;
        case MT_CANISTER_TO_STIR: m_TableCanisterStir = position; break;
        case MT_INDEX: m_TableIndex = position; break;
        default: break;
      }
      error = StartProcess(command, DEMO_MOVE_TIME);
      break;
    }
    case CMD_GET_INFO: {
      if (n > 1) { error = E_INVALID_NR_OF_PARAMETERS; break; }
      int position = 0;
      // With no parameter or an unknown kind, position 0 is reported. The sensor word is the fixed
      // DEMO_SENSOR_WORD.
      switch (n == 1 ? p[0] : 0) {
        case MT_PUMP_TO_DISPENSE: position = m_TablePumpDispense; break;
        case MT_PUMP_TO_BRUSH: position = m_TablePumpBrush; break;
        case MT_CANISTER_TO_FILL: position = m_TableCanisterFill; break;
        case MT_CANISTER_TO_STIR: position = m_TableCanisterStir; break;
        case MT_INDEX: position = m_TableIndex; break;
        default: break;
      }
      out = {position, DEMO_SENSOR_WORD};
      break;
    }
    // These triggers check only the parameter count; they start no process and change no state.
    case CMD_TRIGGER_STIRRING:
      if (n != 3) error = E_INVALID_NR_OF_PARAMETERS;
      break;
    case CMD_TRIGGER_RECIRCULATION:
    case CMD_TRIGGER_CLEANING:
      if (n != 1) error = E_INVALID_NR_OF_PARAMETERS;
      break;
    case CMD_GET_AUTOTASK_STATE:
      if (n != 0) { error = E_INVALID_NR_OF_PARAMETERS; break; }
      // Reports E_NO_INIT after a reboot until the reboot ends; the four values are always 0.
      error = m_AutotaskError;
      out = {0, 0, 0, 0};
      break;
    case CMD_MOVE_VALVE:
      if (n != 1) { error = E_INVALID_NR_OF_PARAMETERS; break; }
      if (busy) { error = E_PROCESSING; break; }
      m_ValvePosition = p[0];
      error = StartProcess(command, DEMO_VALVE_TIME);
      break;
    case CMD_BEFORE_DISPENSE:
    case CMD_AFTER_DISPENSE:
      error = n != 0 ? uint16_t(E_INVALID_NR_OF_PARAMETERS) : process(DEMO_SHORT_PROCESS_TIME);
      break;
    case CMD_DISPENSE_STROKE:
      // The duration is the step count p[1] divided (integer division) by
      // DEMO_STROKE_STEPS_PER_MS, plus a fixed base.
      error = n != 6 ? uint16_t(E_INVALID_NR_OF_PARAMETERS)
                     : process(p[1] / DEMO_STROKE_STEPS_PER_MS + DEMO_STROKE_BASE_TIME);
      break;
    case CMD_SCALE_TARE:
      error = n != 0 ? uint16_t(E_INVALID_NR_OF_PARAMETERS) : process(DEMO_TARE_TIME);
      break;
    case CMD_SCALE_WEIGH:
      error = n < 1 ? uint16_t(E_INVALID_NR_OF_PARAMETERS) : process(DEMO_WEIGH_TIME);
      break;
    // Answers E_OK at once whatever the parameters.
    case CMD_BEEP:
    case CMD_AUTHENTICATE:
      break;
    case CMD_DEBUG:
      // Replies with the current debug mode for any code, and also with no parameter at all. Codes
      // that set a value need a second parameter; without one they fall through to the low-byte
      // checks. DEFAULTS overwrites every line, including lines added by writes.
      if (n >= 1) {
        const int code = p[0];
        const int value = n >= 2 ? p[1] : 0;
        if (code == DEBUG_MODE_DEFAULTS) {
          ParameterDefaults();
        } else if (code == DEBUG_MODE_RESET_COUNTERS) {
          ParameterResetCounters();
        } else if (code == DEBUG_MODE_SERIAL_NUMBER && n >= 2) {
          ParameterSet(PAR_SERIAL_NUMBER, 0, value);
        } else if (code == DEBUG_MODE_MACHINE_TAG && n >= 2) {
          ParameterSet(PAR_MACHINE_TAG, 0, value);
        } else if (code == DEBUG_MODE_MACHINE_CODE && n >= 2) {
          ParameterSet(PAR_MACHINE_CODE, 0, value);
        } else if (code == DEBUG_MODE_TABLE_TYPE && n >= 2) {
          ParameterSet(PAR_TABLE_TYPE, 0, value);
        } else if ((code & 0xFF) == DM_DISABLE) {
          m_DebugMode = 0;
        } else if ((code & 0xFF) == DM_ENABLE) {
          m_DebugMode = 1;
        }
      }
      out.push_back(m_DebugMode);
      break;
    case CMD_SCALE_CALIBRATE:
      error = n != 1 ? uint16_t(E_INVALID_NR_OF_PARAMETERS) : process(DEMO_CALIBRATE_TIME);
      break;
    case CMD_ACKNOWLEDGE:
      if (n != 1) { error = E_INVALID_NR_OF_PARAMETERS; break; }
      // Shortens a running process so that it ends at most DEMO_ACKNOWLEDGE_REST_TIME after now,
      // and never lengthens it. The floor of 1 keeps the process running, so it still ends through
      // FinishProcessIfDue on a later request.
      if (busy) {
        int64_t elapsed = m_Loop.TickMs() - m_CommandStart;
        m_CommandTime = int(std::min<int64_t>(m_CommandTime, elapsed + DEMO_ACKNOWLEDGE_REST_TIME));
        if (m_CommandTime <= 0) m_CommandTime = 1;
      }
      break;
    case CMD_REMOTE_LOG:
      if (n != 1) error = E_INVALID_NR_OF_PARAMETERS;
      break;
    // Echoes the command with E_UNKNOWN_COMMAND and no parameters.
    default:
      error = E_UNKNOWN_COMMAND;
      break;
  }
  return BuildReply(replyCommand, error, out);
}

// ---- Parameter file --------------------------------------------------------------------

const std::vector<std::string>& TQivDemoController::DefaultParameterLines() {
  // Made once: every fresh board and every reset to defaults starts from a copy.
  static const std::vector<std::string> defaults = MakeDefaultParameterLines();
  // Callers assign from this, so each m_Lines gets its own copy.
  return defaults;
}

std::vector<std::string> TQivDemoController::MakeDefaultParameterLines() {
  std::vector<std::string> lines;
  // This line starts with '#', so no parameter prefix can match it.
  lines.push_back("# Parameters of the simulated dispenser controller board (DCB)");
  auto add = [&](int id, int index, int64_t value) { lines.push_back(ParameterPrefix(id, index) + std::to_string(value)); };
  // Walks the ids by number, so every id in the range gets a line even when neither table lists
  // it.
  for (int id = PAR_SERIAL_NUMBER; id <= PAR_TABLE_DIRECTION_FREE; ++id) {
    const TDefault* indexed = nullptr;
    for (const TDefault& d : INDEXED_DEFAULTS)
      if (d.id == id) indexed = &d;
    if (indexed) {
      // Indexed ids get only indices 1 to DEMO_INDEXED_COUNT and no line for index 0.
      for (int index = 1; index <= DEMO_INDEXED_COUNT; ++index) {
        int64_t value = indexed->value;
        if (id == PAR_PUMP_POS || id == PAR_CANISTER_POS)
          value = index <= DEMO_PUMP_COUNT ? DEFAULT_POSITIONS[index - 1] : 0;
        add(id, index, value);
      }
      continue;
    }
    int64_t value = 0;
    for (const TDefault& d : PLAIN_DEFAULTS)
      if (d.id == id) value = d.value;
    add(id, 0, value);
    // The program version is also stored at index 1 and at index PROGRAM_TYPE_DCB, with the same
    // value.
    if (id == PAR_PROGRAM_VERSION) {
      add(id, 1, value);
      add(id, PROGRAM_TYPE_DCB, value);
    }
  }
  return lines;
}

void TQivDemoController::LoadIfChanged() {
  if (m_ParameterFile.empty()) return;
  struct stat info {};
  // A file that cannot be examined or opened leaves the lines in memory as they are.
  if (stat(m_ParameterFile.c_str(), &info) != 0) return;  // keep what we have
  // The modification time in nanoseconds, together with the size, detects edits by other programs
  // between requests.
  int64_t stamp = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  if (stamp == m_FileStamp && int64_t(info.st_size) == m_FileSize) return;
  std::ifstream in(m_ParameterFile, std::ios::binary);
  if (!in) return;
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Removes a carriage return, so a file with CRLF line ends gives the same lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  m_Lines = std::move(lines);
  m_FileStamp = stamp;
  m_FileSize = int64_t(info.st_size);
}

// Does nothing for a board that lives in memory.
void TQivDemoController::Save() {
  if (m_ParameterFile.empty()) return;
  // Written beside and renamed over, so that a failed write never loses the old set.
  size_t size = 0;
  for (const std::string& line : m_Lines) size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (const std::string& line : m_Lines) {
    text += line;
    text += '\n';
  }
  // If the write fails, the recorded stamp still matches the old file, so memory keeps the change
  // without reloading the old set.
  if (!ReplaceFileText(m_ParameterFile, text)) return;
  struct stat info {};
  // Recording the stamp of its own write stops the next LoadIfChanged from reading the file back.
  if (stat(m_ParameterFile.c_str(), &info) == 0) {
    m_FileStamp = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    m_FileSize = int64_t(info.st_size);
  }
}

// The first line with the prefix wins, and found may be null. Text after the prefix that is not a
// number gives 0 with found still set.
int64_t TQivDemoController::ParameterGet(int id, int index, bool* found) {
  LoadIfChanged();
  const std::string prefix = ParameterPrefix(id, index);
  for (const std::string& line : m_Lines) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    if (found) *found = true;
    const char* text = line.c_str() + prefix.size();
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    // strtoll stops at the first non-digit, so "12|3|42x" gives 42.
    return end == text ? 0 : value;
  }
  if (found) *found = false;
  return 0;
}

void TQivDemoController::ParameterSet(int id, int index, int64_t value) {
  LoadIfChanged();
  const std::string prefix = ParameterPrefix(id, index);
  // For example, id 12, index 3 and value 42 give "12|3|42".
  const std::string newLine = prefix + std::to_string(value);
  auto it = std::find_if(m_Lines.begin(), m_Lines.end(),
                         [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; });
  // Only the first matching line is replaced; a new pair goes at the end.
  if (it != m_Lines.end())
    *it = newLine;
  else
    m_Lines.push_back(newLine);
  Save();
}

void TQivDemoController::ParameterDefaults() {
  m_Lines = DefaultParameterLines();
  Save();
}

void TQivDemoController::ParameterResetCounters() {
  LoadIfChanged();
  // Sets the counter to 0, appending a line when none exists.
  auto clear = [&](int id, int index) {
    const std::string prefix = ParameterPrefix(id, index);
    for (std::string& line : m_Lines)
      if (line.compare(0, prefix.size(), prefix) == 0) {
        line = prefix + "0";
        return;
      }
    m_Lines.push_back(prefix + "0");
  };
  clear(PAR_CNT_TURNS, 0);
  clear(PAR_CNT_OVERSHOOTS, 0);
  clear(PAR_CNT_SLOWBREAKS, 0);
  for (int index = 1; index <= DEMO_INDEXED_COUNT; ++index) {
    clear(PAR_CNT_STROKES, index);
    clear(PAR_CNT_OPENS, index);
  }
  Save();
}

// ---- Stream framing (dcbsim) --------------------------------------------------------------

std::vector<std::vector<uint8_t>> TQivDemoFramer::Feed(const uint8_t* data, size_t count, int64_t nowMs) {
  std::vector<std::vector<uint8_t>> packets;
  // A partial packet older than STALE_MS is dropped before the new bytes, so a cut-off request
  // does not swallow the next one. The age is checked once per call, not per byte.
  if (!m_Buffer.empty() && nowMs - m_LastMs > STALE_MS) m_Buffer.clear();
  if (count > 0) m_LastMs = nowMs;
  for (size_t i = 0; i < count; ++i) {
    // Bytes before a start byte are skipped.
    if (m_Buffer.empty() && data[i] != BINARY_START_CHAR) continue;  // hunt for a start byte
    m_Buffer.push_back(data[i]);
    if (m_Buffer.size() < size_t(BINARY_HEADER_SIZE)) continue;
    size_t length = size_t(m_Buffer[1] | m_Buffer[2] << 8);
    // An impossible length is passed on as it stands. Its bytes fall short of that length, so
    // Answer refuses it with E_COMM_CHK.
    if (length > size_t(BINARY_MAX_MESSAGE_SIZE)) {
      // No request can be this long: hand it on so that it is refused, and resynchronise.
      packets.push_back(m_Buffer);
      m_Buffer.clear();
      continue;
    }
    // A packet is complete at length plus the overhead. Several packets in one call are all
    // returned.
    if (m_Buffer.size() == length + BINARY_OVERHEAD_SIZE) {
      packets.push_back(m_Buffer);
      m_Buffer.clear();
    }
  }
  return packets;
}

// ---- Channel -----------------------------------------------------------------------------

TQivSerialDemo::TQivSerialDemo(TEventLoop& loop, std::string parameterFile, std::string rootFolder)
    : TQivSerial(std::move(rootFolder)),
      m_Loop(loop),
      m_Controller(loop, parameterFile.empty()
                             ? (std::filesystem::current_path() / DEMO_PARAMETER_FILE_NAME).string()
                             : parameterFile) {}

// Gives an empty file path, so the parameters live only in this object's memory.
TQivSerialDemo::TQivSerialDemo(TEventLoop& loop, TQivDemoInMemory)
    : TQivSerial(std::string()), m_Loop(loop), m_Controller(loop, std::string()) {}

// Port 0 is the simulated controller; other numbers are checked as real ports.
bool TQivSerialDemo::Exists(int port) { return port == 0 ? true : TQivSerial::Exists(port); }

// Port and timeout are ignored. The controller reloads or creates its parameters at each open.
bool TQivSerialDemo::Open(int /*port*/, int baudrate, int /*timeout*/) {
  m_Controller.Open();
  m_SerialOpen = true;
  FComPort = 0;
  FBaudrate = baudrate;
  Clear();
  return true;
}

// Drops an unread reply but keeps the controller's state, so a running process and the parameters
// survive a reopen.
void TQivSerialDemo::Close() {
  m_SerialOpen = false;
  Clear();
}

void TQivSerialDemo::Clear() {
  m_SendBuffer.clear();
  m_SendIndex = 0;
}

// Each write is one whole request, so a request split over two writes would be refused as two bad
// packets. Returns count even when the reply is lost.
int TQivSerialDemo::Write(const void* buffer, int count) {
  if (!m_SerialOpen || count <= 0) return 0;
  TQivDemoReply reply = m_Controller.Request(static_cast<const uint8_t*>(buffer), size_t(count));
  // A new request replaces a reply that was never read, as the controller answers only the last.
  m_SendBuffer = std::move(reply.bytes);
  m_SendIndex = 0;
  // The reply becomes readable delayMs later on the loop's clock.
  m_ReadyAtMs = m_Loop.TickMs() + reply.delayMs;
  return count;
}

int TQivSerialDemo::Read(void* buffer, int size) {
  if (!m_SerialOpen || size <= 0 || m_SendIndex >= m_SendBuffer.size()) return 0;
  if (m_Loop.TickMs() < m_ReadyAtMs) return 0;
  // Partial reads advance the index; the rest waits for the next read.
  size_t n = std::min(size_t(size), m_SendBuffer.size() - m_SendIndex);
  std::copy_n(m_SendBuffer.begin() + std::ptrdiff_t(m_SendIndex), n, static_cast<uint8_t*>(buffer));
  m_SendIndex += n;
  return int(n);
}

bool TQivSerialDemo::WaitReadable(TEventLoop& loop, int timeoutMs) {
  const bool pending = m_SerialOpen && m_SendIndex < m_SendBuffer.size();
  if (pending) {
    int64_t wait = m_ReadyAtMs - loop.TickMs();
    // Already readable: returns at once without sleeping or running the loop.
    if (wait <= 0) return true;
    // Sleeps only until the reply is ready, so a slow fault costs exactly its delay.
    if (wait <= timeoutMs) {
      loop.Sleep(int(wait));
      return true;
    }
  }
  // Otherwise sleeps the whole wait, with a negative timeout taken as 0, then reports whether the
  // reply is ready by now.
  loop.Sleep(timeoutMs > 0 ? timeoutMs : 0);
  return pending && loop.TickMs() >= m_ReadyAtMs;
}
