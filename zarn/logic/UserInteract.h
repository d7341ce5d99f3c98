// The prompt dialog without its window: every prompt and progress message of the manager goes
// through TUserInteract, which shows it on an IPromptView or, in silent mode, hands it to the
// host as a message file and waits for the host's reply file.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "PromptTypes.h"

class TEventLoop;

// The screen half of the dialog. A window (later a Qt widget) implements it; a press of one of
// its buttons is reported through the callback given with the request.
class IPromptView {
 public:
  using TPressEvent = std::function<void(TQIVBtn Btn)>;
  virtual ~IPromptView() = default;
  // Shows a piShow or piDlg request (replacing the one shown).
  virtual void Present(const TProgressInfoRec& Request, TPressEvent OnPress) = 0;
  // A piClose request: the message goes away (a window hides itself a moment later).
  virtual void Remove() = 0;
  // A modal question was answered: hide at once.
  virtual void Hide() = 0;
  // Called while a modal question waits.
  virtual void BringToFront() {}
  virtual void SetCaption(const std::string& /*sCaption*/) {}
  // Where the window goes (from the settings); -1 centres it on the screen in that direction.
  virtual void SetDisplayPosition(int /*Left*/, int /*Top*/) {}
};

// The answer given for an operator's question when there is no screen: the abort choice when
// offered, else cancel, else no; otherwise lbAbort, as for a dialog that cannot be shown.
TQIVBtn SafeDefaultAnswer(TQIVBtns Buttons);

// The view of a program without windows: progress messages are only logged, and a modal
// question is answered at once with SafeDefaultAnswer (logged as well).
class THeadlessPromptView : public IPromptView {
 public:
  void Present(const TProgressInfoRec& Request, TPressEvent OnPress) override;
  void Remove() override {}
  void Hide() override {}
};

class TUserInteract {
 public:
  // Pass between two looks for the host's reply.
  static constexpr int CHECK_RESULT_INTERVAL_MS = 250;
  // Pass of the modal wait.
  static constexpr int MODAL_WAIT_STEP_MS = 50;
  // Pause after a UDCP message signal was written.
  static constexpr int SIGNAL_PAUSE_MS = 100;
  // A file that will not go away is given up after this many deletes (the host holds it).
  static constexpr int DELETE_RETRIES = 50;

  TUserInteract(TEventLoop& Loop, std::unique_ptr<IPromptView> View);
  ~TUserInteract();
  TUserInteract(const TUserInteract&) = delete;
  TUserInteract& operator=(const TUserInteract&) = delete;

  // The one entry point. For piDlg it returns with ProgressInfo.result set to the answer.
  void ShowDlg(TProgressInfoRec& ProgressInfo, bool bForceInSilent, int iAutoClose);

  // A button of the view or the host's reply.
  void ButtonPressed(TQIVBtn Btn);

  bool SilentMode() const { return FSilentMode; }
  void SetSilentMode(bool Value);
  const std::string& MsgFileName() const { return FMsgFileName; }
  void SetMsgFileName(const std::string& s) { FMsgFileName = s; }
  const std::string& MsgSignalFile() const { return FMsgSignalFile; }
  void SetMsgSignalFile(const std::string& s) { FMsgSignalFile = s; }
  const std::string& MsgReplyFileName() const { return FMsgReplyFileName; }
  void SetMsgReplyFileName(const std::string& s) { FMsgReplyFileName = s; }
  const std::string& MsgReplySignalFile() const { return FMsgReplySignalFile; }
  void SetMsgReplySignalFile(const std::string& s) { FMsgReplySignalFile = s; }
  const std::string& TmpMsgFileName() const { return FTmpMsgFileName; }
  void SetTmpMsgFileName(const std::string& s) { FTmpMsgFileName = s; }
  unsigned TimeOut() const { return FTimeOut; }
  void SetTimeOut(unsigned v) { FTimeOut = v; }
  bool Clicked() const { return FClicked; }
  const std::string& CaptionText() const { return FCaptionText; }
  void SetCaptionText(const std::string& sCaption);
  const TProgressInfoRec& ProgressInfo() const { return FProgressInfo; }
  bool WaitingForHost() const { return FCheckResultTimer != 0; }
  IPromptView& View() const { return *FView; }

  // True once the program is ending: a waiting question then returns with lbAbort.
  void SetIsTerminating(std::function<bool()> f) { FIsTerminating = std::move(f); }
  // The auto-close of a progress message reports lbOK here (the main window's SetBtnPressed).
  void SetOnAutoClose(std::function<void(TQIVBtn)> f) { FOnAutoClose = std::move(f); }

  // The message file as the host reads it: the text with CR LF, LF and CR as "<brk>".
  static std::string HostText(const std::string& sText);

 private:
  bool UDCPMessages() const { return !FMsgSignalFile.empty(); }
  bool UDCPReplies() const { return !FMsgReplySignalFile.empty(); }
  void WriteMessageFile();
  void WriteSignal();
  void RemoveReply();
  void CheckResult();
  void StopCheckResult();
  void StartAutoClose(int iAutoClose);
  void StopAutoClose();
  void OnAutoCloseTimer();
  bool Terminating() const { return FIsTerminating && FIsTerminating(); }
  static void DeleteUntilGone(const std::string& sFile);

  TEventLoop& FLoop;
  std::unique_ptr<IPromptView> FView;
  bool FClicked = false;
  bool FSilentMode = false;
  std::string FTmpMsgFileName;
  std::string FMsgReplyFileName;
  std::string FMsgReplySignalFile;
  std::string FMsgFileName;
  std::string FMsgSignalFile;
  unsigned FTimeOut = 10;
  std::string FCaptionText;
  std::string FLastCaptionText;
  TProgressInfoRec FProgressInfo;
  int FCheckResultTimer = 0;
  int FSelfCloseTimer = 0;
  std::function<bool()> FIsTerminating;
  std::function<void(TQIVBtn)> FOnAutoClose;
};
