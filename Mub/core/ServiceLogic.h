// The logic behind the device service window: user levels, the parameter catalogue with its
// pending edits and what Apply writes, the feature word, the live sensors, the autotask
// hold while the window is open, the backup on closing and the maintenance and diagnostic
// actions. Runs without a display; the window binds its controls to it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "OrvaneTypes.h"

class TDispenser;
class TEventLoop;
class TQivAscii;
class TQivParameter;
class TQivParameters;

// Interval of the autotask-hold query while the window is open, and of the sensor refresh.
constexpr int SERVICE_AUTOTASK_TIMER_MS = 300000;
constexpr int SERVICE_SENSOR_TIMER_MS = 500;
// Rounds of the give-back of the autotasks on closing; a silent controller ends it early.
constexpr int SERVICE_GIVE_BACK_MAX_ROUNDS = 50;
// Highest autotask-disable count that "Reset (Hard)" rebuilds after the reboot.
constexpr int SERVICE_HARD_RESET_MAX_STACK = 25;
// Firmware from which the controller reports its autotask state (1.06.01), the pause between
// two state requests, and the purge and emptying stroke speeds.
constexpr int SERVICE_AUTOTASK_STATE_FIRMWARE = 10601;
constexpr int SERVICE_STATE_POLL_MS = 100;
constexpr int SERVICE_PURGE_SPEED = 2500;
// Defaults of the stirring time and speed and the cleaning time when the controller has none.
constexpr int SERVICE_DEFAULT_STIR_TIME = 60, SERVICE_DEFAULT_STIR_SPEED = 50, SERVICE_DEFAULT_CLEAN_TIME = 15;
// Values in a row that the controller leaves unanswered, each asked again, before a reading of
// all parameters takes the controller for gone and marks the rest FAILED without asking.
constexpr int SERVICE_UNANSWERED_READS = 2;
// Rows of the controller's error list (codes 0 to 65).
constexpr int SERVICE_ERROR_LIST_COUNT = 66;

// Groups of controls whose enabled state follows the user level.
enum TServiceGroup {
  sgApply, sgScaleTest, sgCommonMaintenance, sgCleaning, sgStirring, sgAirRemoval, sgDiagnostics,
  sgErrorList, sgGeneralPage, sgScalePage,                    // ulOperator
  sgValves, sgPositionTable, sgEmptyCanister, sgDispensing,   // ulExternalService
  sgFeatures, sgTestModeShown, sgPcsGroup,                    // ulOrvaneService
  sgCrashFind, sgTestModeEnabled,                             // ulDeveloper
};

// Answer to the question asked before a value is written.
enum TServiceConfirm { scYes, scNo, scYesToAll };

// One box of the "Features" sub-page.
struct TServiceFeature {
  const char* group;    // "Disable machine features" / "Enable machine features"
  const char* caption;
  int bit;
};

// One sensor input as the "Sensors" sub-page shows it.
struct TServiceSensorView {
  std::string name;
  std::string state;  // "ON", "OFF" or "???"
  uint32_t color;     // 0x00BBGGRR as the toolkit counts colours
};

struct TServiceSensorsView {
  std::vector<TServiceSensorView> inputs;
  std::string tablePosition;  // empty, a position 1..36 or "N/A"
};

// What one Apply did, for the status bar and the tests.
struct TServiceApplyReport {
  int written = 0;
  int declined = 0;
  int failed = 0;                  // rejected by the controller; still pending
  std::vector<std::string> refused;  // out of range or not writable; not sent, still pending
};

class TServiceLogic {
 public:
  using TConfirmProc = std::function<TServiceConfirm(const std::string& question)>;
  using TStatusProc = std::function<void(const std::string& text)>;

  // dispenser: may be null (tests of the catalogue alone); client: the dispenser's command
  // client; params: the catalogue the window shows.
  TServiceLogic(TQivAscii& client, TEventLoop& loop, TQivParameters& params, TDispenser* dispenser = nullptr);
  ~TServiceLogic();
  TServiceLogic(const TServiceLogic&) = delete;
  TServiceLogic& operator=(const TServiceLogic&) = delete;

  // ---- user levels ----
  // 0 becomes ulOperator.
  void SetUserLevel(int level);
  TUserLevel UserLevel() const { return m_Level; }
  std::string LevelText() const;  // "Level: %s"
  bool Allows(TServiceGroup group) const;
  // The level a typed access code gives; a wrong code keeps the current level.
  void ChangeLevel(const std::string& password);

  // ---- opening and closing ----
  // On show: canister count, the catalogue's read and write procedures, the parameters.
  void Open();
  // On first activation: feature word, then the autotasks are held (one disable level).
  void HoldAutotasks();
  // Timer tick while the window is open.
  void AutotaskTick();
  // On destruction: the autotasks are given back, the catalogue marked not read.
  void GiveBackAutotasks();
  int RecordedAutotaskCount() const { return m_AutotaskCount; }
  bool AutotaskTimerWanted() const { return m_AutotaskTimer; }

  // ---- the catalogue ----
  // GET_STATUS without waiting answers without a link error.
  bool CommValid();
  // Reads the catalogue once while communication is valid; false without communication.
  bool ReadParameters();
  TQivParameters& Parameters() { return m_Params; }
  TQivParameter* Find(int id) const;
  // The item of an indexed parameter for column/position (1-based), or null.
  TQivParameter* Item(int id, int index) const;
  bool IsWritable(const TQivParameter& p) const;
  // An edit of a bound control: refused (false) when the entry is not writable at this
  // level. Typing the previous value back undoes the edit.
  bool Edit(TQivParameter& p, const std::string& value);
  // An edit of a choice list: the item position becomes the value or the item's text.
  bool EditChoice(TQivParameter& p, int item);
  bool ApplyEnabled() const { return m_ApplyEnabled; }
  bool HasPending() const;
  // Writes every pending change (catalogue, indexed items, sensor inversions, features).
  TServiceApplyReport Apply(const TConfirmProc& confirm);
  bool Applied() const { return m_Applied; }
  // Pending edits go back to their previous values.
  void DiscardChanges();

  // ---- features ----
  static const std::vector<TServiceFeature>& Features();
  bool FeatureBit(int bit) const { return (m_FeatureWord >> bit) & 1u; }
  uint32_t FeatureWord() const { return m_FeatureWord; }
  void SetFeatureBit(int bit, bool on);
  bool FeaturesChanged() const { return m_FeaturesChanged; }
  // Reads parameter 110 ("Features" sub-page shown); false on a link error.
  bool ReadFeatures();

  // ---- sensors and versions ----
  TServiceSensorsView RedrawSensorState();
  // Caption and value of the version fields of the "General" sub-page.
  std::vector<std::pair<std::string, std::string>> VersionFields();
  static std::string VersionText(int32_t v);

  // ---- closing ----
  // Parameter backup into the configuration's ".par" file, when Apply was used.
  bool Backup(std::string& message);
  std::string BackupFile() const;

  // ---- maintenance and diagnostics ----
  bool PortOpen() const;
  void ResetSoft();
  void ResetHard();
  void MoveValve(int valve);
  // Table move through the dispenser's string commands (position window, emergency stop).
  std::string MoveTo(int direction, int position, int type);
  void GetStatus();
  void GetInfo();
  void Tare(bool& ok);
  void Weigh(int32_t& weight, bool& ok);
  void Dispense(int pump, int steps, int speed, bool recirculate, bool repeat);
  // item 0: every pump or canister, else its number. confirm asks the question of a purge of
  // all pumps (true: go on).
  void AirRemoval(int item, int dispenses, const std::function<bool(const std::string&)>& confirm);
  void Stir(int item, int speed, int seconds);
  void Clean(int item, int seconds);
  void EmptyCanister(int item, int strokes);
  // Searches the scale settings (type, baud rate, data bits, stop bits, parity) until a tare
  // succeeds; without success the settings before go back. True when found.
  bool CrashFind();
  // Waits until the controller's autotask state leaves state (older firmware: seconds + 1 s).
  void WaitUntilStopped(int state, int seconds);
  // The Stop buttons: dispensing, stirring (also of emptying), cleaning and air removal.
  void Stop();
  void StopStirring();
  void StopCleaning();
  void StopAirRemoval();
  int StirringCanister() const { return m_Stirring; }
  // Start values of the maintenance page: stirring time and speed, cleaning time.
  void StartValues(int& stirSeconds, int& stirSpeed, int& cleanSeconds) const;
  bool StopRequested() const { return m_Stop; }
  // Row r (0..65): code and name of the controller's error list.
  static std::vector<std::pair<int, std::string>> ErrorList();
  std::string ErrorInfo(int code);

  // Count parameter of the lists (PUMP_COUNT, CANISTER_COUNT, POSITION_COUNT).
  int Count(int id) const;

  // Hooks the window sets.
  TStatusProc OnStatus;
  std::function<void()> OnProcessMessages;

 private:
  void Status(const std::string& text);
  void ShowResult(uint16_t result);
  uint16_t Settle(uint16_t result);
  void Prepare();
  // The start of a maintenance program: a usable port, the Stop mark cleared, the controller
  // prepared, the table's position read. False when the port cannot be used.
  bool StartMaintenance();
  // Step on the item given, or on every item up to the count parameter countId, until Stop.
  void ForEachItem(int item, int countId, const std::function<void(int)>& Step);
  void ProcessMessages();
  void UpdateApplyEnabled(bool thisChanged);
  bool ApplyOne(TQivParameter& p, const TConfirmProc& confirm, TServiceApplyReport& report, bool grid);
  void ApplyFeatures();
  void Purge(int dispenses);
  void CommonStop();
  int ReadCount(int id);
  // One value: from the start-up download while it serves, else asked (again after a dropped
  // or damaged reply).
  uint16_t ReadValue(int id, int index, int32_t& value);

  TQivAscii& m_Client;
  TEventLoop& m_Loop;
  TQivParameters& m_Params;
  TDispenser* m_Dispenser;
  TUserLevel m_Level = ulOperator;
  bool m_YesToAll = false;
  bool m_Applied = false;
  bool m_ApplyEnabled = false;
  bool m_FeaturesChanged = false;
  bool m_Stop = false;
  bool m_AutotaskTimer = false;
  int m_AutotaskCount = 0;
  uint32_t m_FeatureWord = 0;
  bool m_Link = true;  // false once the opening found no controller
  int m_Stirring = 0;  // canister being stirred, 0 when none
  std::map<std::pair<int, int>, int32_t> m_Fresh;  // (id, index) -> value of the start-up download
};
