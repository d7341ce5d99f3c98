// The controller's command-file loop on the manual event loop, with a stand-in machine and
// stand-in operations: results in both layouts, staleness, busy and abort files, prompts
// relayed to the host, error codes and the handlers that need no machine operation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <utime.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "DateTime.h"
#include "CommandWatch.h"
#include "DispenserComponents.h"
#include "EventLoop.h"
#include "FolderWatch.h"
#include "GeneralUtils.h"
#include "IniFile.h"
#include "InterfaceCodes.h"
#include "OrvaneUtils.h"
#include "QivAsciiLog.h"
#include "QivUnits.h"
#include "RecipeCanisterSource.h"
#include "UserInteract.h"
#include "ZarnLogic.h"
#include "ZarnResultFile.h"
#include "ZarnSettings.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr int MUB_VERSION = 10203;
constexpr int DCB_VERSION = 30105;

// A fault that the stand-ins raise at one named point, a given number of times.
struct TFault {
  std::string point;
  int shots = 0;
  std::function<void()> raise;
  // The machine's status answers "not ready" this many times.
  int notReady = 0;
  void At(const char* p) {
    if (point == p && shots > 0) {
      --shots;
      raise();
    }
  }
};

class TFakeMachine : public IZarnMachine {
 public:
  TFakeMachine(TEventLoop& Loop, std::string File) : loop(Loop), file(std::move(File)) {
    canisters = CreateIniBased<TCanisters>(file);
    source = std::make_unique<TCanistersRecipeSource>(canisters.get(), [this] { return configured; });
  }
  std::string DispenserFile() const override { return file; }
  void SetDispenserFile(const std::string& s) override { file = s; }
  void SetCircuitFile(const std::string&) override {}
  void SetOnInfo(std::function<void(const std::string&)>) override {}
  void SetOnMessage(std::function<void(int, const TFormatArgs&)>) override {}
  void SetOnCommTimeOut(std::function<void(bool&)> h) override { onCommTimeOut = std::move(h); }
  void Initialize() override {
    ++initializations;
    if (fault) fault->At("Initialize");
  }
  bool StatusReady() override {
    ++statusQueries;
    if (!fault) return true;
    fault->At("StatusReady");
    if (fault->notReady > 0) {
      --fault->notReady;
      return false;
    }
    return true;
  }
  void Reset() override {
    ++resets;
    Work();
  }
  void Reboot() override {
    ++reboots;
    if (fault) fault->At("Reboot");
    Work();
  }
  // A reset or reboot: may ask about a time-out, take its time (abortable) and fail.
  void Work() {
    if (commTimeOutOnReset && onCommTimeOut) {
      bool a = false;
      onCommTimeOut(a);
      commAbort = a;
      if (a && abortOnCommAbort) throw EDispenserAbort(P_USER_ABORTED);
    }
    for (int t = 0; t < resetMs; t += 100) {
      loop.Sleep(100);
      if (abort) throw EDispenserAbort(P_USER_ABORTED);
    }
    if (resetError) throw EDispenserCommand("Reset failed", resetError);
  }
  void Cancel() override {
    ++cancels;
    abort = true;
  }
  void SetAbort(bool b) override { abort = b; }
  void DisableAutoTasks() override {
    ++autoTasksOff;
    if (fault) fault->At("DisableAutoTasks");
  }
  void EnableAutoTasks() override {
    ++autoTasksOn;
    if (fault) fault->At("EnableAutoTasks");
  }
  void ReleaseInDispenseMode() override {}
  bool CheckSensor(int) override { return false; }
  bool CanPlaced(int, int) override { return true; }
  int getLastResult() override { return 0; }
  int GetMubVersion() override { return MUB_VERSION; }
  int GetDCBVersion() override { return DCB_VERSION; }
  uint32_t Features() override { return features; }
  int ConfiguredCanisterCount() override { return configured; }
  TCanisters* Canisters() override { return canisters.get(); }
  IRecipeCanisterSource* RecipeSource() override { return source.get(); }
  int ShowServiceWindow(int) override { return 0; }

  TEventLoop& loop;
  std::string file;
  std::unique_ptr<TCanisters> canisters;
  std::unique_ptr<TCanistersRecipeSource> source;
  std::function<void(bool&)> onCommTimeOut;
  int configured = 8;
  uint32_t features = 0;
  int resetMs = 0, resetError = 0, resets = 0, reboots = 0, initializations = 0, autoTasksOff = 0, autoTasksOn = 0;
  int statusQueries = 0, cancels = 0;
  bool abort = false, commTimeOutOnReset = false, commAbort = false, abortOnCommAbort = false;
  TFault* fault = nullptr;
};

class TFakeOperations : public TUnavailableOperations {
 public:
  void CleanCanister(TCanister& c, int seconds) override {
    if (configError) throw EDispenserConfig(E_INVALID_FILE_FORMAT);
    if (fault) fault->At("CleanCanister");
    cleaned.push_back(c.Id());
    cleanSeconds = seconds;
  }
  void DispenseRecipe(TRecipe& recipe) override {
    canNames.push_back(recipe.Can() ? recipe.Can()->Name() : "<no can>");
  }
  std::vector<int> cleaned;
  int cleanSeconds = 0;
  bool configError = false;
  std::vector<std::string> canNames;
  TFault* fault = nullptr;
};

class TFakeCanInfo : public ICanInfoSource {
 public:
  bool Enabled() override { return true; }
  std::string GetCanInfo(const std::string& key, const std::string& def) override {
    return key == "1L" ? "\"Tin 1 L\" 1000" : def;
  }
};

std::string Cmd(const std::string& ext) { return "@RUN\r\n@EXT " + ext + "\r\n@END\r\n"; }

class LogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* src = std::getenv("ZARN_SOURCE_DIR");
    const std::string examples = std::string(src ? src : ".") + "/examples/root/";
    root = tmp.Path() + "/";
    for (const char* d : {"Zarn", "dispensers", "Exchange", "UDCP", "Log"}) fs::create_directories(root + d);
    for (const char* f : {"demo.ini", "demo.levels", "ConfigCircuits.ini"})
      fs::copy_file(examples + "dispensers/" + f, root + "dispensers/" + f);
    SetRootFolderOverride(root);
    SetAppFolderOverride(root + "Zarn/");
    SetErrorMessagesBaseDir(examples + "Config/Errormessages/");
    setenv("ZARN_REGISTRY_FILE", (root + "registry.ini").c_str(), 1);
    TTempDir::Write(root + "registry.ini", "[SOFTWARE\\UDCP]\r\nCommandPath=" + root + "UDCP\r\n");
    g_Log.SetFileName(root + "Log/zarn.log");
    AllUnits.Clear();
    AllUnits.FillDefaults();
  }
  void TearDown() override {
    logic.reset();
    g_Log.SetFileName("");
    SetRootFolderOverride("");
    SetAppFolderOverride("");
    SetErrorMessagesBaseDir("");
    unsetenv("ZARN_REGISTRY_FILE");
  }

  void Start(bool udcp, bool silent, const std::string& extraGeneral = "", bool requireInit = true) {
    udcpMode = udcp;
    TTempDir::Write(root + "Zarn/zarn.ini",
                    "[General]\r\nMubConfigFile=demo.ini\r\n" + extraGeneral + "FendralBusyFile=" + root +
                    "Exchange/Busy.flg\r\n"
                    "[FLink]\r\nFLinkFile=" + root + "Exchange/Command.dat\r\nSilentMode=" + (silent ? "1" : "0") +
                    "\r\n[UDCP]\r\nEnable=" + (udcp ? "1" : "0") + "\r\n");
    logic = std::make_unique<TZarnLogic>(root + "Zarn/zarn.ini", loop, [this](const std::string& f) {
      auto m = std::make_unique<TFakeMachine>(loop, f);
      m->fault = &fault;
      machine = m.get();
      return m;
    });
    auto ops = std::make_unique<TFakeOperations>();
    ops->fault = &fault;
    operations = ops.get();
    logic->SetOperations(std::move(ops));
    if (requireInit) {
      logic->Initialize();
      ASSERT_TRUE(logic->Initialized());
    } else {
      try {
        logic->Initialize();
      } catch (const std::exception&) {
        // errors of other classes reach the program's handler
      }
    }
    if (!keepStartResult) fs::remove(ResultFile());
  }

  std::string Ex(const std::string& f) const { return root + (udcpMode ? "UDCP/" : "Exchange/") + f; }
  std::string CommandFile() const { return Ex(udcpMode ? "cmd.dat" : "Command.dat"); }
  std::string ResultFile() const { return Ex(udcpMode ? "result.dat" : "Results.dat"); }
  std::string BusyFile() const { return udcpMode ? Ex("busy.flg") : root + "Exchange/Busy.flg"; }
  void Send(const std::string& text, bool withSignal = true) {
    TTempDir::Write(CommandFile(), text);
    if (udcpMode && withSignal) TTempDir::Write(Ex("cmd.sig"), "\r\n");
  }
  std::string ResultValue(const std::string& key, const std::string& section = "General") const {
    TIniFile ini(ResultFile());
    return ini.ReadString(section, key, "<none>");
  }
  std::string ResultCodeKey() const { return udcpMode ? "Result" : "RESULT"; }
  // The program's log so far.
  std::string LogText() const {
    std::string text;
    for (const auto& f : fs::directory_iterator(root + "Log")) {
      std::ifstream in(f.path());
      text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
  }
  static int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Runs fn once, ms of loop time from now (also in the middle of a running command, whose
  // waits keep the loop's timers going).
  void At(int ms, std::function<void()> fn) {
    auto id = std::make_shared<int>(0);
    *id = loop.StartTimer(ms, [this, id, fn] {
      loop.StopTimer(*id);
      fn();
    });
  }
  // Sets the file's modification time to the loop's now plus the offset.
  void SetAge(const std::string& f, double offsetSeconds) {
    time_t secs = 0;
    ASSERT_TRUE(LocalDateTimeToUnix(loop.Now() + offsetSeconds / 86400.0, secs));
    utimbuf t{secs, secs};
    ASSERT_EQ(utime(f.c_str(), &t), 0);
  }

  TTempDir tmp;
  std::string root;
  // Whole seconds, as file times are set in whole seconds.
  TManualEventLoop loop{std::floor(SystemNowLocal() * 86400.0) / 86400.0};
  std::unique_ptr<TZarnLogic> logic;
  TFakeMachine* machine = nullptr;
  TFakeOperations* operations = nullptr;
  bool udcpMode = false;
  // Start leaves the start-up's result file in place.
  bool keepStartResult = false;
  TFault fault;
};

TEST_F(LogicTest, NativeVersionCommandWritesResultAndCleansUp) {
  Start(false, true);
  Send(Cmd("VERSION ZARN"));
  loop.Advance(300);
  ASSERT_TRUE(TTempDir::Exists(ResultFile()));
  EXPECT_EQ(ResultValue("RESULT"), "0");
  EXPECT_EQ(ResultValue("OUTPUT"), std::to_string(logic->Settings()->GetVersionInt()));
  EXPECT_FALSE(TTempDir::Exists(CommandFile()));
  EXPECT_FALSE(TTempDir::Exists(root + "Exchange/Command.bak"));
  EXPECT_FALSE(TTempDir::Exists(BusyFile()));
  EXPECT_TRUE(logic->CommandTimerEnabled());
  // Native results carry the content of every canister.
  EXPECT_NE(ResultValue("Canister_1_ml", "CANISTERCONTENTS"), "<none>");
}

TEST_F(LogicTest, NativeVersionSelectorsAnswerEachVersion) {
  Start(false, true);
  for (auto [ext, out] : std::vector<std::pair<std::string, int>>{{"VERSION MUB", MUB_VERSION}, {"VERSION DCB", DCB_VERSION}}) {
    Send(Cmd(ext));
    loop.Advance(300);
    EXPECT_EQ(ResultValue("OUTPUT"), std::to_string(out)) << ext;
  }
}

TEST_F(LogicTest, UDCPCommandWaitsForItsSignalAndAnswersWithSignal) {
  Start(true, true);
  Send(Cmd("VERSION"), false);
  loop.Advance(500);
  EXPECT_FALSE(TTempDir::Exists(ResultFile()));
  EXPECT_TRUE(TTempDir::Exists(CommandFile()));
  TTempDir::Write(Ex("cmd.sig"), "\r\n");
  loop.Advance(300);
  ASSERT_TRUE(TTempDir::Exists(Ex("result.sig")));
  EXPECT_EQ(ResultValue("Result"), "0");
  EXPECT_EQ(ResultValue("Output"), std::to_string(logic->Settings()->GetVersionInt()));
  EXPECT_EQ(ResultValue("Text2", "Version"), "Mub: 1.02.03 (10203)");
  EXPECT_EQ(ResultValue("Text3", "Version"), "DCB: 3.01.05 (30105)");
  // The host's file stays; its signal was consumed.
  EXPECT_TRUE(TTempDir::Exists(CommandFile()));
  EXPECT_FALSE(TTempDir::Exists(Ex("cmd.sig")));
  EXPECT_FALSE(TTempDir::Exists(Ex("cmd.bak")));
}

TEST_F(LogicTest, StaleAndFutureCommandFilesAreDeletedUnread) {
  Start(false, true);
  struct TCase {
    double offsetS;
    bool processed;
  } cases[] = {{-(5 * 60 + 59), true}, {-6 * 60, false}, {-60 * 60, false}, {6 * 60 + 2, false}, {5 * 60, true}};
  for (const TCase& c : cases) {
    fs::remove(ResultFile());
    Send(Cmd("VERSION ZARN"));
    SetAge(CommandFile(), c.offsetS);
    loop.Advance(300);
    EXPECT_EQ(TTempDir::Exists(ResultFile()), c.processed) << c.offsetS;
    EXPECT_FALSE(TTempDir::Exists(CommandFile())) << c.offsetS;
  }
}

TEST_F(LogicTest, ErrorCodesReachTheHostInBothLayouts) {
  struct TCase {
    std::string ext;
    int resetError;
    std::string native, udcp;
  } cases[] = {
      {"BOGUS", 0, "31002", "31034"},          // unknown command
      {"RESET SOFT", 16, "16", "2"},           // controller errors with their own UDCP codes
      {"RESET SOFT", 14, "14", "1"},
      {"RESET SOFT", 54, "54", "4"},
      {"RESET SOFT", 23, "23", "55"},
      {"CLEAN 2", 0, "30003", "30035"},        // operation not in this build (stand-in)
  };
  for (bool udcp : {false, true}) {
    Start(udcp, true);
    for (const TCase& c : cases) {
      machine->resetError = c.resetError;
      std::string ext = c.ext;
      if (udcp && ext == "RESET SOFT") ext = "RESET";
      operations->cleaned.clear();
      Send(Cmd(ext));
      loop.Advance(300);
      ASSERT_TRUE(TTempDir::Exists(ResultFile())) << ext;
      if (ext.rfind("CLEAN", 0) == 0) {
        // The stand-in operations clean; the unavailable seam is checked below.
        continue;
      }
      EXPECT_EQ(ResultValue(ResultCodeKey()), udcp ? c.udcp : c.native) << ext << " udcp=" << udcp;
    }
    logic->SetOperations(nullptr);  // the seam of the missing operations
    Send(Cmd("CLEAN 2"));
    loop.Advance(300);
    EXPECT_EQ(ResultValue(ResultCodeKey()), udcp ? "30035" : "30003");
    logic.reset();
  }
}

TEST_F(LogicTest, AbortFileEndsTheCommandAsAborted) {
  for (bool udcp : {false, true}) {
    Start(udcp, true);
    machine->resetMs = 10000;
    Send(Cmd(udcp ? "RESET" : "RESET SOFT"));
    bool busyMeanwhile = false;
    At(1500, [&] {
      busyMeanwhile = logic->GetProcessing() && TTempDir::Exists(BusyFile());
      TTempDir::Write(Ex(udcp ? "abort.dat" : "Abort.flg"), "");
      if (udcp) TTempDir::Write(Ex("abort.sig"), "");
    });
    const int64_t start = loop.TickMs();
    loop.Advance(100);
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_LT(loop.TickMs() - start, 3000);  // ended by the abort, long before the 10 s
    EXPECT_FALSE(logic->GetProcessing());
    EXPECT_EQ(ResultValue(ResultCodeKey()), udcp ? "5" : "2");
    EXPECT_FALSE(TTempDir::Exists(Ex(udcp ? "abort.sig" : "Abort.flg")));
    EXPECT_FALSE(TTempDir::Exists(BusyFile()));
    logic.reset();
  }
}

TEST_F(LogicTest, CommandSentWhileBusyIsDeletedWithoutResult) {
  for (bool udcp : {false, true}) {
    Start(udcp, true);
    machine->resetMs = 4000;
    Send(Cmd(udcp ? "RESET" : "RESET SOFT"));
    bool busy = false, deleted = false;
    At(500, [&] {
      busy = logic->GetProcessing();
      Send(Cmd("VERSION"));
    });
    At(1600, [&] {
      deleted = TTempDir::Exists(BusyFile()) && !TTempDir::Exists(CommandFile()) &&
                !(udcp && TTempDir::Exists(Ex("cmd.sig")));
    });
    loop.Advance(100);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(machine->resets + machine->reboots, 1);
    EXPECT_EQ(ResultValue(ResultCodeKey()), "0");
    EXPECT_EQ(ResultValue(udcp ? "Output" : "OUTPUT"), udcp ? "<none>" : "");  // the reset's result, no version
    fs::remove(ResultFile());
    loop.Advance(500);
    EXPECT_FALSE(TTempDir::Exists(ResultFile()));
    logic.reset();
  }
}

TEST_F(LogicTest, PromptIsRelayedToTheHostAndItsReplyAnswers) {
  struct TCase {
    bool udcp;
    int replyValue;
    bool expectAbort;
  } cases[] = {{true, 32, false}, {false, 16, true}, {false, 0, true}};
  for (const TCase& c : cases) {
    Start(c.udcp, true);
    machine->commTimeOutOnReset = true;
    Send(Cmd(c.udcp ? "RESET" : "RESET SOFT"));
    const std::string msg = Ex(c.udcp ? "msg.dat" : "Msg.dat");
    const std::string reply = Ex(c.udcp ? "reply.dat" : "MsgReply.dat");
    int buttons = -1, type = -9, code = -1;
    bool signalled = false;
    // The host: reads the message once it is signalled and answers.
    At(1000, [&] {
      signalled = TTempDir::Exists(Ex(c.udcp ? "msg.sig" : "Msg.sig"));
      TIniFile m(msg);
      buttons = m.ReadInteger("Msg", "Buttons", -1);
      type = m.ReadInteger("Msg", "DlgType", -9);
      code = m.ReadInteger("Msg", "Code", -1);
      TTempDir::Write(reply, "[Reply]\r\nButton=" + std::to_string(c.replyValue) + "\r\n");
      if (c.udcp) TTempDir::Write(Ex("reply.sig"), "\r\n");
    });
    loop.Advance(100);
    EXPECT_TRUE(signalled);
    EXPECT_EQ(buttons, 48);  // {Abort, Retry}
    EXPECT_EQ(type, 2);
    EXPECT_EQ(code, 11);
    EXPECT_FALSE(logic->GetProcessing());
    EXPECT_EQ(machine->commAbort, c.expectAbort);
    EXPECT_FALSE(TTempDir::Exists(c.udcp ? Ex("reply.sig") : reply));
    EXPECT_EQ(ResultValue(ResultCodeKey()), "0");
    logic.reset();
  }
}

TEST_F(LogicTest, UncodedErrorIsNeverReportedAsSuccess) {
  for (bool silent : {true, false}) {
    Start(false, silent);
    // Inside a process, as a command's errors are: the process end writes the result.
    logic->StartProcess("Processing...", true, false);
    logic->HandleException(std::runtime_error("disk on fire"));
    logic->StopProcess(true, false);
    EXPECT_EQ(ResultValue("RESULT"), std::to_string(E_MUB_GENERAL_EXCEPTION)) << silent;
    logic->StartProcess("Processing...", true, false);
    logic->HandleException(EDispenserConfig(E_INVALID_FILE_FORMAT));
    logic->StopProcess(true, false);
    EXPECT_EQ(ResultValue("RESULT"), std::to_string(E_INVALID_FILE_FORMAT)) << silent;
    logic.reset();
  }
}

// An error outside any command (an operator's action, a timer) writes no result file: no host
// waits for one, and a host would take it for the command it sends next.
TEST_F(LogicTest, ErrorOutsideACommandWritesNoResult) {
  for (bool udcp : {false, true}) {
    Start(udcp, true);
    logic->ApplicationException(std::runtime_error("disk on fire"));
    logic->ApplicationException(EDispenserCommand("Device failed", 77));
    EXPECT_FALSE(TTempDir::Exists(ResultFile())) << udcp;
    EXPECT_FALSE(TTempDir::Exists(Ex("result.sig"))) << udcp;
    logic.reset();
  }
}

TEST_F(LogicTest, ErrorOfAnyClassDuringACommandIsInItsOnlyResult) {
  for (bool silent : {true, false}) {
    Start(true, silent);
    operations->configError = true;
    Send(Cmd("CLEAN 2"));
    loop.Advance(300);
    EXPECT_EQ(ResultValue("Result"), "31042") << silent;
    EXPECT_TRUE(TTempDir::Exists(Ex("result.sig")));
    logic.reset();
  }
}

TEST_F(LogicTest, ProcessesNestAndOnlyTheOutermostWritesTheResult) {
  Start(false, true);
  const int offBefore = machine->autoTasksOff, onBefore = machine->autoTasksOn;
  logic->StartProcess("outer", true, true);
  logic->StartProcess("inner", true, true);
  EXPECT_FALSE(logic->CommandTimerEnabled());
  logic->StopProcess(true, true);
  EXPECT_TRUE(TTempDir::Exists(BusyFile()));
  EXPECT_FALSE(TTempDir::Exists(ResultFile()));
  logic->ResFile()->SetResult(7);
  logic->StopProcess(true, true);
  EXPECT_FALSE(TTempDir::Exists(BusyFile()));
  EXPECT_EQ(ResultValue("RESULT"), "7");
  EXPECT_TRUE(logic->CommandTimerEnabled());
  EXPECT_EQ(machine->autoTasksOff - offBefore, 1);
  EXPECT_EQ(machine->autoTasksOn - onBefore, 1);
}

TEST_F(LogicTest, NativeCleanListKeepsZeroForNumbersOutOfRange) {
  struct TCase {
    T_MOVE_ABSOLUTE move;
    std::vector<int> cleaned;
  } cases[] = {{MA_LEFT, {3}}, {MA_RIGHT, {}}};
  for (const TCase& c : cases) {
    Start(false, true);
    logic->Settings()->SetPreferredMovement(c.move);
    logic->Settings()->SetCleanTime(2);
    Send(Cmd("CLEAN 3 12"));
    loop.Advance(300);
    EXPECT_EQ(operations->cleaned, c.cleaned);
    EXPECT_EQ(ResultValue("RESULT"), "31006");
    if (!c.cleaned.empty()) {
      EXPECT_EQ(operations->cleanSeconds, TZarnLogic::MIN_CLEAN_TIME_S);
    }
    logic.reset();
  }
}

TEST_F(LogicTest, CleanZeroCleansNothing) {
  Start(false, true);
  Send(Cmd("CLEAN 0"));
  loop.Advance(300);
  EXPECT_TRUE(operations->cleaned.empty());
  EXPECT_EQ(ResultValue("RESULT"), "0");
}

TEST_F(LogicTest, MachineInfoReportsFeaturesAndConfiguredCanisters) {
  Start(true, true);
  machine->features = (1u << 0) | (1u << 16) | (1u << 22);
  Send(Cmd("MACHINE_INFO FEATURES"));
  loop.Advance(300);
  EXPECT_EQ(ResultValue("Output"), std::to_string(machine->features));
  EXPECT_EQ(ResultValue("Text1", "Features"), "NO_TABLE_CONTROL: 1");
  EXPECT_EQ(ResultValue("Text2", "Features"), "NO_CLEANING_BRUSH: 0");
  EXPECT_EQ(ResultValue("Text9", "Features"), "STOP_SAFETY_SWITCH: 1");
  EXPECT_EQ(ResultValue("Error1", "ErrorLog"), "Error log not available");
  // Every UDCP result ends with the information of the configured canisters only.
  EXPECT_NE(ResultValue("Canister_8_ml", "CanisterContents"), "<none>");
  EXPECT_EQ(ResultValue("Canister_9_ml", "CanisterContents"), "<none>");
}

TEST_F(LogicTest, ShutdownCommandAsksToCloseAfterTheCommand) {
  Start(false, true);
  bool closeRequested = false;
  logic->SetOnCloseRequest([&] { closeRequested = true; });
  Send(Cmd("SHUTDOWN"));
  loop.Advance(300);
  EXPECT_TRUE(closeRequested);
  EXPECT_EQ(ResultValue("RESULT"), "0");
  EXPECT_FALSE(TTempDir::Exists(CommandFile()));
}

TEST_F(LogicTest, TerminateDuringACommandWritesItAsAbortedAndLeavesNoBusyFile) {
  Start(false, true);
  machine->resetMs = 10000;
  Send(Cmd("RESET SOFT"));
  bool busy = false;
  At(500, [&] {
    busy = logic->Busy();
    logic->RequestTerminate();
  });
  loop.Advance(100);
  EXPECT_TRUE(busy);
  EXPECT_FALSE(logic->Busy());
  EXPECT_EQ(ResultValue("RESULT"), "2");
  EXPECT_FALSE(TTempDir::Exists(BusyFile()));
  EXPECT_FALSE(logic->CommandTimerEnabled());
}

TEST_F(LogicTest, LinkUnderTheCommandNameIsNeverRead) {
  Start(false, true);
  TTempDir::Write(root + "secret.txt", Cmd("VERSION ZARN"));
  fs::create_symlink(root + "secret.txt", CommandFile());
  loop.Advance(300);
  EXPECT_FALSE(TTempDir::Exists(ResultFile()));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(CommandFile())));
  EXPECT_TRUE(TTempDir::Exists(root + "secret.txt"));
}

// A command file far larger than any command (a sparse 2 GB file) is neither copied nor read:
// the host gets the format error at once.
TEST_F(LogicTest, OversizedCommandFileGetsTheFormatCodeUnread) {
  for (bool udcp : {false, true}) {
    Start(udcp, true);
    Send(Cmd("VERSION ZARN"));
    fs::resize_file(CommandFile(), 2ll * 1024 * 1024 * 1024);
    loop.Advance(300);
    ASSERT_TRUE(TTempDir::Exists(ResultFile())) << udcp;
    EXPECT_EQ(ResultValue(ResultCodeKey()), udcp ? "31042" : "31010");
    EXPECT_FALSE(TTempDir::Exists(Ex(udcp ? "cmd.bak" : "Command.bak")));
    logic.reset();
  }
}

// Links that another program puts under the result and busy names while a command runs are
// replaced; the files they point to stay as they were.
TEST_F(LogicTest, LinksUnderTheExchangeNamesDoNotRedirectTheResult) {
  for (bool udcp : {false, true}) {
    Start(udcp, true);
    const std::string victim = root + "victim.txt";
    TTempDir::Write(victim, "keep");
    machine->resetMs = 2000;
    Send(Cmd("RESET"));
    At(500, [&] {
      for (const std::string& f : {ResultFile(), BusyFile(), udcp ? Ex("result.sig") : std::string()}) {
        if (f.empty()) continue;
        fs::remove(f);
        fs::create_symlink(victim, f);
      }
    });
    loop.Advance(4000);
    EXPECT_EQ(TTempDir::Read(victim), "keep") << udcp;
    EXPECT_FALSE(fs::is_symlink(ResultFile()));
    EXPECT_EQ(ResultValue(ResultCodeKey()), "0");
    if (udcp) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Ex("result.sig"))));
    }
    logic.reset();
    fs::remove(BusyFile());
  }
}

TEST_F(LogicTest, FillAddBooksTheAmountWithoutAnOperation) {
  Start(false, true);
  TCanister* c = machine->canisters->FindByID(2);
  ASSERT_NE(c, nullptr);
  const double before = c->Amount_uL();
  Send(Cmd("FILLCANISTER ADD 2 1000"));
  loop.Advance(300);
  EXPECT_EQ(ResultValue("RESULT"), "0");
  EXPECT_GT(c->Amount_uL(), before);
}

TEST_F(LogicTest, HandledDispenseExceptionDecidesRetryIgnoreOrCancel) {
  Start(false, false);  // no screen: questions get the safe answer (Abort, else Cancel)
  TZarnClassHelper helper(logic.get());
  struct TCase {
    std::function<void()> raise;
    TDispenseType type;
    bool handled, dispenseOK, cancel;
    int resets;
  } cases[] = {
      {[] { throw EDispenserAbort(P_USER_ABORTED); }, dtDispense, false, true, true, 0},
      {[] { throw EDispenserCommand("valve", 6); }, dtDispense, true, false, true, 1},
      {[] { throw EDispenserCommand("level", 26); }, dtDispense, true, true, true, 0},
      {[] { throw EDispenserCommand("level", 26); }, dtPurge, true, true, false, 0},
      {[] { throw EDispenserCommand("stroke", 61); }, dtPurge, true, true, false, 0},
      {[] { throw EDispenserCommand("stroke", 61); }, dtDispense, true, false, true, 0},
      {[] { throw EDispenserCommand("no can", 53); }, dtDispense, true, false, false, 0},  // a can is there
      {[] { throw EDispenserCommand("other", 99); }, dtDispense, false, false, false, 0},
      {[] { throw std::runtime_error("plain"); }, dtDispense, false, false, false, 0},
  };
  int i = 0;
  for (const TCase& c : cases) {
    const int resetsBefore = machine->resets;
    bool ok = !c.dispenseOK, cancel = !c.cancel, handled = !c.handled;
    try {
      c.raise();
    } catch (const std::exception& e) {
      handled = helper.HandledDispenseException(e, ok, cancel, c.type);
    }
    EXPECT_EQ(handled, c.handled) << i;
    EXPECT_EQ(ok, c.dispenseOK) << i;
    EXPECT_EQ(cancel, c.cancel) << i;
    EXPECT_EQ(machine->resets - resetsBefore, c.resets) << i;
    ++i;
  }
}

TEST_F(LogicTest, RefillLogLineWithSemicolonsAndShadowLine) {
  Start(false, true, "UseSemicolonInRefillLog=1\r\n");
  TCanister* c = machine->canisters->FindByID(1);
  ASSERT_NE(c, nullptr);
  logic->LogCanisterRefill(c, "B-17", 500);
  const std::string log = TTempDir::Read(root + "dispensers/demo_refill.csv");
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.find(";" + c->Colorant()->Code() + ";" + c->Colorant()->Description() + ";B-17;500.00"),
            std::string::npos)
      << log;
  // The date is a day number with "," for its decimal separator.
  EXPECT_NE(log.substr(0, log.find(';')).find(','), std::string::npos) << log;
  const std::string shadow = TTempDir::Read(root + "dispensers/demo_refill Shadow.csv");
  EXPECT_NE(shadow.find(";B-17;500.00"), std::string::npos) << shadow;
}

}  // namespace

TEST_F(LogicTest, CanKeyOfARecipeIsTakenFromTheCanInformation) {
  Start(false, true);
  TFakeCanInfo canInfo;
  logic->SetCanInfo(&canInfo);
  Send("@RUN\r\n@CAN #1L\r\n@CNT B 1\r\n@END\r\n");
  loop.Sleep(500);
  ASSERT_EQ(ResultValue(ResultCodeKey()), "0");
  EXPECT_EQ(operations->canNames, std::vector<std::string>{"Tin 1 L"});
}

// Every way out of a command - an error of any class, or an abort, at start-up retried for the
// command, in the command loop's status check, in the preparation, in the execution or in the
// finishing steps - answers the command exactly once, leaves no busy file and no command to be
// taken again, and the command loop serves the next command.
TEST_F(LogicTest, EveryWayOutOfACommandAnswersItOnceAndKeepsServing) {
  struct TClass {
    const char* name;
    std::function<void()> raise;
    int code;
  };
  const std::vector<TClass> classes = {
      {"EDispenserCommand", [] { throw EDispenserCommand("Device failed", 77); }, 77},
      {"EDispenserAbort", [] { throw EDispenserAbort(P_USER_ABORTED); }, 2},
      {"EDispenserConfig", [] { throw EDispenserConfig(E_INVALID_FILE_FORMAT); }, E_INVALID_FILE_FORMAT},
      {"EZarnInterface", [] { throw EZarnInterface("Bad command", 31005); }, 31005},
      {"EHostCommunication", [] { throw EHostCommunication("Host gone"); }, E_ZARN_HOST_COMM_ERROR},
      {"runtime_error", [] { throw std::runtime_error("disk on fire"); }, TZarnLogic::UNCODED_ERROR_RESULT},
  };
  struct TPoint {
    const char* point;
    int shots;     // start-up and the retry for the command, or once
    int notReady;  // status answers before the fault
    bool atStart;  // the fault already hits the start-up
    // A dispenser-command error here is shown and the dispenser rebooted; the command goes on.
    bool commandErrorHandled;
    bool afterResult;  // the command had succeeded
  };
  const std::vector<TPoint> points = {
      {"Initialize", 2, 0, true, false, false},
      {"StatusReady", 1, 0, false, false, false},
      // Not ready: the reset of the preparation fails (a time-out question answered Abort).
      {"Reboot", 1, 3, false, true, false},
      {"DisableAutoTasks", 1, 0, false, true, false},
      {"CleanCanister", 1, 0, false, false, false},
      {"EnableAutoTasks", 1, 0, false, true, true},
  };
  for (bool udcp : {false, true}) {
    for (const TPoint& p : points) {
      for (const TClass& c : classes) {
        // The layouts differ only in how the result is written: one coded, one abort and one
        // uncoded class suffice for the second.
        if (udcp && c.code != 77 && c.code != 2 && c.code != TZarnLogic::UNCODED_ERROR_RESULT) continue;
        const std::string what = std::string(udcp ? "UDCP " : "native ") + p.point + " " + c.name;
        fault = TFault{};
        if (p.atStart) fault = TFault{p.point, p.shots, c.raise, p.notReady};
        Start(udcp, true, "", false);
        fault = TFault{p.point, p.atStart ? p.shots - 1 : p.shots, c.raise, p.notReady};
        // The host: answers every question with its first button and takes every result as it
        // comes.
        std::vector<std::string> results;
        bool busyLeftBetween = false;
        const int poll = loop.StartTimer(50, [&] {
          const std::string msg = Ex(udcp ? "msg.dat" : "Msg.dat"), reply = Ex(udcp ? "reply.dat" : "MsgReply.dat");
          if (TTempDir::Exists(msg) && (!udcp || TTempDir::Exists(Ex("msg.sig"))) && !TTempDir::Exists(reply)) {
            const int buttons = TIniFile(msg).ReadInteger("Msg", "Buttons", 4);
            TTempDir::Write(reply, "[Reply]\r\nButton=" + std::to_string(buttons & -buttons) + "\r\n");
            if (udcp) TTempDir::Write(Ex("reply.sig"), "\r\n");
          }
          if (TTempDir::Exists(ResultFile()) && (!udcp || TTempDir::Exists(Ex("result.sig")))) {
            results.push_back(ResultValue(ResultCodeKey()));
            // Complete: a native result carries the canister contents on every way out.
            if (!udcp && ResultValue("Canister_1_ml", "CANISTERCONTENTS") == "<none>") results.back() += " incomplete";
            fs::remove(ResultFile());
            fs::remove(Ex("result.sig"));
            busyLeftBetween = busyLeftBetween || TTempDir::Exists(BusyFile());
          }
        });
        Send(Cmd("CLEAN 2"));
        loop.Advance(1000);
        const int code = p.afterResult || (p.commandErrorHandled && c.code == 77) ? 0 : c.code;
        const int32_t expected = udcp ? TZarnResultFile::GetResultForUDCP(code) : code;
        EXPECT_EQ(results, std::vector<std::string>{std::to_string(expected)}) << what;
        EXPECT_FALSE(busyLeftBetween) << what;
        EXPECT_FALSE(TTempDir::Exists(BusyFile())) << what;
        EXPECT_FALSE(logic->GetProcessing()) << what;
        EXPECT_TRUE(logic->CommandTimerEnabled()) << what;
        EXPECT_FALSE(TTempDir::Exists(udcp ? Ex("cmd.sig") : CommandFile())) << what;
        EXPECT_FALSE(TTempDir::Exists(Ex(udcp ? "cmd.bak" : "Command.bak"))) << what;
        // Serving again.
        results.clear();
        Send(Cmd(udcp ? "VERSION" : "VERSION ZARN"));
        loop.Advance(300);
        EXPECT_EQ(results, std::vector<std::string>{"0"}) << what;
        loop.StopTimer(poll);
        logic.reset();
      }
    }
  }
}

// The time stamp of a command file is logged in the program's date form, whatever form an
// earlier command's log line switched to.
TEST_F(LogicTest, TimestampLineKeepsTheProgramsDateForm) {
  const TDateFormatSettings before = GetDateFormatSettings();
  Start(false, true);
  Send(Cmd("VERSION"));
  loop.Advance(300);
  TDateFormatSettings other = before;
  other.ShortDateFormat = "yyyy-mm-dd";
  other.LongTimeFormat = "hh:nn";
  SetDateFormatSettings(other);
  Send(Cmd("VERSION"));
  loop.Advance(300);
  SetDateFormatSettings(before);
  std::vector<std::string> stamps;
  for (const auto& f : fs::directory_iterator(root + "Log")) {
    std::ifstream log(f.path());
    for (std::string line; std::getline(log, line);)
      if (auto at = line.find("Timestamp "); at != std::string::npos) stamps.push_back(line.substr(at));
  }
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_EQ(stamps[0].size(), stamps[1].size()) << stamps[0] << " / " << stamps[1];
  EXPECT_EQ(std::count(stamps[1].begin(), stamps[1].end(), ':'), 2) << stamps[1];
}

// Without an operator screen a time-out question is answered automatically: the log says so
// instead of blaming a user.
TEST_F(LogicTest, AutomaticAnswerIsLoggedAsSuch) {
  Start(false, false);
  machine->commTimeOutOnReset = true;
  machine->abortOnCommAbort = true;
  Send(Cmd("RESET SOFT"));
  loop.Advance(500);
  EXPECT_EQ(ResultValue("RESULT"), "2");
  std::string log;
  for (const auto& f : fs::directory_iterator(root + "Log")) {
    std::ifstream in(f.path());
    log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(log.find("answered by no operator screen, answered automatically"), std::string::npos);
  EXPECT_NE(log.find("Aborted by no operator screen, answered automatically."), std::string::npos);
  EXPECT_EQ(log.find("Aborted by the user."), std::string::npos);
}

// The program's end while a question waits for the host: the question is answered Abort, the
// command ends as aborted and no busy file is left.
TEST_F(LogicTest, TerminateWhileAQuestionWaitsEndsTheCommandAsAborted) {
  for (bool udcp : {false, true}) {
    Start(udcp, true);
    machine->commTimeOutOnReset = true;
    machine->abortOnCommAbort = true;
    Send(Cmd(udcp ? "RESET" : "RESET SOFT"));
    bool asked = false;
    At(1000, [&] {
      asked = TTempDir::Exists(Ex(udcp ? "msg.dat" : "Msg.dat"));
      logic->RequestTerminate();
    });
    loop.Advance(2000);
    EXPECT_TRUE(asked) << udcp;
    EXPECT_FALSE(logic->Busy()) << udcp;
    EXPECT_EQ(ResultValue(ResultCodeKey()), udcp ? "5" : "2") << udcp;
    EXPECT_FALSE(TTempDir::Exists(BusyFile())) << udcp;
    logic.reset();
  }
}

// A machine that is not ready when a command arrives: the command loop says so, asks about the
// status only once for it, and the command's preparation reboots the machine and runs the
// command; a machine that is ready again serves the next command without those lines.
TEST_F(LogicTest, CommandForAMachineThatIsNotReadyRebootsItAndRunsTheCommand) {
  for (bool udcp : {false, true}) {
    Start(udcp, true);
    // A ready machine: the number of status questions of one command.
    int before = machine->statusQueries;
    int reboots = machine->reboots;
    Send(Cmd(udcp ? "RESET" : "RESET SOFT"));
    loop.Advance(300);
    ASSERT_EQ(ResultValue(ResultCodeKey()), "0") << udcp;
    const int readyQueries = machine->statusQueries - before;
    const int readyReboots = machine->reboots - reboots;
    EXPECT_EQ(Occurrences(LogText(), "Dispenser not ready"), 0) << udcp;

    fs::remove(ResultFile());
    fs::remove(Ex("result.sig"));
    fault.notReady = 2;  // the command loop's question and the preparation's
    reboots = machine->reboots;
    before = machine->statusQueries;
    Send(Cmd(udcp ? "RESET" : "RESET SOFT"));
    loop.Advance(300);
    EXPECT_EQ(ResultValue(ResultCodeKey()), "0") << udcp;
    EXPECT_EQ(machine->statusQueries - before, readyQueries) << udcp << ": one question more than needed";
    EXPECT_EQ(machine->reboots - reboots, readyReboots + 1) << udcp;
    const std::string log = LogText();
    EXPECT_EQ(Occurrences(log, "Dispenser not ready"), 1) << udcp;
    EXPECT_EQ(Occurrences(log, "Dispenser reset to try to solve the error"), 1) << udcp;
    EXPECT_FALSE(TTempDir::Exists(udcp ? Ex("cmd.sig") : CommandFile())) << udcp;

    fs::remove(ResultFile());
    fs::remove(Ex("result.sig"));
    Send(Cmd(udcp ? "RESET" : "RESET SOFT"));
    loop.Advance(300);
    EXPECT_EQ(ResultValue(ResultCodeKey()), "0") << udcp;
    EXPECT_EQ(Occurrences(LogText(), "Dispenser not ready"), 1) << udcp;
    logic.reset();
    fs::remove_all(root + "Log");
    fs::create_directories(root + "Log");
  }
}

// A start-up that failed is tried again for the next command (in both modes); the command is
// answered with the outcome of that second start-up.
TEST_F(LogicTest, CommandForAMachineThatIsNotInitialisedTriesTheStartUpAgain) {
  struct TCase {
    bool udcp;
    int failures;  // start-ups that fail: the first, or also the retry
    bool initialised;
    int result;
  } cases[] = {{false, 1, true, 0}, {false, 2, false, 77}, {true, 1, true, 0}, {true, 2, false, 77}};
  for (const TCase& c : cases) {
    const std::string what = std::string(c.udcp ? "UDCP " : "native ") + std::to_string(c.failures);
    fault = TFault{"Initialize", c.failures, [] { throw EDispenserCommand("Device failed", 77); }};
    Start(c.udcp, true, "", false);
    ASSERT_FALSE(logic->Initialized()) << what;
    Send(Cmd(c.udcp ? "VERSION" : "VERSION ZARN"));
    loop.Advance(300);
    ASSERT_TRUE(TTempDir::Exists(ResultFile())) << what;
    const int expected = c.udcp ? TZarnResultFile::GetResultForUDCP(c.result) : c.result;
    EXPECT_EQ(ResultValue(ResultCodeKey()), std::to_string(expected)) << what;
    EXPECT_EQ(logic->Initialized(), c.initialised) << what;
    EXPECT_EQ(machine->initializations, 2) << what;
    EXPECT_EQ(Occurrences(LogText(), "Dispenser not initialized"), 1) << what;
    EXPECT_FALSE(TTempDir::Exists(BusyFile())) << what;
    EXPECT_TRUE(logic->CommandTimerEnabled()) << what;
    logic.reset();
    fs::remove_all(root + "Log");
    fs::create_directories(root + "Log");
  }
}

// An abort given during a command is taken back when the command ends, so that a later
// operation of the machine (the operator's, outside any command) does not end at once.
TEST_F(LogicTest, AbortMarkIsClearedWhenTheCommandEnds) {
  for (bool udcp : {false, true}) {
    Start(udcp, true);
    machine->resetMs = 10000;
    Send(Cmd(udcp ? "RESET" : "RESET SOFT"));
    At(1500, [&] {
      TTempDir::Write(Ex(udcp ? "abort.dat" : "Abort.flg"), "");
      if (udcp) TTempDir::Write(Ex("abort.sig"), "");
    });
    loop.Advance(100);
    ASSERT_EQ(ResultValue(ResultCodeKey()), udcp ? "5" : "2") << udcp;
    EXPECT_EQ(machine->cancels, 1) << udcp;
    EXPECT_FALSE(logic->GetProcessing()) << udcp;
    EXPECT_FALSE(machine->abort) << udcp;
    logic.reset();
  }
}

// A machine whose reset and reboot both fail after a command: the failures are logged, the
// controller stays initialised, and the next command finds the machine not ready again.
TEST_F(LogicTest, FailedRebootAfterAFailedResetIsLoggedAndTheNextCommandSeesIt) {
  Start(false, false);
  fault.notReady = 1000000;
  machine->resetError = 23;
  Send(Cmd("VERSION ZARN"));
  loop.Advance(500);
  ASSERT_TRUE(TTempDir::Exists(ResultFile()));
  std::string log = LogText();
  EXPECT_NE(log.find("Reset after the command failed (23): Reset failed"), std::string::npos) << log;
  EXPECT_NE(log.find("Reboot failed (23): Reset failed"), std::string::npos) << log;
  EXPECT_TRUE(logic->Initialized());
  EXPECT_TRUE(logic->CommandTimerEnabled());
  EXPECT_EQ(Occurrences(log, "Dispenser not ready"), 1);
  fs::remove(ResultFile());
  Send(Cmd("VERSION ZARN"));
  loop.Advance(500);
  EXPECT_TRUE(TTempDir::Exists(ResultFile()));
  EXPECT_EQ(Occurrences(LogText(), "Dispenser not ready"), 2);
}

// ---- command pickup on folder events ----------------------------------------------------------

namespace {

class PickupTest : public LogicTest {
 protected:
  void TearDown() override {
    LogicTest::TearDown();
    unsetenv(TCommandWatch::EVENTS_ENV);
  }
  // The exchange folder's events reach the manager (a local file system).
  bool EventsArrive() const { return FolderWatch::LocalFileSystem(tmp.Path()); }
  // As a careful host writes: under a temporary name, renamed over the name.
  void SendRenamed(const std::string& text) {
    TTempDir::Write(Ex("host.tmp"), text);
    fs::rename(Ex("host.tmp"), CommandFile());
    if (udcpMode) {
      TTempDir::Write(Ex("host.tmp"), "\r\n");
      fs::rename(Ex("host.tmp"), Ex("cmd.sig"));
    }
  }
  // The poll interval of a manager made on the settings file as it is now.
  int PollMsOfANewManager() {
    logic.reset();
    logic = std::make_unique<TZarnLogic>(root + "Zarn/zarn.ini", loop, [this](const std::string& f) {
      auto m = std::make_unique<TFakeMachine>(loop, f);
      machine = m.get();
      return m;
    });
    const int ms = logic->CommandPollMs();
    logic.reset();
    return ms;
  }
};

TEST_F(PickupTest, ACommandRenamedIntoPlaceIsTakenAtOnceInBothLayouts) {
  if (!EventsArrive()) GTEST_SKIP() << "no file events for the scratch folder";
  for (bool udcp : {false, true}) {
    Start(udcp, true);
    EXPECT_EQ(logic->CommandPollMs(), TCommandWatch::SAFETY_POLL_MS) << udcp;
    loop.Advance(350);  // well between two polls
    SendRenamed(Cmd(udcp ? "VERSION" : "VERSION ZARN"));
    loop.Advance(1);
    ASSERT_TRUE(TTempDir::Exists(ResultFile())) << udcp;
    EXPECT_EQ(ResultValue(ResultCodeKey()), "0") << udcp;
    // And the next one, written as soon as the result is there.
    fs::remove(ResultFile());
    if (udcp) fs::remove(Ex("result.sig"));
    SendRenamed(Cmd(udcp ? "VERSION" : "VERSION MUB"));
    loop.Advance(1);
    ASSERT_TRUE(TTempDir::Exists(ResultFile())) << udcp;
    if (!udcp) {
      EXPECT_EQ(ResultValue("OUTPUT"), std::to_string(MUB_VERSION));
    }
    logic.reset();
  }
}

TEST_F(PickupTest, EventsOfOtherFilesAndAnUnsignalledUDCPCommandTakeNothing) {
  if (!EventsArrive()) GTEST_SKIP() << "no file events for the scratch folder";
  Start(true, true);
  loop.Advance(350);
  TTempDir::Write(Ex("other.dat"), Cmd("VERSION"));
  TTempDir::Write(CommandFile(), Cmd("VERSION"));  // no signal yet
  loop.Advance(100);
  EXPECT_FALSE(TTempDir::Exists(ResultFile()));
  EXPECT_TRUE(TTempDir::Exists(CommandFile()));
  TTempDir::Write(Ex("cmd.sig"), "\r\n");
  loop.Advance(1);
  EXPECT_TRUE(TTempDir::Exists(ResultFile()));
}

TEST_F(PickupTest, ACommandStillBeingWrittenIsLeftUntilItsWriterClosesIt) {
  if (!EventsArrive()) GTEST_SKIP() << "no file events for the scratch folder";
  Start(false, true);
  const std::string probe = root + "Exchange/probe";
  TTempDir::Write(probe, "x");
  if (FolderWatch::OpenForWriting(probe) != FolderWatch::wrNone) GTEST_SKIP() << "no leases here";
  fs::remove(probe);
  const std::string text = Cmd("VERSION ZARN");
  const int fd = open(CommandFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Written slowly in pieces, across several polls and events of other files.
  for (size_t i = 0; i < text.size(); i += 7) {
    ASSERT_GT(write(fd, text.data() + i, std::min<size_t>(7, text.size() - i)), 0);
    TTempDir::Write(root + "Exchange/unrelated", "x");
    loop.Advance(700);
  }
  EXPECT_FALSE(TTempDir::Exists(ResultFile()));
  EXPECT_TRUE(TTempDir::Exists(CommandFile()));
  close(fd);
  loop.Advance(1);
  ASSERT_TRUE(TTempDir::Exists(ResultFile()));
  EXPECT_EQ(ResultValue("RESULT"), "0");
  EXPECT_EQ(ResultValue("OUTPUT"), std::to_string(logic->Settings()->GetVersionInt()));
}

TEST_F(PickupTest, WithEventsOffTheShortPollTakesTheCommand) {
  for (const char* off : {"0", "off"}) {
    setenv(TCommandWatch::EVENTS_ENV, off, 1);
    Start(false, true);
    EXPECT_EQ(logic->CommandPollMs(), TZarnLogic::COMMAND_TIMER_MS) << off;
    const int64_t t0 = loop.TickMs();
    loop.Advance(50);  // the polls fall at t0 + 100, t0 + 200, ...
    SendRenamed(Cmd("VERSION ZARN"));
    loop.Advance(5);
    EXPECT_FALSE(TTempDir::Exists(ResultFile())) << off;
    loop.Advance(static_cast<int>(t0 + TZarnLogic::COMMAND_TIMER_MS - loop.TickMs()));
    ASSERT_TRUE(TTempDir::Exists(ResultFile())) << off;
    EXPECT_EQ(ResultValue("RESULT"), "0") << off;
    logic.reset();
    fs::remove(ResultFile());
  }
}

TEST_F(PickupTest, ThePollStaysShortWhereItHasWorkOfItsOwnOrNoEventsCome) {
  if (!EventsArrive()) GTEST_SKIP() << "no file events for the scratch folder";
  Start(false, true);
  const std::string ini = root + "Zarn/zarn.ini";
  EXPECT_EQ(PollMsOfANewManager(), TCommandWatch::SAFETY_POLL_MS);
  // A native result file lives until the next poll: that poll stays short.
  TIniFile(ini).WriteBool("FLink", "AutoDeleteResultFile", true);
  EXPECT_EQ(PollMsOfANewManager(), TZarnLogic::COMMAND_TIMER_MS);
  TIniFile(ini).WriteBool("FLink", "AutoDeleteResultFile", false);
  // A command folder that goes away: polled often, and watched again once it is back.
  Start(false, true);
  fs::remove_all(root + "Exchange");
  loop.Advance(TCommandWatch::SAFETY_POLL_MS + 1);
  EXPECT_EQ(logic->CommandPollMs(), TZarnLogic::COMMAND_TIMER_MS);
  fs::create_directories(root + "Exchange");
  loop.Advance(TZarnLogic::COMMAND_TIMER_MS + 1);
  EXPECT_EQ(logic->CommandPollMs(), TCommandWatch::SAFETY_POLL_MS);
  loop.Advance(350);
  SendRenamed(Cmd("VERSION ZARN"));
  loop.Advance(1);
  EXPECT_TRUE(TTempDir::Exists(ResultFile()));
}

TEST_F(PickupTest, AnEventDuringACommandDoesNotStartASecondOne) {
  if (!EventsArrive()) GTEST_SKIP() << "no file events for the scratch folder";
  Start(false, true);
  machine->resetMs = 600;
  SendRenamed(Cmd("RESET SOFT"));
  bool nested = false;
  At(200, [&] {
    // A second command arrives while the first runs: its event must wait.
    SendRenamed(Cmd("VERSION ZARN"));
    loop.Advance(1);
    nested = TTempDir::Exists(ResultFile());
  });
  loop.Advance(3000);
  EXPECT_FALSE(nested);
  EXPECT_EQ(machine->resets + machine->reboots, 1);
}

}  // namespace

// ---- one result per command, prompts only to a waiting host -----------------------------------

namespace {

// A start-up that fails, whatever the error's class, leaves exactly one result (native mode,
// the busy file's process): the error's code, written before the busy file goes. The
// program-wide handler then writes no second one.
TEST_F(LogicTest, FailedStartUpLeavesOneResultWithItsCode) {
  struct TCase {
    const char* what;
    std::function<void()> raise;  // at the machine's start-up; none: no configuration file
    int code;
  };
  const std::vector<TCase> cases = {
      {"abort", [] { throw EDispenserAbort(P_USER_ABORTED); }, RESULT_ABORTED},
      {"command", [] { throw EDispenserCommand("Device failed", 77); }, 77},
      {"other", [] { throw std::runtime_error("disk on fire"); }, TZarnLogic::UNCODED_ERROR_RESULT},
      {"no configuration", nullptr, E_MUB_DISPENSERFILE_NOTFOUND},
  };
  keepStartResult = true;
  for (const TCase& c : cases) {
    fault = TFault{"Initialize", c.raise ? 1 : 0, c.raise};
    if (!c.raise) {
      fs::rename(root + "dispensers", root + "dispensers.away");
      fs::create_directories(root + "dispensers");
    }
    Start(false, true, "", false);
    EXPECT_FALSE(logic->Initialized()) << c.what;
    EXPECT_EQ(ResultValue("RESULT"), std::to_string(c.code)) << c.what;
    EXPECT_FALSE(TTempDir::Exists(BusyFile())) << c.what;
    // What reaches the program's handler afterwards answers no command.
    fs::remove(ResultFile());
    logic->ApplicationException(std::runtime_error("late"));
    EXPECT_FALSE(TTempDir::Exists(ResultFile())) << c.what;
    logic.reset();
    if (!c.raise) {
      fs::remove_all(root + "dispensers");
      fs::rename(root + "dispensers.away", root + "dispensers");
    }
  }
}

// A command written while the start-up holds the busy file is deleted unread, with a log line
// that says so, and no result is written for it: the one result is the start-up's.
TEST_F(LogicTest, CommandSentDuringTheStartUpIsDeletedWithoutResult) {
  keepStartResult = true;
  bool busyWhenSent = false;
  fault = TFault{"Initialize", 1, [&] {
                   At(300, [&] {
                     busyWhenSent = TTempDir::Exists(BusyFile());
                     Send(Cmd("VERSION ZARN"));
                   });
                   loop.Sleep(2500);
                 }};
  Start(false, true);
  EXPECT_TRUE(busyWhenSent);
  EXPECT_FALSE(TTempDir::Exists(CommandFile()));
  EXPECT_EQ(ResultValue("RESULT"), "0");
  EXPECT_EQ(ResultValue("OUTPUT"), "");  // the start-up's, not a version
  fs::remove(ResultFile());
  loop.Advance(500);
  EXPECT_FALSE(TTempDir::Exists(ResultFile()));
  EXPECT_NE(LogText().find("deleted unread, no result is written for it"), std::string::npos);
}

// In silent mode a question raised after the command's result is written (the reset at the end
// of a command that hits a time-out) is not handed to the host, who no longer waits: it is
// logged and answered with the safe choice, and no message file is written.
TEST_F(LogicTest, QuestionAfterTheResultInSilentModeNeverReachesTheHost) {
  for (bool udcp : {false, true}) {
    Start(udcp, true);
    bool armed = false;
    // Once the result is there, the machine reports "not ready" and its reset times out.
    fault = TFault{"StatusReady", 1000000, [&] {
                     if (armed || !TTempDir::Exists(ResultFile())) return;
                     armed = true;
                     fault.notReady = 1;
                     machine->commTimeOutOnReset = true;
                   }};
    bool asked = false;
    // A question that did go to the host would wait for a reply; the program's end ends it.
    At(3000, [&] {
      asked = TTempDir::Exists(Ex(udcp ? "msg.dat" : "Msg.dat"));
      logic->RequestTerminate();
    });
    const int resetsBefore = machine->resets;
    Send(Cmd(udcp ? "RESET" : "VERSION ZARN"));
    loop.Advance(4000);
    EXPECT_TRUE(armed) << udcp;
    EXPECT_EQ(ResultValue(ResultCodeKey()), "0") << udcp;
    EXPECT_FALSE(asked) << udcp;
    EXPECT_GE(machine->resets - resetsBefore, 1) << udcp;
    EXPECT_TRUE(machine->commAbort) << udcp;
    EXPECT_FALSE(TTempDir::Exists(Ex(udcp ? "msg.dat" : "Msg.dat"))) << udcp;
    EXPECT_FALSE(TTempDir::Exists(Ex(udcp ? "msg.sig" : "Msg.sig"))) << udcp;
    EXPECT_NE(LogText().find("no host command waits: question 11"), std::string::npos) << udcp;
    logic.reset();
    fs::remove_all(root + "Log");
    fs::create_directories(root + "Log");
  }
}

// A command whose working copy cannot be made (the file system refuses it: here a folder
// stands under the copy's name) ends with the exchange's code, and the log names the file and
// the system's reason.
TEST_F(LogicTest, CommandThatCannotBeCopiedGetsTheExchangeCode) {
  for (bool udcp : {false, true}) {
    Start(udcp, true);
    const std::string bak = Ex(udcp ? "cmd.bak" : "Command.bak");
    fs::create_directories(bak + "/in-the-way");
    Send(Cmd(udcp ? "VERSION" : "VERSION ZARN"));
    loop.Advance(300);
    const int code = E_ZARN_HOST_COMM_ERROR;
    EXPECT_EQ(ResultValue(ResultCodeKey()), std::to_string(udcp ? TZarnResultFile::GetResultForUDCP(code) : code))
        << udcp;
    const std::string log = LogText();
    EXPECT_NE(log.find("could not be copied to " + bak + ": "), std::string::npos) << udcp << log;
    EXPECT_NE(log.find(std::strerror(EISDIR)), std::string::npos) << udcp;
    fs::remove_all(bak);
    logic.reset();
  }
}

// An abort that meets the end of a process once more (the automatic tasks switched on again
// after the program's end cancelled the command) is no error of that step.
TEST_F(LogicTest, AbortAtTheProcessEndIsNotLoggedAsAFailure) {
  Start(false, true);
  fault = TFault{"EnableAutoTasks", 1, [] { throw EDispenserAbort(P_USER_ABORTED); }};
  Send(Cmd("CLEAN 2"));
  loop.Advance(500);
  EXPECT_EQ(ResultValue("RESULT"), "0");
  const std::string log = LogText();
  EXPECT_EQ(log.find("failed: Aborted by the user."), std::string::npos) << log;
  EXPECT_FALSE(TTempDir::Exists(BusyFile()));
  EXPECT_TRUE(logic->CommandTimerEnabled());
}
}  // namespace
