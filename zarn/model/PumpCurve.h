// Pumps and their calibration curves: the motion settings of a canister's pump and the
// measured points that turn a wanted volume into motor steps and back.
#pragma once

#include <cstdint>
#include <string>

#include "IniBasedBaseClasses.h"
#include "ORVANE_PROTOCOL.h"

// Pump curve sections: "pumpcurve_%d", one key per point (steps = volume in uL) and "updated".
inline constexpr const char* SEC_PUMPCURVE_FMT = "pumpcurve_%d";
inline constexpr const char* KEY_PUMPCURVE_UPDATED = "updated";
// Pump sections "pump_%d" and the purge fall-backs in "General" of the dispenser file.
inline constexpr const char* SEC_PUMP_FMT = "pump_%d";
inline constexpr const char* SEC_DISPENSER_GENERAL = "General";
inline constexpr const char* KEY_SUCK_SPEED = "SUCK_SPEED";
inline constexpr const char* KEY_DISP_SPEED = "DISP_SPEED";
inline constexpr const char* KEY_DISP_DELAY = "DISP_DELAY";
inline constexpr const char* KEY_DRIP_DELAY = "DRIP_DELAY";
inline constexpr const char* KEY_PURGE_SUCK_SPEED = "PURGE_SUCK_SPEED";
inline constexpr const char* KEY_PURGE_DISP_SPEED = "PURGE_DISP_SPEED";
inline constexpr const char* KEY_PURGE_DRIP_DELAY = "PURGE_DRIP_DELAY";
inline constexpr const char* KEY_PURGE_DISP_DELAY = "PURGE_DISP_DELAY";
inline constexpr const char* KEY_MAX_STEPS = "MAX_STEPS";
inline constexpr const char* KEY_EXTRA_CLEAN = "EXTRA_CLEAN";

// "pump_3", "canister_12": a section name with the canister number.
std::string SectionName(const char* fmt, int nId);

// One measured point of a pump curve.
class TPumpCurveValue {
 public:
  TPumpCurveValue() = default;
  TPumpCurveValue(uint32_t nSteps, uint32_t nVolume_uL) : m_Steps(nSteps), m_Volume_uL(nVolume_uL) {}
  static TPumpCurveValue createByParam(uint32_t nSteps, uint32_t nVolume_uL) { return {nSteps, nVolume_uL}; }

  uint32_t Steps() const { return m_Steps; }
  void SetSteps(uint32_t v) { m_Steps = v; }
  uint32_t Volume_uL() const { return m_Volume_uL; }
  void SetVolume_uL(uint32_t v) { m_Volume_uL = v; }

 private:
  uint32_t m_Steps = 0;
  uint32_t m_Volume_uL = 0;
};

// The calibration curve of one canister's pump: linear between measured points, the nearest
// segment extended beyond them, never below 0. FId is the canister number.
class TPumpCurve : public TIniBasedListItemBaseClass<TPumpCurveValue> {
 public:
  TPumpCurve(int nId, std::string sIniFileName);

  void AddCurveValue(uint32_t nSteps, uint32_t nVolume);
  TPumpCurveValue* Items(int Index) const { return GetItem(Index); }
  bool Valid() const { return Count() > 0; }

  // Steps for a volume and volume for a step count. Both sort the points by steps.
  double calcStep(double nVolume_uL);
  double calcVolume(double nSteps);
  // Swaps the two points so that the first has the larger step count.
  static void Order(TPumpCurveValue& a, TPumpCurveValue& b);

  void SaveIniItems(TIniFile& f) override;
  void ReadIniItems(TIniFile& f) override;

 private:
  void SortOnSteps();
  // The two points nearest to the target, on the volume axis (byVolume) or the steps axis.
  void NearestPair(double target, bool byVolume, TPumpCurveValue& p1, TPumpCurveValue& p2) const;
};

// One pump stroke as the controller takes it: the valve use, the steps and the pump's speeds and
// delays for that use. Not valid for a valve use the pump has no settings for. The facade turns
// it into the command line for the device library.
struct TPumpStroke {
  bool Valid = false;
  uint8_t UseValve = 0;
  uint32_t Steps = 0;
  uint32_t SuckSpeed = 0;
  uint32_t DispSpeed = 0;
  uint32_t DispDelay = 0;
  uint32_t DripDelay = 0;
};

// Motion settings of one canister's pump, passed to the controller unchanged; -1 = not set.
class TPump : public TIniBasedBaseClass {
 public:
  TPump(int nId, std::string sIniFileName);

  int DispenseSuckSpeed() const { return m_DispenseSuckSpeed; }
  void SetDispenseSuckSpeed(int v) { m_DispenseSuckSpeed = v; }
  int DispenseDispSpeed() const { return m_DispenseDispSpeed; }
  void SetDispenseDispSpeed(int v) { m_DispenseDispSpeed = v; }
  int DispDelay() const { return m_DispDelay; }
  void SetDispDelay(int v) { m_DispDelay = v; }
  int DripDelay() const { return m_DripDelay; }
  void SetDripDelay(int v) { m_DripDelay = v; }
  int PurgeSuckSpeed() const { return m_PurgeSuckSpeed; }
  void SetPurgeSuckSpeed(int v) { m_PurgeSuckSpeed = v; }
  int PurgeDispSpeed() const { return m_PurgeDispSpeed; }
  void SetPurgeDispSpeed(int v) { m_PurgeDispSpeed = v; }
  int PurgeDripDelay() const { return m_PurgeDripDelay; }
  void SetPurgeDripDelay(int v) { m_PurgeDripDelay = v; }
  int PurgeDispDelay() const { return m_PurgeDispDelay; }
  void SetPurgeDispDelay(int v) { m_PurgeDispDelay = v; }
  int PurgeSteps() const { return m_PurgeSteps; }
  void SetPurgeSteps(int v) { m_PurgeSteps = v; }
  double MaxSteps() const { return m_MaxSteps; }
  void SetMaxSteps(double v) { m_MaxSteps = v; }
  int ExtraClean() const { return m_ExtraClean; }
  void SetExtraClean(int v) { m_ExtraClean = v; }

  bool IniValid() const;
  // Defaults of a pump that the file leaves unusable; MaxSteps and ExtraClean stay.
  void SetDefaults();
  void Assign(const TPump& Source);
  // The stroke for one valve use (steps rounded half to even); not valid for an unknown use.
  TPumpStroke DispenseStroke(int use, double nSteps) const;

  void SaveIniItems(TIniFile& f) override;
  void ReadIniItems(TIniFile& f) override;

 private:
  int m_DispenseSuckSpeed = -1;
  int m_DispenseDispSpeed = -1;
  int m_DispDelay = -1;
  int m_DripDelay = -1;
  int m_PurgeSuckSpeed = -1;
  int m_PurgeDispSpeed = -1;
  int m_PurgeDripDelay = -1;
  int m_PurgeDispDelay = -1;
  int m_PurgeSteps = 0;
  double m_MaxSteps = -1;
  int m_ExtraClean = 0;
};
