// The fixed list of can names an operator can choose for the current can.
#pragma once

#include <array>
#include <string>
#include <vector>

inline constexpr int C_MAX_CAN_NAMES = 6;
inline constexpr std::array<const char*, C_MAX_CAN_NAMES> C_CAN_NAME_ARRAY = {"can", "cup", "bucket", "container", "",
                                                                           ""};

// Fills the list with the non-empty names in order; a missing list is a programming error.
void getCanNames(std::vector<std::string>* pStrings);
// The name at 0..C_MAX_CAN_NAMES-1 ("Invalid Canname Index" outside).
std::string getCanNameByIndex(int Index);
