// Decoding of the machine's feature word, machine type and sensor input names.
#include "uDispenserConfiguration.h"

#include "ORVANE_PRIVATE.h"
#include "ORVANE_PROTOCOL.h"

namespace {

// Inputs IN1..IN11 in list order.
constexpr int INPUT_BITS[SENSOR_INPUT_COUNT] = {SENSOR_BIT_IN1, SENSOR_BIT_IN2, SENSOR_BIT_IN3, SENSOR_BIT_IN4,
                                                SENSOR_BIT_IN5, SENSOR_BIT_IN6, SENSOR_BIT_IN7, SENSOR_BIT_IN8,
                                                SENSOR_BIT_IN9, SENSOR_BIT_IN10, SENSOR_BIT_IN11};

// Names by list index for QS standard, QS with position control and QP machines.
const char* const NAMES_QS_STD[SENSOR_INPUT_COUNT] = {
    "pump home [INV]", "-", "-", "valve mid (left side)", "valve not end (right side)", "table locked",
    "-", "-", "-", "-", "can present [INV]"};
const char* const NAMES_QS_PCS[SENSOR_INPUT_COUNT] = {
    "pump home [INV]", "table left", "dispense button", "valve mid (left side)", "valve not end (right side)",
    "table home", "table index [INV]", "-", "-", "-", "can present [INV]"};
const char* const NAMES_QP[SENSOR_INPUT_COUNT] = {
    "pump home [INV]", "-", "-", "valve mid (left side)", "valve not end (right side)", "table index [INV]",
    "table home [INV]", "excenter home", "excenter start (obsolete)", "WSB scale", "can present [INV]"};
const char* const NAMES_QA[SENSOR_INPUT_COUNT] = {
    "pump home [INV]", "stirrer not home outer", "stirrer not home inner", "valve mid (left side)",
    "valve not end (right side)", nullptr /* depends on the canister count */, "table home [INV]", "lift home",
    "lift up button", "lift down button", "can present [INV]"};
constexpr int QA_INDEX_INPUT = 5;

std::unique_ptr<TDispenserConfiguration> g_DispenserConfig;

}  // namespace

// Rebuilds the list from scratch as IN1..IN11. Each sensor's mask is 1u shifted by its bit number,
// so a bit number of 4 gives mask 16. Any names set earlier by Refill are lost.
void TSensors::Prefill() {
  Clear();
  for (int i = 0; i < SENSOR_INPUT_COUNT; ++i)
    Add(std::make_unique<TSensor>("sensor " + std::to_string(i + 1), 1u << INPUT_BITS[i], INPUT_BITS[i]));
}

// Returns nullptr for any index outside 0..Count()-1 instead of throwing, so callers must check
// the result.
TSensor* TSensors::getItem(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return m_List[size_t(index)].get();
}

// Leaves the list untouched for dtUnknown. Otherwise it first makes sure all eleven entries exist,
// then overwrites each name from the type's table. CanisterCount must already be set: a later
// change to it only shows after the next Refill.
void TSensors::Refill(TDispenserType type) {
  const char* const* names = nullptr;
  switch (type) {
    case dtQA: names = NAMES_QA; break;
    case dtQS_Std: names = NAMES_QS_STD; break;
    case dtQS_PCS: names = NAMES_QS_PCS; break;
    case dtQP: names = NAMES_QP; break;
    case dtUnknown: return;
  }
  if (Count() != SENSOR_INPUT_COUNT) Prefill();
  for (int i = 0; i < SENSOR_INPUT_COUNT; ++i) {
    if (names[i]) {
      m_List[size_t(i)]->FName = names[i];
    } else if (i == QA_INDEX_INPUT) {
      m_List[size_t(i)]->FName = CanisterCount > QA_INVERTED_INDEX_CANISTERS ? "table index [INV]" : "table index";
    }
  }
}

// The sensor list starts prefilled with "sensor 1".."sensor 11" and type dtUnknown until
// setFeatures is called.
TDispenserConfiguration::TDispenserConfiguration() : FSensorList(std::make_unique<TSensors>()) {}

// Order matters here: every flag must be decoded before DefineDispenserType reads them, and the
// type must be known before Refill picks the sensor names. The word is read as unsigned so a set
// top bit tests like any other mask.
void TDispenserConfiguration::setFeatures(int32_t value) {
  FFeatures = value;
  const uint32_t word = uint32_t(value);
  FNoTableMotor = word & FEATURES_MASK_NO_TABLE_CONTROL;
  FNoCleaningBrush = word & FEATURES_MASK_NO_CLEANING_BRUSH;
  FNoStirringMotors = word & FEATURES_MASK_NO_STIRRING_MOTORS;
  FOneStirringMotor = word & FEATURES_MASK_ONE_STIRRING_MOTOR;
  FNoCanSensor = word & FEATURES_MASK_NO_CAN_SENSOR;
  FPositonControlSystem = word & FEATURES_MASK_TABLE_POSITION;
  FPositionControl = FPositonControlSystem;
  FCheckValve = word & FEATURES_MASK_CHECK_VALVES;
  FEmergengyStop = word & FEATURES_MASK_STOP_SAFETY_SWITCH;
  FExcenter = word & FEATURES_MASK_EXCENTER;
  FActivateDebugging = word & FEATURES_MASK_DEBUG;
  DefineDispenserType();
  FSensorList->Refill(FDispenserType);
}

// A type is chosen only when all five flags match one row exactly. Brush, can sensor, check valve,
// emergency stop and debug flags play no part. For example, a table motor with two stirring
// motors, no position control and no excenter gives dtQA. Any other combination, such as a table
// motor plus position control, gives dtUnknown.
void TDispenserConfiguration::DefineDispenserType() {
  const bool tableMotor = !FNoTableMotor;
  auto is = [&](bool table, bool noStir, bool oneStir, bool pcs, bool excenter) {
    return tableMotor == table && FNoStirringMotors == noStir && FOneStirringMotor == oneStir &&
           FPositonControlSystem == pcs && FExcenter == excenter;
  };
  if (is(true, false, false, false, false))
    FDispenserType = dtQA;
  else if (is(false, false, true, false, false))
    FDispenserType = dtQS_Std;
  else if (is(false, false, true, true, false))
    FDispenserType = dtQS_PCS;
  else if (is(true, true, false, false, true))
    FDispenserType = dtQP;
  else
    FDispenserType = dtUnknown;
}

// Creates the object on first call and returns the same one afterwards until
// DestroyDispenserConfigInstance resets it.
TDispenserConfiguration& gDispenserConfig() {
  if (!g_DispenserConfig) g_DispenserConfig = std::make_unique<TDispenserConfiguration>();
  return *g_DispenserConfig;
}

// After this, the next gDispenserConfig call builds a fresh object with default flags and
// dtUnknown.
void DestroyDispenserConfigInstance() { g_DispenserConfig.reset(); }
