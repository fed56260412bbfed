// The hierarchical-queue watershed (immersion after Vincent and Soille) with
// flooding constraints.
//
//   Xelo::CWatershed<Xelo::CNeighborhood3dDiffN6> ws;
//   Xelo::CAreaConstraint area;
//   area.n = 10;
//   std::uint32_t basins = ws.DoWatershed<std::uint8_t>(labels32, image8, area);
//
// The voxels are sorted by grey value (a counting sort into one list per
// level, raster order within a level). Level by level (the flooding core of
// korlib2algo/Watershed/Flooding.h, which the Zarn watershed shares), the voxels next to a
// basin or a watershed voxel are flooded from the existing basins through a
// FIFO queue; the voxels that no basin reached then start new basins, which
// the constraint may reject (pre-flooding: a rejected region returns to
// LabelMask at the end of its level and is flooded later from a neighbour or
// taken into a later region; within its level it keeps a tentative label,
// so that it is grown and refused once, not once per voxel). Basins are
// numbered 1, 2, ... in order of acceptance; watershed voxels are 0; voxels
// that no accepted basin ever reached keep LabelMask.
//
// Input: unsigned 8- or 16-bit (T), 2-D or 3-D as N, every extent below
// 32767 (queue positions are signed 16-bit). Label image: unsigned 32-bit
// with the input's extents. K is CNoConstraint, CAreaConstraint,
// CHeightConstraint or CDepthConstraint (Segmentation/FloodingConstraint.h);
// the depth constraint is told the grey value of each voxel. Instances for
// the eight neighbourhoods, both input types and the four constraints are
// compiled into the library.
//
// Progress (SetProgress, may be null): one step per slice of the label
// image's initialisation and of each of the two sorting passes, then
// 3 * voxels / 65536 steps of the flooding, reported as it goes within a
// level too (every voxel counts three units: marked, reached, searched).
// The sink is asked after every step, at the end of every level that holds
// voxels and every 65536 voxels a level's flooding visits (so also inside
// one level that holds most of the image); a cancel ends the run there with
// a TELV::CException "The run was cancelled." (the labels partly written,
// Result() 0).
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2algo/Watershed/Flooding.h"
#include "Xelo/Algorithm/Geodesic/ReconstructionBase.h"
#include "Xelo/Algorithm/Segmentation/FloodingConstraint.h"
#include "Xelo/Utils/RunSteps.h"

namespace Xelo {

template <class N>
class CWatershed {
public:
    static constexpr std::uint32_t LabelInit = 0xFFFFFFFFu;
    static constexpr std::uint32_t LabelMask = 0xFFFFFFFEu;
    static constexpr std::uint32_t LabelInQueue = 0xFFFFFFFDu;
    static constexpr std::uint32_t LabelWatershed = 0u;
    static constexpr std::uint32_t LabelMax = 0xFFFFFFFCu;
    static constexpr int c_nDimension = NeighborhoodDimension<N>();

    static bool IsLabel(std::uint32_t v) { return v >= 1 && v <= LabelMax; }

    // Returns the number of accepted basins (the highest label). Checks, in
    // this order, before anything is written (Xelo::CException): the input's
    // dimension, an extent of 32767 or more, unequal extents, an input that
    // is not unsigned 8- or 16-bit, a label image that is not unsigned 32-bit.
    template <class T, class K>
    std::uint32_t DoWatershed(TELV::CImage& labels, const TELV::CImage& input, K& constraint);

    std::uint32_t Result() const { return m_nResult; }
    void SetProgress(TELV::IProgress* progress) { m_pProgress = progress; }

private:
    using Flooding = TELV::Algo::CWatershedFlooding<N>;
    using Pos = TELV::Algo::StWatershedPos;

    template <class T>
    void SortVoxelsByGreyValue(const TELV::CImage& input, std::vector<Pos>& voxels,
                               std::vector<std::uint64_t>& levelStart, CRunSteps& steps);
    template <class W, class Stop>
    bool GrowRegion(Flooding& flood, W& wrapper, Stop& stop);

    // Units of the flooding's position per progress step.
    static constexpr std::uint64_t c_nFloodUnit = 65536;

    std::int16_t m_nExtentX = 0, m_nExtentY = 0, m_nExtentZ = 0;
    std::uint32_t m_nResult = 0;
    std::uint32_t m_nLabelCounter = 0;
    std::uint32_t m_nLevel = 0;
    TELV::IProgress* m_pProgress = nullptr;
    // The voxels of the regions refused in the current level.
    std::vector<Pos> m_Refused;
};

#define XELO_WATERSHED_EXTERN_K(N, T)                                                                         \
    extern template std::uint32_t CWatershed<N>::DoWatershed<T, CNoConstraint>(TELV::CImage&, const TELV::CImage&, \
                                                                               CNoConstraint&);               \
    extern template std::uint32_t CWatershed<N>::DoWatershed<T, CAreaConstraint>(TELV::CImage&,               \
                                                                                 const TELV::CImage&,         \
                                                                                 CAreaConstraint&);           \
    extern template std::uint32_t CWatershed<N>::DoWatershed<T, CHeightConstraint>(TELV::CImage&,             \
                                                                                   const TELV::CImage&,       \
                                                                                   CHeightConstraint&);       \
    extern template std::uint32_t CWatershed<N>::DoWatershed<T, CDepthConstraint>(TELV::CImage&,              \
                                                                                  const TELV::CImage&,        \
                                                                                  CDepthConstraint&);
#define XELO_WATERSHED_EXTERN(N) XELO_WATERSHED_EXTERN_K(N, std::uint8_t) XELO_WATERSHED_EXTERN_K(N, std::uint16_t)
XELO_WATERSHED_EXTERN(CNeighborhood3dDiffN6)
XELO_WATERSHED_EXTERN(CNeighborhood3dDiffN14_1)
XELO_WATERSHED_EXTERN(CNeighborhood3dDiffN14_2)
XELO_WATERSHED_EXTERN(CNeighborhood3dDiffN26)
XELO_WATERSHED_EXTERN(CNeighborhood2dDiffN4)
XELO_WATERSHED_EXTERN(CNeighborhood2dDiffN6_1)
XELO_WATERSHED_EXTERN(CNeighborhood2dDiffN6_2)
XELO_WATERSHED_EXTERN(CNeighborhood2dDiffN8)
#undef XELO_WATERSHED_EXTERN
#undef XELO_WATERSHED_EXTERN_K

}  // namespace Xelo
