// The names of the watershed's flooding modes and their numbers:
//   0 "Normal", 1 "NoOfVoxel", 2 "MinGreyValue", 3 "MinDepth".
#pragma once

#include <cstdint>

namespace zarn {

extern const char* const c_szFloodingModeNames[4];

// The mode number of the name (whole text, case-sensitive), -1 for any other
// text, also for a null one.
std::int32_t FloodingModeFromName(const char* name);

}  // namespace zarn
