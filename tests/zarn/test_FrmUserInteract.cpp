// The prompt dialog's window on the offscreen platform: each message type with its icon and
// caption, the button sets with their order and default, the keyboard, the modal wait through
// TUserInteract on the Qt event loop, hiding after a removed message, the place on the screen
// and the host relay of silent mode. Every case saves a screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "FrmUserInteract.h"
#include "QtEventLoop.h"
#include "UserInteract.h"
#include "WindowTest.h"
#include "common/TempDir.h"

namespace {

// Longest wait, in milliseconds, for the window to hide after a removed message.
constexpr int WAIT_MS = 5000;

// One keyboard scenario: message type, button set and default index sent in, the captions and
// default button expected, the key pressed and the answer it must give.
struct TPromptCase {
  const char* name;
  TQIVMessageType type;
  TQIVBtns buttons;
  int defIndex;
  std::vector<const char*> captions;  // left to right
  TQIVBtn defaultButton;              // answered by Return
  Qt::Key key;                        // the key the operator presses
  TQIVBtn answer;
};

// Return answers the default button; Escape gives Cancel or Abort where offered, and No in the
// last case, where neither is offered.
const TPromptCase PROMPT_CASES[] = {
    {"prompt_information_ok", lmtInformation, BTNS_OK, 0, {"&OK"}, lbOK, Qt::Key_Return, lbOK},
    {"prompt_confirmation_ok_abort", lmtConfirmation, BTNS_OK_ABORT, 1, {"&OK", "&Abort"}, lbAbort, Qt::Key_Return,
     lbAbort},
    {"prompt_warning_abort_retry", lmtWarning, BTNS_ABORT_RETRY, 1, {"&Abort", "&Retry"}, lbRetry, Qt::Key_Return,
     lbRetry},
    {"prompt_error_cancel_ignore", lmtError, BTNS_CANCEL_IGNORE, 0, {"&Cancel", "Ignore"}, lbCancel, Qt::Key_Escape,
     lbCancel},
    {"prompt_confirmation_yes_no", lmtConfirmation, BTNS_YES_NO, 0, {"&Yes", "&No"}, lbYes, Qt::Key_Return, lbYes},
    {"prompt_error_cancel_retry", lmtError, BTNS_CANCEL_RETRY, 1, {"&Cancel", "&Retry"}, lbRetry, Qt::Key_Return,
     lbRetry},
    {"prompt_unspecified_abort", lmtUnspecified, BTNS_ABORT, 0, {"&Abort"}, lbAbort, Qt::Key_Escape, lbAbort},
    // A default index past the offered buttons makes Abort the default: none of these is marked.
    {"prompt_warning_default_out_of_range", lmtWarning, BTNS_YES_NO, 5, {"&Yes", "&No"}, lbAbort, Qt::Key_Escape,
     lbNo},
};

class FrmUserInteractTest : public ::testing::Test {
 protected:
  // TestApp comes first so that the application exists before any widget. The window is kept as a
  // raw pointer because its unique_ptr is handed to dlg.
  void SetUp() override {
    TestApp();
    loop = std::make_unique<TQtEventLoop>();
    auto view = std::make_unique<TFrmUserInteract>("Zarn");
    window = view.get();
    dlg = std::make_unique<TUserInteract>(*loop, std::move(view));
  }
  // Reset in the reverse order of SetUp: the dialog, built on the loop, goes before the loop.
  void TearDown() override {
    dlg.reset();
    loop.reset();
  }
  // Builds a request with only the fields the tests vary. A code of 0 gives an error caption of
  // "Error" with no number.
  TProgressInfoRec Request(TProgressInfoType type, TQIVMessageType msgType, TQIVBtns buttons, int defIndex,
                           const std::string& text, uint16_t code = 0) {
    TProgressInfoRec r;
    r.piType = type;
    r.DlgType = msgType;
    r.Buttons = buttons;
    r.DefBtnIndex = defIndex;
    r.sMsg = text;
    r.iMsgCode = code;
    return r;
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> out;
    for (QPushButton* b : window->Buttons()) out.push_back(b->text().toStdString());
    return out;
  }

  std::unique_ptr<TQtEventLoop> loop;
  std::unique_ptr<TUserInteract> dlg;
  TFrmUserInteract* window = nullptr;
};

TEST_F(FrmUserInteractTest, EachTypeAndButtonSetAsksAndAnswersByKeyboard) {
  for (const TPromptCase& c : PROMPT_CASES) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> seen;
    bool defaultOk = false, iconOk = false, errorOk = false;
    // The operator's check returns false until the window is visible with buttons. Then it records
    // captions, default, icon and caption, saves a screenshot and presses the key; returning true
    // ends it.
    TOperator op([&] {
      if (!window->isVisible() || window->Buttons().empty()) return false;
      seen = Captions();
      QPushButton* def = window->Button(c.defaultButton);
      // If the expected default is not among the buttons shown, no button may be default.
      defaultOk = def ? def->isDefault() : true;
      for (QPushButton* b : window->Buttons())
        if (b != def && b->isDefault()) defaultOk = false;
      iconOk = window->IconShown() == (c.type != lmtUnspecified);
      // Only errors show the code in the caption, as "Error 31025"; other types keep the title
      // "Zarn".
      errorOk = window->ErrorShown() == (c.type == lmtError) &&
                window->CaptionText() == (c.type == lmtError ? "Error 31025" : "Zarn");
      SaveScreenshot(*window, c.name);
      QTest::keyClick(window, c.key);
      return true;
    });
    TProgressInfoRec r = Request(piDlg, c.type, c.buttons, c.defIndex,
                                 "Place the can under the nozzle.<BRK>Recipe: Sky Blue RAL 5015", 31025);
    // Blocks until the key answers; the answer is then read from r.result.
    dlg->ShowDlg(r, false, 0);
    ASSERT_TRUE(op.Done());
    EXPECT_EQ(r.result, c.answer);
    EXPECT_EQ(seen, std::vector<std::string>(c.captions.begin(), c.captions.end()));
    EXPECT_TRUE(defaultOk);
    EXPECT_TRUE(iconOk);
    EXPECT_TRUE(errorOk);
    EXPECT_FALSE(window->isVisible()) << "an answered question hides at once";
  }
}

TEST_F(FrmUserInteractTest, TextBreaksAndErrorCaptionComeAndGo) {
  window->SetCaption("Processing...");
  // "<brk>" in any case becomes a line break.
  window->Present(Request(piShow, lmtError, BTNS_OK, 0, "Line one<brk>line two<Brk>three", 31025), {});
  EXPECT_EQ(window->MessageText().toStdString(), "Line one\nline two\nthree");
  EXPECT_EQ(window->CaptionText().toStdString(), "Error 31025");
  SaveScreenshot(*window, "prompt_error_caption");
  window->Present(Request(piShow, lmtError, BTNS_OK, 0, "Without a code"), {});
  EXPECT_EQ(window->CaptionText().toStdString(), "Error");
  window->Present(Request(piShow, lmtWarning, BTNS_OK, 0, "A warning"), {});
  // A non-error message restores the caption set by SetCaption.
  EXPECT_EQ(window->CaptionText().toStdString(), "Processing...");
  EXPECT_FALSE(window->ErrorShown());
}

TEST_F(FrmUserInteractTest, LongMessageScrollsAndCaptionDefaultsToTheTitle) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "Line " + std::to_string(i) + " of a long message<brk>";
  window->Present(Request(piShow, lmtInformation, BTNS_OK_ABORT, 1, text), {});
  EXPECT_EQ(window->CaptionText().toStdString(), "Zarn");
  // Lets the layout settle before the scroll bar is checked.
  QCoreApplication::processEvents();
  auto* box = window->findChild<QScrollArea*>("ScrollBox1");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->verticalScrollBar()->isVisible()) << "a long message scrolls";
  SaveScreenshot(*window, "prompt_long_message");
  window->Hide();
}

TEST_F(FrmUserInteractTest, MoreThanFiveButtonsIsRefused) {
  // Six buttons, one more than the window takes.
  TProgressInfoRec r = Request(piShow, lmtInformation, Btns({lbYes, lbNo, lbOK, lbCancel, lbAbort, lbRetry}), 0, "x");
  EXPECT_THROW(dlg->ShowDlg(r, false, 0), std::logic_error);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(FrmUserInteractTest, ProgressAbortReachesTheCallerAndDisablesTheButton) {
  TQIVBtn pressed = lbYes;
  int presses = 0;
  TProgressInfoRec r = Request(piShow, lmtInformation, BTNS_ABORT, 0, "Dispensing KX 12.5 mL");
  r.OnBtn = [&](TQIVBtn b) {
    pressed = b;
    ++presses;
  };
  dlg->ShowDlg(r, false, 0);
  ASSERT_TRUE(window->isVisible());
  QPushButton* abort = window->Button(lbAbort);
  ASSERT_NE(abort, nullptr);
  // The second condition covers a platform with no focus widget at all.
  EXPECT_TRUE(abort->hasFocus() || !QApplication::focusWidget()) << "the default button of a progress has the focus";
  SaveScreenshot(*window, "prompt_progress_abort");
  QTest::mouseClick(abort, Qt::LeftButton);
  EXPECT_EQ(pressed, lbAbort);
  EXPECT_EQ(presses, 1);
  // The button is disabled after one press, so the second click below does not reach OnBtn.
  EXPECT_FALSE(abort->isEnabled());
  QTest::mouseClick(abort, Qt::LeftButton);
  EXPECT_EQ(presses, 1) << "a pressed button reports once";
}

TEST_F(FrmUserInteractTest, RemovedMessageHidesAfterATickUnlessANewOneCame) {
  TProgressInfoRec show = Request(piShow, lmtInformation, 0, 0, "Moving the table");
  TProgressInfoRec close = Request(piClose, lmtUnspecified, 0, 0, "");
  // Show, remove, then show again before the hide tick.
  dlg->ShowDlg(show, false, 0);
  dlg->ShowDlg(close, false, 0);
  dlg->ShowDlg(show, false, 0);
  // Waits one and a half hide delays: the second show cancelled the pending hide.
  loop->Sleep(TFrmUserInteract::HIDE_DELAY_MS * 3 / 2);
  EXPECT_TRUE(window->isVisible()) << "a message shown before the tick stays";
  dlg->ShowDlg(close, false, 0);
  EXPECT_TRUE(window->isVisible()) << "hidden only at the tick";
  // The second removal hides the window within WAIT_MS and clears its buttons.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, WAIT_MS));
  EXPECT_TRUE(window->Buttons().empty());
}

TEST_F(FrmUserInteractTest, PositionOffEveryScreenIsMovedOntoTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  window->SetDisplayPosition(screen.right() + 2000, screen.bottom() + 2000);
  window->Present(Request(piShow, lmtInformation, BTNS_OK, 0, "Off screen"), {});
  EXPECT_TRUE(screen.contains(window->geometry())) << "at " << window->x() << "," << window->y();
  window->Hide();
  // (-1, -1) asks for the centre of the screen.
  window->SetDisplayPosition(-1, -1);
  window->Present(Request(piShow, lmtInformation, BTNS_OK, 0, "Centred"), {});
  EXPECT_NEAR(window->geometry().center().x(), screen.center().x(), 2);
  EXPECT_NEAR(window->geometry().center().y(), screen.center().y(), 2);
  window->Hide();
  window->SetDisplayPosition(10, 20);
  window->Present(Request(piShow, lmtInformation, BTNS_OK, 0, "Placed"), {});
  EXPECT_EQ(window->pos(), QPoint(10, 20));
  window->Hide();
}

// Worked numbers for a 393 by 222 window: at (1800, 100) it shows 120 pixels on the first screen
// and 273 on the second, so it moves to the second screen's left edge, 1920. Off every screen it
// goes to the primary's bottom right, 1920-393 = 1527 and 1080-222 = 858. Hanging off the second
// screen it comes back to 3200-393 = 2807 and 1024-222 = 802.
TEST(FrmUserInteractPlacing, PlaceOnScreenKeepsWhatFitsAndMovesTheRest) {
  const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  const QSize size(393, 222);
  struct {
    QPoint wanted, expected;
  } cases[] = {
      {{100, 100}, {100, 100}},                   // on the primary screen
      {{2000, 500}, {2000, 500}},                 // on the second screen
      {{1800, 100}, {1920, 100}},                 // across both: onto the one showing most
      {{5000, 5000}, {1527, 858}},                // off every screen
      {{-400, -300}, {0, 0}},                     // left above the screens
      {{3100, 900}, {2807, 802}},                 // hanging off the second screen
  };
  for (const auto& c : cases)
    EXPECT_EQ(TFrmUserInteract::PlaceOnScreen(QRect(c.wanted, size), screens), c.expected)
        << c.wanted.x() << "," << c.wanted.y();
}

TEST_F(FrmUserInteractTest, SilentModeHandsTheMessageToTheHostAndShowsNothing) {
  TTempDir tmp;
  // Both exchange files are placed in a temporary folder so the host messages can be read back.
  dlg->SetMsgFileName(tmp.File("Msg.dat"));
  dlg->SetMsgReplyFileName(tmp.File("MsgReply.dat"));
  dlg->SetSilentMode(true);
  TProgressInfoRec r = Request(piShow, lmtInformation, BTNS_ABORT, 0, "Dispensing");
  dlg->ShowDlg(r, false, 0);
  EXPECT_FALSE(window->isVisible());
  // Silent mode writes the message to Msg.dat and leaves a Msg.sig file beside it.
  EXPECT_NE(TTempDir::Read(tmp.File("Msg.dat")).find("Msg=Dispensing"), std::string::npos);
  EXPECT_TRUE(TTempDir::Exists(tmp.File("Msg.sig")));
  // A forced message is shown on the screen even in silent mode.
  dlg->ShowDlg(r, true, 0);
  EXPECT_TRUE(window->isVisible());
  window->Hide();
}

// ---- above a modal window -------------------------------------------------------------------------

// A question raised while another window runs modally (the configuration window, a details
// window) is answered with a real click through the prompt's window, and the window below
// stays alive: its timers run during the wait.
TEST_F(FrmUserInteractTest, QuestionAboveARunningModalWindowIsAnsweredByAClick) {
  QDialog config;
  config.setObjectName("ModalBelow");
  config.resize(600, 400);
  auto* field = new QLineEdit(&config);
  TProgressInfoRec r = Request(piDlg, lmtConfirmation, Btns({lbOK, lbCancel}), 0, "No scale attached.<brk>Weigh manual?");
  // Counts the lower window's timer ticks to prove that it keeps running during the wait.
  int ticks = 0;
  QTimer belowTimer;
  QObject::connect(&belowTimer, &QTimer::timeout, [&] { ++ticks; });
  bool asked = false, modalAbove = false, fieldBlocked = false;
  int ticksBefore = 0;
  // The question comes from a timer while the dialog runs, as a host command's does.
  QTimer::singleShot(50, [&] {
    belowTimer.start(20);
    // Waits for a tick after the first sighting of the question, so a running timer is shown, not
    // assumed.
    TOperator op([&] {
      if (!window->isVisible() || !window->Button(lbOK)) return false;
      if (ticksBefore == 0) {
        ticksBefore = ticks;
        return false;
      }
      if (ticks <= ticksBefore) return false;
      modalAbove = QApplication::activeModalWidget() == window;
      // Laid out as always, also with its new parent.
      for (QPushButton* b : window->Buttons()) EXPECT_GE(b->width(), 100) << b->text().toStdString();
      // The window below gets no clicks while the question waits.
      OperatorClick(field);
      fieldBlocked = !field->hasFocus();
      SaveScreenshot(*window, "prompt_above_modal_window");
      OperatorClick(window->Button(lbOK));
      return true;
    });
    dlg->ShowDlg(r, false, 0);
    asked = true;
    // Once the question is answered, the timer stops and the lower dialog is accepted, so
    // config.exec below returns.
    belowTimer.stop();
    config.accept();
  });
  config.exec();
  EXPECT_TRUE(asked);
  EXPECT_EQ(r.result, lbOK);
  EXPECT_TRUE(modalAbove);
  EXPECT_TRUE(fieldBlocked);
  EXPECT_GT(ticks, ticksBefore) << "timers run while the question waits";
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->parentWidget(), nullptr) << "the prompt is its own window again";
  // Afterwards, with no modal window, a question is answered by keyboard as before.
  TOperator op([&] {
    if (!window->isVisible() || !window->Button(lbNo)) return false;
    OperatorKey(window, Qt::Key_Escape);
    return true;
  });
  TProgressInfoRec q = Request(piDlg, lmtConfirmation, BTNS_YES_NO, 0, "Empty the canister?");
  dlg->ShowDlg(q, false, 0);
  EXPECT_EQ(q.result, lbNo);
}

// A progress message shown above a modal window survives that window's end: it is neither
// deleted with it nor left blocked, and its Abort still reaches the caller.
TEST_F(FrmUserInteractTest, ProgressAboveAModalWindowOutlivesThatWindow) {
  TQIVBtn pressed = lbYes;
  TProgressInfoRec r = Request(piShow, lmtInformation, BTNS_ABORT, 0, "Cleaning nozzles");
  r.OnBtn = [&](TQIVBtn b) { pressed = b; };
  // Runs twice: once with the lower window rejected before it is destroyed, and once destroyed
  // while still shown.
  for (bool destroyWhileShown : {false, true}) {
    SCOPED_TRACE(destroyWhileShown ? "destroyed while shown" : "closed, then destroyed");
    auto details = std::make_unique<QDialog>();
    details->setWindowModality(Qt::ApplicationModal);
    details->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(details.get()));
    // While shown, the prompt is reparented to the modal window and becomes the active modal
    // widget itself.
    dlg->ShowDlg(r, false, 0);
    EXPECT_EQ(window->parentWidget(), details.get());
    EXPECT_EQ(QApplication::activeModalWidget(), window);
    if (!destroyWhileShown) details->reject();
    details.reset();
    // After the lower window is gone, the prompt stays visible and has no parent.
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), nullptr);
  }
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->parentWidget(), nullptr);
  // The Abort set up before the loop still reaches OnBtn after both lower windows are gone.
  OperatorClick(window->Button(lbAbort));
  EXPECT_EQ(pressed, lbAbort);
  window->Hide();
}

TEST_F(FrmUserInteractTest, ThreeLineMessageShowsNoScrollBar) {
  window->Present(Request(piShow, lmtConfirmation, BTNS_OK_ABORT, 1,
                          "Nozzle cleaning for 15 seconds.<brk>Place the cleaning cup.<brk>Press OK to start."),
                  {});
  // Lets the layout settle before the scroll bar and the label sizes are checked.
  QCoreApplication::processEvents();
  auto* box = window->findChild<QScrollArea*>("ScrollBox1");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->verticalScrollBar()->isVisible()) << "three lines fit";
  auto* label = window->findChild<QLabel*>("lblMessage");
  ASSERT_NE(label, nullptr);
  EXPECT_LE(label->height(), box->viewport()->height());
  EXPECT_EQ(label->width(), box->viewport()->width()) << "a text that fits takes the whole width";
  SaveScreenshot(*window, "prompt_three_lines");
  window->Hide();
}

}  // namespace
