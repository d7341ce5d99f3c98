// Text command lines of the manager (see QivStringProtocol.h).
#include "QivStringProtocol.h"

#include <initializer_list>

#include "ORVANE_PROTOCOL.h"

namespace {

// "<cmd>|<arg>|<arg>..." with every field as an unsigned decimal.
std::string Line(uint32_t nCommand, std::initializer_list<uint32_t> args = {}) {
  std::string s = std::to_string(nCommand);
  for (uint32_t a : args) {
    s += ASCII_SEPARATOR;
    s += std::to_string(a);
  }
  return s;
}

}  // namespace

// A byte argument is widened to uint32_t by the braced list, so it goes out as a decimal number
// 0..255 and never as a raw character.
std::string TStringProtocol::Reset(uint8_t nType) const { return Line(CMD_RESET, {nType}); }

// With an empty argument list the line is the bare command number, with no trailing separator.
std::string TStringProtocol::GetStatus() const { return Line(CMD_GET_STATUS); }

std::string TStringProtocol::getParameter(uint32_t nParameter, uint32_t nIndex) const {
  return Line(CMD_GET_PARAMETER, {nParameter, nIndex});
}

std::string TStringProtocol::DisableAutotask(uint8_t nType) const {
  return Line(CMD_DISABLE_AUTOTASKS, {nType});
}

std::string TStringProtocol::MoveAbsolute(uint32_t nId, uint8_t nDirection, uint8_t nType,
                                          uint32_t nTimes) const {
  // The wire order is not the parameter order: direction first, then nId, nType and nTimes.
  return Line(CMD_MOVE_ABSOLUTE, {nDirection, nId, nType, nTimes});
}

std::string TStringProtocol::GetInfo(uint8_t nType) const { return Line(CMD_GET_INFO, {nType}); }

std::string TStringProtocol::TriggerStirring(uint32_t nCanister, uint32_t nSpeed,
                                             uint32_t nTime) const {
  return Line(CMD_TRIGGER_STIRRING, {nCanister, nSpeed, nTime});
}

std::string TStringProtocol::TriggerCleaning(uint32_t nTime) const {
  return Line(CMD_TRIGGER_CLEANING, {nTime});
}

std::string TStringProtocol::getAutotaskState() const { return Line(CMD_GET_AUTOTASK_STATE); }

std::string TStringProtocol::MoveValve(uint8_t nStatus) const {
  return Line(CMD_MOVE_VALVE, {nStatus});
}

std::string TStringProtocol::BeforeDispense() const { return Line(CMD_BEFORE_DISPENSE); }

std::string TStringProtocol::AfterDispense() const { return Line(CMD_AFTER_DISPENSE); }

std::string TStringProtocol::DispenseStroke(uint8_t nUseValve, uint32_t nSteps,
                                            uint32_t nSuckSpeed, uint32_t nDispSpeed,
                                            uint32_t nDispDelay, uint32_t nDripDelay) const {
  // All six values go out in parameter order, so the controller reads the valve flag first and the
  // drip delay last.
  return Line(CMD_DISPENSE_STROKE,
              {nUseValve, nSteps, nSuckSpeed, nDispSpeed, nDispDelay, nDripDelay});
}

std::string TStringProtocol::ScaleTare() const { return Line(CMD_SCALE_TARE); }

std::string TStringProtocol::ScaleWeigh(uint32_t nMode) const {
  return Line(CMD_SCALE_WEIGH, {nMode});
}

std::string TStringProtocol::Acknowledge(uint8_t nValue) const {
  return Line(CMD_ACKNOWLEDGE, {nValue});
}

// The function-local static is built on the first call, with thread-safe initialisation by the
// language, and every caller shares that one object; the builder holds no state, so sharing it
// needs no locking.
TStringProtocol& gStrProt() {
  static TStringProtocol instance;
  return instance;
}
