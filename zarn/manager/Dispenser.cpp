// The dispenser facade (see Dispenser.h).
#include "Dispenser.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

#include "EventLoop.h"
#include "InterfaceCodes.h"
#include "ORVANE_PROTOCOL.h"
#include "OrvaneUtils.h"
#include "PathUtils.h"
#include "QivLogFunctions.h"
#include "QivStringProtocol.h"
#include "uDispenserConfiguration.h"

namespace {

// Seconds-to-milliseconds factor for the task waits and the automatic-task timer.
constexpr int MS_PER_SECOND = 1000;
constexpr int SECONDS_PER_MINUTE = 60;
// The automatic-task state sits in the low byte of the answer; higher bits are ignored when it is
// compared with a busy state.
constexpr int AUTOTASK_STATE_MASK = 0xFF;

// The named lines sent before the automatic tasks are disabled; they leave the controller's
// state in the library's logs. Their answers are not used.
const char* const AUTOTASK_TRACE_LINES[] = {
    "GET_STATUS", "GET_INFO|4", "GET_AUTOTASK_STATE",
    "GET_PARAMETER|995|0", "GET_PARAMETER|996|0", "DISABLE_AUTOTASKS|2"};
// Sent before every stroke; the answer is not used.
const char* const STROKE_TRACE_LINE = "GET_INFO|0";

// A whole number of an answer; anything else is a conversion error.
int64_t AnswerToInt64(const std::string& sValue) {
  // Accepts an optional sign and 1 to 19 digits; an empty value, a bare sign or any other
  // character throws.
  size_t i = 0;
  bool negative = false;
  if (i < sValue.size() && (sValue[i] == '+' || sValue[i] == '-')) negative = sValue[i++] == '-';
  if (i == sValue.size() || sValue.size() - i > 19)
    throw std::runtime_error("'" + sValue + "' is not a valid integer value");
  int64_t v = 0;
  for (; i < sValue.size(); ++i) {
    const char c = sValue[i];
    if (c < '0' || c > '9') throw std::runtime_error("'" + sValue + "' is not a valid integer value");
    // Checks before multiplying: with v = 922337203685477580 and digit 8, (INT64_MAX - 8) / 10 is
    // 922337203685477579, so it throws; digit 7 still fits and gives INT64_MAX.
    if (v > (INT64_MAX - (c - '0')) / 10) throw std::runtime_error("'" + sValue + "' is not a valid integer value");
    v = v * 10 + (c - '0');
  }
  // The result lies within plus or minus INT64_MAX.
  return negative ? -v : v;
}

// A 32-bit answer value. Controller words above the signed range (a feature word with its
// top bit set) keep their bit pattern.
int AnswerToInt(const std::string& sValue) {
  const int64_t v = AnswerToInt64(sValue);
  // Allowed are INT32_MIN up to UINT32_MAX; 4294967295 passes and, through uint32_t, comes back as
  // -1, while 4294967296 throws.
  if (v < INT32_MIN || v > static_cast<int64_t>(UINT32_MAX))
    throw std::runtime_error("'" + sValue + "' is not a valid integer value");
  return static_cast<int>(static_cast<uint32_t>(v));
}

}  // namespace

TDispenser::TDispenser(const std::string& sDispenserFileName, TEventLoop& loop,
                       int nColorantDisplayVariant)
    : FConfiguration(std::make_unique<TDispenserConfiguration>()),
      FLoop(loop),
      FColorantDisplayVariant(nColorantDisplayVariant) {
  // Only reads the canister file; the library channel is loaded later by GetMub.
  SetDispenserFile(sDispenserFileName);
}

TDispenser::~TDispenser() {
  // Turning the timer off with the present interval counts as a change whenever it was on, so a
  // running timer is stopped here.
  SetAutoTaskTimer(false, FAutoTaskTimerInterval);
  try {
    UnloadMub();
  } catch (...) {
    // Nothing may escape a destructor; the channel is gone either way.
  }
}

// ------------------------------------------------------------------ life cycle

void TDispenser::SetDispenserFile(const std::string& Value) {
  // Same file with a list already loaded: the list and the controller registration are kept.
  if (Value == FDispenserIniFile && FCanisters) return;
  // A new list needs a new registration, so the old ID is released and Initialize must run again.
  FInitialized = false;
  FCanisters.reset();
  if (FDispenserID != 0 && FMub) FMub->UnregisterDispenser(FDispenserID);
  FDispenserID = 0;
  FDispenserIniFile = Value;
  FCanisters = CreateIniBased<TCanisters>(Value, FColorantDisplayVariant);
  // Circuit look-ups ("$" codes) must never meet a list without its circuits.
  if (!FCircuitIniFile.empty()) FCanisters->SetCircuitFile(FCircuitIniFile);
}

void TDispenser::SetCircuitFile(const std::string& Value) {
  FCircuitIniFile = Value;
  if (FCanisters) FCanisters->SetCircuitFile(Value);
}

void TDispenser::ReloadCircuits() {
  if (FCanisters) FCanisters->ReloadCircuits();
}

void TDispenser::SetMubLocation(const std::string& sMubFile, const std::string& sRootDir) {
  FMubFile = sMubFile;
  FRootDir = sRootDir;
}

TMubCommunication& TDispenser::GetMub() {
  if (FMub) return *FMub;
  // First use loads the channel; a location given through SetMubLocation takes precedence over the
  // installation's defaults.
  std::string root = FRootDir;
  // The installation root is the folder above the program's folder.
  if (root.empty()) root = ExcludeTrailingPathDelimiter(getRootFolder());
  const std::string file = FMubFile.empty() ? getMubFile() : FMubFile;
  auto mub = std::make_unique<TMubCommunication>(file, root, FLoop);
  mub->Initialize();  // on failure the half-made channel goes with `mub`
  LogFmt(ltDebug, ClassName(), "Mub Version: %d", {mub->MubVersion()});
  // Stored only after Initialize succeeded, so a failed load leaves FMub empty and the next call
  // tries again.
  FMub = std::move(mub);
  return *FMub;
}

void TDispenser::UnloadMub() {
  if (!FMub) return;
  // Moved out first so FMub is already empty while unregistering; the channel is destroyed on
  // return, also when unregistering throws.
  std::unique_ptr<TMubCommunication> mub = std::move(FMub);
  if (FDispenserID != 0) mub->UnregisterDispenser(FDispenserID);
  FDispenserID = 0;
}

void TDispenser::SetOnCommTimeOut(TOnCommTimeOut handler) {
  GetMub().SetOnCommTimeOut(std::move(handler));
}

int TDispenser::GetMubVersion() { return GetMub().MubVersion(); }

int TDispenser::GetDCBVersion() { return getParameter(PAR_PROGRAM_VERSION, 0); }

void TDispenser::ShowInfo(int nCode) {
  std::string text;
  try {
    // A code without description falls back to NoDescriptionText instead of failing the caller.
    text = GetCodeDescription(nCode);
  } catch (const std::exception&) {
    text = NoDescriptionText(nCode);
  }
  ShowInfo(text);
}

void TDispenser::ShowInfo(const std::string& sInfo) {
  Log(ltDebug, ClassName(), sInfo);
  if (!FOnInfo) return;
  try {
    FOnInfo(sInfo);
  } catch (...) {
    // A status display must never stop the machine's work.
  }
}

// Registers the dispenser anew, reads features and counts from the controller, fills pump
// defaults, then cancels, acknowledges and resets. A canister-count difference only warns; a pump
// count unlike the controller's canister count throws EDispenserConfig and leaves FInitialized
// false.
void TDispenser::Initialize() {
  ShowInfo(P_STATUS_DISPENSER_INIT);
  TMubCommunication& mub = GetMub();
  if (FDispenserID != 0) mub.UnregisterDispenser(FDispenserID);
  FDispenserID = mub.RegisterDispenser(FDispenserIniFile);
  ShowInfo(P_STATUS_DISPENSER_INIT);

  const uint32_t features = static_cast<uint32_t>(getParameter(PAR_MACHINE_FEATURES, 0));
  FConfiguration->setFeatures(static_cast<int32_t>(features & FEATURES_KEEP_MASK));

  // Only the low 16 bits count: a value of 65552 gives 16.
  const int dcbCanisters = static_cast<uint16_t>(getParameter(PAR_CANISTER_COUNT, 0));
  FConfiguration->Sensors().CanisterCount = dcbCanisters;
  const int fileCanisters = FCanisters->Count();
  if (dcbCanisters != fileCanisters) {
    Log(ltError, ClassName(), "Number of canisters in DCB and DispenserFile are different.");
    if (FOnMessage) FOnMessage(E_CANISTER_COUNT_DIFFERENT, {fileCanisters, dcbCanisters});
  }

  const int pumps = getParameter(PAR_PUMP_COUNT, 0);
  if (pumps != dcbCanisters) {
    Log(ltError, ClassName(), "Pump and CanisterCount are different. This application is not suitable.");
    throw EDispenserConfig(E_CONFIG_ERROR);
  }

  const int maxSteps = getParameter(PAR_STROKE_MAX_STEPS, 0);
  // Canister IDs run from 1 to the file's count; an ID not found or a canister without pump is
  // skipped, and a MaxSteps of -1 takes the controller's maximum.
  for (int nr = 1; nr <= fileCanisters; ++nr) {
    TCanister* canister = FCanisters->FindByID(nr);
    TPump* pump = canister ? canister->Pump() : nullptr;
    if (!pump) continue;
    if (!pump->IniValid()) pump->SetDefaults();
    if (pump->MaxSteps() == -1) pump->SetMaxSteps(maxSteps);
  }

  ShowInfo(P_STATUS_DISPENSER_RESET);
  try {
    Acknowledge(AT_CANCEL);
    Acknowledge(AT_ACKNOWLEDGE);
    Reset();
  } catch (const EDispenserCommand& e) {
    // A silent controller stops the start; any other trouble a reboot may clear.
    if (e.ErrorCode() == E_COMM_TIMEOUT) throw;
    // A failure of the reboot itself propagates to the caller.
    Reboot();
  }
  ShowInfo(P_STATUS_INITIALIZE_READY);
  FInitialized = true;
  ShowInfo(std::string());
}

// ------------------------------------------------------------------ machine actions

void TDispenser::Reset() { DispenserReset(RT_INITIALIZE); }

void TDispenser::Reboot() { DispenserReset(RT_REBOOT); }

void TDispenser::DispenserReset(int nType) {
  // A pending abort is cleared first so it cannot stop the reset itself.
  SetAbort(false);
  // Read before the command; a height of 2, for example, means two DisableAutoTasks after a
  // successful reboot.
  const int stack = GetAutoTaskStackHeight();
  LogFmt(ltDebug, "DispenserReset", "AutoTaskStack: %d", {stack});
  // A reboot empties the controller's automatic-task stack; the levels it had are restored.
  auto restoreStack = [&] {
    if (GetMub().LastResult() == E_OK && nType == RT_REBOOT)
      for (int i = 0; i < stack; ++i) DisableAutoTasks();
  };
  try {
    GetMub().ExecuteProcessCommand(FDispenserID, gStrProt().Reset(static_cast<uint8_t>(nType)));
  } catch (...) {
    // The restore runs on the failing path too and checks the last result itself, so a failed
    // reboot restores nothing before the error is rethrown.
    restoreStack();
    throw;
  }
  restoreStack();
}

bool TDispenser::StatusReady() {
  try {
    // Only command errors turn into false; any other exception reaches the caller.
    return GetMub().ExecuteDispenserHandled(FDispenserID, gStrProt().GetStatus());
  } catch (const EDispenserCommand&) {
    return false;
  }
}

void TDispenser::BeforeDispense() {
  GetMub().ExecuteProcessCommand(FDispenserID, gStrProt().BeforeDispense());
  FInDispenseMode = true;
}

std::string StrokeCommand(const TPumpStroke& Stroke) {
  // An invalid stroke yields an empty command.
  if (!Stroke.Valid) return std::string();
  return gStrProt().DispenseStroke(Stroke.UseValve, Stroke.Steps, Stroke.SuckSpeed, Stroke.DispSpeed,
                                   Stroke.DispDelay, Stroke.DripDelay);
}

void TDispenser::Dispense(const std::string& sCmd) {
  // Enters dispense mode once; the flag stays set until AfterDispense, so later strokes skip
  // BeforeDispense.
  if (!FInDispenseMode) BeforeDispense();
  GetMub().ExecuteCommand(FDispenserID, STROKE_TRACE_LINE);
  GetMub().ExecuteProcessCommand(FDispenserID, sCmd);
}

void TDispenser::AfterDispense() {
  SetAbort(false);
  // Cleared before the command so a failed end of dispensing still leaves dispense mode; that
  // failure is answered with a reset.
  FInDispenseMode = false;
  try {
    GetMub().ExecuteProcessCommand(FDispenserID, gStrProt().AfterDispense());
  } catch (const EDispenserCommand&) {
    Reset();
  }
}

TCanister* TDispenser::RequireCanister(TCanister* Canister, const char* sMethod) const {
  if (!Canister) throw std::runtime_error(std::string("Canister not Assigned in ") + sMethod);
  // Returned so callers can check and pass the canister in one expression.
  return Canister;
}

void TDispenser::MoveAbsolute(TCanister* Canister, int nDirection, int nTimes, int nType) {
  RequireCanister(Canister, "MoveAbsolute");
  // Direction and move type are narrowed to 8 bits, canister ID and count to unsigned 32 bits.
  GetMub().ExecuteProcessCommand(
      FDispenserID, gStrProt().MoveAbsolute(static_cast<uint32_t>(Canister->Id()),
                                            static_cast<uint8_t>(nDirection),
                                            static_cast<uint8_t>(nType), static_cast<uint32_t>(nTimes)));
}

void TDispenser::MoveTableToDispenseCanister(TCanister* Canister, int nDirection) {
  MoveAbsolute(RequireCanister(Canister, "MoveTableToDispenseCanister"), nDirection, 0, MT_PUMP_TO_DISPENSE);
}

void TDispenser::MoveTableToCleanPump(TCanister* Canister, int nDirection) {
  MoveAbsolute(RequireCanister(Canister, "MoveTableToCleanPump"), nDirection, 0, MT_PUMP_TO_BRUSH);
}

void TDispenser::MoveTableToFillCanister(TCanister* Canister, int nDirection) {
  MoveAbsolute(RequireCanister(Canister, "MoveTableToFillCanister"), nDirection, 0, MT_CANISTER_TO_FILL);
}

void TDispenser::MoveTableToStirCanister(TCanister* Canister, int nDirection) {
  // The operator sees the same text as for the fill move.
  MoveAbsolute(RequireCanister(Canister, "MoveTableToFillCanister"), nDirection, 0, MT_CANISTER_TO_STIR);
}

void TDispenser::MoveValue(int anAction) {
  GetMub().ExecuteProcessCommand(FDispenserID, gStrProt().MoveValve(static_cast<uint8_t>(anAction)));
}

void TDispenser::Acknowledge(int nValue) {
  GetMub().ExecuteProcessCommand(FDispenserID, gStrProt().Acknowledge(static_cast<uint8_t>(nValue)));
}

// Reads the first value of the channel's last answer; an answer without values throws.
int TDispenser::FirstParam() {
  const auto& params = GetMub().Params();
  if (params.empty()) throw std::runtime_error("Invalid Parameter Count");
  return AnswerToInt(params.front());
}

int TDispenser::getParameter(int nParameter, int nIndex) {
  const std::string cmd = gStrProt().getParameter(static_cast<uint32_t>(nParameter), static_cast<uint32_t>(nIndex));
  // A read starts no process on the controller: a busy answer is a reply that did not arrive
  // whole, and the value is asked for again.
  for (int attempt = 1; !GetMub().ExecuteDispenserHandled(FDispenserID, cmd) && attempt < PARAMETER_READ_TRIES;
       ++attempt) {
  }
  // After PARAMETER_READ_TRIES failed tries the values of the last answer are read anyway; with
  // none, FirstParam throws.
  return FirstParam();
}

// Asks the controller on each call; a scale type of 0 means no scale.
bool TDispenser::HasScale() { return getParameter(PAR_SCALE_TYPE, 0) != 0; }

void TDispenser::ScaleTare(int nSleep) {
  (void)nSleep;  // the controller settles the scale itself before taring
  // Order of choice: the controller's scale, else the OnTareScale handler, else an EZarnInterface
  // error.
  if (HasScale()) {
    GetMub().ExecuteProcessCommand(FDispenserID, gStrProt().ScaleTare());
  } else if (FOnTareScale) {
    FOnTareScale();
  } else {
    throw EZarnInterface(P_NO_SCALE_ATTACHED);
  }
}

int TDispenser::ScaleWeigh(int nMode, int nSleep) {
  // Without a controller scale the OnWeighScale handler supplies the weight, and nSleep and nMode
  // are not used.
  if (!HasScale()) {
    if (!FOnWeighScale) throw std::runtime_error("NO SCALE");
    int weight = 0;
    FOnWeighScale(weight);
    return weight;
  }
  if (nSleep > 0) FLoop.Sleep(nSleep);
  GetMub().ExecuteProcessCommand(FDispenserID, gStrProt().ScaleWeigh(static_cast<uint32_t>(nMode)));
  const auto& params = GetMub().Params();
  if (params.empty()) throw std::runtime_error("Invalid Parameter Count");
  // Read as 64 bits so a value beyond int gives a range error instead of a wrong weight.
  const int64_t weight = AnswerToInt64(params.front());
  if (weight < INT32_MIN || weight > INT32_MAX)
    throw std::out_of_range("Weight " + params.front() + " is out of range");
  return static_cast<int>(weight);
}

void TDispenser::ProcessGetInfo(const std::string& sCmd, size_t ParamCount) {
  // Repeats the query until the answer has at least ParamCount values; command results are not
  // checked, and after GETINFO_TRIES short answers it throws.
  for (int attempt = 1;; ++attempt) {
    GetMub().ExecuteDispenserHandled(FDispenserID, sCmd);
    if (GetMub().Params().size() >= ParamCount) return;
    if (attempt >= GETINFO_TRIES) throw std::runtime_error("Invalid Getinfo Parameters");
  }
}

bool TDispenser::CheckSensor(int nMask) {
  ProcessGetInfo(gStrProt().GetInfo(0), 2);
  const int sensors = AnswerToInt(GetMub().Params()[1]);
  // Every bit of the mask must be set: mask 5 with sensors 4 gives false, with sensors 7 true.
  return (sensors & nMask) == nMask;
}

bool TDispenser::CanPlaced(int nTimes, int nTimeOut) {
  // Sleeps before each check, so nTimes 3 with nTimeOut 500 needs the can seen three times over
  // about 1.5 s; nTimes 0 returns true without a check.
  for (int i = 0; i < nTimes; ++i) {
    FLoop.Sleep(nTimeOut);
    if (!CheckSensor(SENSOR_MASK_CAN)) return false;
  }
  return true;
}

int TDispenser::CurrentPumpTo(int pMoveType) {
  ProcessGetInfo(gStrProt().GetInfo(static_cast<uint8_t>(pMoveType)), 1);
  return AnswerToInt(GetMub().Params()[0]);
}

int TDispenser::CurrentPumpToDispense() { return CurrentPumpTo(MT_PUMP_TO_DISPENSE); }
int TDispenser::CurrentPumpToClear() { return CurrentPumpTo(MT_PUMP_TO_BRUSH); }
int TDispenser::CurrentCanisterToFill() { return CurrentPumpTo(MT_CANISTER_TO_FILL); }

// Without a handler the program is never taken as closing.
bool TDispenser::Closing() const { return FOnIsClosing && FOnIsClosing(); }

void TDispenser::RunTimedTask(const std::string& sStart, const std::string& sStop, int iWait_s,
                              int nBusyState) {
  TMubCommunication& mub = GetMub();
  // The start command's result is not checked; the wait below runs either way.
  mub.ExecuteDispenserHandled(FDispenserID, sStart);
  auto stopTask = [&] {
    mub.ExecuteDispenserHandled(FDispenserID, sStop);
    FLoop.Sleep(TASK_STOP_PAUSE_MS);
    // After the stop, polls the task state until it leaves nBusyState, TASK_END_WATCH_MS pass, or
    // the program closes; failed or empty answers just wait another step.
    const int64_t start = FLoop.TickMs();
    while (!Closing() && FLoop.TickMs() - start < TASK_END_WATCH_MS) {
      mub.ExecuteDispenser(FDispenserID, gStrProt().getAutotaskState());
      if (mub.LastResult() == E_OK && !mub.Params().empty()) {
        const int state = AnswerToInt(mub.Params().front()) & AUTOTASK_STATE_MASK;
        if (state != nBusyState) break;
      }
      FLoop.Sleep(TASK_WAIT_STEP_MS);
    }
  };
  try {
    // Computed in 64 bits so a large second count cannot overflow; 30 s gives 30000 ms.
    const int64_t waitMs = static_cast<int64_t>(iWait_s) * MS_PER_SECOND;
    const int64_t start = FLoop.TickMs();
    while (FLoop.TickMs() - start < waitMs && !Closing()) {
      FLoop.Sleep(TASK_WAIT_STEP_MS);
      if (GetAbort()) StatusReady();  // raises the operator's abort
    }
  } catch (...) {
    // The stop is sent on the error path as well as after a normal wait, before the error is
    // rethrown.
    stopTask();
    throw;
  }
  stopTask();
}

void TDispenser::TriggerCleaning(int iCleanTime_s) {
  // The task is started with CLEANING_EXTRA_S more seconds than the wait, and stopped with a time
  // of 0.
  RunTimedTask(gStrProt().TriggerCleaning(static_cast<uint32_t>(iCleanTime_s + CLEANING_EXTRA_S)),
               gStrProt().TriggerCleaning(0), iCleanTime_s, AS_CLEANING);
}

void TDispenser::TriggerStirring(TCanister* pCanister, int iStirTime_s, int iPerc) {
  RequireCanister(pCanister, "TriggerStirring");
  const uint32_t nr = static_cast<uint32_t>(pCanister->Id());
  // The stop repeats the canister and percentage with a time of 0.
  RunTimedTask(gStrProt().TriggerStirring(nr, static_cast<uint32_t>(iPerc), static_cast<uint32_t>(iStirTime_s)),
               gStrProt().TriggerStirring(nr, static_cast<uint32_t>(iPerc), 0), iStirTime_s, AS_STIRRING);
}

int TDispenser::getLastResult() { return GetMub().LastResult(); }

int TDispenser::ShowServiceWindow(int nUserLevel) {
  return GetMub().ShowServiceWindow(FDispenserID, nUserLevel);
}

// False without a channel; it never loads one.
bool TDispenser::GetAbort() const { return FMub && FMub->Abort(); }

void TDispenser::SetAbort(bool Value) {
  if (Value) Log(ltDebug, ClassName(), "User Abort");
  // Without a channel nothing runs that could be aborted; an abort timer must not load the
  // library.
  if (FMub) FMub->SetAbort(Value);
}

// ------------------------------------------------------------------ automatic tasks

int TDispenser::GetAutoTaskStackHeight() {
  TMubCommunication& mub = GetMub();
  // Asked with AM_INFO; a failed answer, no value or an unparsable value counts as height 0.
  mub.ExecuteDispenser(FDispenserID, gStrProt().DisableAutotask(AM_INFO));
  int height = 0;
  bool known = mub.LastResult() == E_OK && !mub.Params().empty();
  if (known) {
    try {
      height = AnswerToInt(mub.Params().front());
    } catch (const std::exception&) {
      known = false;
    }
  }
  if (!known) {
    height = 0;
    LogFmt(ltDebug, "GetAutoTaskStackHeight", "AutoTaskStack (undefined): %d", {height});
  } else {
    LogFmt(ltDebug, "GetAutoTaskStackHeight", "AutoTaskStack: %d", {height});
  }
  return height;
}

void TDispenser::DisableAutoTasks() {
  TMubCommunication& mub = GetMub();
  try {
    // The trace lines' answers are ignored; a command error there or in the disable leads to a
    // reset and a single retry, whose failure propagates without starting the timer.
    for (const char* line : AUTOTASK_TRACE_LINES) mub.ExecuteCommand(FDispenserID, line);
    mub.ExecuteProcessCommand(FDispenserID, gStrProt().DisableAutotask(AM_DISABLE_WAIT));
  } catch (const EDispenserCommand&) {
    Reset();
    mub.ExecuteProcessCommand(FDispenserID, gStrProt().DisableAutotask(AM_DISABLE_WAIT));
  }
  // Arms the watch timer that later rechecks the stack height.
  tmrAutoTaskStart();
}

void TDispenser::tmrAutoTaskStart() {
  const int minutes = getParameter(PAR_AUTOTASK_DISABLED_TIMEOUT_MN, 0);
  // For example, 10 minutes give (600 - AUTOTASK_TIMER_MARGIN_S) * 1000 ms; the result is clamped
  // to 0..INT_MAX, and 0 starts no timer.
  const int64_t interval =
      (static_cast<int64_t>(minutes) * SECONDS_PER_MINUTE - AUTOTASK_TIMER_MARGIN_S) * MS_PER_SECOND;
  SetAutoTaskTimer(true, static_cast<int>(std::clamp<int64_t>(interval, 0, INT_MAX)));
}

void TDispenser::EnableAutoTasks() {
  // After the enable the timer stays armed only while the stack height is still above 0.
  GetMub().ExecuteDispenserHandled(FDispenserID, gStrProt().DisableAutotask(AM_ENABLE));
  tmrAutoTaskTimer();
}

void TDispenser::tmrAutoTaskTimer() {
  // Keeps the stored interval, so the timer stays as it is while the height is nonzero and is
  // stopped once it reaches 0.
  SetAutoTaskTimer(GetAutoTaskStackHeight() != 0, FAutoTaskTimerInterval);
}

void TDispenser::SetAutoTaskStackHeight(int iStackHeight, bool StopAutoTaskTimer) {
  const int current = GetAutoTaskStackHeight();
  // For example, height 1 to 3 runs two disables and 3 to 1 two enables; each call also rearms or
  // rechecks the timer.
  for (int i = current; i < iStackHeight; ++i) DisableAutoTasks();
  for (int i = iStackHeight; i < current; ++i) EnableAutoTasks();
  // Stopped last, after any disables have started it again.
  if (StopAutoTaskTimer) SetAutoTaskTimer(false, FAutoTaskTimerInterval);
}

void TDispenser::SetAutoTaskTimer(bool bEnabled, int nInterval) {
  // A call with unchanged state and interval leaves the running timer untouched.
  const bool restart = bEnabled != FAutoTaskTimerEnabled || nInterval != FAutoTaskTimerInterval;
  FAutoTaskTimerEnabled = bEnabled;
  FAutoTaskTimerInterval = nInterval;
  if (!restart) return;
  if (FAutoTaskTimerId != 0) FLoop.StopTimer(FAutoTaskTimerId);
  FAutoTaskTimerId = 0;
  // Like a window timer, an interval of 0 never fires.
  if (!bEnabled || nInterval <= 0) return;
  FAutoTaskTimerId = FLoop.StartTimer(nInterval, [this] {
    try {
      tmrAutoTaskTimer();
    } catch (const std::exception& e) {
      // The watch runs from the event loop; its trouble must not end up in whatever waits.
      Log(ltError, "tmrAutoTaskTimer", e.what());
    }
  });
}
