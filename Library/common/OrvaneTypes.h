// Shared types of the manager and the device library: user levels and access codes, shared
// enumerations, and the signatures of the device library's exports.
#pragma once

#include <string>

enum TUserLevel : int {
  ulUnknown = 0,
  ulApprentice = 1,
  ulOperator = 2,
  ulExternalService = 3,
  ulOrvaneService = 4,
  ulDeveloper = 5
};
constexpr int USER_LEVEL_COUNT = 6;
// Display names indexed by TUserLevel (UTF-8).
extern const char* const LevelNames[USER_LEVEL_COUNT];

// The access codes that raise the user level. The installed defaults below may be replaced
// through the application settings; a typed code is never logged.
inline constexpr const char* ACCESS_CODE_EXTERNAL_SERVICE = "3647";
inline constexpr const char* ACCESS_CODE_ORVANE_SERVICE = "8259";
inline constexpr const char* ACCESS_CODE_DEVELOPER = "9517";

struct TAccessCodes {
  std::string ExternalService = ACCESS_CODE_EXTERNAL_SERVICE;
  std::string OrvaneService = ACCESS_CODE_ORVANE_SERVICE;
  std::string Developer = ACCESS_CODE_DEVELOPER;
};

// The text is trimmed and only its last characters count (as many as the code has, 4 for the
// installed codes). Empty -> ulOperator; a matching code -> its level; else nUserLevel.
TUserLevel getUserLevel(const std::string& sPassword, TUserLevel nUserLevel, const TAccessCodes& codes = {});

enum TDispenseOrder : int { doDispenser = 0, doRecipe = 1 };
enum TValveCleanType : int { vctAutoTask = 0, vctDirect = 1, vctIdleTime = 2 };
// All directions, clockwise only.
enum TTurnType : int { ttAlleRichtingen = 0, ttAlleenRechtom = 1 };
constexpr int TURN_DIRECTION_COUNT = 3;
extern const char* const TurnDirectionCode[TURN_DIRECTION_COUNT];  // "L", "R", "F"

// The device library's eight exports (extern "C", bound by name with dlsym).
extern "C" {
typedef int (*TMubGetVersion)();
typedef int (*TMubInit)(const char* sRootDir);
typedef int (*TMubRegisterDispenser)(const char* sConfigFile);
typedef void (*TMubUnregisterDispenser)(int DispenserID);
typedef const char* (*TMubExecute)(int DispenserID, const char* sCommand);
typedef int (*TMubShowServiceWindow)(int DispenserID, int nUserLevel);
typedef const char* (*TMubGetErrorDescription)(int DispenserID, int nError, int nCommandCode);
typedef const char* (*TMubGetErrorFilename)(int DispenserID, int nError, int nCommandCode);
}
