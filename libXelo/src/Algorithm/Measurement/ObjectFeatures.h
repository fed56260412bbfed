// Object features: the constants of the object-feature classes.
//
// The tags and the default neighbourhood id are library constants (defined in
// Utils/XeloConstants.cpp with the other constants built when the library
// loads). The measurement operations of these classes join them here.
#pragma once

#include <cstdint>

namespace Xelo {

class CObjectFeatures {
public:
    // "Object Features": the key of the object-feature result map.
    static const char* const s_szTagObjectFeatures;
    // "Features/Object Features": the path of that map in an image's attributes.
    static const char* const s_szTagObjectFeaturesInImageAttributes;
};

class CObjectFeaturesCalculator {
public:
    // 3, the neighbourhood id that callers pass by default.
    static const std::int32_t s_nStdNeighborhoodId;
};

}  // namespace Xelo
