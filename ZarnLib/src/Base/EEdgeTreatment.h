// Edge-treatment ids: how an algorithm treats pixels beyond the image border.
//
//   0 "no edge treatment"        NET     4 "plus sampling"           PSM
//   1 "adaptive filter mask"     AFM     5 "reflective"              REFL
//   2 "embedded"                 EMB     6 "reflective double edge"  RDE
//   3 "periodic"                 PER
#pragma once

#include <cstdint>

namespace TELV {

struct EEdgeTreatment {
    enum EnEdgeTreatmentId : std::int32_t {
        NoEdgeTreatment = 0,
        AdaptiveFilterMask = 1,
        Embedded = 2,
        Periodic = 3,
        PlusSampling = 4,
        Reflective = 5,
        ReflectiveDoubledEdge = 6
    };

    // The seven names and abbreviations in id order, then a null pointer.
    static const char* const s_szStrings[8];
    static const char* const s_szAbbrs[8];

    // True for ids 0 to 6.
    static bool IsValidId(int id);
    // The name; a null pointer for any other id.
    static const char* IdToString(int id);
    // The id whose name equals the text (case-sensitive, at most 255
    // characters compared); -1 for null, empty or no match.
    static int StringToId(const char* text);
    // The abbreviation; a null pointer for any other id.
    static const char* IdToAbbr(int id);
    // As StringToId, over the abbreviations.
    static int AbbrToId(const char* text);
};

}  // namespace TELV
