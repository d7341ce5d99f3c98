// Feature word decoding, machine type and sensor names.
#include <gtest/gtest.h>

#include "ORVANE_PRIVATE.h"
#include "uDispenserConfiguration.h"

namespace {

// Walks the sensor list from index 0 to Count()-1 and collects each Name() in order, so a whole
// name table can be checked with one vector comparison.
std::vector<std::string> Names(const TDispenserConfiguration& c) {
  std::vector<std::string> names;
  for (int i = 0; i < c.Sensors().Count(); ++i) names.push_back(c.Sensors().getItem(i)->Name());
  return names;
}

}  // namespace

// A default-built configuration has an unknown type and shows the index in sensor names. It holds
// 11 sensors named "sensor 1" to "sensor 11", and one index past the end gives a null pointer.
TEST(DispenserConfiguration, StartsWithElevenNumberedInputs) {
  TDispenserConfiguration c;
  EXPECT_EQ(c.DispenserType(), dtUnknown);
  EXPECT_TRUE(c.IncludeIndexWithSensorName());
  ASSERT_EQ(c.Sensors().Count(), 11);
  // The masks are listed in sensor order, not bit order. Each one must equal 1 << Bit(), so index
  // 0 with mask 8 sits on bit 3 and the last sensor, with mask 1, sits on bit 0.
  const uint32_t masks[] = {8, 128, 64, 32, 16, 4, 2, 512, 1024, 2048, 1};
  for (int i = 0; i < 11; ++i) {
    const TSensor* s = c.Sensors().getItem(i);
    EXPECT_EQ(s->Name(), "sensor " + std::to_string(i + 1));
    EXPECT_EQ(s->Mask(), masks[i]);
    EXPECT_EQ(s->Mask(), 1u << s->Bit());
  }
  EXPECT_EQ(c.Sensors().getItem(11), nullptr);
}

TEST(DispenserConfiguration, MachineTypeFromFeatures) {
  struct TCase {
    uint32_t word;
    TDispenserType type;
  };
  // The type follows the whole word, not single bits. For example, 8+1 gives dtQS_Std and the same
  // bits plus 65536 give dtQS_PCS. Adding bit 0 to the dtQP word (1<<30)+4 gives dtUnknown, and
  // bit 0 alone or the one-stirring-motor mask alone also gives dtUnknown.
  for (const TCase& t : {TCase{0, dtQA}, TCase{65536 + 8 + 1, dtQS_PCS}, TCase{8 + 1, dtQS_Std},
                         TCase{(1u << 30) + 4, dtQP}, TCase{(1u << 30) + 4 + 1, dtUnknown},
                         TCase{FEATURES_MASK_NO_CLEANING_BRUSH | FEATURES_MASK_CAN_LIFT, dtQA},
                         TCase{FEATURES_MASK_ONE_STIRRING_MOTOR, dtUnknown}, TCase{1, dtUnknown}}) {
    TDispenserConfiguration c;
    c.setFeatures(int32_t(t.word));
    EXPECT_EQ(c.DispenserType(), t.type) << t.word;
    EXPECT_EQ(uint32_t(c.Features()), t.word);
  }
}

TEST(DispenserConfiguration, DecodesEveryFeatureBit) {
  TDispenserConfiguration c;
  c.setFeatures(int32_t(FEATURES_MASK_NO_CLEANING_BRUSH | FEATURES_MASK_NO_CAN_SENSOR | FEATURES_MASK_TABLE_POSITION |
                        FEATURES_MASK_CHECK_VALVES | FEATURES_MASK_STOP_SAFETY_SWITCH | FEATURES_MASK_DEBUG));
  EXPECT_FALSE(c.NoTableMotor());
  EXPECT_TRUE(c.NoCleaningBrush());
  EXPECT_FALSE(c.NoStirringMotors());
  EXPECT_FALSE(c.OneStirringMotor());
  EXPECT_TRUE(c.NoCanSensor());
  // Both PositonControlSystem and PositionControl report true here, although only the
  // table-position mask was set for them.
  EXPECT_TRUE(c.PositonControlSystem());
  EXPECT_TRUE(c.PositionControl());
  EXPECT_TRUE(c.CheckValve());
  EXPECT_TRUE(c.EmergengyStop());
  EXPECT_FALSE(c.Excenter());
  EXPECT_TRUE(c.ActivateDebugging());  // the word is negative
  EXPECT_LT(c.Features(), 0);
  // Setting zero must clear the flags that were set before. The single OR expectation fails if any
  // one of the four survives.
  c.setFeatures(0);
  EXPECT_FALSE(c.ActivateDebugging() || c.CheckValve() || c.PositionControl() || c.NoCanSensor());
}

TEST(DispenserConfiguration, SensorNamesByType) {
  TDispenserConfiguration c;
  // The table-index name depends on CanisterCount, and names are chosen when features are applied,
  // so setFeatures(0) is called again after each count change. With 24 canisters index 5 is "table
  // index [INV]", while 16 and 18 give "table index".
  c.Sensors().CanisterCount = 24;
  c.setFeatures(0);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"pump home [INV]", "stirrer not home outer", "stirrer not home inner",
                                                "valve mid (left side)", "valve not end (right side)",
                                                "table index [INV]", "table home [INV]", "lift home", "lift up button",
                                                "lift down button", "can present [INV]"}));
  c.Sensors().CanisterCount = 16;
  c.setFeatures(0);
  EXPECT_EQ(c.Sensors().getItem(5)->Name(), "table index");
  c.Sensors().CanisterCount = 18;
  c.setFeatures(0);
  EXPECT_EQ(c.Sensors().getItem(5)->Name(), "table index");

  // Each known type swaps in its own names, with "-" for inputs that type does not use. Inputs 0,
  // 3, 4 and 10 keep the same names for every type shown here.
  c.setFeatures(65536 + 8 + 1);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"pump home [INV]", "table left", "dispense button",
                                                "valve mid (left side)", "valve not end (right side)", "table home",
                                                "table index [INV]", "-", "-", "-", "can present [INV]"}));
  c.setFeatures(8 + 1);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"pump home [INV]", "-", "-", "valve mid (left side)",
                                                "valve not end (right side)", "table locked", "-", "-", "-", "-",
                                                "can present [INV]"}));
  c.setFeatures((1 << 30) + 4);
  const std::vector<std::string> qp = {"pump home [INV]", "-", "-", "valve mid (left side)",
                                       "valve not end (right side)", "table index [INV]", "table home [INV]",
                                       "excenter home", "excenter start (obsolete)", "WSB scale", "can present [INV]"};
  EXPECT_EQ(Names(c), qp);
  // An unknown combination keeps the previous names.
  c.setFeatures((1 << 30) + 4 + 1);
  EXPECT_EQ(c.DispenserType(), dtUnknown);
  EXPECT_EQ(Names(c), qp);
  // Masks and bits never change with the names.
  EXPECT_EQ(c.Sensors().getItem(10)->Mask(), 1u);
}

TEST(DispenserConfiguration, ProcessWideObject) {
  // gDispenserConfig() returns one shared object, so a change through one reference is seen by
  // every caller. After DestroyDispenserConfigInstance the next call gives a fresh dtUnknown
  // object. The final destroy leaves no changed global behind for later tests.
  TDispenserConfiguration& a = gDispenserConfig();
  a.setFeatures(8 + 1);
  EXPECT_EQ(&a, &gDispenserConfig());
  EXPECT_EQ(gDispenserConfig().DispenserType(), dtQS_Std);
  DestroyDispenserConfigInstance();
  EXPECT_EQ(gDispenserConfig().DispenserType(), dtUnknown);
  DestroyDispenserConfigInstance();
}
