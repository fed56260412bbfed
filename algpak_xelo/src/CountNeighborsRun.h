// The counting of the tool "countneighbors" for one image dimension. Each
// dimension is compiled in a file of its own (CountNeighbors2d.cpp,
// CountNeighbors3d.cpp): four neighbourhoods, seven relations and four pixel
// types make 112 instances a dimension.
#pragma once

#include <cstdint>
#include <string>

#include "korlib2image/Image/PixelDispatch.h"

namespace TELV {
class CImage;
}

namespace Xelo::Impl {

// The pixel types counted; a binary image is read as 8-bit values.
using CountedTypes = TELV::PixelTypes::Labels;

// Counts every pixel of `source` into `result` (8-bit, of the source's size)
// with the neighbourhood `index` (NeighborhoodIndex) of the dimension Dim and
// the relation's text ("countvalues": the number of different neighbour
// values). False for an unknown relation, with nothing written. An image
// type outside the counted ones raises "Unsupported image type %1." with
// `function` for the relations and `distinctFunction` for "countvalues".
template <int Dim>
bool CountNeighborsOf(int index, const std::string& relation, const TELV::CImage& source, TELV::CImage& result,
                      const char* function, const char* distinctFunction);

extern template bool CountNeighborsOf<2>(int, const std::string&, const TELV::CImage&, TELV::CImage&, const char*,
                                         const char*);
extern template bool CountNeighborsOf<3>(int, const std::string&, const TELV::CImage&, TELV::CImage&, const char*,
                                         const char*);

}  // namespace Xelo::Impl
