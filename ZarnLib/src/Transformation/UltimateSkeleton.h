// Thinning of a 3-D binary object (IMAGE_BINARY_FG), in place, to its
// ultimate skeleton relative to a constraint set: object points are removed
// one by one, smallest squared distance to the background first (first in,
// first out among equal distances), each only when it is simple under the
// chosen neighbourhood and not in the constraint set, until no removable
// point is left. A point that fails stays until a later removal next to it
// puts it back into the queue.
//
//   CUltimateSkeleton().UltimateSkeleton<CNeighborhood3dDiffN26>(progress, sedt, constraint, skeleton);
//
// Checks (before anything is read or written): "UltimateSkeleton(): Only 3D
// images are supported at present." (SEDT or constraint image),
// "UltimateSkeleton(): SEDT image is not of type IMAGE_GREY_32.",
// "UltimateSkeleton(): Output image is not of type IMAGE_BINARY_FG.",
// "UltimateSkeleton(): Images differ in size. SEDT image size is %1, but
// output image size is %2.". The constraint image is read over the SEDT
// image's extent (first byte per pixel).
//
// Progress: Start(2, "Computing Ultimate Skeleton..."), a Step after the
// first scan, Finish at the end unless the sink reports cancellation.
#pragma once

#include "ZarnBase/CAlgorithm.h"
#include "ZarnBase/NeighborhoodTables.h"

namespace TELV {

class IImage;

class CUltimateSkeleton : public CAlgorithm {
public:
    CUltimateSkeleton();
    ~CUltimateSkeleton() override;

    template <class N>
    void UltimateSkeleton(IProgress& progress, const IImage& sedt, const IImage& constraint, IImage& skeleton);
};

extern template void CUltimateSkeleton::UltimateSkeleton<CNeighborhood3dDiffN6>(IProgress&, const IImage&, const IImage&, IImage&);
extern template void CUltimateSkeleton::UltimateSkeleton<CNeighborhood3dDiffN14_1>(IProgress&, const IImage&, const IImage&, IImage&);
extern template void CUltimateSkeleton::UltimateSkeleton<CNeighborhood3dDiffN14_2>(IProgress&, const IImage&, const IImage&, IImage&);
extern template void CUltimateSkeleton::UltimateSkeleton<CNeighborhood3dDiffN26>(IProgress&, const IImage&, const IImage&, IImage&);

}  // namespace TELV
