// Name tables of the controller protocol and the lookups over them.
#include "QivText.h"

#include "StrUtils.h"

#include <cerrno>
#include <cstdlib>

// The array length is fixed by TEXT_CMD_COUNT from the header, so adding a command means raising
// that count too; an initializer list longer than the count does not compile.
const TQivTextEntry TEXT_COMMANDS[TEXT_CMD_COUNT] = {
    {1, "RESET"},
    {2, "SHUTDOWN"},
    {3, "GET_STATUS"},
    {4, "GET_PARAMETER"},
    {5, "SET_PARAMETER"},
    {6, "DISABLE_AUTOTASKS"},
    {7, "MOVE_ABSOLUTE"},
    {8, "GET_INFO"},
    {9, "TRIGGER_STIRRING"},
    {10, "TRIGGER_RECIRCULATION"},
    {11, "TRIGGER_CLEANING"},
    {12, "GET_AUTOTASK_STATE"},
    {13, "MOVE_VALVE"},
    {14, "BEFORE_DISPENSE"},
    {15, "AFTER_DISPENSE"},
    {16, "DISPENSE_STROKE"},
    {17, "SCALE_TARE"},
    {18, "SCALE_WEIGH"},
    {19, "BEEP"},
    {20, "DEBUG"},
    {21, "SCALE_CALIBRATE"},
    {22, "AUTHENTICATE"},
    {23, "ACKNOWLEDGE"},
    {24, "GET_STRING"},
    {25, "SET_STRING"},
};

// The first 66 entries (0..65) are counted by TEXT_ERR_ID_COUNT and the seven QIVBINARY_ERR_
// entries by TEXT_ERR_QIV_COUNT, so both counts must follow any change here. Error words decoded
// by QivTrafficText are named through this table.
const TQivTextEntry TEXT_ERRORS[TEXT_ERR_COUNT] = {
    {0, "E_OK"},
    {1, "E_BUSY"},
    {2, "E_FAILED"},
    {3, "E_NO_INIT"},
    {4, "E_TABLE_HOME_NOT_FOUND"},
    {5, "E_TABLE_BAD_POS_COUNT"},
    {6, "E_INCOMPATIBLE_TABLE_POS"},
    {7, "E_VALVE_OPEN"},
    {8, "E_TOO_MANY_STEPS"},
    {9, "E_SCALE_UNDERLOAD"},
    {10, "E_SCALE_COMM_TIMEOUT"},
    {11, "E_COMM_TIMEOUT"},
    {12, "E_SCALE_OVERLOAD"},
    {13, "E_PROCESSING"},
    {14, "E_UNKNOWN_COMMAND"},
    {15, "E_NO_RIGHTS"},
    {16, "E_INVALID_NR_OF_PARAMETERS"},
    {17, "E_SCALE_NOT_DEFINED"},
    {18, "E_TABLE_INDEX_TIMEOUT"},
    {19, "E_TABLE_OVERCURRENT"},
    {20, "E_TABLE_PUMP_NOT_HOME"},
    {21, "E_CANLIFT_OVERCURRENT"},
    {22, "E_CANLIFT_TIMEOUT"},
    {23, "E_DISPENSE_INIT_TIMED_OUT"},
    {24, "E_STEPS_HOME_MOVEMENT"},
    {25, "E_STEPS_MOVEMENT"},
    {26, "E_STEPS_LOST_GOING_UP"},
    {27, "E_STEPS_LOST_GOING_DOWN"},
    {28, "E_TABLE_OVERSHOOT"},
    {29, "E_STEPS_FAILED"},
    {30, "E_STEPS_HB_CURRENT"},
    {31, "E_STEPS_HB_TIMEOUT"},
    {32, "E_PARAM_INDEX"},
    {33, "E_STIR_INNER_MOVEMENT_TIMEOUT"},
    {34, "E_STIR_OUTER_MOVEMENT_TIMEOUT"},
    {35, "E_STIR_OVERCURRENT"},
    {36, "E_TABLE_PUMP_DEADLOCK"},
    {37, "E_STIRRING_SENSORS"},
    {38, "E_PARAM_READONLY"},
    {39, "E_SELECTION_KEY"},
    {40, "E_LIFT_UP_KEY"},
    {41, "E_LIFT_DOWN_KEY"},
    {42, "E_FEEDBACK_42V_HIGH"},
    {43, "E_FEEDBACK_12V_HIGH"},
    {44, "E_FEEDBACK_42V_LOW"},
    {45, "E_FEEDBACK_12V_LOW"},
    {46, "E_VALVE_OBSTRUCTS_TABLE"},
    {47, "E_VALVE_OPEN_FAILURE"},
    {48, "E_GENERAL_MOTOR_SENSOR"},
    {49, "E_COMM_CHK"},
    {50, "E_SCALE_COMM_CHK"},
    {51, "E_I2C"},
    {52, "E_EEPROM_CORRUPTED"},
    {53, "E_NO_CAN_AT_TOP"},
    {54, "E_PARAM_VALUE_RANGE"},
    {55, "E_MACHINE_FEATURE"},
    {56, "E_AUTHENTICATE"},
    {57, "E_AUTHENTICATION_FAILED"},
    {58, "E_EXCENTER_FAILED"},
    {59, "E_STIR_MIDDLE_MOVEMENT_TIMEOUT"},
    {60, "E_STEPPER_PARAM_RANGE"},
    {61, "E_TABLE_MOVED_DURING_VALVE_OPEN"},
    {62, "E_TABLE_MOVED_DURING_VALVE_CLOSE"},
    {63, "E_CANCELLED"},
    {64, "E_STOP_SWITCH"},
    {65, "E_TOO_FEW_STEPS"},
    {65520, "QIVBINARY_ERR_EVENT"},
    {65529, "QIVBINARY_ERR_COMMAND"},
    {65530, "QIVBINARY_ERR_PARAMETER"},
    {65531, "QIVBINARY_ERR_LENGTH"},
    {65532, "QIVBINARY_ERR_FRAME"},
    {65533, "QIVBINARY_ERR_SIZE"},
    {65534, "QIVBINARY_ERR_TIMEOUT"},
};

// The groups match the header counts in order: 41..44 (4), 45..128 (84), 1000..1029 (30) and seven
// extra names at the end. NameById returns the first match, so an id listed twice is named by its
// earlier entry: 81 gives FILL_OFFSET_INNER, while FILLOFFSET and FILL_OFFSET are still accepted
// by name and yield 81. The two names with id 0 look up to 0.
const TQivTextEntry TEXT_PARAMETERS[TEXT_PAR_COUNT] = {
    {41, "SERIAL_NUMBER"},
    {42, "PROGRAM_TYPE"},
    {43, "PROGRAM_VERSION"},
    {44, "DEFAULT_PARAMS_USED"},
    {45, "CNT_TURNS"},
    {46, "CNT_STROKES"},
    {47, "CNT_OPENS"},
    {48, "CNT_OVERSHOOTS"},
    {49, "CNT_SLOWBREAKS"},
    {50, "SENSOR_COUNT"},
    {51, "SENSOR_INVERT"},
    {52, "POSITION_COUNT"},
    {53, "POSITIONS_FOUND"},
    {54, "AUTOCLEAN_DELAY"},
    {55, "AUTOCLEAN_TIME"},
    {56, "CLEAN_OFFSET"},
    {57, "BRUSH_LEFT_TURNTIME_MS"},
    {58, "BRUSH_RIGHT_TURNTIME_MS"},
    {59, "PUMP_COUNT"},
    {60, "MAX_STEPS"},
    {61, "MC_SPEED"},
    {62, "MC_TOP"},
    {63, "MC_BOTTOM"},
    {64, "STEP_TOLERANCE"},
    {65, "AUTORECIRC_DELAY"},
    {66, "STEPPER_COOLTIME"},
    {67, "PUMP_RECIRC_INTERVAL_MN"},
    {68, "PUMP_RECIRC_AMOUNT_PCT"},
    {69, "PUMP_RECIRC_SUCK_SPEED"},
    {70, "PUMP_RECIRC_PRESS_SPEED"},
    {71, "PUMP_POS"},
    {72, "PUMP_FLOW_CORRECTION"},
    {73, "TABLE_HIGHSPEED_PCT"},
    {74, "TABLE_BREAKSPEED_PCT"},
    {75, "TABLE_LOWSPEED_PCT"},
    {76, "TABLE_MINSPEED_PCT"},
    {77, "TABLE_STARTTIME_MS"},
    {78, "TABLE_SLOWTIME_MS"},
    {79, "TABLE_INRUSH_MS"},
    {80, "CANISTER_COUNT"},
    {81, "FILL_OFFSET_INNER"},
    {82, "STIR_OFFSET_INNER"},
    {83, "STIR_OFFSET_OUTER"},
    {84, "AUTOSTIR_DELAY"},
    {85, "STIRMOTOR_COOLTIME"},
    {86, "CANISTER_POS"},
    {87, "CANISTER_SIDE"},
    {88, "CANISTER_STIR_INTERVAL_MN"},
    {89, "CANISTER_STIR_TIME"},
    {90, "CANISTER_STIR_SPEED_PCT"},
    {91, "SCALE_TYPE"},
    {92, "SCALE_BAUD"},
    {93, "SCALE_DATABITS"},
    {94, "SCALE_STOPBITS"},
    {95, "SCALE_PARITY"},
    {96, "SCALE_WEIGHT_FACT_MG"},
    {97, "SCALE_MAX_WEIGHT"},
    {98, "SCALE_DECIMALS"},
    {99, "TABLE_TYPE"},
    {100, "SCALE_MULTIREADS"},
    {101, "STEP_RAMP_UP_PERIOD"},
    {102, "STEP_RAMP_DOWN_PERIOD"},
    {103, "GRIPPER_MOVE_FREE"},
    {104, "VALVE_INRUSH_TIME_MS"},
    {105, "AUTOTASK_DISABLED_TIMEOUT_MN"},
    {106, "STEPPER_RUNNING_CURRENT_PCT"},
    {107, "STEPPER_HOLD_CURRENT_PCT"},
    {108, "OVER_CURRENT_DEAD_TIME_MS"},
    {109, "STEPPER_HFS_TOGGLE_FREQ"},
    {110, "MACHINE_FEATURES"},
    {111, "MACHINE_TAG"},
    {112, "MACHINE_CODE"},
    {113, "BOTTOM_STEPS"},
    {114, "SCALE_CAL_LOW_AD_VALUE"},
    {115, "SCALE_CAL_HIGH_AD_VALUE"},
    {116, "SCALE_CAL_HIGH_WEIGHT_MG"},
    {117, "STROKE_MAX_STEPS"},
    {118, "CLEANMOTOR_COOLTIME"},
    {119, "STIR_OFFSET_MIDDLE"},
    {120, "FILL_OFFSET_OUTER"},
    {121, "FILL_OFFSET_MIDDLE"},
    {122, "AUTOWASH_DELAY_MN"},
    {123, "AUTOWASH_TIME"},
    {124, "AUTOWASH_INTERVAL_MN"},
    {125, "TABLE_DIRECTION_FREE"},
    {126, "IMMEDIATE_CLEAN_TIME"},
    {127, "STIR_MOTOR_INRUSH_MS"},
    {128, "STEPPER_HOME_INRUSH"},
    {1000, "UIB_LANGUAGE"},
    {1001, "UIB_CURSOR_INPUT"},
    {1002, "UIB_VOLUME_UNIT"},
    {1003, "UIB_RESERVED1"},
    {1004, "UIB_RESERVED2"},
    {1005, "UIB_RESERVED3"},
    {1006, "UIB_RESERVED4"},
    {1007, "UIB_RESERVED5"},
    {1008, "UIB_RESERVED6"},
    {1009, "UIB_RESERVED7"},
    {1010, "UIB_CAL_POINT_1_STEPS"},
    {1011, "UIB_CAL_POINT_1_AMOUNT"},
    {1012, "UIB_CAL_POINT_2_STEPS"},
    {1013, "UIB_CAL_POINT_2_AMOUNT"},
    {1014, "UIB_CAL_POINT_3_STEPS"},
    {1015, "UIB_CAL_POINT_3_AMOUNT"},
    {1016, "UIB_CAL_POINT_4_STEPS"},
    {1017, "UIB_CAL_POINT_4_AMOUNT"},
    {1018, "UIB_CAL_POINT_5_STEPS"},
    {1019, "UIB_CAL_POINT_5_AMOUNT"},
    {1020, "UIB_CAL_POINT_6_STEPS"},
    {1021, "UIB_CAL_POINT_6_AMOUNT"},
    {1022, "UIB_CAL_POINT_7_STEPS"},
    {1023, "UIB_CAL_POINT_7_AMOUNT"},
    {1024, "UIB_CAL_POINT_8_STEPS"},
    {1025, "UIB_CAL_POINT_8_AMOUNT"},
    {1026, "UIB_CAL_POINT_9_STEPS"},
    {1027, "UIB_CAL_POINT_9_AMOUNT"},
    {1028, "UIB_CAL_POINT_10_STEPS"},
    {1029, "UIB_CAL_POINT_10_AMOUNT"},
    {56, "BRUSH_OFFSET"},
    {81, "FILLOFFSET"},
    {81, "FILL_OFFSET"},
    {90, "CANISTER_STIR_SPEED"},
    {108, "OVER_CURRNT_DEAD_TIME_MS"},
    {0, "SCALE_STABILITY_DELAY_MS"},
    {0, "AUTHENTICATION_METHOD"},
};

// Ids 1000..1004 also appear among the UIB parameters; each table is searched on its own, so the
// two do not collide.
const TQivTextEntry TEXT_STRINGS[TEXT_STR_COUNT] = {
    {1000, "UIB_SYSTEM_NAME"},
    {1001, "UIB_CUSTOMER_NAME"},
    {1002, "UIB_USER_PASSWORD"},
    {1003, "UIB_SERVICE_PASSWORD"},
    {1004, "UIB_COMPONENT_NAME"},
};

namespace {

// Shared by the four Get...ById functions. The array reference keeps N, so the loop covers exactly
// the table's declared length.
template <size_t N>
std::string NameById(const TQivTextEntry (&table)[N], int id) {
  // Linear scan where the first match wins. The uint16_t id is promoted to int, so a negative id
  // or one above 65535 never matches.
  for (const TQivTextEntry& entry : table)
    if (entry.id == id) return entry.name;
  // An unknown id falls back to its decimal text, so 999 gives "999" and -1 gives "-1". Callers
  // always get printable text.
  return std::to_string(id);
}

// Shared by the four GetIdBy... functions; each caller passes the value it wants back for an
// unknown name.
template <size_t N>
int IdByName(const TQivTextEntry (&table)[N], const std::string& name, int unknown) {
  int64_t number = 0;
  // Numeric text wins over the table: "5" yields 5 whether or not 5 is a listed id, and "-3"
  // yields -3.
  if (TQivText::IsNumber(name, &number)) return static_cast<int>(number);
  // The comparison is exact, so "reset" does not match "RESET".
  for (const TQivTextEntry& entry : table)
    if (name == entry.name) return entry.id;
  return unknown;
}

}  // namespace

// Accepts only ASCII digits after at most one sign. Spaces, a decimal point or a hexadecimal
// prefix make it false before strtoll is reached.
bool TQivText::IsNumber(const std::string& text, int64_t* value) {
  if (text.empty()) return false;
  size_t start = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // A lone "+" or "-" has no digits and is rejected.
  if (start == text.size()) return false;
  for (size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  // strtoll sets errno only on failure, so errno is cleared first; otherwise a stale ERANGE left
  // by earlier code would reject a valid number.
  errno = 0;
  long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  // Text out of the long long range, such as twenty nines, is rejected rather than clamped to the
  // limit strtoll returns. In that case value is left untouched.
  if (errno == ERANGE) return false;
  if (value) *value = parsed;
  return true;
}

// Called repeatedly on the same line to walk its fields in order. Each call removes one field, and
// line is empty after the last one.
std::string TQivText::GetToken(std::string& line) {
  size_t separator = line.find('|');
  std::string token;
  if (separator == std::string::npos) {
    token = line;
    line.clear();
  } else {
    // For example, "12 | 34" returns "12" and leaves " 34"; the separator itself is dropped.
    token = line.substr(0, separator);
    line.erase(0, separator + 1);
    // A trailing separator announces one more (empty) field.
    if (line.empty()) line = "0";
  }
  // TrimSpaces comes from StrUtils. After trimming, a field made only of spaces counts as empty.
  token = TrimSpaces(token);
  // An empty field reads "0", and so does a call on a line that is already empty. So "7|" gives
  // "7", then "0", and then line is empty.
  if (token.empty()) token = "0";
  return token;
}

// Each wrapper binds one table, so command, error, parameter and string ids are separate
// namespaces.
std::string TQivText::GetCommandById(int id) { return NameById(TEXT_COMMANDS, id); }
std::string TQivText::GetErrorById(int id) { return NameById(TEXT_ERRORS, id); }
std::string TQivText::GetParameterById(int id) { return NameById(TEXT_PARAMETERS, id); }
std::string TQivText::GetStringById(int id) { return NameById(TEXT_STRINGS, id); }

// The unknown value -1 lies outside every id in both the command and error tables, since their ids
// are all 16-bit unsigned.
int TQivText::GetIdByCommand(const std::string& name) { return IdByName(TEXT_COMMANDS, name, -1); }
int TQivText::GetIdByError(const std::string& name) { return IdByName(TEXT_ERRORS, name, -1); }
// TEXT_INVALID_ID is 65535, which neither the parameter table nor the string table lists. Unlike
// -1, it still fits a uint16_t id field.
int TQivText::GetIdByParameter(const std::string& name) {
  return IdByName(TEXT_PARAMETERS, name, TEXT_INVALID_ID);
}
int TQivText::GetIdByString(const std::string& name) { return IdByName(TEXT_STRINGS, name, TEXT_INVALID_ID); }
