// Maker-private constants of the controller protocol: internal commands, debug function
// codes, boot and co-processor program types, read-only state values and IOB parameters.
#pragma once

#include <cstdint>

#include "ORVANE_PROTOCOL.h"

// ---- Commands outside the public range ----------------------------------------------
constexpr uint16_t CMD_REMOTE_LOG = 50000;  // unsolicited log packets of the controller
constexpr uint16_t CMD_INTERNAL = 60000;

enum T_RL_MODE { RL_DISABLE = 0, RL_ENABLE = 1 };

// ---- DEBUG function codes, agreed with the controller firmware ----------------------
// Each fits in 16 bits (the controller reads request parameters by their low word) and
// none has 1 or 2 as its low byte, so none is taken for a debug mode switch.
constexpr int DEBUG_MODE_RESET_COUNTERS = 27301;
constexpr int DEBUG_MODE_SERIAL_NUMBER = 27302;
constexpr int DEBUG_MODE_MACHINE_TAG = 27303;
constexpr int DEBUG_MODE_MACHINE_CODE = 27304;
constexpr int DEBUG_MODE_TABLE_TYPE = 27305;
constexpr int DEBUG_MODE_DEFAULTS = 27306;

// ---- Program types of boot loaders and co-processors (index of PAR_PROGRAM_VERSION) ---
constexpr int PROGRAM_TYPE_DCB_BOOT = 100;
constexpr int PROGRAM_TYPE_SCB_BOOT = 115;
constexpr int PROGRAM_TYPE_UIB_BOOT = 117;
constexpr int PROGRAM_TYPE_IOB_BOOT = 105;
constexpr int PROGRAM_TYPE_DCB_COPRO = 67;
constexpr int PROGRAM_TYPE_DCB_COPRO_BOOT = 99;
constexpr int PROGRAM_TYPE_DCB_EXP = 69;
constexpr int PROGRAM_TYPE_DCB_EXP_BOOT = 101;

// ---- Private feature bits --------------------------------------------------------------
constexpr uint32_t FEATURES_MASK_TEST_MODE = 268435456u;
constexpr uint32_t FEATURES_MASK_DEBUG = 2147483648u;

// ---- Read-only state values (GET_PARAMETER, index 0) ------------------------------------
constexpr int PARV_DCB_POWER_MAINS = 999;
constexpr int PARV_DCB_POWER_BOARD = 998;
constexpr int PARV_DCB_POWER_12VOLT = 997;
constexpr int PARV_DCB_SELFTEST_ERROR_CODE = 996;
constexpr int PARV_DCB_MACHINE_STATE = 995;
constexpr int PARV_DCB_WSB_SCALE_VALUE = 994;

constexpr int PARV_IOB_POWER_MAINS = 4999;
constexpr int PARV_IOB_POWER_BOARD = 4998;
constexpr int PARV_IOB_POWER_12VOLT = 4997;
constexpr int PARV_IOB_SELFTEST_ERROR_CODE = 4996;
constexpr int PARV_IOB_MACHINE_STATE = 4995;
constexpr int PARV_IOB_CURRENT_AB = 4994;
constexpr int PARV_IOB_CURRENT_E = 4993;

// ---- IOB board parameters -------------------------------------------------------------
constexpr int PAR_IOB_OVERCURRENT_DEAD_TIME = 4000;
constexpr int PAR_IOB_LIFT_RAMP_DOWN_TIME = 4014;
constexpr int IOB_FIRST_PAR_ID = 4001;
constexpr int IOB_LAST_PAR_ID = 4009;
