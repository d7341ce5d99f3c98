// Pumps and pump curves of the dispenser model (see PumpCurve.h).
#include "PumpCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "IniFile.h"
#include "ModelSupport.h"
#include "QivUnits.h"

namespace {

// A pump section needs at least two keys to be a curve: "updated" and one point.
constexpr int MIN_PUMPCURVE_KEYS = 2;

// Only keys made entirely of decimal digits become points, so the "updated" key, or a key such as
// "12a" or "-3", fails this test and ReadIniItems skips it instead of raising.
bool KeyToSteps(const std::string& sKey, uint32_t& nSteps) {
  int v = 0;
  // Decimal keys only; a negative number of steps is no point of a curve.
  if (sKey.empty() || !std::all_of(sKey.begin(), sKey.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  if (!IniTextToInt(sKey, v) || v < 0) return false;
  nSteps = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

// Formats the id into the pattern, so SectionName("pump_%d", 3) gives "pump_3"; a result over 63
// characters would be cut short by snprintf.
std::string SectionName(const char* fmt, int nId) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, nId);
  return buf;
}

// ---- TPumpCurve ----

TPumpCurve::TPumpCurve(int nId, std::string sIniFileName) : TIniBasedListItemBaseClass(nId, std::move(sIniFileName)) {
  FBufferedSave = true;
}

void TPumpCurve::AddCurveValue(uint32_t nSteps, uint32_t nVolume) {
  Add(std::make_unique<TPumpCurveValue>(nSteps, nVolume));
}

// Whole points are swapped, so a ends with the larger step count; with equal steps nothing moves.
void TPumpCurve::Order(TPumpCurveValue& a, TPumpCurveValue& b) {
  if (a.Steps() < b.Steps()) std::swap(a, b);
}

// A stable sort keeps points with equal steps in the order they were read, which decides the ties
// in NearestPair.
void TPumpCurve::SortOnSteps() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const auto& a, const auto& b) { return a->Steps() < b->Steps(); });
}

// A single pass keeps the two smallest distances; because the tests are strict, an equal distance
// goes to the earlier point in sorted order. nearest is dereferenced unchecked, so both callers
// raise on an empty curve first.
void TPumpCurve::NearestPair(double target, bool byVolume, TPumpCurveValue& p1, TPumpCurveValue& p2) const {
  const TPumpCurveValue* nearest = nullptr;
  const TPumpCurveValue* second = nullptr;
  double dNearest = std::numeric_limits<double>::infinity();
  double dSecond = std::numeric_limits<double>::infinity();
  for (const auto& p : FItems) {
    const double d = std::fabs(target - (byVolume ? double(p->Volume_uL()) : double(p->Steps())));
    if (d < dNearest) {
      second = nearest;
      dSecond = dNearest;
      nearest = p.get();
      dNearest = d;
    } else if (d < dSecond) {
      second = p.get();
      dSecond = d;
    }
  }
  p1 = *nearest;
  // A single point: the line through the origin.
  p2 = second != nullptr ? *second : TPumpCurveValue(0, 0);
  // With p1 now the higher-step point, (p1 - p2) / dS is the segment's slope, and p2 is the anchor
  // that calcStep and calcVolume measure from.
  Order(p1, p2);
}

// Example with points (1000 steps, 6000 uL) and (2000, 12500): 9000 uL is nearest (1000, 6000),
// then (2000, 12500). After Order, dS = 1000 and rc = 6.5, giving (9000 - 6000) / 6.5 + 1000 =
// 1461.5 steps.
double TPumpCurve::calcStep(double nVolume_uL) {
  if (Empty()) RaiseModelError("Cannnot determine the Steps to be dispensed when no pump curves are defined");
  SortOnSteps();
  TPumpCurveValue p1, p2;
  NearestPair(nVolume_uL, true, p1, p2);
  const double dS = double(p1.Steps()) - double(p2.Steps());
  // dS is 0 when both points have the same steps, such as one point at 0 steps paired with the
  // origin; the slope is then taken as 1.
  const double rc = dS == 0 ? 1.0 : (double(p1.Volume_uL()) - double(p2.Volume_uL())) / dS;
  // A flat or falling segment gives 0 steps here instead of a division by zero or a negative
  // count.
  if (rc <= 0) return 0;
  return std::max((nVolume_uL - double(p2.Volume_uL())) / rc + double(p2.Steps()), 0.0);
}

// Same pair search on the steps axis. With the points above, 1500 steps is 500 from both; the
// sorted 1000-step point wins the tie, and 6.5 * (1500 - 1000) + 6000 = 9250 uL.
double TPumpCurve::calcVolume(double nSteps) {
  if (Empty()) RaiseModelError("Cannnot determine the volume to be dispensed when no pump curves are defined");
  SortOnSteps();
  TPumpCurveValue p1, p2;
  NearestPair(nSteps, false, p1, p2);
  const double dS = double(p1.Steps()) - double(p2.Steps());
  const double rc = dS == 0 ? 1.0 : (double(p1.Volume_uL()) - double(p2.Volume_uL())) / dS;
  // A volume extrapolated below zero, left of p2, is returned as 0.
  return std::max(rc * (nSteps - double(p2.Steps())) + double(p2.Volume_uL()), 0.0);
}

void TPumpCurve::ReadIniItems(TIniFile& f) {
  // A second read replaces the points instead of adding them twice.
  Clear();
  const std::string sec = SectionName(SEC_PUMPCURVE_FMT, FId);
  const std::vector<std::string> keys = f.ReadSection(sec);
  // Fewer than two keys cannot hold "updated" plus one point: the curve is left empty after a
  // warning, and a later calcStep or calcVolume raises.
  if (static_cast<int>(keys.size()) < MIN_PUMPCURVE_KEYS) {
    ModelLogWarning("ReadFromIni", "No pumpcurve (" + std::to_string(FId) +
                                       ") definition found. Define this pumpcurve in the ini file.");
    return;
  }
  for (const std::string& key : keys) {
    uint32_t steps = 0;
    if (!KeyToSteps(key, steps)) continue;
    const std::string text = f.ReadString(sec, key, "");
    int volume = 0;
    // A value that is not a non-negative integer stops the read with EModelError; the points added
    // before it stay in the list.
    if (!IniTextToInt(text, volume) || volume < 0) RaiseModelError("Cannot read Volume from file");
    // Points are stored in the file's key order; sorting is left to the calculations.
    AddCurveValue(steps, static_cast<uint32_t>(volume));
  }
}

void TPumpCurve::SaveIniItems(TIniFile& f) {
  const std::string sec = SectionName(SEC_PUMPCURVE_FMT, FId);
  // Erasing the section first keeps removed points from surviving in the file, and "updated" is
  // stamped with today's date from ModelShortDateText.
  f.EraseSection(sec);
  f.WriteString(sec, KEY_PUMPCURVE_UPDATED, ModelShortDateText());
  // WriteInteger takes an int, so a volume above INT_MAX is written as INT_MAX.
  for (const auto& p : FItems) f.WriteInteger(sec, std::to_string(p->Steps()), static_cast<int>(std::min<uint32_t>(p->Volume_uL(), std::numeric_limits<int>::max())));
}

// ---- TPump ----

TPump::TPump(int nId, std::string sIniFileName) : TIniBasedBaseClass(nId, std::move(sIniFileName)) {
  FBufferedSave = true;
}

// Seven settings must be other than -1; the two purge delays, MaxSteps and ExtraClean are not part
// of this check.
bool TPump::IniValid() const {
  return m_DispenseSuckSpeed != -1 && m_DispenseDispSpeed != -1 && m_DispDelay != -1 && m_DripDelay != -1 &&
         m_PurgeSuckSpeed != -1 && m_PurgeDispSpeed != -1 && m_PurgeSteps != -1;
}

void TPump::SetDefaults() {
  m_DispenseSuckSpeed = 2500;
  m_DispenseDispSpeed = 2500;
  m_DispDelay = 0;
  m_DripDelay = 0;
  m_PurgeSuckSpeed = 3000;
  m_PurgeDispSpeed = 2000;
  m_PurgeDripDelay = 0;
  m_PurgeDispDelay = 0;
  m_PurgeSteps = 900;
}

// FId is copied too, so the target afterwards reads and writes the source's "pump_%d" section.
void TPump::Assign(const TPump& Source) {
  FId = Source.FId;
  m_DispenseSuckSpeed = Source.m_DispenseSuckSpeed;
  m_DispenseDispSpeed = Source.m_DispenseDispSpeed;
  m_DispDelay = Source.m_DispDelay;
  m_DripDelay = Source.m_DripDelay;
  m_PurgeSuckSpeed = Source.m_PurgeSuckSpeed;
  m_PurgeDispSpeed = Source.m_PurgeDispSpeed;
  m_PurgeDripDelay = Source.m_PurgeDripDelay;
  m_PurgeDispDelay = Source.m_PurgeDispDelay;
  m_PurgeSteps = Source.m_PurgeSteps;
  m_MaxSteps = Source.m_MaxSteps;
  m_ExtraClean = Source.m_ExtraClean;
}

// Recirculation uses the purge speeds with the dispense delays, purging uses the purge speeds and
// purge delays, and an unknown use returns a stroke with Valid false without raising. The !(nSteps
// >= 0) form also rejects NaN.
TPumpStroke TPump::DispenseStroke(int use, double nSteps) const {
  if (!(nSteps >= 0)) RaiseModelError("Number of steps must be >= 0");
  if (!IniValid()) RaiseModelError("Pumpsettings must be Valid");
  int suck = 0, disp = 0, delay = 0, drip = 0;
  switch (use) {
    case UV_RECIRCULATE:
      suck = m_PurgeSuckSpeed, disp = m_PurgeDispSpeed, delay = m_DispDelay, drip = m_DripDelay;
      break;
    case UV_DISPENSE:
      suck = m_DispenseSuckSpeed, disp = m_DispenseDispSpeed, delay = m_DispDelay, drip = m_DripDelay;
      break;
    case UV_PURGE:
      suck = m_PurgeSuckSpeed, disp = m_PurgeDispSpeed, delay = m_PurgeDispDelay, drip = m_PurgeDripDelay;
      break;
    default:
      return TPumpStroke();
  }
  if (suck < 0 || disp < 0 || delay < 0 || drip < 0) throw std::out_of_range("Pump speed or delay out of range");
  // Half-even rounding: 2.5 steps becomes 2 and 3.5 becomes 4.
  const double steps = static_cast<double>(RoundHalfEven(nSteps));
  // Checked before the cast so a huge count raises instead of wrapping to a wrong uint32_t.
  if (steps > double(std::numeric_limits<uint32_t>::max())) throw std::out_of_range("Number of steps out of range");
  TPumpStroke stroke;
  stroke.Valid = true;
  stroke.UseValve = static_cast<uint8_t>(use);
  stroke.Steps = static_cast<uint32_t>(steps);
  stroke.SuckSpeed = static_cast<uint32_t>(suck);
  stroke.DispSpeed = static_cast<uint32_t>(disp);
  stroke.DispDelay = static_cast<uint32_t>(delay);
  stroke.DripDelay = static_cast<uint32_t>(drip);
  return stroke;
}

// Missing pump keys read as -1; MaxSteps is read, but the purge step count is not read from the
// file.
void TPump::ReadIniItems(TIniFile& f) {
  const std::string sec = SectionName(SEC_PUMP_FMT, FId);
  m_DispenseSuckSpeed = f.ReadInteger(sec, KEY_SUCK_SPEED, -1);
  m_DispenseDispSpeed = f.ReadInteger(sec, KEY_DISP_SPEED, -1);
  m_DispDelay = f.ReadInteger(sec, KEY_DISP_DELAY, -1);
  m_DripDelay = f.ReadInteger(sec, KEY_DRIP_DELAY, -1);
  m_PurgeSuckSpeed = f.ReadInteger(sec, KEY_PURGE_SUCK_SPEED, -1);
  m_PurgeDispSpeed = f.ReadInteger(sec, KEY_PURGE_DISP_SPEED, -1);
  m_PurgeDripDelay = f.ReadInteger(sec, KEY_PURGE_DRIP_DELAY, -1);
  m_PurgeDispDelay = f.ReadInteger(sec, KEY_PURGE_DISP_DELAY, -1);
  m_MaxSteps = f.ReadFloat(sec, KEY_MAX_STEPS, -1);
  m_ExtraClean = f.ReadInteger(sec, KEY_EXTRA_CLEAN, 0);
  // The two purge speeds fall back to "General" together, so a pump's own PURGE_DISP_SPEED is
  // replaced whenever its PURGE_SUCK_SPEED is missing.
  if (m_PurgeSuckSpeed == -1) {
    m_PurgeSuckSpeed = f.ReadInteger(SEC_DISPENSER_GENERAL, KEY_PURGE_SUCK_SPEED, -1);
    m_PurgeDispSpeed = f.ReadInteger(SEC_DISPENSER_GENERAL, KEY_PURGE_DISP_SPEED, -1);
  }
  // If either purge delay is missing, or the purge step count is -1, both purge delays are taken
  // from "General", where a missing key gives 0.
  if (m_PurgeDispDelay == -1 || m_PurgeDripDelay == -1 || m_PurgeSteps == -1) {
    m_PurgeDispDelay = f.ReadInteger(SEC_DISPENSER_GENERAL, KEY_PURGE_DISP_DELAY, 0);
    m_PurgeDripDelay = f.ReadInteger(SEC_DISPENSER_GENERAL, KEY_PURGE_DRIP_DELAY, 0);
  }
  UpdateNoteOnRead(f, sec, IniValid());
}

// Only the eight speed and delay keys are written; MaxSteps, ExtraClean and the purge step count
// are not.
void TPump::SaveIniItems(TIniFile& f) {
  const std::string sec = SectionName(SEC_PUMP_FMT, FId);
  f.WriteInteger(sec, KEY_SUCK_SPEED, m_DispenseSuckSpeed);
  f.WriteInteger(sec, KEY_DISP_SPEED, m_DispenseDispSpeed);
  f.WriteInteger(sec, KEY_DISP_DELAY, m_DispDelay);
  f.WriteInteger(sec, KEY_DRIP_DELAY, m_DripDelay);
  f.WriteInteger(sec, KEY_PURGE_SUCK_SPEED, m_PurgeSuckSpeed);
  f.WriteInteger(sec, KEY_PURGE_DISP_SPEED, m_PurgeDispSpeed);
  f.WriteInteger(sec, KEY_PURGE_DRIP_DELAY, m_PurgeDripDelay);
  f.WriteInteger(sec, KEY_PURGE_DISP_DELAY, m_PurgeDispDelay);
  UpdateNoteOnSave(f, sec, IniValid());
}
