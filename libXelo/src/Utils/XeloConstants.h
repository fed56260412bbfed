// The library's version and the constants that exist as soon as the library
// is loaded.
//
// They are built when the library is loaded, after the image library's own
// constants, in this order: NullImage, NullConstraint, ConstraintNoPreFlooding,
// the feature tags of the image attributes (the class constants declared in
// Algorithm/Measurement), the format texts of the field features and the
// quiet NaN. All of them are defined in Utils/XeloConstants.cpp, which is the
// only place that may use one of them while the library loads: a static
// object of another source file must not read them in its constructor.
#pragma once

#include <string>

#include "Xelo/Algorithm/Segmentation/FloodingConstraint.h"
#include "korlib2image/Image/CImage.h"

namespace Xelo {

// The image that stands for "no image": type IMAGE_UNKNOWN, size 0 x 0 x 0.
// Compared by address.
extern TELV::CImage NullImage;
// The empty flooding constraint (no state; may be shared).
extern CNoConstraint NullConstraint;
// The watershed's default constraint: the pre-flooding wrapper over
// NullConstraint and NullImage's pixels and strides, with an empty list.
extern CPreFloodingConstraint<CNoConstraint> ConstraintNoPreFlooding;

// "1.4".
std::string Version();

namespace Impl {
// "(%6.3f,%6.3f,%6.3f)", the format of a direction triple in the field features.
const char* FieldFeatureTripleFormat();
// "direction %02d  %s ", the format of a direction line in the field features.
const char* FieldFeatureDirectionFormat();
// A double-precision quiet NaN with every bit but the sign set; the point-field
// statistics store it for results that do not exist.
double QuietNaN();
}  // namespace Impl

}  // namespace Xelo
