// The local-machine registry of the host platform, kept as an ini file: sections are key
// paths without a leading backslash ([SOFTWARE\UDCP]), entries are the values.
#pragma once

#include <string>

// Env ZARN_REGISTRY_FILE, else this path.
constexpr const char* REGISTRY_DEFAULT_FILE = "/etc/zarn/registry.ini";

std::string RegistryFileName();
// Reads value `name` of `key` ("\SOFTWARE\UDCP", "SOFTWARE\UDCP" or "SOFTWARE/UDCP").
// False when the file, the key or the value is missing; never raises.
bool RegistryReadString(const std::string& key, const std::string& name, std::string& value);
bool RegistryKeyExists(const std::string& key);
