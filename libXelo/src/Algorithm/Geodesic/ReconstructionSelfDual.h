// Self-dual geodesic reconstruction: the marker is raised towards the mask
// where it lies at or below it and lowered where it lies above it, both in
// one run of the hybrid method (forward pass, backward pass seeding a FIFO
// queue, queue propagation). No order between marker and mask is required.
//
//   Xelo::CReconstructionSelfDual<Xelo::CNeighborhood2dDiffN8>::DoReconstruction<float>(out, marker, mask);
//
// The output is an image of its own (neither marker nor mask) with the
// mask's type and size; images of other layouts go through work images of
// the mask's layout. Where the two kinds of pixel meet, the
// result depends on the update order, which is therefore fixed: raster
// orders, table order of the offsets, marker values read by the forward pass.
#pragma once

#include "Xelo/Algorithm/Geodesic/Reconstruction.h"

namespace Xelo {

template <class N>
class CReconstructionSelfDual : public CReconstructionBase<N> {
public:
    template <class T>
    static void DoReconstruction(TELV::CImage& output, const TELV::CImage& marker, const TELV::CImage& mask);
};

#define XELO_SELFDUAL_EXTERN(N, T)                                                                         \
    extern template void CReconstructionSelfDual<N>::DoReconstruction<T>(TELV::CImage&, const TELV::CImage&, \
                                                                         const TELV::CImage&);
XELO_GEODESIC_INSTANCES(XELO_SELFDUAL_EXTERN)
#undef XELO_SELFDUAL_EXTERN

}  // namespace Xelo
