// Builders of the text command lines that the manager hands to the device library's Execute.
#pragma once

#include <cstdint>
#include <string>

// One line per request: the command number followed by its arguments, each after a "|",
// every number in unsigned decimal. Byte arguments are 0..255; the others are 32-bit
// values written unsigned (a -1 goes out as 4294967295, as the controller reads it).
class TStringProtocol {
 public:
  std::string Reset(uint8_t nType) const;
  std::string GetStatus() const;
  std::string getParameter(uint32_t nParameter, uint32_t nIndex) const;
  std::string DisableAutotask(uint8_t nType) const;
  // The direction goes out before the canister number.
  std::string MoveAbsolute(uint32_t nId, uint8_t nDirection, uint8_t nType, uint32_t nTimes) const;
  std::string GetInfo(uint8_t nType) const;
  std::string TriggerStirring(uint32_t nCanister, uint32_t nSpeed, uint32_t nTime) const;
  std::string TriggerCleaning(uint32_t nTime) const;
  std::string getAutotaskState() const;
  std::string MoveValve(uint8_t nStatus) const;
  std::string BeforeDispense() const;
  std::string AfterDispense() const;
  std::string DispenseStroke(uint8_t nUseValve, uint32_t nSteps, uint32_t nSuckSpeed,
                             uint32_t nDispSpeed, uint32_t nDispDelay, uint32_t nDripDelay) const;
  std::string ScaleTare() const;
  std::string ScaleWeigh(uint32_t nMode) const;
  std::string Acknowledge(uint8_t nValue) const;
};

// The process-wide builder, created on first use and released when the program ends.
TStringProtocol& gStrProt();
