// A volume of one slice and the plane of the same pixels. Tools whose
// routines of three dimensions need more than one slice run a one-slice
// volume through their routines of two:
//
//   std::unique_ptr<CImage> plane;
//   const CImage* source = &input;
//   if (IsOneSlice(input)) source = (plane = PlaneOf(input)).get();
//   ... run the 2-D routine on *source into result ...
//   if (plane) result = OneSliceOf(*result);
#pragma once

#include <memory>

namespace TELV {
class CImage;
}  // namespace TELV

namespace Xelo {

// True for a three-dimensional image of z extent 1.
bool IsOneSlice(const TELV::CImage& image);
// A two-dimensional image (default strides) of the first slice's pixels,
// with the image's pixel type and a copy of its attributes.
std::unique_ptr<TELV::CImage> PlaneOf(const TELV::CImage& image);
// A three-dimensional image of z extent 1 (default strides) of a plane's
// pixels, with its pixel type and a copy of its attributes.
std::unique_ptr<TELV::CImage> OneSliceOf(const TELV::CImage& plane);

}  // namespace Xelo
