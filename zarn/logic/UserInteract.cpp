// The prompt dialog's logic: request bookkeeping, the modal wait, auto-close and the message
// and reply files of silent mode.
#include "UserInteract.h"

#include <stdexcept>

#include "EventLoop.h"
#include "ExchangeFiles.h"
#include "IniFile.h"
#include "PathUtils.h"
#include "QivLogFunctions.h"

namespace {
const char* const SOURCE = "TUserInteract";
const char* const SEC_MSG = "Msg";
const char* const SEC_MSG_VALUES = "MsgValues";
const char* const SEC_REPLY = "Reply";
const char* const KEY_BUTTON = "Button";
// Extension that turns the message file's name into the native signal file's name in WriteSignal.
const char* const SIGNAL_EXT = ".sig";

// GetButtonCaption indexes this table directly by button ordinal, so its order must follow the
// TQIVBtn ordinals up to QIVBTN_LAST.
const char* const BUTTON_CAPTIONS[QIVBTN_LAST + 1] = {"&Yes",   "&No", "&OK",       "&Cancel",    "&Abort", "&Retry",
                                                      "Ignore", "All", "No to ALL", "Yes to All", "Help"};

// Both helpers pass straight to ExchangeFiles; no caller in this file uses RemoveFile's result,
// and DeleteUntilGone checks for the file itself.
bool RemoveFile(const std::string& sFile) { return ExchangeFiles::Delete(sFile); }
void WriteTextFile(const std::string& sFile, const std::string& sText) { ExchangeFiles::WriteText(sFile, sText); }
}  // namespace

// ---- button helpers -----------------------------------------------------------------------

std::string GetButtonCaption(TQIVBtn Btn) {
  // An ordinal outside the table gives an empty caption instead of reading past the array.
  if (Btn < QIVBTN_FIRST || Btn > QIVBTN_LAST) return "";
  return BUTTON_CAPTIONS[Btn];
}

// The offered buttons come in ascending ordinal order, and the helpers that pick by position rely
// on this order.
std::vector<TQIVBtn> OfferedButtons(TQIVBtns Buttons) {
  std::vector<TQIVBtn> out;
  for (int i = QIVBTN_FIRST; i <= QIVBTN_LAST; ++i)
    if (HasBtn(Buttons, static_cast<TQIVBtn>(i))) out.push_back(static_cast<TQIVBtn>(i));
  return out;
}

// DefBtnIndex counts only the offered buttons: with three offered, index 2 picks the highest of
// them, and index 3 or -1 falls back to lbAbort.
TQIVBtn DefaultButton(TQIVBtns Buttons, int DefBtnIndex) {
  const std::vector<TQIVBtn> offered = OfferedButtons(Buttons);
  if (DefBtnIndex >= 0 && DefBtnIndex < static_cast<int>(offered.size())) return offered[DefBtnIndex];
  return lbAbort;
}

std::string ButtonOrdinalsText(TQIVBtns Buttons) {
  std::string s;
  for (TQIVBtn b : OfferedButtons(Buttons)) {
    if (!s.empty()) s += ", ";
    s += std::to_string(static_cast<int>(b));
  }
  return s;
}

// A host value names the button of its highest set bit, because the shift leaves exactly 1 only
// when n is that bit's position. Example: 6 (binary 110) shifted by 2 gives 1, so button 2 is
// chosen and the lower bit is ignored. Zero, a negative value or a highest bit outside the button
// range gives false.
bool ButtonFromHostValue(int Value, TQIVBtn& Btn) {
  if (Value <= 0) return false;
  for (int n = QIVBTN_FIRST; n <= QIVBTN_LAST; ++n)
    if ((static_cast<unsigned>(Value) >> n) == 1u) {
      Btn = static_cast<TQIVBtn>(n);
      return true;
    }
  return false;
}

// Codes in three bands are folded by their last two digits: 30012 becomes 512, 31005 becomes 605
// and 31150 becomes 750. Any other code passes unchanged.
int HostMessageCode(int Code) {
  if (Code >= 30001 && Code <= 30999) return 500 + Code % 100;
  if (Code >= 31001 && Code <= 31099) return 600 + Code % 100;
  if (Code >= 31101 && Code <= 31199) return 700 + Code % 100;
  return Code;
}

TQIVBtn SafeDefaultAnswer(TQIVBtns Buttons) {
  for (TQIVBtn b : {lbAbort, lbCancel, lbNo})
    if (HasBtn(Buttons, b)) return b;
  return lbAbort;
}

// OnPress runs before Present returns, so ShowDlg's wait loop finds FClicked already set and never
// sleeps.
void THeadlessPromptView::Present(const TProgressInfoRec& Request, TPressEvent OnPress) {
  if (Request.piType != piDlg) {
    LogFmt(ltDebug, "THeadlessPromptView", "No screen for message %d: %s", {static_cast<int>(Request.iMsgCode), Request.sMsg});
    return;
  }
  const TQIVBtn answer = SafeDefaultAnswer(Request.Buttons);
  LogFmt(ltWarning, "THeadlessPromptView", "No operator screen: question %d \"%s\" answered with %s",
         {static_cast<int>(Request.iMsgCode), Request.sMsg, GetButtonCaption(answer)});
  if (OnPress) OnPress(answer);
}

// ---- TUserInteract ------------------------------------------------------------------------

TUserInteract::TUserInteract(TEventLoop& Loop, std::unique_ptr<IPromptView> View)
    : FLoop(Loop), FView(View ? std::move(View) : std::make_unique<THeadlessPromptView>()) {}

// Both timers' callbacks capture this, so they are stopped here.
TUserInteract::~TUserInteract() {
  StopCheckResult();
  StopAutoClose();
}

void TUserInteract::SetSilentMode(bool Value) {
  FSilentMode = Value;
  if (Value) Log(ltDebug, SOURCE, "SilentMode");
}

void TUserInteract::SetCaptionText(const std::string& sCaption) {
  FLastCaptionText = FCaptionText;
  FCaptionText = sCaption;
  FView->SetCaption(sCaption);
}

// CR LF counts as one break and a lone CR or LF as one each: "a\r\nb\nc" becomes "a<brk>b<brk>c",
// while "\n\r" gives two breaks.
std::string TUserInteract::HostText(const std::string& sText) {
  std::string out;
  for (size_t i = 0; i < sText.size(); ++i) {
    const char c = sText[i];
    if (c == '\r' && i + 1 < sText.size() && sText[i + 1] == '\n') {
      out += "<brk>";
      ++i;
    } else if (c == '\r' || c == '\n') {
      out += "<brk>";
    } else {
      out += c;
    }
  }
  return out;
}

void TUserInteract::ShowDlg(TProgressInfoRec& ProgressInfo, bool bForceInSilent, int iAutoClose) {
  FLoop.ProcessMessages();
  LogFmt(ltDebug, SOURCE, "Message: %s, buttons: %s", {ProgressInfo.sMsg, ButtonOrdinalsText(ProgressInfo.Buttons)});
  // The check comes before any state changes, so a rejected request leaves the previous one in
  // place.
  if (static_cast<int>(OfferedButtons(ProgressInfo.Buttons).size()) > MAX_DIALOG_BUTTONS)
    throw std::logic_error("To Many buttons with Msg " + ProgressInfo.sMsg);
  // A new request ends the auto-close of the previous one: it must not take this one away.
  StopAutoClose();
  FProgressInfo = ProgressInfo;
  if (FProgressInfo.piType != piClose)
    LogFmt(ltDebug, SOURCE, "Message Code: %d, Msg: %s ", {static_cast<int>(FProgressInfo.iMsgCode), FProgressInfo.sMsg});
  // The answer starts as lbAbort and stays so unless a press arrives.
  FProgressInfo.result = lbAbort;

  // bForceInSilent puts the request on the view even in silent mode; otherwise silent mode hands
  // it to the host as a message file.
  const bool bOnScreen = !FSilentMode || bForceInSilent;
  if (bOnScreen) {
    if (FProgressInfo.piType == piClose) {
      FView->Remove();
    } else {
      Log(ltDebug, SOURCE, FProgressInfo.piType == piShow ? "Create Show" : "Create Dlg");
      // FClicked is cleared before Present because a view may answer synchronously from inside it.
      FClicked = false;
      FView->Present(FProgressInfo, [this](TQIVBtn b) { ButtonPressed(b); });
    }
  } else {
    WriteMessageFile();
  }

  if (FProgressInfo.piType == piDlg) {
    // This runs on every way out of the wait, also when Sleep or a callback throws. It hides the
    // view if the view was used, and the caller always gets the final FProgressInfo with its
    // result.
    struct TCopyBack {
      TUserInteract& Self;
      TProgressInfoRec& Caller;
      bool OnScreen;
      ~TCopyBack() {
        if (OnScreen) Self.FView->Hide();
        Caller = Self.FProgressInfo;
      }
    } copyBack{*this, ProgressInfo, bOnScreen};
    // The loop ends through ButtonPressed, which comes from the view's callback or from
    // CheckResult on the host's reply, or when the terminating check turns true.
    while (!Terminating() && !FClicked) {
      if (bOnScreen) FView->BringToFront();
      FLoop.Sleep(MODAL_WAIT_STEP_MS);
    }
    // A wait ended by termination answers lbAbort.
    if (!FClicked) FProgressInfo.result = lbAbort;
    else LogFmt(ltDebug, SOURCE, "Button Pressed %d", {static_cast<int>(FProgressInfo.result)});
  } else if (FProgressInfo.piType == piShow && HasBtn(FProgressInfo.Buttons, lbOK) && iAutoClose > 0) {
    // Only a piShow that offers OK and has a positive delay closes itself; a piDlg never does.
    StartAutoClose(iAutoClose);
  }
}

// The answer is stored for every request, but a press on a piClose request neither ends a wait nor
// reaches OnBtn.
void TUserInteract::ButtonPressed(TQIVBtn Btn) {
  FProgressInfo.result = Btn;
  if (FProgressInfo.piType == piClose) return;
  FClicked = true;
  if (FProgressInfo.OnBtn) FProgressInfo.OnBtn(Btn);
}

// ---- auto-close -----------------------------------------------------------------------------

void TUserInteract::StartAutoClose(int iAutoClose) {
  StopAutoClose();
  // iAutoClose is in seconds: a value of 5 starts a 5000 ms timer.
  FSelfCloseTimer = FLoop.StartTimer(iAutoClose * 1000, [this] { OnAutoCloseTimer(); });
}

void TUserInteract::StopAutoClose() {
  if (FSelfCloseTimer) FLoop.StopTimer(FSelfCloseTimer);
  FSelfCloseTimer = 0;
}

// The timer is stopped first so it fires only once. The owner hears lbOK before the close request,
// which goes through ShowDlg like any other and so also reaches the host's files in silent mode.
void TUserInteract::OnAutoCloseTimer() {
  StopAutoClose();
  if (FOnAutoClose) FOnAutoClose(lbOK);
  TProgressInfoRec close;
  close.piType = piClose;
  ShowDlg(close, false, 0);
}

// ---- host files -----------------------------------------------------------------------------

void TUserInteract::DeleteUntilGone(const std::string& sFile) {
  // After DELETE_RETRIES tries the method gives up without a signal, and callers go on to write
  // the file regardless.
  if (sFile.empty()) return;
  for (int i = 0; i < DELETE_RETRIES && ExchangeFiles::Exists(sFile); ++i) RemoveFile(sFile);
}

void TUserInteract::RemoveReply() {
  // In UDCP reply mode only the reply signal is removed and the reply file stays; without the
  // signal, CheckResult does not take the reply.
  if (UDCPReplies()) RemoveFile(FMsgReplySignalFile);
  else if (!FMsgReplyFileName.empty()) RemoveFile(FMsgReplyFileName);
}

void TUserInteract::WriteMessageFile() {
  if (FMsgFileName.empty()) return;
  // Cleared before the new message is written, so an earlier reply is not read as its answer.
  RemoveReply();
  try {
    // A close request leaves an empty text file, or in UDCP message mode a cancel-previous entry,
    // and starts no reply check.
    if (FProgressInfo.piType == piClose) {
      Log(ltDebug, SOURCE, "Create empty file");
      DeleteUntilGone(FMsgFileName);
      if (UDCPMessages()) {
        TMemIniFile ini(FMsgFileName, ilExchange);
        ini.WriteInteger(SEC_MSG, "Code", FProgressInfo.iMsgCode);
        ini.WriteInteger(SEC_MSG, "DlgType", lmtCancelPreviousMessage);
        ini.WriteString(SEC_MSG, "Msg", "");
        ini.WriteInteger(SEC_MSG, "Buttons", 0);
        ini.UpdateFile();
      } else {
        WriteTextFile(FMsgFileName, "");
      }
    } else {
      // A new message starts a new wait for the host, so an earlier click no longer counts.
      FClicked = false;
      // UDCP hosts get the original text, whose values follow in MsgValues; other hosts get the
      // finished text.
      const std::string text = HostText(UDCPMessages() ? FProgressInfo.UDCPMsg.sMsgOrig : FProgressInfo.sMsg);
      DeleteUntilGone(FMsgFileName);
      TMemIniFile ini(FMsgFileName, ilExchange);
      ini.WriteInteger(SEC_MSG, "DlgType", FProgressInfo.DlgType);
      ini.WriteString(SEC_MSG, "Msg", text);
      ini.WriteInteger(SEC_MSG, "Code", FProgressInfo.iMsgCode);
      ini.WriteInteger(SEC_MSG, "Buttons", FProgressInfo.Buttons);
      if (UDCPMessages()) {
        // This overwrites the Code written above with the host's numbering, so 30012 becomes 512.
        ini.WriteInteger(SEC_MSG, "Code", HostMessageCode(FProgressInfo.iMsgCode));
        const auto& params = FProgressInfo.UDCPMsg.sMsgParams;
        ini.WriteInteger(SEC_MSG_VALUES, "Count", static_cast<int>(params.size()));
        // Values are numbered from 1: three parameters give Count=3 and Parm1 to Parm3.
        for (size_t i = 0; i < params.size(); ++i) ini.WriteString(SEC_MSG_VALUES, "Parm" + std::to_string(i + 1), params[i]);
      }
      ini.UpdateFile();
      // Only one reply check runs at a time, and CheckResult stops it once the reply is found.
      if (FCheckResultTimer == 0)
        FCheckResultTimer = FLoop.StartTimer(CHECK_RESULT_INTERVAL_MS, [this] { CheckResult(); });
    }
  } catch (const std::exception& e) {
    // The host may hold the file; the prompt then simply waits.
    LogFmt(ltDebug, SOURCE, "Message file not written: %s", {e.what()});
  }
  // The signal is written even when writing the message file failed, and for close requests as
  // well.
  WriteSignal();
}

void TUserInteract::WriteSignal() {
  // The UDCP signal is recreated and followed by a pause of SIGNAL_PAUSE_MS; the native signal
  // sits next to the message file with the .sig extension.
  if (UDCPMessages()) {
    DeleteUntilGone(FMsgSignalFile);
    WriteTextFile(FMsgSignalFile, "\r\n");
    FLoop.Sleep(SIGNAL_PAUSE_MS);
  } else {
    WriteTextFile(ChangeFileExt(FMsgFileName, SIGNAL_EXT), "\r\n");
  }
}

void TUserInteract::StopCheckResult() {
  if (FCheckResultTimer) FLoop.StopTimer(FCheckResultTimer);
  FCheckResultTimer = 0;
}

void TUserInteract::CheckResult() {
  // Until the reply exists, and in UDCP mode also its signal, each tick returns and waits for the
  // next.
  if (!ExchangeFiles::Exists(FMsgReplyFileName)) return;
  if (UDCPReplies() && !ExchangeFiles::Exists(FMsgReplySignalFile)) return;
  Log(ltDebug, SOURCE, "Reply file found");
  StopCheckResult();

  // A reply that is no plain file (a link, a folder) or is larger than any reply can be is not
  // read: it counts as unreadable.
  std::string sValue = "?";
  const int64_t size = ExchangeFiles::PlainFileSize(FMsgReplyFileName);
  if (size >= 0 && size <= ExchangeFiles::MAX_FILE_SIZE) {
    TMemIniFile ini(FMsgReplyFileName, ilExchange);
    // A reply without the Button key reads as "0" and ends as an invalid button.
    sValue = ini.ReadString(SEC_REPLY, KEY_BUTTON, "0");
  }
  // Only the file that announced the reply is deleted: the signal in UDCP mode, the reply itself
  // otherwise.
  if (UDCPReplies()) {
    Log(ltDebug, SOURCE, "Delete reply signal file: " + FMsgReplySignalFile);
    RemoveFile(FMsgReplySignalFile);
  } else {
    Log(ltDebug, SOURCE, "Delete reply file: " + FMsgReplyFileName);
    RemoveFile(FMsgReplyFileName);
  }

  // Every outcome presses a button, so the wait always ends; unreadable, zero or unmatched values
  // answer lbAbort.
  TQIVBtn answer = lbAbort;
  int value = 0;
  if (!IniTextToInt(sValue, value)) {
    LogFmt(ltDebug, SOURCE, "Invalid host result: %s", {sValue});
  } else if (value == 0) {
    LogFmt(ltDebug, SOURCE, "Invalid Button %d from Host", {value});
  } else if (ButtonFromHostValue(value, answer)) {
    LogFmt(ltDebug, SOURCE, "Host result %d", {static_cast<int>(answer)});
  } else {
    LogFmt(ltDebug, SOURCE, "Invalid host result: %d", {value});
    answer = lbAbort;
  }
  ButtonPressed(answer);
}
