// The work of the Gauss filter and partial derivative tools: checks before
// any image is made, the filter of ZarnFilter, then the result's attributes.
//
//   std::unique_ptr<TELV::CImage> g = zarn::GaussFiltered(volume, 1.5);       // IMAGE_GREY_F
//   std::unique_ptr<TELV::CImage> d = zarn::PartialDerivativeOf(floatImage, 2, 0, 0);
//
// GaussFiltered: a 3-D source of IMAGE_GREY_8, _16, _32 or _F smoothed by
// TELV::CYoungVanVliet (sigma in pixels on every axis); the result carries
// the source's attributes, its spacing (1, 1, 1 when it has none), "MINMAX"
// and the history "gaussian(sigma=%1)". Refusals (CException, function
// "GaussFilterPlugin"): "Gauss filter only supports 3d images, current image
// is %1d."; "Sigma must be a finite number greater than 0, but is %1.".
//
// PartialDerivativeOf: a copy of the source (Copy) differentiated in place
// by TELV::CPartialDerivatives; the source's attributes, "MINMAX" for a float
// result, the history "partderiv(%1,%2,%3)". Refusals (function
// "PartialDerivativePlugin"): "Derivative orders must not be negative, but
// are (%1,%2,%3)."; anisotropic pixels "Only isotropic pixels are supported,
// but spacing is (%lf,%lf,%lf)." (2-D images: "(%lf,%lf)").
//
// Copy: every pixel of the source into the destination (same type and size)
// through the engine's two-image walk; sources of IMAGE_GREY_F, _32, _16, _8
// and IMAGE_BINARY_FG, any other raises "Image type %1 not supported."
// (function "Copy").
#pragma once

#include <memory>

namespace TELV {
class CImage;
class IImage;
class IProgress;
}  // namespace TELV

namespace zarn {

// progress (may be null) gets the filter's steps; a cancel ends the filter
// with a CException before its next slab of lines.
std::unique_ptr<TELV::CImage> GaussFiltered(const TELV::CImage& source, double sigma,
                                            TELV::IProgress* progress = nullptr);
std::unique_ptr<TELV::CImage> PartialDerivativeOf(const TELV::CImage& source, int orderX, int orderY, int orderZ);
void Copy(TELV::CImage& destination, const TELV::IImage& source);
// Stores the smallest and largest pixel of a float image as "MINMAX" (two
// doubles) in its meta information.
void SetMinMax(TELV::CImage& image);

}  // namespace zarn
