// The machine's feature word (PAR_MACHINE_FEATURES) decoded into named features, the machine
// type derived from them, and the names of the controller's eleven sensor inputs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TDispenserType { dtUnknown = 0, dtQA = 1, dtQS_Std = 2, dtQS_PCS = 3, dtQP = 4 };

constexpr int SENSOR_INPUT_COUNT = 11;
// Above this many canisters a QA table reports its index input inverted.
constexpr int QA_INVERTED_INDEX_CANISTERS = 18;

class TSensor {
 public:
  TSensor(std::string name, uint32_t mask, int bit) : FName(std::move(name)), FMask(mask), FBit(bit) {}
  std::string FName;  // display name
  uint32_t FMask;     // its bit in the sensor word
  int FBit;           // bit number; also its index in PAR_SENSOR_INVERT
  const std::string& Name() const { return FName; }
  uint32_t Mask() const { return FMask; }
  int Bit() const { return FBit; }
};

class TSensors {
 public:
  TSensors() { Prefill(); }
  // The eleven inputs IN1..IN11 with their initial names "sensor 1".."sensor 11".
  void Prefill();
  // Names the inputs for a machine type; dtUnknown leaves the names as they are.
  void Refill(TDispenserType type);
  void Add(std::unique_ptr<TSensor> sensor) { m_List.push_back(std::move(sensor)); }
  void Clear() { m_List.clear(); }
  int Count() const { return int(m_List.size()); }
  TSensor* getItem(int index) const;
  TSensor* operator[](int index) const { return getItem(index); }

  int CanisterCount = 0;  // set from PAR_CANISTER_COUNT

 private:
  std::vector<std::unique_ptr<TSensor>> m_List;
};

class TDispenserConfiguration {
 public:
  TDispenserConfiguration();

  // Stores the word, decodes every feature, derives the type and renames the sensors.
  void setFeatures(int32_t value);
  int32_t Features() const { return FFeatures; }
  void DefineDispenserType();

  bool NoTableMotor() const { return FNoTableMotor; }
  bool NoCleaningBrush() const { return FNoCleaningBrush; }
  bool NoStirringMotors() const { return FNoStirringMotors; }
  bool OneStirringMotor() const { return FOneStirringMotor; }
  bool NoCanSensor() const { return FNoCanSensor; }
  bool PositonControlSystem() const { return FPositonControlSystem; }
  bool PositionControl() const { return FPositionControl; }
  bool CheckValve() const { return FCheckValve; }
  bool EmergengyStop() const { return FEmergengyStop; }
  bool Excenter() const { return FExcenter; }
  bool ActivateDebugging() const { return FActivateDebugging; }
  TDispenserType DispenserType() const { return FDispenserType; }
  bool IncludeIndexWithSensorName() const { return FIncludeIndexWithSensorName; }
  void setIncludeIndexWithSensorName(bool value) { FIncludeIndexWithSensorName = value; }
  TSensors& Sensors() { return *FSensorList; }
  const TSensors& Sensors() const { return *FSensorList; }

 private:
  int32_t FFeatures = 0;
  bool FNoTableMotor = false;
  bool FNoCleaningBrush = false;
  bool FNoStirringMotors = false;
  bool FOneStirringMotor = false;
  bool FNoCanSensor = false;
  bool FPositonControlSystem = false;
  bool FPositionControl = false;
  bool FCheckValve = false;
  bool FEmergengyStop = false;
  bool FExcenter = false;
  bool FActivateDebugging = false;
  TDispenserType FDispenserType = dtUnknown;
  bool FIncludeIndexWithSensorName = true;
  std::unique_ptr<TSensors> FSensorList;
};

// The device library's process-wide configuration object, created on first use.
TDispenserConfiguration& gDispenserConfig();
void DestroyDispenserConfigInstance();
