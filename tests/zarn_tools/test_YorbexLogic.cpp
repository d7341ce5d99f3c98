// The save behind the main window, headless: required information, confirmation, report file,
// report numbers, the copy to the chosen place and archives of the same second.
#include "YorbexLogic.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "EventLoop.h"
#include "IniFile.h"
#include "PathUtils.h"
#include "zarn_tools/BackupRoot.h"
#include "zarn_tools/ZipListing.h"

namespace {

// Scripted answers of the dialogs, with a record of what was shown.
class TFakeUi : public IYorbexSaveUi {
 public:
  bool confirm = true;
  std::string target;
  std::vector<std::string> messages;
  std::vector<std::string> status;
  std::string offered;
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool Confirm(const std::string&) override { return confirm; }
  std::string ChooseTarget(const std::string& archive) override {
    offered = archive;
    return target;
  }
  void Status(const std::string& text) override { status.push_back(text); }
};

class YorbexLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.W("Config/ports.ini", "[Ports]\n");
    std::filesystem::create_directories(root.File("Yorbex"));
    logic.LoadCustomer();
    logic.Customer.Description = "Pump 3 drips";
    logic.Customer.CompanyName = "ACME";
    logic.Customer.Contact = "Joe";
  }
  int NextId() { return TMemIniFile(root.File("Yorbex/yorbex.ini")).ReadInteger("Reports", "NextID", 1); }

  TBackupRoot root;
  TManualEventLoop loop;
  TYorbexLogic logic{root.Path(), root.File("Yorbex"), root.File("Yorbex/yorbex.ini"), loop};
  TFakeUi ui;
};

TEST_F(YorbexLogicTest, RequiredInformation) {
  struct TCase {
    const char* description;
    const char* company;
    const char* contact;
    const char* telephone;
    const char* email;
    bool given;
  } cases[] = {
      {"d", "c", "p", "", "e@x", true},   {"d", "c", "p", "1", "", true},    {"d", "c", "p", " ", " ", false},
      {" ", "c", "p", "1", "e@x", false}, {"d", "", "p", "1", "e@x", false}, {"d", "c", "\t", "1", "", false},
  };
  for (const TCase& c : cases) {
    logic.Customer = {c.description, c.company, c.contact, c.telephone, c.email, "0"};
    EXPECT_EQ(logic.RequiredGiven(), c.given) << c.description << "|" << c.company << "|" << c.contact;
  }
  logic.Customer.Telephone = logic.Customer.EMail = "";
  EXPECT_EQ(logic.Save(ui), soIncomplete);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"All information is required."}));
  EXPECT_FALSE(TTempDir::Exists(root.File("backup")));
}

TEST_F(YorbexLogicTest, CustomerFieldsKeptInTheSettingsFile) {
  logic.Customer.SerialNumber = "SN-77";
  ui.confirm = false;
  EXPECT_EQ(logic.Save(ui), soCancelled);
  TYorbexLogic again(root.Path(), root.File("Yorbex"), root.File("Yorbex/yorbex.ini"), loop);
  again.LoadCustomer();
  EXPECT_EQ(again.Customer.CompanyName, "ACME");
  EXPECT_EQ(again.Customer.Contact, "Joe");
  EXPECT_EQ(again.Customer.SerialNumber, "SN-77");
  EXPECT_EQ(again.Customer.EMail, YORBEX_DEFAULT_EMAIL);
  EXPECT_TRUE(std::filesystem::is_directory(root.File("Yorbex/Reports")));
  EXPECT_EQ(NextId(), 1);
}

TEST_F(YorbexLogicTest, SaveWritesReportArchiveAndCopy) {
  logic.Customer.Description = "line one\nline two";
  ui.target = root.File("copy/backup.zip");
  std::filesystem::create_directories(root.File("copy"));
  ASSERT_EQ(logic.Save(ui), soSaved) << logic.Error();
  EXPECT_EQ(ui.offered, logic.Archive());
  EXPECT_EQ(logic.Copy(), ui.target);
  EXPECT_EQ(TTempDir::Read(ui.target), TTempDir::Read(logic.Archive()));
  EXPECT_EQ(NextId(), 2);
  EXPECT_FALSE(TTempDir::Exists(root.File("Yorbex/report_1.txt")));
  TMemIniFile report(root.File("Yorbex/Reports/report_1.txt"));
  EXPECT_EQ(report.ReadString("Report", "Description", ""), "line one\\nline two");
  EXPECT_EQ(report.ReadInteger("Report", "State", 0), -1);
  EXPECT_EQ(report.ReadInteger("Report", "Reproducable", 0), -1);
  EXPECT_TRUE(report.ValueExists("Report", "Actions"));
  EXPECT_FALSE(report.ReadString("Report", "Time", "").empty());
  EXPECT_EQ(ZipEntryText(logic.Archive(), root.Entry("Yorbex/report_1.txt")), TTempDir::Read(root.File("Yorbex/Reports/report_1.txt")));
  EXPECT_EQ(ui.status.back(), "Ready");
}

// An installed station: only root writes the tool's folder, the operators write its reports
// folder. The report then goes into the reports folder alone, is archived from there and stays.
// (A folder in the report's place stands in for the rights, which do not hold for root.)
TEST_F(YorbexLogicTest, ReportWrittenToTheReportsFolderWhenTheToolFolderIsNotWritable) {
  std::filesystem::create_directories(root.File("Yorbex/report_1.txt"));
  ASSERT_EQ(logic.Save(ui), soSaved) << logic.Error();
  TMemIniFile report(root.File("Yorbex/Reports/report_1.txt"));
  EXPECT_EQ(report.ReadString("Report", "Description", ""), "Pump 3 drips");
  EXPECT_EQ(ZipEntryText(logic.Archive(), root.Entry("Yorbex/Reports/report_1.txt")),
            TTempDir::Read(root.File("Yorbex/Reports/report_1.txt")));
  EXPECT_TRUE(std::filesystem::is_directory(root.File("Yorbex/report_1.txt")));
  EXPECT_EQ(NextId(), 2);
}

TEST_F(YorbexLogicTest, CancelledSaveDialogKeepsTheArchiveAndTheNextNumber) {
  ASSERT_EQ(logic.Save(ui), soSaved);
  const std::string first = logic.Archive();
  EXPECT_TRUE(logic.Copy().empty());
  EXPECT_EQ(NextId(), 2);
  // Same company in the same second: the same name, the second archive replaces the first.
  ASSERT_EQ(logic.Save(ui), soSaved);
  EXPECT_EQ(logic.Archive(), first);
  EXPECT_EQ(NextId(), 3);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.File("backup")), {}), 1);
  EXPECT_FALSE(ZipEntryText(first, root.Entry("Yorbex/report_2.txt")).empty());
}

// A company name too long for the archive's file name fails at once, with a clear message:
// nothing is stored, no report is written and no report number is used; the longest name that
// fits still makes its archive.
TEST_F(YorbexLogicTest, CompanyNameTooLongFailsBeforeAnythingIsKept) {
  logic.Customer.CompanyName = std::string(300, 'C');
  EXPECT_EQ(logic.Save(ui), soFailed);
  EXPECT_EQ(logic.Error(), "The company name is too long for the archive's file name: at most 219 characters.");
  EXPECT_EQ(ui.messages, std::vector<std::string>{logic.Error()});
  EXPECT_EQ(NextId(), 1);
  EXPECT_FALSE(TTempDir::Exists(root.File("Yorbex/Reports/report_1.txt")));
  EXPECT_FALSE(TTempDir::Exists(root.File("Yorbex/report_1.txt")));
  EXPECT_TRUE(logic.Archive().empty());
  TYorbexLogic again(root.Path(), root.File("Yorbex"), root.File("Yorbex/yorbex.ini"), loop);
  again.LoadCustomer();
  EXPECT_EQ(again.Customer.CompanyName, YORBEX_DEFAULT_NAME);

  logic.Customer.CompanyName = std::string(219, 'C');
  ASSERT_EQ(logic.Save(ui), soSaved) << logic.Error();
  EXPECT_TRUE(FileExists(logic.Archive()));
  EXPECT_EQ(NextId(), 2);
}

TEST_F(YorbexLogicTest, CopyThatFailsLeavesNoFileAtTheTarget) {
  ui.target = root.File("Zarn/zarn.ini/backup.zip");  // a file where a folder should be
  EXPECT_EQ(logic.Save(ui), soFailed);
  EXPECT_NE(logic.Error().find("Cannot write"), std::string::npos) << logic.Error();
  EXPECT_TRUE(FileExists(logic.Archive()));
  EXPECT_TRUE(logic.Copy().empty());
}

}  // namespace
