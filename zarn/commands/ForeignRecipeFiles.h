// Readers of the recipe files that other makers' formulation programs write, so that a shop can
// keep its colour program: each file holds one recipe (a dispense command).
#pragma once

#include <string>

#include "RecipeComponents.h"

// Unit of the Harbill files and the Jotun factor (US fluid ounce of 29.57 ml in 96 parts).
inline constexpr const char* HARBILL_UNIT_NAME = "US Shot 1/192";
inline constexpr double JOTUN_UNIT_FACTOR = 29.57 / 96.0;
inline constexpr const char* DEFAULT_ML_PER_WHOLE = "29.57";

class THarbillFile : public TCommandFileDef {
 public:
  using TCommandFileDef::TCommandFileDef;
  void ProcessFile(const std::string& sFileName) override;
};

// One recipe per line; a file of several lines is worked off one line per command.
class TColorComposerFile : public TCommandFileDef {
 public:
  using TCommandFileDef::TCommandFileDef;
  void ProcessFile(const std::string& sFileName) override;
};

class TPaintMakerGenericFile : public TCommandFileDef {
 public:
  using TCommandFileDef::TCommandFileDef;
  void ProcessFile(const std::string& sFileName) override;
};

class TJotunFile : public TCommandFileDef {
 public:
  using TCommandFileDef::TCommandFileDef;
  void ProcessFile(const std::string& sFileName) override;
};

class TMarabuFile : public TCommandFileDef {
 public:
  using TCommandFileDef::TCommandFileDef;
  void ProcessFile(const std::string& sFileName) override;
};

// The host's "COLOR.SYS" carries no command the manager can carry out.
class TItaltintoFile : public TCommandFileDef {
 public:
  using TCommandFileDef::TCommandFileDef;
  void ProcessFile(const std::string& sFileName) override;
};
