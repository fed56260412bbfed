/*
 * Answers questions about neighbourhood ids: their texts, their dimension and which half they
 * stand for. Texts come from two tables indexed by id; dimension and half are computed from the
 * id's position in the numbering. The order of the enum, the tables and the range checks therefore
 * depend on each other and must change together.
 */
#include "ZarnBase/ENeighborhood.h"

#include <cstring>


namespace TELV {

const char* const ENeighborhood::s_szNeighborhoodIds[36] = {
    "4-neighborhood",           "4-neighborhood forward",    "4-neighborhood backward",
    "6.1-neighborhood",         "6.1-neighborhood forward",  "6.1-neighborhood backward",
    "6.2-neighborhood",         "6.2-neighborhood forward",  "6.2-neighborhood backward",
    "8-neighborhood",           "8-neighborhood forward",    "8-neighborhood backward",
    "6-neighborhood",           "6-neighborhood forward",    "6-neighborhood backward",
    "14.1-neighborhood",        "14.1-neighborhood forward", "14.1-neighborhood backward",
    "14.2-neighborhood",        "14.2-neighborhood forward", "14.2-neighborhood backward",
    "26-neighborhood",          "26-neighborhood forward",   "26-neighborhood backward",
    "line X",                   "line X forward",            "line X backward",
    "line Y",                   "line Y forward",            "line Y backward",
    "line Z",                   "line Z forward",            "line Z backward",
    "null-neighborhood",        "user-defined neighborhood", "unknown neighborhood id"};

const char* const ENeighborhood::s_szNeighborhoodAbbrs[36] = {
    "N4",    "N4fwd",    "N4bwd",    "N6.1",  "N6.1fwd",  "N6.1bwd",  "N6.2",  "N6.2fwd",  "N6.2bwd",
    "N8",    "N8fwd",    "N8bwd",    "N6",    "N6fwd",    "N6bwd",    "N14.1", "N14.1fwd", "N14.1bwd",
    "N14.2", "N14.2fwd", "N14.2bwd", "N26",   "N26fwd",   "N26bwd",   "lineX", "lineXfwd", "lineXbwd",
    "lineY", "lineYfwd", "lineYbwd", "lineZ", "lineZfwd", "lineZbwd", "Nnull", "Nuser",
    "<unknown neighborhood id>"};

namespace {

// Serves both as the number of valid ids and as the index of the text for an unknown id, which
// follows the last valid entry.
constexpr int c_nIds = 35;

// The loop ends before the entry for unknown ids, so looking up "unknown neighborhood id" gives -1
// and not 35.
int FindText(const char* const* table, const char* text) {
    if (!text || !*text) return -1;
    for (int id = 0; id < c_nIds; ++id)
        if (std::strncmp(table[id], text, 255) == 0) return id;
    return -1;
}

}  // namespace

bool ENeighborhood::IsValidId(int id) {
    return id >= 0 && id < c_nIds;
}

const char* ENeighborhood::IdToString(int id) {
    return s_szNeighborhoodIds[IsValidId(id) ? id : c_nIds];
}

int ENeighborhood::StringToId(const char* text) {
    return FindText(s_szNeighborhoodIds, text);
}

const char* ENeighborhood::IdToAbbr(int id) {
    return s_szNeighborhoodAbbrs[IsValidId(id) ? id : c_nIds];
}

int ENeighborhood::AbbrToId(const char* text) {
    return FindText(s_szNeighborhoodAbbrs, text);
}

int ENeighborhood::Dim(int id) {
    if (id >= N4 && id <= N8_BWD) return 2;
    if (id >= N6 && id <= LINE_Z_BWD) return 3;
    return 0;
}

// Differs from Dim for the lines and the last two ids: Dim gives 3 for LINE_X, yet a 2-D image is
// accepted here.
int ENeighborhood::CheckDim(int id, int dimension) {
    if (id >= N4 && id <= N8_BWD) return dimension == 2 ? 1 : 0;
    if (id >= N6 && id <= N26_BWD) return dimension == 3 ? 1 : 0;
    if (id >= LINE_X && id <= LINE_Z_BWD) return dimension >= 1 && dimension <= 3 ? 1 : 0;
    if (id == N_NULL || id == N_USER) return 1;
    return 0;
}

// Each triple starts at a multiple of 3, so the remainder tells the half: N26_FWD is 22 and gives
// 1. The range check is needed because N_NULL is 33 and would otherwise count as full.
int ENeighborhood::Type(int id) {
    if (id >= N4 && id <= LINE_Z_BWD) return id % 3;
    return 3;
}

// Dimension 2 gives N4, N6.1, N6.2, N8, lineX, lineY, lineZ; dimension 1 gives just the three
// lines.
std::vector<std::string> ENeighborhood::GetAbbreviationsFullNByDim(int dimension) {
    std::vector<std::string> result;
    for (int id = N4; id <= LINE_Z_BWD; ++id)
        if (Type(id) == 0 && CheckDim(id, dimension)) result.emplace_back(s_szNeighborhoodAbbrs[id]);
    return result;
}

// Differs from the table's "Nuser", so AbbrToId returns -1 for this text.
const char* ENeighborhood::IdAbbrUserDefined() {
    return "Nuserdefined";
}

const char* ENeighborhood::IdAbbrUserCombined() {
    return "Nusercombined";
}

}  // namespace TELV
