// The calibration page frame and the session details window under the offscreen platform:
// a session from a template, a run on the scripted scale from the details window with its
// reports and picture, grid editing, and a damaged session file. Screenshots go to the build
// folder's screenshots/.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>

#include "FMeasurementSessionDetails.h"
#include "FSessionCurve.h"
#include "MeasurementSessionMgr.h"
#include "QivUnits.h"
#include "fraCalibratieSettings.h"
#include "zarn/dispensing/DispFixture.h"

using namespace disptest;

namespace {

// One application for the program, gone before the program's statics are.
class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    FApp = std::make_unique<QApplication>(FArgc, FArgv);
  }
  void TearDown() override { FApp.reset(); }

 private:
  int FArgc = 1;
  char FName[24] = "test_CalibrationWindows";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApp;
};
const auto* const g_QtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

std::string Screenshot(QWidget& w, const std::string& name) {
  const std::string dir = std::string(std::getenv("ZARN_BINARY_DIR")) + "/screenshots/";
  std::filesystem::create_directories(dir);
  const std::string file = dir + name;
  w.grab().save(QString::fromStdString(file), "PNG");
  return file;
}

class CalibrationWindowsTest : public DispFixture {
 protected:
  void SetUp() override {
    DispFixture::SetUp();
    SetDisplayDecimalSep('.');
    mub->SetDefault("4|91|0", "4|0|1");
    mub->SetDefault("4|97|0", "4|0|100");
  }
  void Readings(const std::vector<int>& r) {
    for (int w : r) mub->Queue("18|0", ("18|0|" + std::to_string(w)).c_str());
  }
};

TEST_F(CalibrationWindowsTest, NewSessionRunsFromTheDetailsWindowAndLandsOnThePage) {
  TTempDir::Write(root + "three.qst", "[sessionsteps]\n300=3\n600=3\n1000=3\n");
  // Cumulative readings: 1000 steps ~ 10 ml, 600 ~ 6 ml, 300 ~ 3 ml with some scatter.
  Readings({10150, 20230, 30300, 36350, 42420, 48440, 51490, 54560, 57600});
  TfraCalibrationSettings page;
  page.resize(760, 460);
  page.Initialize(logic.get());
  page.SetFileChooser([&](const std::string& folder, const std::string&, const std::string& title) {
    EXPECT_EQ(title, "Select template");
    EXPECT_EQ(folder, root + "Zarn/templates/");
    return root + "three.qst";
  });
  int shown = 0;
  std::string detailsShot;
  page.SetDetailsWindow([&](TZarnLogic* L, TMeasurementSession* S) {
    ++shown;
    TMeasurementSessionDetailsForm form(L, S);
    form.show();
    EXPECT_EQ(form.windowTitle().toStdString(), "Measurement session details: " + S->GetName());
    form.Start();
    EXPECT_EQ(S->DispenseStatus(), msSuccesfull);
    QTableWidget* g = form.Grid();
    ASSERT_EQ(g->rowCount(), 3);
    ASSERT_EQ(g->columnCount(), 6);
    EXPECT_EQ(g->horizontalHeaderItem(3)->text().toStdString(), "Disp. 0 [ml]");
    EXPECT_EQ(g->item(2, 0)->text().toStdString(), "1000");
    EXPECT_EQ(g->item(2, 3)->text().toStdString(), "10.15");
    // Typing into a dispense cell stores it.
    g->item(0, 5)->setText("3,07");
    EXPECT_EQ(S->Steps().Items(0)->GetAmount_uL(2), 3070);
    QTRY_COMPARE_WITH_TIMEOUT(g->item(0, 1)->text(), QString("3.06"), 2000);  // the average follows
    EXPECT_FALSE(g->item(0, 1)->flags() & Qt::ItemIsEditable);
    // Typed in place: either separator key gives the display separator, letters are ignored,
    // and Enter after the row's last dispense goes on to the next row.
    g->setCurrentCell(0, 5);
    g->editItem(g->item(0, 5));
    QLineEdit* editor = g->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "3x,0.8");
    EXPECT_EQ(editor->text().toStdString(), "3.08");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(S->Steps().Items(0)->GetAmount_uL(2), 3080);
    QTRY_COMPARE_WITH_TIMEOUT(g->currentRow(), 1, 2000);
    EXPECT_EQ(g->currentColumn(), 3);
    detailsShot = Screenshot(form, "calibration-details.png");
    form.accept();
  });
  page.NewSessionClicked();
  EXPECT_EQ(shown, 1);
  TMeasurementSession* s = page.PageLogic()->SessionManager().RefToSession();
  ASSERT_NE(s, nullptr);
  // Saved when the details window closed; reports and picture in the reports folder.
  EXPECT_TRUE(page.PageLogic()->SessionManager().isMeasurementSessionSaved());
  EXPECT_TRUE(std::filesystem::exists(TMeasurementSessionMgr::SessionFileOf(*s)));
  const std::string base = root + "Zarn/reports/" + s->GetName();
  for (const char* ext : {".csv", ".ini", ".png"}) EXPECT_TRUE(std::filesystem::exists(base + ext)) << ext;
  QImage picture(QString::fromStdString(base + ".png"));
  EXPECT_EQ(picture.width(), 900);
  picture.save(QString::fromStdString(std::string(std::getenv("ZARN_BINARY_DIR")) + "/screenshots/calibration-report.png"));
  auto* list = page.findChild<QTreeWidget*>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(2)->text(1).toStdString(), "10.10");  // 10150, 10080, 10070
  Screenshot(page, "calibration-page.png");
  EXPECT_FALSE(detailsShot.empty());
}

TEST_F(CalibrationWindowsTest, DamagedSessionIsReportedAndThePageGoesOn) {
  std::filesystem::create_directories(root + "Zarn/sessions");
  const std::string bad = root + "Zarn/sessions/broken.qsf";
  TTempDir::Write(bad, "[session]\nVersion=30000\n");
  TfraCalibrationSettings page;
  page.Initialize(logic.get());
  page.SetFileChooser([&](const std::string&, const std::string&, const std::string&) { return bad; });
  int shown = 0;
  page.SetDetailsWindow([&](TZarnLogic*, TMeasurementSession*) { ++shown; });
  page.OpenSessionClicked();
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(page.PageLogic()->SessionManager().RefToSession(), nullptr);
  bool reported = false;
  for (const auto& seen : view->Seen) reported |= seen.Text.find("broken.qsf") != std::string::npos;
  EXPECT_TRUE(reported);
  EXPECT_EQ(TTempDir::Read(bad), "[session]\nVersion=30000\n");
}

}  // namespace
