// The settings pages' logic.
#include "GeneralSettingsLogic.h"

#include <algorithm>
#include <cmath>

#include "DateTime.h"
#include "DispDispenseRecipe.h"
#include "DispenserComponents.h"
#include "Format.h"
#include "GeneralUtils.h"
#include "IniFile.h"
#include "InterfaceCodes.h"
#include "QivLogFunctions.h"
#include "QivUnits.h"
#include "StrUtils.h"
#include "ZarnLogic.h"
#include "ZarnSettings.h"

namespace {
const char* const SOURCE = "TfraGeneral";
const char* const NEVER = "-";
const char* const DATE_FORMAT = "dd/mm/yyyy";
constexpr double PERCENT = 100;

using TKeyList = std::vector<std::pair<std::pair<std::string, std::string>, std::string>>;

// Converts a base-unit volume in µL to the small unit for display; a negative value, or a missing
// small unit, passes through unchanged, so -1 stays -1.
double ToSmall(const TZarnSettings& s, double v_uL) {
  TUnit* u = s.SmallVolUnit();
  return v_uL < 0 || !u ? v_uL : u->ConvertFromBase(v_uL);
}
// The inverse of ToSmall, used when storing: a negative entry or a missing small unit is kept as
// it is, otherwise the value is turned back into µL.
double FromSmall(const TZarnSettings& s, double v) {
  TUnit* u = s.SmallVolUnit();
  return v < 0 || !u ? v : u->ConvertToBase(v);
}
// A zero date counts as never set and shows as "-"; any other date is formatted day first.
std::string DateText(TDateTime d) { return d == 0 ? NEVER : FormatDateTime(DATE_FORMAT, d); }

// Accepts only text that is a whole int after trimming. std::stoi throws on no digits or overflow,
// and that becomes false. The final check rejects trailing text, so "3.0" stops at the '.' and
// fails, while " 7 " passes.
bool ParseWhole(const std::string& s, int& v) {
  const std::string t = Trim(s);
  if (t.empty()) return false;
  size_t pos = 0;
  try {
    v = std::stoi(t, &pos);
  } catch (const std::exception&) {
    return false;
  }
  return pos == t.size();
}
// strtod leaves end on the first character it could not use, so only text consumed to its
// terminator counts. Empty text, trailing characters and inf or nan results are rejected. v is
// written even when the answer is false.
bool ParseDot(const std::string& s, double& v) {
  const std::string t = Trim(s);
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return !t.empty() && end && *end == '\0' && std::isfinite(v);
}
}  // namespace

// Both bounds are inclusive. With {0, 100}, v = 100 gives "" and v = 100.5 gives the message built
// from the label and the range limits.
std::string RangeError(const std::string& sLabel, double v, TIntRange r) {
  if (v >= r.Min && v <= r.Max) return {};
  return Format("%s must be between %d and %d.", {sLabel, r.Min, r.Max});
}

// Joins the errors with a newline between entries and none at the end; an empty list gives "".
std::string TApplyResult::Text() const {
  std::string s;
  for (const auto& e : Errors) s += (s.empty() ? "" : "\n") + e;
  return s;
}

// An empty list leaves the file untouched. Otherwise every key goes into one in-memory copy of the
// file, and UpdateFile writes it to disk once at the end.
void WriteWindowOnlyKeys(const std::string& sIniFile, const TKeyList& Keys) {
  if (Keys.empty()) return;
  TMemIniFile f(sIniFile);
  for (const auto& [key, value] : Keys) f.WriteString(key.first, key.second, value);
  f.UpdateFile();
}

// ---- general page -----------------------------------------------------------------------------

TGeneralSettingsLogic::TGeneralSettingsLogic(TZarnLogic* Logic) : FLogic(Logic) {
  // Every other method dereferences FLogic without checking, so a null logic is refused here.
  if (!FLogic) throw std::invalid_argument("Logic not assigned");
}

TUserLevel TGeneralSettingsLogic::Level() const { return FLogic->Settings()->CurrentUserLevel(); }

// Takes a snapshot of the current settings in the page's form. Check, Store and Apply all compare
// against it, so a field counts as changed only when it differs from what Read returns at that
// moment.
TGeneralValues TGeneralSettingsLogic::Read() const {
  const TZarnSettings& s = *FLogic->Settings();
  TGeneralValues v;
  v.PreferredMovement = static_cast<int>(s.PreferredMovement());
  v.DispenseOrder = static_cast<int>(s.DispenseOrder());
  // Without a unit the name stays empty and the decimals 0. A negative decimals value is shown as
  // 0.
  if (TUnit* u = s.LargeVolUnit()) {
    v.LargeUnit = u->Name();
    v.LargeDecimals = std::max(0, u->Decimals());
  }
  if (TUnit* u = s.SmallVolUnit()) {
    v.SmallUnit = u->Name();
    v.SmallDecimals = std::max(0, u->Decimals());
  }
  v.SilentMode = s.SilentMode();
  v.DispenserFileName = s.DispenserFileName();
  v.CommandFile = s.CommandFile();
  v.DispenseLogFile = s.DispenseLogFileName();
  v.UDCP = s.UDCP();
  v.DeleteResultFile = s.DeleteResultFile();
  // Without a dispenser or canisters, the purge, minimum and stroke fields keep their defaults of
  // 0.
  if (TCanisters* cs = FLogic->Dispenser() ? FLogic->Dispenser()->Canisters() : nullptr) {
    v.PurgeAmount = ToSmall(s, cs->PurgeVolume_uL());
    v.MinimumAmount = ToSmall(s, cs->MinimumVolume_uL());
    // The stroke is stored as a fraction. For example, 0.255 × 100 = 25.5, and lround gives 26.
    v.OneStrokePerc = static_cast<int>(std::lround(cs->PumpStrokeAfterRefillPerc() * PERCENT));
  }
  v.AirRemoveTimes = s.AirRemoveTimes();
  v.ConfirmPlaceCan = s.ConfirmPlaceCan();
  v.CleanTime = s.CleanTime();
  v.MorningEnabled = s.MorningProgramEnabled();
  v.MorningPeriodDays = s.MorningProgramPeriodDays();
  v.MorningMaxDays = s.MorningProgramMaxDaysAllowed();
  v.MorningLastRun = DateText(s.MorningProgramLastRun());
  v.MorningLastIgnored = DateText(s.MorningProgramLastIgnored());
  v.DialogAutoHide = s.DialogAutoHide();
  // The setting counts from 1 and the list index from 0, so setting 3 gives index 2. A setting of
  // 0, or one above the item count, is clamped to 0 or 4.
  v.ColorantVariantIndex = std::clamp(s.ColorantDisplayVariant() - 1, 0, COLORANT_VARIANT_COUNT - 1);
  // Kept inside the ten items of CanInfoVariantItems.
  v.CanInfoVariant = std::clamp(s.CanInfoDisplayVariant(), 0, CAN_INFO_VARIANT_COUNT - 1);
  v.MandatoryRefillBatch = s.MandatoryRefillBatch();
  return v;
}

std::vector<std::string> TGeneralSettingsLogic::MovementItems() const {
  std::vector<std::string> items{"Free", "Left", "Right"};
  // Check uses the same level test to allow MA_LINEAR, so the list and the accepted range stay in
  // step.
  if (Level() > ulExternalService) items.push_back("Linear (Special DCB required)");
  return items;
}
std::vector<std::string> TGeneralSettingsLogic::DispenseOrderItems() { return {"Dispenser optimized", "Recipe order"}; }
std::vector<std::string> TGeneralSettingsLogic::ColorantVariantItems() {
  return {"#Canister", "Code", "Name", "Code (name)", "#Canister - Code (name)"};
}
std::vector<std::string> TGeneralSettingsLogic::CanInfoVariantItems() {
  return {"Disabled",      "Can",           "Product",          "Base",
          "Color",         "Product, Can",  "Product, Base",    "Color, Product, Base",
          "Product, Base, Can", "Color, Product, Base, Can"};
}
std::vector<std::string> TGeneralSettingsLogic::VolumeUnitNames() {
  std::vector<std::string> names;
  AllUnits.GetItems(btVolume, names);
  return names;
}
std::string TGeneralSettingsLogic::PurgeLabel() const {
  TUnit* u = FLogic->Settings()->SmallVolUnit();
  return u ? u->TextWithCode("Purge amount") : "Purge amount";
}
std::string TGeneralSettingsLogic::MinimumLabel() const {
  TUnit* u = FLogic->Settings()->SmallVolUnit();
  return u ? u->TextWithCode("Minimum amount") : "Minimum amount";
}

// Rejects only values the operator changed. A stored PurgeAmount of 150 left at 150 passes, while
// changing it to 120 is reported. Doubles are compared with exact equality.
std::vector<std::string> TGeneralSettingsLogic::Check(const TGeneralValues& v) const {
  const TGeneralValues old = Read();
  std::vector<std::string> errors;
  auto range = [&](const char* label, double value, double was, TIntRange r) {
    // A stored value outside the range that is left alone is not the operator's error.
    if (value == was) return;
    if (std::string e = RangeError(label, value, r); !e.empty()) errors.push_back(e);
  };
  // Matches MovementItems: the linear entry is offered and accepted only above ulExternalService.
  const int maxMove = Level() > ulExternalService ? MA_LINEAR : MA_RIGHT;
  range("Table movement", v.PreferredMovement, old.PreferredMovement, {MA_FREE, maxMove});
  range("Dispense order", v.DispenseOrder, old.DispenseOrder, {0, 1});
  range("Decimals of the volume unit", v.LargeDecimals, old.LargeDecimals, RANGE_DECIMALS);
  range("Decimals of the shot unit", v.SmallDecimals, old.SmallDecimals, RANGE_DECIMALS);
  range("Purge amount", v.PurgeAmount, old.PurgeAmount, RANGE_PURGE_AMOUNT);
  range("Air removal times", v.AirRemoveTimes, old.AirRemoveTimes, RANGE_AIR_REMOVAL_TIMES);
  range("Minimum amount", v.MinimumAmount, old.MinimumAmount, RANGE_MINIMUM_AMOUNT);
  range("One stroke", v.OneStrokePerc, old.OneStrokePerc, RANGE_ONE_STROKE_PERC);
  range("Default clean time", v.CleanTime, old.CleanTime, RANGE_CLEAN_TIME_S);
  range("Number of days", v.MorningPeriodDays, old.MorningPeriodDays, RANGE_MORNING_DAYS);
  range("Max days", v.MorningMaxDays, old.MorningMaxDays, RANGE_MORNING_DAYS);
  range("Autohide timer", v.DialogAutoHide, old.DialogAutoHide, RANGE_DIALOG_AUTOHIDE_S);
  range("Colorant variant", v.ColorantVariantIndex, old.ColorantVariantIndex, {0, COLORANT_VARIANT_COUNT - 1});
  range("Can info variant", v.CanInfoVariant, old.CanInfoVariant, {0, CAN_INFO_VARIANT_COUNT - 1});
  // Unit names are checked only when changed, so a stored name missing from the unit list is kept
  // without an error.
  const auto units = VolumeUnitNames();
  auto unitKnown = [&](const std::string& n) { return std::find(units.begin(), units.end(), n) != units.end(); };
  if (v.LargeUnit != old.LargeUnit && !unitKnown(v.LargeUnit)) errors.push_back("Unknown volume unit '" + v.LargeUnit + "'.");
  if (v.SmallUnit != old.SmallUnit && !unitKnown(v.SmallUnit)) errors.push_back("Unknown shot unit '" + v.SmallUnit + "'.");
  // The name is trimmed before the emptiness test, so a name of spaces alone counts as empty.
  if (v.DispenserFileName != old.DispenserFileName && Trim(v.DispenserFileName).empty())
    errors.push_back("The dispenser configuration file must be named.");
  return errors;
}

// Calls a setter only for a field that differs from Read, so untouched settings see no write.
// Apply relies on this for rollback: after a failed save, Read returns the new values, and
// Store(old) writes back exactly the fields that changed.
void TGeneralSettingsLogic::Store(const TGeneralValues& v) {
  TZarnSettings& s = *FLogic->Settings();
  // Taken before any write, so every comparison below is against the state before this call.
  const TGeneralValues o = Read();
  if (v.PreferredMovement != o.PreferredMovement) s.SetPreferredMovement(static_cast<T_MOVE_ABSOLUTE>(v.PreferredMovement));
  if (v.DispenseOrder != o.DispenseOrder) s.SetDispenseOrder(static_cast<TDispenseOrder>(v.DispenseOrder));
  // Choosing a unit copies that unit's definition into the setting.
  if (v.LargeUnit != o.LargeUnit && s.LargeVolUnit()) AllUnits.AssignTo(s.LargeVolUnit(), v.LargeUnit);
  // Runs after AssignTo, so the page's decimals are set on top of the newly copied unit. A unit
  // change applies the decimals even when their value is unchanged.
  if ((v.LargeUnit != o.LargeUnit || v.LargeDecimals != o.LargeDecimals) && s.LargeVolUnit())
    s.LargeVolUnit()->SetDecimals(v.LargeDecimals);
  if (v.SmallUnit != o.SmallUnit && s.SmallVolUnit()) AllUnits.AssignTo(s.SmallVolUnit(), v.SmallUnit);
  if ((v.SmallUnit != o.SmallUnit || v.SmallDecimals != o.SmallDecimals) && s.SmallVolUnit())
    s.SmallVolUnit()->SetDecimals(v.SmallDecimals);
  if (v.SilentMode != o.SilentMode) s.SetSilentMode(v.SilentMode);
  if (v.DispenserFileName != o.DispenserFileName) s.SetDispenserFileName(Trim(v.DispenserFileName));
  if (v.CommandFile != o.CommandFile) s.SetCommandFile(v.CommandFile);
  if (v.DispenseLogFile != o.DispenseLogFile) s.SetDispenseLogFile(v.DispenseLogFile);
  if (v.UDCP != o.UDCP) s.SetUDCPMode(v.UDCP);
  if (v.DeleteResultFile != o.DeleteResultFile) s.SetDeleteResultFile(v.DeleteResultFile);
  if (TCanisters* cs = FLogic->Dispenser() ? FLogic->Dispenser()->Canisters() : nullptr) {
    // The purge and minimum amounts are converted with the small unit as it was shown.
    if (v.PurgeAmount != o.PurgeAmount) cs->SetPurgeVolume_uL(FromSmall(s, v.PurgeAmount));
    // The canister keeps µL; FromSmall converts with whatever small unit the settings hold at this
    // point.
    if (v.MinimumAmount != o.MinimumAmount) cs->SetMinimumVolume_uL(FromSmall(s, v.MinimumAmount));
    // The reverse of Read's scaling: 26 becomes 0.26.
    if (v.OneStrokePerc != o.OneStrokePerc) cs->SetPumpStrokeAfterRefillPerc(v.OneStrokePerc / PERCENT);
  }
  if (v.AirRemoveTimes != o.AirRemoveTimes) s.SetAirRemoveTimes(v.AirRemoveTimes);
  if (v.ConfirmPlaceCan != o.ConfirmPlaceCan) s.SetConfirmPlaceCan(v.ConfirmPlaceCan);
  if (v.CleanTime != o.CleanTime) s.SetCleanTime(v.CleanTime);
  if (v.MorningEnabled != o.MorningEnabled) s.SetMorningProgramEnabled(v.MorningEnabled);
  if (v.MorningPeriodDays != o.MorningPeriodDays) s.SetMorningProgramPeriodDays(v.MorningPeriodDays);
  if (v.MorningMaxDays != o.MorningMaxDays) s.SetMorningProgramMaxDaysAllowed(v.MorningMaxDays);
  if (v.DialogAutoHide != o.DialogAutoHide) s.SetDialogAutoHide(v.DialogAutoHide);
  // The index is turned back into the 1-based setting and given to both the settings and the
  // canisters, so both show colorants the same way.
  if (v.ColorantVariantIndex != o.ColorantVariantIndex) {
    s.SetColorantDisplayVariant(v.ColorantVariantIndex + 1);
    if (TCanisters* cs = FLogic->Dispenser() ? FLogic->Dispenser()->Canisters() : nullptr)
      cs->SetColorantDisplayVariant(v.ColorantVariantIndex + 1);
  }
  if (v.CanInfoVariant != o.CanInfoVariant) s.SetCanInfoDisplayVariant(v.CanInfoVariant);
  if (v.MandatoryRefillBatch != o.MandatoryRefillBatch) s.SetMandatoryRefillBatch(v.MandatoryRefillBatch);
}

// Order: Check, then an early return when nothing changed, then Store and the saves, then rollback
// on failure or re-initialisation on success. Range errors return Ok false with nothing written.
TApplyResult TGeneralSettingsLogic::Apply(const TGeneralValues& v) {
  TApplyResult r;
  r.Errors = Check(v);
  if (!r.Errors.empty()) return r;
  Log(ltDebug, SOURCE, "Apply changes");
  const TGeneralValues old = Read();
  // An unchanged page answers Ok without saving, re-initialising or calling OnChanged.
  if (v == old) {
    r.Ok = true;
    return r;
  }
  TZarnSettings& s = *FLogic->Settings();
  TCanisters* cs = FLogic->Dispenser() ? FLogic->Dispenser()->Canisters() : nullptr;
  // These four are the fields Store writes to the canisters; the canister file is saved only when
  // one of them changed.
  const bool canistersChanged =
      v.PurgeAmount != old.PurgeAmount || v.MinimumAmount != old.MinimumAmount || v.OneStrokePerc != old.OneStrokePerc ||
      v.ColorantVariantIndex != old.ColorantVariantIndex;
  // The morning program's section is saved only where the file has it: a change made here
  // must reach the file all the same.
  TKeyList extra;
  const bool morningChanged = v.MorningEnabled != old.MorningEnabled || v.MorningPeriodDays != old.MorningPeriodDays ||
                              v.MorningMaxDays != old.MorningMaxDays;
  // The file is read from disk here, before anything is saved, to see whether the section is
  // there.
  if (morningChanged && !TMemIniFile(s.IniFileName()).SectionExists(SEC_MORNING_PROGRAM)) {
    extra.push_back({{SEC_MORNING_PROGRAM, KEY_ENABLED}, v.MorningEnabled ? "1" : "0"});
    extra.push_back({{SEC_MORNING_PROGRAM, KEY_PERIOD_DAYS}, std::to_string(v.MorningPeriodDays)});
    extra.push_back({{SEC_MORNING_PROGRAM, KEY_MAX_DAYS_ALLOWED}, std::to_string(v.MorningMaxDays)});
  }
  // Tells the rollback whether the settings file was already rewritten with the new values and so
  // must be written again with the old ones.
  bool settingsSaved = false;
  try {
    Store(v);
    s.SaveToIni();
    settingsSaved = true;
    if (cs && canistersChanged) cs->SaveToIni();
    // The extra keys are written last, after SaveToIni, so they land in the file as it is after
    // that save.
    WriteWindowOnlyKeys(s.IniFileName(), extra);
  } catch (const std::exception& e) {
    LogFmt(ltError, SOURCE, "Settings not saved: %s", {std::string(e.what())});
    r.Errors.push_back(std::string("Settings not saved: ") + e.what());
    // Memory goes back to what the files hold.
    try {
      // Read now returns the new values, so Store(old) sets each changed field back. Only the
      // settings file is saved again.
      Store(old);
      if (settingsSaved) s.SaveToIni();
    } catch (const std::exception& e2) {
      // A failure during the rollback is only logged; the answer still carries the first error.
      Log(ltError, SOURCE, e2.what());
    }
    return r;
  }
  // Exceptions here go to the logic's handlers and do not change the answer: the settings are
  // saved, so Ok is still true.
  if (IZarnMachine* m = FLogic->Dispenser()) {
    // The dispenser is re-initialised only when its file differs from the one now in the settings.
    if (m->DispenserFile() != s.DispenserFile()) {
      try {
        m->SetDispenserFile(s.DispenserFile());
        m->Initialize();
      } catch (const EDispenserCommand& e) {
        FLogic->HandleException(e);
      } catch (const std::exception& e) {
        FLogic->ApplicationException(e);
      }
    }
  } else {
    try {
      // Without a dispenser, the logic is initialised after every Apply that saved a change.
      FLogic->Initialize();
    } catch (const EDispenserCommand& e) {
      FLogic->HandleException(e);
    } catch (const std::exception& e) {
      FLogic->ApplicationException(e);
    }
  }
  r.Ok = true;
  // Runs only on a successful Apply that changed something.
  if (FOnChanged) FOnChanged();
  return r;
}

// ---- plugins page -----------------------------------------------------------------------------

TPluginSettingsLogic::TPluginSettingsLogic(TZarnLogic* Logic) : FLogic(Logic) {
  if (!FLogic) throw std::invalid_argument("Logic not assigned");
}

// Reads from the settings and from the shared overshoot helper, which every caller of
// globOvershootHelper sees.
TPluginValues TPluginSettingsLogic::Read() const {
  const TZarnSettings& s = *FLogic->Settings();
  const TOvershootHelper& o = globOvershootHelper();
  TPluginValues v;
  v.RecircEnabled = s.RecircBeforeDispenseEnabled();
  v.RecircTimes = s.RecircBeforeDispenseTimes();
  v.RecircPercentage = s.RecircBeforeDispensePercentage();
  v.StirEnabled = s.StirBeforeDispenseEnabled();
  v.StirTime = s.StirBeforeDispenseTime();
  v.StirPercentage = s.StirBeforeDispensePercentage();
  // Any non-zero base type shows as the second item.
  v.BaseTypeIndex = s.MarabuBaseType() ? 1 : 0;
  v.UseScale = s.UseScale();
  v.ShowVolumeInCalibration = s.ShowVolumeInCalibration();
  // Only STROKE_90 maps to index 0; any other stored stroke shows as the 100% item.
  v.StrokeIndex = s.Stroke() == STROKE_90 ? 0 : 1;
  v.OvershootTypeIndex = static_cast<int>(o.FDetermineByOvershoot);
  v.ActionIndex = static_cast<int>(o.FActionOnOvershoot);
  v.MaxAbsOvershoot = TOvershootHelper::asString(o.FMaxAbsOvershoot_mg);
  v.MaxAbsUndershoot = TOvershootHelper::asString(o.FMaxAbsUndershoot_mg);
  v.EmptyUndershoots = TOvershootHelper::asString(o.FEmptyRecognitionUndershoots_mg);
  v.EmptyNoDispense = TOvershootHelper::asString(o.FEmptyRecognitionNoDispense_mg);
  // One decimal, so 12.345 is shown as "12.3".
  v.MaxRelOvershoot = Format("%.1f", {o.FMaxRelOvershoot_pct});
  v.MaxRelUndershoot = Format("%.1f", {o.FMaxRelUndershoot_pct});
  v.EmptyDispenseTries = std::to_string(o.FEmptyDispenseTries);
  v.ExtraColourantInfo = s.ExtraColourantInfo();
  v.ExtraCanInfo = s.ExtraCanInfo();
  return v;
}

// Unlike the general page, every value is checked on every call, whether it changed or not.
std::vector<std::string> TPluginSettingsLogic::Check(const TPluginValues& v) const {
  std::vector<std::string> errors;
  auto range = [&](const char* label, double value, TIntRange r) {
    if (std::string e = RangeError(label, value, r); !e.empty()) errors.push_back(e);
  };
  range("Recirculation times", v.RecircTimes, RANGE_BEFORE_DISPENSE_TIMES);
  range("Recirculation percentage", v.RecircPercentage, RANGE_PERCENTAGE);
  range("Stir time", v.StirTime, RANGE_BEFORE_DISPENSE_TIMES);
  range("Stir percentage", v.StirPercentage, RANGE_PERCENTAGE);
  auto grams = [&](const char* label, const std::string& text) {
    double g = 0;
    // Empty text, non-numbers and negative weights are all refused with the same message.
    if (!ParseDot(text, g) || g < 0) errors.push_back(Format("%s: '%s' is not a valid weight in grams.", {label, text}));
  };
  grams("Max Abs Overshoot", v.MaxAbsOvershoot);
  grams("Max Abs Undershoot", v.MaxAbsUndershoot);
  grams("Empty Recognition Undershoots", v.EmptyUndershoots);
  grams("Empty Recognition No Dispense", v.EmptyNoDispense);
  auto percent = [&](const char* label, const std::string& text) {
    double p = 0;
    // A number is then range-checked, so "100.0" passes and "100.1" is reported.
    if (!ParseDot(text, p)) errors.push_back(Format("%s: '%s' is not a valid percentage.", {label, text}));
    else range(label, p, RANGE_PERCENTAGE);
  };
  percent("Max Rel Overshoot", v.MaxRelOvershoot);
  percent("Max Rel Undershoot", v.MaxRelUndershoot);
  int tries = 0;
  // Text that is not a whole number, such as "2.5", is reported here and never range-checked.
  if (!ParseWhole(v.EmptyDispenseTries, tries)) errors.push_back("Empty dispense tries: '" + v.EmptyDispenseTries + "' is not a whole number.");
  else range("Empty dispense tries", tries, RANGE_EMPTY_DISPENSE_TRIES);
  // One message covers every index outside its list; ActionIndex is bounded by acNone and acRaise.
  if (v.BaseTypeIndex < 0 || v.BaseTypeIndex > 1 || v.StrokeIndex < 0 || v.StrokeIndex > 1 || v.OvershootTypeIndex < 0 ||
      v.OvershootTypeIndex > 1 || v.ActionIndex < acNone || v.ActionIndex > acRaise)
    errors.push_back("A choice is out of its list.");
  return errors;
}

TApplyResult TPluginSettingsLogic::Apply(const TPluginValues& v) {
  TApplyResult r;
  r.Errors = Check(v);
  if (!r.Errors.empty()) return r;
  const TPluginValues old = Read();
  TZarnSettings& s = *FLogic->Settings();
  TOvershootHelper& o = globOvershootHelper();
  // A full copy of the shared helper, so a failed save can restore it in memory.
  const TOvershootHelper oldOvershoot = o;
  // Unlike the general page's Store, every field is set without comparing against old ones.
  auto store = [&](const TPluginValues& x) {
    s.SetRecircBeforeDispenseEnabled(x.RecircEnabled);
    s.SetRecircBeforeDispenseTimes(x.RecircTimes);
    s.SetRecircBeforeDispensePercentage(x.RecircPercentage);
    s.SetStirBeforeDispenseEnabled(x.StirEnabled);
    s.SetStirBeforeDispenseTime(x.StirTime);
    s.SetStirBeforeDispensePercentage(x.StirPercentage);
    s.SetMarabuBaseType(static_cast<uint8_t>(x.BaseTypeIndex));
    s.SetUseScale(x.UseScale);
    s.SetShowVolumeInCalibration(x.ShowVolumeInCalibration);
    s.SetStroke(x.StrokeIndex == 0 ? STROKE_90 : STROKE_100);
    s.SetExtraColourantInfo(x.ExtraColourantInfo);
    s.SetExtraCanInfo(x.ExtraCanInfo);
  };
  // Sections the settings save only where they exist, and the key they only read.
  TKeyList extra;
  {
    // The file is opened once before any save, to see which sections already exist.
    TMemIniFile f(s.IniFileName());
    if (!f.SectionExists(SEC_RECIRC_BEFORE_DISPENSE) &&
        (v.RecircEnabled != old.RecircEnabled || v.RecircTimes != old.RecircTimes || v.RecircPercentage != old.RecircPercentage)) {
      extra.push_back({{SEC_RECIRC_BEFORE_DISPENSE, KEY_ENABLED}, v.RecircEnabled ? "1" : "0"});
      extra.push_back({{SEC_RECIRC_BEFORE_DISPENSE, KEY_TIMES}, std::to_string(v.RecircTimes)});
      extra.push_back({{SEC_RECIRC_BEFORE_DISPENSE, KEY_PERCENTAGE}, std::to_string(v.RecircPercentage)});
    }
    if (!f.SectionExists(SEC_STIR_BEFORE_DISPENSE) &&
        (v.StirEnabled != old.StirEnabled || v.StirTime != old.StirTime || v.StirPercentage != old.StirPercentage)) {
      extra.push_back({{SEC_STIR_BEFORE_DISPENSE, KEY_ENABLED}, v.StirEnabled ? "1" : "0"});
      extra.push_back({{SEC_STIR_BEFORE_DISPENSE, KEY_TIMES}, std::to_string(v.StirTime)});
      extra.push_back({{SEC_STIR_BEFORE_DISPENSE, KEY_PERCENTAGE}, std::to_string(v.StirPercentage)});
    }
    if (!f.SectionExists(SEC_MARABU) && v.BaseTypeIndex != old.BaseTypeIndex)
      extra.push_back({{SEC_MARABU, KEY_BASE_TYPE}, std::to_string(v.BaseTypeIndex)});
    // Written whenever it changed, whether or not the section exists.
    if (v.ShowVolumeInCalibration != old.ShowVolumeInCalibration)
      extra.push_back({{SEC_GENERAL, KEY_SHOW_VOLUME_IN_CALIBRATION}, v.ShowVolumeInCalibration ? "1" : "0"});
  }
  bool settingsSaved = false;
  try {
    store(v);
    o.FDetermineByOvershoot = static_cast<TDetermineByOvershoot>(v.OvershootTypeIndex);
    o.FActionOnOvershoot = static_cast<TActionOnOvershoot>(v.ActionIndex);
    o.FMaxAbsOvershoot_mg = TOvershootHelper::asStrToInt(Trim(v.MaxAbsOvershoot));
    o.FMaxAbsUndershoot_mg = TOvershootHelper::asStrToInt(Trim(v.MaxAbsUndershoot));
    o.FEmptyRecognitionUndershoots_mg = TOvershootHelper::asStrToInt(Trim(v.EmptyUndershoots));
    o.FEmptyRecognitionNoDispense_mg = TOvershootHelper::asStrToInt(Trim(v.EmptyNoDispense));
    // Check has already accepted these texts, so the results are not tested. The parsed value goes
    // straight into the helper's field.
    ParseDot(v.MaxRelOvershoot, o.FMaxRelOvershoot_pct);
    ParseDot(v.MaxRelUndershoot, o.FMaxRelUndershoot_pct);
    ParseWhole(v.EmptyDispenseTries, o.FEmptyDispenseTries);
    // Order: settings file, then overshoot settings, then the extra keys. settingsSaved records
    // whether the settings file already holds the new values.
    s.SaveToIni();
    settingsSaved = true;
    o.SaveToFile(s.IniFileName());
    WriteWindowOnlyKeys(s.IniFileName(), extra);
  } catch (const std::exception& e) {
    LogFmt(ltError, "TZarnServiceWindow", "Settings not saved: %s", {std::string(e.what())});
    r.Errors.push_back(std::string("Settings not saved: ") + e.what());
    // The helper is put back in memory only; its file is not rewritten here.
    o = oldOvershoot;
    try {
      store(old);
      if (settingsSaved) s.SaveToIni();
    } catch (const std::exception& e2) {
      Log(ltError, "TZarnServiceWindow", e2.what());
    }
    return r;
  }
  // Unlike the general page, there is no change callback and no re-initialisation.
  r.Ok = true;
  return r;
}
