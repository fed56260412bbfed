// Slice indexing of the neighbourhood filters.
//
// A filter that keeps a buffer of rows or slices with a margin of entries
// before the first image slice and after the last one asks, for every margin
// entry, which image slice (0 to size - 1) supplies its data. The answer
// depends on the edge treatment (Utils/EEdgeTreatment.h):
//
//   rule                               Periodic           Reflective          ReflectiveDoubledEdge
//   sliceindex(i, margin, size)        i - margin + size  margin - i          margin - i - 1
//   extrasliceindex(i, size)           i                  size - i - 2        size - i - 1
//   extsliceindex(i, size)             i % size           size-(i%(size-1))-1 size-(i%(size-1))
//
// Every other id gives 0. A result outside 0 to size - 1 throws
// Xelo::CException "Invalid index " (with a trailing blank). A single slice
// (size 1) stands in for every index under the two reflective ids of
// extsliceindex.
#pragma once

#include <cstdint>

namespace Xelo {

// Margin entry `index` before the first slice, standing for slice index - margin.
std::int64_t sliceindex(std::int64_t index, std::int64_t margin, std::int64_t size, std::int32_t id);
// An index at or beyond the end of the image.
std::int64_t extsliceindex(std::int64_t index, std::int64_t size, std::int32_t id);
// The entry `index` places after the last slice, standing for slice size + index.
std::int64_t extrasliceindex(std::int64_t index, std::int64_t size, std::int32_t id);

}  // namespace Xelo
