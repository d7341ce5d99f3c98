// The label print dialog and the print page of the configuration window under the offscreen
// platform; each window is saved as a PNG under the build folder's screenshots/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "EventLoop.h"
#include "IniBasedBaseClasses.h"
#include "OrvaneUtils.h"
#include "PrintFrm.h"
#include "QivLogFunctions.h"
#include "QivUnits.h"
#include "ZarnSettings.h"
#include "common/TempDir.h"
#include "fraPrint.h"

namespace fs = std::filesystem;

namespace {

// One application object for the test program, on the offscreen platform unless told otherwise.
class TQtEnvironment : public ::testing::Environment {
 public:
  // The platform must be set before QApplication is built. An existing QT_QPA_PLATFORM setting is
  // kept.
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app.reset(); }

 private:
  // Qt requires argc and argv to stay valid for the whole life of the application. Because they
  // are declared before app, they are destroyed after it.
  int argc = 1;
  char name[16] = "test";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> app;
};
// The environment is registered during static initialisation, so the application exists before any
// test runs. Google Test takes ownership of it.
[[maybe_unused]] ::testing::Environment* const gQt = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// Shows the widget and runs pending events, so it is laid out and painted before grab. The PNG is
// named after the given name and saved in screenshots/ under ZARN_TEST_BINARY_DIR.
void Screenshot(QWidget& w, const std::string& name) {
  const fs::path dir = fs::path(ZARN_TEST_BINARY_DIR) / "screenshots";
  fs::create_directories(dir);
  w.show();
  QApplication::processEvents();
  EXPECT_TRUE(w.grab().save(QString::fromStdString((dir / (name + ".png")).string())));
}

// A click on a check box's indicator (its middle may lie beyond the caption in a wide layout).
void ClickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

TEST(FrmPrint, ShowsTheStoredChoiceAndPrintsWithThePick) {
  // The first argument is the stored choice (copies, layout, printer), followed by the layouts and
  // printers on offer. The dialog must open on the stored values.
  TPrintDialogLogic logic({3, "can-label.glabels", "Label_2"}, {"big.glabels", "can-label.glabels"},
                          {"Office", "Label_2"});
  TFrmPrint frm(logic);
  EXPECT_EQ(frm.windowTitle(), "Print label");
  EXPECT_EQ(frm.seCopyCount->value(), 3);
  EXPECT_EQ(frm.seCopyCount->maximum(), 2000);
  EXPECT_EQ(frm.cbTemplate->currentText(), "can-label.glabels");
  EXPECT_EQ(frm.cbPrinter->currentText(), "Label_2");
  Screenshot(frm, "FrmPrint");

  frm.seCopyCount->setValue(5);
  frm.cbTemplate->setCurrentIndex(0);
  frm.cbPrinter->setCurrentIndex(0);
  // Print accepts the dialog and passes the picks to the logic object: five copies, the first
  // layout and the first printer.
  QTest::mouseClick(frm.btnPrint, Qt::LeftButton);
  EXPECT_EQ(frm.result(), QDialog::Accepted);
  const TPrintChoice c = logic.Choice();
  EXPECT_EQ(c.Copies, 5);
  EXPECT_EQ(c.Layout, "big.glabels");
  EXPECT_EQ(c.Printer, "Office");
}

TEST(FrmPrint, NoLayoutNoPrint) {
  // The stored layout is empty, so Print stays disabled until a template is picked. The printer
  // list is empty too.
  TPrintDialogLogic logic({1, "", "default"}, {"can-label.glabels"}, {});
  TFrmPrint frm(logic);
  EXPECT_FALSE(frm.btnPrint->isEnabled());
  frm.cbTemplate->setCurrentIndex(0);
  EXPECT_TRUE(frm.btnPrint->isEnabled());
}

// Automatic printing off and the dialog cancelled: the print job starts no program.
TEST(FrmPrint, CancelledDialogStartsNothing) {
  TTempDir tmp;
  const std::string root = tmp.Path() + "/";
  fs::create_directories(root + "Zarn/labels");
  SetRootFolderOverride(root);
  SetAppFolderOverride(root + "Zarn/");
  AllUnits.Clear();
  AllUnits.FillDefaults();
  TTempDir::Write(root + "Zarn/labels/can.glabels", "<layout/>");
  // The script appends a line to calls.txt each time it runs. Set as the merge, print and
  // printer-list program, it records every program the print job starts.
  const std::string recorder = root + "record.sh";
  TTempDir::Write(recorder, "#!/bin/sh\necho started >> '" + root + "calls.txt'\n");
  ::chmod(recorder.c_str(), 0755);
  TTempDir::Write(root + "Zarn/zarn.ini", "[Print]\nTemplate=can.glabels\nAutomatic_print=0\nMergeProgram=" + recorder +
                                              "\nPrintProgram=" + recorder + "\nPrinterListProgram=" + recorder + "\n");
  auto settings = CreateIniBased<TZarnSettings>(-1, root + "Zarn/zarn.ini");
  TRealEventLoop loop;
  TQtPrintDialog dialog;
  bool shown = false;
  // Because job.print() shows the dialog modally, this runs inside the dialog's event loop. It
  // finds the dialog and clicks its Cancel button. A failed ASSERT here only leaves the lambda.
  QTimer::singleShot(0, [&] {
    auto* frm = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(frm, nullptr);
    shown = true;
    QTest::mouseClick(frm->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  });
  TPrint job(*settings, nullptr, loop, &dialog);
  job.print();
  EXPECT_TRUE(shown);
  // The printer list ran once to fill the dialog; nothing else.
  EXPECT_EQ(TTempDir::Read(root + "calls.txt"), "started\n");
  // Clears the overrides so that later tests use the normal folders.
  SetRootFolderOverride("");
  SetAppFolderOverride("");
}

// Each test gets a zarn.ini with printing on and automatic, two copies, printer Label_2 and layout
// can-label.glabels. The folder overrides point the settings at this file, and TearDown clears
// them.
class FraPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.Path() + "/";
    fs::create_directories(root + "Zarn");
    SetRootFolderOverride(root);
    SetAppFolderOverride(root + "Zarn/");
    AllUnits.Clear();
    AllUnits.FillDefaults();
    TTempDir::Write(root + "Zarn/zarn.ini",
                    "[Print]\nPrinter=Label_2\nCopy_count=2\nTemplate=can-label.glabels\nAutomatic_print=1\n"
                    "Enable_print=1\n");
    settings = CreateIniBased<TZarnSettings>(-1, root + "Zarn/zarn.ini");
  }
  void TearDown() override {
    SetRootFolderOverride("");
    SetAppFolderOverride("");
  }
  TTempDir tmp;
  std::string root;
  std::unique_ptr<TZarnSettings> settings;
};

TEST_F(FraPrint, EnablePrintSwitchesTheOthersAndApplyStores) {
  TPrintPageLogic logic(*settings, {"big.glabels", "can-label.glabels"}, {"Office", "Label_2"});
  TfraPrint frame(logic);
  frame.resize(420, 240);
  EXPECT_TRUE(frame.cbxEnablePrint->isChecked());
  EXPECT_TRUE(frame.cbxAutomaticPrint->isChecked());
  EXPECT_EQ(frame.seCopyCount->value(), 2);
  EXPECT_EQ(frame.cbPrinter->currentText(), "Label_2");
  EXPECT_EQ(frame.cbTemplate->currentText(), "can-label.glabels");
  // Apply stays disabled until something changes.
  EXPECT_FALSE(frame.btnApply->isEnabled());
  Screenshot(frame, "fraPrint");

  // Unchecking printing disables every other control and counts as a change, so Apply is enabled.
  // Checking it again re-enables the controls.
  ClickBox(frame.cbxEnablePrint);
  EXPECT_FALSE(frame.cbxAutomaticPrint->isEnabled());
  EXPECT_FALSE(frame.seCopyCount->isEnabled());
  EXPECT_FALSE(frame.cbPrinter->isEnabled());
  EXPECT_FALSE(frame.cbTemplate->isEnabled());
  EXPECT_TRUE(frame.btnApply->isEnabled());
  Screenshot(frame, "fraPrint_disabled");
  ClickBox(frame.cbxEnablePrint);
  EXPECT_TRUE(frame.cbTemplate->isEnabled());

  frame.seCopyCount->setValue(4);
  frame.cbPrinter->setCurrentIndex(0);
  // Apply writes zarn.ini and disables itself. A fresh settings object reads back what was stored.
  QTest::mouseClick(frame.btnApply, Qt::LeftButton);
  EXPECT_FALSE(frame.btnApply->isEnabled());
  const auto reloaded = CreateIniBased<TZarnSettings>(-1, root + "Zarn/zarn.ini");
  EXPECT_EQ(reloaded->CopyCount(), 4);
  EXPECT_EQ(reloaded->Printer(), "default");
  EXPECT_EQ(reloaded->Template(), "can-label.glabels");
}

}  // namespace
