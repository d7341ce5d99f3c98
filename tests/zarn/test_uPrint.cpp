// Label printing: the label row, the CSV table, the print job against recording stand-ins of
// gLabels and CUPS, and once against the real gLabels batch program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <stdexcept>

#include "EventLoop.h"
#include "IniBasedBaseClasses.h"
#include "OrvaneUtils.h"
#include "PrintDialogLogic.h"
#include "ProgramRunner.h"
#include "QivLogFunctions.h"
#include "QivUnits.h"
#include "RecipeComponents.h"
#include "StrUtils.h"
#include "UserInteract.h"
#include "ZarnLogic.h"
#include "ZarnMachine.h"
#include "ZarnSettings.h"
#include "common/TempDir.h"
#include "uPrint.h"

namespace fs = std::filesystem;

namespace {

// ---- a reader of RFC 4180 records, to read back what the table writer wrote
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  // Reads back only what the test needs: a record ends only at CRLF, so a bare CR or LF outside
  // quotes stays in the field. Inside quotes a doubled quote gives one quote. Parsing starts with
  // one empty record, and each field is appended to the last record.
  std::vector<std::vector<std::string>> records(1);
  std::string field;
  bool quoted = false, inField = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote inside quotes adds one quote and skips its partner; a single quote ends
      // the quoting, and any later characters still join the same field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      // Setting inField makes an empty quoted field at the very end of the text still count. For
      // example, `a,""` ends with field empty but inField true, so the final push adds "".
      quoted = inField = true;
    } else if (c == ',') {
      // A comma closes the field. inField is left as it is, so a trailing comma after a non-empty
      // field still yields an empty last field at the end.
      records.back().push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      records.back().push_back(field);
      field.clear();
      inField = false;
      records.emplace_back();
      // Skips the LF of the CRLF pair.
      ++i;
    } else {
      field += c;
      inField = true;
    }
  }
  // The last record needs no terminating CRLF: its field is pushed if anything was read into it.
  if (inField || !field.empty()) records.back().push_back(field);
  // Text ending in CRLF leaves an empty trailing record, which is dropped here. Empty text gives
  // no records at all.
  if (records.back().empty()) records.pop_back();
  return records;
}

// Adds a colorant line with its recipe amount and its dispensed amount in mg. The label shows the
// mg value as grams: 12345 mg becomes "12.3 gr".
TRecipeColor* AddLine(TRecipeColorants& list, const std::string& code, double amount, double dispensed_mg, bool ok) {
  TRecipeColor* c = list.AddColor(code, amount);
  c->SetDispensedAmount(dispensed_mg);
  c->SetDispensedOk(ok);
  return c;
}

TEST(LabelAmount, RoundsAndShowsExactlyTheDecimals) {
  struct {
    double x;
    int p;
    const char* text;
  } cases[] = {{12.345, 1, "12.3"}, {12.345, 0, "12"},       {12.345, 3, "12.345"}, {0.05, 2, "0.05"},
               {0.004, 2, "0.00"},  {2.5, 0, "2"},           {3.5, 0, "4"},         {12.0, 8, "12.00000000"},
               {-1.25, 1, "-1.2"},  {12.345, 12, "12.34500000"}, {7, -3, "7"}};
  for (const auto& c : cases) EXPECT_EQ(FormatLabelAmount(c.x, c.p), c.text) << c.x << " with " << c.p;
}

TEST(LabelRow, ExamplesOfTheLabel) {
  TRecipeColorants list;
  AddLine(list, "W1", 12.345, 12345, true);
  AddLine(list, "K2", 0.25, 251, false);
  // The last three values are the dispensed cans, the cans and the base type. Base type 0 gives
  // the amount column in "ml".
  TInfo info{"WALL", "Sunset", "B1", "1 L", &list, EncodeDateTime(2026, 12, 13, 9, 5, 7, 0), 2, 3, 0};
  const TDateFormatSettings formats;  // the program's forms: "dd/mm/yyyy" with "-", "hh:nn:ss"
  // Precision 1 here: 0.25 rounds half to even, giving "0.2", while 251 mg is 0.251 g, giving "0.3
  // gr".
  const std::vector<std::string> row = LabelRow(info, 1, formats);
  ASSERT_EQ(row.size(), LABEL_COLUMNS.size());
  EXPECT_EQ(row[0], "WALL");
  EXPECT_EQ(row[1], "Sunset");
  EXPECT_EQ(row[2], "B1");
  EXPECT_EQ(row[3], "1 L");
  // The "/" of the date form is written with the "-" separator, so 13 December 2026 becomes
  // "13-12-2026".
  EXPECT_EQ(row[4], "13-12-2026");
  EXPECT_EQ(row[5], "09:05:07");
  EXPECT_EQ(row[6], "13-12-2026 09:05:07");
  // Each colorant column lists one entry per line, each ended by CR, including the last.
  EXPECT_EQ(row[7], "W1\rK2\r");
  EXPECT_EQ(row[8], "12.3 ml\r0.2 ml\r");
  EXPECT_EQ(row[9], "12.3 gr\r0.3 gr\r");
  EXPECT_EQ(row[10], "OK\rFAIL\r");
  // Dispensed cans over cans, taken from the 2 and 3 in info.
  EXPECT_EQ(row[11], "2/3");

  // Base type 1 switches the amount column's unit to "gr".
  info.baseType = 1;
  EXPECT_EQ(LabelRow(info, 1, formats)[8], "12.3 gr\r0.2 gr\r");
  // Without a colorant list, the colorant columns are empty strings.
  info.colorants = nullptr;
  EXPECT_EQ(LabelRow(info, 1, formats)[7], "");
}

TEST(LabelTableCsv, AValueWithQuotesCommasAndLineBreaksSurvives) {
  const std::vector<std::string> values = {"plain", "a \"quoted\" word", "one, two", "line\r\nbreak\nand\rmore",
                                           "", "\"", ",\r\n"};
  // Both records come back as exactly two, which requires CsvRecord to end each record with CRLF.
  // Values holding quotes, commas, CR or LF must be quoted so that ReadCsv keeps them whole.
  const auto records = ReadCsv(CsvRecord(LABEL_COLUMNS) + CsvRecord(values));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], LABEL_COLUMNS);
  EXPECT_EQ(records[1], values);
  // Quoting doubles each inner quote and wraps the whole field in quotes.
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
}

// ---- decimals from the controller

class TParameterMachine : public IZarnMachine {
 public:
  // Set per case by the test; it decides what GetParameter returns or throws.
  std::function<int(int)> read;
  std::string DispenserFile() const override { return ""; }
  void SetDispenserFile(const std::string&) override {}
  void SetCircuitFile(const std::string&) override {}
  void SetOnInfo(std::function<void(const std::string&)>) override {}
  void SetOnMessage(std::function<void(int, const TFormatArgs&)>) override {}
  void SetOnCommTimeOut(std::function<void(bool&)>) override {}
  void Initialize() override {}
  bool StatusReady() override { return true; }
  void Reset() override {}
  void Reboot() override {}
  void Cancel() override {}
  void SetAbort(bool) override {}
  void DisableAutoTasks() override {}
  void EnableAutoTasks() override {}
  void ReleaseInDispenseMode() override {}
  bool CheckSensor(int) override { return false; }
  bool CanPlaced(int, int) override { return true; }
  int getLastResult() override { return 0; }
  int GetMubVersion() override { return 0; }
  int GetDCBVersion() override { return 0; }
  uint32_t Features() override { return 0; }
  int ConfiguredCanisterCount() override { return 0; }
  TCanisters* Canisters() override { return nullptr; }
  IRecipeCanisterSource* RecipeSource() override { return nullptr; }
  int ShowServiceWindow(int) override { return 0; }
  int GetParameter(int n) override { return read(n); }
};

// PrecisionOf reads parameter 98. A null machine or a failing read gives 1 decimal, and any other
// value is held to the range 0 to 8.
TEST(PrintPrecision, ScaleDecimalsLimitedToZeroToEight) {
  EXPECT_EQ(TPrint::PrecisionOf(nullptr), 1) << "no dispenser";
  struct {
    int value;
    int decimals;
  } cases[] = {{2, 2}, {0, 0}, {8, 8}, {9, 8}, {1000000, 8}, {-1, 0}};
  TParameterMachine m;
  for (const auto& c : cases) {
    // Captures c by reference. This is sound because the lambda is replaced each iteration and
    // called only within that iteration.
    m.read = [&](int n) {
      EXPECT_EQ(n, 98);
      return c.value;
    };
    EXPECT_EQ(TPrint::PrecisionOf(&m), c.decimals) << c.value;
  }
  // A throwing read must be caught inside PrecisionOf, falling back to 1.
  m.read = [](int) -> int { throw std::runtime_error("no answer"); };
  EXPECT_EQ(TPrint::PrecisionOf(&m), 1) << "a parameter that cannot be read";
}

// ---- the print job against stand-ins of the label programs

// A dialog that records what it was shown and answers as told.
class TScriptedDialog : public IPrintDialog {
 public:
  // The test's answer: true means Print was pressed with pick as the choice.
  bool answer = false;
  TPrintChoice pick;
  // Counts Execute calls, so a test can tell whether the dialog appeared.
  int shown = 0;
  // A copy of the choice passed in, that is, what the dialog would preselect.
  TPrintChoice offered;
  std::vector<std::string> layouts, printers;
  bool Execute(TPrintChoice& Choice, const std::vector<std::string>& Layouts,
               const std::vector<std::string>& Printers) override {
    ++shown;
    offered = Choice;
    layouts = Layouts;
    printers = Printers;
    // Only an accepted dialog overwrites the caller's choice; a cancel leaves it as given.
    if (answer) Choice = pick;
    return answer;
  }
};

// An installation root with Zarn/labels/ and recording scripts in place of gLabels, lp, lpstat:
// each appends its name and arguments (one a line) to calls.txt; the merger writes the PDF and
// keeps a copy of the table, the printer keeps a copy of the PDF.
class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // root ends with "/", so the paths below are joined by plain concatenation.
    root = tmp.Path() + "/";
    labels = root + "Zarn/labels/";
    fs::create_directories(labels);
    fs::create_directories(root + "dispensers");
    // The overrides make the print code look for Zarn/labels and its settings under the temporary
    // folder.
    SetRootFolderOverride(root);
    SetAppFolderOverride(root + "Zarn/");
    // Log lines land in Log/zarn_0.log, which LogText reads.
    g_Log.SetFileName(root + "Log/zarn.log");
    // Units are reset to the defaults so that the "ml" and "gr" texts do not depend on an earlier
    // test.
    AllUnits.Clear();
    AllUnits.FillDefaults();
    TTempDir::Write(labels + "can.glabels", "<layout/>");
    // The merger stub records "merge" and each argument on its own line. It writes a fake PDF to
    // the argument after -o and copies the table after -i to merged.csv.
    Script("merge.sh",
           "echo merge >> \"$D/calls.txt\"; for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$D/calls.txt\"; done\n"
           "while [ $# -gt 0 ]; do case \"$1\" in -o) shift; echo '%PDF' > \"$1\";; "
           "-i) shift; cp \"$1\" \"$D/merged.csv\";; esac; shift; done\n");
    // The printer stub records its arguments and keeps a copy of its last argument, the PDF.
    Script("lp.sh",
           "echo lp >> \"$D/calls.txt\"; for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$D/calls.txt\"; done\n"
           "for a in \"$@\"; do last=\"$a\"; done; cp \"$last\" \"$D/printed.pdf\"\n");
    // The printer list stub answers two destinations, one a line.
    Script("lpstat.sh", "printf 'Office\\nLabel_2\\n'\n");
    // Automatic print is on, so by default a job shows no dialog.
    Settings("Template=can.glabels\nPrinter=Label_2\nCopy_count=3\nAutomatic_print=1\n");
  }
  void TearDown() override {
    // Clears the overrides and the log file so that later tests do not write into the removed
    // temporary folder.
    g_Log.SetFileName("");
    SetRootFolderOverride("");
    SetAppFolderOverride("");
  }
  void Script(const std::string& name, const std::string& body) {
    const std::string path = root + name;
    // D is the temporary folder without the trailing slash; calls.txt, merged.csv and printed.pdf
    // go there.
    TTempDir::Write(path, "#!/bin/sh\nD='" + tmp.Path() + "'\n" + body);
    ::chmod(path.c_str(), 0755);
  }
  // Writes the [Print] section (program keys pointing at the scripts) and loads the settings.
  void Settings(const std::string& print) {
    // The program keys come after the given text on every call, so each test's settings still
    // point at the stub scripts. The whole file is rewritten each time.
    TTempDir::Write(root + "Zarn/zarn.ini", "[Print]\n" + print + "MergeProgram=" + root + "merge.sh\nPrintProgram=" +
                                                root + "lp.sh\nPrinterListProgram=" + root + "lpstat.sh\n");
    settings = CreateIniBased<TZarnSettings>(-1, root + "Zarn/zarn.ini");
  }
  TInfo Info() {
    // Clearing first stops lines piling up when Info is called more than once.
    lines.Clear();
    AddLine(lines, "W1", 12.345, 12345, true);
    AddLine(lines, "K2", 1, 900, false);
    // The colour name holds a comma and quotes to exercise the table's quoting; 2 of 3 cans are
    // dispensed.
    return TInfo{"WALL", "Sunset, \"red\"", "B1", "1 L", &lines, loop.Now(), 2, 3, 0};
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    // Blank lines, including the one after the final newline, are dropped.
    for (const std::string& l : SplitString(TTempDir::Read(tmp.File("calls.txt")), '\n'))
      if (!l.empty()) out.push_back(l);
    return out;
  }
  std::string LogText() const { return TTempDir::Read(root + "Log/zarn_0.log"); }

  TTempDir tmp;
  std::string root, labels;
  std::unique_ptr<TZarnSettings> settings;
  TRecipeColorants lines;
  TRealEventLoop loop;
  TScriptedDialog dialog;
};

TEST_F(PrintTest, AutomaticPrintWritesTheTableMergesAndPrints) {
  // A null controller gives the one-decimal precision.
  TPrint job(*settings, nullptr, loop, &dialog);
  job.setData(Info());
  job.print();
  EXPECT_EQ(dialog.shown, 0);

  const auto table = ReadCsv(TTempDir::Read(labels + "recipe.csv"));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0], LABEL_COLUMNS);
  EXPECT_EQ(table[1][1], "Sunset, \"red\"");
  // K2's amount of 1 at one decimal becomes "1.0 ml".
  EXPECT_EQ(table[1][8], "12.3 ml\r1.0 ml\r");
  EXPECT_EQ(table[1][11], "2/3");
  EXPECT_EQ(TTempDir::Read(tmp.File("merged.csv")), TTempDir::Read(labels + "recipe.csv"));

  const auto calls = Calls();
  // 13 lines: "merge" with its 5 arguments (-i, table, -o, PDF, layout) makes 6, and "lp" with -d,
  // Label_2, -n, 3, --, PDF makes 7.
  ASSERT_EQ(calls.size(), 13u) << TTempDir::Read(tmp.File("calls.txt"));
  EXPECT_EQ(calls[0], "merge");
  EXPECT_EQ(calls[1], "-i");
  EXPECT_EQ(calls[2], labels + "recipe.csv");
  EXPECT_EQ(calls[3], "-o");
  // The PDF path is taken from the call because the job places it in a scratch folder of its own.
  const std::string pdf = calls[4];
  EXPECT_EQ(fs::path(pdf).filename(), "label.pdf");
  EXPECT_EQ(calls[5], labels + "can.glabels");
  EXPECT_EQ((std::vector<std::string>(calls.begin() + 6, calls.end())),
            (std::vector<std::string>{"lp", "-d", "Label_2", "-n", "3", "--", pdf}));
  EXPECT_EQ(TTempDir::Read(tmp.File("printed.pdf")), "%PDF\n");
  // The scratch folder holding label.pdf is removed once printing is done.
  EXPECT_FALSE(fs::exists(fs::path(pdf).parent_path())) << "the scratch folder goes";

  const std::string log = LogText();
  // The log uses two decimals: 900 mg is logged as 0.90, and 12.345 is logged as 12.35.
  for (const char* line : {"Color: Sunset, \"red\"", "Product: WALL", "Base: B1", "Package: 1 L", "Order: 2/3",
                           "Colorant : W1, Amount: 12.35, Dispensed amount: 12.35, Result: OK",
                           "Colorant : K2, Amount: 1.00, Dispensed amount: 0.90, Result: FAIL"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(PrintTest, TheDefaultPrinterIsCupsDefaultAndCopiesStayInRange) {
  // "default" leaves out -d so that CUPS picks its default printer, and a copy count of 0 is
  // raised to 1.
  Settings("Template=CAN.glabels\nPrinter=default\nCopy_count=0\nAutomatic_print=1\n");
  TPrint job(*settings, nullptr, loop, nullptr);
  job.setData(Info());
  job.print();
  const auto calls = Calls();
  // 11 lines: the 6 merge lines, then lp, -n, 1, --, PDF. The range below stops before the PDF
  // path.
  ASSERT_EQ(calls.size(), 11u);
  EXPECT_EQ(calls[5], labels + "can.glabels") << "the layout is found without regard to case";
  EXPECT_EQ((std::vector<std::string>(calls.begin() + 6, calls.end() - 1)),
            (std::vector<std::string>{"lp", "-n", "1", "--"}));
}

TEST_F(PrintTest, TheDialogOffersTheStoredChoiceAndItsAnswerIsUsedNotStored) {
  // Automatic print is off, so the dialog is shown.
  Settings("Template=can.glabels\nPrinter=Label_2\nCopy_count=3\nAutomatic_print=0\n");
  // Only files ending in .glabels, in any case, are offered; notes.txt is not.
  TTempDir::Write(labels + "big.GLABELS", "<layout/>");
  TTempDir::Write(labels + "notes.txt", "");
  dialog.answer = true;
  dialog.pick = TPrintChoice{5, "big.GLABELS", "Office"};
  TPrint job(*settings, nullptr, loop, &dialog);
  job.setData(Info());
  job.print();
  EXPECT_EQ(dialog.shown, 1);
  EXPECT_EQ(dialog.offered.Copies, 3);
  EXPECT_EQ(dialog.offered.Layout, "can.glabels");
  EXPECT_EQ(dialog.offered.Printer, "Label_2");
  EXPECT_EQ(dialog.layouts, (std::vector<std::string>{"big.GLABELS", "can.glabels"}));
  // The printers keep the order in which the list program printed them.
  EXPECT_EQ(dialog.printers, (std::vector<std::string>{"Office", "Label_2"}));
  const auto calls = Calls();
  ASSERT_EQ(calls.size(), 13u);
  EXPECT_EQ(calls[5], labels + "big.GLABELS");
  // Position 8 is the printer after "lp" and "-d"; position 10 is the copy count after "-n".
  EXPECT_EQ(calls[8], "Office");
  EXPECT_EQ(calls[10], "5");
  // The dialog's answer drives this job only; the stored settings keep their values.
  EXPECT_EQ(settings->CopyCount(), 3);
  EXPECT_EQ(settings->Printer(), "Label_2");
}

TEST_F(PrintTest, CancelledOrMissingDialogStartsNothing) {
  // The dialog stub answers false by default, which acts as a cancel.
  Settings("Template=can.glabels\nAutomatic_print=0\n");
  {
    TPrint job(*settings, nullptr, loop, &dialog);
    job.setData(Info());
    job.print();
    EXPECT_EQ(dialog.shown, 1);
  }
  {
    // No dialog and no data: the job logs and returns without starting a program.
    TPrint job(*settings, nullptr, loop, nullptr);
    job.print();
  }
  // calls.txt was never written, so Calls reads it as empty.
  EXPECT_TRUE(Calls().empty());
  EXPECT_NE(LogText().find("Print cancelled"), std::string::npos);
  EXPECT_NE(LogText().find("No print dialog: label not printed"), std::string::npos);
}

TEST_F(PrintTest, FaultsRaiseALabelPrintError) {
  struct {
    const char* print;
    const char* lpBody;
    const char* what;
  } cases[] = {
      {"Template=\nAutomatic_print=1\n", nullptr, "No label layout chosen"},
      {"Template=gone.glabels\nAutomatic_print=1\n", nullptr, "Label layout not found"},
      {"Template=../zarn.ini\nAutomatic_print=1\n", nullptr, "Not a label layout"},
      {"Template=can.glabels\nPrinter=nosuch\nAutomatic_print=1\n",
       "echo 'lp: Error - The printer or class does not exist.' >&2; exit 1\n",
       "Label print failed: exit code 1 (lp: Error - The printer or class does not exist.)"},
  };
  // lp.sh is replaced only in the last case; the earlier cases fail before any program starts.
  for (const auto& c : cases) {
    if (c.lpBody) Script("lp.sh", c.lpBody);
    Settings(c.print);
    TPrint job(*settings, nullptr, loop, nullptr);
    job.setData(Info());
    try {
      job.print();
      ADD_FAILURE() << "no error for " << c.print;
    } catch (const ELabelPrint& e) {
      // The error text carries the exit code and what lp wrote to stderr.
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
  }
}

TEST_F(PrintTest, AMergerThatMakesNoLabelFails) {
  // The stub exits normally but writes no PDF, and it records no calls either.
  Script("merge.sh", "echo 'cannot open glabels file'\n");
  TPrint job(*settings, nullptr, loop, nullptr);
  job.setData(Info());
  EXPECT_THROW(job.print(), ELabelPrint);
  // With no PDF made, lp is never started, so calls.txt does not exist.
  EXPECT_FALSE(fs::exists(tmp.File("calls.txt"))) << "nothing printed";
}

TEST_F(PrintTest, AHangingMergerIsStoppedAtItsTimeOut) {
  // The manual clock runs through the time-out without real waiting; the program is killed.
  Script("merge.sh", "echo $$ > \"$D/merge.pid\"; exec sleep 600\n");
  // The manual loop advances its clock as the job waits, so the time-out passes at once.
  TManualEventLoop manual;
  TPrint job(*settings, nullptr, manual, nullptr);
  job.setData(Info());
  const auto start = std::chrono::steady_clock::now();
  const int64_t tick = manual.TickMs();
  try {
    job.print();
    ADD_FAILURE() << "no error";
  } catch (const ELabelPrint& e) {
    EXPECT_NE(std::string(e.what()).find("no answer in time"), std::string::npos) << e.what();
  }
  // The clock must have run through the whole merge time-out.
  EXPECT_GE(manual.TickMs() - tick, TLabelPrograms::MERGE_TIMEOUT_MS);
  // A short real duration shows that the wait was not spent in real time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(PrintTest, AnUnwritableTableIsLoggedAndPrintingGoesOn) {
  // A folder in the table's place cannot be replaced, whoever runs the test.
  fs::create_directories(labels + "recipe.csv");
  TPrint job(*settings, nullptr, loop, nullptr);
  job.setData(Info());
  // setData already writes the table, so its failure is in the log before print is called.
  EXPECT_NE(LogText().find("Label data not written: cannot write " + labels + "recipe.csv"), std::string::npos);
  job.print();
  // The job goes on without the table: all 13 program lines still appear.
  EXPECT_EQ(Calls().size(), 13u);
}

TEST_F(PrintTest, NoMergeProgramMeansNoLabelPrinting) {
  // No other program keys: the merger named here does not exist.
  TTempDir::Write(root + "Zarn/zarn.ini", "[Print]\nMergeProgram=" + root + "missing-glabels\n");
  settings = CreateIniBased<TZarnSettings>(-1, root + "Zarn/zarn.ini");
  try {
    // The job fails in its constructor, before setData or print.
    TPrint job(*settings, nullptr, loop, nullptr);
    ADD_FAILURE() << "made without a merger";
  } catch (const ELabelPrint& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot find gLabels"), std::string::npos) << e.what();
  }
}

// The example layout through the real gLabels batch program: the label holds every colorant.
TEST_F(PrintTest, TheExampleLayoutMergesWithRealGLabels) {
  if (TProgramRunner::FindProgram("glabels-3-batch").empty() || TProgramRunner::FindProgram("pdftotext").empty())
    GTEST_SKIP() << "glabels-3-batch or pdftotext (Debian glabels, poppler-utils) is not installed";
  fs::copy_file(fs::path(ZARN_TEST_SOURCE_DIR) / "examples/root/Zarn/labels/can-label.glabels", labels + "can-label.glabels");
  // Only PrintProgram points at a stub, so the merge runs with the real batch program and lp.sh
  // keeps the PDF that it made.
  TTempDir::Write(root + "Zarn/zarn.ini", "[Print]\nTemplate=can-label.glabels\nAutomatic_print=1\nPrinter=Label_2\n"
                                          "PrintProgram=" + root + "lp.sh\n");
  settings = CreateIniBased<TZarnSettings>(-1, root + "Zarn/zarn.ini");
  // The whole job is bounded by the real time-outs; a loaded machine gets the same bound.
  TPrint job(*settings, nullptr, loop, nullptr);
  job.setData(Info());
  job.print();
  ASSERT_TRUE(fs::exists(tmp.File("printed.pdf")));
  TProgramRunner runner(loop);
  // "-" sends the text to the output; the run is bounded at 10 s.
  const TProgramResult text = runner.Run({"pdftotext", tmp.File("printed.pdf"), "-"}, "", 10000);
  ASSERT_TRUE(text.Succeeded()) << text.Output;
  for (const char* s : {"W1", "K2", "WALL", "12.3 ml", "12.3 gr", "FAIL", "2/3"})
    EXPECT_NE(text.Output.find(s), std::string::npos) << s << " in\n" << text.Output;
}

// ---- through the controller: the start-up check and the label after a recipe

TEST_F(PrintTest, StartUpSetsThePrintFlagWhenGLabelsIsThere) {
  TManualEventLoop manual;
  // The factory returns no controller, so the logic runs without a dispenser.
  TZarnLogic logic(root + "Zarn/zarn.ini", manual, [](const std::string&) { return nullptr; },
                   std::make_unique<THeadlessPromptView>());
  // The settings from SetUp name the merge.sh stub, which exists, so the print flag is set.
  CheckPrintAvailable(logic);
  EXPECT_TRUE(logic.Print());
  TTempDir::Write(root + "Zarn/zarn.ini", "[Print]\nMergeProgram=" + root + "no-glabels\n");
  TZarnLogic without(root + "Zarn/zarn.ini", manual, [](const std::string&) { return nullptr; },
                     std::make_unique<THeadlessPromptView>());
  // The flag is set beforehand so that the check must clear it.
  without.SetPrint(true);
  CheckPrintAvailable(without);
  EXPECT_FALSE(without.Print());
  EXPECT_NE(LogText().find("Label printing not available: Cannot find gLabels"), std::string::npos);
}

TEST_F(PrintTest, ALabelAfterARecipeSwallowsEveryError) {
  Script("lp.sh", "echo 'lp: Error - The printer or class does not exist.' >&2; exit 1\n");
  Settings("Template=can.glabels\nPrinter=nosuch\nAutomatic_print=1\n");
  TZarnLogic logic(root + "Zarn/zarn.ini", loop, [](const std::string&) { return nullptr; },
                   std::make_unique<THeadlessPromptView>());
  TRecipe recipe(logic.Settings());
  recipe.SetProductKey("WALL");
  recipe.SetCans(3);
  recipe.SetDispensedCans(2);
  AddLine(*recipe.Colorants(), "W1", 12.345, 12345, true);
  // PrintRecipeLabel catches the label error from lp and logs it instead of passing it on.
  EXPECT_NO_THROW(PrintRecipeLabel(logic, recipe));
  EXPECT_NE(LogText().find("Label not printed: Label print failed: exit code 1"), std::string::npos);
  const auto table = ReadCsv(TTempDir::Read(labels + "recipe.csv"));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1][0], "WALL");
  // Without a controller, the label's amounts have one decimal.
  EXPECT_EQ(table[1][8], "12.3 ml\r") << "one decimal without a controller";
  EXPECT_EQ(table[1][11], "2/3");
}

// A recipe's log line switches the program-wide date forms to its own ("yyyy/mm/dd", "hh:nn");
// the label that follows keeps the program's forms: the time with its seconds.
TEST_F(PrintTest, TheLabelAfterARecipeLogKeepsTheTimeWithSeconds) {
  // LogResult changes the program-wide forms, so they are saved here and restored after printing.
  const TDateFormatSettings saved = GetDateFormatSettings();
  Script("lp.sh", "exit 0\n");
  Settings("Template=can.glabels\nPrinter=p\nAutomatic_print=1\n");
  TZarnLogic logic(root + "Zarn/zarn.ini", loop, [](const std::string&) { return nullptr; },
                   std::make_unique<THeadlessPromptView>());
  TRecipe recipe(logic.Settings());
  recipe.SetProductKey("WALL");
  AddLine(*recipe.Colorants(), "W1", 1, 1000, true);
  recipe.LogResult(false, loop.Now());
  ASSERT_EQ(GetDateFormatSettings().LongTimeFormat, "hh:nn") << "the log line's forms are program-wide";
  PrintRecipeLabel(logic, recipe);
  // Restored before the checks, so a failing check does not leave the log's forms for later tests.
  SetDateFormatSettings(saved);
  const auto table = ReadCsv(TTempDir::Read(labels + "recipe.csv"));
  ASSERT_EQ(table.size(), 2u);
  // The label uses dd-mm-yyyy and hh:nn:ss, not the log line's forms.
  EXPECT_TRUE(std::regex_match(table[1][4], std::regex("[0-9]{2}-[0-9]{2}-[0-9]{4}"))) << table[1][4];
  EXPECT_TRUE(std::regex_match(table[1][5], std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"))) << table[1][5];
  EXPECT_EQ(table[1][6], table[1][4] + " " + table[1][5]);
}

// ---- the program runner

TEST(ProgramRunner, OutputExitCodeAndNoShell) {
  TRealEventLoop loop;
  TProgramRunner runner(loop);
  // Output holds both stdout and stderr; the exit code comes through unchanged.
  TProgramResult r = runner.Run({"sh", "-c", "echo out; echo err >&2; exit 3"}, "", 5000);
  EXPECT_TRUE(r.Started);
  EXPECT_EQ(r.ExitCode, 3);
  EXPECT_NE(r.Output.find("out"), std::string::npos);
  EXPECT_NE(r.Output.find("err"), std::string::npos);
  // An argument is never interpreted by a shell.
  r = runner.Run({"echo", "$(id)", ";", "|"}, "", 5000);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.Output, "$(id) ; |\n");
  // A program that cannot be found is reported as not started, with a StartError text.
  r = runner.Run({"no-such-program-zarn"}, "", 5000);
  EXPECT_FALSE(r.Started);
  EXPECT_NE(r.StartError.find("not found"), std::string::npos);
}

// ---- the logic behind the print dialog and the print page

TEST(PrintDialogLogic, PreselectsTheStoredChoiceAndAnswersWithThePick) {
  // Both the layout and the printer are matched without regard to case: "CAN.glabels" and "Office"
  // are found at index 1. A stored 0 copies is raised to MIN_COPIES.
  TPrintDialogLogic d({0, "CAN.glabels", "Office"}, {"big.glabels", "can.glabels"}, {"Label_2", "office"});
  EXPECT_EQ(d.LayoutIndex(), 1);
  EXPECT_EQ(d.PrinterIndex(), 1);
  EXPECT_EQ(d.Copies(), TPrint::MIN_COPIES);
  EXPECT_TRUE(d.CanPrint());
  // 5000 is held at MAX_COPIES.
  d.SetCopies(5000);
  EXPECT_EQ(d.Copies(), TPrint::MAX_COPIES);
  d.SetCopies(7);
  d.SetLayoutIndex(0);
  d.SetPrinterIndex(0);
  const TPrintChoice c = d.Choice();
  EXPECT_EQ(c.Copies, 7);
  EXPECT_EQ(c.Layout, "big.glabels");
  EXPECT_EQ(c.Printer, "Label_2");

  // Nothing stored in the lists: no layout (no "Print"), the stored printer is kept.
  TPrintDialogLogic none({3, "gone.glabels", "default"}, {"can.glabels"}, {});
  // A stored layout that is not in the list selects nothing, so there is no print.
  EXPECT_EQ(none.LayoutIndex(), -1);
  EXPECT_FALSE(none.CanPrint());
  // With an empty printer list, the stored printer is kept as it is.
  EXPECT_EQ(none.Choice().Printer, "default");
  // An index beyond the list still leaves nothing printable.
  none.SetLayoutIndex(4);
  EXPECT_FALSE(none.CanPrint());
}

TEST_F(PrintTest, ThePrintPageStoresItsFiveSettings) {
  Settings("Template=can.glabels\nPrinter=Label_2\nCopy_count=3\nAutomatic_print=0\nEnable_print=1\n");
  TPrintPageLogic page(*settings, {"big.glabels", "can.glabels"}, {"Office", "Label_2", "default"});
  // The page puts "default" first and lists it only once.
  EXPECT_EQ(page.Printers(), (std::vector<std::string>{"default", "Office", "Label_2"}));
  EXPECT_EQ(page.PrinterIndex(), 2);
  EXPECT_EQ(page.LayoutIndex(), 1);
  EXPECT_EQ(page.Copies(), 3);
  EXPECT_TRUE(page.DetailsEnabled());
  EXPECT_FALSE(page.Changed());

  page.SetEnablePrint(false);
  EXPECT_FALSE(page.DetailsEnabled());
  page.SetEnablePrint(true);
  page.SetAutomaticPrint(true);
  // 0 copies is stored as 1, as the reloaded settings show.
  page.SetCopies(0);
  page.SetPrinterIndex(0);
  page.SetLayoutIndex(0);
  EXPECT_TRUE(page.Changed());
  // Apply writes the [Print] section and marks the page unchanged.
  page.Apply();
  EXPECT_FALSE(page.Changed());

  const auto reloaded = CreateIniBased<TZarnSettings>(-1, root + "Zarn/zarn.ini");
  EXPECT_TRUE(reloaded->EnablePrint());
  EXPECT_TRUE(reloaded->AutomaticPrint());
  EXPECT_EQ(reloaded->CopyCount(), 1);
  EXPECT_EQ(reloaded->Printer(), "default");
  EXPECT_EQ(reloaded->Template(), "big.glabels");
  // Saving the five page settings keeps the other [Print] keys in the file.
  EXPECT_EQ(reloaded->MergeProgram(), root + "merge.sh") << "the program keys are kept";

  page.SetCopies(9);
  // Revert goes back to the last stored value, 1, not to the value at construction.
  page.Revert();
  EXPECT_EQ(page.Copies(), 1);
  EXPECT_FALSE(page.Changed());
}

TEST_F(PrintTest, PrintersAreTheDestinationsOfTheListProgram) {
  // One printer per output line of the list program.
  EXPECT_EQ(ListPrinters(loop, root + "lpstat.sh"), (std::vector<std::string>{"Office", "Label_2"}));
  Script("lpstat.sh", "echo 'lpstat: Scheduler is not running.' >&2; exit 1\n");
  // A failing list program gives an empty list rather than an error.
  EXPECT_TRUE(ListPrinters(loop, root + "lpstat.sh").empty());
}

}  // namespace
