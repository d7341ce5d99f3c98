// The device library's windows under the offscreen platform on the scripted simulated
// controller: the service window's pages and levels, Apply and the backup on closing, a silent
// controller, the position window during a table move and the emergency-stop window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QStatusBar>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "Dispenser.h"
#include "EventLoop.h"
#include "FDispenserWindows.h"
#include "FNotStop.h"
#include "FPCSAckForm.h"
#include "Mub/MubLibrary.h"
#include "Mub/ScriptedChannel.h"
#include "ORVANE_PROTOCOL.h"
#include "QivAscii.h"
#include "QivParameter.h"
#include "ServiceFrm.h"
#include "QivLogDlg.h"
#include "SimpleSplashFrm.h"
#include "WindowTest.h"
#include "uOneTimeLogin.h"

namespace {

// SATURDAY is the manual clock's start value for every test, and STARTUP_MS is the clock time
// advanced after registering so the dispenser's start-up has run before a test looks at it. Each
// feature constant has one bit set (1 << 16 and 1 << 22), so a parameter text that gives entry 110
// one of them starts the scripted controller with that bit alone.
constexpr double SATURDAY = 46004.5;
constexpr int STARTUP_MS = 3100;
constexpr int FEATURE_PCS = 65536, FEATURE_STOP_SWITCH = 4194304;
// Indexed like ShowPage's page and sub arguments, and used only to name the screenshots. Page 1 is
// the one with the eight sub pages.
const char* const PAGE_NAMES[] = {"general", "dcb", "maintenance", "diagnostics"};
const char* const SUB_NAMES[] = {"general", "scale", "table", "sensors", "pumps", "canisters", "autotasks", "features"};

// Saves the widget's picture under the build's screenshots folder. A failed ASSERT here returns
// only from this helper, so the calling test records the failure and goes on.
void Screenshot(QWidget& w, const std::string& name) {
  const std::string folder = MubBinaryDir() + "/screenshots";
  std::filesystem::create_directories(folder);
  // Runs pending layout and paint events, so the grab shows the widget as the last call left it.
  QApplication::processEvents();
  ASSERT_TRUE(w.grab().save(QString::fromStdString(folder + "/" + name + ".png")));
}

class ServiceFrmTest : public ::testing::Test {
 protected:
  // The dispenser on the scripted controller; par: the controller's parameters to start with.
  void Start(const std::string& config = "[MUB]\r\nComport=0\r\n", const std::string& par = {}) {
    // The par text must be on disk before the channel factory runs, because each TScriptedChannel
    // it makes reads sim.par.
    if (!par.empty()) TTempDir::Write(root.File("sim.par"), par);
    loop = std::make_unique<TManualEventLoop>(SATURDAY);
    registry = std::make_unique<TDispensers>(loop.get());
    auto windows = std::make_unique<TQtDispenserWindows>(*loop);
    qtWindows = windows.get();
    registry->SetWindows(std::move(windows));
    // The factory runs while the dispenser is added, and keeps the newest channel in scripted so
    // tests can script replies or set faults.
    registry->SetChannelFactory([this](int, const std::string&) {
      auto channel = std::make_unique<TScriptedChannel>(*loop, root.File("sim.par"));
      scripted = channel.get();
      return channel;
    });
    // Init has to succeed before the config is written and the dispenser is added from it.
    ASSERT_EQ(registry->Init(root.Path()), 0);
    root.Config("demo.ini", config);
    dispenser = &registry->DispenserByID(registry->AddDispenserByConfig("demo.ini"));
    // Lets the start-up run on the manual clock before any window is opened.
    loop->Advance(STARTUP_MS);
  }
  // Sets the level before Initialise and calls FirstActivation after show. Every test gets its
  // window through this one sequence.
  std::unique_ptr<TFrmService> Open(int level) {
    auto form = std::make_unique<TFrmService>(*dispenser, *loop);
    form->SetUserLevel(level);
    form->Initialise();
    form->show();
    form->FirstActivation();
    return form;
  }
  int32_t Controller(int id, int index = 0) {
    // Starts at -1, so a value the command leaves unset reads as -1 rather than as a real value.
    int32_t value = -1;
    dispenser->Client()->CmdGetParameter(id, index, value);
    return value;
  }
  // Clears the queued answers, which outlive a single form. The registry goes before the loop
  // because it holds a raw pointer to it.
  void TearDown() override {
    TFrmService::SetNextAnswers({});
    registry.reset();
    loop.reset();
  }

  TMubRoot root;
  std::unique_ptr<TManualEventLoop> loop;
  std::unique_ptr<TDispensers> registry;
  // Not owning: SetWindows moves the windows object into the registry.
  TQtDispenserWindows* qtWindows = nullptr;
  TDispenser* dispenser = nullptr;
  // Not owning, and null until the factory has made a channel.
  TScriptedChannel* scripted = nullptr;
};

TEST_F(ServiceFrmTest, EveryPageAtTheHighestLevel) {
  Start();
  auto form = Open(ulDeveloper);
  EXPECT_EQ(form->windowTitle(), "demo Service Window");
  EXPECT_EQ(form->StatusText(1), QString("Level: ") + LevelNames[ulDeveloper]);
  // Only page 1 has sub pages, so every other page gets a single picture.
  for (int page = 0; page < 4; ++page) {
    form->ShowPage(page);
    if (page != 1) {
      Screenshot(*form, std::string("service_") + PAGE_NAMES[page]);
      continue;
    }
    for (int sub = 0; sub < 8; ++sub) {
      form->ShowPage(1, sub);
      Screenshot(*form, std::string("service_dcb_") + SUB_NAMES[sub]);
    }
  }
  form->ShowPage(1, 0);
  EXPECT_TRUE(form->SubPages()->isVisible());
  // Reads the edit bound to the table speed parameter. Its text must match what the controller
  // returns, and at this level it must be writable.
  auto* speed = qobject_cast<QLineEdit*>(form->BoundControl(PAR_TABLE_HIGHSPEED_PCT));
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->text().toInt(), Controller(PAR_TABLE_HIGHSPEED_PCT));
  EXPECT_FALSE(speed->isReadOnly());
  // Sensors are live: the simulated board's sensor word.
  form->ShowPage(1, 3);
  form->RedrawSensorState();
  EXPECT_NE(form->SensorState(0)->text(), "???");
  EXPECT_EQ(form->Grid(0)->columnCount(), DEMO_PUMP_COUNT + 1);
}

TEST_F(ServiceFrmTest, TheOperatorSeesLessAndChangesLess) {
  Start();
  // Level 0 is shown as the operator level, as the next check proves.
  auto form = Open(0);
  EXPECT_EQ(form->StatusText(1), QString("Level: ") + LevelNames[ulOperator]);
  form->ShowPage(2);
  Screenshot(*form, "service_operator_maintenance");
  for (QPushButton* b : form->findChildren<QPushButton*>()) {
    if (b->text() == "Middle") {
      EXPECT_FALSE(b->isEnabled()) << "valves need level 3";
    }
    if (b->text() == "Reset (Soft)") {
      EXPECT_TRUE(b->isEnabled());
    }
  }
  form->ShowPage(1, 0);
  auto* speed = qobject_cast<QLineEdit*>(form->BoundControl(PAR_TABLE_HIGHSPEED_PCT));
  EXPECT_TRUE(speed->isReadOnly());
  form->ShowPage(1, 7);
  Screenshot(*form, "service_operator_features");
  for (QCheckBox* box : form->findChildren<QCheckBox*>())
    if (box->text().startsWith("Disable") || box->text().startsWith("Enable") || box->text().startsWith("Position")) {
      EXPECT_FALSE(box->isEnabled()) << box->text().toStdString();
    }
}

TEST_F(ServiceFrmTest, TypedChangeIsAppliedAndBackedUpOnClosing) {
  Start();
  auto form = Open(ulOrvaneService);
  form->ShowPage(1, 2);
  auto* speed = qobject_cast<QLineEdit*>(form->BoundControl(PAR_TABLE_HIGHSPEED_PCT));
  ASSERT_NE(speed, nullptr);
  const int before = Controller(PAR_TABLE_HIGHSPEED_PCT);
  // Picks a value that is sure to differ from the current one, so the Apply has something to send.
  const int wanted = before == 120 ? 121 : 120;
  // Out of range first: shown red, refused on Apply, nothing sent.
  speed->selectAll();
  // 999 is outside the parameter's range. The edit turns bold and red, yet Apply stays enabled and
  // the refusal only comes when Apply is clicked.
  QTest::keyClicks(speed, "999");
  EXPECT_TRUE(speed->font().bold());
  EXPECT_EQ(speed->palette().color(QPalette::Text), QColor(Qt::red));
  EXPECT_TRUE(form->ApplyButton()->isEnabled());
  Screenshot(*form, "service_dcb_table_out_of_range");
  // Queues the answer for the message box that Apply raises, so the test never blocks on a dialog.
  TFrmService::SetNextAnswers({QMessageBox::Ok});
  form->ApplyClicked();
  EXPECT_EQ(Controller(PAR_TABLE_HIGHSPEED_PCT), before);
  // A value in range, confirmed.
  speed->selectAll();
  QTest::keyClicks(speed, QString::number(wanted));
  EXPECT_EQ(speed->palette().color(QPalette::Text), QColor(Qt::blue));
  TFrmService::SetNextAnswers({QMessageBox::Yes});
  form->ApplyClicked();
  EXPECT_EQ(Controller(PAR_TABLE_HIGHSPEED_PCT), wanted);
  EXPECT_FALSE(speed->font().bold());
  // The backup file does not exist after Apply; only CloseClicked writes it.
  EXPECT_FALSE(root.Exists("dispensers/demo.par"));
  form->CloseClicked();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(form->StatusText(0), "Backup DCB parameters finished.");
  EXPECT_TRUE(Contains(root.Read("dispensers/demo.par"), "73|0|" + std::to_string(wanted)));
}

TEST_F(ServiceFrmTest, GridRowCopiedAndAppliedWithYesToAll) {
  Start();
  auto form = Open(ulExternalService);
  // Row 3 column 1 is the first canister's stir time, which parameter 89 holds at index 1.
  form->ShowPage(1, 5);  // canisters: stir time is row 3
  QTableWidget* grid = form->Grid(1);
  grid->setCurrentCell(3, 1);
  grid->item(3, 1)->setText("77");
  // The grid's first action copies the current cell across its row. One YesToAll answer then
  // writes all the copies, checked at canisters 1, 2 and the last.
  QAction* copy = grid->actions().value(0);
  ASSERT_NE(copy, nullptr);
  copy->trigger();
  EXPECT_TRUE(form->ApplyButton()->isEnabled());
  Screenshot(*form, "service_dcb_canisters_row_copied");
  TFrmService::SetNextAnswers({QMessageBox::YesToAll});
  form->ApplyClicked();
  for (int canister : {1, 2, DEMO_CANISTER_COUNT}) EXPECT_EQ(Controller(89, canister), 77) << canister;
  EXPECT_FALSE(form->ApplyButton()->isEnabled());
}

// The level changes through the manager's login dialog: the one-time key in its caption, the
// response codes for that key, and the access codes of the installation's settings.
TEST_F(ServiceFrmTest, DoubleClickOnTheStatusBarChangesTheLevel) {
  // The installation's settings give ExternalService the code 2468, which replaces the built-in
  // external service code.
  std::filesystem::create_directories(root.File("Zarn"));
  TTempDir::Write(root.File("Zarn/zarn.ini"), "[AccessCodes]\nExternalService=2468\n");
  Start();
  auto form = Open(ulOperator);
  QString caption;
  // The password is a function so that it is worked out only while the dialog is open. The
  // one-time response depends on the key the dialog shows.
  auto login = [&](const std::function<std::string()>& password) {
    // TOperator's callback returns false until the login dialog is the visible modal widget. It
    // then types, takes the picture and clicks OK, and Done reports whether that happened.
    TOperator op([&] {
      auto* dialog = qobject_cast<TQivLoginDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return false;
      caption = dialog->windowTitle();
      OperatorType(dialog, QString::fromStdString(password()));
      Screenshot(*dialog, "service_login");
      OperatorClick(dialog->OkButton());
      return true;
    });
    // The login dialog opens only on a double click on the status bar.
    OperatorDoubleClick(form->findChild<QStatusBar*>());
    EXPECT_TRUE(op.Done());
  };
  login([] { return "1111"; });  // wrong code: the level stays
  EXPECT_EQ(form->StatusText(1), QString("Level: ") + LevelNames[ulOperator]);
  EXPECT_TRUE(caption.startsWith("Login (Key: ")) << caption.toStdString();
  login([] { return ACCESS_CODE_EXTERNAL_SERVICE; });  // replaced in the settings: no longer a code
  EXPECT_EQ(form->StatusText(1), QString("Level: ") + LevelNames[ulOperator]);
  login([] { return "2468"; });
  EXPECT_EQ(form->StatusText(1), QString("Level: ") + LevelNames[ulExternalService]);
  auto* speed = qobject_cast<QLineEdit*>(form->BoundControl(PAR_TABLE_HIGHSPEED_PCT));
  EXPECT_TRUE(speed->isReadOnly());  // level 3 parameter: writable from level 4
  auto* stirTime = form->Grid(1)->item(3, 1);
  EXPECT_TRUE(stirTime->flags() & Qt::ItemIsEditable);
  // The one-time response for the key in the caption gives its level.
  login([] {
    const TOneTimeLogin& otl = TOneTimeLogin::theInstance();
    return std::to_string(TOneTimeLogin::ResponseCode(otl.CustomerKey(), ulOrvaneService, ONE_TIME_SECRET_DEFAULT));
  });
  EXPECT_EQ(form->StatusText(1), QString("Level: ") + LevelNames[ulOrvaneService]);
  EXPECT_NE(caption.indexOf(QString::number(TOneTimeLogin::theInstance().CustomerKey())), -1);
}

// Queued Cancel keeps the form open with the edit pending. Queued No closes it, sends nothing and
// leaves no backup.
TEST_F(ServiceFrmTest, PendingChangeOnClosingCanBeKeptOrDropped) {
  Start();
  auto form = Open(ulOrvaneService);
  auto* speed = qobject_cast<QLineEdit*>(form->BoundControl(PAR_TABLE_HIGHSPEED_PCT));
  const int before = Controller(PAR_TABLE_HIGHSPEED_PCT);
  speed->selectAll();
  QTest::keyClicks(speed, QString::number(before == 100 ? 101 : 100));
  TFrmService::SetNextAnswers({QMessageBox::Cancel});
  form->CloseClicked();
  EXPECT_TRUE(form->isVisible());
  TFrmService::SetNextAnswers({QMessageBox::No});
  form->CloseClicked();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Controller(PAR_TABLE_HIGHSPEED_PCT), before);
  EXPECT_FALSE(root.Exists("dispensers/demo.par"));
}

TEST_F(ServiceFrmTest, SilentControllerKeepsTheWindowUsable) {
  Start();
  // Faults are set before Open, so the window never gets an answer. The sub pages stay hidden and
  // the help label reports the lost link.
  scripted->Controller().SetFaults(TQivDemoFaults{true});
  auto form = Open(ulOrvaneService);
  form->ShowPage(1);
  EXPECT_FALSE(form->SubPages()->isVisibleTo(form.get()));
  EXPECT_EQ(form->HelpLabel()->text(), "Er is geen communicatie met de dispenser.");
  Screenshot(*form, "service_dcb_no_communication");
  form->CloseClicked();
  EXPECT_FALSE(form->isVisible());
}

TEST_F(ServiceFrmTest, ControllerFallsSilentWhileTheWindowIsOpen) {
  Start();
  auto form = Open(ulOrvaneService);
  form->ShowPage(1, 2);
  auto* speed = qobject_cast<QLineEdit*>(form->BoundControl(PAR_TABLE_HIGHSPEED_PCT));
  speed->selectAll();
  QTest::keyClicks(speed, "101");
  scripted->Controller().SetFaults(TQivDemoFaults{true});
  // The sensor page reports the lost link on its next tick.
  form->ShowPage(1, 3);
  QElapsedTimer waited;
  waited.start();
  // The sensor page polls on a real Qt timer. The loop processes events for at most 3000 ms of
  // wall time until the status line changes.
  while (form->StatusText(0) != "No communication with dispenser." && waited.elapsed() < 3000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(form->StatusText(0), "No communication with dispenser.");
  Screenshot(*form, "service_dcb_sensors_link_lost");
  // A write that gets no answer stays pending; closing without saving still works.
  TFrmService::SetNextAnswers({QMessageBox::Yes});
  // The write gets no answer, so Apply stays enabled and the edit stays bold.
  form->ApplyClicked();
  EXPECT_TRUE(form->ApplyButton()->isEnabled());
  EXPECT_TRUE(speed->font().bold());
  TFrmService::SetNextAnswers({QMessageBox::No});
  form->CloseClicked();
  EXPECT_FALSE(form->isVisible());
  // Destroying the form gives the autotasks back, and that has to end even though the controller
  // is silent.
  form.reset();  // gives the autotasks back: ends although nothing answers
}

TEST_F(ServiceFrmTest, TableMoveShowsThePositionWindowUntilTheMoveEnds) {
  Start("[MUB]\r\nComport=0\r\nSHOW_PCS=1\r\n",
        "41|0|77\r\n42|0|68\r\n43|0|10700\r\n52|0|18\r\n59|0|18\r\n80|0|18\r\n110|0|" + std::to_string(FEATURE_PCS) +
            "\r\n");
  ASSERT_TRUE(dispenser->HasPCS());
  bool seen = false;
  // Execute below blocks in the position window's modal loop. Qt timers still fire there, and each
  // tick moves the manual clock 250 ms. Without that the simulated move would never end and
  // Execute would never return.
  QTimer watch;
  // Runs inside the window's modal loop: looks at it once and lets the simulated move go on.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* pcs = qobject_cast<TFormPCSAck*>(QApplication::activeModalWidget())) {
      if (!seen) Screenshot(*pcs, "position_window");
      seen = true;
    }
    loop->Advance(250);
  });
  watch.start(20);
  // Only the reply's exact text is checked.
  const std::string answer = dispenser->Execute("7|0|5|0|0");
  watch.stop();
  EXPECT_TRUE(seen);
  EXPECT_EQ(answer, "7|0");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ServiceFrmTest, StopSwitchShowsTheEmergencyWindow) {
  Start("[MUB]\r\nComport=0\r\n", "41|0|77\r\n42|0|68\r\n59|0|18\r\n80|0|18\r\n110|0|" +
                                       std::to_string(FEATURE_STOP_SWITCH) + "\r\n");
  ASSERT_TRUE(dispenser->HasNotStop());
  EXPECT_EQ(qtWindows->NotStopForm(), nullptr);
  // Both the stroke and the following status check answer E_STOP_SWITCH. That makes the dispense
  // report the stop and opens the emergency window, which does not exist before this point.
  scripted->script[CMD_DISPENSE_STROKE] = {E_STOP_SWITCH};
  scripted->script[CMD_GET_STATUS] = {E_STOP_SWITCH};
  EXPECT_EQ(dispenser->Execute("16|1|100|1|1|0|0"), "16|64");
  TFormNotStop* warning = qtWindows->NotStopForm();
  ASSERT_NE(warning, nullptr);
  EXPECT_TRUE(warning->isVisible());
  EXPECT_EQ(warning->findChild<QLabel*>("LabelNotStop")->text(), "EMERGENCY SWITCH ON. ");
  Screenshot(*warning, "emergency_stop_window");
  // Released: the next check hides it.
  qtWindows->NotStopCheck(nullptr);
  EXPECT_FALSE(warning->isVisible());
}

TEST(SimpleSplashTest, ProgressWindowShowsItsStatusText) {
  // The splash is a single instance: SimpleSplashForm gives it and DestroySimpleSplashForm removes
  // it, after which SimpleSplashExists reports false.
  TFrmSimpleSplash* splash = SimpleSplashForm();
  ASSERT_NE(splash, nullptr);
  splash->ShowCentred();
  splash->ShowStatus("Downloading the controller's parameters: 40 of 578 read");
  EXPECT_TRUE(splash->isVisible());
  EXPECT_EQ(splash->Text(), "Downloading the controller's parameters: 40 of 578 read");
  Screenshot(*splash, "service_progress_window");
  DestroySimpleSplashForm(false);
  EXPECT_FALSE(SimpleSplashExists());
}

}  // namespace

// The application lives for the whole run (and goes before the process's static objects).
int main(int argc, char** argv) {
  // The platform is chosen when QApplication is constructed, so the variable must be set before
  // it.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
