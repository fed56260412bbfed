// The text of the pointwise relation of two images: how their properties
// compare and, for images of equal size, how their grey values relate.
//
//   std::string relation, properties;
//   if (zarn::GetRelationStringProperties(a, b, properties))
//       zarn::GetRelationStringGrayvalues(a, b, relation);
//   std::string message = relation + properties;
//
// Property lines (each ends with "\n"):
//   " - same pixel types 'IMAGE_GREY_8'" | " - different pixel types 'A' and 'B'"
//   " - same image sizes (10,10,10)"     | " - different image sizes (..) and (..)"
//   then, for images of equal dimension,
//   " - same pixel sizes (1,1,1)"        | " - different pixel sizes (..) and (..)"
//   " - same physical extension (10,10,10) m^3" | " - different physical extension (..) and (..) m^3"
// Spacings come from the attributes (1 on every axis without one); pixel
// sizes and extensions agree within 2.220446049250313e-16 per axis. Numbers
// are written as a standard stream writes a double (six significant digits).
//
// Relation lines: an empty line, the sentence of the first relation that
// holds (equal, greater, lower, greater/equal, lower/equal, none), then the
// ten tallies ("# a == b : 1000", ..., "mindiff  : 0", "maxdiff  : 0").
// Pixel types read: IMAGE_GREY_F, IMAGE_GREY_32, IMAGE_GREY_16, IMAGE_GREY_8
// and IMAGE_BINARY_FG (as 8-bit); any other raises CException
// "Image type %1 not supported." (function "GetRelationStringGrayvalues").
#pragma once

#include <string>

namespace TELV {
class CImage;
}

namespace zarn {

// Appends the property lines; true when the images have the same dimension
// and extents (only then can they be compared position by position).
bool GetRelationStringProperties(const TELV::CImage& a, const TELV::CImage& b, std::string& text);

// Appends the relation lines; the images must have the same dimension and
// extents (the engine refuses others).
void GetRelationStringGrayvalues(const TELV::CImage& a, const TELV::CImage& b, std::string& text);

// Both, in the order of the message: relation lines, then property lines.
std::string PointwiseRelationMessage(const TELV::CImage& a, const TELV::CImage& b);
// Why PointwiseRelationMessage would fail for the pair (images of the same
// size whose grey values it cannot read: "Image type %1 not supported.",
// a's type first), empty when it answers.
std::string PointwiseRelationRefusal(const TELV::CImage& a, const TELV::CImage& b);

}  // namespace zarn
