// Open-foam features: the constants of the open-foam classes.
//
// The tags and the defaults are library constants (defined in
// Utils/XeloConstants.cpp with the other constants built when the library
// loads). The measurement operations of these classes join them here.
#pragma once

#include <cstdint>
#include <string>

namespace Xelo {

class COpenFoamFeatures {
public:
    // "Open Foam Features".
    static const std::string c_sTagFeatures;
    // "Features/Open Foam Features".
    static const std::string c_sTagFeaturesInImageAttributes;
};

class COpenFoamFeaturesCalculator {
public:
    static const std::int32_t s_nStdNeighborhoodId;  // 3
    static const std::int32_t s_nStdOpenFoamId;      // 3 (Weaire Phelan)
    static const std::int32_t s_nStdFeatureTypeId;   // 0 (Euler number density based)
};

}  // namespace Xelo
