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
//
// Buffer fillers of the filters: fillRowBuffer copies one image line into a
// line buffer with a margin before and after it, fillSlice a rectangle (one
// plane) into a plane buffer with margins on all four sides. The source is
// addressed by a start and byte steps, so one filler serves every axis. The
// margins follow the edge treatment: Embedded 0, Periodic the data repeated,
// Reflective mirrored at the border element (not repeated),
// ReflectiveDoubledEdge mirrored behind it (repeated). Margins longer than the
// data keep extending the same rule (the repetition or the mirroring goes on),
// so every margin cell holds a data element whatever the margin's length.
// NoEdgeTreatment, AdaptiveFilterMask, PlusSampling and unknown ids are
// refused; all checks run before the first write. Instances for unsigned char
// and unsigned short.
#pragma once

#include <cstdint>

namespace Xelo {

// Margin entry `index` before the first slice, standing for slice index - margin.
std::int64_t sliceindex(std::int64_t index, std::int64_t margin, std::int64_t size, std::int32_t id);
// An index at or beyond the end of the image.
std::int64_t extsliceindex(std::int64_t index, std::int64_t size, std::int32_t id);
// The entry `index` places after the last slice, standing for slice size + index.
std::int64_t extrasliceindex(std::int64_t index, std::int64_t size, std::int32_t id);

// The data element (0 to size - 1) that stands at the position `index`
// relative to the data start (negative before it, size or more after it)
// under an edge treatment that copies data (Periodic, Reflective,
// ReflectiveDoubledEdge).
std::int64_t MarginSource(std::int64_t index, std::int64_t size, std::int32_t id);

template <class T>
void fillRowBuffer(T* pBuffer, const T* pSource, int eEdgeTreatment, std::int64_t nSize, std::uint64_t nStep,
                   std::int64_t nBuffStart, std::int64_t nRowSize);

template <class T>
void fillSlice(T* pBuffer, const T* pSource, int eEdgeTreatment, std::int64_t nSize0, std::int64_t nSize1,
               std::uint64_t nStep0, std::uint64_t nStep1, std::int64_t nBuffStart0, std::int64_t nBuffStart1,
               std::int64_t nSliceSize0, std::int64_t nSliceSize1, bool bOutside);

}  // namespace Xelo
