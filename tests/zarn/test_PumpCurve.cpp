// Pump curves (volume to steps and back, reading and saving the curve sections) and pumps
// (defaults, "General" fall-backs, validity, stroke command lines).
#include <gtest/gtest.h>

#include "DispenserComponents.h"
#include "Dispenser.h"
#include "IniFile.h"
#include "PumpCurve.h"
#include "common/TempDir.h"

namespace {

// Each pair is a step count and the volume in uL it dispenses. The curve is filled in memory
// through AddCurveValue only.
std::unique_ptr<TPumpCurve> Curve(std::initializer_list<std::pair<uint32_t, uint32_t>> points) {
  auto c = std::make_unique<TPumpCurve>(1, "");
  for (const auto& p : points) c->AddCurveValue(p.first, p.second);
  return c;
}

TEST(PumpCurve, StepsForVolume) {
  struct Case {
    std::initializer_list<std::pair<uint32_t, uint32_t>> points;
    double volume;
    double steps;
  };
  // With points at 1000 steps/6000 uL and 2000 steps/12500 uL (6.5 uL per step): 9000 uL gives
  // 1000 + 3000 / 6.5 = 1461.5, 20000 gives 1000 + 14000 / 6.5 = 3153.8, and 0 gives 1000 - 6000 /
  // 6.5 = 76.9. At 2 uL per step, 1000 uL would give 1000 - 2500 and is cut to 0. A single point
  // gives 6 uL per step, so 3000 / 6 = 500. In the tie case, the segment from 1000 to 2000 steps
  // (6 uL per step) gives 1000 + 3000 / 6 = 1500.
  const Case cases[] = {
      {{{1000, 6000}, {2000, 12500}}, 9000, 1461.538461538},   // inside the segment
      {{{1000, 6000}, {2000, 12500}}, 20000, 3153.846153846},  // extended above
      {{{1000, 6000}, {2000, 12500}}, 0, 76.923076923},        // extended below the first point
      {{{1000, 6000}, {2000, 8000}}, 1000, 0},                 // would be negative
      {{{1000, 6000}}, 3000, 500},                             // line through the origin
      {{{1000, 8000}, {2000, 6000}}, 7000, 0},                 // falling curve
      {{{1000, 6000}, {1000, 7000}}, 6500, 500},               // same steps: slope 1
      {{{2000, 12500}, {1000, 6000}, {3000, 18000}}, 9000, 1461.538461538},  // order of adding
      // Equal distance to two points: the one with fewer steps stays nearest.
      {{{1000, 6000}, {2000, 12000}, {3000, 15000}}, 9000, 1500},
  };
  for (const auto& c : cases) {
    auto curve = Curve(c.points);
    EXPECT_NEAR(curve->calcStep(c.volume), c.steps, 1e-6) << c.volume;
  }
}

TEST(PumpCurve, VolumeForSteps) {
  auto curve = Curve({{2000, 12500}, {1000, 6000}});
  // At 6.5 uL per step, 1500 steps give 6000 + 500 × 6.5 = 9250, and 3000 steps give 6000 + 2000 ×
  // 6.5 = 19000.
  EXPECT_NEAR(curve->calcVolume(1500), 9250, 1e-9);
  EXPECT_NEAR(curve->calcVolume(3000), 19000, 1e-9);
  EXPECT_EQ(curve->calcVolume(0), 0);  // -500 is cut off at 0
  // The conversion sorted the stored points.
  EXPECT_EQ(curve->Items(0)->Steps(), 1000u);
  auto single = Curve({{1000, 6000}});
  EXPECT_NEAR(single->calcVolume(500), 3000, 1e-9);
  // Round trip through a curve gives the volume back.
  auto three = Curve({{500, 3100}, {1000, 6000}, {2000, 12500}});
  EXPECT_NEAR(three->calcVolume(three->calcStep(4500)), 4500, 1e-6);
}

TEST(PumpCurve, EmptyCurveIsAnError) {
  TPumpCurve curve(3, "");
  EXPECT_FALSE(curve.Valid());
  EXPECT_THROW(curve.calcStep(100), EModelError);
  EXPECT_THROW(curve.calcVolume(100), EModelError);
}

TEST(PumpCurve, OrderPutsTheLargerStepCountFirst) {
  TPumpCurveValue a(100, 1), b(200, 2);
  TPumpCurve::Order(a, b);
  EXPECT_EQ(a.Steps(), 200u);
  EXPECT_EQ(b.Steps(), 100u);
}

// The file has no curve, so the conversion falls back to 6 uL per step within 0 to 10000 steps. So
// 60000 uL give 10000 steps, 90000 would give 15000 and are cut to 10000, and 20000 steps give
// only 60000 uL. Negative input gives 0.
TEST(ColorantConversion, FallBackWithoutCurve) {
  TTempDir dir;
  const std::string file = dir.File("d.ini");
  TTempDir::Write(file, "[colorant_1]\nCode=B\nName=Lamp Black\n");
  auto col = CreateIniBased<TColorant>(1, file);
  EXPECT_FALSE(col->PumpCurve()->Valid());
  EXPECT_EQ(col->StepsByVolume(60000), 10000);
  EXPECT_EQ(col->StepsByVolume(90000), 10000);
  EXPECT_EQ(col->StepsByVolume(600), 100);
  EXPECT_EQ(col->StepsByVolume(-5), 0);
  EXPECT_EQ(col->VolumeBySteps(5000), 30000);
  EXPECT_EQ(col->VolumeBySteps(20000), 60000);
  EXPECT_EQ(col->VolumeBySteps(-3), 0);
}

// Fixes the date text written on save and collects each log call as "type|source|message".
// TearDown passes empty functions to clear both hooks.
class CurveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = dir.File("d.ini");
    SetModelDateTextProvider([] { return std::string("12-12-2026"); });
    SetModelLogSink([this](int type, const std::string& src, const std::string& msg) {
      lines.push_back(std::to_string(type) + "|" + src + "|" + msg);
    });
  }
  void TearDown() override {
    SetModelDateTextProvider({});
    SetModelLogSink({});
  }
  TTempDir dir;
  std::string file;
  std::vector<std::string> lines;
};

TEST_F(CurveFileTest, ReadsPointsAndSkipsOtherKeys) {
  // Only numeric keys become points, so "updated" and "comment" are skipped. Items(0) is checked
  // before any conversion has sorted the points.
  TTempDir::Write(file, "[pumpcurve_2]\nupdated=01-02-2026\n2000=12500\n1000=6000\ncomment=x\n");
  auto c = CreateIniBased<TPumpCurve>(2, file);
  ASSERT_EQ(c->Count(), 2);
  EXPECT_EQ(c->Items(0)->Steps(), 2000u);
  EXPECT_EQ(c->Items(0)->Volume_uL(), 12500u);
  EXPECT_NEAR(c->calcStep(9000), 1461.538461538, 1e-6);
  // The second read clears the old points first, so the count stays 2 instead of 4, and nothing is
  // logged.
  c->ReadFromIni();  // a second read replaces the points
  EXPECT_EQ(c->Count(), 2);
  EXPECT_TRUE(lines.empty());
}

TEST_F(CurveFileTest, ALonePointIsNoCurve) {
  // A single point read from the file gives no valid curve, even though one point added in memory
  // does convert. A type 2 warning names the curve id.
  TTempDir::Write(file, "[pumpcurve_4]\n1000=6000\n");
  auto c = CreateIniBased<TPumpCurve>(4, file);
  EXPECT_FALSE(c->Valid());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "2|ReadFromIni|No pumpcurve (4) definition found. Define this pumpcurve in the ini file.");
  auto missing = CreateIniBased<TPumpCurve>(5, file);
  EXPECT_FALSE(missing->Valid());
}

TEST_F(CurveFileTest, VolumeThatIsNoNumberFails) {
  // A volume with a unit letter or a minus sign makes the whole read fail with EModelError.
  TTempDir::Write(file, "[pumpcurve_1]\nupdated=x\n1000=6000\n2000=12.5l\n");
  EXPECT_THROW(CreateIniBased<TPumpCurve>(1, file), EModelError);
  TTempDir::Write(file, "[pumpcurve_1]\nupdated=x\n1000=6000\n2000=-5\n");
  EXPECT_THROW(CreateIniBased<TPumpCurve>(1, file), EModelError);
}

TEST_F(CurveFileTest, SaveReplacesTheSectionWithDateAndPoints) {
  // Saving drops the section's old keys (1000 and 500) and writes "updated" with the provider's
  // text, then the points. The General and pump_1 sections are left as they were.
  TTempDir::Write(file, "[General]\nX=1\n[pumpcurve_1]\nupdated=old\n1000=6000\n500=1\n[pump_1]\nSUCK_SPEED=1\n");
  auto c = CreateIniBased<TPumpCurve>(1, file);
  c->Clear();
  c->AddCurveValue(1500, 9000);
  c->AddCurveValue(3000, 18100);
  c->SaveToIni();
  TMemIniFile f(file);
  EXPECT_EQ(f.ReadSection("pumpcurve_1"), (std::vector<std::string>{"updated", "1500", "3000"}));
  EXPECT_EQ(f.ReadString("pumpcurve_1", "updated", ""), "12-12-2026");
  EXPECT_EQ(f.ReadInteger("pumpcurve_1", "3000", 0), 18100);
  EXPECT_EQ(f.ReadInteger("pump_1", "SUCK_SPEED", 0), 1);
  auto back = CreateIniBased<TPumpCurve>(1, file);
  EXPECT_EQ(back->Count(), 2);
}

TEST_F(CurveFileTest, PumpReadsItsSectionAndGeneralFallBacks) {
  // pump_1 has all its own values except PURGE_DISP_DELAY. pump_2 lacks every purge key, and
  // pump_3 has only SUCK_SPEED.
  TTempDir::Write(file,
                  "[General]\nPURGE_SUCK_SPEED=3100\nPURGE_DISP_SPEED=2100\nPURGE_DISP_DELAY=7\nPURGE_DRIP_DELAY=8\n"
                  "[pump_1]\nSUCK_SPEED=2400\nDISP_SPEED=2600\nDISP_DELAY=1\nDRIP_DELAY=2\nPURGE_SUCK_SPEED=3000\n"
                  "PURGE_DISP_SPEED=2000\nPURGE_DRIP_DELAY=3\nMAX_STEPS=4800\nEXTRA_CLEAN=4\nNote=check me\n"
                  "[pump_2]\nSUCK_SPEED=2400\nDISP_SPEED=2600\nDISP_DELAY=1\nDRIP_DELAY=2\n"
                  "[pump_3]\nSUCK_SPEED=2400\nNote=old\n");
  auto p1 = CreateIniBased<TPump>(1, file);
  // Own purge speeds kept; purge delay missing: both purge delays from "General".
  EXPECT_EQ(p1->PurgeSuckSpeed(), 3000);
  EXPECT_EQ(p1->PurgeDispDelay(), 7);
  EXPECT_EQ(p1->PurgeDripDelay(), 8);
  EXPECT_EQ(p1->MaxSteps(), 4800);
  EXPECT_EQ(p1->ExtraClean(), 4);
  EXPECT_EQ(p1->PurgeSteps(), 0);
  EXPECT_TRUE(p1->IniValid());
  auto p2 = CreateIniBased<TPump>(2, file);
  // The missing purge speeds come from General, while MAX_STEPS and EXTRA_CLEAN default to -1 and
  // 0.
  EXPECT_EQ(p2->PurgeSuckSpeed(), 3100);
  EXPECT_EQ(p2->PurgeDispSpeed(), 2100);
  EXPECT_EQ(p2->MaxSteps(), -1);
  EXPECT_EQ(p2->ExtraClean(), 0);
  EXPECT_TRUE(p2->IniValid());
  auto p3 = CreateIniBased<TPump>(3, file);
  EXPECT_FALSE(p3->IniValid());
  TMemIniFile f(file);
  // A pump that reads as valid has its Note marker removed from the file, while the invalid pump_3
  // keeps its Note.
  EXPECT_FALSE(f.ValueExists("pump_1", "Note"));  // valid on reading: marker removed
  EXPECT_EQ(f.ReadString("pump_3", "Note", ""), "old");

  // Without purge delays in "General" they are 0.
  TTempDir::Write(file, "[pump_1]\nSUCK_SPEED=1\nDISP_SPEED=1\nDISP_DELAY=1\nDRIP_DELAY=1\n");
  auto p4 = CreateIniBased<TPump>(1, file);
  EXPECT_EQ(p4->PurgeDispDelay(), 0);
  EXPECT_EQ(p4->PurgeDripDelay(), 0);
  EXPECT_EQ(p4->PurgeSuckSpeed(), -1);
  EXPECT_FALSE(p4->IniValid());
}

TEST_F(CurveFileTest, PumpSaveWritesSpeedsAndDelaysAndTheMarker) {
  // Without speeds the pump is invalid, and saving an invalid pump writes the Note marker.
  TTempDir::Write(file, "[pump_1]\nSUCK_SPEED=2400\nMAX_STEPS=4800\nEXTRA_CLEAN=4\n");
  auto p = CreateIniBased<TPump>(1, file);
  EXPECT_FALSE(p->IniValid());
  p->SaveToIni();
  {
    TMemIniFile f(file);
    EXPECT_EQ(f.ReadString("pump_1", "Note", ""), "Changed by application");
  }
  // After SetDefaults the pump is valid, so saving removes the marker and writes speed 2500, purge
  // speeds 3000 and 2000, and purge delay 0. MAX_STEPS and EXTRA_CLEAN keep the file's 4800 and 4,
  // and SetDefaults gives 900 purge steps.
  p->SetDefaults();
  p->SetMaxSteps(1);  // hand-kept keys are not written
  EXPECT_TRUE(p->IniValid());
  p->SaveToIni();
  TMemIniFile f(file);
  EXPECT_FALSE(f.ValueExists("pump_1", "Note"));
  EXPECT_EQ(f.ReadInteger("pump_1", "SUCK_SPEED", 0), 2500);
  EXPECT_EQ(f.ReadInteger("pump_1", "PURGE_SUCK_SPEED", 0), 3000);
  EXPECT_EQ(f.ReadInteger("pump_1", "PURGE_DISP_SPEED", 0), 2000);
  EXPECT_EQ(f.ReadInteger("pump_1", "PURGE_DISP_DELAY", -5), 0);
  EXPECT_EQ(f.ReadInteger("pump_1", "MAX_STEPS", 0), 4800);
  EXPECT_EQ(f.ReadInteger("pump_1", "EXTRA_CLEAN", 0), 4);
  EXPECT_EQ(p->PurgeSteps(), 900);
}

TEST(Pump, StrokeCommandByUse) {
  TPump p(1, "");
  p.SetDefaults();
  p.SetDispenseSuckSpeed(2400);
  p.SetDispenseDispSpeed(2600);
  p.SetDispDelay(1);
  p.SetDripDelay(2);
  p.SetPurgeDispDelay(3);
  p.SetPurgeDripDelay(4);
  // After the leading field come the use (1 dispense, 0 recirculate, 2 purge), the step count, the
  // suck and dispense speeds, and two delays. Recirculating takes the default purge speeds with
  // the dispense delays, while purging takes the purge speeds and purge delays.
  EXPECT_EQ(StrokeCommand(p.DispenseStroke(UV_DISPENSE, 1500)), "16|1|1500|2400|2600|1|2");
  EXPECT_EQ(StrokeCommand(p.DispenseStroke(UV_RECIRCULATE, 1500)), "16|0|1500|3000|2000|1|2");
  EXPECT_EQ(StrokeCommand(p.DispenseStroke(UV_PURGE, 1500)), "16|2|1500|3000|2000|3|4");
  EXPECT_EQ(StrokeCommand(p.DispenseStroke(7, 1500)), "");
  // Step counts are rounded half to even, so 1234.5 becomes 1234 and 1235.5 becomes 1236.
  EXPECT_EQ(StrokeCommand(p.DispenseStroke(UV_DISPENSE, 1234.5)), "16|1|1234|2400|2600|1|2");
  EXPECT_EQ(StrokeCommand(p.DispenseStroke(UV_DISPENSE, 1235.5)), "16|1|1236|2400|2600|1|2");
  // A negative step count throws EModelError, while 5e9 steps or a negative purge drip delay throw
  // std::out_of_range. A negative dispense drip delay makes the pump invalid, which throws
  // EModelError.
  EXPECT_THROW(p.DispenseStroke(UV_DISPENSE, -1), EModelError);
  EXPECT_THROW(p.DispenseStroke(UV_DISPENSE, 5e9), std::out_of_range);
  p.SetPurgeDripDelay(-2);
  EXPECT_THROW(p.DispenseStroke(UV_PURGE, 10), std::out_of_range);
  p.SetDripDelay(-1);
  EXPECT_THROW(p.DispenseStroke(UV_DISPENSE, 10), EModelError);  // not valid
}

}  // namespace
