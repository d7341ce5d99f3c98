// The device library through its eight exports, loaded with dlopen as the manager loads it:
// life cycle with stacked registrations, the string command rules against the simulated
// controller (port 0), parameter backups, error texts and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include <sys/wait.h>

#include "Mub/MubFixture.h"
#include "TestInstallation.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* DEMO_CONFIG = "[MUB]\r\nComport=0\r\n";

class MubTest : public MubLibraryTest {
 protected:
  using MubLibraryTest::Register;
  int Register(const std::string& name) { return Register(name, DEMO_CONFIG); }
  // The simulated controller starts busy; an acknowledge ends its start-up soon. False when it
  // is still busy at the bound.
  bool WaitIdle(int id) {
    lib.Run(id, "23|0");
    return WaitFor(
        [&] {
          const std::string answer = lib.Run(id, "3");
          return answer.find("|1") == std::string::npos || answer.find("|1") + 2 != answer.size();
        },
        LOAD_BOUND_MS);
  }
  std::string MainLog() const { return root.Read("Log/MubMain_0.log"); }
};

TEST(MubVersion, GetVersionIsTheProjectVersionBeforeInit) {
  TMubLibrary lib;
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  EXPECT_EQ(lib.GetVersion(), ZARN_VERSION_NUMBER);
}

TEST(MubInit, RootMustExist) {
  TMubLibrary lib;
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  TTempDir dir;
  EXPECT_EQ(lib.Init((dir.Path() + "/").c_str()), 0);
  const std::string good = TTempDir::Read(dir.Path() + "/Log/MubMain_0.log");
  EXPECT_TRUE(Contains(good, "TDispensers.Init Rootdir: " + dir.Path() + "\r\n")) << good;
  EXPECT_TRUE(Contains(good, "'libmub.so' Version "));
  EXPECT_TRUE(Contains(good, "Init result: 0"));

  const std::string missing = dir.Path() + "/nothere";
  EXPECT_EQ(lib.Init(missing.c_str()), 30001);
  EXPECT_FALSE(TTempDir::Exists(missing));  // a wrong root is not created by its log
  const std::string log = TTempDir::Read(dir.Path() + "/Log/MubMain_0.log");
  EXPECT_TRUE(Contains(log, " E  TDispensers.Init Rootdir '" + missing + "' incorrect.")) << log;
  EXPECT_TRUE(Contains(log, "Init result: 30001"));
  EXPECT_EQ(lib.Init(""), 30001);
  EXPECT_EQ(lib.Init(nullptr), 30001);
  EXPECT_EQ(lib.Init("   "), 30001);
}

TEST_F(MubTest, StackedRegistrationsShareOneDispenser) {
  const int id = Register("demo.ini");
  ASSERT_GT(id, 0);
  // The same file name, here given with its folder, counts one more registration.
  const int again = lib.RegisterDispenser(root.File("dispensers/demo.ini").c_str());
  EXPECT_EQ(again, id);
  EXPECT_TRUE(Contains(MainLog(), "Dispenser " + std::to_string(id) + " already registered (#1)"));

  lib.UnregisterDispenser(id);
  EXPECT_NE(lib.Run(id, "GET_PARAMETER|PUMP_COUNT|0"), "E_FAILED");
  EXPECT_TRUE(Contains(MainLog(), "Dispenser " + std::to_string(id) + " will be unregistered (#2)"));
  EXPECT_FALSE(Contains(MainLog(), "Dispenser " + std::to_string(id) + " will be removed"));

  lib.UnregisterDispenser(id);
  registered.clear();
  EXPECT_TRUE(Contains(MainLog(), "Dispenser " + std::to_string(id) + " will be removed"));
  EXPECT_EQ(lib.Run(id, "3"), "E_FAILED");
  EXPECT_TRUE(Contains(root.Read("Log/demo_0.log"), "TDispenser.Destroy ID=" + std::to_string(id)));

  // Identifiers are never reused.
  const int next = Register("demo.ini");
  EXPECT_GT(next, id);
}

// A dispenser is its configuration file: the same file by another spelling is one more
// registration, a file of the same name in another folder is another dispenser.
TEST_F(MubTest, DispenserIsFoundByTheWholePathOfItsFile) {
  const int id = Register("demo.ini");
  ASSERT_GT(id, 0);
  const std::string sameFile = root.File("dispensers/../dispensers/./demo.ini");
  const int again = lib.RegisterDispenser(sameFile.c_str());
  EXPECT_EQ(again, id);
  if (again > 0) registered.push_back(again);

  fs::create_directories(root.File("line2"));
  TTempDir::Write(root.File("line2/demo.ini"), DEMO_CONFIG);
  const int other = lib.RegisterDispenser(root.File("line2/demo.ini").c_str());
  ASSERT_GT(other, 0);
  registered.push_back(other);
  EXPECT_NE(other, id);
  EXPECT_TRUE(Contains(MainLog(), "Dispenser " + std::to_string(other) + " added"));
  // Both answer, each on its own controller.
  EXPECT_NE(lib.Run(id, "GET_PARAMETER|PUMP_COUNT|0"), "E_FAILED");
  EXPECT_NE(lib.Run(other, "GET_PARAMETER|PUMP_COUNT|0"), "E_FAILED");
}

TEST_F(MubTest, RegistrationLogsAndPerDispenserLogs) {
  const int id = Register("Line 1.ini");
  ASSERT_GT(id, 0);
  const std::string main = MainLog();
  EXPECT_TRUE(Contains(main, " E  RegisterDispenser. " + std::to_string(id) + "\r\n")) << main;
  EXPECT_TRUE(Contains(main, "Dispenser " + std::to_string(id) + " added"));
  for (const char* log : {"Log/Line 1_0.log", "Log/Line 1_bin_0.log", "Log/Line 1 [params]_0.log"})
    EXPECT_TRUE(Contains(root.Read(log), " s  TDispenser.Create ID=" + std::to_string(id))) << log;
  const std::string dispenser = root.Read("Log/Line 1_0.log");
  for (const char* line : {"DoInitialCommunication Retrieve dispenser info.", "HAS PCS: 0", "HAS Noodstop: 0",
                           "HAS Checkvalue: 0", "SERIAL NUMBER: 99999999", "PROGRAM TYPE: 68", "Succesfull.",
                           "LogStream    > GET_PARAMETER|110|0", "LogStream    < GET_PARAMETER|E_OK|0"})
    EXPECT_TRUE(Contains(dispenser, line)) << line;
  EXPECT_TRUE(Contains(root.Read("Log/Line 1_bin_0.log"), "LogStream >"));
  // The configuration learns SHOW_PCS.
  EXPECT_TRUE(Contains(root.Read("dispensers/Line 1.ini"), "SHOW_PCS=0"));
}

TEST_F(MubTest, UnknownIdentifiersGiveTheFailureResults) {
  EXPECT_EQ(lib.Run(999, "3"), "E_FAILED");
  EXPECT_TRUE(Contains(MainLog(), " E  Execute Exception: E_FAILED(0)"));
  // The failure's own text is logged as well.
  EXPECT_TRUE(Contains(MainLog(), "Execute Exception: DispenserByID failed to find dispenser 999(0)"));
  EXPECT_EQ(lib.ShowServiceWindow(999, 2), 30003);
  EXPECT_TRUE(Contains(MainLog(), "ShowServiceWnd Exception: DispenserByID failed to find dispenser 999(0)"));
  lib.UnregisterDispenser(999);
  EXPECT_TRUE(Contains(MainLog(), "UnRegisterDisp. Exception: DispenserByID failed to find dispenser 999(0)"));
  EXPECT_STREQ(lib.GetErrorDescription(-1, 30004, 0), "");
  EXPECT_STREQ(lib.GetErrorDescription(999, 30004, 0), "");
  EXPECT_TRUE(Contains(MainLog(), "GetErrorDescription Exception: DispenserByID failed to find dispenser 999(0)"));
  EXPECT_STREQ(lib.GetErrorFilename(999, 30004, 0), "");
  EXPECT_TRUE(Contains(MainLog(), "GetErrorFilename Exception: DispenserByID failed to find dispenser 999(0)"));
  EXPECT_STREQ(lib.GetErrorFilename(-1, 30004, 0), "");
}

TEST_F(MubTest, RegistrationFailures) {
  EXPECT_EQ(lib.RegisterDispenser("nothere.ini"), -3);
  EXPECT_TRUE(Contains(MainLog(), "RegisterDispenser. Exception: Dispenser file '")) << MainLog();
  EXPECT_FALSE(root.Exists("dispensers/nothere.ini"));
  EXPECT_EQ(lib.RegisterDispenser(nullptr), -3);
  EXPECT_EQ(lib.RegisterDispenser(""), -3);
  // Missing keys: the port is searched; nothing answers, port 1 is taken and has no device.
  root.MapPorts({});
  EXPECT_EQ(Register("empty.ini", ""), -3);
  EXPECT_TRUE(Contains(root.Read("Log/empty_0.log"), "Error opening COM 1."));
  EXPECT_TRUE(Contains(root.Read("dispensers/empty.ini"), "SerialNo=-1"));
  // A port number that is no number counts as missing.
  EXPECT_EQ(Register("garbage.ini", "[MUB]\nComport=abc\n"), -3);
}

TEST_F(MubTest, ShowServiceWindowWithoutDisplay) {
  const int id = Register("demo.ini");
  ASSERT_GT(id, 0);
  // No display of any kind for this call; the caller's settings come back afterwards.
  struct TNoDisplay {
    std::vector<std::pair<std::string, std::string>> kept;
    TNoDisplay() {
      for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (const char* value = std::getenv(name)) kept.emplace_back(name, value);
        unsetenv(name);
      }
    }
    ~TNoDisplay() {
      for (const auto& [name, value] : kept) setenv(name.c_str(), value.c_str(), 1);
    }
  } noDisplay;
#ifdef MUB_TEST_WITH_WINDOWS
  // The library with windows refuses instead of crashing its caller, and stays usable.
  EXPECT_EQ(lib.ShowServiceWindow(id, 4), 30003);
  EXPECT_TRUE(Contains(MainLog(), "ShowServiceWnd Start: " + std::to_string(id)));
  EXPECT_TRUE(Contains(MainLog(), "ShowServiceWnd Exception: No display for the service window")) << MainLog();
  EXPECT_NE(lib.Run(id, "3"), "E_FAILED");
#else
  EXPECT_EQ(lib.ShowServiceWindow(id, 4), 0);
  EXPECT_TRUE(Contains(MainLog(), "ShowServiceWnd Start: " + std::to_string(id)));
  EXPECT_TRUE(Contains(MainLog(), "ShowServiceWnd End: " + std::to_string(id)));
  EXPECT_TRUE(Contains(root.Read("Log/demo_0.log"), "TDispenser.ShowServWnd start. UserLevel 4"));
#endif
}

struct TRuleCase {
  const char* command;
  std::vector<const char*> before;  // commands run first (parameter values)
  const char* answer;               // expected answer; a trailing '*' compares the start only
  std::vector<const char*> sent;    // requests on the line; a trailing '*' entry allows more
};

TEST_F(MubTest, StringCommandRulesOnTheSimulatedController) {
  const int id = Register("demo.ini");
  ASSERT_GT(id, 0);
  ASSERT_TRUE(WaitIdle(id));
  const std::string serialBefore = lib.Run(id, "4|41|0");
  ASSERT_EQ(serialBefore.substr(0, 4), "4|0|") << serialBefore;
  const std::vector<TRuleCase> cases = {
      // The board serial number is never written, however it is spelled.
      {"5|41|0|123", {}, "5|2", {}},
      {"SET_PARAMETER|41|0|1", {}, "SET_PARAMETER|2", {}},
      {"set_parameter|SERIAL_NUMBER|0|1", {}, "SET_PARAMETER|2", {}},
      {"5| 41|0|1", {}, "5|2", {}},
      // ... also when the command or the identifier is spelled another way: the controller
      // reads the command's and the parameter's low 16 bits.
      {" 5|41|0|301", {}, "5|2", {}},
      {"5 |41|0|303", {}, "5|2", {}},
      {"05|41|0|304", {}, "5|2", {}},
      {"+5|41|0|305", {}, "5|2", {}},
      {"SET_PARAMETER |41|0|306", {}, "SET_PARAMETER|2", {}},
      {"5|65577|0|302", {}, "5|2", {}},
      {"5|-65495|0|307", {}, "5|2", {}},
      {"5|041|0|308", {}, "5|2", {}},
      {"65541|41|0|309", {}, "5|2", {}},
      {"-65531|41|0|310", {}, "5|2", {}},
      {"5|4294967337|0|311", {}, "5|2", {}},
      {"Set_Parameter|serial_number|0|312", {}, "SET_PARAMETER|2", {}},
      // A rule that fills in fields must not make a serial number write of a command either:
      // 917509 is command 5 on the line, and the stirring rule would append speed and time.
      {"917509|41||", {}, "5|2", {}},
      // The debug command's functions that write the serial number (directly, or with the
      // default parameters) are refused in every spelling as well.
      {"DEBUG|27302|12345", {}, "DEBUG|2", {}},
      {"20|27302|12345", {}, "20|2", {}},
      {"debug | 27302 |12346", {}, "DEBUG|2", {}},
      {"20|027302|12347", {}, "20|2", {}},
      {"20|92838|12348", {}, "20|2", {}},
      {"65556|27302|12349", {}, "20|2", {}},
      {"20|-38234|12350", {}, "20|2", {}},
      {"20|27302", {}, "20|2", {}},
      {"20|27302|", {}, "20|2", {}},
      {"DEBUG|27306", {}, "DEBUG|2", {}},
      {"20|27306|0", {}, "20|2", {}},
      // Its other uses still reach the controller.
      {"DEBUG|0", {}, "DEBUG|E_OK|0", {"DEBUG|0"}},
      {"20|27303|5", {}, "20|0|0", {"DEBUG|27303|5"}},
      {"20|27301", {}, "20|0|0", {"DEBUG|27301"}},
      {"5|65578|0|68", {}, "5|0", {"SET_PARAMETER|65578|0|68"}},
      {"SET_PARAMETER|42|0|68", {}, "SET_PARAMETER|E_OK", {"SET_PARAMETER|42|0|68"}},
      // The boot-loader reset is refused.
      {"RESET|2", {}, "RESET|54", {}},
      {"1|2", {}, "1|54", {}},
      // Stirring values filled in from the canister's parameters, defaults for 0.
      {"TRIGGER_STIRRING|4||", {"5|90|4|0", "5|89|4|0"}, "TRIGGER_STIRRING|E_OK",
       {"GET_PARAMETER|90|4", "GET_PARAMETER|89|4", "TRIGGER_STIRRING|4|25|60"}},
      {"9|3||", {"5|90|3|40", "5|89|3|30"}, "9|0", {"GET_PARAMETER|90|3", "GET_PARAMETER|89|3", "TRIGGER_STIRRING|3|40|30"}},
      // Cleaning time filled in when none is given.
      {"TRIGGER_CLEANING", {"5|55|0|20"}, "TRIGGER_CLEANING|E_OK", {"GET_PARAMETER|55|0", "TRIGGER_CLEANING|20"}},
      {"11|", {"5|55|0|0"}, "11|0", {"GET_PARAMETER|55|0", "TRIGGER_CLEANING|15"}},
      {"TRIGGER_CLEANING|7", {}, "TRIGGER_CLEANING|E_OK", {"TRIGGER_CLEANING|7"}},
      // Recirculation without a pump at the dispense position goes out unchanged.
      {"10", {}, "10|16", {"GET_INFO|0", "TRIGGER_RECIRCULATION"}},
      // Disabling the automatic tasks always waits for them.
      {"6|0", {}, "6|0*", {"DISABLE_AUTOTASKS|3"}},
      {"DISABLE_AUTOTASKS|0", {}, "DISABLE_AUTOTASKS|E_OK*", {"DISABLE_AUTOTASKS|3"}},
      // Scale commands are waited for.
      {"SCALE_TARE", {}, "SCALE_TARE|E_OK", {"SCALE_TARE", "GET_STATUS", "*"}},
      // Reset is sent and waited for.
      {"RESET|0", {}, "RESET|*", {"RESET|0", "GET_STATUS", "*"}},
      // Unknown names: the executor's link code becomes a time-out for the host.
      {"FOO|1", {}, "FOO|11", {}},
      {"get_parameter|no_such|0", {}, "GET_PARAMETER|11", {}},
      // A field that is no number goes out as 0.
      {"GET_PARAMETER|PUMP_COUNT|abc", {}, "GET_PARAMETER|E_OK|18", {"GET_PARAMETER|59|0"}},
      {" 4 |59|0", {}, "4|0|18", {"GET_PARAMETER|59|0"}},
  };
  for (const auto& c : cases) {
    for (const char* b : c.before) ASSERT_NE(lib.Run(id, b), "E_FAILED") << b;
    const std::string answer = lib.Run(id, c.command);
    std::string expected = c.answer;
    if (!expected.empty() && expected.back() == '*') {
      expected.pop_back();
      EXPECT_EQ(answer.substr(0, expected.size()), expected) << c.command << " -> " << answer;
    } else {
      EXPECT_EQ(answer, expected) << c.command;
    }
    const auto sent = root.Sent("demo", c.command);
    const bool more = !c.sent.empty() && std::strcmp(c.sent.back(), "*") == 0;
    const size_t fixed = c.sent.size() - (more ? 1 : 0);
    if (more)
      EXPECT_GE(sent.size(), fixed) << c.command;
    else
      EXPECT_EQ(sent.size(), fixed) << c.command;
    for (size_t i = 0; i < fixed && i < sent.size(); ++i) EXPECT_EQ(sent[i], c.sent[i]) << c.command;
  }
  const std::string params = root.Read("Log/demo [params]_0.log");
  EXPECT_TRUE(Contains(params, " s  SET_PARAMETER 5|41|0|123")) << params;
  EXPECT_TRUE(Contains(params, " s  DEBUG DEBUG|27302|12345")) << params;
  EXPECT_TRUE(Contains(params, " s  DEBUG 20|27306|0")) << params;
  EXPECT_EQ(lib.Run(id, "4|41|0"), serialBefore);
  const std::string log = root.Read("Log/demo_0.log");
  EXPECT_TRUE(Contains(log, "Execute SCALE Finished succesfull Execute: SCALE_TARE - E_OK (#1)")) << log;
  EXPECT_TRUE(Contains(log, "TDispenser.Execute >\"FOO|1\""));
  EXPECT_TRUE(Contains(log, "TDispenser.Execute <\"FOO|11\""));
}

TEST_F(MubTest, RecirculationAmountAndAbortKeys) {
  const int id = Register("demo.ini", "[MUB]\nComport=0\nAbortKeys=1\n");
  ASSERT_GT(id, 0);
  ASSERT_TRUE(WaitIdle(id));
  // A table move puts pump 5 at the dispense position and keeps the controller busy.
  EXPECT_EQ(lib.Run(id, "MOVE_ABSOLUTE|2|5|0|0"), "MOVE_ABSOLUTE|E_BUSY");
  EXPECT_EQ(lib.Run(id, "5|68|5|0"), "5|0");
  EXPECT_EQ(lib.Run(id, "10"), "10|0");
  EXPECT_EQ(root.Sent("demo", "10"), (std::vector<std::string>{"GET_INFO|0", "GET_PARAMETER|68|5", "TRIGGER_RECIRCULATION|10"}));

  // Busy status without the abort keys: nothing more is sent.
  EXPECT_EQ(lib.Run(id, "3"), "7|1");
  EXPECT_EQ(root.Sent("demo", "3"), std::vector<std::string>{"GET_STATUS"});
  // The host holds the abort keys: the running process is cancelled.
  fs::create_directories(root.File("MUB"));
  TTempDir::Write(root.File("MUB/abortkeys.flag"), "");
  EXPECT_EQ(lib.Run(id, "3"), "7|1");
  EXPECT_EQ(root.Sent("demo", "3"), (std::vector<std::string>{"GET_STATUS", "ACKNOWLEDGE|1"}));
  EXPECT_TRUE(Contains(root.Read("Log/demo_0.log"), " TDispenser Aborted"));
}

TEST_F(MubTest, SimulatorSeededFromTheParSibling) {
  TTempDir::Write(root.File("dispensers/seeded.par"), "41|0|4711\r\n44|0|1\r\n59|0|7\r\n110|0|0\r\n");
  const int id = Register("seeded.ini");
  ASSERT_GT(id, 0);
  EXPECT_EQ(lib.Run(id, "4|59|0"), "4|0|7");
  EXPECT_EQ(lib.Run(id, "4|44|0"), "4|0|0");
  EXPECT_TRUE(Contains(root.Read("qiv-demo.par"), "44|0|0"));
  // The sibling itself stays as it was.
  EXPECT_TRUE(Contains(root.Read("dispensers/seeded.par"), "44|0|1"));
}

TEST_F(MubTest, ParameterBackups) {
  const int id = Register("backup.ini");
  ASSERT_GT(id, 0);
  const std::string first = "dispensers/backup_FIRST_EVER_BACKUP.par";
  ASSERT_TRUE(root.Exists(first));
  const std::string text = root.Read(first);
  EXPECT_EQ(text.substr(0, 10), "41|0|99999");
  EXPECT_TRUE(Contains(text, "\n59|0|18"));
  EXPECT_TRUE(Contains(text, "\n71|1|8"));

  // The daily backup: days since 30-12-1899, Monday to Friday only.
  const time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int day = static_cast<int>(std::floor((now + local.tm_gmtoff) / 86400.0)) + 25569;
  const bool weekday = local.tm_wday >= 1 && local.tm_wday <= 5;
  EXPECT_EQ(root.Exists("Log/backup_" + std::to_string(day) + ".par"), weekday);
  EXPECT_TRUE(Contains(root.Read("Log/backup_0.log"), "First ever backup parameters: "));

  // The first-ever backup is never overwritten.
  TTempDir::Write(root.File(first), "kept");
  lib.UnregisterDispenser(id);
  registered.clear();
  ASSERT_GT(Register("backup.ini"), 0);
  EXPECT_EQ(root.Read(first), "kept");
}

TEST_F(MubTest, ErrorDescriptionsFromTheInstallation) {
  fs::create_directories(root.File("Config/Errormessages/EN"));
  TTempDir::Write(root.File("Config/Errormessages/EN/shortdescription.ini"),
                  "[General]\r\nLanguage=EN\r\n[error]\r\n30004=Dispenser file not found\r\n2_16=Stroke failed\r\n");
  TTempDir::Write(root.File("Config/Errormessages/EN/30004.RTF"), "{\\rtf1 x}");
  ASSERT_EQ(lib.Init(root.Path().c_str()), 0);
  const int id = Register("demo.ini");
  ASSERT_GT(id, 0);
  EXPECT_STREQ(lib.GetErrorDescription(id, 30004, 0), "Dispenser file not found");
  EXPECT_STREQ(lib.GetErrorDescription(id, 2, 16), "Stroke failed");
  EXPECT_STREQ(lib.GetErrorDescription(id, 12345, 0), "No error description found for error 12345.");
  EXPECT_TRUE(Contains(lib.GetErrorFilename(id, 30004, 0), "30004.RTF"));
  EXPECT_STREQ(lib.GetErrorFilename(id, 30004, 7), "");
}

TEST_F(MubTest, BadCommandsNeverCrash) {
  const int id = Register("demo.ini");
  ASSERT_GT(id, 0);
  EXPECT_EQ(lib.Run(id, nullptr), "E_FAILED");
  // An empty command field reads as command 0, which the controller does not know.
  EXPECT_EQ(lib.Run(id, ""), "0|14");
  EXPECT_EQ(lib.Run(id, "|||"), "0|14");
  // Far more fields than a packet holds.
  std::string many = "16";
  for (int i = 0; i < 5000; ++i) many += "|1";
  const std::string answer = lib.Run(id, many.c_str());
  EXPECT_EQ(answer.substr(0, 3), "16|");
  // A huge first field.
  const std::string huge(200000, 'A');
  EXPECT_EQ(lib.Run(id, huge.c_str()), huge + "|11");
  EXPECT_EQ(lib.Run(id, "GET_PARAMETER|-5|99999999999999"), "GET_PARAMETER|E_PARAM_INDEX|0");
  EXPECT_EQ(lib.Run(id, "%s%n%d|%s"), "%S%N%D|11");
  EXPECT_TRUE(Contains(root.Read("Log/demo_0.log"), ">\"%s%n%d|%s\""));
}

}  // namespace

namespace {

// mubctl: exit status and printed answers.
int RunMubctl(const std::string& args, std::string& output) {
  const std::string command = MubBinaryDir() + "/bin/mubctl " + args + " 2>/dev/null";
  return RunCommand(command, output);
}

TEST(Mubctl, RunsCommandsAndReportsFailures) {
  TMubRoot root;
  fs::create_directories(root.File("Zarn"));
  TTempDir::Write(root.File("Zarn/zarn.ini"), "[General]\r\nMubConfigFile=demo.ini\r\n");
  root.Config("demo.ini", DEMO_CONFIG);
  const std::string lib = " --lib " + MubBinaryDir() + "/lib/libmub.so";
  std::string out;
  EXPECT_EQ(RunMubctl("--root " + root.Path() + lib + " '4|59|0' '5|41|0|1'", out), 0);
  EXPECT_EQ(out, "4|0|18\n5|2\n");
  EXPECT_EQ(RunMubctl("--root " + root.Path() + lib + " --config " + root.File("dispensers/demo.ini") +
                          " < /dev/null",
                      out),
            0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(RunMubctl("--root " + root.Path() + " --lib /nonexistent/libmub.so 3", out), 3);
  EXPECT_EQ(RunMubctl("--root " + root.File("missing") + lib + " 3", out), 4);
  EXPECT_EQ(RunMubctl("--root " + root.Path() + lib + " --config nothere.ini 3", out), 5);
  // A host started with PORT=n uses that port instead of the configured one (here the
  // configured port has no device); the parameter also reaches mubctl as a command.
  root.Config("port5.ini", "[MUB]\r\nComport=5\r\n");
  root.MapPorts({});
  EXPECT_EQ(RunMubctl("--root " + root.Path() + lib + " --config port5.ini '4|59|0'", out), 5);
  EXPECT_EQ(RunMubctl("--root " + root.Path() + lib + " --config port5.ini port=0 '4|59|0'", out), 0);
  EXPECT_EQ(out, "PORT=0|11\n4|0|18\n");
  EXPECT_EQ(RunMubctl("--bogus", out), 2);
  EXPECT_EQ(RunMubctl("--help", out), 0);
  EXPECT_TRUE(Contains(out, "usage: mubctl"));
}

TEST(MubUnload, DlcloseUnloadsTheLibrary) {
  {
    TMubLibrary lib;
    ASSERT_TRUE(lib.Loaded());
  }
  const std::string path = MubBinaryDir() + "/lib/libmub.so";
  void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still, nullptr);
  if (still) dlclose(still);
}

}  // namespace
