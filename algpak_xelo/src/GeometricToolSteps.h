// Steps that the geometric tools (crop, auto-crop, padding, axis permutation,
// shrinking) share when they finish a new image.
#pragma once

#include <cstdint>

#include "algpak_xelo/XeloPixelTypes.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace TELV {
class CImage;
class CValueMap;
}  // namespace TELV

namespace Xelo::Geometric {

// The pixel types the geometric tools take, in the order they compare them.
using PixelTypes = XeloPixelTypes::MonoAndGrey;

// Gives the output the input's number of labels and maximum distance, each
// when the input has one.
void CarryLabelsAndDistance(const TELV::CImage& input, TELV::CImage& output);
// Gives output axis i the spacing and the offset entries of input axis
// from[i] (axes 0, 1, 2 = x, y, z), each where the input has that attribute;
// axes beyond the output's dimension count get none.
void PermuteAxisAttributes(const TELV::CImage& input, TELV::CImage& output, const int (&from)[3]);
// Stores [minimum, maximum] as the float image's min/max meta information.
void StoreMinMax(TELV::CImage& image, double minimum, double maximum);
// Stores the minimum and maximum grey value of a float image's own pixels.
void StoreOwnMinMax(TELV::CImage& image);

}  // namespace Xelo::Geometric
