// The manager's single object for the machine: owns the canister model, the machine's
// features and the channel to the device library, and offers every machine action.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "DispenserComponents.h"
#include "InterfaceCodes.h"
#include "QivMubWrapper.h"

class TDispenserConfiguration;
class TEventLoop;

// The command line of a pump stroke; empty for a stroke that is not valid.
std::string StrokeCommand(const TPumpStroke& Stroke);

class TDispenser {
 public:
  // Replaces taring when the machine has no scale.
  using TTareScaleEvent = std::function<void()>;
  // Replaces weighing when the machine has no scale; sets the weight in milligrams.
  using TWeighScaleEvent = std::function<void(int& nWeight)>;
  using TInfoEvent = std::function<void(const std::string& sInfo)>;
  // Shows a coded message with its arguments to the operator.
  using TOnMessage = std::function<void(int nCode, const TFormatArgs& Args)>;

  // The automatic-task watch timer's interval until the controller's lapse time is known.
  static constexpr int AUTOTASK_TIMER_DEFAULT_MS = 3600000;
  // The watch timer fires this long before the controller would let the stack lapse.
  static constexpr int AUTOTASK_TIMER_MARGIN_S = 30;
  // Cleaning and stirring: wait step, pause after the stop command, end-of-task watch.
  static constexpr int TASK_WAIT_STEP_MS = 100;
  static constexpr int TASK_STOP_PAUSE_MS = 2000;
  static constexpr int TASK_END_WATCH_MS = 5000;
  // The controller runs the cleaning this much longer than the manager waits for it.
  static constexpr int CLEANING_EXTRA_S = 5;
  // Short answers tolerated by an info read before it fails.
  static constexpr int GETINFO_TRIES = 3;
  // A parameter read answered busy (the library could not read the controller's reply) is
  // asked again, at most this many times in all.
  static constexpr int PARAMETER_READ_TRIES = 5;
  // Bits 28 to 30 of the feature word are not passed on to the configuration.
  static constexpr uint32_t FEATURES_KEEP_MASK = 0x8FFFFFFFu;

  TDispenser(const std::string& sDispenserFileName, TEventLoop& loop, int nColorantDisplayVariant = 0);
  ~TDispenser();
  TDispenser(const TDispenser&) = delete;
  TDispenser& operator=(const TDispenser&) = delete;

  // ---- life cycle
  const std::string& DispenserFile() const { return FDispenserIniFile; }
  // A different file makes the facade uninitialised, unregisters the dispenser and reads a
  // new canister list (with the circuit file attached again).
  void SetDispenserFile(const std::string& Value);
  const std::string& CircuitFile() const { return FCircuitIniFile; }
  void SetCircuitFile(const std::string& Value);
  void ReloadCircuits();
  // Where the device library and the installation root are; both empty (the default) means
  // the installation of the running program (library search of the folder utilities).
  void SetMubLocation(const std::string& sMubFile, const std::string& sRootDir);
  // The channel, loaded on first use; a failed load leaves no channel behind.
  TMubCommunication& GetMub();
  TMubCommunication& MubComm() { return GetMub(); }
  bool MubLoaded() const { return FMub != nullptr; }
  // Unregisters a registered dispenser and frees the channel.
  void UnloadMub();
  void SetOnCommTimeOut(TOnCommTimeOut handler);
  int GetMubVersion();
  int GetDCBVersion();
  void Initialize();

  // ---- machine actions
  void Reset();
  void Reboot();
  void Cancel() { SetAbort(true); }
  bool StatusReady();
  void BeforeDispense();
  void Dispense(const std::string& sCmd);
  // Sends the stroke's command line.
  void Dispense(const TPumpStroke& Stroke) { Dispense(StrokeCommand(Stroke)); }
  void AfterDispense();
  void ReleaseInDispenseMode() { FInDispenseMode = false; }
  void MoveAbsolute(TCanister* Canister, int nDirection, int nTimes, int nType);
  void MoveTableToDispenseCanister(TCanister* Canister, int nDirection);
  void MoveTableToCleanPump(TCanister* Canister, int nDirection);
  void MoveTableToFillCanister(TCanister* Canister, int nDirection);
  void MoveTableToStirCanister(TCanister* Canister, int nDirection);
  void MoveValue(int anAction);
  void Acknowledge(int nValue);
  int getParameter(int nParameter, int nIndex = 0);
  bool HasScale();
  void ScaleTare(int nSleep = 0);
  int ScaleWeigh(int nMode, int nSleep = 0);
  bool CheckSensor(int nMask);
  bool CanPlaced(int nTimes, int nTimeOut);
  int CurrentPumpTo(int pMoveType);
  int CurrentPumpToDispense();
  int CurrentPumpToClear();
  int CurrentCanisterToFill();
  void TriggerCleaning(int iCleanTime_s);
  void TriggerStirring(TCanister* pCanister, int iStirTime_s, int iPerc);
  int getLastResult();
  int ShowServiceWindow(int nUserLevel);
  bool GetAbort() const;
  void SetAbort(bool Value);

  // ---- the controller's automatic tasks
  int GetAutoTaskStackHeight();
  void DisableAutoTasks();
  void EnableAutoTasks();
  void SetAutoTaskStackHeight(int iStackHeight, bool StopAutoTaskTimer);
  void tmrAutoTaskTimer();
  bool AutoTaskTimerEnabled() const { return FAutoTaskTimerEnabled; }
  int AutoTaskTimerInterval() const { return FAutoTaskTimerInterval; }

  // ---- properties
  TCanisters* Canisters() const { return FCanisters.get(); }
  TDispenserConfiguration& Configuration() const { return *FConfiguration; }
  int DispenserId() const { return FDispenserID; }
  bool Connected() const { return FDispenserID != 0; }
  bool Initialized() const { return FInitialized; }
  bool InDispenseMode() const { return FInDispenseMode; }
  void SetOnScaleTare(TTareScaleEvent h) { FOnTareScale = std::move(h); }
  void SetOnScaleWeigh(TWeighScaleEvent h) { FOnWeighScale = std::move(h); }
  void SetOnInfo(TInfoEvent h) { FOnInfo = std::move(h); }
  void SetOnMessage(TOnMessage h) { FOnMessage = std::move(h); }
  // Asked during long waits: true when the program is closing and waits should end early.
  void SetOnIsClosing(std::function<bool()> h) { FOnIsClosing = std::move(h); }

  static std::string ClassName() { return "TDispenser"; }

 private:
  void DispenserReset(int nType);
  void ProcessGetInfo(const std::string& sCmd, size_t ParamCount);
  int FirstParam();
  void tmrAutoTaskStart();
  void SetAutoTaskTimer(bool bEnabled, int nInterval);
  void ShowInfo(int nCode);
  void ShowInfo(const std::string& sInfo);
  bool Closing() const;
  // Starts a controller task, waits for it in abortable steps and always stops it again.
  void RunTimedTask(const std::string& sStart, const std::string& sStop, int iWait_s, int nBusyState);
  TCanister* RequireCanister(TCanister* Canister, const char* sMethod) const;

  std::unique_ptr<TCanisters> FCanisters;
  std::unique_ptr<TMubCommunication> FMub;
  std::string FDispenserIniFile;
  std::string FCircuitIniFile;
  int FDispenserID = 0;
  std::unique_ptr<TDispenserConfiguration> FConfiguration;
  TTareScaleEvent FOnTareScale;
  TWeighScaleEvent FOnWeighScale;
  TInfoEvent FOnInfo;
  bool FInDispenseMode = false;
  bool FInitialized = false;
  TOnMessage FOnMessage;
  std::function<bool()> FOnIsClosing;

  TEventLoop& FLoop;
  int FColorantDisplayVariant = 0;
  std::string FMubFile;
  std::string FRootDir;
  // tmrAutoTask: a window-style timer on the event loop.
  bool FAutoTaskTimerEnabled = false;
  int FAutoTaskTimerInterval = AUTOTASK_TIMER_DEFAULT_MS;
  int FAutoTaskTimerId = 0;
};
