/*
 * Thins the object with a queue ordered by squared distance. A scan over the rows queues the
 * unmarked object points next to the background; the main loop then takes the nearest one, tests
 * it on the picture as it stands by then and, after a removal, queues the voxels around it. Both
 * phases communicate through the state byte of the voxels, whose queued bit keeps a voxel from
 * being in the queue twice. The output image is changed only after the loop, from the removed
 * state in the picture.
 */
#include "ZarnTransformation/UltimateSkeleton.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "ZarnTransformation/SkeletonThinning.h"
#include "ZarnTransformation/ThinningImages.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

CUltimateSkeleton::CUltimateSkeleton() : CAlgorithm(nullptr, nullptr) {}
CUltimateSkeleton::~CUltimateSkeleton() = default;

template <class N>
void CUltimateSkeleton::UltimateSkeleton(IProgress& progress, const IImage& sedt, const IImage& constraint,
                                         IImage& skeleton) {
    namespace Th = Impl::Thinning;
    // The working picture: state of the skeleton's byte, border, constraint
    // (as the mark), queued.
    Th::CThinningImages images("TELV::CUltimateSkeleton::UltimateSkeleton", this, "UltimateSkeleton", sedt, constraint,
                               skeleton);
    const CSize s = images.size;
    const Th::CGrid& g = images.g;
    const Th::CDistances& dist = images.dist;
    std::uint8_t* const flags = images.flags;
    const std::uint32_t maxDist = images.maxDist;
    progress.Start(2, "Computing Ultimate Skeleton...");
    const Th::CSimpleTest<N> simple;
    const Th::CSteps<Th::COffsets<N>::c_n> steps(g, N::dx, N::dy, N::dz);
    // A removal can make any voxel of the 3x3x3 block simple, not only the
    // neighbours of the neighbourhood: all of them are queued again (the
    // neighbourhood's first, in its table order), so that no simple point is
    // left at the end.
    std::vector<std::array<std::int64_t, 3>> requeue;
    for (std::size_t k = 0; k < Th::COffsets<N>::c_n; ++k) requeue.push_back({N::dx[k], N::dy[k], N::dz[k]});
    for (std::size_t k = 0; k < std::size(CNeighborhood3dDiffN26::dx); ++k) {
        const std::array<std::int64_t, 3> o{CNeighborhood3dDiffN26::dx[k], CNeighborhood3dDiffN26::dy[k],
                                            CNeighborhood3dDiffN26::dz[k]};
        // Skips offsets the neighbourhood has already supplied, so the list ends with the 26
        // entries the arrays below are filled from: for N6, its 6 face neighbours first, then the
        // other 20.
        if (std::find(requeue.begin(), requeue.end(), o) == requeue.end()) requeue.push_back(o);
    }
    std::int64_t rx[26], ry[26], rz[26];
    for (std::size_t k = 0; k < 26; ++k) {
        rx[k] = requeue[k][0];
        ry[k] = requeue[k][1];
        rz[k] = requeue[k][2];
    }
    const Th::CSteps<26> around(g, rx, ry, rz);
    // Squared distances as keys, a bucket each up to 2^20 buckets.
    const int shift = std::max(0, static_cast<int>(std::bit_width(maxDist)) - 20);
    // Example for the shift: a maxDist of 3000000 has 22 bits, so the shift is 2 and the highest
    // key becomes 750000, below 2^20. With up to 20 bits the shift is 0.
    Th::CBucketQueue<std::uint32_t> queue(0, shift, maxDist);

    std::vector<std::uint8_t> nearZero(static_cast<std::size_t>(s.x));
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y) {
            steps.AnyInRow(g, flags, y, z, Th::c_fZero, nearZero.data());
            const std::uint64_t row = static_cast<std::uint64_t>(y * g.x + z * g.xy);
            for (std::int64_t x = 0; x < s.x; ++x) {
                const std::uint64_t v = row + static_cast<std::uint64_t>(x);
                const std::uint8_t f = flags[v];
                // Inner points are left out here; they enter the queue when a voxel beside them is
                // removed.
                if (!(f & Th::c_fLive) || (f & Th::c_fMark) || !nearZero[static_cast<std::size_t>(x)]) continue;
                queue.push(dist[v], v);
                flags[v] = static_cast<std::uint8_t>(f | Th::c_fQueued);
            }
        }
    progress.Step(1, nullptr);

    std::uint64_t taken = 0;
    while (!queue.empty()) {
        // A cancelled thinning stops here; its points removed so far are
        // written back, its regions stay unreleased.
        if ((taken++ & (Th::c_nPointsPerCheck - 1)) == 0 && progress.IsCanceled()) break;
        std::uint32_t key;
        std::uint64_t p;
        queue.top(key, p);
        queue.pop();
        // The queued bit is cleared before the test, so that a point that fails it can be queued
        // again by a later removal.
        const std::uint8_t f = static_cast<std::uint8_t>(flags[p] & ~Th::c_fQueued);
        flags[p] = f;
        const Th::StPicture pic = Th::PictureOf(g, flags, p);
        if (!simple(pic.obj, pic.bg, pic.centreIsOne)) continue;
        // From here on the voxel counts as background in the tests of its neighbours. The edge bit
        // has to survive, because it describes the position and not the state.
        flags[p] = static_cast<std::uint8_t>((f & (Th::c_fEdge | Th::c_fMark)) | Th::c_fZero);
        // Bit k of the mask stands for offset k of the requeue list. Clearing the lowest bit each
        // time visits the offsets in list order, which fixes the order among equal distances.
        for (std::uint32_t m = around.MaskOf(g, p, (f & Th::c_fEdge) != 0, [&](std::uint64_t q) {
                 return (flags[q] & (Th::c_fZero | Th::c_fMark | Th::c_fQueued)) == 0;
             });
             m != 0; m &= m - 1) {
            // A negative step wraps in the cast, and the sum wraps back to the right index: p =
            // 1000 with step -1 gives 999.
            const std::uint64_t q = p + static_cast<std::uint64_t>(around.step[std::countr_zero(m)]);
            queue.push(dist[q], q);
            flags[q] = static_cast<std::uint8_t>(flags[q] | Th::c_fQueued);
        }
    }
    // The removed points become 0 in the skeleton.
    images.WriteRemoved();
    // The sink is asked again here, so a cancellation after the last point also skips the release
    // and Finish.
    if (!progress.IsCanceled()) {
        images.Release();
        progress.Finish();
    }
}

// The template body is visible only here, so another neighbourhood needs an instantiation in this
// list and an extern declaration in the header.
template void CUltimateSkeleton::UltimateSkeleton<CNeighborhood3dDiffN6>(IProgress&, const IImage&, const IImage&, IImage&);
template void CUltimateSkeleton::UltimateSkeleton<CNeighborhood3dDiffN14_1>(IProgress&, const IImage&, const IImage&, IImage&);
template void CUltimateSkeleton::UltimateSkeleton<CNeighborhood3dDiffN14_2>(IProgress&, const IImage&, const IImage&, IImage&);
template void CUltimateSkeleton::UltimateSkeleton<CNeighborhood3dDiffN26>(IProgress&, const IImage&, const IImage&, IImage&);

}  // namespace TELV
