// Field features: the constants of the field-feature classes.
//
// The feature tags and the defaults of the calculator are library constants
// (defined in Utils/XeloConstants.cpp with the other constants built when the
// library loads). The measurement operations of these classes join them here.
#pragma once

#include <cstdint>

namespace Xelo {

class CFieldFeatures {
public:
    // "Field Features": the key of the field-feature result map.
    static const char* const s_szTagFieldFeatures;
    // "Features/Field Features": the path of that map in an image's attributes.
    static const char* const s_szTagFieldFeaturesInImageAttributes;
};

class CFieldFeaturesCalculator {
public:
    // 3: the 6.1-neighbourhood in 2-D, the 14.1-neighbourhood in 3-D.
    static const std::int32_t s_nStdNeighborhoodId;
    // Settings of the calculation, false at load.
    static bool s_bUseResolutionCorrection;
    static bool s_bStandardRotationAverageWithRespectToOctaederGroup;
};

}  // namespace Xelo
