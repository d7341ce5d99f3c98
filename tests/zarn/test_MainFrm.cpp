// The manager's main window on the offscreen platform, with the logic on the Qt event loop:
// Abort pressed in the progress prompt while a recipe dispenses on the device library's
// simulated controller, the close query while a command runs, the menu during a process, the
// service login with right and wrong codes, the tray tip and the about window.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "AboutFrm.h"
#include "DispensingOperations.h"
#include "Dispenser.h"
#include "DispenserComponents.h"
#include "FrmUserInteract.h"
#include "IniFile.h"
#include "InterfaceCodes.h"
#include "MainFrm.h"
#include "MeasurementSessionMgr.h"
#include "ORVANE_PROTOCOL.h"
#include "OrvaneUtils.h"
#include "QivAsciiLog.h"
#include "QivLogDlg.h"
#include "QivMessageBox.h"
#include "QivSerialDemo.h"
#include "QtEventLoop.h"
#include "SplashFrm.h"
#include "GeneralUtils.h"
#include "WindowTest.h"
#include "ZarnFacadeMachine.h"
#include "uExportSessionToCSV.h"
#include "ZarnLogic.h"
#include "ZarnSettings.h"
#include "QIV/DcbsimProcess.h"
#include "common/TempDir.h"
#include "FZarnConfig.h"
#include "frameMaintenance.h"
#include "uOneTimeLogin.h"

namespace fs = std::filesystem;

namespace {

// The simulated controller needs about 3 s to start, more on a loaded machine: the waits for the
// start-up and for a command's end are bounded by LOAD_BOUND_MS.

class MainFrmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    root = tmp.Path() + "/root/";
    CopyDemoRoot(Env("ZARN_SOURCE_DIR", "."), root);
    // The simulated controller keeps its parameter file in the current folder.
    cwd = std::make_unique<TCurrentFolder>(root);
    SetRootFolderOverride(root);
    SetAppFolderOverride(root + "Zarn/");
    SetErrorMessagesBaseDir(root + "Config/Errormessages/");
    SetAppIniFileName(Ini());
    g_Log.SetFileName(root + "Log/zarn.log");
    loop = std::make_unique<TQtEventLoop>();
  }
  void TearDown() override {
    frm.reset();
    DestroySplashForm();
    loop.reset();
    cwd.reset();
    SetRootFolderOverride("");
    SetAppFolderOverride("");
  }
  std::string Ini() const { return root + "Zarn/zarn.ini"; }

  // withMachine: the device library on its simulated controller (a machine without table motor
  // and can sensor: the operator confirms can and table); otherwise no machine, silent mode.
  void StartStation(bool withMachine, QMessageBox::StandardButton firstAnswer = QMessageBox::Ok) {
    {
      TIniFile s(Ini());
      s.WriteInteger("General", "CleanTime", cleanTime);
      s.WriteBool("FLink", "SilentMode", !withMachine);
    }
    TMachineFactory machines;
    if (withMachine) {
      TIniFile d(root + "dispensers/demo.ini");
      for (int nr = 1; nr <= 18; ++nr) d.WriteInteger("pump_" + std::to_string(nr), "EXTRA_CLEAN", 0);
      TManualEventLoop l;
      TQivDemoController sim(l, root + DEMO_PARAMETER_FILE_NAME);
      sim.Open();
      sim.ParameterSet(PAR_MACHINE_FEATURES, 0,
                       FEATURES_MASK_NO_TABLE_CONTROL | FEATURES_MASK_NO_CAN_SENSOR | extraFeatures);
      if (!serialDevice.empty()) {
        // The machine on a serial port that the installation's port map names.
        d.WriteInteger("MUB", "Comport", 1);
        TTempDir::Write(root + "Config/ports.ini", "[Ports]\r\nCOM1=" + serialDevice + "\r\n");
      }
      const std::string mub = Env("ZARN_BINARY_DIR", ".") + "/lib/libmub.so";
      machines = [this, mub](const std::string& sFile) -> std::unique_ptr<IZarnMachine> {
        auto m = std::make_unique<TZarnFacadeMachine>(sFile, *loop, 0);
        m->Facade().SetMubLocation(mub, root);
        return m;
      };
    }
    auto factory = [this, machines](std::unique_ptr<IPromptView> view) {
      auto logic = std::make_unique<TZarnLogic>(Ini(), *loop, machines, std::move(view));
      auto ops = std::make_unique<TDispensingOperations>(logic.get());
      TZarnLogic* l = logic.get();
      if (realWindows) {
        InstallServiceWindows(*l, *ops, ConfigurationPages(*loop, l));
      } else {
        ops->SetConfigurationWindow([this, l] {
          ++configShown;
          levelSeen = l->Settings()->CurrentUserLevel();
          if (configFails) throw std::runtime_error("The configuration window failed");
        });
      }
      logic->SetOperations(std::move(ops));
      return logic;
    };
    // The first question at start (a controller on its default parameters gives a warning) is
    // answered.
    if (withMachine) TQivMessageBox::SetNextAnswer(firstAnswer);
    frm = std::make_unique<TFrmMain>(*loop, Ini(), factory, QStringList{"zarn"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->Started(); }, LOAD_BOUND_MS));
    ASSERT_NE(frm->GetLogic(), nullptr);
    // A changed parameter set is no longer the default one: the warning may not have come.
    TQivMessageBox::SetNextAnswer(QMessageBox::NoButton);
    if (withMachine) {
      ASSERT_TRUE(frm->GetLogic()->Initialized());
    }
    // The start-up's own result.
    fs::remove(ResultFile());
  }
  TZarnLogic& Logic() { return *frm->GetLogic(); }
  TFrmUserInteract& Window() { return *frm->UserInteract(); }
  // The request the prompt dialog shows now.
  const TProgressInfoRec& Shown() { return Logic().UserDlg().ProgressInfo(); }
  bool QuestionShown(TQIVBtn Btn) {
    return Window().isVisible() && Shown().piType == piDlg && Window().Button(Btn) && Window().Button(Btn)->isEnabled();
  }
  void SendRecipe() {
    fs::copy_file(Env("ZARN_SOURCE_DIR", ".") + "/examples/commands/native/recipe_volume.txt",
                  Logic().Settings()->GetCommandFile(), fs::copy_options::overwrite_existing);
  }
  std::string ResultFile() { return Logic().Settings()->GetResultFile(); }
  double TotalLevel_uL() {
    double sum = 0;
    TCanisters* list = Logic().Dispenser()->Canisters();
    for (int nr = 1; nr <= list->Count(); ++nr)
      if (TCanister* c = list->FindByID(nr)) sum += c->Amount_uL();
    return sum;
  }
  bool MenuEnabled() {
    return frm->miAbout()->isEnabled() && frm->miServiceWindowZarn()->isEnabled() &&
           frm->miShowServiceWindow()->isEnabled();
  }
  bool MenuDisabled() {
    return !frm->miAbout()->isEnabled() && !frm->miServiceWindowZarn()->isEnabled() &&
           !frm->miShowServiceWindow()->isEnabled();
  }

  TTempDir tmp;
  std::string root;
  std::unique_ptr<TCurrentFolder> cwd;
  std::unique_ptr<TQtEventLoop> loop;
  std::unique_ptr<TFrmMain> frm;
  int configShown = 0;
  TUserLevel levelSeen = ulUnknown;
  // The configuration window and its pages as the windowed program installs them.
  bool realWindows = false;
  // The stand-in configuration window ends with an error.
  bool configFails = false;
  int cleanTime = 0;
  // The controller: dcbsim on this terminal instead of the library's own simulated one.
  std::string serialDevice;
  uint32_t extraFeatures = 0;
};

TEST_F(MainFrmTest, AbortDuringADispenseEndsTheRecipeAsAbortedAndBooksWhatWentOut) {
  StartStation(true);
  EXPECT_TRUE(MenuEnabled());
  const double before = TotalLevel_uL();
  bool disabledWhileRunning = false;
  bool pressedAbort = false;
  TOperator op([&] {
    if (MenuDisabled()) disabledWhileRunning = true;
    // The operator confirms can and table...
    if (QuestionShown(lbOK)) {
      QTest::mouseClick(Window().Button(lbOK), Qt::LeftButton);
      return false;
    }
    // ... and presses Abort in the progress once something went out.
    if (Window().isVisible() && Shown().piType == piShow && Window().Button(lbAbort) && TotalLevel_uL() < before) {
      SaveScreenshot(Window(), "main_dispense_progress");
      QTest::mouseClick(Window().Button(lbAbort), Qt::LeftButton);
      pressedAbort = true;
      return true;
    }
    return false;
  });
  SendRecipe();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(ResultFile()) && !Logic().Busy(); }, LOAD_BOUND_MS));
  ASSERT_TRUE(pressedAbort) << TTempDir::Read(root + "Log/zarn_0.log");
  TMemIniFile result(ResultFile());
  EXPECT_EQ(result.ReadString("General", "RESULT", ""), "2");
  // What went out before the abort is booked: in memory, in the levels file and in the result.
  const double after = TotalLevel_uL();
  EXPECT_LT(after, before);
  auto saved = CreateIniBased<TCanisters>(root + "dispensers/demo.ini");
  double savedSum = 0;
  for (int nr = 1; nr <= saved->Count(); ++nr)
    if (TCanister* c = saved->FindByID(nr)) savedSum += c->Amount_uL();
  EXPECT_NEAR(savedSum, after, 1.0);
  EXPECT_TRUE(disabledWhileRunning);
  EXPECT_TRUE(QTest::qWaitFor([&] { return MenuEnabled(); }, LOAD_BOUND_MS));
  // The about window asks the running controller for its version.
  TFrmAbout_NO_TRANS about;
  about.FillIn(&Logic());
  EXPECT_EQ(about.DCBVersionText().toStdString(),
            "Version DCB " + VersionToString(Logic().Dispenser()->GetDCBVersion()));
  EXPECT_NE(about.DCBVersionText().toStdString(), "Version DCB X.XX.XX");
  SaveScreenshot(about, "about_with_controller");
  // A session's reports name the same controller version (as its number) and the system.
  TMeasurementSession session("export");
  session.SetPumpId(1);
  const std::vector<std::string> files = ExportSessionReports(session, &Logic());
  ASSERT_FALSE(files.empty());
  const std::string sheet = TTempDir::Read(files.front());
  const int dcb = Logic().Dispenser()->GetDCBVersion();
  EXPECT_GT(dcb, 0);
  EXPECT_NE(sheet.find("\r\nMachine ver.\t:\t" + std::to_string(dcb) + "\r\n"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("???UNKNOWN"), std::string::npos) << sheet;
}

TEST_F(MainFrmTest, CloseWhileACommandRunsAsksAndNoKeepsItRunning) {
  StartStation(true);
  bool keptOnNo = false, endingOnYes = false;
  QString asked;
  TOperator op([&] {
    if (!QuestionShown(lbOK)) return false;
    TQivMessageBox::SetNextAnswer(QMessageBox::No);
    frm->close();
    asked = TQivMessageBox::LastText();
    keptOnNo = !frm->Closing() && !Logic().Terminating();
    TQivMessageBox::SetNextAnswer(QMessageBox::Yes);
    frm->close();
    endingOnYes = frm->Closing() && Logic().Terminating();
    return true;
  });
  SendRecipe();
  ASSERT_TRUE(QTest::qWaitFor([&] { return op.Done() && fs::exists(ResultFile()) && !Logic().Busy(); },
                              LOAD_BOUND_MS));
  EXPECT_EQ(asked.toStdString(), "Would you like to close the Zarn?");
  EXPECT_TRUE(keptOnNo);
  EXPECT_TRUE(endingOnYes);
  // The waiting question ended as aborted when the program was asked to end.
  EXPECT_EQ(TMemIniFile(ResultFile()).ReadString("General", "RESULT", ""), "2");
}

TEST_F(MainFrmTest, MorningProgramOfferedAtStartAndARefusalIsRemembered) {
  const double now = TRealEventLoop().Now();
  {
    TIniFile s(Ini());
    s.WriteBool("MorningProgram", "Enabled", true);
    s.WriteFloat("MorningProgram", "LastRun", now - 3);
    s.WriteInteger("MorningProgram", "PeriodDays", 2);
    s.WriteInteger("MorningProgram", "MaxDaysAllowed", 4);
  }
  StartStation(true, QMessageBox::No);
  EXPECT_EQ(TQivMessageBox::LastText().toStdString(), "Would you like to run the morning program now?");
  EXPECT_FALSE(Logic().inMorningProgram());
  EXPECT_NEAR(TMemIniFile(Ini()).ReadFloat("MorningProgram", "LastIgnored", 0), now, 0.01);
  EXPECT_FALSE(Logic().Settings()->RunMorningProgramNow(now)) << "not offered again today";
}

TEST_F(MainFrmTest, DoubleGeneralSectionOfTheDispenserFileIsJoinedWhenTheOperatorAgrees) {
  const std::string file = root + "dispensers/demo.ini";
  {
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << "\r\n[General]\r\nExtraKey=5\r\n";
  }
  TQivMessageBox::SetNextAnswer(QMessageBox::Ok);
  StartStation(false);
  EXPECT_NE(TQivMessageBox::LastText().indexOf("two General sections"), -1);
  const std::string text = TTempDir::Read(file);
  size_t headers = 0;
  for (size_t p = text.find("[General]"); p != std::string::npos; p = text.find("[General]", p + 1)) ++headers;
  EXPECT_EQ(headers, 1u);
  TMemIniFile ini(file);
  EXPECT_EQ(ini.ReadString("General", "ExtraKey", ""), "5");
  EXPECT_EQ(ini.ReadString("General", "refillfactor", ""), "100");
  EXPECT_TRUE(ini.SectionExists("pump_1")) << "the rest of the file stays";
}

TEST_F(MainFrmTest, ServiceLoginGivesTheLevelOfTheCodeAndNeverLogsIt) {
  StartStation(false);
  struct {
    const char* code;  // nullptr: cancel
    TUserLevel level;
  } cases[] = {
      {"9517", ulDeveloper}, {"3647", ulExternalService}, {"xx8259", ulOrvaneService},
      {"1234", ulOperator},  {"", ulOperator},            {"one-time", ulOrvaneService},
  };
  bool shot = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    levelSeen = ulUnknown;
    bool hidden = false, keyShown = false;
    TOperator op([&] {
      auto* dlg = qobject_cast<TQivLoginDialog*>(QApplication::activeModalWidget());
      if (!dlg) return false;
      hidden = dlg->PasswordEdit()->echoMode() == QLineEdit::Password;
      keyShown = dlg->windowTitle().startsWith("Login (Key: ");
      std::string code = c.code;
      if (code == "one-time")
        code = std::to_string(TOneTimeLogin::ResponseCode(TOneTimeLogin::theInstance().CustomerKey(), c.level,
                                                          TOneTimeLogin::DEFAULT_SECRET));
      QTest::keyClicks(dlg->PasswordEdit(), QString::fromStdString(code));
      if (!shot) shot = !SaveScreenshot(*dlg, "login_dialog").empty();
      QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
      return true;
    });
    frm->ShowServiceWindow(1, 0);
    ASSERT_TRUE(op.Done());
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(keyShown);
    EXPECT_EQ(levelSeen, c.level);
    EXPECT_EQ(Logic().Settings()->CurrentUserLevel(), ulOperator) << "the level ends with the window";
  }
  // Cancel opens nothing.
  const int shown = configShown;
  TOperator cancel([&] {
    auto* dlg = qobject_cast<TQivLoginDialog*>(QApplication::activeModalWidget());
    if (!dlg) return false;
    QTest::keyClicks(dlg->PasswordEdit(), "9517");
    QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
    return true;
  });
  frm->ShowServiceWindow(1, 0);
  EXPECT_TRUE(cancel.Done());
  EXPECT_EQ(configShown, shown);
  // Without a login the level stays the operator's.
  frm->ShowServiceWindow(0, 0);
  EXPECT_EQ(levelSeen, ulOperator);
  const std::string log = TTempDir::Read(root + "Log/zarn_0.log");
  EXPECT_EQ(log.find("9517"), std::string::npos);
  EXPECT_EQ(log.find("8259"), std::string::npos);
}

TEST_F(MainFrmTest, TrayTipIsShortenedAndTheWindowWithoutTrayIsSmall) {
  StartStation(false);
  frm->SetTrayIconHint(std::string(80, 'x'));
  EXPECT_EQ(frm->TrayTip().size(), TFrmMain::TRAY_TIP_LENGTH - 1);
  EXPECT_TRUE(frm->TrayTip().endsWith("..."));
  frm->SetTrayIconHint("");
  EXPECT_EQ(frm->TrayTip().toStdString(), "Zarn");
  if (!frm->TrayShown()) {
    EXPECT_TRUE(frm->isVisible()) << "without a tray the main window keeps the menu reachable";
    EXPECT_EQ(frm->size(), QSize(TFrmMain::FORM_WIDTH, TFrmMain::FORM_HEIGHT));
    SaveScreenshot(*frm, "main_small_window");
  }
  // The menu in its order.
  QStringList items;
  for (QAction* a : frm->MnuPopup()->actions()) items << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(items.join("|").toStdString(), "About|-|Dispenser maintenance|Service|-|&Close");
  // A process disables the menu, its end enables it (the service items only once a logic runs).
  Logic().StartProcess("Processing...", false, false);
  EXPECT_TRUE(MenuDisabled());
  Logic().StopProcess(false, false);
  EXPECT_TRUE(MenuEnabled());
  TFrmAbout_NO_TRANS about;
  about.FillIn(nullptr);
  EXPECT_EQ(about.DCBVersionText().toStdString(), "Version DCB X.XX.XX");
  SaveScreenshot(about, "about_without_controller");
  // Idle: closing asks nothing.
  const int asked = TQivMessageBox::AskedCount();
  frm->close();
  EXPECT_EQ(TQivMessageBox::AskedCount(), asked);
  EXPECT_TRUE(frm->Closing());
}

TEST_F(MainFrmTest, FailedLogicStartEndsTheProgramWithItsLogLines) {
  frm = std::make_unique<TFrmMain>(
      *loop, Ini(),
      [](std::unique_ptr<IPromptView>) -> std::unique_ptr<TZarnLogic> {
        throw EDispenserCommand("The dispenser does not answer", 65533);
      },
      QStringList{"zarn"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return frm->Started(); }, LOAD_BOUND_MS));
  EXPECT_TRUE(frm->Closing());
  EXPECT_EQ(frm->ExitCode(), 1);
  EXPECT_EQ(frm->GetLogic(), nullptr);
  EXPECT_FALSE(isSplashFormActive());
  const std::string log = TTempDir::Read(root + "Log/zarn_0.log");
  for (const char* line : {"Exception Message The dispenser does not answer", "PostStartup ZarnLogic initialize failed.",
                           "PostStartup Application will be terminated."})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(MainFrmTest, SplashShowsTheStartupStatus) {
  TestApp();
  TFrmSplash* splash = SplashForm();
  splash->ShowStatus("Initializing Zarn ...");
  EXPECT_EQ(splash->StatusText().toStdString(), "Initializing Zarn ...");
  SaveScreenshot(*splash, "splash");
  DestroySplashForm();
  EXPECT_FALSE(isSplashFormActive());
}

}  // namespace

TEST_F(MainFrmTest, ServiceOpensTheConfigurationWindowWithTheCalibrationAndPrintPages) {
  realWindows = true;
  StartStation(true);
  // Label printing is offered when gLabels is installed.
  Logic().SetPrint(true);
  bool loggedIn = false, checked = false;
  bool calibration = false, print = false, general = false;
  TOperator op([&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dlg = qobject_cast<TQivLoginDialog*>(modal); dlg && !loggedIn) {
      QTest::keyClicks(dlg->PasswordEdit(), "3647");
      QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
      loggedIn = true;
      return false;
    }
    auto* w = dynamic_cast<TZarnServiceWindow*>(modal);
    if (!w || !w->isVisible()) return false;
    general = w->PageShown(spGeneral);
    calibration = w->PageShown(spCalibration) && w->Page(spCalibration) != nullptr;
    print = w->PageShown(spPrint) && w->Page(spPrint) != nullptr;
    w->SelectPage(spCalibration);
    SaveScreenshot(*w, "main_service_calibration_page");
    w->SelectPage(spPrint);
    SaveScreenshot(*w, "main_service_print_page");
    checked = true;
    w->reject();
    return true;
  });
  frm->ShowServiceWindow(1, 0);
  ASSERT_TRUE(op.Done());
  EXPECT_TRUE(loggedIn);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(general);
  EXPECT_TRUE(calibration) << "the calibration page for a service level with a dispenser";
  EXPECT_TRUE(print) << "the print configuration page when label printing is available";
  EXPECT_EQ(Logic().Settings()->CurrentUserLevel(), ulOperator) << "the level ends with the window";
}

namespace {

// The operator opens Dispenser maintenance, starts "Clean nozzles" on the maintenance page and
// presses Abort in the cleaning's progress: the prompt lies above the modal configuration
// window, the click reaches it and the cleaning stops.
TEST_F(MainFrmTest, CleaningStartedInTheConfigurationWindowIsAbortedFromItsPrompt) {
  realWindows = true;
  cleanTime = 30;  // a full round would take many minutes
  StartStation(true);
  bool started = false, aborted = false, promptOnTop = false, ended = false;
  TOperator op([&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (started && Window().isVisible()) {
      // Questions on the way (can, table) are confirmed; the progress is aborted.
      if (QuestionShown(lbOK)) {
        OperatorClick(Window().Button(lbOK));
        return false;
      }
      QPushButton* abort = Window().Button(lbAbort);
      if (!aborted && Shown().piType == piShow && abort && abort->isEnabled()) {
        promptOnTop = modal == &Window();
        SaveScreenshot(Window(), "main_clean_nozzles_abort");
        OperatorClick(abort);
        aborted = true;
      }
      return false;
    }
    auto* w = dynamic_cast<TZarnServiceWindow*>(modal);
    if (!w || !w->isVisible() || started) return false;
    w->SelectPage(spMaintenance);
    SaveScreenshot(*w, "main_maintenance_page");
    started = true;
    Later([w, &ended] {
      OperatorClick(w->Maintenance()->CleanButton());  // returns when the cleaning ended
      ended = true;
    });
    return false;
  });
  // Once the progress has gone (a second after the cleaning), the window is closed.
  TOperator closer([&] {
    auto* w = dynamic_cast<TZarnServiceWindow*>(QApplication::activeModalWidget());
    if (!ended || !w || Window().isVisible()) return false;
    OperatorClick(w->findChild<QPushButton*>("btnClose"));
    return true;
  });
  frm->miServiceWindowZarn()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended && !Logic().ServiceWindow(); }, LOAD_BOUND_MS))
      << TTempDir::Read(root + "Log/zarn_0.log");
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(promptOnTop) << "the progress is the topmost modal window";
  EXPECT_TRUE(QTest::qWaitFor([&] { return MenuEnabled(); }, 5000));
}

// A question the logic raises while the configuration window is open (as a host command's
// "does not answer" question) is answered with a click; the window below stays usable after.
TEST_F(MainFrmTest, QuestionWhileTheConfigurationWindowIsOpenIsAnsweredByAClick) {
  realWindows = true;
  StartStation(true);
  TQIVBtn answer = lbAbort;
  bool asked = false, answered = false, closed = false;
  TOperator op([&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (asked && !answered && QuestionShown(lbRetry)) {
      EXPECT_EQ(modal, &Window());
      for (QPushButton* b : Window().Buttons()) EXPECT_GE(b->width(), 100) << b->text().toStdString();
      SaveScreenshot(Window(), "main_question_above_configuration");
      OperatorClick(Window().Button(lbRetry));
      answered = true;
      return false;
    }
    auto* w = dynamic_cast<TZarnServiceWindow*>(modal);
    if (!w || !w->isVisible()) return false;
    if (!asked) {
      asked = true;
      QTimer::singleShot(0, [&] {
        answer = Logic().ShowDlg({}, "The dispenser does not answer (communication time-out).", 11, lmtError,
                                 BTNS_CANCEL_RETRY, 1);
      });
      return false;
    }
    if (!answered || Window().isVisible()) return false;
    OperatorClick(w->findChild<QPushButton*>("btnClose"));
    closed = true;
    return true;
  });
  frm->miServiceWindowZarn()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return op.Done(); }, LOAD_BOUND_MS));
  EXPECT_EQ(answer, lbRetry);
  EXPECT_TRUE(closed);
}

// A window opened at a raised level that ends with an error leaves the level as it was before
// the login; the error is reported and the menu stays usable.
TEST_F(MainFrmTest, FailingConfigurationWindowGivesTheLevelBack) {
  configFails = true;
  StartStation(true);
  TOperator op([&] {
    auto* dlg = qobject_cast<TQivLoginDialog*>(QApplication::activeModalWidget());
    if (dlg && dlg->isVisible()) {
      OperatorType(dlg, ACCESS_CODE_ORVANE_SERVICE);
      OperatorClick(dlg->OkButton());
      return false;
    }
    // The error may come as a question: it is confirmed.
    if (Window().isVisible() && Shown().piType == piDlg && !Window().Buttons().empty()) {
      OperatorClick(Window().Buttons().back());
      return false;
    }
    return configShown > 0 && !Window().isVisible();
  });
  frm->miShowServiceWindow()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return op.Done(); }, LOAD_BOUND_MS));
  EXPECT_EQ(levelSeen, ulOrvaneService);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Logic().Settings()->CurrentUserLevel() == ulOperator; }, 2000))
      << "level " << Logic().Settings()->CurrentUserLevel();
  EXPECT_TRUE(QTest::qWaitFor([&] { return MenuEnabled(); }, 5000));
}

// A double click while a command runs does nothing; afterwards it opens the service window.
TEST_F(MainFrmTest, DoubleClickDuringACommandIsIgnored) {
  StartStation(true);
  frm->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
  bool clickedWhileBusy = false;
  TOperator op([&] {
    if (!QuestionShown(lbOK)) return false;
    if (!clickedWhileBusy) {
      OperatorDoubleClick(frm.get());
      QCoreApplication::processEvents();
      clickedWhileBusy = true;
    }
    OperatorClick(Window().Button(lbOK));
    return false;
  });
  SendRecipe();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(ResultFile()) && !Logic().Busy(); }, LOAD_BOUND_MS));
  ASSERT_TRUE(clickedWhileBusy);
  EXPECT_EQ(configShown, 0) << "ignored while the command ran";
  ASSERT_TRUE(QTest::qWaitFor([&] { return MenuEnabled(); }, 5000));
  OperatorDoubleClick(frm.get());
  EXPECT_TRUE(QTest::qWaitFor([&] { return configShown == 1; }, 5000));
  frm->hide();
}

}  // namespace

namespace {

// dcbsim reports the pressed emergency stop through its state file: at the next command the
// device library's emergency-stop window comes up.
TEST_F(MainFrmTest, EmergencyStopWindowShowsWhileDcbsimReportsTheStopSwitch) {
  const std::string state = root + "dcbsim.state";
  TDcbsimProcess sim({"--par", root + DEMO_PARAMETER_FILE_NAME, "--state-file", state});
  ASSERT_FALSE(sim.Device().empty());
  serialDevice = sim.Device();
  extraFeatures = FEATURES_MASK_STOP_SAFETY_SWITCH;
  StartStation(true);
  // Whatever the machine's error brings up as a question is confirmed.
  TOperator op([&] {
    if (Window().isVisible() && Shown().piType == piDlg && !Window().Buttons().empty())
      OperatorClick(Window().Buttons().back());
    return false;
  });
  auto shownWarning = []() -> QWidget* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "FormNotStop" && w->isVisible()) return w;
    return nullptr;
  };
  EXPECT_EQ(shownWarning(), nullptr);
  TTempDir::Write(state, "stop-switch\n");
  // The host sends a recipe: the controller answers its first status request with the pressed
  // switch.
  SendRecipe();
  QWidget* warning = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (warning = shownWarning()) != nullptr; }, LOAD_BOUND_MS))
      << TTempDir::Read(root + "Log/demo_0.log");
  auto* label = warning->findChild<QLabel*>("LabelNotStop");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text().toStdString(), "EMERGENCY SWITCH ON. ");
  SaveScreenshot(*warning, "emergency_stop_from_dcbsim");
  TTempDir::Write(state, "normal\n");
  // The recipe ends (aborted by the machine's error) and the program stays usable.
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(ResultFile()) && !Logic().Busy(); }, LOAD_BOUND_MS));
}

}  // namespace
