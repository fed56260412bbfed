/*
 * Thins a volume by taking object points from a priority queue and turning each simple one into
 * background, and offers a separate connectivity test on a small cube. A first scan seeds the
 * queue from the medial axis and from the points beside the background; the main loop then removes
 * points, which queues their neighbours, or defers them for one more try. The flag byte of each
 * point is the shared state: queue entries are never erased or changed, so a popped entry counts
 * only if the flags and the current priority still agree with it. The output is written once,
 * after the loop.
 */
#include "ZarnTransformation/EuclideanSkeleton.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "ZarnTransformation/SkeletonHelper.h"
#include "ZarnTransformation/SkeletonThinning.h"
#include "ZarnTransformation/ThinningImages.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

// Counts the cells of value 1 at indices 1 to 3, floods from the first one found and compares the
// number reached with the count. The visited marks must be clear on entry, since a marked cell is
// not counted as reached. Cells (1,1,1) and (2,2,2) alone are connected under N26 but not under
// N6, where the flood reaches 1 of 2.
template <class N>
bool IsCubeConnected(CSkeletonHelper& cube) {
    constexpr std::size_t n = std::size(N::dx);
    int count = 0;
    int sx = -1, sy = -1, sz = -1;
    for (int k = 1; k <= 3; ++k)
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 3; ++i)
                if (cube.m_aCube[i][j][k].nValue == 1) {
                    if (count == 0) {
                        sx = i;
                        sy = j;
                        sz = k;
                    }
                    ++count;
                }
    // Also keeps the start index of -1 from being used below.
    if (count == 0) return false;
    // Cells are marked before they are pushed, so none enters twice and 27 entries suffice.
    int stack[27][3];
    int top = 0;
    cube.m_aCube[sx][sy][sz].bVisited = true;
    stack[top][0] = sx;
    stack[top][1] = sy;
    stack[top][2] = sz;
    ++top;
    int visited = 1;
    while (top > 0) {
        --top;
        const int cx = stack[top][0], cy = stack[top][1], cz = stack[top][2];
        for (std::size_t k = 0; k < n; ++k) {
            const int qx = cx + static_cast<int>(N::dx[k]), qy = cy + static_cast<int>(N::dy[k]),
                      qz = cz + static_cast<int>(N::dz[k]);
            if (qx < 1 || qx > 3 || qy < 1 || qy > 3 || qz < 1 || qz > 3) continue;
            CSkeletonHelper::StCubeCell& c = cube.m_aCube[qx][qy][qz];
            if (c.nValue != 1 || c.bVisited) continue;
            c.bVisited = true;
            stack[top][0] = qx;
            stack[top][1] = qy;
            stack[top][2] = qz;
            ++top;
            ++visited;
        }
    }
    return visited == count;
}

// The header declares these instantiations extern, so a further neighbourhood needs a line in both
// places, here and for the skeleton below.
template bool IsCubeConnected<CNeighborhood3dDiffN6>(CSkeletonHelper&);
template bool IsCubeConnected<CNeighborhood3dDiffN14_1>(CSkeletonHelper&);
template bool IsCubeConnected<CNeighborhood3dDiffN14_2>(CSkeletonHelper&);
template bool IsCubeConnected<CNeighborhood3dDiffN26>(CSkeletonHelper&);

CEuclideanSkeleton::CEuclideanSkeleton() : CAlgorithm(nullptr, nullptr) {}
CEuclideanSkeleton::~CEuclideanSkeleton() = default;

float CEuclideanSkeleton::DirectedPriority(std::uint32_t sedtFrom, std::uint32_t sedtTo, int nonZero) {
    const float len = static_cast<float>(std::sqrt(static_cast<double>(nonZero)));
    const double from = std::sqrt(static_cast<double>(sedtFrom)), to = std::sqrt(static_cast<double>(sedtTo));
    return static_cast<float>(from + (to - from) / static_cast<double>(len));
}

template <class N>
void CEuclideanSkeleton::EuclideanSkeleton(IProgress& progress, const IImage& sedt, const IImage& medialAxis,
                                           IImage& output) {
    namespace Th = Impl::Thinning;
    Th::CThinningImages images("TELV::CEuclideanSkeleton::EuclideanSkeleton", this, "EuclideanSkeleton", sedt,
                               medialAxis, output);
    const CSize s = images.size;
    const Th::CGrid& g = images.g;
    const Th::CDistances& dist = images.dist;
    std::uint8_t* const flags = images.flags;
    const std::uint32_t maxDist = images.maxDist;

    // The working picture (state of the output's byte, border, axis mark,
    // queued, priority lowered) and, where the priority was lowered, the
    // offset from the axis point that lowered it last: the priority is the
    // directed one from there (the distances do not change), else the square
    // root of the distance.
    const Th::WorkBlock<std::uint8_t> fromStore = Th::NewWorkBlock<std::uint8_t>(g.Count());
    // An entry has a meaning only while c_fPriority is set for its point; both places that set the
    // flag write the entry too.
    std::uint8_t* const from = fromStore.get();
    progress.Start(2, "Computing Euclidean Skeleton...");
    const Th::CSimpleTest<N> simple;
    const Th::COffsets<N> off;
    const Th::CSteps<Th::COffsets<N>::c_n> steps(g, N::dx, N::dy, N::dz);
    // Keys are square roots of distances (0 or at least 1) or lie between
    // two of them; from 0.5 on they fall into buckets of 128 float values.
    Th::CBucketQueue<float> queue(Th::KeyBits(0.5f), 7,
                                  static_cast<float>(std::sqrt(static_cast<double>(maxDist))));
    struct StDeferred {
        float key;
        std::uint64_t item;
    };
    Th::CWorkVector<StDeferred> deferred;
    const Th::CRoots roots(maxDist);
    auto d = [&](std::uint64_t i) { return roots(dist[i]); };
    // Pushed keys and later recomputed priorities both come from this one expression. They have to
    // agree to the last bit, because an entry whose key lies below the current priority is
    // dropped.
    auto directed = [&](std::uint64_t v, std::uint64_t q, std::size_t k) {
        return static_cast<float>(d(v) + (d(q) - d(v)) / static_cast<double>(off.len[k]));
    };
    auto priority = [&](std::uint64_t q, std::uint8_t fq) {
        if (!(fq & Th::c_fPriority)) return static_cast<float>(d(q));
        const std::size_t k = from[q];
        return directed(q - static_cast<std::uint64_t>(steps.step[k]), q, k);
    };

    // Initial scan: the uphill neighbours of the axis get their directed
    // priorities, the points next to the background are queued. A cancel is
    // seen before every slice; the thinning then takes no point.
    std::vector<std::uint8_t> nearZero(static_cast<std::size_t>(s.x));
    bool cancelled = false;
    for (std::int64_t z = 0; z < s.z && !(cancelled = progress.IsCanceled()); ++z)
        for (std::int64_t y = 0; y < s.y; ++y) {
            steps.AnyInRow(g, flags, y, z, Th::c_fZero, nearZero.data());
            const std::uint64_t row = static_cast<std::uint64_t>(y * g.x + z * g.xy);
            for (std::int64_t x = 0; x < s.x; ++x) {
                const std::uint64_t v = row + static_cast<std::uint64_t>(x);
                const std::uint8_t f = flags[v];
                if (!(f & Th::c_fLive)) continue;
                // Axis points are never queued themselves. When several reach the same neighbour,
                // the last one sets its priority: keys 2.7 and then 3.0 leave 3.0, and the entry
                // at 2.7 is dropped when it comes up.
                if (f & Th::c_fMark) {
                    const std::uint32_t dv = dist[v];
                    for (std::uint32_t m = steps.MaskOf(g, v, (f & Th::c_fEdge) != 0, [&](std::uint64_t q) {
                             return ((flags[q] & (Th::c_fZero | Th::c_fMark)) == 0) & (dist[q] > dv);
                         });
                         m != 0; m &= m - 1) {
                        const std::size_t k = static_cast<std::size_t>(std::countr_zero(m));
                        const std::uint64_t q = v + static_cast<std::uint64_t>(steps.step[k]);
                        queue.push(directed(v, q, k), q);
                        from[q] = static_cast<std::uint8_t>(k);
                        flags[q] = static_cast<std::uint8_t>(flags[q] | Th::c_fQueued | Th::c_fPriority);
                    }
                    continue;
                }
                if (nearZero[static_cast<std::size_t>(x)]) {
                    queue.push(static_cast<float>(d(v)), v);
                    flags[v] = static_cast<std::uint8_t>(flags[v] | Th::c_fQueued);
                }
            }
        }
    if (!cancelled) progress.Step(1, nullptr);

    // Lies below any key, so the first turn always opens a level. Opening a level requeues the
    // deferred points under their old keys and leaves the top entry in place; retry lasts until
    // the queue comes back to that entry.
    float level = -1.0f;
    bool retry = false;
    // Counts turns of the loop, including dropped entries and level changes, not removed points.
    std::uint64_t taken = 0;
    while (!cancelled && !queue.empty()) {
        // A cancelled thinning stops here; its points removed so far are
        // written back, its regions stay unreleased.
        if ((taken++ & (Th::c_nPointsPerCheck - 1)) == 0 && progress.IsCanceled()) break;
        float k;
        std::uint64_t p;
        queue.top(k, p);
        if (!retry && k > level) {
            // In key order, equal keys as they came (they mostly come in
            // that order already).
            auto byKey = [](const StDeferred& a, const StDeferred& b) { return a.key < b.key; };
            if (!std::is_sorted(deferred.begin(), deferred.end(), byKey))
                std::stable_sort(deferred.begin(), deferred.end(), byKey);
            // The mark has to go, or the requeued entry would be skipped as a point that stays.
            for (const StDeferred& e : deferred) {
                queue.push(e.key, e.item);
                flags[e.item] = static_cast<std::uint8_t>(flags[e.item] & ~Th::c_fMark);
            }
            deferred.clear();
            level = k;
            retry = true;
            continue;
        }
        // The retry is over. Points that failed during it leave the list but keep their mark,
        // which makes them permanent: one that fails at 1.0, and again once 1.414 is on top, is
        // not tried a third time.
        if (retry && k == level) {
            retry = false;
            deferred.clear();
        }
        queue.pop();
        const std::uint8_t f = flags[p];
        if (f & (Th::c_fMark | Th::c_fZero) || priority(p, f) > k) continue;
        flags[p] = static_cast<std::uint8_t>(f & ~Th::c_fQueued);
        const bool edge = (f & Th::c_fEdge) != 0;
        const Th::StPicture pic = Th::PictureOf(g, flags, p);
        if (simple(pic.obj, pic.bg, pic.centreIsOne)) {
            // Removal is only noted in the flags here, so the next simplicity tests see it at
            // once. Neighbours already queued, marked or removed are passed over.
            flags[p] = static_cast<std::uint8_t>((f & (Th::c_fEdge | Th::c_fMark | Th::c_fPriority)) | Th::c_fZero);
            for (std::uint32_t m = steps.MaskOf(g, p, edge, [&](std::uint64_t q) {
                     return (flags[q] & (Th::c_fZero | Th::c_fMark | Th::c_fQueued)) == 0;
                 });
                 m != 0; m &= m - 1) {
                const std::uint64_t q = p + static_cast<std::uint64_t>(steps.step[std::countr_zero(m)]);
                queue.push(static_cast<float>(d(q)), q);
                flags[q] = static_cast<std::uint8_t>(flags[q] | Th::c_fQueued);
            }
        } else {
            // While marked, a deferred point acts like an axis point: it is not queued by removals
            // beside it, and it lowers its uphill neighbours.
            deferred.push_back({k, p});
            flags[p] = static_cast<std::uint8_t>(flags[p] | Th::c_fMark);
            const std::uint32_t dp = dist[p];
            for (std::uint32_t m = steps.MaskOf(g, p, edge, [&](std::uint64_t q) {
                     return ((flags[q] & (Th::c_fZero | Th::c_fMark)) == 0) & (dist[q] > dp);
                 });
                 m != 0; m &= m - 1) {
                const std::size_t j = static_cast<std::size_t>(std::countr_zero(m));
                const std::uint64_t q = p + static_cast<std::uint64_t>(steps.step[j]);
                const std::uint8_t fq = flags[q];
                const float pr = directed(p, q, j);
                // Only a real lowering is pushed, so a neighbour's key can fall but not rise here.
                // The older, higher entry stays in the queue.
                if (priority(q, fq) > pr) {
                    queue.push(pr, q);
                    from[q] = static_cast<std::uint8_t>(j);
                    flags[q] = static_cast<std::uint8_t>(fq | Th::c_fPriority);
                }
            }
        }
    }
    // The removed points become 0 in the output.
    images.WriteRemoved();
    // Asks the sink again, since a cancel during the thinning leaves the loop without setting
    // cancelled.
    if (!progress.IsCanceled()) {
        images.Release();
        progress.Finish();
    }
}

template void CEuclideanSkeleton::EuclideanSkeleton<CNeighborhood3dDiffN6>(IProgress&, const IImage&, const IImage&, IImage&);
template void CEuclideanSkeleton::EuclideanSkeleton<CNeighborhood3dDiffN14_1>(IProgress&, const IImage&, const IImage&, IImage&);
template void CEuclideanSkeleton::EuclideanSkeleton<CNeighborhood3dDiffN14_2>(IProgress&, const IImage&, const IImage&, IImage&);
template void CEuclideanSkeleton::EuclideanSkeleton<CNeighborhood3dDiffN26>(IProgress&, const IImage&, const IImage&, IImage&);

}  // namespace TELV
