// The flooding of the watershed front end over one neighbourhood offset
// table N (ZarnBase/NeighborhoodTables.h): the hierarchical-queue immersion
// of korlib2algo/Watershed/Flooding.h, which the Xelo watershed shares.
//
//   TELV::CWatershedTemplate<TELV::CNeighborhood3dDiffN26> flood;
//   std::uint32_t n = flood.DoWatershed<unsigned char>(labels32, grey, nullptr, TELV::CNoConstraint(), &progress);
//
// The pixels (without markers all, with markers those whose marker is 0) are
// sorted into ascending grey levels, scan order within a level: one level
// per value for 8- and 16-bit input, one per distinct value for 32-bit and
// float input. Level by level the pixels next to a region or a watershed are
// flooded from the regions through a first-in first-out queue; without
// markers every pixel then still unreached opens a new region. Result:
// without markers the number of regions, with markers the largest marker
// value. The progress sink is only asked for cancellation (before and after
// the initial labels, after the sort, before every level and after the
// last); a cancelled run returns 0 with the output partly flooded.
//
// Checks, in this order, before anything is written (CException): the input's
// dimension against N's, an extent of 32767 or more, unequal sizes, the input
// type (8-, 16-, 32-bit unsigned or float), the output type (32-bit), and
// with markers their size, their type and a marker value above the largest
// label. T is the input's element type; the policy is CNoConstraint (the
// constrained floodings belong to the watershed tool).
#pragma once

#include <cstdint>

#include "korlib2core/PluginSdk/IProgress.h"
#include "ZarnSegmentation/Watershed.h"

namespace TELV {

template <class N>
class CWatershedTemplate {
public:
    template <class T, class Policy>
    std::uint32_t DoWatershed(IImage& out, const IImage& in, const IImage* markers, const Policy& policy,
                              IProgress* progress);
};

}  // namespace TELV
