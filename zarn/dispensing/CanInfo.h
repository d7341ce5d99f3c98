// The can information file "caninfo.ini" in the dispenser folder: texts for the can keys a host
// writes as "#key", and a record of the keys that were asked for and not found.
#pragma once

#include <string>

#include "RecipeComponents.h"

inline constexpr const char* CAN_INFO_FILE = "caninfo.ini";
inline constexpr const char* SEC_CAN_INFO_GENERAL = "general";
inline constexpr const char* KEY_CAN_INFO_ENABLED = "Enabled";
inline constexpr const char* SEC_CAN_INFO_CANS = "cans";
inline constexpr const char* SEC_CAN_INFO_UNKNOWN = "cans_unknown";
// Template value of an unknown key for the service technician.
inline constexpr const char* CAN_INFO_UNKNOWN_TEMPLATE = "\"<NAME>\" <AMOUNT>";

class TCanInfo : public ICanInfoSource {
 public:
  // sRoot: the folder that holds "caninfo.ini".
  explicit TCanInfo(std::string sRoot);

  // Reads "Enabled" again.
  void read();
  bool Enabled() override { return FEnabled; }
  // The "cans" text of the key, or sDefualt; a key that answers the default is recorded under
  // "cans_unknown" (keys that an ini file cannot hold are not recorded).
  std::string getCanInfo(const std::string& sKey, const std::string& sDefualt);
  std::string GetCanInfo(const std::string& sKey, const std::string& sDefault) override {
    return getCanInfo(sKey, sDefault);
  }
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
  bool FEnabled = false;
};

// The process-wide object on the dispenser folder; read once when first used.
TCanInfo& gCanInfo();
