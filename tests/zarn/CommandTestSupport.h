// Shared helpers of the command file tests: loading a file text, catching the interface code
// with its parameters, and a small canister model behind the recipe look-up interface.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "InterfaceCodes.h"
#include "RecipeComponents.h"
#include "common/TempDir.h"

// The English message set of the installation, so that error parameters can be checked.
inline void UseShippedMessages() {
  const char* src = std::getenv("ZARN_SOURCE_DIR");
  SetErrorMessagesBaseDir(std::string(src ? src : ".") + "/examples/root/Config/Errormessages/");
}

// What a failing call raised: the interface code and the formatted message parameters.
struct TRaised {
  int Code = 0;
  std::vector<std::string> Params;
  std::string Class;
};

inline std::optional<TRaised> Catch(const std::function<void()>& f) {
  try {
    f();
  } catch (const EZarnInterface& e) {
    return TRaised{e.ErrorCode(), e.UDCPMsg().sMsgParams, "EZarnInterface"};
  } catch (const EZarnInterfaceSilent& e) {
    return TRaised{e.ErrorCode(), e.UDCPMsg().sMsgParams, "EZarnInterfaceSilent"};
  } catch (const EDispenserConfig& e) {
    return TRaised{e.ErrorCode(), e.UDCPMsg().sMsgParams, "EDispenserConfig"};
  } catch (const EListError& e) {
    return TRaised{0, {e.what()}, "EListError"};
  } catch (const ECommandFileError& e) {
    return TRaised{0, {e.what()}, "ECommandFileError"};
  }
  return std::nullopt;
}

// A canister of the fake model.
struct TFakeCanister {
  int Number = 0;
  std::string Code;
  int Density = 1000;
  bool Valid = true;
  double Available = 1e9;
};

// Recipe look-ups on a handful of canisters: best canister = first valid-or-not canister with the
// code and enough colorant, else the first with the code ("#n" picks canister n).
class TFakeCanisterSource : public IRecipeCanisterSource {
 public:
  std::vector<TFakeCanister> Cans;
  int Configured = 0;
  double Purge_uL = 2000;
  std::vector<std::pair<int, int>> StackCalls;

  static TFakeCanister* Of(TCanister* c) { return reinterpret_cast<TFakeCanister*>(c); }
  static const TFakeCanister* Of(const TCanister* c) { return reinterpret_cast<const TFakeCanister*>(c); }
  static TCanister* As(TFakeCanister* f) { return reinterpret_cast<TCanister*>(f); }

  int ConfiguredCanisterCount() const override { return Configured; }
  int CanisterListCount() const override { return static_cast<int>(Cans.size()); }
  TCanister* FindCanister(int Number) override {
    for (auto& c : Cans)
      if (c.Number == Number) return As(&c);
    return nullptr;
  }
  TCanister* BestCanisterForColor(const std::string& sCode, double vol) override {
    if (sCode.empty()) return nullptr;
    if (sCode[0] == '#') {
      int n = 0;
      if (TryTextToInt(sCode.substr(1), n) && n >= 1 && n <= CanisterListCount()) return FindCanister(n);
    }
    for (auto& c : Cans)
      if (c.Code == sCode && c.Available >= vol) return As(&c);
    for (auto& c : Cans)
      if (c.Code == sCode && c.Valid) return As(&c);
    return nullptr;
  }
  int CanisterNumber(const TCanister* c) const override { return Of(c)->Number; }
  bool CanisterValid(TCanister* c) override { return Of(c)->Valid; }
  std::string ColorantCode(const TCanister* c) const override { return Of(c)->Code; }
  int ColorantDensity(const TCanister* c) const override { return Of(c)->Density; }
  double PurgeVolume_uL() const override { return Purge_uL; }
  void RenameColorant(TCanister* c, const std::string& s) override { Of(c)->Code = s; }
  void SetAutoTaskStackHeight(int a, int b) override { StackCalls.emplace_back(a, b); }
};

// Eight canisters W1, K1, R1, Y1, B1, G1, O1, V1 (numbers 1..8), all configured.
inline TFakeCanisterSource EightCanisters() {
  TFakeCanisterSource s;
  const char* codes[] = {"W1", "K1", "R1", "Y1", "B1", "G1", "O1", "V1"};
  for (int i = 0; i < 8; ++i) s.Cans.push_back({i + 1, codes[i]});
  s.Configured = 8;
  return s;
}

// Loads a command file text (under the given file name) into a command file object.
struct TLoaded {
  TTempDir Dir;
  std::unique_ptr<TCommandFile> File = std::make_unique<TCommandFile>(nullptr);
  std::string Path;

  explicit TLoaded(const std::string& text, const std::string& name = "command.txt",
                   const std::function<void(TCommandSettings&)>& settings = {}) {
    Path = Dir.File(name);
    TTempDir::Write(Path, text);
    if (settings) settings(File->Settings());
  }
  void Load() { File->LoadFromFile(Path); }
  TCommandFileDef* Def() const { return File->FileDef(); }
  TRecipe* Recipe() const { return File->FileDef()->Recipe(); }
};
