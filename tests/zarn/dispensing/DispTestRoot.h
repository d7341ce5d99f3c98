// Scratch installation root of the dispensing tests ("" restores the program's own).
#pragma once

#include <string>

void SetDispTestRoot(const std::string& sRoot);
