// libFuzzer target for the command file readers, one per input: the first byte chooses the
// reader (native, UDCP, Harbill, ColorComposer, generic paint maker, Jotun, Marabu), the rest
// goes straight to it as the file, past format detection, so every input exercises a grammar.
// The reader either fails with a host error (a command-file interface code, the format error,
// a general reader error) or leaves a command whose recipe has a usable unit, at least one can
// and amounts that are finite and not negative.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "CommandFileFormats.h"
#include "ForeignRecipeFiles.h"
#include "FuzzFolder.h"
#include "InterfaceCodes.h"
#include "RecipeComponents.h"

namespace {

constexpr size_t MAX_COMMAND_FILE_SIZE = 64 * 1024;
constexpr int FIRST_COMMAND_FILE_CODE = 31002;
constexpr int LAST_COMMAND_FILE_CODE = 31034;

// The readers in the order of the selector (the input's first byte, modulo their count).
struct TReaderKind {
  const char* FileName;
  std::unique_ptr<TCommandFileDef> (*Make)(const TCommandSettings& s);
};

template <class T>
std::unique_ptr<TCommandFileDef> Make(const TCommandSettings& s) {
  return std::make_unique<T>(nullptr, s);
}

const TReaderKind READERS[] = {
    {"command.txt", Make<TZarnFile>},          {"cmd.dat", Make<TUDCPFile>},
    {"recipe.txt", Make<THarbillFile>},        {"recipes.txt", Make<TColorComposerFile>},
    {"recipe.ini", Make<TPaintMakerGenericFile>}, {"recipe.txt", Make<TJotunFile>},
    {"recipe.txt", Make<TMarabuFile>},
};
constexpr size_t READER_COUNT = sizeof READERS / sizeof READERS[0];
constexpr size_t UDCP_READER = 1;

bool IsCommandFileCode(int code) { return code >= FIRST_COMMAND_FILE_CODE && code <= LAST_COMMAND_FILE_CODE; }

TCommandSettings Settings(const TFuzzFolder& folder, bool udcp) {
  TCommandSettings s;
  s.UDCP = udcp;
  s.HasHarbillFactor = true;
  s.HarbillFactor = 0.00015403125;
  s.HasGenericFactor = true;
  s.GenericFactor = 0.00015403125;
  s.SettingsFile = folder.File("no-settings.ini");  // absent: the generic unit's default
  s.CommandFile = folder.File("host.dat");
  return s;
}

void CheckRecipe(const TRecipe& r) {
  if (!std::isfinite(r.UnitFactor()) || !(r.UnitFactor() > 0)) std::abort();
  if (r.Cans() < 1) std::abort();
  for (const auto& line : *r.Colorants())
    if (!std::isfinite(line->SourceAmount()) || line->SourceAmount() < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TFuzzFolder folder("fuzz-recipe-reader");
  static const TCommandSettings native = Settings(folder, false);
  static const TCommandSettings udcp = Settings(folder, true);
  if (size < 1 || size > MAX_COMMAND_FILE_SIZE) return 0;
  const size_t kind = data[0] % READER_COUNT;
  const std::string file = folder.Put(READERS[kind].FileName, data + 1, size - 1);
  const std::unique_ptr<TCommandFileDef> def = READERS[kind].Make(kind == UDCP_READER ? udcp : native);
  TCommandFileDef& reader = *def;
  try {
    reader.ProcessFile(file);
  } catch (const EZarnInterface& e) {
    if (!IsCommandFileCode(e.ErrorCode())) std::abort();
    return 0;
  } catch (const EZarnInterfaceSilent& e) {
    if (!IsCommandFileCode(e.ErrorCode())) std::abort();
    return 0;
  } catch (const EDispenserConfig& e) {
    if (e.ErrorCode() != E_INVALID_FILE_FORMAT) std::abort();
    return 0;
  } catch (const ECommandFileError&) {
    return 0;  // a general reader error (missing field, base type): the host gets its code
  }
  const TZarnCommand cmd = reader.CommandType();
  if (cmd == cmdRecipe || cmd == cmdFormulaCheck || cmd == cmdPurge) CheckRecipe(*reader.Recipe());
  return 0;
}
