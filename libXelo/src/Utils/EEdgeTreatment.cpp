/*
 * Converts edge treatment ids to and from two parallel text tables: id lookups index a table
 * directly after a range check, while text lookups share one linear search.
 */
#include "Xelo/Utils/EEdgeTreatment.h"

#include <cstring>

namespace Xelo {

// Slot 7 ends the loop in FindText and is also what IdToString returns for an invalid id, so the
// null pointer has to stay there, after the last text.
const char* const EEdgeTreatment::s_szStrings[8] = {
    "no edge treatment", "adaptive filter mask", "embedded", "periodic", "plus sampling", "reflective",
    "reflective double edge", nullptr};

const char* const EEdgeTreatment::s_szInitials[8] = {"NET", "AFM", "EMB", "PER", "PLS", "REFL", "RDE", nullptr};

namespace {

std::int32_t FindText(const char* const* table, const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    for (std::int32_t id = 0; table[id] != nullptr; ++id)
        if (std::strcmp(table[id], text) == 0) return id;
    return -1;
}

}  // namespace

bool EEdgeTreatment::IsValidId(std::int32_t id) { return id >= 0 && id <= 6; }

const char* EEdgeTreatment::IdToString(std::int32_t id) { return IsValidId(id) ? s_szStrings[id] : s_szStrings[7]; }

const char* EEdgeTreatment::IdToInitials(std::int32_t id) { return IsValidId(id) ? s_szInitials[id] : nullptr; }

std::int32_t EEdgeTreatment::StringToId(const char* text) { return FindText(s_szStrings, text); }

std::int32_t EEdgeTreatment::InitialsToId(const char* text) { return FindText(s_szInitials, text); }

}  // namespace Xelo
