/*
 * Maps neighbourhood ids to display names through two tables of twelve that share one range check;
 * an id outside them gives a fixed text, so callers can print the result without a null test.
 */
#include "Xelo/Utils/Neighborhood.h"

namespace Xelo {

namespace {

// The index is 3 * connectivity + half, with half 0 for the full set, 1 for forward and 2 for
// backward: id 7 = 3 * 2 + 1 is "6.2-neighborhood forward".
const char* const c_aNames2d[12] = {
    "4-neighborhood",   "4-neighborhood forward",   "4-neighborhood backward",
    "6.1-neighborhood", "6.1-neighborhood forward", "6.1-neighborhood backward",
    "6.2-neighborhood", "6.2-neighborhood forward", "6.2-neighborhood backward",
    "8-neighborhood",   "8-neighborhood forward",   "8-neighborhood backward"};

const char* const c_aNames3d[12] = {
    "6-neighborhood",    "6-neighborhood forward",    "6-neighborhood backward",
    "14.1-neighborhood", "14.1-neighborhood forward", "14.1-neighborhood backward",
    "14.2-neighborhood", "14.2-neighborhood forward", "14.2-neighborhood backward",
    "26-neighborhood",   "26-neighborhood forward",   "26-neighborhood backward"};

}  // namespace

bool IsValidNeighborhoodId(std::int32_t id) { return id >= 0 && id <= 11; }

const char* Neighborhood2dIdToString(std::int32_t id) {
    return IsValidNeighborhoodId(id) ? c_aNames2d[id] : "unknown 2d neighborhood id";
}

const char* Neighborhood3dIdToString(std::int32_t id) {
    return IsValidNeighborhoodId(id) ? c_aNames3d[id] : "unknown 3d neighborhood id";
}

}  // namespace Xelo
