/*
 * Turns a flooding mode's name into its position in the name table, so the order of the table is
 * the numbering itself.
 */
#include "algpak_zarnlib/Frame/FloodingModes.h"

#include <string>

namespace zarn {

const char* const c_szFloodingModeNames[4] = {"Normal", "NoOfVoxel", "MinGreyValue", "MinDepth"};

std::int32_t FloodingModeFromName(const char* name) {
    if (name == nullptr) return -1;
    const std::string text(name);
    for (std::int32_t mode = 0; mode < 4; ++mode)
        if (text == c_szFloodingModeNames[mode]) return mode;
    return -1;
}

}  // namespace zarn
