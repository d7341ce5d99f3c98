// The prompt dialog's logic: host message and reply files in both protocols, button rules,
// the headless answers, auto-close and the end of a wait when the program ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "EventLoop.h"
#include "IniFile.h"
#include "UserInteract.h"
#include "common/TempDir.h"

namespace {

// Each test gets a fresh temporary folder, a manual event loop and a dialog with a headless view.
class UserInteractTest : public ::testing::Test {
 protected:
  // Native mode uses Msg.dat and MsgReply.dat with empty signal names. UDCP mode adds msg.sig and
  // reply.sig. Silent mode makes the dialog go through these files instead of the view.
  void UseFiles(bool udcp) {
    const std::string d = tmp.Path() + "/";
    dlg.SetMsgFileName(d + (udcp ? "msg.dat" : "Msg.dat"));
    dlg.SetMsgReplyFileName(d + (udcp ? "reply.dat" : "MsgReply.dat"));
    dlg.SetMsgSignalFile(udcp ? d + "msg.sig" : "");
    dlg.SetMsgReplySignalFile(udcp ? d + "reply.sig" : "");
    dlg.SetSilentMode(true);
  }
  TProgressInfoRec Request(TProgressInfoType type, const std::string& text, int code, TQIVBtns buttons) {
    TProgressInfoRec r;
    r.piType = type;
    r.sMsg = text;
    // Narrowed to 16 bits; the codes used here fit.
    r.iMsgCode = static_cast<uint16_t>(code);
    r.Buttons = buttons;
    r.DlgType = lmtError;
    return r;
  }
  // Answers the question that is waiting at the host after delayMs of loop time.
  void ReplyAfter(int delayMs, const std::string& value, bool udcp) {
    // Shared so the timer callback can stop its own timer. Posting delays the start until ShowDlg
    // runs the loop.
    auto id = std::make_shared<int>(0);
    loop.Post([this, id, delayMs, value, udcp] {
      *id = loop.StartTimer(delayMs, [this, id, value, udcp] {
        loop.StopTimer(*id);
        // The reply file is written before the signal, so in UDCP mode the file is complete when
        // the signal appears.
        TTempDir::Write(dlg.MsgReplyFileName(), "[Reply]\r\nButton=" + value + "\r\n");
        if (udcp) TTempDir::Write(dlg.MsgReplySignalFile(), "\r\n");
      });
    });
  }
  void SetUp() override {
    // A question nobody answers must fail the test, not hang it.
    dlg.SetIsTerminating([this] { return loop.TickMs() > MAX_WAIT_MS; });
  }
  // Ten minutes of loop time, which the manual loop reaches without real waiting.
  static constexpr int64_t MAX_WAIT_MS = 600000;

  TTempDir tmp;
  TManualEventLoop loop;
  // Declared after tmp and loop. Members are built in declaration order, so the loop exists before
  // dlg is given it.
  TUserInteract dlg{loop, std::make_unique<THeadlessPromptView>()};
};

TEST_F(UserInteractTest, HostReplyValueGivesTheAnswer) {
  struct TCase {
    std::string value;
    TQIVBtn answer;
  } cases[] = {{"4", lbOK}, {"6", lbOK}, {"32", lbRetry}, {"1", lbYes}, {"0", lbAbort}, {"4096", lbAbort}, {"x", lbAbort}};
  for (bool udcp : {false, true}) {
    UseFiles(udcp);
    for (const TCase& c : cases) {
      TProgressInfoRec r = Request(piDlg, "Question", 11, BTNS_ABORT_RETRY);
      ReplyAfter(100, c.value, udcp);
      dlg.ShowDlg(r, false, 0);
      EXPECT_EQ(r.result, c.answer) << c.value << " udcp=" << udcp;
      // The reply is consumed: the signal in UDCP mode, the file in native mode.
      EXPECT_FALSE(TTempDir::Exists(udcp ? dlg.MsgReplySignalFile() : dlg.MsgReplyFileName()));
    }
  }
}

TEST_F(UserInteractTest, NativeMessageFileHasBreaksAndASignalBeside) {
  UseFiles(false);
  // Each line-break form, CRLF, LF and CR, becomes <brk> in the message file.
  TProgressInfoRec r = Request(piShow, "first line\r\nsecond\nthird\rfourth", 31102, BTNS_OK_ABORT);
  dlg.ShowDlg(r, false, 0);
  TIniFile m(dlg.MsgFileName());
  EXPECT_EQ(m.ReadString("Msg", "Msg", ""), "first line<brk>second<brk>third<brk>fourth");
  EXPECT_EQ(m.ReadInteger("Msg", "Code", 0), 31102);
  EXPECT_EQ(m.ReadInteger("Msg", "Buttons", 0), 20);
  EXPECT_EQ(m.ReadInteger("Msg", "DlgType", 0), 2);
  // No signal name is set in native mode, yet Msg.sig is written beside the message file.
  EXPECT_TRUE(TTempDir::Exists(tmp.File("Msg.sig")));
  EXPECT_TRUE(dlg.WaitingForHost());
}

TEST_F(UserInteractTest, UDCPMessageCarriesHostCodeAndParameters) {
  UseFiles(true);
  TProgressInfoRec r = Request(piShow, "translated text", 31025, BTNS_OK);
  r.UDCPMsg.sMsgOrig = "Config $1$ and $2$";
  r.UDCPMsg.sMsgParams = {"A", "B"};
  dlg.ShowDlg(r, false, 0);
  TIniFile m(dlg.MsgFileName());
  // The file carries the code from HostMessageCode and the untranslated text with its $n$
  // placeholders. MsgValues lists the parameters.
  EXPECT_EQ(m.ReadInteger("Msg", "Code", 0), 625);
  EXPECT_EQ(m.ReadString("Msg", "Msg", ""), "Config $1$ and $2$");
  EXPECT_EQ(m.ReadInteger("MsgValues", "Count", 0), 2);
  EXPECT_EQ(m.ReadString("MsgValues", "Parm1", ""), "A");
  EXPECT_EQ(m.ReadString("MsgValues", "Parm2", ""), "B");
  EXPECT_TRUE(TTempDir::Exists(dlg.MsgSignalFile()));
}

TEST_F(UserInteractTest, CloseRequestWritesTheEmptyMessage) {
  for (bool udcp : {false, true}) {
    UseFiles(udcp);
    TProgressInfoRec show = Request(piShow, "busy", 31111, BTNS_ABORT);
    dlg.ShowDlg(show, false, 0);
    TProgressInfoRec close = Request(piClose, "", 0, 0);
    dlg.ShowDlg(close, false, 0);
    // Closing writes DlgType -1 and no buttons in UDCP mode and leaves an empty message file in
    // native mode.
    if (udcp) {
      TIniFile m(dlg.MsgFileName());
      EXPECT_EQ(m.ReadInteger("Msg", "DlgType", 0), -1);
      EXPECT_EQ(m.ReadInteger("Msg", "Buttons", -1), 0);
    } else {
      EXPECT_EQ(std::filesystem::file_size(dlg.MsgFileName()), 0u);
    }
  }
}

TEST_F(UserInteractTest, ProgressButtonFromHostReachesItsCallback) {
  UseFiles(true);
  TQIVBtn pressed = lbYes;
  TProgressInfoRec r = Request(piShow, "dispensing", 31111, BTNS_ABORT);
  r.OnBtn = [&](TQIVBtn b) { pressed = b; };
  dlg.ShowDlg(r, false, 0);
  TTempDir::Write(dlg.MsgReplyFileName(), "[Reply]\r\nButton=16\r\n");
  TTempDir::Write(dlg.MsgReplySignalFile(), "\r\n");
  // Advancing loop time lets the dialog see the reply signal, and the host's button reaches OnBtn.
  loop.Advance(300);
  EXPECT_EQ(pressed, lbAbort);
}

TEST_F(UserInteractTest, WaitAtTheHostEndsWithAbortWhenTheProgramEnds) {
  UseFiles(false);
  bool ending = false;
  dlg.SetIsTerminating([&] { return ending; });
  auto id = std::make_shared<int>(0);
  // After 1000 ms of loop time the terminate check turns true, and the unanswered question ends
  // with Abort.
  loop.Post([&, id] { *id = loop.StartTimer(1000, [&, id] { ending = true; loop.StopTimer(*id); }); });
  TProgressInfoRec r = Request(piDlg, "Question", 0, BTNS_YES_NO);
  dlg.ShowDlg(r, false, 0);
  EXPECT_EQ(r.result, lbAbort);
}

TEST_F(UserInteractTest, HeadlessScreenAnswersTheSafeChoiceAtOnce) {
  struct TCase {
    TQIVBtns buttons;
    TQIVBtn answer;
  } cases[] = {{BTNS_YES_NO, lbNo}, {BTNS_OK_ABORT, lbAbort}, {BTNS_OK, lbAbort}, {BTNS_CANCEL_RETRY, lbCancel},
               {BTNS_CANCEL_IGNORE, lbCancel}};
  for (const TCase& c : cases) {
    TProgressInfoRec r = Request(piDlg, "Question", 0, c.buttons);
    const int64_t before = loop.TickMs();
    // The answer comes without any loop time passing: No, Abort or Cancel, depending on the
    // buttons offered.
    dlg.ShowDlg(r, false, 0);  // silent mode is off: the (absent) screen answers
    EXPECT_EQ(r.result, c.answer) << c.buttons;
    EXPECT_EQ(loop.TickMs(), before);
  }
}

TEST_F(UserInteractTest, ButtonRules) {
  // The second argument picks the default button; 5 is outside the two buttons of BTNS_YES_NO and
  // gives Abort.
  EXPECT_EQ(DefaultButton(BTNS_OK_ABORT, 1), lbAbort);
  EXPECT_EQ(DefaultButton(BTNS_OK_ABORT, 0), lbOK);
  EXPECT_EQ(DefaultButton(BTNS_YES_NO, 5), lbAbort);
  EXPECT_EQ(ButtonOrdinalsText(BTNS_OK_ABORT), "2, 4");
  EXPECT_EQ(GetButtonCaption(lbAbort), "&Abort");
  EXPECT_EQ(HostMessageCode(31025), 625);
  EXPECT_EQ(HostMessageCode(31102), 702);
  EXPECT_EQ(HostMessageCode(30004), 504);
  EXPECT_EQ(HostMessageCode(11), 11);
  TProgressInfoRec r = Request(piShow, "six", 0, Btns({lbYes, lbNo, lbOK, lbCancel, lbAbort, lbRetry}));
  // ShowDlg refuses a request that offers all six buttons with std::logic_error.
  EXPECT_THROW(dlg.ShowDlg(r, false, 0), std::logic_error);
}

TEST_F(UserInteractTest, AutoCloseReportsOKAndNeverOutlivesItsMessage) {
  UseFiles(true);
  int autoCloses = 0;
  dlg.SetOnAutoClose([&](TQIVBtn b) {
    EXPECT_EQ(b, lbOK);
    ++autoCloses;
  });
  TProgressInfoRec r = Request(piShow, "remove the can", 31102, BTNS_OK);
  // The last argument, 2, makes the message close within 2100 ms of loop time. Closing reports OK
  // once and writes the close message (DlgType -1).
  dlg.ShowDlg(r, false, 2);
  loop.Advance(2100);
  EXPECT_EQ(autoCloses, 1);
  EXPECT_EQ(TIniFile(dlg.MsgFileName()).ReadInteger("Msg", "DlgType", 0), -1);
  // A later message ends the auto-close of the earlier one.
  TProgressInfoRec first = Request(piShow, "first", 31102, BTNS_OK);
  dlg.ShowDlg(first, false, 2);
  TProgressInfoRec second = Request(piShow, "second", 31111, BTNS_ABORT);
  // The second message cancels the first one's auto-close. After 3000 ms the count is still 1 and
  // the file holds the second message.
  dlg.ShowDlg(second, false, 0);
  loop.Advance(3000);
  EXPECT_EQ(autoCloses, 1);
  EXPECT_EQ(TIniFile(dlg.MsgFileName()).ReadString("Msg", "Msg", ""), "");  // UDCP text is sMsgOrig (empty)
  EXPECT_EQ(TIniFile(dlg.MsgFileName()).ReadInteger("Msg", "Buttons", 0), BTNS_ABORT);
}

}  // namespace

namespace {
// The message files lie in the exchange folder: links there are replaced, never written through.
TEST_F(UserInteractTest, LinksUnderTheMessageNamesAreReplacedNotFollowed) {
  for (bool udcp : {false, true}) {
    UseFiles(udcp);
    TTempDir elsewhere;
    // In native mode the signal is Msg.sig beside the message file, which is the name the dialog
    // writes.
    const std::vector<std::string> names = {dlg.MsgFileName(), udcp ? dlg.MsgSignalFile() : tmp.File("Msg.sig")};
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string victim = elsewhere.File("victim" + std::to_string(i));
      TTempDir::Write(victim, "keep");
      std::filesystem::remove(names[i]);
      std::filesystem::create_symlink(victim, names[i]);
    }
    // Both show and close leave each link target holding "keep" and turn each name into a plain
    // file.
    for (TProgressInfoType type : {piShow, piClose}) {
      TProgressInfoRec r = Request(type, "text", 31102, BTNS_OK_ABORT);
      dlg.ShowDlg(r, false, 0);
      for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(TTempDir::Read(elsewhere.File("victim" + std::to_string(i))), "keep") << names[i];
        EXPECT_FALSE(std::filesystem::is_symlink(names[i])) << names[i];
      }
      // Relinked for the next request.
      for (size_t i = 0; i < names.size(); ++i) {
        std::filesystem::remove(names[i]);
        std::filesystem::create_symlink(elsewhere.File("victim" + std::to_string(i)), names[i]);
      }
    }
  }
}

// A reply larger than any reply can be is not read: it counts as no answer (abort).
TEST_F(UserInteractTest, OversizedOrLinkedReplyIsNotRead) {
  UseFiles(false);
  // Kind 0 is a reply padded to 2 MiB and kind 1 a link to a reply elsewhere. Both give Abort and
  // remove the reply name, while the link's target stays.
  for (int kind = 0; kind < 2; ++kind) {
    TProgressInfoRec r = Request(piDlg, "Question", 11, BTNS_OK_ABORT);
    auto id = std::make_shared<int>(0);
    TTempDir elsewhere;
    loop.Post([&, id] {
      *id = loop.StartTimer(100, [&, id] {
        loop.StopTimer(*id);
        if (kind == 0) {
          TTempDir::Write(dlg.MsgReplyFileName(), "[Reply]\r\nButton=4\r\n");
          // Written first and then padded, so the text starts valid but the file is far larger
          // than any reply.
          std::filesystem::resize_file(dlg.MsgReplyFileName(), 2 * 1024 * 1024);
        } else {
          TTempDir::Write(elsewhere.File("reply"), "[Reply]\r\nButton=4\r\n");
          std::filesystem::create_symlink(elsewhere.File("reply"), dlg.MsgReplyFileName());
        }
      });
    });
    dlg.ShowDlg(r, false, 0);
    EXPECT_EQ(r.result, lbAbort) << kind;
    EXPECT_FALSE(TTempDir::Exists(dlg.MsgReplyFileName()));
    if (kind == 1) {
      EXPECT_TRUE(TTempDir::Exists(elsewhere.File("reply")));
    }
  }
}
}  // namespace
