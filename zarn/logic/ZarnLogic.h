// The manager's controller: finds the host's command file, runs it inside a process bracket
// (busy file, result file, automatic tasks), turns every error into a result code and a prompt,
// and carries the commands out through the machine and the dispensing operations.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DateTime.h"
#include "InterfaceCodes.h"
#include "PromptTypes.h"
#include "RecipeComponents.h"
#include "ZarnMachine.h"

class TEventLoop;
class TCommandWatch;
class TZarnSettings;
class TZarnResultFile;
class TUserInteract;
class IPromptView;
class TCanister;
class TZarnLogic;
class IPrintDialog;

// The host exchange failed.
class EHostCommunication : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file of the exchange could not be opened.
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Base of every operation class: reaches the controller, and shares the decision whether a
// failed dispense step may be retried, ignored or cancelled.
class TZarnClassHelper {
 public:
  explicit TZarnClassHelper(TZarnLogic* pLogic) : FLogic(pLogic) {}
  virtual ~TZarnClassHelper() = default;
  // True: the error is handled and the caller goes on; false: the caller raises it.
  bool HandledDispenseException(const std::exception& E, bool& DispenseOK, bool& Cancel, TDispenseType aDispenseType);
  TZarnLogic* Logic() const { return FLogic; }
  bool Cancelled() const { return FCancel; }
  virtual std::string ClassName() const { return "TZarnClassHelper"; }

 protected:
  TZarnLogic* FLogic;
  bool FCancel = false;
};

// A repeating event-loop timer that can be switched on and off, like a window timer.
class TLogicTimer {
 public:
  TLogicTimer(TEventLoop& Loop, int IntervalMs, std::function<void()> OnTimer);
  ~TLogicTimer();
  TLogicTimer(const TLogicTimer&) = delete;
  TLogicTimer& operator=(const TLogicTimer&) = delete;
  void SetEnabled(bool b);
  bool Enabled() const { return FId != 0; }
  // A running timer starts its new interval now.
  void SetInterval(int IntervalMs);
  int Interval() const { return FInterval; }
  // Runs the event soon (posted to the loop) instead of at the next interval; a disabled
  // timer runs it soon after it is enabled again. Never inside the timer's own event.
  void Trigger();

 private:
  void PostTrigger();

  TEventLoop& FLoop;
  int FInterval;
  std::function<void()> FOnTimer;
  int FId = 0;
  bool FTriggered = false, FTriggerPosted = false;
  // Posted work of a timer that is gone must do nothing.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

class TZarnLogic {
 public:
  static constexpr int COMMAND_TIMER_MS = 100;
  static constexpr int ABORT_TIMER_MS = 1000;
  // Opening the command file: attempts and the pause between them.
  static constexpr int OPEN_ATTEMPTS = 10;
  static constexpr int OPEN_RETRY_MS = 100;
  // A command file this many whole minutes old (or more) is deleted unread.
  static constexpr int STALE_MINUTES = 6;
  static constexpr int MIN_CLEAN_TIME_S = 5;
  // Emergency stop: pause before the sensor is asked again; the sensor's mask.
  static constexpr int NOTSTOP_WAIT_MS = 2000;
  static constexpr int NOTSTOP_SENSOR_MASK = 1024;
  // Can check of code 53: tries and time-out of each.
  static constexpr int CAN_PLACED_TRIES = 4;
  static constexpr int CAN_PLACED_TIMEOUT_MS = 250;
  static constexpr int CODE_COMM_TIMEOUT = 11;
  // An error without a code of its own reaches the host as this code.
  static constexpr int32_t UNCODED_ERROR_RESULT = E_MUB_GENERAL_EXCEPTION;

  TZarnLogic(const std::string& sIniFile, TEventLoop& Loop, TMachineFactory MachineFactory,
             std::unique_ptr<IPromptView> View = nullptr);
  ~TZarnLogic();
  TZarnLogic(const TZarnLogic&) = delete;
  TZarnLogic& operator=(const TZarnLogic&) = delete;

  // The dispensing operations (until set: TUnavailableOperations).
  void SetOperations(std::unique_ptr<IZarnOperations> Ops);
  // The texts of the "#key" can names a host may send (the can information file); not owned.
  void SetCanInfo(ICanInfoSource* pCanInfo) { FCanInfo = pCanInfo; }
  IZarnOperations& Operations() { return *FOperations; }

  void Initialize();
  void CommandFileTimer();
  void ExecuteFile();
  void StartProcess(const std::string& Caption, bool BusyFile, bool AutoTasks);
  void StopProcess(bool BusyFile, bool AutoTasks);
  void SettingsChanged();
  void SetInfo(const std::string& sMessage);
  void CreateResultFile();
  void CloseResultFile(bool bCleanOnly);
  void ClearFiles();
  void ResetDispenser();
  void RebootDispenser();

  // ---- prompts and errors
  TQIVBtn ShowDlg(const rUDCPMessage& UDCPMsgParam, const std::string& Msg, int MsgCode, TQIVMessageType DlgType,
                  TQIVBtns Buttons, int DefBtnIndex = 0, bool bForceInSilent = false, bool bAutoClose = false);
  void ShowProgress(const rUDCPMessage& UDCPMsgParam, const std::string& Msg, int MsgCode, TQIVMessageType DlgType,
                    TQIVBtns Buttons, int DefBtnIndex = 0, bool bForceInSilent = false, bool bAutoClose = false);
  void CloseProgressDlg();
  void DlgBtnPressed(TQIVBtn Btn);
  void CommTimeOut(bool& bAbort);
  void doOnMessage(int Code, const TFormatArgs& Args);
  // The handler of errors that no code caught.
  void ApplicationException(const std::exception& E);
  void HandleException(const std::exception& E);

  // ---- command handlers
  void CommandFileRecipe(TRecipe* pRecipe);
  void CommandFileFakeRecipe(TRecipe* pRecipe);
  void CommandFileShowServiceWindow(int UserLevel);
  void CommandFileVersionInfo(TVersionInfo Info);
  void CommandFileReset(bool bHardReset);
  void CommandFileMachineInfo(TMachineInfo Info);
  void CommandFileClean(const TStringList& sPumps);
  void CommandFileFillCanister(TFillCanisterCommand fcCmd, int iCanister, double Amount);
  void CommandFileShutDown();
  void CommandFileEmpty(int iCanister);
  void DoCheckVolumesAfterdispense(TRecipe* pRecipe);
  void LogCanisterRefill(TCanister* aCanister, const std::string& sBatchNumber, double rAmount);

  // ---- maintenance entries that exist without windows
  void DoShowServiceWindow();
  void DoDispenserReboot();

  // ---- the program's end
  // SIGTERM and the like: cancels the running operation; waiting prompts answer lbAbort.
  void RequestTerminate();
  bool Terminating() const { return FTerminating; }
  // The hard end of the program (TZarnTermination), on any thread: the command in flight is
  // answered as aborted unless it was answered already, and the busy file goes.
  void EmergencyEnd();
  // Processing a command or any other process; the command timer's event counts too.
  bool Busy() const { return GetProcessing() || FInCommandTimer; }

  // ---- properties
  TZarnSettings* Settings() const { return FSettings.get(); }
  IZarnMachine* Dispenser() const { return FDispenser.get(); }
  TZarnResultFile* ResFile() const { return FResFile.get(); }
  TUserInteract& UserDlg() const { return *FUserDlg; }
  TEventLoop& Loop() const { return FLoop; }
  TRecipe* CurrentRecipe() const { return FRecipe; }
  std::string CurrentRecipeDescription() const;
  TQIVBtn PressedButton() const { return FPressedBtn; }
  bool BtnPressed() const { return FBtnPressed; }
  void SetBtnPressed(bool bPressed, TQIVBtn Btn) {
    FBtnPressed = bPressed;
    FPressedBtn = Btn;
  }
  bool RecircDone() const { return FRecircDone; }
  void SetRecircDone(bool b) { FRecircDone = b; }
  bool StirDone() const { return FStirDone; }
  void SetStirDone(bool b) { FStirDone = b; }
  bool OverShootDetected() const { return FOverShootDetected; }
  void SetOverShootDetected(bool b) { FOverShootDetected = b; }
  bool ScaleTareBeforeDispense() const { return FScaleTareBeforeDispense; }
  void SetScaleTareBeforeDispense(bool b) { FScaleTareBeforeDispense = b; }
  bool inMorningProgram() const { return FinMorningProgram; }
  void SetinMorningProgram(bool b) { FinMorningProgram = b; }
  bool isAllowedToEdit() const { return FisAllowedToEdit; }
  bool Print() const { return FPrint; }
  void SetPrint(bool b) { FPrint = b; }
  // The label print dialog of the window layer (not owned); none: labels that need the
  // operator's choice are not printed.
  IPrintDialog* PrintDialog() const { return FPrintDialog; }
  // The program's date and time forms as they were at start (a recipe's log switches the
  // program-wide ones to its own).
  const TDateFormatSettings& DateFormats() const { return FDateFormats; }
  void SetPrintDialog(IPrintDialog* p) { FPrintDialog = p; }
  bool ServiceWindow() const { return FServiceWindow; }
  bool GetProcessing() const { return !FProcessingStack.empty(); }
  bool Initialized() const { return FInitialized; }
  bool CommandTimerEnabled() const { return tmrCommandFile->Enabled(); }
  // The command loop's poll interval now: short, or the slow safety poll where file events
  // of the command folder arrive.
  int CommandPollMs() const { return tmrCommandFile->Interval(); }
  // Dosed amount per canister number (microlitres) since the command began.
  double Dosed(int iCanister) const;

  void SetOnInfo(std::function<void(const std::string&)> f) { FOnInfo = std::move(f); }
  void SetOnStartProcess(std::function<void()> f) { FOnStartProcess = std::move(f); }
  void SetOnStopProcess(std::function<void()> f) { FOnStopProcess = std::move(f); }
  // The shutdown command (the main window's close message 1124).
  void SetOnCloseRequest(std::function<void()> f) { FOnCloseRequest = std::move(f); }
  // The emergency-stop procedure's Abort ends the program.
  void SetOnTerminateApplication(std::function<void()> f) { FOnTerminateApplication = std::move(f); }
  // The operator closed the message window (native mode: the command loop's next event, run
  // at once when the loop is free, takes the progress message away).
  void SetMsgDialogClosed();
  // The application title, shown as status when idle.
  void SetTitle(const std::string& s) { FTitle = s; }
  const std::string& Title() const { return FTitle; }

 private:
  bool UDCP() const;
  void DeleteLogged(const std::string& sFile);
  void CleanUpAfterError(const std::string& sBakFile);
  void DeleteCommandFileAtBusyTimer();
  void OnAbortTimer();
  void DispenserStartProcess();
  // Native results carry the content of every canister.
  void AddCanisterContents();
  void DispenserStopProcess();
  // The reboot after a failed reset or a failed end of a process; its own failure is logged.
  void RebootAfterFailure();
  void InstallHandlers(TCommandFile& File);
  void ExecuteGuarded(bool bGuarded);
  // An error that escaped a command of the command loop: ends what it left open, answers it
  // and removes the command (file or signal) so that it is never taken again.
  void EndCommandAfterError(const std::exception& E, size_t Depth, const std::string& sCmd);
  void ConsumeCommandFile(const std::string& sCmd);
  void HandleNotStop(const QivException& E);
  void HandleExceptionInner(const std::exception& E);
  void ShowErrorDialog(const QivException& E);
  // Who answers a question now: the operator, the host, or no one (an automatic answer).
  std::string AnswerSource() const;
  // In silent mode the host takes prompts only while it waits for a command's result: from
  // taking the command until its result is written.
  bool PromptsToHost() const;
  // Runs a machine action outside a command: a failure is shown, not raised.
  void RunMachineAction(void (IZarnMachine::*Action)());
  TCanister* FindCanister(int iNumber) const;
  IRecipeCanisterSource* RecipeSource() const;
  std::string CodeText(int Code, const TFormatArgs& Args = {}) const;
  rUDCPMessage CodeUDCP(int Code, const TFormatArgs& Args = {}) const;

  std::unique_ptr<IZarnMachine> FDispenser;
  std::unique_ptr<TZarnSettings> FSettings;
  std::function<void(const std::string&)> FOnInfo;
  std::unique_ptr<TUserInteract> FUserDlg;
  std::unique_ptr<TZarnResultFile> FResFile;
  std::unique_ptr<TCommandFile> FCommandFile;
  std::unique_ptr<TLogicTimer> tmrCommandFile;
  // The busy-file check while a process other than a command holds the busy file (start-up,
  // maintenance programs); a command's abort timer runs the check itself.
  std::unique_ptr<TLogicTimer> tmrBusyCheck;
  // File events that run the command loop at once (none when switched off).
  std::unique_ptr<TCommandWatch> FCommandWatch;
  void UpdateCommandWatch();
  std::function<void()> FOnStopProcess, FOnStartProcess;
  std::vector<std::string> FProcessingStack;
  bool FServiceWindow = false;
  bool FInitialized = false;
  bool FBtnPressed = false;
  TQIVBtn FPressedBtn = lbAbort;
  bool FinMorningProgram = false;
  bool FRecircDone = false, FStirDone = false;
  bool FisAllowedToEdit = false;
  bool FScaleTareBeforeDispense = false;
  bool FOverShootDetected = false;
  TRecipe* FRecipe = nullptr;
  bool FPrint = false;
  IPrintDialog* FPrintDialog = nullptr;

  TEventLoop& FLoop;
  TMachineFactory FMachineFactory;
  std::unique_ptr<IZarnOperations> FOperations;
  ICanInfoSource* FCanInfo = nullptr;
  std::function<void()> FOnCloseRequest, FOnTerminateApplication;
  std::string FTitle = "Zarn";
  std::map<int, double> FDosed;
  bool FInCommandTimer = false;
  bool FTerminating = false;
  bool FMsgDialogClosed = false;
  // Who gave the abort of the running process, when known (logged with the abort).
  std::string FAbortSource;
  // Result files written so far: a command that ends without one is answered anyway.
  int FResultsWritten = 0;
  // An error that escaped a taken command is answered with a result of its own; any other error
  // outside a process writes none (no host waits for it).
  bool FResultOwed = false;
  // What a hard end from another thread needs; guarded by FInFlightLock.
  struct TInFlight {
    std::string BusyFile;
    std::string CommandFile, ResultFile, ResultSignal;
    bool Native = true;
    bool Answered = true;
    // A native start-up on its own whose result is not written yet.
    bool StartUpUnanswered = false;
    // The running command's own file (native mode keeps it until the command ends): device,
    // inode and modification time, so that a new command written over it is told from it.
    unsigned long long Dev = 0, Ino = 0;
    long long MTimeSec = 0, MTimeNsec = 0;
  };
  mutable std::mutex FInFlightLock;
  TInFlight FInFlight;
  // The program's date forms at start; a recipe's log switches the global ones.
  TDateFormatSettings FDateFormats;
};
