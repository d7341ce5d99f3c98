// libFuzzer target: any host file through format detection, every reader, validation against a
// small canister model and the dispatch to the handlers, in native and in UDCP mode.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzFolder.h"
#include "IniFile.h"
#include "InterfaceCodes.h"
#include "QivUnits.h"
#include "RecipeComponents.h"

namespace {

// Inputs over 65536 bytes are skipped by the entry point before anything is written, so the folder
// never holds a larger file.
constexpr size_t MAX_COMMAND_FILE_SIZE = 64 * 1024;
// Together with the next constant this bounds IsCommandFileCode: an interface exception whose code
// lies outside this inclusive range aborts the run.
constexpr int FIRST_COMMAND_FILE_CODE = E_NO_COMMAND;
constexpr int LAST_COMMAND_FILE_CODE = E_TO_MUCH_DISPENSED_GRAM;

// The model's canister record; FindCanister and BestCanisterForColor hand its address out as a
// TCanister* through reinterpret_cast, so any TCanister* from this model may only be read back
// through Of.
struct TFuzzCanister {
  int Number;
  std::string Code;
  int Density;
  bool Valid;
  double Available;
};

// The demo machine's colorants on 18 canisters (W and B twice), canister 11 not valid.
class TFuzzModel : public IRecipeCanisterSource {
 public:
  // Entry i becomes canister i+1 with density 1000+50*i and available 100000*(i+1); for example,
  // canister 3 has density 1100 and 300000 available, and only i == 10 (canister 11) is not valid.
  TFuzzModel() {
    const char* codes[] = {"AXX", "B", "C", "D", "E", "F", "I", "KX", "L", "R", "T", "V", "W", "Y", "O", "KR", "W", "B"};
    for (int i = 0; i < 18; ++i) Cans.push_back({i + 1, codes[i], 1000 + 50 * i, i != 10, 100000.0 * (i + 1)});
  }
  std::vector<TFuzzCanister> Cans;

  static TFuzzCanister* Of(TCanister* c) { return reinterpret_cast<TFuzzCanister*>(c); }
  static const TFuzzCanister* Of(const TCanister* c) { return reinterpret_cast<const TFuzzCanister*>(c); }
  static TCanister* As(TFuzzCanister* f) { return reinterpret_cast<TCanister*>(f); }

  // The list holds 18 canisters but 16 are configured, so canisters 17 and 18 can still be found,
  // yet Run aborts if a validated recipe line points at them.
  int ConfiguredCanisterCount() const override { return 16; }
  int CanisterListCount() const override { return static_cast<int>(Cans.size()); }
  TCanister* FindCanister(int n) override {
    for (auto& c : Cans)
      if (c.Number == n) return As(&c);
    return nullptr;
  }
  // A "#n" code with integer text picks canister n whatever its code or validity; otherwise the
  // first with that code and enough available wins, then the first valid one. For example, "W" at
  // 1500000 skips canister 13 (1300000) and returns 17 (1700000).
  TCanister* BestCanisterForColor(const std::string& code, double vol) override {
    if (code.empty()) return nullptr;
    int n = 0;
    if (code[0] == '#' && TryTextToInt(code.substr(1), n)) return FindCanister(n);
    for (auto& c : Cans)
      if (c.Code == code && c.Available >= vol) return As(&c);
    for (auto& c : Cans)
      if (c.Code == code && c.Valid) return As(&c);
    return nullptr;
  }
  int CanisterNumber(const TCanister* c) const override { return Of(c)->Number; }
  bool CanisterValid(TCanister* c) override { return Of(c)->Valid; }
  std::string ColorantCode(const TCanister* c) const override { return Of(c)->Code; }
  int ColorantDensity(const TCanister* c) const override { return Of(c)->Density; }
  double PurgeVolume_uL() const override { return 500; }
  void RenameColorant(TCanister* c, const std::string& s) override { Of(c)->Code = s; }
  void SetAutoTaskStackHeight(int, int) override {}
};

// Held in a static by the entry point, so one folder serves every input of the process and is
// removed with its files when the process ends.
struct TFuzzEnv {
  TFuzzFolder Folder{"fuzz-command-file"};
  std::string Dir = Folder.Dir;
  TFuzzEnv() {
    // Without message files every code still carries its number; no folder is searched twice.
    SetErrorMessagesBaseDir(Dir + "/no-messages/");
  }
};

bool IsCommandFileCode(int code) { return code >= FIRST_COMMAND_FILE_CODE && code <= LAST_COMMAND_FILE_CODE; }

void Run(const TFuzzEnv& env, const uint8_t* data, size_t size, bool udcp) {
  // Each mode has its own file name, so the native and UDCP runs of one input never read each
  // other's file.
  const std::string name = env.Dir + (udcp ? "/cmd.dat" : "/command.txt");
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TFuzzModel model;
  TCommandFile file(nullptr);
  TCommandSettings& s = file.Settings();
  s.UDCP = udcp;
  s.HasHarbillFactor = true;
  s.HarbillFactor = 0.00015403125;
  s.CommandFile = env.Dir + "/host.dat";
  bool loaded = false;
  // Only a successful LoadFromFile sets loaded, so a throw from Validate still counts as loaded
  // for the half-built check below.
  try {
    file.LoadFromFile(name);
    loaded = true;
    file.Validate(&model);
  } catch (const EZarnInterface& e) {
    if (!IsCommandFileCode(e.ErrorCode())) std::abort();
  } catch (const EZarnInterfaceSilent& e) {
    if (!IsCommandFileCode(e.ErrorCode())) std::abort();
  } catch (const EDispenserConfig& e) {
    if (e.ErrorCode() != E_INVALID_FILE_FORMAT) std::abort();
  } catch (const ECommandFileError&) {
    // A general error of a foreign reader (missing field, base type); the host gets its code.
  }
  // A reader that failed never leaves a half-built command behind.
  if (!loaded && file.FileDef()) std::abort();
  if (!file.Validated()) return;
  if (TCommandFileDef* def = file.FileDef()) {
    const TZarnCommand cmd = def->CommandType();
    // For these commands every line must name a canister within 1..16 that the model calls valid,
    // with a finite, non-negative volume.
    if (cmd == cmdRecipe || cmd == cmdFormulaCheck || cmd == cmdPurge) {
      for (const auto& line : *def->Recipe()->Colorants()) {
        if (!line->Canister() || line->CanisterNumber() < 1 || line->CanisterNumber() > model.ConfiguredCanisterCount())
          std::abort();
        if (!model.CanisterValid(line->Canister())) std::abort();
        if (!std::isfinite(line->DispenseVolume_uL()) || line->DispenseVolume_uL() < 0) std::abort();
      }
    }
  }
  // The recipe handler logs a result both ways so the result-writing path also runs; the other
  // handlers do nothing.
  file.SetOnRecipe([](TRecipe* r) { (void)r->LogResult(false, 46000.5); (void)r->LogResult(true, 46000.5); });
  file.SetOnFakeRecipe([](TRecipe*) {});
  file.SetOnShowServiceWindow([](int) {});
  file.SetOnVersionInfo([](TVersionInfo) {});
  file.SetOnReset([](bool) {});
  file.SetOnMachineInfo([](TMachineInfo) {});
  file.SetOnClean([](const TStringList&) {});
  file.SetOnFillCanister([](TFillCanisterCommand, int, double) {});
  file.SetOnShutDown([] {});
  file.SetOnEmpty([](int) {});
  try {
    file.Execute();
  } catch (const std::out_of_range&) {
    // A fill amount outside the 32-bit range: a range error, as the controller reports it.
  }
  // Finalize runs even when Execute stopped on the range error.
  file.Finalize(&model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFuzzEnv env;
  if (size > MAX_COMMAND_FILE_SIZE) return 0;
  // Every input goes through both modes, native first.
  Run(env, data, size, false);
  Run(env, data, size, true);
  return 0;
}
