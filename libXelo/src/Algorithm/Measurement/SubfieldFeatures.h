// Subfield features: the constants of the subfield-feature class.
//
// The identifiers are library constants (defined in Utils/XeloConstants.cpp
// with the other constants built when the library loads). The measurement
// operations of the class join them here.
#pragma once

#include <string>

namespace Xelo {

class CSubfieldFeatures {
public:
    static const std::string c_sSubfieldFeaturesId;  // "Subfield Features"
    static const std::string c_sSubfieldSizeId;      // "Subfield size"
    static const std::string c_sSubfieldStepId;      // "Subfield step"
};

}  // namespace Xelo
