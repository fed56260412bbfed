// Names of the library's neighbourhood ids.
//
// A 2-D and a 3-D numbering, both 0 to 11: the base connectivity at 0, 3, 6
// and 9 (2-D 4, 6.1, 6.2, 8; 3-D 6, 14.1, 14.2, 26), its forward half at
// base + 1 and its backward half at base + 2. The offset tables are in
// Utils/NeighborhoodTables.h.
#pragma once

#include <cstdint>

namespace Xelo {

// "4-neighborhood", "4-neighborhood forward", ...; "unknown 2d neighborhood
// id" for any id outside 0 to 11.
const char* Neighborhood2dIdToString(std::int32_t id);
// "6-neighborhood", ...; "unknown 3d neighborhood id" outside 0 to 11.
const char* Neighborhood3dIdToString(std::int32_t id);
// True for 0 to 11.
bool IsValidNeighborhoodId(std::int32_t id);

}  // namespace Xelo
