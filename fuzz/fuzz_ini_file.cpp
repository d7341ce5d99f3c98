// libFuzzer target: any text as the content of an ini file (settings, levels, result and
// exchange files all go through this layer). A text that is read must save to a text that
// reads back to the same sections, keys and values, and saving that again changes no line
// (the layout of blank lines may settle in the second save);
// a key written afterwards is read back as written and leaves every other entry alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "IniFile.h"

namespace {

constexpr size_t MAX_INI_SIZE = 4 * 1024;
// No file of this name is ever created: the objects live in memory only.
constexpr const char* NO_FILE = "/nonexistent-fuzz-folder/fuzz.ini";

// The lines of a text that are not blank.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

using TModel = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

TModel ModelOf(const TIniFile& ini) {
  TModel m;
  for (const std::string& sec : ini.ReadSections()) m.emplace_back(sec, ini.ReadSectionValues(sec));
  return m;
}

// Every value through the typed readers' conversions: none of them may fail on any text.
void ReadTyped(const TIniFile& ini, const TModel& m) {
  for (const auto& [sec, values] : m)
    for (const auto& [key, value] : values) {
      (void)ini.ReadBool(sec, key, false);
      if (ini.ReadString(sec, key, "\x01") != value) std::abort();  // the key reads as listed
      int i = 0;
      double d = 0;
      (void)IniTextToInt(value, i);
      if (IniTextToFloat(value, d)) (void)IniFloatToText(d);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > MAX_INI_SIZE) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TMemIniFile a(NO_FILE);
  if (!a.SetText(text)) return 0;
  const TModel m1 = ModelOf(a);
  ReadTyped(a, m1);

  // Saved and read again: nothing lost, nothing changed.
  const std::string saved = a.Text();
  TMemIniFile b(NO_FILE);
  if (!b.SetText(saved)) std::abort();
  if (ModelOf(b) != m1) std::abort();
  if (Lines(b.Text()) != Lines(saved)) std::abort();

  // One key written into the first section (or a new one): read back as written, all else kept.
  const std::string sec = m1.empty() ? std::string("Fuzz") : m1.front().first;
  const std::string key = "FuzzKey";
  if (a.ValueExists(sec, key)) return 0;
  a.WriteString(sec, key, "fuzz value");
  TMemIniFile c(NO_FILE);
  if (!c.SetText(a.Text())) std::abort();
  if (c.ReadString(sec, key, "") != "fuzz value") std::abort();
  c.DeleteKey(sec, key);
  TModel m3 = ModelOf(c);
  TModel expected = m1;
  if (expected.empty()) expected.emplace_back(sec, std::vector<std::pair<std::string, std::string>>{});
  if (m3 != expected) std::abort();
  return 0;
}
