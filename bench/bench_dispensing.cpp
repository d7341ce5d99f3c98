// The manager's overhead on a recipe: an 18-colorant recipe dispensed by the operation classes
// through the controller, the facade and libmub.so on its simulated controller, timed against
// the simulated controller's own process times for the same commands (stroke base time plus
// motion, "before" and "after dispense"). The machine is one without table motor and can
// sensor, so that the recipe's time is the pumps' time; its prompts are answered at once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "DispDispenseRecipe.h"
#include "DispensingOperations.h"
#include "Dispenser.h"
#include "DispenserComponents.h"
#include "EventLoop.h"
#include "IniFile.h"
#include "InterfaceCodes.h"
#include "ORVANE_PROTOCOL.h"
#include "OrvaneUtils.h"
#include "QivSerialDemo.h"
#include "TestInstallation.h"
#include "UserInteract.h"
#include "ZarnFacadeMachine.h"
#include "ZarnLogic.h"
#include "ZarnSettings.h"

namespace fs = std::filesystem;

namespace {

constexpr int COLORANTS = 18;
constexpr double LINE_ML = 1.0;

// Answers every question with OK (or the first button offered) at once.
class TOkView : public IPromptView {
 public:
  void Present(const TProgressInfoRec& r, TPressEvent OnPress) override {
    if (r.piType != piDlg || !OnPress) return;
    const auto offered = OfferedButtons(r.Buttons);
    OnPress(HasBtn(r.Buttons, lbOK) || offered.empty() ? lbOK : offered.front());
  }
  void Remove() override {}
  void Hide() override {}
};

struct TBenchStation {
  TBenchStation() {
    std::string tmpl = (fs::temp_directory_path() / "zarn-bench-disp-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root = fs::path(tmpl);
    CopyDemoRoot(ZARN_BENCH_SOURCE_DIR, root.string());
    // No extra nozzle cleaning after a line: its waits are the manager's own, not the pumps'.
    {
      TIniFile f((root / "dispensers" / "demo.ini").string());
      for (int nr = 1; nr <= COLORANTS; ++nr) f.WriteInteger("pump_" + std::to_string(nr), "EXTRA_CLEAN", 0);
    }
    // The simulated controller keeps its parameters in the working folder.
    fs::current_path(root);
    {
      TManualEventLoop tmp;
      TQivDemoController sim(tmp, (root / DEMO_PARAMETER_FILE_NAME).string());
      sim.Open();
      sim.ParameterSet(PAR_MACHINE_FEATURES, 0, FEATURES_MASK_NO_TABLE_CONTROL | FEATURES_MASK_NO_CAN_SENSOR);
    }
    const std::string r = root.string() + "/";
    SetRootFolderOverride(r);
    SetAppFolderOverride(r + "Zarn/");
    SetErrorMessagesBaseDir(r + "Config/Errormessages/");
    const std::string mub = ZARN_BENCH_MUB_FILE;
    TMachineFactory factory = [this, mub, r](const std::string& sFile) -> std::unique_ptr<IZarnMachine> {
      auto m = std::make_unique<TZarnFacadeMachine>(sFile, loop, 0);
      m->Facade().SetMubLocation(mub, root.string());
      return m;
    };
    logic = std::make_unique<TZarnLogic>(r + "Zarn/zarn.ini", loop, factory, std::make_unique<TOkView>());
    logic->Initialize();
    if (!logic->Initialized()) throw std::runtime_error("the controller did not initialise");
    logic->SetOperations(std::make_unique<TDispensingOperations>(logic.get()));
  }
  ~TBenchStation() {
    logic.reset();
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    // ZARN_BENCH_KEEP keeps the installation (its logs show every command with its time).
    if (!std::getenv("ZARN_BENCH_KEEP")) fs::remove_all(root, ec);
  }
  TDispenser& Facade() { return dynamic_cast<TZarnFacadeMachine*>(logic->Dispenser())->Facade(); }

  fs::path root;
  TRealEventLoop loop;
  std::unique_ptr<TZarnLogic> logic;
};

TBenchStation& Station() {
  static TBenchStation station;
  return station;
}

// One can of 1 mL from each of the 18 canisters, and the simulated controller's own time for it.
void BM_Recipe18Colorants(benchmark::State& state) {
  TBenchStation& st = Station();
  TCanisters& list = *st.Facade().Canisters();
  double simMs = 0;
  double wallMs = 0;
  for (auto _ : state) {
    TRecipe recipe(st.logic->Settings());
    for (int nr = 1; nr <= COLORANTS; ++nr) {
      TCanister* c = list.FindByID(nr);
      recipe.Colorants()->AddColor(c->Colorant()->Code(), LINE_ML, c, nr);
    }
    recipe.Prepare(st.logic->Dispenser()->RecipeSource());
    double expected = 0;
    for (const auto& line : *recipe.Colorants()) {
      const double steps = line->Canister()->Colorant()->StepsByVolume(line->DispenseVolume_uL());
      const int sent = static_cast<int>(std::nearbyint(steps));
      expected += 2 * DEMO_SHORT_PROCESS_TIME + sent / DEMO_STROKE_STEPS_PER_MS + DEMO_STROKE_BASE_TIME;
    }
    const auto t0 = std::chrono::steady_clock::now();
    st.logic->Operations().DispenseRecipe(recipe);
    const auto t1 = std::chrono::steady_clock::now();
    if (recipe.DispensedCans() != 1) state.SkipWithError("recipe not dispensed");
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    state.SetIterationTime(ms / 1000);
    wallMs += ms;
    simMs += expected;
  }
  state.counters["sim_s"] = simMs / 1000 / static_cast<double>(state.iterations());
  state.counters["total_s"] = wallMs / 1000 / static_cast<double>(state.iterations());
  state.counters["ratio"] = wallMs / simMs;
}
BENCHMARK(BM_Recipe18Colorants)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);

// The canister list read from the demo dispenser file and its levels file, as the manager reads
// it at start and at every re-initialisation.
void BM_CanisterListLoad(benchmark::State& state) {
  const std::string file = (Station().root / "dispensers" / "demo.ini").string();
  int count = 0;
  for (auto _ : state) count = CreateIniBased<TCanisters>(file, 0)->Count();
  state.counters["canisters"] = count;
}
BENCHMARK(BM_CanisterListLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
