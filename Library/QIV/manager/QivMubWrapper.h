// The manager's side of the device library boundary: loads libmub.so, binds its eight
// exports by name, and runs text commands through it with result handling and polling.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "OrvaneTypes.h"

class TEventLoop;
class TMubWrapper;

// Observer of every command and answer that passes the channel.
using TExecuteCommandEvent = std::function<void(TMubWrapper& Sender, int nDispenser,
                                                const std::string& sCommand,
                                                const std::string& sResult)>;
// Asked when the controller does not answer in time; leaving Abort set aborts the
// command, clearing it makes the channel try again.
using TOnCommTimeOut = std::function<void(bool& Abort)>;

// Loads the library file it is given and wraps each export in a method.
class TMubWrapper {
 public:
  TMubWrapper(std::string sMubFile, std::string sRootDir);
  virtual ~TMubWrapper();
  TMubWrapper(const TMubWrapper&) = delete;
  TMubWrapper& operator=(const TMubWrapper&) = delete;

  // Loads the library and runs its Init; failures are EDispenserConfig with
  // E_MUB_INIT_EXCEPTION, the cause in the log. Does nothing when already initialised.
  void Initialize();
  // Frees the library; afterwards nothing is bound and the wrapper is not initialised.
  void UnloadMub();

  int RegisterDispenser(const std::string& sDispenserFile);
  // Leaves both the wrapper's and the caller's id at 0.
  void UnregisterDispenser(int& iDispenserID);
  // One raw exchange: the library's answer, copied at once.
  std::string ExecuteCommand(int iDispenserID, const std::string& sCmd);
  int ShowServiceWindow(int iDispenserID, int nUserLevel);

  bool Initialized() const { return m_Initialized; }
  bool Loaded() const { return LibHandle != nullptr; }
  int DispenserID() const { return m_DispenserID; }
  int MubVersion() const { return m_MubVersion; }
  const std::string& MubFile() const { return m_MubFile; }
  const std::string& RootDir() const { return m_RootDir; }

  const TExecuteCommandEvent& onExecuteCommand() const { return FOnExecuteCommand; }
  void SetOnExecuteCommand(TExecuteCommandEvent handler) { FOnExecuteCommand = std::move(handler); }

 protected:
  void LoadMub();
  [[noreturn]] void HandleMubRegisterDispenserResult(int anError, const std::string& aFile);
  void ExecuteEvent(int nDispenser, const std::string& sCommand, const std::string& sResult);
  void CheckDispenserID(int iDispenserID) const;

  void* LibHandle = nullptr;  // nullptr while no library is loaded
  int m_DispenserID = 0;
  bool m_Initialized = false;
  std::string m_RootDir;
  std::string m_MubFile;
  int m_MubVersion = 0;
  TMubGetVersion m_MubGetVersion = nullptr;
  TMubInit m_MubInit = nullptr;
  TMubRegisterDispenser m_MubRegisterDispenser = nullptr;
  TMubUnregisterDispenser m_MubUnregisterDispenser = nullptr;
  TMubExecute m_MubExecute = nullptr;
  TMubShowServiceWindow m_MubShowServiceWindow = nullptr;
  TMubGetErrorDescription m_MubGetErrorDescription = nullptr;
  TMubGetErrorFilename m_MubGetErrorFilename = nullptr;
  TExecuteCommandEvent FOnExecuteCommand;
};

// Splits the library's answers and turns their result codes into errors; runs the
// loop that sends a command and polls the status until the machine is done.
class TMubCommunication : public TMubWrapper {
 public:
  // The processing loop gives up after this many seconds.
  static constexpr int C_CommTimeOut = 120;
  // Pause between two status polls of the processing loop.
  static constexpr int C_StatusPollMs = 25;

  TMubCommunication(std::string sMubFile, std::string sRootDir, TEventLoop& loop);

  // One exchange: fills LastCommand, LastResult and Params; no result handling.
  void ExecuteDispenser(int id, const std::string& sCmd);
  // One exchange with result handling: true when the command is done, false while the
  // machine is still working; errors are raised as the QivException family.
  bool ExecuteDispenserHandled(int id, const std::string& sCmd);
  // Sends the command once and polls the status until it is done (120 s at most).
  void ExecuteProcessCommand(int id, const std::string& sCmd);
  // Raises EDispenserAbort with P_USER_ABORTED (and clears the flag) when an abort was asked.
  void CheckAbort();

  // Takes the next "|"-separated field off the front of line (trimmed; empty reads "0").
  static std::string GetToken(std::string& line);

  int LastCommand() const { return FLastCommand; }
  int LastResult() const { return FLastResult; }
  const std::vector<std::string>& Params() const { return FParams; }
  bool Abort() const { return FAbort; }
  void SetAbort(bool value) { FAbort = value; }
  bool Processing() const { return FProcessing; }
  const TOnCommTimeOut& OnCommTimeOut() const { return FOnCommTimeOut; }
  void SetOnCommTimeOut(TOnCommTimeOut handler) { FOnCommTimeOut = std::move(handler); }
  TEventLoop& EventLoop() const { return FLoop; }

 private:
  TEventLoop& FLoop;
  int FLastCommand = 0;
  int FLastResult = 0;
  std::vector<std::string> FParams;
  bool FAbort = false;
  bool FProcessing = false;
  TOnCommTimeOut FOnCommTimeOut;
  bool FFirstTry = true;
};
