// Neighbourhood ids of the algorithm libraries.
//
// A neighbourhood is named by a plain int id from 0 to 34. Ids come in
// triples: the full neighbourhood, its forward half (id + 1) and its backward
// half (id + 2):
//    0 N4      3 N6.1    6 N6.2    9 N8           (2-D)
//   12 N6     15 N14.1  18 N14.2  21 N26          (3-D)
//   24 lineX  27 lineY  30 lineZ                  (lines, any dimension)
//   33 Nnull  34 Nuser
// The offset tables of the neighbourhoods are in Base/NeighborhoodTables.h.
#pragma once

#include <string>
#include <vector>

namespace TELV {

struct ENeighborhood {
    enum EnNeighborhoodId {
        N4 = 0, N4_FWD, N4_BWD,
        N6_1, N6_1_FWD, N6_1_BWD,
        N6_2, N6_2_FWD, N6_2_BWD,
        N8, N8_FWD, N8_BWD,
        N6, N6_FWD, N6_BWD,
        N14_1, N14_1_FWD, N14_1_BWD,
        N14_2, N14_2_FWD, N14_2_BWD,
        N26, N26_FWD, N26_BWD,
        LINE_X, LINE_X_FWD, LINE_X_BWD,
        LINE_Y, LINE_Y_FWD, LINE_Y_BWD,
        LINE_Z, LINE_Z_FWD, LINE_Z_BWD,
        N_NULL, N_USER
    };

    // The 35 names and abbreviations in id order, then the text of an
    // unknown id ("unknown neighborhood id", "<unknown neighborhood id>").
    static const char* const s_szNeighborhoodIds[36];
    static const char* const s_szNeighborhoodAbbrs[36];

    // True for ids 0 to 34.
    static bool IsValidId(int id);
    // The name, or "unknown neighborhood id" for any other id.
    static const char* IdToString(int id);
    // The id whose name equals the text (case-sensitive, at most 255
    // characters compared); -1 for null, empty or no match.
    static int StringToId(const char* text);
    // The abbreviation, or "<unknown neighborhood id>".
    static const char* IdToAbbr(int id);
    // As StringToId, over the abbreviations.
    static int AbbrToId(const char* text);
    // 2 for ids 0 to 11, 3 for 12 to 32, 0 otherwise.
    static int Dim(int id);
    // 1 when the neighbourhood fits images of the dimension: ids 0-11 need
    // 2, ids 12-23 need 3, the lines take 1, 2 or 3, Nnull and Nuser any.
    static int CheckDim(int id, int dimension);
    // 0 full, 1 forward half, 2 backward half, 3 for 33, 34 and invalid ids.
    static int Type(int id);
    // The abbreviations of the full neighbourhoods (ids 0-32 of Type 0) that
    // fit the dimension, in id order; empty for a dimension outside 1..3.
    static std::vector<std::string> GetAbbreviationsFullNByDim(int dimension);
    // Abbreviations of user-defined and user-combined neighbourhoods, which
    // belong to no id: "Nuserdefined", "Nusercombined".
    static const char* IdAbbrUserDefined();
    static const char* IdAbbrUserCombined();
};

}  // namespace TELV
