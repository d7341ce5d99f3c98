// Registry reads from the registry ini file (see Registry.h).
#include "Registry.h"

#include <cstdlib>

#include "IniFile.h"

namespace {
// Either slash is accepted: "/SOFTWARE/UDCP/" becomes "SOFTWARE\UDCP", with leading and trailing
// backslashes stripped to match the section names.
std::string SectionOf(const std::string& key) {
  std::string s = key;
  for (char& c : s)
    if (c == '/') c = '\\';
  size_t b = 0;
  while (b < s.size() && s[b] == '\\') ++b;
  size_t e = s.size();
  while (e > b && s[e - 1] == '\\') --e;
  return s.substr(b, e - b);
}
}  // namespace

std::string RegistryFileName() {
  const char* env = std::getenv("ZARN_REGISTRY_FILE");
  // A variable set to an empty text counts as unset.
  return env && *env ? std::string(env) : std::string(REGISTRY_DEFAULT_FILE);
}

bool RegistryReadString(const std::string& key, const std::string& name, std::string& value) {
  try {
    TMemIniFile ini(RegistryFileName());
    const std::string section = SectionOf(key);
    // ValueExists tells a stored empty value, which gives true and "", from a missing one.
    if (!ini.ValueExists(section, name)) return false;
    value = ini.ReadString(section, name, "");
    return true;
  } catch (...) {
    return false;
  }
}

bool RegistryKeyExists(const std::string& key) {
  try {
    // An unreadable registry file reads as a missing key.
    return TMemIniFile(RegistryFileName()).SectionExists(SectionOf(key));
  } catch (...) {
    return false;
  }
}
