// Calibration measurement sessions and their files.
#include "MeasurementSessionMgr.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "DispenserComponents.h"
#include "Format.h"
#include "IniFile.h"
#include "InterfaceCodes.h"
#include "OrvaneUtils.h"
#include "QivLogFunctions.h"
#include "QivUnits.h"
#include "StrUtils.h"

namespace fs = std::filesystem;

namespace {
const char* const SOURCE_MGR = "TMeasurementSessionMgr";
const char* const SOURCE_SESSION = "TMeasurementSession";
// Shown in place of a missing value: an undispensed result, or an average, error or deviation
// without enough measurements.
const char* const NOT_MEASURED_TEXT = "--";
// Default value of a template point; in volume form it reads as 3 dispenses and a range of 10.
const char* const DEFAULT_STEP_VALUE = "3,10";
constexpr int DEFAULT_DISPENSE_COUNT = 3;
// Results are held in microlitres; multiplying by this gives millilitres, as getStdDevAbs does.
constexpr double ML_PER_UL = 1.0 / 1000;
constexpr double PERCENT = 100;

// Keys of section "session", in the order they are written.
const char* const KS_VERSION = "Version";
const char* const KS_SPEED_UP = "PumpSpeedUp";
const char* const KS_DELAY_TOP = "PumpDelayTop";
const char* const KS_DELAY_BOTTOM = "PumpDelayBottom";
const char* const KS_PUMP_ID = "PumpId";
const char* const KS_SPEED_DOWN = "PumpSpeedDown";
const char* const KS_COLOR_NAME = "ColorName";
const char* const KS_DENSITY = "ColourantDensity";
const char* const KS_DATE = "Date";
const char* const KS_COLOUR = "ColourantColor";
const char* const KS_CAN_SIZE = "CanSize";
const char* const KS_CALIBRATION_STATE = "CalibrationState";
const char* const KS_NOTE_TEXT = "Note";
const char* const KS_OLD_STATE = "FState";
// The keys CheckFile requires in a file whose version is above OLD_LAYOUT_VERSION. KS_OLD_STATE is
// not among them, because SaveToIni deletes it.
const char* const NEW_LAYOUT_KEYS[] = {KS_VERSION, KS_SPEED_UP,   KS_DELAY_TOP, KS_DELAY_BOTTOM, KS_PUMP_ID,
                                       KS_SPEED_DOWN, KS_COLOR_NAME, KS_DENSITY, KS_DATE, KS_COLOUR,
                                       KS_CAN_SIZE, KS_CALIBRATION_STATE, KS_NOTE_TEXT};

// Parses after trimming and falls back to def when the text is not an integer, so a bad key or
// value never stops loading here.
int TextToIntOr(const std::string& s, int def) {
  int v = 0;
  return IniTextToInt(Trim(s), v) ? v : def;
}

// Each point's results are kept in their own section, named by appending the point's key to
// SEC_SESSION_RESULT.
std::string ResultSection(const std::string& sKey) { return std::string(SEC_SESSION_RESULT) + sKey; }

bool HasExtension(const fs::path& p, const char* ext) { return SameText(p.extension().string(), ext); }

// The error_code form keeps create_directories from throwing, so a failure is only logged as a
// warning and the caller carries on.
void ForceFolder(const std::string& sFolder) {
  std::error_code ec;
  fs::create_directories(sFolder, ec);
  if (ec) LogFmt(ltWarning, SOURCE_MGR, "Cannot create folder %s: %s", {sFolder, ec.message()});
}
}  // namespace

// ---- TSessionStep -----------------------------------------------------------------------------

void TSessionStep::SetDispense(int Value) {
  // CountResults is taken before resizing. Slots from that count up to the new size become
  // NOT_MEASURED, and a negative Value empties the list. Example: with three measured results,
  // SetDispense(5) keeps indexes 0 to 2 and marks 3 and 4 as not measured.
  const int c = CountResults();
  FResults.resize(static_cast<size_t>(std::max(Value, 0)), 0);
  for (int i = c; i < GetDispense(); ++i) FResults[static_cast<size_t>(i)] = NOT_MEASURED;
}

bool TSessionStep::Dispensed(int StepIndex) const {
  // An index outside the list counts as dispensed, so a search for undispensed slots never stops
  // on it.
  if (StepIndex < 0 || StepIndex >= GetDispense()) return true;
  return FResults[static_cast<size_t>(StepIndex)] != NOT_MEASURED;
}

int TSessionStep::CountResults() const {
  // Counts only the slots that hold a measurement, not the list size set by SetDispense.
  return static_cast<int>(std::count_if(FResults.begin(), FResults.end(), [](int v) { return v != NOT_MEASURED; }));
}

int TSessionStep::GetAmount_uL(int nIndex) const {
  // An out-of-range index yields NOT_MEASURED, the same as a slot with no measurement.
  if (nIndex < 0 || nIndex >= GetDispense()) return NOT_MEASURED;
  return FResults[static_cast<size_t>(nIndex)];
}

void TSessionStep::UpdateAmount_ul(int nIndex, int nValue) {
  // Out-of-range indexes are ignored, so writing results cannot grow the list beyond the size
  // SetDispense set.
  if (nIndex < 0 || nIndex >= GetDispense()) return;
  FResults[static_cast<size_t>(nIndex)] = nValue;
}

std::vector<int> TSessionStep::Measured() const {
  std::vector<int> out;
  for (int v : FResults)
    if (v != NOT_MEASURED) out.push_back(v);
  return out;
}

int TSessionStep::getAvgAmount() const {
  // Averages only the measured results and returns 0 when none is measured.
  std::vector<int> m = Measured();
  if (m.empty()) return 0;
  auto first = m.begin();
  auto last = m.end();
  // With at least TRIM_FROM_COUNT results, the smallest and largest are left out. Example, if
  // trimming applies: 90, 130, 100 and 104 sort to 90, 100, 104, 130, and the average of 100 and
  // 104 is 102.
  if (m.size() >= static_cast<size_t>(TRIM_FROM_COUNT)) {
    std::sort(m.begin(), m.end());
    ++first;
    --last;
  }
  // Example: 100 and 103 average 101.5, which rounds to 102; 100 and 105 average 102.5, which also
  // rounds to 102.
  const double sum = std::accumulate(first, last, 0.0);
  // nearbyint rounds halves to even in the default rounding mode.
  return static_cast<int>(std::nearbyint(sum / static_cast<double>(last - first)));
}

double TSessionStep::getAvgError() const {
  // Returns 0 instead of dividing by a zero default amount, and also when nothing is measured. A
  // positive result means less was dispensed than the default amount.
  if (FDefaultAmount == 0 || CountResults() == 0) return 0;
  return (FDefaultAmount - getAvgAmount()) / FDefaultAmount * PERCENT;
}

double TSessionStep::getStdDevAbs() const {
  const std::vector<int> m = Measured();
  // Sample standard deviation (divisor n - 1) of the measured results, in millilitres. Example:
  // 100, 102 and 104 uL give a mean of 102; the squares sum to 8, 8 / 2 = 4, and the root is 2 uL,
  // which is 0.002.
  if (m.size() < 2) return 0;
  const double mean = std::accumulate(m.begin(), m.end(), 0.0) / static_cast<double>(m.size());
  double sq = 0;
  for (int v : m) sq += (v - mean) * (v - mean);
  return std::sqrt(sq / static_cast<double>(m.size() - 1)) * ML_PER_UL;
}

double TSessionStep::getStdDev() const {
  // Relative deviation in percent of the average; with the getStdDevAbs example, 0.002 / (102 *
  // 0.001) * 100 is about 1.96. It is 0 when at most one dispense is planned or the average is 0.
  if (GetDispense() <= 1) return 0;
  const int avg = getAvgAmount();
  if (avg == 0) return 0;
  return getStdDevAbs() / (avg * ML_PER_UL) * PERCENT;
}

double TSessionStep::calcRange(TPumpCurve* aPumpCurve) const {
  // Relative difference, as a fraction, between the curve's volume for this point's steps and the
  // measured average. It is 0 without a valid curve or when the curve gives 0.
  if (!aPumpCurve || !aPumpCurve->Valid()) return 0;
  const double v = aPumpCurve->calcVolume(FDispenseSteps);
  if (v == 0) return 0;
  return (v - getAvgAmount()) / v;
}

std::string TSessionStep::ResultStr(int nIndex, const TUnit* DisplayUnit) const {
  // Dispensed treats out-of-range indexes as dispensed, so the range is checked again here.
  if (!Dispensed(nIndex) || nIndex < 0 || nIndex >= GetDispense()) return NOT_MEASURED_TEXT;
  const int v = GetAmount_uL(nIndex);
  return DisplayUnit ? DisplayUnit->ValueAsString(v) : std::to_string(v);
}

std::string TSessionStep::getAmountStr(const TUnit* pDisplayUnit, TPumpCurve* aPumpCurve) const {
  // Without the canister's curve there is no nominal amount to show.
  if (!aPumpCurve || !aPumpCurve->Valid()) return "";
  // The nominal volume is the curve's value for this point's step count.
  const double v = aPumpCurve->calcVolume(FDispenseSteps);
  return pDisplayUnit ? pDisplayUnit->ValueAsString(v) : DoubleToString(0, v);
}

std::string TSessionStep::getAvgAmountStr(const TUnit* pDisplayUnit) const {
  // Each string getter shows NOT_MEASURED_TEXT when it has too few results: none for the average
  // and the error, fewer than two for the deviation.
  if (CountResults() == 0) return NOT_MEASURED_TEXT;
  const int v = getAvgAmount();
  return pDisplayUnit ? pDisplayUnit->ValueAsString(v) : std::to_string(v);
}

std::string TSessionStep::getAvgErrorStr() const {
  if (CountResults() == 0) return NOT_MEASURED_TEXT;
  return DoubleToString(1, getAvgError());
}

std::string TSessionStep::getStdDevStr() const {
  if (CountResults() < 2) return NOT_MEASURED_TEXT;
  return DoubleToString(1, getStdDev());
}

std::string TSessionStep::getRangeStr(TPumpCurve* aPumpCurve) const {
  if (!aPumpCurve || !aPumpCurve->Valid()) return "";
  // Shows the stored range, then in parentheses the range computed from the curve, scaled to
  // percent.
  return DoubleToString(1, FRange) + " (" + DoubleToString(1, calcRange(aPumpCurve) * PERCENT) + ")";
}

// ---- TSessionSteps ----------------------------------------------------------------------------

TSessionStep* TSessionSteps::Add() {
  // The list owns each step; the returned pointer stays valid while the list holds that step.
  FList.push_back(std::make_unique<TSessionStep>());
  return FList.back().get();
}

// The largest number of dispenses of any point, or 0 for an empty list.
int TSessionSteps::BiggestStep() const {
  int n = 0;
  for (const auto& s : FList) n = std::max(n, s->GetDispense());
  return n;
}

void TSessionSteps::LoadFromIni(const TIniFile& Ini, bool bInVolume) {
  // Each key of the section is a point. It holds a step count, or in volume form a volume that
  // AssignFromCanister later turns into steps.
  const char* section = bInVolume ? SEC_SESSION_VOLUME : SEC_SESSION_STEPS;
  for (const std::string& key : Ini.ReadSection(section)) {
    TSessionStep* step = Add();
    step->SetDispenseSteps(TextToIntOr(key, 0));
    const std::string value = Ini.ReadString(section, key, DEFAULT_STEP_VALUE);
    int count = 0;
    if (bInVolume) {
      // The volume form is "count,range", so "3,10" gives 3 dispenses and a range of 10. Without a
      // comma the count stays 0 and the whole text is read as the range.
      const size_t comma = value.find(',');
      if (comma != std::string::npos) count = TextToIntOr(value.substr(0, comma), 0);
      const std::string range = comma == std::string::npos ? value : value.substr(comma + 1);
      step->SetRange(TextToIntOr(range, TSessionStep::DEFAULT_RANGE_PCT));
    } else {
      step->SetRange(0);
      // The steps form holds only the dispense count, which is 3 when the text is not an integer.
      count = TextToIntOr(value, DEFAULT_DISPENSE_COUNT);
    }
    step->SetDispense(count);
    const std::string results = ResultSection(key);
    // Results are read after SetDispense so that each slot exists; a result key that is missing
    // leaves its slot NOT_MEASURED.
    for (int i = 0; i < step->GetDispense(); ++i)
      step->UpdateAmount_ul(i, Ini.ReadInteger(results, std::to_string(i), TSessionStep::NOT_MEASURED));
  }
}

void TSessionSteps::SaveToIni(TIniFile& Ini) const {
  for (const auto& s : FList) {
    const std::string key = std::to_string(s->DispenseSteps());
    // Always written in steps form, keyed by the step count, even for a session made from a volume
    // template; the range is not written.
    Ini.WriteInteger(SEC_SESSION_STEPS, key, s->GetDispense());
    for (int i = 0; i < s->GetDispense(); ++i)
      Ini.WriteInteger(ResultSection(key), std::to_string(i), std::max(s->GetAmount_uL(i), 0));
  }
}

void TSessionSteps::LoadFromTemplate(const std::string& sName, bool bInVolume) {
  // Reads only the points of a template file; no session fields are read.
  TMemIniFile ini(sName);
  LoadFromIni(ini, bInVolume);
}

// ---- TMeasurementSession ----------------------------------------------------------------------

TMeasurementSession::TMeasurementSession(std::string sDispenserName) : FDispenserName(std::move(sDispenserName)) {}

std::string TMeasurementSession::DateToStr() {
  // The date is set on first use, so a new session's name and file name stay the same on later
  // calls.
  if (FDate == 0) FDate = SystemNowLocal();
  return FormatDateTime("yyyy-mm-dd hh.nn", FDate);
}

std::string TMeasurementSession::GetName() {
  // A loaded session keeps its file's name. Otherwise the name is built from the dispenser, pump
  // id, colour name and the date in yyyy-mm-dd hh.nn form.
  if (!FName.empty()) return FName;
  return Format("%s - Pump %d, %s - %s", {FDispenserName, FPumpId, FColorName, DateToStr()});
}

bool TMeasurementSession::EqualToZero() const {
  // Also true when there are no points or nothing is measured, since getAvgAmount is 0 then.
  for (int i = 0; i < FSteps.Count(); ++i)
    if (FSteps.Items(i)->getAvgAmount() != 0) return false;
  return true;
}

TSessionStep* TMeasurementSession::GetNextStepToCalibrate() const {
  // Searches from the last point backwards and returns the first one that has an undispensed slot,
  // or nullptr when every slot is measured.
  for (int i = FSteps.Count() - 1; i >= 0; --i) {
    TSessionStep* s = FSteps.Items(i);
    for (int d = 0; d < s->GetDispense(); ++d)
      if (!s->Dispensed(d)) return s;
  }
  return nullptr;
}

void TMeasurementSession::DoUpdate() const {
  if (FOnUpdate) FOnUpdate();
}

int TMeasurementSession::ProgramVersionDigits() {
  // Example: version "2.5.13" gives 2, "05" and "13", which are joined to "20513" and read as
  // 20513. Missing parts count as 0.
  const std::vector<std::string> parts = SplitString(GetVersionString(), '.');
  int major = 0, minor = 0, release = 0;
  if (parts.size() > 0) major = TextToIntOr(parts[0], 0);
  if (parts.size() > 1) minor = TextToIntOr(parts[1], 0);
  if (parts.size() > 2) release = TextToIntOr(parts[2], 0);
  return TextToIntOr(std::to_string(major) + Format("%2.2d%2.2d", {minor, release}), 0);
}

void TMeasurementSession::LoadFromIni(const TIniFile* pIni) {
  if (!pIni) throw std::logic_error("Assertion failure");
  const TIniFile& f = *pIni;
  FFileName = f.FileName();
  // The session name is the file name with its extension removed.
  FName = fs::path(FFileName).filename().string();
  const std::string ext = fs::path(FFileName).extension().string();
  if (const size_t p = ext.empty() ? std::string::npos : FName.find(ext); p != std::string::npos) FName.erase(p, ext.size());
  FVersion = f.ReadInteger(SEC_SESSION, KS_VERSION, 0);
  // Files up to OLD_LAYOUT_VERSION store the can size in litres as a float and have no calibration
  // state.
  const bool bNewLayout = FVersion > OLD_LAYOUT_VERSION;
  FPumpSpeedUp = f.ReadInteger(SEC_SESSION, KS_SPEED_UP, 0);
  FPumpDelayTop = f.ReadInteger(SEC_SESSION, KS_DELAY_TOP, 0);
  FPumpDelayBottom = f.ReadInteger(SEC_SESSION, KS_DELAY_BOTTOM, 0);
  FPumpId = f.ReadInteger(SEC_SESSION, KS_PUMP_ID, 0);
  FPumpSpeedDown = f.ReadInteger(SEC_SESSION, KS_SPEED_DOWN, 0);
  FColorName = f.ReadString(SEC_SESSION, KS_COLOR_NAME, "");
  FColourantDensity = f.ReadInteger(SEC_SESSION, KS_DENSITY, 0);
  double date = 0;
  FDate = IniTextToFloat(f.ReadString(SEC_SESSION, KS_DATE, "0"), date) ? date : 0;
  FColourantColor = f.ReadInteger(SEC_SESSION, KS_COLOUR, DEFAULT_COLOUR);
  if (bNewLayout) {
    FCanSize = f.ReadInteger(SEC_SESSION, KS_CAN_SIZE, 0);
    const int status = f.ReadInteger(SEC_SESSION, KS_CALIBRATION_STATE, msUnknown);
    // A stored state outside msUnknown..msAborted is read as msUnknown.
    FDispenseStatus = status >= msUnknown && status <= msAborted ? static_cast<TMeasurementStatus>(status) : msUnknown;
  } else {
    FCanSize = f.ReadFloat(SEC_SESSION, KS_CAN_SIZE, 0) * UL_PER_LITRE;
    FDispenseStatus = msUnknown;
    (void)f.ReadInteger(SEC_SESSION, KS_OLD_STATE, 0);  // read by old versions; no effect
  }
  FNote = f.ReadString(SEC_SESSION, KS_NOTE_TEXT, "");
  FSteps.Clear();
  // Session points are read in steps form, the form that SaveToIni writes.
  FSteps.LoadFromIni(f, false);
  FState = ssOpened;
}

void TMeasurementSession::SaveToIni(TIniFile* pIni) {
  if (!pIni) throw std::logic_error("Assertion failure");
  TIniFile& f = *pIni;
  // A file in the old or unversioned layout is written in the new layout from now on, so its
  // version is raised to the current stamp; newer versions are kept.
  if (FVersion <= OLD_LAYOUT_VERSION) FVersion = FileVersionStamp();
  f.WriteInteger(SEC_SESSION, KS_VERSION, FVersion);
  f.WriteInteger(SEC_SESSION, KS_SPEED_UP, FPumpSpeedUp);
  f.WriteInteger(SEC_SESSION, KS_DELAY_TOP, FPumpDelayTop);
  f.WriteInteger(SEC_SESSION, KS_DELAY_BOTTOM, FPumpDelayBottom);
  f.WriteInteger(SEC_SESSION, KS_PUMP_ID, FPumpId);
  f.WriteInteger(SEC_SESSION, KS_SPEED_DOWN, FPumpSpeedDown);
  f.WriteString(SEC_SESSION, KS_COLOR_NAME, FColorName);
  f.WriteInteger(SEC_SESSION, KS_DENSITY, FColourantDensity);
  f.WriteString(SEC_SESSION, KS_DATE, IniFloatToText(FDate));
  f.WriteInteger(SEC_SESSION, KS_COLOUR, FColourantColor);
  // The can size is written as a rounded integer, the form the new layout reads back.
  f.WriteInteger(SEC_SESSION, KS_CAN_SIZE, static_cast<int>(std::lround(FCanSize)));
  f.WriteInteger(SEC_SESSION, KS_CALIBRATION_STATE, FDispenseStatus);
  f.WriteString(SEC_SESSION, KS_NOTE_TEXT, FNote);
  // The old-layout key is removed, since keys that are not written again would otherwise stay in
  // the file.
  f.DeleteKey(SEC_SESSION, KS_OLD_STATE);
  FSteps.SaveToIni(f);
  FState = ssSaved;
}

void TMeasurementSession::LoadFromTemplate(const std::string& sFile, bool bInVolume) {
  std::error_code ec;
  if (!sFile.empty() && fs::is_regular_file(sFile, ec)) FSteps.LoadFromTemplate(sFile, bInVolume);
  // A missing or empty template file leaves no points, but the status is set to msEmpty either
  // way.
  FDispenseStatus = msEmpty;
}

void TMeasurementSession::AssignFromCanister(TCanister* pCanister, bool bInVolume) {
  if (!pCanister) return;
  TColorant* colorant = pCanister->Colorant();
  TPump* pump = pCanister->Pump();
  // Only a new session takes its date, colorant data, pump id and pump settings from the canister;
  // an opened session keeps what its file holds.
  if (FState == ssNew) {
    FDispenseStatus = msEmpty;
    FDate = SystemNowLocal();
    if (colorant) {
      FColorName = colorant->Code();
      FColourantColor = colorant->GetColor();
      FColourantDensity = colorant->Density();
    }
    FNote.clear();
    FPumpId = pCanister->Id();
    if (pump) {
      FPumpSpeedUp = pump->DispenseSuckSpeed();
      FPumpSpeedDown = pump->DispenseDispSpeed();
      FPumpDelayTop = pump->DispDelay();
      FPumpDelayBottom = pump->DripDelay();
    }
  }
  if (!colorant) return;
  // The nominal amounts of an opened session come from this curve too.
  FRefToPumpCurve = colorant->PumpCurve();
  for (int i = 0; i < FSteps.Count(); ++i) {
    TSessionStep* s = FSteps.Items(i);
    // In volume form each point's key is a volume: it becomes the default amount, and the colorant
    // computes the step count from it. In steps form a default amount is filled in from the
    // colorant only where none is set.
    if (bInVolume) {
      s->SetDefaultAmount(s->DispenseSteps());
      s->SetDispenseSteps(static_cast<int>(std::lround(colorant->StepsByVolume(s->DispenseSteps()))));
    } else if (s->DefaultAmount() == 0) {
      s->SetDefaultAmount(colorant->VolumeBySteps(s->DispenseSteps()));
    }
  }
}

void TMeasurementSession::AssignToCanister(TCanister* pCanister, bool bKeepSteps) {
  // The pump, the colorant and its curve must all exist before anything is changed.
  if (!pCanister || !pCanister->Pump() || !pCanister->Colorant() || !pCanister->Colorant()->PumpCurve())
    throw EDispenserConfig("Canister not assigned", E_CONFIG_ERROR);
  // The new points first: nothing is changed unless the whole curve is sound.
  std::vector<TPumpCurveValue> points;
  for (int i = 0; i < FSteps.Count(); ++i) {
    const TSessionStep* s = FSteps.Items(i);
    const int steps = s->DispenseSteps();
    if (bKeepSteps) {
      // Nominal volumes stay; the step count is corrected by the relative error.
      double corrected = steps;
      if (s->DefaultAmount() != 0) {
        // e is the relative error of the average against the nominal amount; a positive e (too
        // little dispensed) raises the step count.
        const double e = (s->DefaultAmount() - s->getAvgAmount()) / s->DefaultAmount();
        corrected = std::nearbyint(steps + steps * e);
      }
      // NaN fails both comparisons, so like a negative or too large value it falls back to the
      // uncorrected count.
      if (!(corrected >= 0 && corrected <= std::numeric_limits<int32_t>::max())) corrected = steps;
      points.emplace_back(static_cast<uint32_t>(std::max(corrected, 0.0)),
                          static_cast<uint32_t>(std::max(std::lround(s->DefaultAmount()), 0L)));
    } else {
      // Without bKeepSteps the step count stays and the measured average becomes the point's
      // volume.
      points.emplace_back(static_cast<uint32_t>(std::max(steps, 0)), static_cast<uint32_t>(std::max(s->getAvgAmount(), 0)));
    }
  }
  if (points.empty())
    throw EDispenserConfig(Format("The calibration curve of canister %d has no points; the curve is not changed.",
                                  {pCanister->Id()}),
                           E_CONFIG_ERROR);
  // The check runs on a sorted copy, while the curve is filled from points in the order of the
  // steps list.
  std::vector<TPumpCurveValue> sorted = points;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.Steps() < b.Steps(); });
  for (size_t i = 0; i < sorted.size(); ++i) {
    const bool bZero = sorted[i].Volume_uL() == 0;
    // Every volume must be above 0, and both steps and volume must rise strictly. Example: (1000,
    // 500) followed by (2000, 480) throws at 2000 steps, and two points with equal steps also
    // throw.
    const bool bNotRising = i > 0 && (sorted[i].Steps() <= sorted[i - 1].Steps() ||
                                      sorted[i].Volume_uL() <= sorted[i - 1].Volume_uL());
    if (bZero || bNotRising)
      throw EDispenserConfig(
          Format("The calibration curve of canister %d does not rise at %d steps (%d uL); the curve is not changed.",
                 {pCanister->Id(), static_cast<int64_t>(sorted[i].Steps()), static_cast<int64_t>(sorted[i].Volume_uL())}),
          E_CONFIG_ERROR);
  }

  // Changes start only here, after every check; each object is saved right after its values are
  // set.
  TPump& pump = *pCanister->Pump();
  pump.SetDispenseSuckSpeed(FPumpSpeedUp);
  pump.SetDispenseDispSpeed(FPumpSpeedDown);
  pump.SetDispDelay(FPumpDelayTop);
  pump.SetDripDelay(FPumpDelayBottom);
  pump.SaveToIni();
  TColorant& colorant = *pCanister->Colorant();
  TPumpCurve& curve = *colorant.PumpCurve();
  curve.Clear();
  for (const auto& p : points) curve.AddCurveValue(p.Steps(), p.Volume_uL());
  curve.SaveToIni();
  colorant.SetDensity(FColourantDensity);
  colorant.SaveToIni();
  LogFmt(ltStatus, SOURCE_SESSION, "Pump curve %d updated with %d points", {pCanister->Id(), static_cast<int>(points.size())});
}

bool TMeasurementSession::CheckFile(const TIniFile& Ini, std::string& sWhy) {
  // Checks only the structure, so a damaged file is reported instead of loaded with defaults; sWhy
  // receives the first problem found.
  if (!Ini.SectionExists(SEC_SESSION)) {
    sWhy = "section [session] is missing";
    return false;
  }
  // Files in the old layout are not checked key by key.
  if (Ini.ReadInteger(SEC_SESSION, KS_VERSION, 0) > OLD_LAYOUT_VERSION) {
    for (const char* key : NEW_LAYOUT_KEYS)
      if (!Ini.ValueExists(SEC_SESSION, key)) {
        sWhy = Format("key %s of section [session] is missing", {key});
        return false;
      }
  }
  if (!Ini.SectionExists(SEC_SESSION_STEPS)) {
    sWhy = "section [sessionsteps] is missing";
    return false;
  }
  for (const std::string& key : Ini.ReadSection(SEC_SESSION_STEPS)) {
    int count = 0;
    // A point's count must be a non-negative integer, and each of its results from 0 to count - 1
    // must be an integer.
    if (!IniTextToInt(Trim(Ini.ReadString(SEC_SESSION_STEPS, key, "")), count) || count < 0) {
      sWhy = Format("the number of dispenses of point %s is not readable", {key});
      return false;
    }
    for (int i = 0; i < count; ++i) {
      int v = 0;
      if (!IniTextToInt(Trim(Ini.ReadString(ResultSection(key), std::to_string(i), "")), v)) {
        sWhy = Format("result %d of point %s is missing", {i, key});
        return false;
      }
    }
  }
  return true;
}

// ---- TMeasurementSessionMgr -------------------------------------------------------------------

TMeasurementSessionMgr::TMeasurementSessionMgr() {
  // Both folders are created up front; a failure is only logged.
  ForceFolder(getSessionsFolder());
  ForceFolder(getTemplatesFolder());
}

void TMeasurementSessionMgr::CreateSession() {
  // Each session starts in state ssNew; LoadFromIni then sets it to ssOpened.
  FSession = std::make_unique<TMeasurementSession>(FDispenserName);
  FSession->SetState(ssNew);
}

void TMeasurementSessionMgr::NewSession(const std::string& sTemplateFile, TCanister* pCanister, bool bInVolume) {
  // The current session is dropped before the template is read.
  FreeSession();
  CreateSession();
  FSession->LoadFromTemplate(sTemplateFile, bInVolume);
  FSession->AssignFromCanister(pCanister, bInVolume);
}

bool TMeasurementSessionMgr::LoadSession(const std::string& sSessionFile, std::string* pError) {
  // The current session is dropped before any check, so a failed load leaves no session at all.
  FreeSession();
  std::error_code ec;
  // A missing file returns false with no log entry and no error text.
  if (!fs::is_regular_file(sSessionFile, ec)) return false;
  TMemIniFile ini(sSessionFile);
  std::string why;
  if (!TMeasurementSession::CheckFile(ini, why)) {
    const std::string text = Format("Session file %s is damaged (%s); it is skipped.", {sSessionFile, why});
    Log(ltError, SOURCE_MGR, text);
    if (pError) *pError = text;
    return false;
  }
  CreateSession();
  FSession->LoadFromIni(&ini);
  return true;
}

std::string TMeasurementSessionMgr::SessionFileOf(TMeasurementSession& Session) {
  const std::string name = Session.GetName();
  // A name with a folder part is used as given, and a plain name goes into the sessions folder;
  // the extension is appended either way.
  std::string file = fs::path(name).has_parent_path() ? name : getSessionsFolder() + name;
  return file + SESSION_FILE_EXT;
}

void TMeasurementSessionMgr::SaveSession() {
  if (!FSession) throw std::logic_error("Assertion failure");
  const std::string file = SessionFileOf(*FSession);
  ForceFolder(fs::path(file).parent_path().string());
  // Collected in memory and written in one replacement: a killed process leaves the old file
  // or the new one, never half of it. Keys not written again stay as they were.
  TMemIniFile ini(file);
  // A damaged file of the same name stays for whoever repairs it.
  std::error_code ec;
  std::string why;
  // A file that does not exist yet is not checked.
  if (fs::exists(file, ec) && !TMeasurementSession::CheckFile(ini, why))
    throw EIniFileError(Format("Session file %s is damaged (%s); it is not overwritten.", {file, why}));
  FSession->SaveToIni(&ini);
  // Only this call writes to disk.
  ini.UpdateFile();
}

// Also true when there is no session at all.
bool TMeasurementSessionMgr::isMeasurementSessionSaved() const { return !FSession || FSession->State() == ssSaved; }

std::vector<std::string> TMeasurementSessionMgr::ListSessions(std::vector<std::string>* pErrors) {
  std::vector<std::string> files;
  std::error_code ec;
  // A folder error ends the listing quietly with what was found so far; only regular files with
  // the session extension are taken.
  for (fs::directory_iterator it(getSessionsFolder(), ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && HasExtension(it->path(), SESSION_FILE_EXT)) files.push_back(it->path().string());
  // Sorting by full path gives the same order on every call.
  std::sort(files.begin(), files.end());
  std::vector<std::string> good;
  for (const auto& f : files) {
    TMemIniFile ini(f);
    std::string why;
    // Each file is checked the same way LoadSession checks it; damaged files are logged, added to
    // pErrors and left out of the result.
    if (TMeasurementSession::CheckFile(ini, why)) {
      good.push_back(f);
    } else {
      const std::string text = Format("Session file %s is damaged (%s); it is skipped.", {f, why});
      Log(ltError, SOURCE_MGR, text);
      if (pErrors) pErrors->push_back(text);
    }
  }
  return good;
}
