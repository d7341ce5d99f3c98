// Readers of the manager's own command file format and of the UDCP format.
#include "CommandFileFormats.h"

#include <cmath>
#include <limits>

#include "InterfaceCodes.h"

namespace {

// A UDCP CAN field holding this text leaves the matching can setting as it was.
constexpr const char* UNKNOWN_VALUE = "*UNK";
// Files write volumes in millilitres, while the recipe stores them in microlitres.
constexpr int ML_TO_UL = 1000;
// A UDCP PNC value must lie in 0..UDCP_MAX_PNC; it is only validated, not stored.
constexpr int UDCP_MAX_PNC = 2;
// A UDCP SHL line is checked against this count, and its first three parameters must be integers;
// their values are not kept.
constexpr int UDCP_SHL_PARAMS = 3;
// Longest colorant name or code a host may write into the dispenser file: far above any real
// name, small enough that a damaged file cannot blow up the dispenser file.
constexpr size_t MAX_COLORANT_NAME_LENGTH = 255;

// True only for a finite value inside int's range; 3e9, NaN and infinity give false.
bool FitsInt(double v) {
  return std::isfinite(v) && v >= static_cast<double>(std::numeric_limits<int>::min()) &&
         v <= static_cast<double>(std::numeric_limits<int>::max());
}

// Rounds half to even and checks that the result fits 32 bits.
int RoundedInt(double v, const std::string& sValue, const std::string& sTag) {
  // Rounding comes before the range check, so 2147483647.4 still fits; 2.5 becomes 2 and 3.5
  // becomes 4.
  const double r = std::nearbyint(v);
  if (!FitsInt(r)) RaiseZarnInterface(E_INVALID_PARAM, {sValue, sTag});
  return static_cast<int>(r);
}

// Trims the text and turns decimal commas into dots, so " 1,5 " becomes "1.5".
std::string WithDot(const std::string& s) {
  std::string out = Trim(s);
  for (char& c : out)
    if (c == ',') c = '.';
  return out;
}

// A list of zero or one elements gives an empty list.
TStringList Tail(const TStringList& l) { return l.size() > 1 ? TStringList(l.begin() + 1, l.end()) : TStringList{}; }

using TTag = TTaggedCommandFileDef;

// The tags of both formats. A tag that a format does not know is logged as unknown there.
const TTag::TTagRule TAG_RULES[] = {
    // tag          native           UDCP             number lines  command          marks
    {TAG_WGH,        TTag::thWGH,     TTag::thWGH,     false, false, cmdNone,         std::nullopt},
    {TAG_UNT,        TTag::thUNT,     TTag::thUNT,     false, false, cmdNone,         std::nullopt},
    {TAG_LQT,        TTag::thLQT,     TTag::thLQT,     false, false, cmdNone,         std::nullopt},
    {TAG_PRD,        TTag::thPRD,     TTag::thPRD,     false, false, cmdNone,         std::nullopt},
    {TAG_BAS,        TTag::thBAS,     TTag::thBAS,     false, false, cmdNone,         std::nullopt},
    {TAG_CAN,        TTag::thCAN,     TTag::thCAN,     false, false, cmdNone,         cCAN},
    {TAG_CNT,        TTag::thPairs,   TTag::thPairs,   false, true,  cmdRecipe,       cCNT},
    {TAG_CNX,        TTag::thUnknown, TTag::thPairs,   true,  true,  cmdRecipe,       cCNT},
    {TAG_CHECK_CNT,  TTag::thUnknown, TTag::thPairs,   false, true,  cmdFormulaCheck, cCNT},
    {TAG_CHECK_CNX,  TTag::thUnknown, TTag::thPairs,   true,  true,  cmdFormulaCheck, cCNT},
    {TAG_ACT,        TTag::thUnknown, TTag::thPairs,   false, false, cmdNone,         std::nullopt},
    {TAG_ACX,        TTag::thUnknown, TTag::thPairs,   true,  false, cmdNone,         std::nullopt},
    {TAG_CLR,        TTag::thCLR,     TTag::thUnknown, false, false, cmdNone,         std::nullopt},
    {TAG_FRM,        TTag::thFRM,     TTag::thUnknown, false, false, cmdNone,         std::nullopt},
    {TAG_LOG,        TTag::thLOG,     TTag::thUnknown, false, false, cmdNone,         std::nullopt},
    {TAG_SRC,        TTag::thSRC,     TTag::thUnknown, false, false, cmdNone,         std::nullopt},
    {TAG_GDT,        TTag::thGDT,     TTag::thUnknown, false, false, cmdNone,         std::nullopt},
    {TAG_SHL,        TTag::thUnknown, TTag::thSHL,     false, false, cmdNone,         std::nullopt},
    {TAG_PNC,        TTag::thUnknown, TTag::thPNC,     false, false, cmdNone,         std::nullopt},
    {TAG_EXT,        TTag::thEXT,     TTag::thEXT,     false, false, cmdNone,         std::nullopt},
};

}  // namespace

// ---- Shared grammar -------------------------------------------------------------------------

void TTaggedCommandFileDef::ProcessFile(const std::string& sFileName) {
  // Each trimmed line is split on spaces, and its upper-cased first token is the tag. Blank lines
  // are skipped, and lines before RUN are processed like any others. A second RUN is a format
  // error, and END stops reading so later lines are ignored. A file with RUN must also have END,
  // while one with neither is accepted.
  const TStringList lines = ReadTextLines(sFileName);
  bool opened = false;
  bool ended = false;
  TStringList tokens;
  for (const std::string& raw : lines) {
    const std::string line = Trim(raw);
    SplitString(line, ' ', &tokens);
    const std::string tag = UpperCase(Trim(tokens[0]));
    if (tag.empty()) continue;
    TStringList params(tokens.begin() + 1, tokens.end());
    if (tag == TAG_RUN) {
      if (opened) RaiseZarnInterface(E_INVALID_FILE_FORMAT);
      opened = true;
      continue;
    }
    if (tag == TAG_END) {
      ended = true;
      break;
    }
    ProcessTag(tag, params, line);
  }
  if (opened && !ended) RaiseZarnInterface(E_INVALID_FILE_FORMAT);
}

const TTaggedCommandFileDef::TTagRule* TTaggedCommandFileDef::FindTagRule(const std::string& sTag) {
  // A linear, case-sensitive search that relies on ProcessFile having upper-cased the tag. The
  // returned pointer refers to the static table.
  for (const TTagRule& rule : TAG_RULES)
    if (sTag == rule.Tag) return &rule;
  return nullptr;
}

void TTaggedCommandFileDef::ProcessTag(const std::string& sTag, TStringList& Params, const std::string& sLine) {
  const TTagRule* rule = FindTagRule(sTag);
  // A tag missing from the table is treated like one whose column for this file's format is
  // thUnknown.
  const TTagHandler handler = rule == nullptr ? thUnknown : (Format() == tfUDCP ? rule->UDCP : rule->Native);
  switch (handler) {
    // Unknown tags are only logged and skip the recipe mark, and reading goes on with the next
    // line.
    case thUnknown: UnknownTag(sTag); return;
    case thWGH: DoWGH(Params); break;
    case thUNT: DoUNT(Params); break;
    case thLQT: DoLQT(Params); break;
    case thPairs:
      DoColorantPairs(sTag, Params, rule->CanisterNumbers, rule->AddLines);
      // Only pair tags that carry a command set the command type, and a later such tag overrides
      // an earlier one.
      if (rule->Command != cmdNone) FCommandType = rule->Command;
      break;
    // Every other known handler goes to the format class, TZarnFile or TUDCPFile.
    default: ProcessFormatTag(handler, Params, sLine); break;
  }
  // rule cannot be null here, because a missing rule maps to thUnknown, which returned above.
  if (rule->Marks) FRecipe->Enter(*rule->Marks);
}

void TTaggedCommandFileDef::DoWGH(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_WGH);
  const int v = IntParamValid(Params[0], TAG_WGH);
  if (v < 0 || v > 1) RaiseZarnInterface(E_INVALID_PARAM, {Params[0], TAG_WGH});
  FRecipe->SetBaseType(static_cast<uint8_t>(v));
}

void TTaggedCommandFileDef::DoUNT(const TStringList& Params) {
  CheckParamCount(Params, 2, TAG_UNT);
  const double metering = FloatParamValid(Params[0], TAG_UNT);
  // The !(x > 0) form also rejects NaN.
  if (!(metering > 0)) RaiseZarnInterface(E_INVALID_PARAM, {Params[0], TAG_UNT});
  const double fraction = FloatParamValid(Params[1], TAG_UNT);
  if (!(fraction > 0)) RaiseZarnInterface(E_INVALID_PARAM, {Params[1], TAG_UNT});
  // The factor is metering divided by fraction, so 1 and 4 give 0.25. A quotient that overflows to
  // infinity or underflows to 0 is rejected next.
  const double factor = metering / fraction;
  if (!std::isfinite(factor) || !(factor > 0)) RaiseZarnInterface(E_INVALID_PARAM, {Params[0], TAG_UNT});
  FRecipe->SetUnitFactor(factor);
}

void TTaggedCommandFileDef::DoLQT(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_LQT);
  const int v = IntParamValid(Params[0], TAG_LQT);
  if (v <= 0) RaiseZarnInterface(E_INVALID_PARAM, {Params[0], TAG_LQT});
  FRecipe->SetCans(v);
}

void TTaggedCommandFileDef::DoColorantPairs(const std::string& sTag, const TStringList& Params, bool bCanisterNumbers,
                                            bool bAdd) {
  // Parameters come as code/amount pairs, so at least one pair and an even count are required.
  if (Params.size() < 2 || Params.size() % 2 != 0) RaiseZarnInterface(E_INVALID_NUMBER_PARAMS, {sTag});
  for (size_t i = 0; i < Params.size(); i += 2) {
    std::string code = Params[i];
    // With canister numbers the code becomes the validated integer with "#" in front, for example
    // "#7".
    if (bCanisterNumbers) code = "#" + std::to_string(IntParamValid(Params[i], sTag));
    const double amount = FloatParamValid(Params[i + 1], sTag);
    if (amount < 0) RaiseZarnInterface(E_INVALID_PARAM, {Params[i + 1], sTag});
    // Without bAdd the pairs are only validated. Pairs are checked and added one at a time, so
    // when a later pair fails the earlier ones are already in the recipe.
    if (bAdd) FRecipe->Colorants()->AddColor(code, amount);
  }
}

void TTaggedCommandFileDef::UnknownTag(const std::string& sTag) const {
  CommandLog(cllWarning, ClassName(), "Unknown tag : " + sTag);
}

int TTaggedCommandFileDef::WholeMlToMicrolitres(const std::string& sValue, const std::string& sTagName) {
  const double ml = FloatParamValid(sValue, sTagName);
  // The millilitres are rounded to a whole number before the multiplication: 1.6 gives 2000 µL,
  // and 2.5 gives 2000 because of half-to-even rounding.
  const double r = std::nearbyint(ml) * ML_TO_UL;
  // A can holds no negative volume.
  if (!FitsInt(r) || r < 0) RaiseZarnInterface(E_INVALID_PARAM, {sValue, sTagName});
  return static_cast<int>(r);
}

// ---- Native format -----------------------------------------------------------------------

void TZarnFile::ProcessFormatTag(TTagHandler Handler, TStringList& Params, const std::string& sLine) {
  switch (Handler) {
    case thPRD: DoPRD(Params); break;
    case thBAS: DoBAS(Params); break;
    case thCLR: DoCLR(Params); break;
    case thCAN: DoCAN(Params); break;
    case thFRM: DoFRM(Params); break;
    case thLOG: {
      // The log text is the whole line with the first "@LOG " removed regardless of case; the rest
      // keeps its spacing and case.
      std::string text = sLine;
      const size_t p = UpperCase(text).find("@LOG ");
      if (p != std::string::npos) text.erase(p, 5);
      FRecipe->SetLog(text);
      break;
    }
    // These tags only set a flag; their parameters are not read.
    case thSRC: FhasSRC_Tag = true; break;
    case thGDT: FhasGDT_Tag = true; break;
    case thEXT: DoEXT(Params); break;
    default: break;
  }
}

void TZarnFile::DoPRD(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_PRD);
  // In a Fendral file with two or more parameters, the key is the second parameter joined by " - "
  // with the fourth, sixth and eighth where present: "a K b S c Z" gives "K - S - Z".
  if (isFendralFile() && Params.size() >= 2) {
    std::string key = Params[1];
    for (size_t i : {3u, 5u, 7u})
      if (i < Params.size()) key += " - " + Params[i];
    FRecipe->SetProductKey(key);
  } else {
    FRecipe->SetProductKey(Trim(Params[0]));
  }
}

void TZarnFile::DoBAS(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_BAS);
  // Picks the field the same way as PRD: the second parameter in a Fendral file that has two or
  // more, else the first.
  FRecipe->SetBaseKey(Trim(isFendralFile() && Params.size() >= 2 ? Params[1] : Params[0]));
}

void TZarnFile::DoCLR(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_CLR);
  // Text containing '|' splits into base name and extended info, which is empty when nothing
  // follows. Text without '|' sets the base name only when it is the sole parameter.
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

// Params is taken by value because a '#' reference may replace it with the words of the looked-up
// can text.
void TZarnFile::DoCAN(TStringList Params) {
  CheckParamCount(Params, 1, TAG_CAN);
  if (!Params[0].empty() && Params[0][0] == '#') {
    // With can info enabled, "#5" is looked up under "5", and its text becomes the parameters,
    // with the place-can text as the default. Otherwise the reference is simply dropped.
    if (FCanInfo && FCanInfo->Enabled()) {
      // Ini keys cannot start with "#" (a comment there): the key is the text after it.
      const std::string key = Trim(Params[0].substr(1));
      const std::string text = FCanInfo->GetCanInfo(key, CodeDescriptionText(P_PLACE_CAN_TEXT));
      SplitString(text, ' ', &Params);
      // An empty looked-up text splits into one empty word, which is cleared so that no empty name
      // is set.
      if (Params.size() == 1 && Params[0].empty()) Params.clear();
    } else {
      Params.erase(Params.begin());
    }
  }
  // With nothing left, the can keeps its settings.
  if (Params.empty()) return;
  TRecipeCan* can = FRecipe->Can();
  if (isFendralFile()) {
    can->SetName(Params[0]);
    if (Params.size() > 1) {
      // In a Fendral file the millilitres are converted before rounding, so 0.5 ml gives 500 µL.
      const double ml = FloatParamValid(Params[1], TAG_CAN);
      const int vol = RoundedInt(ml * ML_TO_UL, Params[1], TAG_CAN);
      if (vol < 0) RaiseZarnInterface(E_INVALID_PARAM, {Params[1], TAG_CAN});
      can->SetVol_uL(vol);
    }
    return;
  }
  double first = 0;
  // If the first word is a number it is the volume and the second is the name; otherwise it is the
  // reverse. "1 White" and "White 1" both give 1000 µL named White.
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
  // A single parameter is the base size in millilitres, stored in microlitres as a double.
  if (Params.size() == 1) {
    FbasesOnCansize = FloatParamValid(Params[0], TAG_FRM) * ML_TO_UL;
    return;
  }
  // With more parameters, the first is a comma list of code/amount pairs and the second is the
  // base size; a list of one entry carries no formula.
  const TStringList list = CommaTextToList(Params[0]);
  FbasesOnCansize = FloatParamValid(Params[1], TAG_FRM) * ML_TO_UL;
  if (list.size() == 1) return;
  if (list.size() % 2 != 0) RaiseZarnInterface(E_INVALID_NUMBER_PARAMS, {TAG_FRM});
  // The command is a recipe once a pair list is present, even in a non-Fendral file, where the
  // amounts are only validated.
  FCommandType = cmdRecipe;
  const bool variant = isFendralFile();
  for (size_t i = 0; i < list.size(); i += 2) {
    const double amount = FloatParamValid(list[i + 1], TAG_FRM);
    if (amount < 0) RaiseZarnInterface(E_INVALID_PARAM, {list[i + 1], TAG_FRM});
    if (!variant) continue;
    // The amounts are for the base size; a base size of 0 cannot be scaled to the can.
    if (!(FbasesOnCansize > 0)) RaiseZarnInterface(E_INVALID_PARAM, {Params[1], TAG_FRM});
    std::string code = list[i];
    int number = 0;
    // A numeric code gets a "$" in front, so "12" becomes "$12".
    if (TryTextToInt(code, number)) code = "$" + code;
    // Scales to the can volume known at this point, which comes from a CAN line earlier in the
    // file: an amount of 10 at a base of 1000 µL in a 2000 µL can becomes 20.
    const double scaled = amount * static_cast<double>(FRecipe->Can()->Vol_uL()) / FbasesOnCansize;
    if (!std::isfinite(scaled)) RaiseZarnInterface(E_INVALID_PARAM, {list[i + 1], TAG_FRM});
    FRecipe->Colorants()->AddColor(code, scaled);
  }
}

void TZarnFile::DoEXT(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_EXT);
  const std::string sub = UpperCase(Trim(Params[0]));
  const TStringList args = Tail(Params);
  const std::string tag = std::string(TAG_EXT) + " " + sub;
  if (sub == EXTCMD_SHOWSERVICEWINDOW) {
    FCommandType = cmdServiceWindow;
    // Without an argument the level is operator; otherwise the settings map the argument to a
    // level.
    FUserLevel = args.empty() ? USER_LEVEL_OPERATOR : FSettings.UserLevelFor(args[0]);
  } else if (sub == EXTCMD_VERSION) {
    CheckParamCount(args, 1, tag);
    const std::string v = UpperCase(Trim(args[0]));
    if (v == "ZARN")
      FVersionInfo = viZarn;
    else if (v == "MUB")
      FVersionInfo = viMub;
    else if (v == "DCB")
      FVersionInfo = viDCB;
    else
      RaiseZarnInterface(E_INVALID_PARAM, {args[0], tag});
    FCommandType = cmdVersion;
  } else if (sub == EXTCMD_RESET) {
    // SOFT and HARD are both accepted, but this format always sets a hard reset.
    if (!args.empty()) {
      const std::string v = UpperCase(Trim(args[0]));
      if (v != "SOFT" && v != "HARD") RaiseZarnInterface(E_INVALID_PARAM, {args[0], tag});
    }
    FCommandType = cmdReset;
    FHardReset = true;
  } else if (sub == EXTCMD_MACHINE_INFO) {
    // A missing or unrecognised argument asks for canister information.
    const std::string v = args.empty() ? "" : UpperCase(Trim(args[0]));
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
    // The first argument must be a pump number and goes to FPump, while FPumps keeps all arguments
    // as written.
    FPump = LongParamValid(args[0], tag);
    FPumps = args;
    FCommandType = sub == EXTCMD_PURGE ? cmdPurge : cmdClean;
  } else if (sub == EXTCMD_FILLCANISTER) {
    CheckParamCount(args, 2, tag);
    const std::string v = UpperCase(Trim(args[0]));
    TFillCanisterCommand fc = fcNone;
    if (v == "PREPARE")
      fc = fcPrepare;
    else if (v == "ADD")
      fc = fcAdd;
    else if (v == "SET")
      fc = fcSet;
    else
      RaiseZarnInterface(E_INVALID_PARAM, {args[0], tag});
    FPump = LongParamValid(args[1], tag);
    // PREPARE needs only the pump. ADD and SET also need an integer amount, which is kept without
    // conversion to microlitres.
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
    // An unrecognised subcommand is logged with its full tag and changes no command state.
    UnknownTag(tag);
  }
}

// ---- UDCP format --------------------------------------------------------------------------

void TUDCPFile::ProcessFormatTag(TTagHandler Handler, TStringList& Params, const std::string& /*sLine*/) {
  switch (Handler) {
    case thPRD:
      CheckParamCount(Params, 1, TAG_PRD);
      FRecipe->SetProductKey(Trim(Params[0]));
      break;
    case thBAS:
      CheckParamCount(Params, 1, TAG_BAS);
      FRecipe->SetBaseKey(Trim(Params[0]));
      break;
    case thCAN: DoCAN(Params); break;
    case thSHL:
      CheckParamCount(Params, UDCP_SHL_PARAMS, TAG_SHL);
      for (int i = 0; i < UDCP_SHL_PARAMS; ++i) IntParamValid(Params[static_cast<size_t>(i)], TAG_SHL);
      break;
    case thPNC: {
      CheckParamCount(Params, 1, TAG_PNC);
      const int v = IntParamValid(Params[0], TAG_PNC);
      if (v < 0 || v > UDCP_MAX_PNC) RaiseZarnInterface(E_INVALID_PARAM, {Params[0], TAG_PNC});
      break;
    }
    case thEXT: DoEXT(Params); break;
    default: break;
  }
}

// The fields are name, volume in millilitres and height, each skipped when absent or "*UNK":
// "White 2 *UNK" sets 2000 µL and the name White but leaves the height.
void TUDCPFile::DoCAN(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_CAN);
  TRecipeCan* can = FRecipe->Can();
  if (Params.size() > 2 && Params[2] != UNKNOWN_VALUE)
    can->SetHeight(RoundedInt(FloatParamValid(Params[2], TAG_CAN), Params[2], TAG_CAN));
  if (Params.size() > 1 && Params[1] != UNKNOWN_VALUE) can->SetVol_uL(WholeMlToMicrolitres(Params[1], TAG_CAN));
  const std::string name = Trim(Params[0]);
  if (name != UNKNOWN_VALUE) can->SetName(name);
}

void TUDCPFile::DoEXT(const TStringList& Params) {
  CheckParamCount(Params, 1, TAG_EXT);
  const std::string sub = UpperCase(Trim(Params[0]));
  const TStringList args = Tail(Params);
  const std::string tag = std::string(TAG_EXT) + " " + sub;
  if (sub == EXTCMD_RESET) {
    // With no argument the reset is soft, and any argument other than HARD is rejected.
    bool hard = false;
    if (!args.empty()) {
      if (UpperCase(Trim(args[0])) != "HARD") RaiseZarnInterface(E_INVALID_PARAM, {args[0], tag});
      hard = true;
    }
    FCommandType = cmdReset;
    FHardReset = hard;
  } else if (sub == EXTCMD_MACHINE_INFO) {
    CheckParamCount(args, 1, tag);
    const std::string v = UpperCase(Trim(args[0]));
    // An unknown argument still yields a machine-info command, with FMachineInfo set to miNone and
    // a warning logged rather than an error.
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
    // Arguments are ignored; the answer always concerns Zarn.
    FCommandType = cmdVersion;
    FVersionInfo = viZarn;
  } else if (sub == EXTCMD_PURGE || sub == EXTCMD_CLEAN) {
    CheckParamCount(args, 1, tag);
    TStringList pumps;
    // Each argument must be a pump number and is stored as "#n", and amounts from an earlier
    // command are cleared.
    for (const auto& a : args) pumps.push_back("#" + std::to_string(LongParamValid(a, tag)));
    FPumps = pumps;
    FAmounts.clear();
    FCommandType = sub == EXTCMD_PURGE ? cmdPurge : cmdClean;
  } else if (sub == EXTCMD_PURGECOL || sub == EXTCMD_CLEANCOL) {
    CheckParamCount(args, 1, tag);
    // Colorant names are kept as given, without "#".
    FPumps = args;
    FAmounts.clear();
    FCommandType = sub == EXTCMD_PURGECOL ? cmdPurge : cmdClean;
  } else if (sub == EXTCMD_PURGEVOL || sub == EXTCMD_PURGECOLVOL) {
    // Arguments come in pump/amount pairs, and each amount is stored as text with a dot: PURGEVOL
    // "2 1,5" gives pump "#2" with amount "1.5". Both subcommands produce a purge.
    if (args.size() < 2 || args.size() % 2 != 0) RaiseZarnInterface(E_INVALID_NUMBER_PARAMS, {tag});
    TStringList pumps, amounts;
    for (size_t i = 0; i < args.size(); i += 2) {
      pumps.push_back(sub == EXTCMD_PURGEVOL ? "#" + std::to_string(LongParamValid(args[i], tag)) : args[i]);
      const double v = FloatParamValid(args[i + 1], tag);
      if (v < 0) RaiseZarnInterface(E_INVALID_PARAM, {args[i + 1], tag});
      amounts.push_back(WithDot(args[i + 1]));
    }
    FPumps = pumps;
    FAmounts = amounts;
    FCommandType = cmdPurge;
  } else if (sub == EXTCMD_FILLCANISTER) {
    CheckParamCount(args, 2, tag);
    const std::string v = UpperCase(Trim(args[0]));
    if (v == "PREPARE") {
      FPump = LongParamValid(args[1], tag);
      FfcCmd = fcPrepare;
    } else if (v == "ADD" || v == "SET") {
      // The arguments after the mode must form pump/amount pairs, so a mode followed by a single
      // item is rejected.
      if ((args.size() - 1) % 2 != 0) RaiseZarnInterface(E_INVALID_NUMBER_PARAMS, {tag});
      TStringList pumps, amounts;
      for (size_t i = 1; i < args.size(); i += 2) {
        // Pump numbers are stored without "#", unlike those of PURGE and CLEAN.
        pumps.push_back(std::to_string(LongParamValid(args[i], tag)));
        const int ml = IntParamValid(args[i + 1], tag);
        // The product is formed in 64 bits before the range check, so 5 ml becomes "5000", while
        // 3000000 ml is rejected instead of overflowing int.
        const int64_t ul = static_cast<int64_t>(ml) * ML_TO_UL;
        if (!FitsInt(static_cast<double>(ul))) RaiseZarnInterface(E_INVALID_PARAM, {args[i + 1], tag});
        amounts.push_back(std::to_string(ul));
      }
      FPumps = pumps;
      FAmounts = amounts;
      FfcCmd = v == "ADD" ? fcAdd : fcSet;
    } else {
      RaiseZarnInterface(E_INVALID_PARAM, {args[0], tag});
    }
    FCommandType = cmdFillCanister;
  } else if (sub == EXTCMD_SETCANCOLNAME) {
    CheckParamCount(args, 2, tag);
    FPump = IntParamValid(args[0], tag);
    // A longer name is logged as an error and rejects the whole file.
    if (args[1].size() > MAX_COLORANT_NAME_LENGTH) {
      CommandLog(cllError, ClassName(), "Colorant name longer than " + std::to_string(MAX_COLORANT_NAME_LENGTH) + " characters");
      RaiseZarnInterface(E_INVALID_FILE_FORMAT);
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
