// The configuration window, the canister window and the circuit window under the offscreen
// platform: pages by user level (and the pages of other units in their place), Apply of a
// general setting seen by a reopened window, unsaved changes, a refill with a required batch
// number, the maintenance page's cleaning on the in-library simulated controller, one window
// at a time, and a screenshot of every page under the build folder's screenshots/.
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "DispFillCanister.h"
#include "FConfigCircuits.h"
#include "FFillCanister.h"
#include "FZarnConfig.h"
#include "QivNumberEdit.h"
#include "QivUnits.h"
#include "WindowTest.h"
#include "TestInstallation.h"
#include "frameCanisters.h"
#include "frameGeneral.h"
#include "frameMaintenance.h"
#include "framePlugins.h"
#include "zarn/dispensing/DispFixture.h"

using namespace disptest;

namespace {

// One application object for the whole program, on the offscreen platform.
class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_ConfigWindows";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app.reset(); }
  std::unique_ptr<QApplication> app;
};
const auto* const g_QtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// Saves a picture of a widget as build/screenshots/<name>.png.
void Screenshot(QWidget* w, const QString& name) {
  const QString dir = QString::fromLocal8Bit(qgetenv("ZARN_BINARY_DIR")) + "/screenshots";
  QDir().mkpath(dir);
  QApplication::processEvents();
  EXPECT_TRUE(w->grab().save(dir + "/" + name + ".png")) << name.toStdString();
}

// A scratch installation on the scripted device library; canister 2 is low, canister 4 below
// its minimum.
class WindowFixture : public DispFixture {
 protected:
  TCanisterDef CanisterDefOf(int nr) const override {
    TCanisterDef d;
    if (nr == 2) d.Amount_uL = 80000;
    if (nr == 4) d.Amount_uL = 5000;
    return d;
  }
  void SetUp() override {
    DispFixture::SetUp();
    AllUnits.FillDefaults();
    const int colors[] = {0x0040C0, 0xC06000, 0xFFFFFF, 0x208020};
    for (int i = 1; i <= 4; ++i) Can(i)->Colorant()->SetColor(colors[i - 1]);
  }
  void SetLevel(TUserLevel l) { logic->Settings()->SetCurrentUserLevel(l); }
  std::unique_ptr<TZarnServiceWindow> Open(TServiceWindowOptions o = {}) {
    auto w = std::make_unique<TZarnServiceWindow>(std::move(o));
    w->SetLogic(logic.get());
    w->SetMessageHandlers([this](const QString& m) { messages.push_back(m.toStdString()); },
                          [this](const QString& m) {
                            messages.push_back(m.toStdString());
                            return answerYes;
                          });
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
  }
  template <class T>
  T* Find(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  std::vector<std::string> messages;
  bool answerYes = false;
};

// ---- pages -----------------------------------------------------------------------------------

using PageTest = WindowFixture;

TEST_F(PageTest, PagesFollowTheLevelAndPagesOfOtherUnitsTakeTheirPlace) {
  int filled = 0;
  TServiceWindowOptions o;
  for (TServicePage p : {spCalibration, spPrint})
    o.Pages[p] = {[p](QWidget* parent, TZarnLogic*) { return new QLabel(ServicePageCaption(p), parent); },
                  [&filled](QWidget*, TZarnLogic*) { ++filled; }};
  struct TCase {
    TUserLevel Level;
    bool Print;
    std::vector<TServicePage> Shown;
    TServicePage First;
  };
  const std::vector<TCase> cases = {
      {ulOperator, true, {spCanister, spMaintenance}, spCanister},
      {ulExternalService, false, {spGeneral, spCanister, spCalibration, spMaintenance, spPlugin}, spCanister},
      {ulDeveloper, true, {spGeneral, spCanister, spCalibration, spMaintenance, spPlugin, spPrint}, spGeneral},
  };
  for (const auto& c : cases) {
    SetLevel(c.Level);
    logic->SetPrint(c.Print);
    auto w = Open(o);
    std::vector<TServicePage> shown;
    for (int p = 0; p < spPageCount; ++p)
      if (w->PageShown(static_cast<TServicePage>(p))) shown.push_back(static_cast<TServicePage>(p));
    EXPECT_EQ(shown, c.Shown) << c.Level;
    EXPECT_EQ(w->CurrentPage(), c.First) << c.Level;
    EXPECT_EQ(w->LevelPanel()->text().toStdString(), UserLevelName(c.Level));
    EXPECT_EQ(!w->CircuitsButton()->isHidden(), c.Level > ulOperator);
    // The page control keeps the order of the pages.
    auto* tabs = Find<QTabWidget>(w.get(), "pcPages");
    EXPECT_EQ(tabs->tabText(2), "Calibration");
    EXPECT_EQ(tabs->tabText(5), "Print configuration");
    w->close();
  }
  EXPECT_GT(filled, 0);
}

TEST_F(PageTest, CaptionStatusBarAndNotices) {
  auto w = Open();
  EXPECT_EQ(w->windowTitle().toStdString(), "Dispenser maintenance - " + logic->Settings()->GetVersionStr());
  EXPECT_GE(w->width(), TZarnServiceWindow::MIN_WIDTH);
  EXPECT_FALSE(w->NoDispenserLabel()->isVisible());  // the scripted library is connected
  // The hint of the control under the mouse.
  QPushButton* clean = w->Maintenance()->CleanButton();
  w->SelectPage(spMaintenance);
  QStatusTipEvent tip(clean->statusTip());
  QApplication::sendEvent(clean, &tip);
  EXPECT_EQ(w->HintPanel()->text(), clean->statusTip());
  // "Show below warning" filters the canister list.
  w->SelectPage(spCanister);
  QTableWidget* list = w->Canisters()->List();
  EXPECT_EQ(list->rowCount(), 4);
  w->ShowBelowWarning()->setChecked(true);
  EXPECT_EQ(list->rowCount(), 2);
  EXPECT_EQ(list->item(1, 0)->text(), "Colorant 4");
  EXPECT_FALSE(w->ShowBelowWarning()->isVisible());  // the list fits without a scroll bar
  w->ShowBelowWarning()->setChecked(false);
  // An empty list although canisters exist keeps the switch, so that it can be turned back.
  Can(2)->SetAmount(900000);
  Can(4)->SetAmount(900000);
  w->ShowBelowWarning()->setChecked(true);
  EXPECT_EQ(list->rowCount(), 0);
  EXPECT_TRUE(w->ShowBelowWarning()->isVisible());
}

TEST_F(PageTest, OneWindowAtATimeAndTheLevelFallsBackWhenItCloses) {
  SetLevel(ulDeveloper);
  bool checked = false;
  TServiceWindowOpener opener;
  QTimer::singleShot(0, [&] {
    TZarnServiceWindow* open = opener.Current();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), open);
    opener.Show(logic.get());  // returns at once
    EXPECT_EQ(opener.Current(), open);
    EXPECT_EQ(open->CurrentPage(), spGeneral);
    checked = true;
    open->close();
  });
  opener.Show(logic.get());
  EXPECT_TRUE(checked);
  EXPECT_EQ(opener.Current(), nullptr);
  EXPECT_EQ(logic->Settings()->CurrentUserLevel(), ulOperator);
}

// ---- general page ------------------------------------------------------------------------------

using GeneralWindowTest = WindowFixture;

TEST_F(GeneralWindowTest, ApplyWritesTheSettingsFileAndAReopenedWindowShowsIt) {
  SetLevel(ulDeveloper);
  {
    auto w = Open();
    TfraGeneral* g = w->General();
    auto* clean = Find<QSpinBox>(g, "sedDefaultCleanTime");
    EXPECT_EQ(clean->value(), 10);
    EXPECT_FALSE(g->ApplyButton()->isEnabled());
    clean->setValue(25);
    EXPECT_TRUE(g->ApplyButton()->isEnabled());
    EXPECT_TRUE(clean->styleSheet().contains("blue"));
    QTest::mouseClick(g->ApplyButton(), Qt::LeftButton);
    EXPECT_FALSE(g->ApplyButton()->isEnabled());
    EXPECT_FALSE(clean->styleSheet().contains("blue"));
    EXPECT_TRUE(messages.empty());
  }
  EXPECT_NE(TTempDir::Read(root + "Zarn/zarn.ini").find("CleanTime=25"), std::string::npos);
  SetLevel(ulDeveloper);
  auto w = Open();
  EXPECT_EQ(Find<QSpinBox>(w->General(), "sedDefaultCleanTime")->value(), 25);
}

TEST_F(GeneralWindowTest, OutOfRangeIsRefusedInTheFieldAndNeverWritten) {
  SetLevel(ulExternalService);
  auto w = Open();
  TfraGeneral* g = w->General();
  const std::string before = TTempDir::Read(root + "Zarn/zarn.ini");
  Find<QSpinBox>(g, "SpinEditAirRemocalTimes")->setValue(25);
  EXPECT_EQ(g->ErrorLabel()->text().toStdString(), "Air removal times must be between 1 and 20.");
  EXPECT_FALSE(g->ApplyButton()->isEnabled());
  EXPECT_FALSE(g->Apply());
  EXPECT_EQ(TTempDir::Read(root + "Zarn/zarn.ini"), before);
  // File names are for developers only.
  EXPECT_FALSE(Find<QWidget>(g, "edDispenserConfigFile")->isEnabled());
  EXPECT_TRUE(Find<QWidget>(g, "sedDefaultCleanTime")->isEnabled());
}

TEST_F(GeneralWindowTest, ClosingWithUnsavedChangesAsksAndNoLeavesTheSettings) {
  SetLevel(ulDeveloper);
  auto w = Open();
  Find<QSpinBox>(w->General(), "sedDefaultCleanTime")->setValue(33);
  answerYes = false;
  w->close();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Settings are changed.\r\nSave changes ?");
  EXPECT_EQ(logic->Settings()->CleanTime(), 10);
}

TEST_F(GeneralWindowTest, LoginFromTheStatusBarRaisesTheLevel) {
  TServiceWindowOptions o;
  o.Login = [](QWidget*, TUserLevel& level) {
    EXPECT_EQ(level, ulOperator);
    level = ulOrvaneService;
    return true;
  };
  auto w = Open(o);
  EXPECT_FALSE(w->PageShown(spGeneral));
  QTest::mouseDClick(w->LevelPanel(), Qt::LeftButton);
  EXPECT_TRUE(w->PageShown(spGeneral));
  EXPECT_EQ(w->LevelPanel()->text().toStdString(), "FENDRAL Service");
}

// ---- canister window ---------------------------------------------------------------------------

class FillWindowTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    logic->Settings()->SetMandatoryRefillBatch(true);
  }
};

TEST_F(FillWindowTest, RequiredBatchNumberIsRefusedWhenEmptyThenAmountAndBatchAreBooked) {
  std::vector<std::string> batches = {"", "LOT-42"};
  std::vector<std::string> refused;
  opsPtr->SetFillWindow([&](TZarnLogic* L, TCanister* c, bool bHidden) {
    TFormFillCanister w(L, c);
    w.SetShowMessage([&](const QString& m) { refused.push_back(m.toStdString()); });
    w.SetAmountEntry([&](const TFillAmountRequest& r, TFillAmountAnswer& a) {
      EXPECT_EQ(r.MinBatchLength, 2);
      if (batches.empty()) return false;
      a.Amount = 0.3;  // litres
      a.Batch = batches.front();
      batches.erase(batches.begin());
      return true;
    });
    QTimer::singleShot(0, &w, [&w] {
      QTest::mouseClick(w.FillButton(), Qt::LeftButton);
      Screenshot(&w, "fill_canister_window");
      QTest::mouseClick(w.OkButton(), Qt::LeftButton);
    });
    return w.Execute(bHidden);
  });
  auto w = Open();
  QTableWidget* list = w->Canisters()->List();
  ASSERT_EQ(list->item(1, 0)->text(), "Colorant 2");
  list->setCurrentCell(1, 0);
  QTest::mouseClick(Find<QPushButton>(w.get(), "btnFillCanister"), Qt::LeftButton);
  EXPECT_EQ(refused, (Strings{"A batch number of at least 2 characters is required."}));
  EXPECT_EQ(LevelOnDisk(2), 380000);
  EXPECT_EQ(list->item(1, 2)->text(), "0.38");
  const std::string refill = TTempDir::Read(root + "dispensers/test_refill.csv");
  EXPECT_NE(refill.find(",C2,Colorant 2,LOT-42,300.00"), std::string::npos) << refill;
  EXPECT_EQ(refill.find(",C2,Colorant 2,,"), std::string::npos) << refill;
}

TEST_F(FillWindowTest, OperatorSeesTheLevelsReadOnlyAndOnlyClean) {
  TFormFillCanister w(logic.get(), Can(1));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.windowTitle(), "Canister details");
  int visibleButtons = 0;
  for (QPushButton* b : w.findChildren<QPushButton*>())
    if (b->isVisible() && b->text() != "&OK" && b->text() != "&Cancel" && b->text() != "Fill..") ++visibleButtons;
  EXPECT_EQ(visibleButtons, 2);  // Clean and Air Removal (the canister is valid)
  for (QLineEdit* e : w.findChildren<QLineEdit*>()) EXPECT_TRUE(e->isReadOnly() || !e->isVisible());
  Screenshot(&w, "fill_canister_operator");
  SetLevel(ulDeveloper);
  TFormFillCanister dev(logic.get(), Can(4));
  dev.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dev));
  Screenshot(&dev, "fill_canister_developer");
}

TEST_F(FillWindowTest, InstalledWindowsServeTheRefillAndTheServiceWindow) {
  TServiceWindowOptions o;
  int asked = 0;
  o.AmountEntry = [&](const TFillAmountRequest& r, TFillAmountAnswer& a) {
    ++asked;
    EXPECT_EQ(r.Prompt, "Amount to add to canister [L]");
    a.Amount = 0.1;
    a.Batch = "B7";
    return true;
  };
  InstallServiceWindows(*logic, *opsPtr, o);
  // Hidden: only the amount entry, then booked and saved.
  EXPECT_TRUE(TFillCanister::Fill(logic.get(), Can(3), true));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(LevelOnDisk(3), 600000);
  // The logic's service window is the configuration window; the level falls back afterwards.
  SetLevel(ulExternalService);
  bool shown = false;
  QTimer::singleShot(0, [&] {
    auto* w = dynamic_cast<TZarnServiceWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    shown = w->PageShown(spGeneral) && logic->ServiceWindow();
    w->close();
  });
  logic->DoShowServiceWindow();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(logic->ServiceWindow());
  EXPECT_EQ(logic->Settings()->CurrentUserLevel(), ulOperator);
}

// ---- typed amounts, colour and the empty question, as an operator clicks and types them ---------

// Canisters with room for every amount typed below.
class OperatorFillTest : public WindowFixture {
 protected:
  TCanisterDef CanisterDefOf(int) const override {
    TCanisterDef d;
    d.Amount_uL = 100000;
    d.Size_uL = 5000000;
    return d;
  }
  void TearDown() override {
    SetDisplayDecimalSep('.');
    WindowFixture::TearDown();
  }
};

// The amount typed into the fill dialog's field is the amount shown and the amount booked: ","
// and "." both are the decimal separator, a second one is ignored.
TEST_F(OperatorFillTest, TypedAmountIsShownAndBookedWhicheverSeparatorIsTyped) {
  struct TCase {
    char sep;
    const char* typed;
    const char* shown;
    int booked_uL;
    const char* logged;  // the amount in the refill log, in mL
  };
  const TCase cases[] = {
      {'.', "0,5", "0.5", 500000, "500.00"},
      {'.', "1.250", "1.250", 1250000, "1250.00"},
      {',', "1.250", "1,250", 1250000, "1250.00"},
      {'.', "0,5.7", "0.57", 570000, "570.00"},
  };
  InstallServiceWindows(*logic, *opsPtr, {});
  int nr = 0;
  for (const TCase& c : cases) {
    ++nr;
    SCOPED_TRACE(c.typed + std::string(" with separator ") + c.sep);
    SetDisplayDecimalSep(c.sep);
    QString shown;
    bool clickedFill = false, typed = false;
    TOperator op([&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* entry = qobject_cast<TDlgNumberEdit*>(modal)) {
        if (typed || !entry->isVisible()) return false;
        typed = true;
        // The focus is in the amount field with its text selected: typing replaces it.
        OperatorType(entry, c.typed);
        OperatorClick(entry->StringEdit());
        OperatorType(entry, "LOT-7");
        shown = entry->NumberEdit()->text();
        if (nr == 1) Screenshot(entry, "fill_amount_typed");
        OperatorClick(entry->OkButton());
        return false;
      }
      auto* w = dynamic_cast<TFormFillCanister*>(modal);
      if (!w || !w->isVisible() || clickedFill) return false;
      clickedFill = true;
      Later([w] {
        OperatorClick(w->FillButton());  // returns when the amount dialog closed
        OperatorClick(w->OkButton());
      });
      return false;
    });
    ASSERT_TRUE(TFillCanister::Fill(logic.get(), Can(nr), false));
    EXPECT_TRUE(typed);
    EXPECT_EQ(shown.toStdString(), c.shown);
    EXPECT_EQ(LevelOnDisk(nr), 100000 + c.booked_uL);
    const std::string refill = TTempDir::Read(root + "dispensers/test_refill.csv");
    const std::string line = ",C" + std::to_string(nr) + ",Colorant " + std::to_string(nr) + ",LOT-7," + c.logged;
    EXPECT_NE(refill.find(line), std::string::npos) << refill;
  }
}

// A double click on the colour bar opens the colour dialog; the colour chosen there is the
// colorant's after OK.
TEST_F(OperatorFillTest, ColourChosenInTheColourDialogIsSavedToTheColorant) {
  SetLevel(ulExternalService);
  InstallServiceWindows(*logic, *opsPtr, {});
  bool opened = false, chosen = false;
  TOperator op([&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* colors = qobject_cast<QColorDialog*>(modal)) {
      if (chosen || !colors->isVisible()) return false;
      chosen = true;
      // The HTML field of the dialog: select its text and type the new colour.
      QLineEdit* html = nullptr;
      for (QLineEdit* e : colors->findChildren<QLineEdit*>())
        if (e->text().startsWith('#')) html = e;
      EXPECT_NE(html, nullptr);
      if (!html) return true;
      OperatorClick(html);
      QTest::keyClick(colors->windowHandle(), Qt::Key_A, Qt::ControlModifier);
      OperatorType(colors, "#3366cc");
      Screenshot(colors, "fill_canister_colour_dialog");
      auto* box = colors->findChild<QDialogButtonBox*>();
      OperatorClick(box->button(QDialogButtonBox::Ok));
      return false;
    }
    auto* w = dynamic_cast<TFormFillCanister*>(modal);
    if (!w || !w->isVisible() || opened) return false;
    opened = true;
    Later([w] {
      OperatorDoubleClick(w->ContentsBar());  // returns when the colour dialog closed
      Screenshot(w, "fill_canister_new_colour");
      OperatorClick(w->OkButton());
    });
    return false;
  });
  ASSERT_TRUE(TFillCanister::Fill(logic.get(), Can(1), false));
  EXPECT_TRUE(chosen);
  EXPECT_EQ(Can(1)->Colorant()->GetColor(), 0xCC6633) << "red in the low byte";
  // An operator's double click opens nothing.
  SetLevel(ulOperator);
  TFormFillCanister w(logic.get(), Can(2));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const int before = Can(2)->Colorant()->GetColor();
  OperatorDoubleClick(w.ContentsBar());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  w.OkClicked();
  EXPECT_EQ(Can(2)->Colorant()->GetColor(), before);
}

// "No" to the empty question leaves the canister as it is; "Yes" empties it.
TEST_F(PageTest, EmptyQuestionAnsweredNoKeepsTheCanister) {
  SetLevel(ulDeveloper);
  auto w = std::make_unique<TZarnServiceWindow>();
  w->SetLogic(logic.get());
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  w->SelectPage(spCanister);
  QTableWidget* list = w->Canisters()->List();
  list->setCurrentCell(2, 0);
  const int before = LevelOnDisk(3);
  const size_t sentBefore = mub->Sent().size();
  QString asked;
  TOperator op([&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return false;
    asked = box->text();
    Screenshot(box, "config_empty_question");
    OperatorClick(box->button(QMessageBox::No));
    return true;
  });
  OperatorClick(Find<QPushButton>(w.get(), "btnEmptyCanister"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return op.Done(); }, 5000));
  EXPECT_EQ(asked.toStdString(), "Empty canister 3 completely into a can?");
  EXPECT_EQ(LevelOnDisk(3), before);
  EXPECT_EQ(mub->Sent().size(), sentBefore) << "nothing sent to the machine";
}

// ---- circuits ----------------------------------------------------------------------------------

TEST_F(PageTest, CircuitWindowSavesTheCircuits) {
  TFrmConfigCircuits w(logic.get());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto* spin = qobject_cast<QSpinBox*>(w.Table()->cellWidget(3, 2));
  ASSERT_NE(spin, nullptr);
  spin->setValue(1);
  Screenshot(&w, "circuits_window");
  ASSERT_TRUE(w.Save());
  EXPECT_EQ(Facade().Canisters()->Circuits()->FindByID(1).size(), 2u);
}

// ---- screenshots of every page -------------------------------------------------------------------

TEST_F(PageTest, ScreenshotOfEveryPage) {
  SetLevel(ulDeveloper);
  logic->SetPrint(true);
  auto w = Open();
  w->resize(1000, 720);
  const std::pair<TServicePage, const char*> pages[] = {
      {spGeneral, "config_general"}, {spCanister, "config_canisters"}, {spMaintenance, "config_maintenance"},
      {spPlugin, "config_plugins"}};
  for (const auto& [p, name] : pages) {
    w->SelectPage(p);
    ASSERT_EQ(w->CurrentPage(), p);
    Screenshot(w.get(), name);
  }
  SetLevel(ulOperator);
  w->setData();
  w->SelectPage(spCanister);
  Screenshot(w.get(), "config_canisters_operator");
}

// At the window's smallest size every caption of the canister list shows in full and the list
// needs no sideways scrolling.
TEST_F(PageTest, CanisterListFitsTheSmallestWindow) {
  SetLevel(ulDeveloper);
  auto w = Open();
  w->resize(TZarnServiceWindow::MIN_WIDTH, TZarnServiceWindow::MIN_HEIGHT);
  w->SelectPage(spCanister);
  QApplication::processEvents();
  QTableWidget* list = w->Canisters()->List();
  QHeaderView* header = list->horizontalHeader();
  int total = 0;
  for (int c = 0; c < list->columnCount(); ++c) {
    EXPECT_GE(list->columnWidth(c), header->sectionSizeHint(c)) << list->horizontalHeaderItem(c)->text().toStdString();
    total += list->columnWidth(c);
  }
  EXPECT_LE(total, list->viewport()->width());
  EXPECT_EQ(list->horizontalHeaderItem(5)->text().toStdString(), "Minimum\nLevel [L]");
  Screenshot(w.get(), "config_canisters_smallest");
}

// The general page at the window's smallest size scrolls: a line under the groups says that more
// is below until their end is in sight.
TEST_F(PageTest, GeneralPageSaysWhenMoreIsBelow) {
  SetLevel(ulDeveloper);
  auto w = Open();
  w->resize(TZarnServiceWindow::MIN_WIDTH, TZarnServiceWindow::MIN_HEIGHT);
  w->SelectPage(spGeneral);
  QApplication::processEvents();
  QScrollBar* bar = w->General()->findChild<QScrollArea*>()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the groups fit: nothing to say";
  EXPECT_TRUE(w->General()->MoreBelowLabel()->isVisible());
  Screenshot(w.get(), "config_general_smallest");
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  EXPECT_FALSE(w->General()->MoreBelowLabel()->isVisible());
  Screenshot(w.get(), "config_general_smallest_end");
  w->resize(1200, 1000);
  QApplication::processEvents();
  EXPECT_FALSE(w->General()->MoreBelowLabel()->isVisible());
}

// ---- maintenance on the in-library simulated controller -----------------------------------------

// Simulated time that keeps pace with a real peer: every sleep also waits a little real time, so
// the status polls of a process see the simulated controller finish it (it works in real time)
// while the manager's own long waits (cleaning, pauses) pass quickly.
class TPacedEventLoop : public TManualEventLoop {
 public:
  static constexpr int PACE_MS = 25;
  using TManualEventLoop::TManualEventLoop;
  void Sleep(int ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, PACE_MS)));
    TManualEventLoop::Sleep(ms);
  }
};

TEST(MaintenanceWindow, CleanButtonCleansOnTheSimulatedController) {
  TTempDir dir;
  const std::string root = dir.Path() + "/";
  CopyDemoRoot(Env("ZARN_SOURCE_DIR", ""), root);
  // One canister keeps the table moves (two seconds each on the simulator) few.
  {
    TMemIniFile f(root + "dispensers/demo.ini");
    f.WriteInteger("canisters", "Count", 1);
    f.UpdateFile();
    TMemIniFile settings(root + "Zarn/zarn.ini");
    settings.WriteInteger("General", "CleanTime", 5);
    settings.UpdateFile();
  }
  TCurrentFolder cwd(dir.Path());
  SetDispTestRoot(root);
  SetErrorMessagesBaseDir(root + "Config/Errormessages/");
  TPacedEventLoop loop{SystemNowLocal()};
  auto view = std::make_unique<TScriptView>();
  TScriptView* seen = view.get();
  const std::string rootDir = dir.Path();
  TMachineFactory factory = [&loop, rootDir](const std::string& sFile) -> std::unique_ptr<IZarnMachine> {
    auto m = std::make_unique<TZarnFacadeMachine>(sFile, loop, 0);
    m->Facade().SetMubLocation(MUB_FILE, rootDir);
    return m;
  };
  {
    TZarnLogic logic(root + "Zarn/zarn.ini", loop, factory, std::move(view));
    logic.Initialize();
    ASSERT_TRUE(logic.Initialized());
    auto ops = std::make_unique<TDispensingOperations>(&logic);
    logic.SetOperations(std::move(ops));
    TZarnServiceWindow w;
    w.SetLogic(&logic);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_FALSE(w.NoDispenserLabel()->isVisible());
    w.SelectPage(spMaintenance);
    seen->Seen.clear();
    // A failed move must not be retried for ever.
    seen->OnQuestion = [seen](const TProgressInfoRec& r) {
      ADD_FAILURE() << "question " << r.iMsgCode << ": " << r.sMsg;
      seen->Answers.push_back(lbAbort);
    };
    QTest::mouseClick(w.Maintenance()->CleanButton(), Qt::LeftButton);
    EXPECT_EQ(seen->Count(P_PROCES_CLEANING_COLOR, piShow), 1);
    EXPECT_EQ(seen->Count(0, piDlg), 0);  // no error dialog
    for (const auto& s : seen->Seen) EXPECT_NE(s.DlgType, lmtError) << s.Text;
    EXPECT_TRUE(w.Maintenance()->CleanButton()->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  SetDispTestRoot("");
  SetErrorMessagesBaseDir("");
}

}  // namespace
