// Test helper: which family of interface exception a call raised, and its code.
#pragma once

#include <string>
#include <utility>

#include "InterfaceCodes.h"

// Runs f and answers the family ("Abort", "Command", "NotStop", "Config", "Interface") and the
// interface code of the exception it raised; {"none", 0} when it raised none.
template <typename F>
std::pair<std::string, int> Outcome(F&& f) {
  try {
    f();
  } catch (const EDispenserAbort& e) {
    return {"Abort", e.ErrorCode()};
  } catch (const EDispenserCommand& e) {
    return {"Command", e.ErrorCode()};
  } catch (const EDispenserNotStopCommand& e) {
    return {"NotStop", e.ErrorCode()};
  } catch (const EDispenserConfig& e) {
    return {"Config", e.ErrorCode()};
  } catch (const EZarnInterface& e) {
    return {"Interface", e.ErrorCode()};
  }
  return {"none", 0};
}
