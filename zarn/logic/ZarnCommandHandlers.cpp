// The controller's command handlers (one per host command), the refill offer after a dispense
// and the refill log.
#include <algorithm>

#include "DateTime.h"
#include "DispenseLog.h"
#include "DispenserComponents.h"
#include "EventLoop.h"
#include "GeneralUtils.h"
#include "OrvaneUtils.h"
#include "QivLogFunctions.h"
#include "StrUtils.h"
#include "ZarnLogic.h"
#include "ZarnResultFile.h"
#include "ZarnSettings.h"
#include "uPrint.h"

namespace {
const char* const SOURCE = "TZarnLogic";

// Feature lines of a machine-info command and the bit of the feature word each shows.
struct TFeatureLine {
  // Each entry prints its name followed by 1 or 0 for its bit of the feature word. Example: with
  // features 0x11, bits 0 and 4 are set, so NO_TABLE_CONTROL and NO_CAN_SENSOR show 1 and the
  // others 0.
  const char* Name;
  int Bit;
};
constexpr TFeatureLine FEATURE_LINES[] = {
    {"NO_TABLE_CONTROL: ", 0},  {"NO_CLEANING_BRUSH: ", 1},  {"NO_STIRRING_MOTORS: ", 2}, {"ONE_STIRRING_MOTOR: ", 3},
    {"NO_CAN_SENSOR: ", 4},     {"TABLE_POSITION: ", 16},    {"EXCENTER: ", 30},          {"CHECK_VALVES: ", 21},
    {"STOP_SAFETY_SWITCH: ", 22}, {"TABLE_POSITION: ", 16}};

// A code text that starts with this counts as having no description, and
// DoCheckVolumesAfterdispense then falls back to the older code.
const char* const NO_DESCRIPTION_PREFIX = "No error description found";

}  // namespace

// The result is null when there is no dispenser, no canister list or no canister with that ID;
// callers raise E_INVALID_PUMP on null.
TCanister* TZarnLogic::FindCanister(int iNumber) const {
  TCanisters* list = FDispenser ? FDispenser->Canisters() : nullptr;
  return list ? list->FindByID(iNumber) : nullptr;
}

void TZarnLogic::CommandFileRecipe(TRecipe* pRecipe) {
  Log(ltDebug, SOURCE, "Dispense Recipe");
  FRecipe = pRecipe;
  // FRecipe is set only while the recipe is dispensed, and the guard clears it on every way out,
  // also when DispenseRecipe throws.
  struct TClear {
    TZarnLogic& L;
    ~TClear() {
      L.FRecipe = nullptr;
      Log(ltDebug, SOURCE, "Dispense data cleared");
    }
  } clear{*this};
  FOperations->DispenseRecipe(*pRecipe);
  if (FResFile) FResFile->SetOutPut(pRecipe->DispensedCans());
  // Without a loaded command definition, the call counts as a recipe command.
  const TZarnCommand cmd = FCommandFile && FCommandFile->FileDef() ? FCommandFile->FileDef()->CommandType() : cmdRecipe;
  // Volumes are checked and added to FDosed only for recipe and purge commands on a ready machine.
  // FDosed sums microlitres per canister number: two lines of 100 and 50 on canister 3 give 150,
  // until the next command clears it.
  if ((cmd == cmdRecipe || cmd == cmdPurge) && FDispenser && FDispenser->StatusReady()) {
    DoCheckVolumesAfterdispense(pRecipe);
    for (const auto& c : *pRecipe->Colorants()) FDosed[c->CanisterNumber()] += c->DispenseVolume_uL();
  }
  if (cmd == cmdRecipe && FPrint && FSettings->EnablePrint()) PrintRecipeLabel(*this, *pRecipe);
}

void TZarnLogic::CommandFileFakeRecipe(TRecipe* pRecipe) {
  Log(ltDebug, SOURCE, "Dispense Check Formula");
  FOperations->FormulaCheck(*pRecipe);
}

void TZarnLogic::CommandFileShowServiceWindow(int UserLevel) {
  LogFmt(ltDebug, SOURCE, "ShowServiceWindow %d", {UserLevel});
  const TUserLevel previous = FSettings->CurrentUserLevel();
  // Out-of-range levels are clamped to the first or last level, and the guard restores the
  // previous level after the window, even on an exception.
  FSettings->SetCurrentUserLevel(static_cast<TUserLevel>(std::clamp(UserLevel, 0, USER_LEVEL_COUNT - 1)));
  struct TRestore {
    TZarnSettings& S;
    TUserLevel L;
    ~TRestore() { S.SetCurrentUserLevel(L); }
  } restore{*FSettings, previous};
  FOperations->ShowConfigurationWindow();
}

void TZarnLogic::CommandFileVersionInfo(TVersionInfo Info) {
  LogFmt(ltDebug, SOURCE, "VersionInfo %d", {static_cast<int>(Info)});
  // In UDCP mode Info is ignored: the output is the program's version number, and all three
  // versions go in as text lines. Without a dispenser, the machine versions read 0.
  if (UDCP()) {
    const int zarn = FSettings->GetVersionInt();
    FResFile->SetOutPut(zarn);
    FResFile->AddVersionInfo("Zarn: " + FSettings->GetVersionStr() + " (" + std::to_string(zarn) + ")");
    const int mub = FDispenser ? FDispenser->GetMubVersion() : 0;
    FResFile->AddVersionInfo("Mub: " + VersionToString(mub) + " (" + std::to_string(mub) + ")");
    const int dcb = FDispenser ? FDispenser->GetDCBVersion() : 0;
    FResFile->AddVersionInfo("DCB: " + VersionToString(dcb) + " (" + std::to_string(dcb) + ")");
    return;
  }
  // In native mode each request gives one version, and any other Info is rejected with
  // E_NO_COMMAND.
  switch (Info) {
    case viZarn:
      FResFile->SetOutPut(FSettings->GetVersionInt());
      break;
    case viMub:
      FResFile->SetOutPut(FDispenser ? FDispenser->GetMubVersion() : 0);
      break;
    case viDCB:
      FResFile->SetOutPut(FDispenser ? FDispenser->GetDCBVersion() : 0);
      break;
    default:
      RaiseZarnInterface(E_NO_COMMAND);
  }
}

void TZarnLogic::CommandFileReset(bool bHardReset) {
  LogFmt(ltDebug, SOURCE, "Reset %d", {static_cast<int>(bHardReset)});
  // Without a machine object the command does nothing.
  if (!FDispenser) return;
  if (bHardReset) FDispenser->Reboot();
  else FDispenser->Reset();
}

void TZarnLogic::CommandFileMachineInfo(TMachineInfo Info) {
  LogFmt(ltDebug, SOURCE, "MachineInfo %d", {static_cast<int>(Info)});
  switch (Info) {
    case miFeatures: {
      const uint32_t features = FDispenser ? FDispenser->Features() : 0;
      // The feature word goes out as a signed value, so a set bit 31 gives a negative output.
      FResFile->SetOutPut(static_cast<int32_t>(features));
      for (const TFeatureLine& f : FEATURE_LINES)
        FResFile->AddFeaturesInfo(std::string(f.Name) + (((features >> f.Bit) & 1u) ? "1" : "0"));
      break;
    }
    // Both counts answer with the configured canister count.
    case miPumpCount:
    case miCanisterCount:
      FResFile->SetOutPut(FDispenser ? FDispenser->ConfiguredCanisterCount() : 0);
      break;
    case miCanisterInfo: {
      TCanisters* list = FDispenser ? FDispenser->Canisters() : nullptr;
      if (!list) break;
      // Only IDs from 1 up to the smaller of the list size and the configured count are reported,
      // and IDs missing from the list are skipped.
      const int count = std::min(list->Count(), FDispenser->ConfiguredCanisterCount());
      for (int n = 1; n <= count; ++n) {
        TCanister* c = list->FindByID(n);
        if (!c) continue;
        // A canister whose level is not valid reports -1 as its content.
        FResFile->SetCanisterContent(n, c->isValid() ? c->Amount_uL() : -1);
        FResFile->SetCanisterMaxLevel(n, c->MaxLevel_uL());
        FResFile->SetCanisterMinLevel(n, c->MinLevel_uL());
        FResFile->SetCanisterWarnLevel(n, c->WarningLevel_uL());
        FResFile->SetCanisterDosed(n, Dosed(n));
        FResFile->SetCanisterColorant(n, c->Colorant() ? c->Colorant()->Code() : "");
      }
      break;
    }
    default:
      RaiseZarnInterface(E_NO_COMMAND);
  }
}

void TZarnLogic::CommandFileClean(const TStringList& sPumps) {
  const int configured = FDispenser ? FDispenser->ConfiguredCanisterCount() : 0;
  std::vector<int> list;
  // An entry counts only if its trimmed text is a number from 1 to the configured count.
  auto number = [&](const std::string& s, int& n) { return TryTextToInt(Trim(s), n) && n >= 1 && n <= configured; };
  if (UDCP()) {
    // A first entry of "#0" means there is nothing to clean, and later entries are then ignored.
    if (!sPumps.empty() && Trim(sPumps.front()) == "#0") {
      // nothing to clean
    } else {
      for (const std::string& text : sPumps) {
        int n = 0;
        // "#n" names a canister number and is dropped when invalid; any other text selects every
        // canister whose colorant code matches it, ignoring case.
        if (!text.empty() && text[0] == '#') {
          if (number(text.substr(1), n)) list.push_back(n);
        } else if (TCanisters* canisters = FDispenser ? FDispenser->Canisters() : nullptr) {
          for (int i = 0; i < canisters->Count(); ++i) {
            TCanister* c = canisters->GetItem(i);
            if (c->Colorant() && SameText(c->Colorant()->Code(), Trim(text))) list.push_back(c->Id());
          }
        }
      }
    }
  } else if (!(!sPumps.empty() && Trim(sPumps.front()) == "0")) {
    // In native mode each entry is a number; an invalid one is kept as 0 and is looked up like any
    // other.
    for (const std::string& text : sPumps) {
      int n = 0;
      list.push_back(number(text, n) ? n : 0);
    }
  }
  // Neighbours are swapped until none is out of order.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 0; i + 1 < list.size(); ++i)
      if (list[i] > list[i + 1]) {
        std::swap(list[i], list[i + 1]);
        swapped = true;
      }
  }
  const T_MOVE_ABSOLUTE move = FSettings->PreferredMovement();
  // Cleaning runs in ascending order, or descending for left and linear movement: [5,2,3] becomes
  // [2,3,5], then [5,3,2] when reversed. Duplicates stay and are cleaned twice.
  if (move == MA_LEFT || move == MA_LINEAR) std::reverse(list.begin(), list.end());
  // The configured time is raised to at least MIN_CLEAN_TIME_S seconds.
  const int seconds = std::max(FSettings->CleanTime(), MIN_CLEAN_TIME_S);
  for (int n : list) {
    TCanister* c = FindCanister(n);
    // A missing canister stops the loop after the earlier ones were already cleaned.
    if (!c) RaiseZarnInterface(E_INVALID_PUMP, {n});
    FOperations->CleanCanister(*c, seconds);
  }
}

void TZarnLogic::CommandFileFillCanister(TFillCanisterCommand fcCmd, int iCanister, double Amount) {
  TCanister* c = FindCanister(iCanister);
  // The canister is checked before the subcommand, so even an unknown subcommand fails for a bad
  // number.
  if (!c) RaiseZarnInterface(E_INVALID_PUMP, {iCanister});
  switch (fcCmd) {
    case fcPrepare:
      LogFmt(ltDebug, SOURCE, "FillCanister Prepare Pump %d", {iCanister});
      FOperations->MoveToFillPosition(*c);
      break;
    case fcAdd:
      LogFmt(ltDebug, SOURCE, "FillCanister Add Pump %d, Amount: %f ", {iCanister, Amount});
      // Both fcAdd and fcSet store the new level at once with SaveIniLevel.
      c->AddAmountAbs(Amount);
      c->SaveIniLevel();
      break;
    case fcSet:
      LogFmt(ltDebug, SOURCE, "FillCanister Set Pump %d, Amount: %f ", {iCanister, Amount});
      c->SetAmount(Amount);
      c->SaveIniLevel();
      break;
    default:
      break;
  }
}

void TZarnLogic::CommandFileShutDown() {
  Log(ltDebug, SOURCE, "Command ShutDown");
  // Like the main window's close message: acted on once the command has ended.
  FLoop.Post([this] {
    if (FOnCloseRequest) FOnCloseRequest();
  });
}

void TZarnLogic::CommandFileEmpty(int iCanister) {
  LogFmt(ltDebug, SOURCE, "Empty Canister: %d", {iCanister});
  // The output is set to 0 on every way out, also when the canister number is invalid.
  struct TAfter {
    TZarnLogic& L;
    ~TAfter() {
      if (L.FResFile) L.FResFile->SetOutPut(0);
    }
  } after{*this};
  TCanister* c = FindCanister(iCanister);
  if (!c) RaiseZarnInterface(E_INVALID_PUMP, {iCanister});
  FOperations->EmptyCanister(*c);
}

void TZarnLogic::DoCheckVolumesAfterdispense(TRecipe* pRecipe) {
  // No refill question is asked in silent mode.
  if (FSettings->SilentMode() || !pRecipe) return;
  std::vector<TCanister*> low;
  std::string sList;
  for (const auto& line : *pRecipe->Colorants()) {
    TCanister* c = line->Canister();
    // Lines not dispensed correctly or without a canister are skipped, and a warning level of 0
    // means the canister never warns.
    if (!line->DispensedOk() || !c) continue;
    if (c->WarningLevel_uL() != 0 && c->Amount_uL() < c->WarningLevel_uL() &&
        std::find(low.begin(), low.end(), c) == low.end()) {
      // Each canister is listed once even if several lines use it, and sList joins their
      // descriptions with commas.
      low.push_back(c);
      if (!sList.empty()) sList += ",";
      sList += c->FormatDescription();
    }
  }
  if (low.empty()) return;
  // The revised code's text is preferred, and the older code is used only when the revised one has
  // no description. The UDCP message always carries the older code.
  int code = E_COLORANT_DROPPED_BELOW_WARNING_LEVEL_REV_1;
  std::string text = CodeText(code, {sList});
  if (text.rfind(NO_DESCRIPTION_PREFIX, 0) == 0) {
    code = E_COLORANT_DROPPED_BELOW_WARNING_LEVEL;
    text = CodeText(code, {sList});
  }
  // Only Yes offers the refill, for each low canister in the order found.
  if (ShowDlg(CodeUDCP(E_COLORANT_DROPPED_BELOW_WARNING_LEVEL, {sList}), text, code, lmtConfirmation, BTNS_YES_NO) !=
      lbYes)
    return;
  for (TCanister* c : low) FOperations->OfferRefill(*c);
}

void TZarnLogic::LogCanisterRefill(TCanister* aCanister, const std::string& sBatchNumber, double rAmount) {
  // Nothing is logged for a null canister, and a canister without colorant logs an empty code and
  // description.
  if (!aCanister) return;
  TDispenseLog log;
  log.SetFileName(FSettings->RefillLogFile());
  const double now = FLoop.Now();
  // The date is the loop's time as a number with its decimal point turned into a comma, so
  // 45000.25 becomes 45000,25.
  std::string sDate = FloatToStrIntl('.', now);
  if (auto p = sDate.find('.'); p != std::string::npos) sDate[p] = ',';
  // The separator setting picks semicolons or commas between the five fields.
  const char* pattern = FSettings->UseSemicolonInRefillLog() ? "%s;%s;%s;%s;%f" : "%s,%s,%s,%s,%f";
  const std::string code = aCanister->Colorant() ? aCanister->Colorant()->Code() : "";
  const std::string desc = aCanister->Colorant() ? aCanister->Colorant()->Description() : "";
  const std::string line = Format(pattern, {sDate, code, desc, sBatchNumber, rAmount});
  // The second line carries the same fields with the date and time formatted by DateTimeToStr, and
  // both lines go to DoLog together.
  const std::string shadow = Format(pattern, {DateTimeToStr(now), code, desc, sBatchNumber, rAmount});
  log.DoLog(line, shadow);
}
