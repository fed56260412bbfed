/*
 * Maps edge-treatment ids to names and abbreviations and back. Ids index the two tables directly
 * after a range check, while both text lookups share one linear search.
 */
#include "ZarnBase/EEdgeTreatment.h"

#include <cstring>

namespace TELV {

const char* const EEdgeTreatment::s_szStrings[8] = {
    "no edge treatment", "adaptive filter mask", "embedded", "periodic", "plus sampling",
    "reflective", "reflective double edge", nullptr};

const char* const EEdgeTreatment::s_szAbbrs[8] = {"NET", "AFM", "EMB", "PER", "PSM", "REFL", "RDE", nullptr};

namespace {

// The search has no count and stops at the table's closing null pointer, which must therefore stay
// last. The match is exact: "REF" does not find "REFL".
int FindText(const char* const* table, const char* text) {
    if (!text || !*text) return -1;
    for (int id = 0; table[id]; ++id)
        if (std::strncmp(table[id], text, 255) == 0) return id;
    return -1;
}

}  // namespace

bool EEdgeTreatment::IsValidId(int id) {
    return id >= 0 && id <= 6;
}

const char* EEdgeTreatment::IdToString(int id) {
    return IsValidId(id) ? s_szStrings[id] : nullptr;
}

int EEdgeTreatment::StringToId(const char* text) {
    return FindText(s_szStrings, text);
}

const char* EEdgeTreatment::IdToAbbr(int id) {
    return IsValidId(id) ? s_szAbbrs[id] : nullptr;
}

int EEdgeTreatment::AbbrToId(const char* text) {
    return FindText(s_szAbbrs, text);
}

}  // namespace TELV
