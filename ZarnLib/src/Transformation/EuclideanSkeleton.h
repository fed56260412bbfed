// Thinning of a 3-D binary object (IMAGE_BINARY_FG, 1 object, 0 background)
// to its Euclidean skeleton, in place: object points are removed one by one
// in the order of their priority (the Euclidean distance to the background,
// lowered uphill of the points that have to stay), each only when it is
// simple (its removal keeps the topology under the chosen neighbourhood). The
// points of the given medial axis are never removed; a point that is not
// simple waits until the next priority level and is kept for good when it
// fails again.
//
//   CEuclideanSkeleton().EuclideanSkeleton<CNeighborhood3dDiffN26>(progress, sedt, axis, out);
//
// The neighbourhood pairs the object with a background neighbourhood: N26
// with N6, N6 with N26, N14.1 and N14.2 with themselves. Checks (before
// anything is read or written): "EuclideanSkeleton(): Only 3D images are
// supported at present.", "EuclideanSkeleton(): SEDT image is not of type
// IMAGE_GREY_32.", "EuclideanSkeleton(): Output image is not of type
// IMAGE_BINARY_FG.", "EuclideanSkeleton(): Images differ in size. SEDT image
// size is %1, but output image size is %2.". The medial-axis image is read
// over the SEDT image's extent (its first byte per pixel).
//
// Progress: Start(2, "Computing Euclidean Skeleton..."), a Step after the
// first scan and Finish at the end unless the sink reports cancellation. A
// cancel is asked before every slice of the first scan and, in the thinning,
// before the first point and every 65536 points; a cancelled run writes back
// the points removed so far.
//
// IsCubeConnected<N>(cube): whether the cells of value 1 among the 27
// neighbourhood cells of a freshly loaded cube form one non-empty set
// connected under N (it marks the cells it visits).
#pragma once

#include <cstdint>

#include "ZarnBase/CAlgorithm.h"
#include "ZarnBase/NeighborhoodTables.h"

namespace TELV {

class IImage;
class CSkeletonHelper;

template <class N>
bool IsCubeConnected(CSkeletonHelper& cube);

class CEuclideanSkeleton : public CAlgorithm {
public:
    CEuclideanSkeleton();
    ~CEuclideanSkeleton() override;

    template <class N>
    void EuclideanSkeleton(IProgress& progress, const IImage& sedt, const IImage& medialAxis, IImage& output);

    // The priority of an uphill neighbour seen from a point: the distance
    // interpolated linearly from the point towards the neighbour at unit
    // Euclidean distance (nonZero: the offset's non-zero components, 1 to 3).
    static float DirectedPriority(std::uint32_t sedtFrom, std::uint32_t sedtTo, int nonZero);
};

extern template bool IsCubeConnected<CNeighborhood3dDiffN6>(CSkeletonHelper&);
extern template bool IsCubeConnected<CNeighborhood3dDiffN14_1>(CSkeletonHelper&);
extern template bool IsCubeConnected<CNeighborhood3dDiffN14_2>(CSkeletonHelper&);
extern template bool IsCubeConnected<CNeighborhood3dDiffN26>(CSkeletonHelper&);
extern template void CEuclideanSkeleton::EuclideanSkeleton<CNeighborhood3dDiffN6>(IProgress&, const IImage&, const IImage&, IImage&);
extern template void CEuclideanSkeleton::EuclideanSkeleton<CNeighborhood3dDiffN14_1>(IProgress&, const IImage&, const IImage&, IImage&);
extern template void CEuclideanSkeleton::EuclideanSkeleton<CNeighborhood3dDiffN14_2>(IProgress&, const IImage&, const IImage&, IImage&);
extern template void CEuclideanSkeleton::EuclideanSkeleton<CNeighborhood3dDiffN26>(IProgress&, const IImage&, const IImage&, IImage&);

}  // namespace TELV
