// The controller: command-file loop, process bracket, result file, error handling and prompts.
// The command handlers live in ZarnCommandHandlers.cpp.
#include "ZarnLogic.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <fnmatch.h>
#include <algorithm>
#include <filesystem>
#include <typeinfo>

#include "CommandWatch.h"
#include "DateTime.h"
#include "DispenserComponents.h"
#include "EventLoop.h"
#include "ExchangeFiles.h"
#include "FolderWatch.h"
#include "GeneralUtils.h"
#include "OrvaneUtils.h"
#include "PathUtils.h"
#include "QivLogFunctions.h"
#include "StrUtils.h"
#include "UserInteract.h"
#include "ZarnResultFile.h"
#include "ZarnSettings.h"

namespace {
const char* const SOURCE = "TZarnLogic";
constexpr int64_t MS_PER_MINUTE = 60000;
constexpr double MS_PER_DAY = 86400000.0;
const char* const CAPTION_INITIALIZING = "Initializing Zarn ...";
const char* const CAPTION_PROCESSING = "Processing...";
const char* const CAPTION_MAINTENANCE = "Dispenser maintenance";
const char* const CAPTION_REBOOT = "Reset dispenser";
const char* const NOTSTOP_TEXT =
    "EMERGENCY SWITCH pressed. Please release the EMERGENCY SWITCH. Press Retry to continue. \r\n\r\n"
    "Press Abort to close the Zarn.";
const char* const TERMINATE_TEXT = "The application will be terminated";

// The first file that the (possibly wildcard) command file name stands for, without picking
// it (the pick belongs to ExecuteFile); empty when there is none.
std::string FirstCommandFile(const std::string& sName) {
  if (sName.empty()) return "";
  if (sName.find('*') == std::string::npos) return ExchangeFiles::Exists(sName) ? sName : "";
  const std::string folder = ExtractFilePath(sName);
  const std::string pattern = ExtractFileName(sName);
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.empty() ? "." : folder.c_str())) {
    while (const dirent* e = readdir(d))
      if (fnmatch(pattern.c_str(), e->d_name, FNM_CASEFOLD | FNM_PERIOD) == 0) names.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const auto& n : names)
    if (ExchangeFiles::IsPlainFile(folder + n)) return folder + n;
  return "";
}

template <class T>
bool IsExactly(const std::exception& E) {
  return typeid(E) == typeid(T);
}

// The file's name with the working-copy extension.
std::string BakName(const std::string& sFile) { return ChangeFileExt(sFile, ".bak"); }
}  // namespace

// ---- TLogicTimer ------------------------------------------------------------------------------

TLogicTimer::TLogicTimer(TEventLoop& Loop, int IntervalMs, std::function<void()> OnTimer)
    : FLoop(Loop), FInterval(IntervalMs), FOnTimer(std::move(OnTimer)) {}

TLogicTimer::~TLogicTimer() { SetEnabled(false); }

void TLogicTimer::SetEnabled(bool b) {
  if (b && FId == 0) {
    FId = FLoop.StartTimer(FInterval, [this] {
      FTriggered = false;  // the event runs now anyway
      FOnTimer();
    });
    if (FTriggered) PostTrigger();
  }
  if (!b && FId != 0) {
    FLoop.StopTimer(FId);
    FId = 0;
  }
}

void TLogicTimer::SetInterval(int IntervalMs) {
  if (IntervalMs == FInterval) return;
  FInterval = IntervalMs;
  if (FId != 0) {
    SetEnabled(false);
    SetEnabled(true);
  }
}

void TLogicTimer::Trigger() {
  FTriggered = true;
  if (FId != 0) PostTrigger();
}

void TLogicTimer::PostTrigger() {
  if (FTriggerPosted) return;
  FTriggerPosted = true;
  FLoop.Post([this, alive = std::weak_ptr<bool>(FAlive)] {
    if (alive.expired()) return;
    FTriggerPosted = false;
    // Disabled meanwhile (its own event or a process runs): SetEnabled posts it again.
    if (!FTriggered || FId == 0) return;
    FTriggered = false;
    FOnTimer();
  });
}

// ---- construction -----------------------------------------------------------------------------

TZarnLogic::TZarnLogic(const std::string& sIniFile, TEventLoop& Loop, TMachineFactory MachineFactory,
                       std::unique_ptr<IPromptView> View)
    : FLoop(Loop),
      FMachineFactory(std::move(MachineFactory)),
      FOperations(std::make_unique<TUnavailableOperations>()),
      FDateFormats(GetDateFormatSettings()) {
  FisAllowedToEdit = FileExists(getAppFolder() + "edit.txt");
  FSettings = CreateIniBased<TZarnSettings>(-1, sIniFile);
  ClearFiles();
  tmrCommandFile = std::make_unique<TLogicTimer>(FLoop, COMMAND_TIMER_MS, [this] { CommandFileTimer(); });
  tmrBusyCheck = std::make_unique<TLogicTimer>(FLoop, ABORT_TIMER_MS, [this] { DeleteCommandFileAtBusyTimer(); });
  FUserDlg = std::make_unique<TUserInteract>(FLoop, std::move(View));
  FUserDlg->SetIsTerminating([this] { return FTerminating; });
  FUserDlg->SetOnAutoClose([this](TQIVBtn b) { SetBtnPressed(true, b); });
  if (TCommandWatch::EventsWanted())
    FCommandWatch = std::make_unique<TCommandWatch>(FLoop, [this] { tmrCommandFile->Trigger(); });
  SettingsChanged();
}

TZarnLogic::~TZarnLogic() {
  FCommandWatch.reset();
  tmrCommandFile.reset();
  tmrBusyCheck.reset();
  // A prompt the host was given is moot once the program ends: its exchange files go.
  try {
    const TZarnSettings& s = *FSettings;
    const std::string msg = s.GetMessageFile();
    for (const std::string& f : {msg, msg.empty() ? std::string() : ChangeFileExt(msg, ".sig"), s.GetTempMessageFile(),
                                 s.GetMessageReplyFile()})
      ExchangeFiles::Delete(f);
    if (UDCP())
      for (const std::string& f : {s.GetMessageSignal(), s.GetReplySignal()}) ExchangeFiles::Delete(f);
  } catch (...) {
  }
  FResFile.reset();
  FCommandFile.reset();
  FUserDlg.reset();
  FDispenser.reset();
  if (FSettings) FSettings->SetSettingsChanged({});
  FSettings.reset();
}

void TZarnLogic::SetOperations(std::unique_ptr<IZarnOperations> Ops) {
  FOperations = Ops ? std::move(Ops) : std::make_unique<TUnavailableOperations>();
}

bool TZarnLogic::UDCP() const { return FSettings->UDCP(); }

double TZarnLogic::Dosed(int iCanister) const {
  auto it = FDosed.find(iCanister);
  return it == FDosed.end() ? 0.0 : it->second;
}

std::string TZarnLogic::CurrentRecipeDescription() const { return FRecipe ? FRecipe->FormatDescription() : ""; }

void TZarnLogic::SetInfo(const std::string& sMessage) {
  try {
    if (FOnInfo) FOnInfo(sMessage);
  } catch (...) {
  }
}

void TZarnLogic::DeleteLogged(const std::string& sFile) {
  if (!sFile.empty() && !ExchangeFiles::Delete(sFile))
    LogFmt(ltError, SOURCE, "File %s could not be deleted", {sFile});
}

void TZarnLogic::ClearFiles() {
  const TZarnSettings& s = *FSettings;
  const std::string cmd = s.GetCommandFile();
  for (const std::string& f : {cmd, BakName(cmd), s.GetResultFile(), s.GetBusyFileName(), s.GetAbortFile(),
                               s.GetMessageFile(), s.GetTempMessageFile(), s.GetMessageReplyFile()})
    if (f.find('*') == std::string::npos) ExchangeFiles::Delete(f);
  if (UDCP())
    for (const std::string& f :
         {s.GetCommandSignal(), s.GetResultSignal(), s.GerAbortSignal(), s.GetMessageSignal(), s.GetReplySignal()})
      ExchangeFiles::Delete(f);
}

void TZarnLogic::SettingsChanged() {
  const TZarnSettings& s = *FSettings;
  FUserDlg->SetMsgFileName(s.GetMessageFile());
  FUserDlg->SetMsgSignalFile(s.GetMessageSignal());
  FUserDlg->SetTmpMsgFileName(s.GetTempMessageFile());
  FUserDlg->SetMsgReplyFileName(s.GetMessageReplyFile());
  FUserDlg->SetMsgReplySignalFile(s.GetReplySignal());
  FUserDlg->SetSilentMode(s.SilentMode());
  FUserDlg->View().SetDisplayPosition(s.DisplayLeft(), s.DisplayTop());
  if (FDispenser && s.DispenserFile() != FDispenser->DispenserFile()) {
    try {
      FDispenser->SetDispenserFile(s.DispenserFile());
      FDispenser->Initialize();
    } catch (const EDispenserCommand& e) {
      ShowErrorDialog(e);
    }
  }
  UpdateCommandWatch();
}

void TZarnLogic::UpdateCommandWatch() {
  // Where the folder's events arrive, the poll is only a safety net. It stays short when it
  // has a timed duty of its own: a native result file lives until the next poll.
  bool bSlow = false;
  if (FCommandWatch) {
    FCommandWatch->SetFiles(FSettings->GetCommandFile(), UDCP() ? FSettings->GetCommandSignal() : "");
    FCommandWatch->Refresh();
    bSlow = FCommandWatch->Reliable() && (UDCP() || !FSettings->DeleteResultFile());
  }
  tmrCommandFile->SetInterval(bSlow ? TCommandWatch::SAFETY_POLL_MS : COMMAND_TIMER_MS);
}

void TZarnLogic::SetMsgDialogClosed() {
  FMsgDialogClosed = true;
  tmrCommandFile->Trigger();
}

// ---- initialisation ---------------------------------------------------------------------------

void TZarnLogic::Initialize() {
  const bool bBusy = !UDCP();
  // The start-up on its own (not for a command) answers with a result of its own in native
  // mode: exactly one, also when it fails and also when no machine object could be made.
  const bool bOwnProcess = FProcessingStack.empty();
  struct TFinally {
    TZarnLogic& L;
    bool Busy, OwnProcess;
    ~TFinally() {
      try {
        // Without a machine object the process end would keep the result object unwritten.
        if (OwnProcess && Busy && L.FProcessingStack.size() == 1 && !L.FDispenser && L.FResFile) L.CloseResultFile(false);
        L.StopProcess(Busy, true);
        if (OwnProcess && L.FProcessingStack.empty()) L.FResFile.reset();
      } catch (...) {
      }
      {
        std::lock_guard<std::mutex> lock(L.FInFlightLock);
        L.FInFlight.StartUpUnanswered = false;
      }
      L.SetInfo(L.FTitle);
    }
  } fin{*this, bBusy, bOwnProcess};
  if (bOwnProcess && bBusy) {
    // A hard end of the program in the middle of the start-up answers it as aborted.
    std::lock_guard<std::mutex> lock(FInFlightLock);
    FInFlight.StartUpUnanswered = true;
    FInFlight.ResultFile = FSettings->GetResultFile();
    FInFlight.ResultSignal.clear();
  }
  // Opened inside the bracket: an abort while the dispenser is prepared still ends it.
  StartProcess(CAPTION_INITIALIZING, bBusy, true);
  try {
    if (!FileExists(FSettings->DispenserFile())) throw EDispenserConfig(E_MUB_DISPENSERFILE_NOTFOUND);
    if (!FDispenser) {
      if (!FMachineFactory) throw EDispenserConfig(E_MUB_INIT_EXCEPTION);
      FDispenser = FMachineFactory(FSettings->DispenserFile());
      FDispenser->SetCircuitFile(FSettings->CircuitFile());
      FDispenser->SetOnCommTimeOut([this](bool& bAbort) { CommTimeOut(bAbort); });
      FSettings->SetSettingsChanged([this](TIniBasedObject*) { SettingsChanged(); });
    }
    FDispenser->SetOnInfo([this](const std::string& s) { SetInfo(s); });
    FDispenser->SetOnMessage([this](int c, const TFormatArgs& a) { doOnMessage(c, a); });
    struct TDisconnect {
      IZarnMachine& D;
      ~TDisconnect() {
        D.SetOnInfo({});
        D.SetOnMessage({});
      }
    } disconnect{*FDispenser};
    FDispenser->Initialize();
    if (FResFile) FResFile->SetResult(0);
    FInitialized = true;
    FOperations->RecoverInterruptedCommand();
  } catch (const EDispenserCommand& e) {
    HandleException(e);
  } catch (const std::exception& e) {
    // Any other error (a missing configuration, an abort at the program's end) is answered in
    // the same result, before it is written: a second result from the program-wide handler
    // would reach a host that already took the first.
    HandleException(e);
  }
}

void TZarnLogic::RunMachineAction(void (IZarnMachine::*Action)()) {
  if (!FDispenser) return;
  try {
    ((*FDispenser).*Action)();
  } catch (const EDispenserCommand& e) {
    ShowErrorDialog(e);
  }
}

void TZarnLogic::ResetDispenser() { RunMachineAction(&IZarnMachine::Reset); }

void TZarnLogic::RebootDispenser() { RunMachineAction(&IZarnMachine::Reboot); }

// ---- the command loop ---------------------------------------------------------------------------

void TZarnLogic::CommandFileTimer() {
  tmrCommandFile->SetEnabled(false);
  if (FTerminating) return;
  FInCommandTimer = true;
  const size_t depth = FProcessingStack.size();
  const int writtenAtStart = FResultsWritten;
  std::string sTaken;  // the command file this event took up
  try {
    const TZarnSettings& s = *FSettings;
    if (!UDCP() && s.DeleteResultFile()) ExchangeFiles::Delete(s.GetResultFile());
    if (!UDCP() && FMsgDialogClosed) {
      FMsgDialogClosed = false;
      CloseProgressDlg();
    }

    const std::string sCmd = FirstCommandFile(s.GetCommandFile());
    const bool bFound = !sCmd.empty() && (!UDCP() || ExchangeFiles::Exists(s.GetCommandSignal()));
    if (bFound && std::filesystem::is_directory(std::filesystem::symlink_status(sCmd))) {
      // A folder under the command file's name is no command; it is left alone, unlogged.
    } else if (bFound && !ExchangeFiles::IsPlainFile(sCmd)) {
      // A link (or a device, a pipe) under the command file's name is never read.
      LogFmt(ltWarning, SOURCE, "Commandfile %s is no plain file --> Delete", {sCmd});
      if (UDCP()) ExchangeFiles::Delete(s.GetCommandSignal());
      DeleteLogged(sCmd);
    } else if (bFound && FolderWatch::OpenForWriting(sCmd) == FolderWatch::wrWriting) {
      // The host is still writing it: left to its close event or the next poll.
    } else if (bFound) {
      LogFmt(ltDebug, SOURCE, "Commandfile %s found", {sCmd});
      TDateTime ft = 0;
      bool bStale = false;
      try {
        ft = FileDateTime(sCmd);
        LogFmt(ltDebug, SOURCE, "Timestamp %s", {FormatDateTime("c", ft, FDateFormats)});
        const double diffMs = std::fabs(FLoop.Now() - ft) * MS_PER_DAY;
        bStale = static_cast<int64_t>(diffMs) / MS_PER_MINUTE >= STALE_MINUTES;
      } catch (const std::exception&) {
        bStale = false;  // gone meanwhile: ExecuteFile reports it
      }
      if (bStale) {
        Log(ltDebug, SOURCE, "Commandfile To old --> Delete");
        if (UDCP()) ExchangeFiles::Delete(s.GetCommandSignal());
        DeleteLogged(sCmd);
      } else {
        sTaken = sCmd;
        // An abort given for an earlier command (a late reply, a progress message's Abort) must
        // not end this one.
        if (FDispenser) FDispenser->SetAbort(false);
        if (FInitialized) {
          // One status question per poll: a machine that is not ready is prepared (rebooted) by
          // the command's own preparation, which asks again.
          const bool bReady = FDispenser && FDispenser->StatusReady();
          if (!bReady) {
            Log(ltDebug, SOURCE, "Dispenser not ready");
            Log(ltDebug, SOURCE, "Dispenser reset to try to solve the error");
          }
          if (UDCP()) ExchangeFiles::Delete(s.GetCommandSignal());
          if (bReady) ExecuteFile();
          else ExecuteGuarded(true);
        } else {
          // Also in native mode: a start-up that failed is tried again for the command, and
          // the command is answered with the error's code.
          Log(ltDebug, SOURCE, "Dispenser not initialized");
          if (UDCP()) ExchangeFiles::Delete(s.GetCommandSignal());
          ExecuteGuarded(true);
        }
      }
    }
  } catch (const std::exception& e) {
    FResultOwed = !sTaken.empty() && FResultsWritten == writtenAtStart;
    EndCommandAfterError(e, depth, sTaken);
  } catch (...) {
    FResultOwed = !sTaken.empty() && FResultsWritten == writtenAtStart;
    EndCommandAfterError(std::runtime_error("Unknown error in the command loop"), depth, sTaken);
  }
  FResultOwed = false;
  FInCommandTimer = false;
  if (!GetProcessing() && !FTerminating) {
    // A folder that went away (or came back) changes how often the loop must look.
    UpdateCommandWatch();
    tmrCommandFile->SetEnabled(true);
  }
}

void TZarnLogic::EndCommandAfterError(const std::exception& E, size_t Depth, const std::string& sCmd) {
  try {
    // A process that the error left open must not keep the command loop switched off.
    while (FProcessingStack.size() > Depth) {
      LogFmt(ltWarning, SOURCE, "Process \"%s\" left open: ended", {FProcessingStack.back()});
      try {
        StopProcess(false, false);
      } catch (...) {
      }
    }
    // Outside a process a result object left from earlier is not this error's result.
    if (!GetProcessing()) FResFile.reset();
    // The command that raised the error is never taken again; it goes before its result is
    // written, as at the end of every command: a host may send its next one as soon as it
    // sees the result.
    if (!sCmd.empty()) ConsumeCommandFile(sCmd);
    ApplicationException(E);
  } catch (...) {
    Log(ltError, SOURCE, "Error while ending a command after an error");
  }
}

void TZarnLogic::ConsumeCommandFile(const std::string& sCmd) {
  const TZarnSettings& s = *FSettings;
  if (UDCP()) {
    ExchangeFiles::Delete(s.GetCommandSignal());
    ExchangeFiles::Delete(BakName(sCmd));
  } else {
    if (ExchangeFiles::Exists(sCmd)) DeleteLogged(sCmd);
    ExchangeFiles::Delete(BakName(sCmd));
  }
}

void TZarnLogic::ExecuteGuarded(bool) {
  try {
    ExecuteFile();
  } catch (const std::exception&) {
    LogFmt(ltDebug, SOURCE, "Unable to handle Commandfile (Error:%d)", {FDispenser ? FDispenser->getLastResult() : 0});
    throw;
  }
}

void TZarnLogic::CleanUpAfterError(const std::string& sBakFile) {
  if (UDCP()) return;
  const TZarnSettings& s = *FSettings;
  for (const std::string& f : {s.GetMessageFile(), s.GetTempMessageFile(), s.GetMessageReplyFile(), s.GetAbortFile()})
    ExchangeFiles::Delete(f);
  if (!ExchangeFiles::Delete(sBakFile)) {
    LogFmt(ltError, SOURCE, "File %s could not be deleted", {sBakFile});
    LogFmt(ltWarning, SOURCE, "File time %d", {static_cast<long long>(fGlobalLastFileTime)});
  }
}

IRecipeCanisterSource* TZarnLogic::RecipeSource() const { return FDispenser ? FDispenser->RecipeSource() : nullptr; }

void TZarnLogic::ExecuteFile() {
  const TZarnSettings& s = *FSettings;
  // 1. The file must be readable; the host may still be writing it.
  const std::string sFile = getOneFileName(s.GetCommandFile());
  bool bOpened = false;
  std::string sWhy;
  for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
    if (ExchangeFiles::CanOpenForReading(sFile, &sWhy)) {
      bOpened = true;
      break;
    }
    if (!ExchangeFiles::IsPlainFile(sFile)) break;
    FLoop.Sleep(OPEN_RETRY_MS);
  }
  // A file the system does not let us read is a failure of the exchange with the host, not of
  // the machine: the host gets the exchange's code, the log the file and the system's reason.
  if (!bOpened) throw EHostCommunication("Command file " + sFile + " could not be opened: " + sWhy);

  // 2. From here on only the working copy is read.
  const std::string sBak = BakName(sFile);
  std::string sLoad = sBak;
  ExchangeFiles::Delete(sBak);
  // Set when the working copy could not be made: the command is then answered with the
  // exchange's code inside its process.
  std::string sCopyError;
  if (UpperCase(ExtractFileName(sFile)).find("COLOR.SYS") != std::string::npos) {
    if (!ExchangeFiles::Rename(sFile, sBak))
      sCopyError = "Command file " + sFile + " could not be moved to " + sBak + ": " + std::strerror(errno);
  } else if (!ExchangeFiles::Copy(sFile, sBak, &sWhy)) {
    if (ExchangeFiles::PlainFileSize(sFile) > ExchangeFiles::MAX_FILE_SIZE)
      sLoad = sFile;  // too large to be a command: not copied, the loader answers the format error unread
    else
      sCopyError = "Command file " + sFile + " could not be copied to " + sBak + ": " + sWhy;
  }

  // From here on every way out - an error of any class or an abort at any step - ends in the
  // finishing block below: the process this command started ends, exactly one result is
  // written, and the command file is not taken again.
  const size_t depth = FProcessingStack.size();
  const int writtenBefore = FResultsWritten;
  {
    std::lock_guard<std::mutex> lock(FInFlightLock);
    FInFlight.CommandFile = sFile;
    struct stat st {};
    const bool bStat = lstat(sFile.c_str(), &st) == 0;
    FInFlight.Dev = bStat ? static_cast<unsigned long long>(st.st_dev) : 0;
    FInFlight.Ino = bStat ? static_cast<unsigned long long>(st.st_ino) : 0;
    FInFlight.MTimeSec = bStat ? static_cast<long long>(st.st_mtim.tv_sec) : 0;
    FInFlight.MTimeNsec = bStat ? static_cast<long long>(st.st_mtim.tv_nsec) : 0;
    FInFlight.ResultFile = s.GetResultFile();
    FInFlight.ResultSignal = s.GetResultSignal();
    FInFlight.Native = !UDCP();
    FInFlight.Answered = false;
  }
  bool bDispFunction = !UDCP();
  // The automatic tasks were switched off for this command and go on again at its end.
  bool bAutoTasks = false;
  bool bReady = true;
  auto onPrepareError = [&](const std::exception& e) {
    Log(ltError, SOURCE, "Exception during preparation for command");
    CleanUpAfterError(sBak);
    HandleException(e);
    bReady = false;
  };

  // 3. Preparation. The command's process is opened first, so that a retried initialisation
  // runs inside it: its outcome becomes this command's result, written once at the end.
  try {
    StartProcess(CAPTION_PROCESSING, true, false);
    if (!FInitialized) {
      Initialize();
      if (!FInitialized) {
        // Initialize has put the error's code into this command's result.
        Log(ltError, SOURCE, "Exception during preparation for command");
        CleanUpAfterError(sBak);
        if (FResFile && FResFile->Result() == 0) FResFile->SetResult(E_MUB_INIT_EXCEPTION);
        bReady = false;
      }
    }
    if (bReady && bDispFunction && FProcessingStack.size() == depth + 1) {
      bAutoTasks = true;
      DispenserStartProcess();
    }
  } catch (const std::exception& e) {
    onPrepareError(e);
  } catch (...) {
    onPrepareError(std::runtime_error("Unknown error during preparation for command"));
  }

  // 4.
  std::unique_ptr<TLogicTimer> tmrAbort;
  try {
    FCommandFile = std::make_unique<TCommandFile>(FSettings.get());
    TRecipeTexts texts;
    texts.CodeDescription = [this](int iCode) { return CodeText(iCode); };
    FCommandFile->SetTexts(std::move(texts));
    FCommandFile->SetCanInfo(FCanInfo);
    tmrAbort = std::make_unique<TLogicTimer>(FLoop, ABORT_TIMER_MS, [this] { OnAbortTimer(); });
  } catch (const std::exception& e) {
    onPrepareError(e);
  }

  // 5.
  if (bReady) {
    auto onError = [&](const std::exception& e, const char* sWhat) {
      Log(ltError, SOURCE, sWhat);
      CleanUpAfterError(sBak);
      HandleException(e);
    };
    try {
      Log(ltDebug, SOURCE, "Start process new file");
      tmrAbort->SetEnabled(true);
      Log(ltDebug, SOURCE, "Load File");
      struct TAfterLoad {
        TZarnLogic& L;
        const std::string& Bak;
        ~TAfterLoad() {
          if (!L.UDCP()) return;
          TCommandFileDef* def = L.FCommandFile ? L.FCommandFile->FileDef() : nullptr;
          if ((!def || def->Handled()) && !ExchangeFiles::Delete(Bak)) {
            LogFmt(ltError, SOURCE, "File %s could not be deleted", {Bak});
            LogFmt(ltWarning, SOURCE, "File time %d", {static_cast<long long>(fGlobalLastFileTime)});
          }
        }
      };
      if (!sCopyError.empty()) throw EHostCommunication(sCopyError);
      {
        TAfterLoad afterLoad{*this, sBak};
        FCommandFile->LoadFromFile(sLoad);
      }
      Log(ltDebug, SOURCE, "Erase dosed list");
      FDosed.clear();
      Log(ltDebug, SOURCE, "Validate File");
      FCommandFile->Validate(RecipeSource());
      TCommandFileDef* def = FCommandFile->FileDef();
      if (!bDispFunction && def && def->DispenserNeeded()) {
        bDispFunction = true;
        bAutoTasks = true;
        try {
          DispenserStartProcess();
        } catch (const std::exception& e) {
          onPrepareError(e);
        }
      }
      if (bReady) {
        InstallHandlers(*FCommandFile);
        Log(ltDebug, SOURCE, "Execute File");
        FCommandFile->Execute();
        Log(ltDebug, SOURCE, "Execute File OK");
        if (FResFile) FResFile->SetResult(0);
      }
    } catch (const EDispenserCommand& e) {
      onError(e, "EDispenserCommand Exception");
    } catch (const EZarnInterface& e) {
      onError(e, "EZarnInterface Exception");
    } catch (const EZarnInterfaceSilent& e) {
      onError(e, "EZarnInterfaceSilent Exception");
    } catch (const EDispenserAbort& e) {
      onError(e, "EDispenserAbort Exception");
    } catch (const EHostCommunication& e) {
      onError(e, "EHostCommunication Exception");
    } catch (const std::exception& e) {
      // Any other error (a configuration error of the recipe, a general error) also goes into
      // this command's result before it is written: a host that sees the result must not
      // read the success of a failed command and only later a second result.
      LogFmt(ltError, SOURCE, "Exception %s", {std::string(e.what())});
      CleanUpAfterError(sBak);
      HandleException(e);
    } catch (...) {
      onError(std::runtime_error("Unknown error"), "Unknown exception");
    }
  }

  // 6. The finishing block: nothing in it may stop the steps after it.
  auto step = [](const char* sWhat, const std::function<void()>& fn) {
    try {
      fn();
    } catch (const EDispenserAbort& e) {
      // The abort that ended the command (the operator, the host, the program's end) is no
      // failure of the step that met it once more.
      LogFmt(ltStatus, SOURCE, "%s: %s", {std::string(sWhat), e.Message()});
    } catch (const std::exception& e) {
      LogFmt(ltError, SOURCE, "%s failed: %s", {std::string(sWhat), std::string(e.what())});
    } catch (...) {
      LogFmt(ltError, SOURCE, "%s failed", {std::string(sWhat)});
    }
  };
  tmrAbort.reset();
  // The host may write its next command as soon as it sees the result: the native command
  // file and its copy therefore go before the result file is written. In UDCP mode the working
  // copy of a command that was never loaded goes as well.
  step("Removing the command file", [&] {
    if (!UDCP()) {
      ExchangeFiles::Delete(sFile);
      ExchangeFiles::Delete(sBak);
    } else if (!bReady) {
      ExchangeFiles::Delete(sBak);
    }
  });
  // Processes that an error left open inside this command end without a result of their own.
  while (FProcessingStack.size() > depth + 1) {
    LogFmt(ltWarning, SOURCE, "Process \"%s\" left open: ended", {FProcessingStack.back()});
    step("Ending a process", [&] { StopProcess(false, false); });
  }
  if (FProcessingStack.size() > depth) step("Ending the process", [&] { StopProcess(true, bAutoTasks); });
  // Without a machine the process end keeps the result object: the command is answered anyway.
  if (FResultsWritten == writtenBefore) {
    step("Writing the result", [&] {
      if (!FResFile) {
        ExchangeFiles::Delete(FSettings->GetResultSignal());
        FResFile = std::make_unique<TZarnResultFile>(FSettings->GetResultFile(), FSettings->GetResultSignal());
        FResFile->SetResult(UNCODED_ERROR_RESULT);
      }
      AddCanisterContents();
      CloseResultFile(false);
    });
  }
  step("Finalize", [&] {
    if (bDispFunction && RecipeSource() && FCommandFile) FCommandFile->Finalize(RecipeSource());
  });
  step("Freeing the command", [&] { FCommandFile.reset(); });
  {
    std::lock_guard<std::mutex> lock(FInFlightLock);
    FInFlight.CommandFile.clear();
    FInFlight.Answered = true;
  }
  if (bDispFunction && FDispenser) {
    step("Clearing the abort mark", [&] { FDispenser->SetAbort(false); });
    step("Resetting the dispenser", [&] {
      if (FInitialized && !FTerminating && !FDispenser->StatusReady()) {
        try {
          FDispenser->Reset();
        } catch (const EDispenserCommand& e) {
          LogFmt(ltError, SOURCE, "Reset after the command failed (%d): %s", {e.ErrorCode(), std::string(e.what())});
          RebootAfterFailure();
        }
      }
    });
  }
}

void TZarnLogic::InstallHandlers(TCommandFile& F) {
  F.SetOnRecipe([this](TRecipe* r) { CommandFileRecipe(r); });
  F.SetOnFakeRecipe([this](TRecipe* r) { CommandFileFakeRecipe(r); });
  F.SetOnShowServiceWindow([this](int l) { CommandFileShowServiceWindow(l); });
  F.SetOnVersionInfo([this](TVersionInfo i) { CommandFileVersionInfo(i); });
  F.SetOnReset([this](bool b) { CommandFileReset(b); });
  F.SetOnMachineInfo([this](TMachineInfo i) { CommandFileMachineInfo(i); });
  F.SetOnClean([this](const TStringList& p) { CommandFileClean(p); });
  F.SetOnFillCanister([this](TFillCanisterCommand c, int n, double a) { CommandFileFillCanister(c, n, a); });
  F.SetOnShutDown([this] { CommandFileShutDown(); });
  F.SetOnEmpty([this](int n) { CommandFileEmpty(n); });
}

// ---- process bracket ----------------------------------------------------------------------------

void TZarnLogic::StartProcess(const std::string& Caption, bool BusyFile, bool AutoTasks) {
  FProcessingStack.push_back(Caption);
  LogFmt(ltDebug, SOURCE, "Start %s", {Caption});
  if (FProcessingStack.size() == 1) {
    FAbortSource.clear();
    try {
      if (FOnStartProcess) FOnStartProcess();
    } catch (...) {
    }
    tmrCommandFile->SetEnabled(false);
    if (BusyFile) {
      {
        std::lock_guard<std::mutex> lock(FInFlightLock);
        FInFlight.BusyFile = FSettings->GetBusyFileName();
      }
      try {
        FSettings->CreateBusyFile();
      } catch (const std::exception& e) {
        LogFmt(ltError, SOURCE, "Busy file not created: %s", {e.what()});
      }
      // A command that the host sends while the busy file exists gets no result: it is
      // deleted, in every process that holds the busy file, not only in a command's.
      tmrBusyCheck->SetEnabled(true);
    }
    CreateResultFile();
    if (AutoTasks) DispenserStartProcess();
  }
  SetInfo(Caption);
  FUserDlg->SetCaptionText(Caption);
}

void TZarnLogic::CreateResultFile() {
  FResFile.reset();
  ExchangeFiles::Delete(FSettings->GetResultFile());
  // The old result's signal goes with it: it must not announce the new result before it is
  // written, and an entry the host left there must not be written through.
  ExchangeFiles::Delete(FSettings->GetResultSignal());
  FResFile = std::make_unique<TZarnResultFile>(FSettings->GetResultFile(), FSettings->GetResultSignal());
}

void TZarnLogic::CloseResultFile(bool bCleanOnly) {
  if (!FResFile) return;
  if (!bCleanOnly) {
    try {
      std::lock_guard<std::mutex> lock(FInFlightLock);
      FResFile->WriteToFile();
      ++FResultsWritten;
      FInFlight.Answered = true;
      FInFlight.StartUpUnanswered = false;
    } catch (const std::exception& e) {
      LogFmt(ltError, SOURCE, "Result file not written: %s", {e.what()});
    }
  }
  FResFile.reset();
}

void TZarnLogic::StopProcess(bool BusyFile, bool AutoTasks) {
  if (FProcessingStack.empty()) return;
  FProcessingStack.pop_back();
  if (!FProcessingStack.empty()) {
    SetInfo(FProcessingStack.back());
  } else {
    if (FResFile && FDispenser) {
      AddCanisterContents();
      CloseResultFile(!BusyFile);
    }
    tmrBusyCheck->SetEnabled(false);
    if (BusyFile) {
      FSettings->DeleteBusyFile();
      std::lock_guard<std::mutex> lock(FInFlightLock);
      FInFlight.BusyFile.clear();
    }
    if (!FTerminating) tmrCommandFile->SetEnabled(true);
    SetInfo(FTitle);
    if (AutoTasks) DispenserStopProcess();
    try {
      if (FOnStopProcess) FOnStopProcess();
    } catch (...) {
    }
  }
  if (UDCP()) {
    const TZarnSettings& s = *FSettings;
    for (const std::string& f : {s.GetAbortFile(), s.GetMessageFile(), s.GetTempMessageFile(), s.GetMessageReplyFile(),
                                 s.GerAbortSignal(), s.GetMessageSignal(), s.GetReplySignal()})
      ExchangeFiles::Delete(f);
  }
}

void TZarnLogic::AddCanisterContents() {
  if (UDCP() || !FResFile || !FDispenser) return;
  TCanisters* list = FDispenser->Canisters();
  if (!list) return;
  for (int n = 1; n <= list->Count(); ++n) {
    TCanister* c = list->FindByID(n);
    if (!c) continue;
    try {
      FResFile->SetCanisterContent(n, c->Amount_uL());
    } catch (const std::exception&) {
    }
  }
}

void TZarnLogic::DispenserStartProcess() {
  if (!FDispenser) return;
  Log(ltDebug, SOURCE, "Prepare dispenser, disable autotasks");
  try {
    if (!FDispenser->StatusReady()) FDispenser->Reboot();
    FDispenser->DisableAutoTasks();
  } catch (const EDispenserCommand& e) {
    ShowErrorDialog(e);
    RebootDispenser();
  }
}

void TZarnLogic::DispenserStopProcess() {
  if (!FDispenser) return;
  Log(ltDebug, SOURCE, "Work done, enable autotasks");
  try {
    FDispenser->EnableAutoTasks();
  } catch (const EDispenserAbort& e) {
    // An abort given during the process that is reported once more with this command: the
    // command itself went through.
    LogFmt(ltStatus, SOURCE, "Automatic tasks enabled after the abort: %s", {e.Message()});
  } catch (const EDispenserCommand& e) {
    ShowErrorDialog(e);
    RebootAfterFailure();
  }
}

void TZarnLogic::RebootAfterFailure() {
  // The reboot is the last remedy: its failure changes nothing here, but it is logged, and the
  // machine's status stays as it is, so the next command finds it not ready and prepares it
  // again.
  try {
    FDispenser->Reboot();
  } catch (const EDispenserCommand& e) {
    LogFmt(ltError, SOURCE, "Reboot failed (%d): %s", {e.ErrorCode(), std::string(e.what())});
  } catch (const std::exception& e) {
    LogFmt(ltError, SOURCE, "Reboot failed: %s", {std::string(e.what())});
  } catch (...) {
    Log(ltError, SOURCE, "Reboot failed");
  }
}

void TZarnLogic::OnAbortTimer() {
  DeleteCommandFileAtBusyTimer();
  const TZarnSettings& s = *FSettings;
  if (ExchangeFiles::Exists(s.GetAbortFile()) && (!UDCP() || ExchangeFiles::Exists(s.GerAbortSignal()))) {
    Log(ltDebug, SOURCE, "AbortFile found");
    FAbortSource = "the host's abort file";
    if (UDCP()) ExchangeFiles::Delete(s.GerAbortSignal());
    else ExchangeFiles::Delete(s.GetAbortFile());
    if (FDispenser) FDispenser->Cancel();
  }
}

void TZarnLogic::DeleteCommandFileAtBusyTimer() {
  const TZarnSettings& s = *FSettings;
  const std::string sBusy = s.GetBusyFileName();
  if (sBusy.empty() || !ExchangeFiles::Exists(sBusy)) return;
  if (TSimpleLockfile::DeleteIfStale(sBusy)) return;
  const std::string sCmd = FirstCommandFile(s.GetCommandFile());
  if (!sCmd.empty() && (!UDCP() || ExchangeFiles::Exists(s.GetCommandSignal()))) {
    if (!UDCP()) {
      // The running command's own file stays until the command ends; it is no new command.
      struct stat st {};
      std::lock_guard<std::mutex> lock(FInFlightLock);
      if (sCmd == FInFlight.CommandFile && lstat(sCmd.c_str(), &st) == 0 &&
          static_cast<unsigned long long>(st.st_dev) == FInFlight.Dev &&
          static_cast<unsigned long long>(st.st_ino) == FInFlight.Ino &&
          static_cast<long long>(st.st_mtim.tv_sec) == FInFlight.MTimeSec &&
          static_cast<long long>(st.st_mtim.tv_nsec) == FInFlight.MTimeNsec)
        return;
    }
    LogFmt(ltDebug, SOURCE, "Delete \"%s\" while dispenser is busy.", {sCmd});
    LogFmt(ltWarning, SOURCE, "Command %s came while \"%s\" ran: deleted unread, no result is written for it",
           {sCmd, FProcessingStack.empty() ? std::string("a process") : FProcessingStack.front()});
    if (UDCP()) ExchangeFiles::Delete(s.GetCommandSignal());
    ExchangeFiles::Delete(sCmd);
  }
}

void TZarnLogic::EmergencyEnd() {
  std::lock_guard<std::mutex> lock(FInFlightLock);
  try {
    if (!FInFlight.CommandFile.empty() && !FInFlight.Answered) {
      TZarnResultFile res(FInFlight.ResultFile, FInFlight.ResultSignal);
      res.SetResult(RESULT_ABORTED);
      res.WriteToFile();
      FInFlight.Answered = true;
      LogFmt(ltError, SOURCE, "Command %s answered as aborted at the forced end", {FInFlight.CommandFile});
    }
    if (FInFlight.StartUpUnanswered) {
      TZarnResultFile res(FInFlight.ResultFile, "");
      res.SetResult(RESULT_ABORTED);
      res.WriteToFile();
      FInFlight.StartUpUnanswered = false;
      Log(ltError, SOURCE, "Start-up answered as aborted at the forced end");
    }
    if (!FInFlight.CommandFile.empty() && FInFlight.Native) {
      ExchangeFiles::Delete(FInFlight.CommandFile);
      ExchangeFiles::Delete(BakName(FInFlight.CommandFile));
    }
    if (!FInFlight.BusyFile.empty()) ExchangeFiles::Delete(FInFlight.BusyFile);
  } catch (const std::exception& e) {
    LogFmt(ltError, SOURCE, "Forced end: %s", {std::string(e.what())});
  }
}

void TZarnLogic::RequestTerminate() {
  if (FTerminating) return;
  FTerminating = true;
  Log(ltStatus, SOURCE, "Terminate requested");
  FAbortSource = "the program's end";
  tmrCommandFile->SetEnabled(false);
  if (FDispenser && GetProcessing()) FDispenser->Cancel();
}

// ---- prompts ------------------------------------------------------------------------------------

namespace {
// A prompt request; a message code outside 16 bits goes as 0.
TProgressInfoRec PromptRequest(TProgressInfoType Type, const rUDCPMessage& UDCPMsgParam, const std::string& Msg,
                               int MsgCode, TQIVMessageType DlgType, TQIVBtns Buttons, int DefBtnIndex) {
  TProgressInfoRec rec;
  rec.piType = Type;
  rec.sMsg = Msg;
  rec.iMsgCode = static_cast<uint16_t>(MsgCode >= 0 && MsgCode <= UINT16_MAX ? MsgCode : 0);
  rec.UDCPMsg = UDCPMsgParam;
  rec.DlgType = DlgType;
  rec.Buttons = Buttons;
  rec.DefBtnIndex = DefBtnIndex;
  return rec;
}
}  // namespace

TQIVBtn TZarnLogic::ShowDlg(const rUDCPMessage& UDCPMsgParam, const std::string& Msg, int MsgCode,
                            TQIVMessageType DlgType, TQIVBtns Buttons, int DefBtnIndex, bool bForceInSilent,
                            bool bAutoClose) {
  if (FSettings->SilentMode() && !FInitialized && !bForceInSilent) return lbAbort;
  if (!bForceInSilent && !PromptsToHost() && FUserDlg->SilentMode()) {
    // Silent mode, and no host waits for a result (the command's result is written, or there
    // is no command): nobody would read the question. It is logged and answered with the
    // safe choice.
    const TQIVBtn answer = SafeDefaultAnswer(Buttons);
    std::string caption = GetButtonCaption(answer);
    caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
    LogFmt(ltWarning, SOURCE, "Silent mode, no host command waits: question %d \"%s\" answered with %s",
           {MsgCode, Msg, caption});
    return answer;
  }
  FBtnPressed = false;
  TProgressInfoRec rec = PromptRequest(piDlg, UDCPMsgParam, Msg, MsgCode, DlgType, Buttons, DefBtnIndex);
  FUserDlg->ShowDlg(rec, bForceInSilent, bAutoClose ? FSettings->DialogAutoHide() : 0);
  return rec.result;
}

void TZarnLogic::ShowProgress(const rUDCPMessage& UDCPMsgParam, const std::string& Msg, int MsgCode,
                              TQIVMessageType DlgType, TQIVBtns Buttons, int DefBtnIndex, bool bForceInSilent,
                              bool bAutoClose) {
  if (FSettings->SilentMode() && !FInitialized) return;
  if (!bForceInSilent && !PromptsToHost() && FUserDlg->SilentMode()) {
    LogFmt(ltDebug, SOURCE, "Silent mode, no host command waits: message %d \"%s\" only logged", {MsgCode, Msg});
    return;
  }
  FBtnPressed = false;
  FPressedBtn = lbAbort;
  TProgressInfoRec rec = PromptRequest(piShow, UDCPMsgParam, Msg, MsgCode, DlgType, Buttons, DefBtnIndex);
  rec.OnBtn = [this](TQIVBtn b) { DlgBtnPressed(b); };
  FUserDlg->ShowDlg(rec, bForceInSilent, bAutoClose ? FSettings->DialogAutoHide() : 0);
}

void TZarnLogic::CloseProgressDlg() {
  if (FSettings->SilentMode() && !FInitialized) return;
  if (!PromptsToHost() && FUserDlg->SilentMode()) return;
  TProgressInfoRec rec;
  rec.piType = piClose;
  FUserDlg->ShowDlg(rec, false, 0);
}

void TZarnLogic::DlgBtnPressed(TQIVBtn Btn) {
  FBtnPressed = true;
  FPressedBtn = Btn;
  if (Btn == lbAbort) FAbortSource = AnswerSource();
  if (Btn == lbAbort && FDispenser) FDispenser->Cancel();
}

std::string TZarnLogic::CodeText(int Code, const TFormatArgs& Args) const {
  try {
    return GetCodeDescription(Code, 0, Args);
  } catch (const std::exception&) {
    return NoDescriptionText(Code);
  }
}

rUDCPMessage TZarnLogic::CodeUDCP(int Code, const TFormatArgs& Args) const {
  try {
    return GetUDCPMsgParm(Code, Args);
  } catch (const std::exception&) {
    return GetUDCPTextParm(NoDescriptionText(Code));
  }
}

bool TZarnLogic::PromptsToHost() const {
  std::lock_guard<std::mutex> lock(FInFlightLock);
  return !FInFlight.CommandFile.empty() && !FInFlight.Answered;
}

std::string TZarnLogic::AnswerSource() const {
  if (FTerminating) return "the program's end";
  if (FSettings->SilentMode() && !FInitialized) return "no one (silent start-up)";
  if (FSettings->SilentMode() && FUserDlg->SilentMode())
    return PromptsToHost() ? "the host" : "no one (silent mode, no host command waits), answered automatically";
  if (dynamic_cast<THeadlessPromptView*>(&FUserDlg->View())) return "no operator screen, answered automatically";
  return "the operator";
}

void TZarnLogic::CommTimeOut(bool& bAbort) {
  const TQIVBtn answer = ShowDlg(CodeUDCP(CODE_COMM_TIMEOUT), CodeText(CODE_COMM_TIMEOUT), CODE_COMM_TIMEOUT,
                                 lmtError, BTNS_ABORT_RETRY);
  bAbort = answer == lbAbort;
  const std::string by = AnswerSource();
  std::string caption = GetButtonCaption(answer);
  caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
  LogFmt(ltWarning, SOURCE, "Communication time-out: %s, answered by %s", {caption, by});
  if (bAbort) FAbortSource = by;
}

void TZarnLogic::doOnMessage(int Code, const TFormatArgs& Args) {
  if (FSettings->SilentMode()) throw EDispenserConfig(Code);
  ShowDlg(CodeUDCP(Code, Args), CodeText(Code, Args), Code, lmtError, BTNS_OK);
}

void TZarnLogic::ShowErrorDialog(const QivException& E) {
  ShowDlg(E.UDCPMsg(), E.Message(), E.ErrorCode(), lmtError, BTNS_OK);
}

void TZarnLogic::ApplicationException(const std::exception& E) { HandleException(E); }

void TZarnLogic::HandleException(const std::exception& E) {
  bool bCreated = false;
  try {
    if (!FResFile) {
      ExchangeFiles::Delete(FSettings->GetResultSignal());
      FResFile = std::make_unique<TZarnResultFile>(FSettings->GetResultFile(), FSettings->GetResultSignal());
      bCreated = true;
    }
    HandleExceptionInner(E);
  } catch (...) {
    // A failing dialog or log must not hide the handling of the first error.
  }
  if (bCreated) {
    if (FResultOwed) {
      // A result written here is as complete as one written at the end of a process.
      AddCanisterContents();
      CloseResultFile(false);
      FResultOwed = false;
    } else {
      // No command waits for it (its result is written, or there is none): a result file now
      // would be taken by a host for the command it sends next.
      FResFile.reset();
    }
  }
}

void TZarnLogic::HandleExceptionInner(const std::exception& E) {
  const bool bSilent = FSettings->SilentMode();
  const auto* q = dynamic_cast<const QivException*>(&E);
  // The result goes in before any dialog, so that a dialog that fails cannot lose it.
  if (q && IsExactly<EDispenserCommand>(E)) {
    LogFmt(ltError, SOURCE, "EDispenserCommand %d. Message: %s", {q->ErrorCode(), q->Message()});
    FResFile->SetResult(q->ErrorCode());
    FResFile->SetUDCPExtraInfo(q->UDCPMsg());
    if (!bSilent) ShowDlg(q->UDCPMsg(), q->Message(), q->ErrorCode(), lmtError, BTNS_OK);
  } else if (q && IsExactly<EDispenserAbort>(E)) {
    std::string msg = q->Message();
    if (Trim(msg).empty()) msg = "EMPTY:HandleExceptAbort";
    // Say who aborted when it was no operator.
    if (!FAbortSource.empty() && FAbortSource != "the operator") msg = "Aborted by " + FAbortSource + ".";
    FAbortSource.clear();
    Log(ltError, SOURCE, msg);
    FResFile->SetResult(RESULT_ABORTED);
  } else if (IsExactly<EHostCommunication>(E)) {
    std::string msg = E.what();
    if (Trim(msg).empty()) msg = "EMPTY:HandleHostCommError";
    Log(ltError, SOURCE, msg);
    FResFile->SetResult(E_ZARN_HOST_COMM_ERROR);
  } else if (q && (IsExactly<EZarnInterface>(E) || IsExactly<EZarnInterfaceSilent>(E))) {
    std::string msg = CodeText(E_ZARN_INTERFACE_ERROR) + "<brk>" + q->Message();
    if (Trim(msg).empty()) msg = "EMPTY:HandleExceptZarnInterface";
    Log(ltError, SOURCE, msg);
    FResFile->SetResult(q->ErrorCode());
    FResFile->SetUDCPExtraInfo(q->UDCPMsg());
    if (!bSilent) ShowDlg(q->UDCPMsg(), msg, q->ErrorCode(), lmtError, BTNS_OK);
  } else if (q && IsExactly<EDispenserNotStopCommand>(E)) {
    HandleNotStop(*q);
  } else {
    const int help = q ? q->HelpContext() : 0;
    LogFmt(ltError, SOURCE, "Exception %d. Message: %s", {help, std::string(E.what())});
    // Also in silent mode, and never 0: the host must not read a failure as success.
    FResFile->SetResult(help != 0 ? help : UNCODED_ERROR_RESULT);
    if (!bSilent) ShowDlg(GetUDCPTextParm(E.what()), E.what(), help, lmtError, BTNS_OK);
  }
}

void TZarnLogic::HandleNotStop(const QivException& E) {
  const int code = E.HelpContext();
  FResFile->SetResult(code);
  if (FDispenser) FDispenser->ReleaseInDispenseMode();
  LogFmt(ltError, SOURCE, "Exception %d. Message: %s", {code, E.Message()});
  const std::string sCmd = FirstCommandFile(FSettings->GetCommandFile());
  if (!sCmd.empty()) DeleteLogged(sCmd);
  TQIVBtn answer;
  bool bReleased = false;
  // The emergency switch needs a person at the machine: without a host command waiting, the
  // question stays with the operator also in silent mode.
  const bool bForce = !PromptsToHost();
  do {
    answer = ShowDlg(GetUDCPTextParm(NOTSTOP_TEXT), NOTSTOP_TEXT, code, lmtError, BTNS_ABORT_RETRY, 1, bForce);
    ShowProgress(CodeUDCP(P_RESOLVING_NOTSTOP), CodeText(P_RESOLVING_NOTSTOP), P_RESOLVING_NOTSTOP, lmtWarning, 0,
                 0, bForce);
    FLoop.Sleep(NOTSTOP_WAIT_MS);
    bReleased = FDispenser ? !FDispenser->CheckSensor(NOTSTOP_SENSOR_MASK) : true;
  } while (!bReleased && answer != lbAbort && !FTerminating);
  if (answer == lbAbort) {
    ShowDlg(GetUDCPTextParm(TERMINATE_TEXT), TERMINATE_TEXT, code, lmtWarning, BTNS_OK, 0, bForce);
    if (FOnTerminateApplication) FOnTerminateApplication();
  } else if (answer == lbRetry) {
    ShowProgress(CodeUDCP(P_STATUS_DISPENSER_RESET), CodeText(P_STATUS_DISPENSER_RESET), P_STATUS_DISPENSER_RESET,
                 lmtWarning, 0, 0, bForce);
    ResetDispenser();
    CloseProgressDlg();
  } else {
    throw std::runtime_error("undefined return state with NOT STOP.");
  }
}

// ---- maintenance without windows ------------------------------------------------------------------

void TZarnLogic::DoShowServiceWindow() {
  try {
    StartProcess(CAPTION_MAINTENANCE, true, true);
  } catch (const EDispenserCommand& e) {
    LogFmt(ltDebug, "ShowServiceWindow", "Error %s while starting Window.", {e.Message()});
  }
  FServiceWindow = true;
  const int level = std::clamp(static_cast<int>(FSettings->CurrentUserLevel()), 0, USER_LEVEL_COUNT - 1);
  LogFmt(ltDebug, SOURCE, "Show Zarn Window as %s.", {LevelNames[level]});
  try {
    FOperations->ShowConfigurationWindow();
  } catch (const EDispenserCommand& e) {
    HandleException(e);
  } catch (...) {
    FServiceWindow = false;
    StopProcess(true, true);
    throw;
  }
  FServiceWindow = false;
  StopProcess(true, true);
}

void TZarnLogic::DoDispenserReboot() {
  if (!FDispenser) return;
  const bool bSilent = FSettings->SilentMode();
  FUserDlg->SetSilentMode(false);
  StartProcess(CAPTION_REBOOT, true, true);
  RebootDispenser();
  StopProcess(true, true);
  FUserDlg->SetSilentMode(bSilent);
}

// ---- TZarnClassHelper ---------------------------------------------------------------------------

bool TZarnClassHelper::HandledDispenseException(const std::exception& E, bool& DispenseOK, bool& Cancel,
                                                TDispenseType aDispenseType) {
  Log(ltDebug, ClassName(), E.what());
  bool result = true;
  Cancel = false;
  DispenseOK = false;
  const auto* q = dynamic_cast<const QivException*>(&E);
  if (q && typeid(E) == typeid(EDispenserAbort)) {
    Cancel = true;
    DispenseOK = true;
    result = false;
  } else if (q && typeid(E) == typeid(EDispenserCommand)) {
    Log(ltError, ClassName() + ".HandledDispenseException", q->Message());
    const int code = q->ErrorCode();
    auto dlg = [&](TQIVBtns b, int def) { return FLogic->ShowDlg(q->UDCPMsg(), q->Message(), code, lmtError, b, def); };
    switch (code) {
      case 6:
        FLogic->ResetDispenser();
        DispenseOK = false;
        Cancel = dlg(BTNS_ABORT_RETRY, 1) == lbAbort;
        break;
      case 26:
      case 27:
      case 62:
        DispenseOK = true;
        if (aDispenseType == dtDispense) Cancel = dlg(BTNS_CANCEL_IGNORE, 0) == lbCancel;
        break;
      case 53: {
        DispenseOK = false;
        IZarnMachine* d = FLogic->Dispenser();
        while (d && !d->CanPlaced(TZarnLogic::CAN_PLACED_TRIES, TZarnLogic::CAN_PLACED_TIMEOUT_MS)) {
          const TQIVBtn ans = dlg(BTNS_ABORT_RETRY, 1);
          Cancel = ans == lbAbort;
          LogFmt(ltDebug, ClassName(), "result %d", {static_cast<int>(Cancel)});
          if (Cancel || FLogic->Terminating()) break;
        }
        break;
      }
      case 61:
        if (aDispenseType == dtDispense) {
          DispenseOK = false;
          Cancel = dlg(BTNS_CANCEL_RETRY, 0) == lbCancel;
        } else {
          DispenseOK = true;
        }
        break;
      default:
        DispenseOK = false;
        Cancel = false;
        result = false;
        break;
    }
  } else {
    result = false;
  }
  LogFmt(ltDebug, ClassName(), "result %d, Cancel %d, DispenseOK %d",
         {static_cast<int>(result), static_cast<int>(Cancel), static_cast<int>(DispenseOK)});
  return result;
}
