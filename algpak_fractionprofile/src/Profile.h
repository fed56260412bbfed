// Profiles of an image along its three axes: one statistic of the pixel
// values of every slice perpendicular to an axis (for x: every plane of
// constant x), keyed by the slice's physical position.
//
//   TELV::CValueMap profile;
//   zarn::CalculateProfile("sdev", image, &mask, profile, -1.0);
//   // profile: "x-Direction", "y-Direction", "z-Direction" (maps from
//   // "slice 000.2500" to the value) and "parameters" {"masked",
//   // "fillvalue_emptyslice"}
//
// Statistics: "mean", "sum", "sdev" (divisor n - 1) as doubles; "min" and
// "max" as longs (doubles for float images and for 32-bit images, whose
// values a 32-bit long cannot all hold); "count" (distinct values) as a long.
// Pixel types: IMAGE_GREY_F, IMAGE_GREY_32, IMAGE_GREY_16, IMAGE_GREY_8 and
// IMAGE_BINARY_FG (its bytes as stored). An optional IMAGE_BINARY_FG mask of
// the image's size restricts the pixels that count; a slice without a
// counted pixel gets the fill value (converted as the statistic stores
// values). The image given as its own mask counts as no mask.
//
// Keys: "slice " and the position k * spacing printed with a width and a
// precision that fit every axis ("slice %04.0lf" for 200 slices of spacing 1,
// "slice %07.4lf" for 100 slices of spacing 0.5), so that key order is slice
// order. A spacing that is missing, not finite or not positive counts as 1,
// and an axis whose positions would print alike is keyed by slice number, so
// that no two slices share a key.
//
// The image is read in one pass in memory order; every axis keeps one
// accumulator per slice. Sums of integer images are exact.
//
// Refusals (CException, function "CalculateProfile", nothing written), in
// this order: "Image type %1 not supported.", "Profile type '%1' not
// supported.", "Mask image must be of type MONO, but is of type '%1'.",
// "Mask image size does not match: image '%1', mask '%2'.".
#pragma once

#include <string>

namespace TELV {
class IImage;
class CValueMap;
}  // namespace TELV

namespace zarn {

void CalculateProfile(const std::string& statistic, const TELV::IImage& image, const TELV::IImage* mask,
                      TELV::CValueMap& result, double fillValue);
// The same with the statistic "mean".
void CalculateProfile(const TELV::IImage& image, const TELV::IImage* mask, TELV::CValueMap& result,
                      double fillValue);

// The key format of an image ("slice %04.0lf"), from its size and spacing.
std::string ProfileKeyFormat(const TELV::IImage& image);

}  // namespace zarn
