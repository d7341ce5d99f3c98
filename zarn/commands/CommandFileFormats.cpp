// Readers of the manager's own command file format and of the UDCP format.
#include "CommandFileFormats.h"

#include <cmath>
#include <limits>

namespace {

constexpr int E_INVALID_FILE_FORMAT_CODE = 31010;
constexpr int E_INVALID_PARAM_CODE = 31011;
constexpr int E_INVALID_NUMBER_PARAMS_CODE = 31012;
constexpr int P_PLACE_CAN_TEXT_CODE = 31101;
constexpr const char* UNKNOWN_VALUE = "*UNK";
constexpr int ML_TO_UL = 1000;
constexpr int UDCP_MAX_PNC = 2;
constexpr int UDCP_SHL_PARAMS = 3;
// Longest colorant name or code a host may write into the dispenser file: far above any real
// name, small enough that a damaged file cannot blow up the dispenser file.
constexpr size_t MAX_COLORANT_NAME_LENGTH = 255;

bool FitsInt(double v) {
  return std::isfinite(v) && v >= static_cast<double>(std::numeric_limits<int>::min()) &&
         v <= static_cast<double>(std::numeric_limits<int>::max());
}

// Rounds half to even and checks that the result fits 32 bits.
int RoundedInt(double v, const std::string& sValue, const std::string& sTag) {
  const double r = std::nearbyint(v);
  if (!FitsInt(r)) RaiseZarnInterface(E_INVALID_PARAM_CODE, {sValue, sTag});
  return static_cast<int>(r);
}

std::string WithDot(const std::string& s) {
  std::string out = TrimText(s);
  for (char& c : out)
    if (c == ',') c = '.';
  return out;
}

TStringList Tail(const TStringList& l) { return l.size() > 1 ? TStringList(l.begin() + 1, l.end()) : TStringList{}; }

}  // namespace

// ---- Shared grammar -------------------------------------------------------------------------

void TTaggedCommandFileDef::ProcessFile(const std::string& sFileName) {
  const TStringList lines = ReadTextLines(sFileName);
  bool opened = false;
  bool ended = false;
  TStringList tokens;
  for (const std::string& raw : lines) {
    const std::string line = TrimText(raw);
    SplitString(line, ' ', &tokens);
    const std::string tag = UpperText(TrimText(tokens[0]));
    if (tag.empty()) continue;
    TStringList params(tokens.begin() + 1, tokens.end());
    if (tag == TAG_RUN) {
      if (opened) RaiseZarnInterface(E_INVALID_FILE_FORMAT_CODE);
      opened = true;
      continue;
    }
    if (tag == TAG_END) {
      ended = true;
      break;
    }
    ProcessTag(tag, params, line);
  }
  if (opened && !ended) RaiseZarnInterface(E_INVALID_FILE_FORMAT_CODE);
}

void TTaggedCommandFileDef::DoWGH(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_WGH);
  const int v = IntParamValid(Params[0], TAG_WGH);
  if (v < 0 || v > 1) RaiseZarnInterface(E_INVALID_PARAM_CODE, {Params[0], TAG_WGH});
  FRecipe->SetBaseType(static_cast<uint8_t>(v));
}

void TTaggedCommandFileDef::DoUNT(const TStringList& Params) {
  CheckParamCount(Params, 2, TAG_UNT);
  const double metering = FloatParamValid(Params[0], TAG_UNT);
  if (!(metering > 0)) RaiseZarnInterface(E_INVALID_PARAM_CODE, {Params[0], TAG_UNT});
  const double fraction = FloatParamValid(Params[1], TAG_UNT);
  if (!(fraction > 0)) RaiseZarnInterface(E_INVALID_PARAM_CODE, {Params[1], TAG_UNT});
  const double factor = metering / fraction;
  if (!std::isfinite(factor) || !(factor > 0)) RaiseZarnInterface(E_INVALID_PARAM_CODE, {Params[0], TAG_UNT});
  FRecipe->SetUnitFactor(factor);
}

void TTaggedCommandFileDef::DoLQT(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_LQT);
  const int v = IntParamValid(Params[0], TAG_LQT);
  if (v <= 0) RaiseZarnInterface(E_INVALID_PARAM_CODE, {Params[0], TAG_LQT});
  FRecipe->SetCans(v);
}

void TTaggedCommandFileDef::DoColorantPairs(const std::string& sTag, const TStringList& Params, bool bCanisterNumbers,
                                            bool bAdd) {
  if (Params.size() < 2 || Params.size() % 2 != 0) RaiseZarnInterface(E_INVALID_NUMBER_PARAMS_CODE, {sTag});
  for (size_t i = 0; i < Params.size(); i += 2) {
    std::string code = Params[i];
    if (bCanisterNumbers) code = "#" + std::to_string(IntParamValid(Params[i], sTag));
    const double amount = FloatParamValid(Params[i + 1], sTag);
    if (amount < 0) RaiseZarnInterface(E_INVALID_PARAM_CODE, {Params[i + 1], sTag});
    if (bAdd) FRecipe->Colorants()->AddColor(code, amount);
  }
}

void TTaggedCommandFileDef::UnknownTag(const std::string& sTag) const {
  CommandLog(cllWarning, ClassName(), "Unknown tag : " + sTag);
}

int TTaggedCommandFileDef::WholeMlToMicrolitres(const std::string& sValue, const std::string& sTagName) {
  const double ml = FloatParamValid(sValue, sTagName);
  const double r = std::nearbyint(ml) * ML_TO_UL;
  if (!FitsInt(r)) RaiseZarnInterface(E_INVALID_PARAM_CODE, {sValue, sTagName});
  return static_cast<int>(r);
}

// ---- Native format -----------------------------------------------------------------------

void TZarnFile::ProcessTag(const std::string& sTag, TStringList& Params, const std::string& sLine) {
  if (sTag == TAG_WGH) {
    DoWGH(Params);
  } else if (sTag == TAG_UNT) {
    DoUNT(Params);
  } else if (sTag == TAG_LQT) {
    DoLQT(Params);
  } else if (sTag == TAG_PRD) {
    DoPRD(Params);
  } else if (sTag == TAG_BAS) {
    DoBAS(Params);
  } else if (sTag == TAG_CLR) {
    DoCLR(Params);
  } else if (sTag == TAG_CAN) {
    DoCAN(Params);
    FRecipe->Enter(cCAN);
  } else if (sTag == TAG_CNT) {
    DoColorantPairs(TAG_CNT, Params, false, true);
    FCommandType = cmdRecipe;
    FRecipe->Enter(cCNT);
  } else if (sTag == TAG_FRM) {
    DoFRM(Params);
  } else if (sTag == TAG_LOG) {
    std::string text = sLine;
    const size_t p = UpperText(text).find("@LOG ");
    if (p != std::string::npos) text.erase(p, 5);
    FRecipe->SetLog(text);
  } else if (sTag == TAG_SRC) {
    FhasSRC_Tag = true;
  } else if (sTag == TAG_GDT) {
    FhasGDT_Tag = true;
  } else if (sTag == TAG_EXT) {
    DoEXT(Params);
  } else {
    UnknownTag(sTag);
  }
}

void TZarnFile::DoPRD(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_PRD);
  if (isFendralFile() && Params.size() >= 2) {
    std::string key = Params[1];
    for (size_t i : {3u, 5u, 7u})
      if (i < Params.size()) key += " - " + Params[i];
    FRecipe->SetProductKey(key);
  } else {
    FRecipe->SetProductKey(TrimText(Params[0]));
  }
}

void TZarnFile::DoBAS(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_BAS);
  FRecipe->SetBaseKey(TrimText(isFendralFile() && Params.size() >= 2 ? Params[1] : Params[0]));
}

void TZarnFile::DoCLR(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_CLR);
  const std::string& candidate = Params.size() == 1 ? Params[0] : Params[1];
  if (candidate.find('|') != std::string::npos) {
    TStringList parts;
    SplitString(candidate, '|', &parts);
    FRecipe->ColorDef()->SetBaseName(parts[0]);
    FRecipe->ColorDef()->SetExtendedInfo(parts.size() > 1 ? parts[1] : "");
  } else if (Params.size() == 1) {
    FRecipe->ColorDef()->SetBaseName(Params[0]);
  }
}

void TZarnFile::DoCAN(TStringList Params) {
  CheckParamCount(Params, 1, TAG_CAN);
  if (!Params[0].empty() && Params[0][0] == '#') {
    if (FCanInfo && FCanInfo->Enabled()) {
      // Ini keys cannot start with "#" (a comment there): the key is the text after it.
      const std::string key = TrimText(Params[0].substr(1));
      const std::string text = FCanInfo->GetCanInfo(key, CodeDescriptionText(P_PLACE_CAN_TEXT_CODE));
      SplitString(text, ' ', &Params);
      if (Params.size() == 1 && Params[0].empty()) Params.clear();
    } else {
      Params.erase(Params.begin());
    }
  }
  if (Params.empty()) return;
  TRecipeCan* can = FRecipe->Can();
  if (isFendralFile()) {
    can->SetName(Params[0]);
    if (Params.size() > 1) {
      const double ml = FloatParamValid(Params[1], TAG_CAN);
      can->SetVol_uL(RoundedInt(ml * ML_TO_UL, Params[1], TAG_CAN));
    }
    return;
  }
  double first = 0;
  const bool firstIsVolume = TryTextToFloat(Params[0], first);
  if (firstIsVolume)
    can->SetVol_uL(WholeMlToMicrolitres(Params[0], TAG_CAN));
  else
    can->SetName(Params[0]);
  if (Params.size() > 1) {
    if (firstIsVolume)
      can->SetName(Params[1]);
    else
      can->SetVol_uL(WholeMlToMicrolitres(Params[1], TAG_CAN));
  }
}

void TZarnFile::DoFRM(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_FRM);
  if (Params.size() == 1) {
    FbasesOnCansize = FloatParamValid(Params[0], TAG_FRM) * ML_TO_UL;
    return;
  }
  const TStringList list = CommaTextToList(Params[0]);
  FbasesOnCansize = FloatParamValid(Params[1], TAG_FRM) * ML_TO_UL;
  if (list.size() == 1) return;
  if (list.size() % 2 != 0) RaiseZarnInterface(E_INVALID_NUMBER_PARAMS_CODE, {TAG_FRM});
  FCommandType = cmdRecipe;
  const bool variant = isFendralFile();
  for (size_t i = 0; i < list.size(); i += 2) {
    const double amount = FloatParamValid(list[i + 1], TAG_FRM);
    if (amount < 0) RaiseZarnInterface(E_INVALID_PARAM_CODE, {list[i + 1], TAG_FRM});
    if (!variant) continue;
    // The amounts are for the base size; a base size of 0 cannot be scaled to the can.
    if (!(FbasesOnCansize > 0)) RaiseZarnInterface(E_INVALID_PARAM_CODE, {Params[1], TAG_FRM});
    std::string code = list[i];
    int number = 0;
    if (TryTextToInt(code, number)) code = "$" + code;
    const double scaled = amount * static_cast<double>(FRecipe->Can()->Vol_uL()) / FbasesOnCansize;
    if (!std::isfinite(scaled)) RaiseZarnInterface(E_INVALID_PARAM_CODE, {list[i + 1], TAG_FRM});
    FRecipe->Colorants()->AddColor(code, scaled);
  }
}

void TZarnFile::DoEXT(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_EXT);
  const std::string sub = UpperText(TrimText(Params[0]));
  const TStringList args = Tail(Params);
  const std::string tag = std::string(TAG_EXT) + " " + sub;
  if (sub == EXTCMD_SHOWSERVICEWINDOW) {
    FCommandType = cmdServiceWindow;
    FUserLevel = args.empty() ? USER_LEVEL_OPERATOR : FSettings.UserLevelFor(args[0]);
  } else if (sub == EXTCMD_VERSION) {
    CheckParamCount(args, 1, tag);
    const std::string v = UpperText(TrimText(args[0]));
    if (v == "ZARN")
      FVersionInfo = viZarn;
    else if (v == "MUB")
      FVersionInfo = viMub;
    else if (v == "DCB")
      FVersionInfo = viDCB;
    else
      RaiseZarnInterface(E_INVALID_PARAM_CODE, {args[0], tag});
    FCommandType = cmdVersion;
  } else if (sub == EXTCMD_RESET) {
    if (!args.empty()) {
      const std::string v = UpperText(TrimText(args[0]));
      if (v != "SOFT" && v != "HARD") RaiseZarnInterface(E_INVALID_PARAM_CODE, {args[0], tag});
    }
    FCommandType = cmdReset;
    FHardReset = true;
  } else if (sub == EXTCMD_MACHINE_INFO) {
    const std::string v = args.empty() ? "" : UpperText(TrimText(args[0]));
    if (v == "FEATURES")
      FMachineInfo = miFeatures;
    else if (v == "PUMPCOUNT")
      FMachineInfo = miPumpCount;
    else if (v == "CANISTERCOUNT")
      FMachineInfo = miCanisterCount;
    else
      FMachineInfo = miCanisterInfo;
    FCommandType = cmdMachineInfo;
  } else if (sub == EXTCMD_PURGE || sub == EXTCMD_CLEAN) {
    CheckParamCount(args, 1, tag);
    FPump = LongParamValid(args[0], tag);
    FPumps = args;
    FCommandType = sub == EXTCMD_PURGE ? cmdPurge : cmdClean;
  } else if (sub == EXTCMD_FILLCANISTER) {
    CheckParamCount(args, 2, tag);
    const std::string v = UpperText(TrimText(args[0]));
    TFillCanisterCommand fc = fcNone;
    if (v == "PREPARE")
      fc = fcPrepare;
    else if (v == "ADD")
      fc = fcAdd;
    else if (v == "SET")
      fc = fcSet;
    else
      RaiseZarnInterface(E_INVALID_PARAM_CODE, {args[0], tag});
    FPump = LongParamValid(args[1], tag);
    if (fc != fcPrepare) {
      CheckParamCount(args, 3, tag);
      FAmount = IntParamValid(args[2], tag);
    }
    FfcCmd = fc;
    FCommandType = cmdFillCanister;
  } else if (sub == EXTCMD_SHUTDOWN) {
    FCommandType = cmdShutDown;
  } else if (sub == EXTCMD_EMPTY) {
    CheckParamCount(args, 1, tag);
    FCanister = LongParamValid(args[0], tag);
    FCommandType = cmdEmpty;
  } else {
    UnknownTag(tag);
  }
}

// ---- UDCP format --------------------------------------------------------------------------

void TUDCPFile::ProcessTag(const std::string& sTag, TStringList& Params, const std::string& /*sLine*/) {
  if (sTag == TAG_WGH) {
    DoWGH(Params);
  } else if (sTag == TAG_UNT) {
    DoUNT(Params);
  } else if (sTag == TAG_LQT) {
    DoLQT(Params);
  } else if (sTag == TAG_PRD) {
    CheckParamCount(Params, 1, TAG_PRD);
    FRecipe->SetProductKey(TrimText(Params[0]));
  } else if (sTag == TAG_BAS) {
    CheckParamCount(Params, 1, TAG_BAS);
    FRecipe->SetBaseKey(TrimText(Params[0]));
  } else if (sTag == TAG_CAN) {
    DoCAN(Params);
  } else if (sTag == TAG_CNX || sTag == TAG_CNT) {
    DoColorantPairs(sTag, Params, sTag == TAG_CNX, true);
    FCommandType = cmdRecipe;
    FRecipe->Enter(cCNT);
  } else if (sTag == TAG_CHECK_CNX || sTag == TAG_CHECK_CNT) {
    DoColorantPairs(sTag, Params, sTag == TAG_CHECK_CNX, true);
    FCommandType = cmdFormulaCheck;
    FRecipe->Enter(cCNT);
  } else if (sTag == TAG_ACX || sTag == TAG_ACT) {
    DoColorantPairs(sTag, Params, sTag == TAG_ACX, false);
  } else if (sTag == TAG_SHL) {
    CheckParamCount(Params, UDCP_SHL_PARAMS, TAG_SHL);
    for (int i = 0; i < UDCP_SHL_PARAMS; ++i) IntParamValid(Params[static_cast<size_t>(i)], TAG_SHL);
  } else if (sTag == TAG_PNC) {
    CheckParamCount(Params, 1, TAG_PNC);
    const int v = IntParamValid(Params[0], TAG_PNC);
    if (v < 0 || v > UDCP_MAX_PNC) RaiseZarnInterface(E_INVALID_PARAM_CODE, {Params[0], TAG_PNC});
  } else if (sTag == TAG_EXT) {
    DoEXT(Params);
  } else {
    UnknownTag(sTag);
  }
}

void TUDCPFile::DoCAN(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_CAN);
  TRecipeCan* can = FRecipe->Can();
  if (Params.size() > 2 && Params[2] != UNKNOWN_VALUE)
    can->SetHeight(RoundedInt(FloatParamValid(Params[2], TAG_CAN), Params[2], TAG_CAN));
  if (Params.size() > 1 && Params[1] != UNKNOWN_VALUE) can->SetVol_uL(WholeMlToMicrolitres(Params[1], TAG_CAN));
  const std::string name = TrimText(Params[0]);
  if (name != UNKNOWN_VALUE) can->SetName(name);
  FRecipe->Enter(cCAN);
}

void TUDCPFile::DoEXT(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_EXT);
  const std::string sub = UpperText(TrimText(Params[0]));
  const TStringList args = Tail(Params);
  const std::string tag = std::string(TAG_EXT) + " " + sub;
  if (sub == EXTCMD_RESET) {
    bool hard = false;
    if (!args.empty()) {
      if (UpperText(TrimText(args[0])) != "HARD") RaiseZarnInterface(E_INVALID_PARAM_CODE, {args[0], tag});
      hard = true;
    }
    FCommandType = cmdReset;
    FHardReset = hard;
  } else if (sub == EXTCMD_MACHINE_INFO) {
    CheckParamCount(args, 1, tag);
    const std::string v = UpperText(TrimText(args[0]));
    FCommandType = cmdMachineInfo;
    if (v == "FEATURES")
      FMachineInfo = miFeatures;
    else if (v == "PUMPCOUNT")
      FMachineInfo = miPumpCount;
    else if (v == "CANISTERCOUNT")
      FMachineInfo = miCanisterCount;
    else if (v == "CANISTERSIZE")
      FMachineInfo = miCanisterInfo;
    else {
      FMachineInfo = miNone;
      CommandLog(cllWarning, ClassName(), "Unknown machine info param : @EXT MACHINEINFO " + args[0]);
    }
  } else if (sub == EXTCMD_VERSION) {
    FCommandType = cmdVersion;
    FVersionInfo = viZarn;
  } else if (sub == EXTCMD_PURGE || sub == EXTCMD_CLEAN) {
    CheckParamCount(args, 1, tag);
    TStringList pumps;
    for (const auto& a : args) pumps.push_back("#" + std::to_string(LongParamValid(a, tag)));
    FPumps = pumps;
    FAmounts.clear();
    FCommandType = sub == EXTCMD_PURGE ? cmdPurge : cmdClean;
  } else if (sub == EXTCMD_PURGECOL || sub == EXTCMD_CLEANCOL) {
    CheckParamCount(args, 1, tag);
    FPumps = args;
    FAmounts.clear();
    FCommandType = sub == EXTCMD_PURGECOL ? cmdPurge : cmdClean;
  } else if (sub == EXTCMD_PURGEVOL || sub == EXTCMD_PURGECOLVOL) {
    if (args.size() < 2 || args.size() % 2 != 0) RaiseZarnInterface(E_INVALID_NUMBER_PARAMS_CODE, {tag});
    TStringList pumps, amounts;
    for (size_t i = 0; i < args.size(); i += 2) {
      pumps.push_back(sub == EXTCMD_PURGEVOL ? "#" + std::to_string(LongParamValid(args[i], tag)) : args[i]);
      const double v = FloatParamValid(args[i + 1], tag);
      if (v < 0) RaiseZarnInterface(E_INVALID_PARAM_CODE, {args[i + 1], tag});
      amounts.push_back(WithDot(args[i + 1]));
    }
    FPumps = pumps;
    FAmounts = amounts;
    FCommandType = cmdPurge;
  } else if (sub == EXTCMD_FILLCANISTER) {
    CheckParamCount(args, 2, tag);
    const std::string v = UpperText(TrimText(args[0]));
    if (v == "PREPARE") {
      FPump = LongParamValid(args[1], tag);
      FfcCmd = fcPrepare;
    } else if (v == "ADD" || v == "SET") {
      if ((args.size() - 1) % 2 != 0) RaiseZarnInterface(E_INVALID_NUMBER_PARAMS_CODE, {tag});
      TStringList pumps, amounts;
      for (size_t i = 1; i < args.size(); i += 2) {
        pumps.push_back(std::to_string(LongParamValid(args[i], tag)));
        const int ml = IntParamValid(args[i + 1], tag);
        const int64_t ul = static_cast<int64_t>(ml) * ML_TO_UL;
        if (!FitsInt(static_cast<double>(ul))) RaiseZarnInterface(E_INVALID_PARAM_CODE, {args[i + 1], tag});
        amounts.push_back(std::to_string(ul));
      }
      FPumps = pumps;
      FAmounts = amounts;
      FfcCmd = v == "ADD" ? fcAdd : fcSet;
    } else {
      RaiseZarnInterface(E_INVALID_PARAM_CODE, {args[0], tag});
    }
    FCommandType = cmdFillCanister;
  } else if (sub == EXTCMD_SETCANCOLNAME) {
    CheckParamCount(args, 2, tag);
    FPump = IntParamValid(args[0], tag);
    if (args[1].size() > MAX_COLORANT_NAME_LENGTH) {
      CommandLog(cllError, ClassName(), "Colorant name longer than " + std::to_string(MAX_COLORANT_NAME_LENGTH) + " characters");
      RaiseZarnInterface(E_INVALID_FILE_FORMAT_CODE);
    }
    FSetCol = args[1];
    FCommandType = cmdSetCanCol;
  } else if (sub == EXTCMD_SHOWSERVICEWINDOW) {
    FCommandType = cmdServiceWindow;
    FUserLevel = args.empty() ? USER_LEVEL_OPERATOR : FSettings.UserLevelFor(args[0]);
  } else {
    UnknownTag(tag);
  }
}
