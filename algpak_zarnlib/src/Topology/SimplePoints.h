// Simple points of a binary volume: foreground voxels whose removal keeps the
// topology of the object within their 3x3x3 neighbourhood.
//
// A voxel p (byte 1) is simple for a neighbourhood when, inside its 3x3x3
// block (voxels beyond the image count as neither foreground nor
// background),
//   a. the Euler number of the foreground (the coefficient table of
//      CSkeletonHelper::_ecoeff for the neighbourhood's id) is the same with
//      and without p,
//   b. for "N26" and "N6", p's topological numbers are 1
//      (korlib2algo/Topology/SimplePoints.h): for "N26" the foreground
//      without p is one 26-component among the 26 neighbours and exactly one
//      6-component of the background (bytes 0) among the 18 face and edge
//      neighbours touches a face of p; for "N6" the same with foreground and
//      background exchanged;
//   c. for "N14_1" and "N14_2", the foreground without p and the background
//      are each one component in the block under the adjacency:
//
//   text     Euler id  foreground  background
//   "N6"     12        N6          N26
//   "N26"    21        N26         N6
//   "N14_1"  15        N14.1       N14.1
//   "N14_2"  18        N14.2       N14.2
//
// An empty set is not one component, so an isolated voxel and a voxel with no
// background around it are never simple.
//
//   zarn::MarkSimplePointsByName(binary, marks, "N26");   // marks: 255 at simple points
//
// MarkSimplePoints writes 255 into the result (IMAGE_GREY_8 of the input's
// size) at every simple point and leaves every other byte as it is; it reads
// only the input, so the marks do not depend on the walk order. The block is
// kept as two 27-bit masks slid along x; the Euler test needs only the eight
// 2x2x2 cells that hold p, the component tests a flood over bit masks.
// Other texts: CException "Invalid neighborhood id '%1'." (function
// "CMarkSimplePointsPlugin"), before anything is written.
//
// Progress: one step per slice of the result on the optional sink, asked for
// cancel before each (Impl::ForEachSliceWritable); false when it was
// cancelled (the marks half written).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace TELV {
class IImage;
class IProgress;
}

namespace zarn {

// Cell bit 9 * (dx + 1) + 3 * (dy + 1) + (dz + 1) of the block around a voxel.
using CellAdjacency = std::array<std::uint32_t, 27>;

// For every cell the cells of the block that the offset table reaches from it.
template <class Nb>
CellAdjacency MakeCellAdjacency();

// True when the set cells form exactly one component (false for none).
bool IsOneComponent(std::uint32_t cells, const CellAdjacency& adjacency);

template <class Fg, class Bg, int EulerId>
bool MarkSimplePoints(const TELV::IImage& input, TELV::IImage& result, TELV::IProgress* progress = nullptr);

bool MarkSimplePointsByName(const TELV::IImage& input, TELV::IImage& result, const std::string& neighborhood,
                            TELV::IProgress* progress = nullptr);

}  // namespace zarn
