// Can names.
#include "uCanUtils.h"

#include <stdexcept>

void getCanNames(std::vector<std::string>* pStrings) {
  if (!pStrings) throw std::invalid_argument("pStrings parameters must be valid.");
  // Empty entries are skipped, so the four non-empty names are appended after whatever the list
  // already holds.
  for (const char* name : C_CAN_NAME_ARRAY)
    if (*name) pStrings->emplace_back(name);
}

std::string getCanNameByIndex(int Index) {
  // Indexes 4 and 5 pass this check and return an empty name.
  if (Index < 0 || Index >= C_MAX_CAN_NAMES) throw std::out_of_range("Invalid Canname Index");
  return C_CAN_NAME_ARRAY[static_cast<size_t>(Index)];
}
