// libFuzzer target: any text as the levels file of a two-canister dispenser. The canister
// list loads it or refuses it with the configuration error and leaves it untouched; a list
// that loaded saves its levels, and what it reads back saves again to the same amounts.
// Entries of the file that are no canister amount of this dispenser survive every save.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "DispenserComponents.h"
#include "FuzzFolder.h"
#include "IniBasedBaseClasses.h"
#include "IniFile.h"
#include "InterfaceCodes.h"
#include "ModelSupport.h"

namespace {

constexpr size_t MAX_LEVELS_FILE_SIZE = 8 * 1024;
// A small dispenser file keeps inputs fast.
constexpr int CANISTERS = 2;
constexpr int DESCRIPTION_VARIANT = 4;

std::string DispenserText() {
  std::string t = "[canisters]\nCount=" + std::to_string(CANISTERS) + "\n";
  for (int n = 1; n <= CANISTERS; ++n)
    t += "[canister_" + std::to_string(n) + "]\nSize=1000000\nMinLevel=100000\nWarnLevel=200000\n";
  return t;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in ini files compare without regard to case.
bool IsOwnAmount(const std::string& section, const std::string& key) {
  for (int n = 1; n <= CANISTERS; ++n)
    if (strcasecmp(section.c_str(), ("canister_" + std::to_string(n)).c_str()) == 0)
      return strcasecmp(key.c_str(), "Amount") == 0 || strcasecmp(key.c_str(), "Note") == 0;
  return false;
}

std::vector<double> Amounts(const TCanisters& list) {
  std::vector<double> a;
  for (int n = 1; n <= CANISTERS; ++n) a.push_back(list.FindByID(n)->Amount_uL());
  return a;
}

struct TSetup {
  TFuzzFolder Folder{"fuzz-levels-file"};
  std::string Dispenser = Folder.File("Shop1.ini");
  std::string Levels = Folder.File("Shop1.levels");
  TSetup() {
    std::ofstream(Dispenser, std::ios::binary) << DispenserText();
    SetModelLogSink([](int, const std::string&, const std::string&) {});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TSetup setup;
  if (size > MAX_LEVELS_FILE_SIZE) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  setup.Folder.Put("Shop1.levels", data, size);

  // What the file holds besides this dispenser's amounts (as the ini layer reads it).
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> others;
  {
    TMemIniFile before(setup.Levels);
    for (const std::string& sec : before.ReadSections())
      for (const auto& [key, value] : before.ReadSectionValues(sec))
        if (!IsOwnAmount(sec, key)) others.push_back({sec, {key, value}});
  }

  std::unique_ptr<TCanisters> list;
  try {
    list = CreateIniBased<TCanisters>(setup.Dispenser, DESCRIPTION_VARIANT);
  } catch (const EDispenserConfig& e) {
    if (e.ErrorCode() != E_CONFIG_ERROR) std::abort();
    if (ReadAll(setup.Levels) != text) std::abort();  // a refused file is left as it was
    return 0;
  }
  if (list->Count() != CANISTERS) std::abort();
  list->SaveToIni();
  list = CreateIniBased<TCanisters>(setup.Dispenser, DESCRIPTION_VARIANT);
  const std::vector<double> saved = Amounts(*list);
  list->SaveToIni();
  if (Amounts(*CreateIniBased<TCanisters>(setup.Dispenser, DESCRIPTION_VARIANT)) != saved) std::abort();

  TMemIniFile after(setup.Levels);
  for (const auto& [sec, kv] : others)
    if (after.ReadString(sec, kv.first, "\x01") != kv.second) std::abort();
  return 0;
}
