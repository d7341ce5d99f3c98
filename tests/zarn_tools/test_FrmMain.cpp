// The backup tool's main window under the offscreen platform: fields from the settings file,
// the save through scripted dialogs, the button and the status bar; a screenshot for review.
#include "FrmMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QWindow>
#include <filesystem>

#include "EventLoop.h"
#include "IniFile.h"
#include "PathUtils.h"
#include "zarn_tools/BackupRoot.h"

namespace {

// One application for the suite, gone before the process ends (Qt objects must not outlive it).
int g_Argc = 1;
// QApplication keeps references to argc and argv for its whole life, so both are in static storage
// rather than on the stack of SetUpTestSuite, and argv ends in a null pointer as the arguments of
// main do.
char g_Arg0[] = "test_FrmMain";
char* g_Argv[] = {g_Arg0, nullptr};

// Grabs the widget and saves it under the build's screenshots folder, creating the folder on first
// use; Qt picks the image format from the ".png" suffix. A failed save is only an expectation, so
// the test's other checks still run.
void SaveScreenshot(QWidget& w, const std::string& name) {
  const std::string folder = std::string(ZARN_TEST_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(w.grab().save(QString::fromStdString(folder + "/" + name)));
}

// Stands in for the window's dialogs: messages are recorded, every confirmation is accepted, and
// the save target is whatever the test put in target. Confirm notes whether the save button was
// enabled when the question came, so button must be set before a save reaches Confirm.
class TScriptedUi : public IYorbexSaveUi {
 public:
  std::vector<std::string> messages;
  std::string target;
  bool buttonEnabledDuringSave = true;
  QPushButton* button = nullptr;
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool Confirm(const std::string&) override {
    buttonEnabledDuringSave = button->isEnabled();
    return true;
  }
  std::string ChooseTarget(const std::string&) override { return target; }
  void Status(const std::string&) override {}
};

class FrmMainTest : public ::testing::Test {
 protected:
  // The platform variable must be set before QApplication is built; the offscreen platform needs
  // no display, so the suite runs headless.
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QApplication>(g_Argc, g_Argv);
  }
  static void TearDownTestSuite() { app.reset(); }

  // Each test gets a fresh root with an empty port list and a settings file whose TELEPHONE is
  // empty. The customer is loaded before the form is built, and the test waits until the window is
  // exposed so that clicks and grabs reach a shown window.
  void SetUp() override {
    root.W("Config/ports.ini", "[Ports]\n");
    root.W("Yorbex/yorbex.ini", "[CUSTOMER]\nNAME=Verfhandel Brink\nCONTACT=Anna\nTELEPHONE=\nEMAIL=anna@brink.example\nSERIAL=VX-3012\n");
    logic.LoadCustomer();
    form = std::make_unique<TSFTMainform>(logic);
    form->SetSaveUi(&ui);
    ui.button = form->btnSave;
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }

  TBackupRoot root;
  TManualEventLoop loop;
  // Members are initialised in declaration order, so root and loop already exist when logic takes
  // their paths and reference.
  TYorbexLogic logic{root.Path(), root.File("Yorbex"), root.File("Yorbex/yorbex.ini"), loop};
  TScriptedUi ui;
  // Declared after ui and logic, so the form is destroyed before the objects it was given.
  std::unique_ptr<TSFTMainform> form;
  static std::unique_ptr<QApplication> app;
};

std::unique_ptr<QApplication> FrmMainTest::app;

TEST_F(FrmMainTest, ShowsTheCustomerFieldsAndHints) {
  EXPECT_EQ(form->windowTitle(), "FENDRAL Vaxel 3xx series Yorbex");
  EXPECT_EQ(form->edtCompanyName->text(), "Verfhandel Brink");
  EXPECT_EQ(form->edtContact->text(), "Anna");
  EXPECT_EQ(form->edtTelephone->text(), "");
  EXPECT_EQ(form->EditSerialNumber->text(), "VX-3012");
  EXPECT_EQ(form->btnSave->text(), "Save...");
  EXPECT_EQ(form->btnSave->toolTip(), "Save all dispenser communication and settings to a zip file");
  EXPECT_EQ(form->edtEMail->toolTip(), "Define the email address of the contact person");
  // Typed after the checks, so only the screenshot shows the description.
  QTest::keyClicks(form->mmoDescription, "Colour 3 dispenses too little since Monday.");
  SaveScreenshot(*form, "yorbex_main.png");
}

TEST_F(FrmMainTest, SaveWithoutDescriptionAsksForTheInformation) {
  // The description is empty, so the save stops at the required check: one message, the button
  // usable again and no backup folder made.
  QTest::mouseClick(form->btnSave, Qt::LeftButton);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"All information is required."}));
  EXPECT_TRUE(form->btnSave->isEnabled());
  EXPECT_FALSE(TTempDir::Exists(root.File("backup")));
}

TEST_F(FrmMainTest, SaveCollectsAndCopies) {
  std::filesystem::create_directories(root.File("usb"));
  ui.target = root.File("usb/brink.zip");
  QTest::keyClicks(form->mmoDescription, "Pump 3 drips");
  form->edtTelephone->setText("+31 20 555 0101");
  QTest::mouseClick(form->btnSave, Qt::LeftButton);
  EXPECT_FALSE(ui.buttonEnabledDuringSave);
  EXPECT_TRUE(form->btnSave->isEnabled());
  EXPECT_TRUE(FileExists(root.File("usb/brink.zip")));
  EXPECT_EQ(form->statusBar()->currentMessage(), "Ready");
  EXPECT_EQ(TMemIniFile(root.File("Yorbex/yorbex.ini")).ReadString("CUSTOMER", "TELEPHONE", ""), "+31 20 555 0101");
  SaveScreenshot(*form, "yorbex_main_saved.png");
}

// An edited serial number is the one saved: typed as an operator does, through the window.
TEST_F(FrmMainTest, EditedSerialNumberIsSaved) {
  std::filesystem::create_directories(root.File("usb"));
  ui.target = root.File("usb/serial.zip");
  QWindow* window = form->windowHandle();
  // The click goes to the window at the widget's centre mapped into form coordinates, so Qt routes
  // it as a user's click and moves focus to that widget; the typed keys then go to the focused
  // field.
  auto click = [&](QWidget* w) { QTest::mouseClick(window, Qt::LeftButton, {}, w->mapTo(form.get(), w->rect().center())); };
  auto type = [&](const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
  };
  click(form->mmoDescription);
  type("Pump 3 drips");
  click(form->EditSerialNumber);
  // Ctrl+A selects the loaded serial "VX-3012", so typing replaces it instead of appending to it.
  QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
  type("VX-4400");
  EXPECT_EQ(form->EditSerialNumber->text(), "VX-4400");
  click(form->btnSave);
  EXPECT_TRUE(FileExists(root.File("usb/serial.zip")));
  EXPECT_EQ(TMemIniFile(root.File("Yorbex/yorbex.ini")).ReadString("CUSTOMER", "SERIAL", ""), "VX-4400");
  SaveScreenshot(*form, "yorbex_main_serial_edited.png");
}

}  // namespace

namespace {

// The window's own dialogs: the question is answered by a timer while it is shown.
class FrmMainDialogs : public FrmMainTest {};

// With no scripted UI the form shows real message boxes, which block in their own event loop. The
// single-shot timer fires inside that loop after 200 ms and answers the active modal box; if no
// box is modal then, shown stays empty and the check fails.
TEST_F(FrmMainDialogs, MissingInformationAndCancelledConfirmation) {
  form->SetSaveUi(nullptr);
  std::string shown;
  QTimer::singleShot(200, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text().toStdString();
      SaveScreenshot(*box, "yorbex_required.png");
      box->accept();
    }
  });
  QTest::mouseClick(form->btnSave, Qt::LeftButton);
  EXPECT_EQ(shown, "All information is required.");

  QTest::keyClicks(form->mmoDescription, "Pump 3 drips");
  // Cleared so that the second check sees only the confirmation's text.
  shown.clear();
  QTimer::singleShot(200, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text().toStdString();
      SaveScreenshot(*box, "yorbex_confirm.png");
      // Cancel declines the collection, so no backup folder appears and the button is enabled
      // again.
      box->button(QMessageBox::Cancel)->click();
    }
  });
  QTest::mouseClick(form->btnSave, Qt::LeftButton);
  EXPECT_EQ(shown, MSG_CONFIRM_COLLECT);
  EXPECT_FALSE(TTempDir::Exists(root.File("backup")));
  EXPECT_TRUE(form->btnSave->isEnabled());
}

}  // namespace
