// Edge treatments: how an algorithm treats the pixels beyond the image border.
//
//   id  enumerator              name                     initials
//   0   NoEdgeTreatment         "no edge treatment"      "NET"
//   1   AdaptiveFilterMask      "adaptive filter mask"   "AFM"
//   2   Embedded                "embedded"               "EMB"
//   3   Periodic                "periodic"               "PER"
//   4   PlusSampling            "plus sampling"          "PLS"
//   5   Reflective              "reflective"             "REFL"
//   6   ReflectiveDoubledEdge   "reflective double edge" "RDE"
//
// Each algorithm accepts only some of the ids and refuses the others itself.
// A parameter text is parsed with StringToId and tested with IsValidId (an
// unknown text gives -1); histories name the id by its initials.
#pragma once

#include <cstdint>

namespace Xelo {

enum enEdgeTreatment : std::int32_t {
    NoEdgeTreatment = 0,
    AdaptiveFilterMask = 1,
    Embedded = 2,
    Periodic = 3,
    PlusSampling = 4,
    Reflective = 5,
    ReflectiveDoubledEdge = 6
};

struct EEdgeTreatment {
    // The seven texts in id order, then a null pointer.
    static const char* const s_szStrings[8];
    static const char* const s_szInitials[8];

    // True for the ids 0 to 6.
    static bool IsValidId(std::int32_t id);
    // The full name; a null pointer for any other id.
    static const char* IdToString(std::int32_t id);
    // The initials; a null pointer for any other id.
    static const char* IdToInitials(std::int32_t id);
    // The id whose full name equals the text exactly (case-sensitive); -1 for
    // a null pointer, an empty text or no match.
    static std::int32_t StringToId(const char* text);
    // The same over the initials.
    static std::int32_t InitialsToId(const char* text);
};

}  // namespace Xelo
