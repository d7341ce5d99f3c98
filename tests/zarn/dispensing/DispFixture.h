// A manager on the manual event loop: controller, facade on the scripted device library,
// a prompt view that answers by script, and a scratch installation with a dispenser of
// canisters whose largest stroke is 10000 uL (10 uL per step).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Dispenser.h"
#include "DateTime.h"
#include "DispenserComponents.h"
#include "DispensingOperations.h"
#include "DispDispenseRecipe.h"
#include "EventLoop.h"
#include "IniFile.h"
#include "InterfaceCodes.h"
#include "QIV/scriptedmub/ScriptedMubControl.h"
#include "UserInteract.h"
#include "ZarnFacadeMachine.h"
#include "ZarnLogic.h"
#include "ZarnSettings.h"
#include "common/TempDir.h"
#include "zarn/dispensing/DispTestRoot.h"

namespace disptest {

using Strings = std::vector<std::string>;

// Records every request; answers questions from a queue, else by a policy (OK, Retry, Yes,
// then the first button offered).
class TScriptView : public IPromptView {
 public:
  // One recorded request; Remove() adds an entry of type piClose with code 0, empty text and no
  // buttons, so a test can count how often the view was closed.
  struct TSeen {
    TProgressInfoType Type;
    int Code;
    std::string Text;
    TQIVBtns Buttons;
    TQIVMessageType DlgType;
  };
  std::vector<TSeen> Seen;
  // Consumed front first, one answer per question; once it is empty the policy in Present picks
  // the button, so a queue shorter than the number of questions falls back silently.
  std::deque<TQIVBtn> Answers;
  // Called for every progress message with its press callback (a test may press Abort).
  std::function<void(const TProgressInfoRec&, const TPressEvent&)> OnProgress;
  // Called for every question before it is answered.
  std::function<void(const TProgressInfoRec&)> OnQuestion;

  // Every request is recorded before anything else, including ones it does not answer: piShow goes
  // only to OnProgress, and any type other than piShow or piDlg is just recorded. OnQuestion runs
  // before the answer is chosen, so a test can still fill Answers there. If nothing matches and no
  // button is offered, the answer stays lbAbort.
  void Present(const TProgressInfoRec& r, TPressEvent OnPress) override {
    Seen.push_back({r.piType, r.iMsgCode, r.sMsg, r.Buttons, r.DlgType});
    if (r.piType == piShow) {
      if (OnProgress) OnProgress(r, OnPress);
      return;
    }
    if (r.piType != piDlg) return;
    if (OnQuestion) OnQuestion(r);
    TQIVBtn b = lbAbort;
    if (!Answers.empty()) {
      b = Answers.front();
      Answers.pop_front();
    } else {
      bool found = false;
      // Fixed priority: a dialog offering Retry and OK is answered OK, and one offering Yes and No
      // is answered Yes.
      for (TQIVBtn p : {lbOK, lbRetry, lbYes}) {
        if (HasBtn(r.Buttons, p)) {
          b = p;
          found = true;
          break;
        }
      }
      // For a dialog with none of the three, for example only No and Cancel, the first button that
      // OfferedButtons lists is pressed.
      if (!found) {
        const auto offered = OfferedButtons(r.Buttons);
        if (!offered.empty()) b = offered.front();
      }
    }
    if (OnPress) OnPress(b);
  }
  void Remove() override { Seen.push_back({piClose, 0, "", 0, lmtUnspecified}); }
  void Hide() override {}

  // Both code and type must match, so a progress message and a question with the same code are
  // counted apart.
  int Count(int code, TProgressInfoType type) const {
    return static_cast<int>(std::count_if(Seen.begin(), Seen.end(), [&](const TSeen& s) {
      return s.Code == code && s.Type == type;
    }));
  }
  // The pointer refers into Seen and becomes invalid once Seen grows or is cleared.
  const TSeen* First(int code, TProgressInfoType type) const {
    for (const auto& s : Seen)
      if (s.Code == code && s.Type == type) return &s;
    return nullptr;
  }
};

// Volumes are in uL, so the default canister holds 500000 uL (500 mL) of a 1000000 uL size.
// Density is written as Density_gL, so 1000 is shown as "1.000" by the calibration page.
struct TCanisterDef {
  int Amount_uL = 500000;
  int Size_uL = 1000000;
  int Min_uL = 10000;
  int Warn_uL = 100000;
  int Density = 1000;
  int ExtraClean = 0;
  int MaxSteps = 1000;
};

class DispFixture : public ::testing::Test {
 protected:
  // The virtual hooks below are read by SetUp, WriteDispenserFile and ScriptController, so a
  // derived fixture that overrides them changes the files and the controller's replies before the
  // logic starts.
  static constexpr int CANISTERS = 4;

  // Settings written to the settings file before the controller starts.
  virtual std::string ExtraSettings() const { return ""; }
  virtual int CanisterCount() const { return CANISTERS; }
  // nr runs from 1 to CanisterCount(); the default gives every canister the same definition.
  virtual TCanisterDef CanisterDefOf(int /*nr*/) const { return {}; }
  // The text lands inside the [General] section of the dispenser file, so it must consist of
  // key=value lines.
  virtual std::string ExtraDispenserGeneral() const { return ""; }

  // Order matters: the folders and both ini files must exist, and the controller must be scripted,
  // before the logic initializes and reads them. If ZARN_SOURCE_DIR is unset, the ASSERT ends
  // SetUp and the test fails.
  void SetUp() override {
    const char* src = std::getenv("ZARN_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    SetErrorMessagesBaseDir(std::string(src) + "/examples/root/Config/Errormessages/");
    root = dir.Path() + "/";
    for (const char* sub : {"Zarn", "dispensers", "Log", "Exchange"}) std::filesystem::create_directories(root + sub);
    SetDispTestRoot(root);
    WriteDispenserFile();
    // ExtraSettings() is spliced in before "[FLink]", so whatever it returns belongs to [General].
    TTempDir::Write(root + "Zarn/zarn.ini",
                    "[General]\nMubConfigFile=test.ini\nCleanTime=10\nPREF_MOVE_ABSOLUTE=0\nDialogAutoHide=1\n"
                    "FendralBusyFile=Exchange/Busy.flg\nStroke=100\nUseScale=0\n" +
                        ExtraSettings() +
                        "\n[FLink]\nFLinkFile=Exchange/Command.dat\nSilentMode=0\nDispenseLog=Log/DispenseLog.txt\n"
                        "[LargeVolUnit]\ntype=0\ncode=L\nname=Liter\nfactor=1\ndecimals=2\n"
                        "[SmallVolUnit]\ntype=0\ncode=ml\nname=milliliter\nfactor=0.001\ndecimals=2\n");
    mub = std::make_unique<TScriptedMub>(SCRIPTED_MUB_FILE);
    ScriptController(0);
    // The logic takes ownership of the view; the raw pointer stays valid only as long as logic
    // lives.
    auto v = std::make_unique<TScriptView>();
    view = v.get();
    const std::string mubFile = SCRIPTED_MUB_FILE;
    const std::string rootDir = dir.Path();
    // Each machine the logic creates gets the scripted device file and the scratch directory.
    // rootDir has no trailing slash, unlike root.
    TMachineFactory factory = [this, mubFile, rootDir](const std::string& sFile) -> std::unique_ptr<IZarnMachine> {
      auto m = std::make_unique<TZarnFacadeMachine>(sFile, loop, 0);
      m->Facade().SetMubLocation(mubFile, rootDir);
      return m;
    };
    logic = std::make_unique<TZarnLogic>(root + "Zarn/zarn.ini", loop, factory, std::move(v));
    logic->Initialize();
    ASSERT_TRUE(logic->Initialized());
    auto ops = std::make_unique<TDispensingOperations>(logic.get());
    opsPtr = ops.get();
    logic->SetOperations(std::move(ops));
    // The overshoot helper is global, so it is reset for each test.
    globOvershootHelper() = TOvershootHelper{};
    // Both records are cleared so a test sees only the traffic its own actions cause, not that of
    // initialization.
    mub->ClearSent();
    view->Seen.clear();
  }
  // logic goes first, while the scratch root and the message folder are still set.
  void TearDown() override {
    logic.reset();
    SetDispTestRoot("");
    SetErrorMessagesBaseDir("");
  }

  // Default replies of the scripted controller: the features mask answers one request and the
  // canister count answers two others. SetUp calls it with features 0.
  void ScriptController(uint32_t features) {
    const std::string n = std::to_string(CanisterCount());
    mub->SetDefault("4|110|0", ("4|0|" + std::to_string(features)).c_str());
    mub->SetDefault("4|80|0", ("4|0|" + n).c_str());
    mub->SetDefault("4|59|0", ("4|0|" + n).c_str());
    mub->SetDefault("4|117|0", "4|0|1000");
    mub->SetDefault("4|105|0", "4|0|10");
    mub->SetDefault("4|91|0", "4|0|0");
    mub->SetDefault("6|2", "6|0|0");
    mub->SetDefault("8|0", "8|0|0|1");  // a can stands on the sensor
    for (int t = 1; t <= 3; ++t)
      mub->SetDefault(("8|" + std::to_string(t)).c_str(), ("8|0|0"));  // no canister at any station
    mub->SetDefault("12", "12|0|0");
    mub->SetDefault("4|43|0", "4|0|30105");  // the controller's program version 3.01.05
  }

  // Writes the dispenser definition (test.ini) and, separately, the fill levels (test.levels), one
  // section of each kind per canister.
  void WriteDispenserFile() {
    std::string text = "[canisters]\nCount=" + std::to_string(CanisterCount()) +
                       "\n[General]\nrefillfactor=100\nPREF_PURGE_STEPS=92\nPREF_MINIMUM_STEPS=0\n" +
                       ExtraDispenserGeneral() + "\n";
    std::string levels;
    for (int i = 1; i <= CanisterCount(); ++i) {
      const TCanisterDef c = CanisterDefOf(i);
      const std::string nr = std::to_string(i);
      text += "[canister_" + nr + "]\nSize=" + std::to_string(c.Size_uL) + "\nMinLevel=" + std::to_string(c.Min_uL) +
              "\nWarnLevel=" + std::to_string(c.Warn_uL) + "\n";
      text += "[colorant_" + nr + "]\nCode=C" + nr + "\nName=Colorant " + nr + "\nDensity_gL=" +
              std::to_string(c.Density) + "\n";
      text += "[pump_" + nr +
              "]\nSUCK_SPEED=2500\nDISP_SPEED=2400\nDISP_DELAY=0\nDRIP_DELAY=50\nPURGE_SUCK_SPEED=3000\n"
              "PURGE_DISP_SPEED=2000\nPURGE_DRIP_DELAY=0\nPURGE_DISP_DELAY=0\nMAX_STEPS=" + std::to_string(c.MaxSteps) +
              "\nEXTRA_CLEAN=" +
              std::to_string(c.ExtraClean) + "\n";
      // Every canister gets the same curve, so 500 steps give 5000 uL.
      text += "[pumpcurve_" + nr + "]\nupdated=01-01-2026\n500=5000\n1000=10000\n";
      levels += "[canister_" + nr + "]\nAmount=" + std::to_string(c.Amount_uL) + "\n";
    }
    TTempDir::Write(root + "dispensers/test.ini", text);
    TTempDir::Write(root + "dispensers/test.levels", levels);
  }

  // This relies on the factory in SetUp having made a TZarnFacadeMachine.
  TDispenser& Facade() { return dynamic_cast<TZarnFacadeMachine*>(logic->Dispenser())->Facade(); }
  TCanister* Can(int nr) { return Facade().Canisters()->FindByID(nr); }
  // The amount the levels file holds for a canister (what a restart would read).
  int LevelOnDisk(int nr) {
    TMemIniFile f(root + "dispensers/test.levels");
    // -99 marks a missing section or key.
    return f.ReadInteger("canister_" + std::to_string(nr), "Amount", -99);
  }
  // The stroke lines sent, in order.
  Strings Strokes() const {
    Strings out;
    for (const auto& s : mub->Sent())
      if (s.rfind("16|", 0) == 0) out.push_back(s);
    return out;
  }
  // For "16|2|500|..." the search from index 3 finds the '|' at index 4, and the substring up to
  // the next '|' is "500"; with no further '|' the rest of the line is taken.
  static int StepsOf(const std::string& stroke) {
    // 16|use|steps|...
    const auto a = stroke.find('|', 3);
    return std::stoi(stroke.substr(a + 1, stroke.find('|', a + 1) - a - 1));
  }
  // For "16|2|500" the text between index 3 and the next '|' is "2".
  static int UseOf(const std::string& stroke) { return std::stoi(stroke.substr(3, stroke.find('|', 3) - 3)); }
  // Only whole lines that are exactly equal are counted.
  long CountSent(const std::string& line) const {
    const Strings s = mub->Sent();
    return std::count(s.begin(), s.end(), line);
  }
  // Edits the live settings object; nothing is written to zarn.ini.
  void SetSetting(const std::function<void(TZarnSettings&)>& f) { f(*logic->Settings()); }

  // Members are destroyed in reverse order, so the scratch directory outlives everything declared
  // after it.
  TTempDir dir;
  std::string root;
  // Declared before logic, so the loop the machines and logic hold by reference outlives them.
  TManualEventLoop loop{SystemNowLocal()};
  std::unique_ptr<TScriptedMub> mub;
  TScriptView* view = nullptr;
  std::unique_ptr<TZarnLogic> logic;
  TDispensingOperations* opsPtr = nullptr;
};

}  // namespace disptest
