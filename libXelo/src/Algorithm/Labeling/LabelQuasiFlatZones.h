// Labeling of the quasi-flat zones of a grey-value image.
//
//   Xelo::CLabelQuasiFlatZones<Xelo::CNeighborhood3dDiffN6> qfz;
//   std::uint32_t n = qfz.DoLabeling(labels32, image, 2.0);
//
// Zones are grown in raster order: the first unlabelled pixel seeds a zone,
// which takes every pixel reachable from it through unlabelled neighbours
// whose value differs from the seed's value by at most the variation
// (integers: |S - V| <= m; float: |S - V| - m below the float epsilon, never
// for NaN). Zones are numbered 1, 2, ... in the order of their seeds; the
// result is the number of zones. The comparison is always with the seed, so
// a slow ramp is cut into several zones.
//
// Input types: IMAGE_BINARY_FG and IMAGE_BOOL (variation below 1 only),
// IMAGE_GREY_8, _16, _32 and _F (variation below twice the type's largest
// value). Output: IMAGE_GREY_32 of the input's size. Queue entries hold full
// 32-bit coordinates, so no extent limit applies beyond the image model's.
// Instances for the eight neighbourhoods are compiled into the library.
//
// Progress (SetProgress, may be null): one step per slice of seeds; a cancel
// is seen between two slices and every 65536 voxels of a growing zone, and
// ends the labeling with a TELV::CException (the labels partly written).
#pragma once

#include <cstdint>

#include "Xelo/Algorithm/Geodesic/ReconstructionBase.h"
#include "korlib2core/PluginSdk/IProgress.h"

namespace Xelo {

template <class N>
class CLabelQuasiFlatZones {
public:
    static constexpr int c_nDimension = NeighborhoodDimension<N>();

    // Picks the pixel-type instance from the input's type; any other type is
    // refused ("Unsupported input image type '<name>'.").
    std::uint32_t DoLabeling(TELV::CImage& output, const TELV::CImage& input, double maxVariation);

    // The labeling for the element type T (std::uint8_t, std::uint16_t,
    // std::uint32_t or float), after its checks (Xelo::CException, nothing
    // written before).
    template <class T>
    std::uint32_t DoLabelingTemplate(TELV::CImage& output, const TELV::CImage& input, double maxVariation);
    void SetProgress(TELV::IProgress* progress) { m_pProgress = progress; }

private:
    TELV::IProgress* m_pProgress = nullptr;
};

#define XELO_QFZ_EXTERN(N) extern template class CLabelQuasiFlatZones<N>;
XELO_QFZ_EXTERN(CNeighborhood3dDiffN6)
XELO_QFZ_EXTERN(CNeighborhood3dDiffN14_1)
XELO_QFZ_EXTERN(CNeighborhood3dDiffN14_2)
XELO_QFZ_EXTERN(CNeighborhood3dDiffN26)
XELO_QFZ_EXTERN(CNeighborhood2dDiffN4)
XELO_QFZ_EXTERN(CNeighborhood2dDiffN6_1)
XELO_QFZ_EXTERN(CNeighborhood2dDiffN6_2)
XELO_QFZ_EXTERN(CNeighborhood2dDiffN8)
#undef XELO_QFZ_EXTERN

}  // namespace Xelo
