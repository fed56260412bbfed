#include "ZarnTransformation/EuclideanSkeleton.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ZarnTransformation/SkeletonHelper.h"
#include "ZarnTransformation/SkeletonThinning.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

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
    if (count == 0) return false;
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
    const char* const function = "TELV::CEuclideanSkeleton::EuclideanSkeleton";
    if (sedt.Size().Dim() != 3 || medialAxis.Size().Dim() != 3)
        throw CException(TELV_EXLOC(function, this), "EuclideanSkeleton(): Only 3D images are supported at present.");
    if (!(sedt.Type() == IMAGE_GREY_32))
        throw CException(TELV_EXLOC(function, this), "EuclideanSkeleton(): SEDT image is not of type IMAGE_GREY_32.");
    if (!(output.Type() == IMAGE_BINARY_FG))
        throw CException(TELV_EXLOC(function, this), "EuclideanSkeleton(): Output image is not of type IMAGE_BINARY_FG.");
    if (!(output.Size() == sedt.Size()))
        throw CException(TELV_EXLOC(function, this),
                         CString("EuclideanSkeleton(): Images differ in size. SEDT image size is %1, but output image "
                                 "size is %2.")
                             .Arg(sedt.Size().ToString())
                             .Arg(output.Size().ToString())
                             .c_str());
    const CSize s = sedt.Size();
    const CPos last(s.x - 1, s.y - 1, s.z - 1);
    std::unique_ptr<const IImage::IAccess> da(sedt.CreateAccess(false)), ma(medialAxis.CreateAccess(false));
    std::unique_ptr<IImage::IAccess> oa(output.CreateAccess(false));
    da->Acquire(CPos(0, 0, 0), last, IImage::IAccess::MODE_READ);
    ma->Acquire(CPos(0, 0, 0), last, IImage::IAccess::MODE_READ);
    oa->Acquire(CPos(0, 0, 0), last, IImage::IAccess::MODE_READWRITE);
    const std::int64_t size[3] = {s.x, s.y, s.z};
    const std::int64_t dst[3] = {da->Stride().x, da->Stride().y, da->Stride().z};
    const std::int64_t mst[3] = {ma->Stride().x, ma->Stride().y, ma->Stride().z};
    const std::int64_t ost[3] = {oa->Stride().x, oa->Stride().y, oa->Stride().z};
    const unsigned char* dp = da->Ptr();
    const unsigned char* mp = ma->Ptr();
    unsigned char* op = oa->Ptr();
    const std::uint64_t count = static_cast<std::uint64_t>(s.x * s.y * s.z);

    auto sedtAt = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        std::uint32_t v;
        std::memcpy(&v, dp + x * dst[0] + y * dst[1] + z * dst[2], 4);
        return v;
    };
    auto outAt = [&](std::int64_t x, std::int64_t y, std::int64_t z) -> unsigned char& {
        return op[x * ost[0] + y * ost[1] + z * ost[2]];
    };
    // Working images: queued flags, priorities, marks.
    std::vector<std::uint8_t> queued(count, 0), mark(count, 0);
    std::vector<float> prio(count);
    std::vector<std::uint32_t> dist(count);
    {
        std::uint64_t i = 0;
        for (std::int64_t z = 0; z < s.z; ++z)
            for (std::int64_t y = 0; y < s.y; ++y)
                for (std::int64_t x = 0; x < s.x; ++x, ++i) {
                    dist[i] = sedtAt(x, y, z);
                    prio[i] = static_cast<float>(std::sqrt(static_cast<double>(dist[i])));
                    mark[i] = mp[x * mst[0] + y * mst[1] + z * mst[2]];
                }
    }
    progress.Start(2, "Computing Euclidean Skeleton...");
    const Th::CSimpleTest<N> simple;
    const Th::COffsets<N> off;
    constexpr std::size_t nOff = Th::COffsets<N>::c_n;
    Th::COrderedQueue<float> queue;
    struct StDeferred {
        float key;
        std::uint64_t item;
    };
    std::vector<StDeferred> deferred;
    auto d = [&](std::uint64_t i) { return std::sqrt(static_cast<double>(dist[i])); };
    auto index = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        return static_cast<std::uint64_t>(x + s.x * (y + s.y * z));
    };
    auto inside = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        return x >= 0 && y >= 0 && z >= 0 && x < s.x && y < s.y && z < s.z;
    };
    auto directed = [&](std::uint64_t v, std::uint64_t q, std::size_t k) {
        return static_cast<float>(d(v) + (d(q) - d(v)) / static_cast<double>(off.len[k]));
    };

    // Initial scan.
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) {
                if (outAt(x, y, z) == 0) continue;
                const std::uint64_t v = index(x, y, z);
                if (mark[v] != 0) {
                    for (std::size_t k = 0; k < nOff; ++k) {
                        const std::int64_t qx = x + off.d[k][0], qy = y + off.d[k][1], qz = z + off.d[k][2];
                        if (!inside(qx, qy, qz) || outAt(qx, qy, qz) == 0) continue;
                        const std::uint64_t q = index(qx, qy, qz);
                        if (mark[q] != 0 || !(dist[q] > dist[v])) continue;
                        const float pr = directed(v, q, k);
                        queue.push(pr, q);
                        prio[q] = pr;
                        queued[q] = 1;
                    }
                    continue;
                }
                for (std::size_t k = 0; k < nOff; ++k) {
                    const std::int64_t qx = x + off.d[k][0], qy = y + off.d[k][1], qz = z + off.d[k][2];
                    if (inside(qx, qy, qz) && outAt(qx, qy, qz) == 0) {
                        queue.push(static_cast<float>(d(v)), v);
                        queued[v] = 1;
                        break;
                    }
                }
            }
    progress.Step(1, nullptr);

    float level = -1.0f;
    bool retry = false;
    while (!queue.empty()) {
        const float k = queue.top().key;
        const std::uint64_t p = queue.top().item;
        if (!retry && k > level) {
            std::stable_sort(deferred.begin(), deferred.end(),
                             [](const StDeferred& a, const StDeferred& b) { return a.key < b.key; });
            for (const StDeferred& e : deferred) {
                queue.push(e.key, e.item);
                mark[e.item] = 0;
            }
            deferred.clear();
            level = k;
            retry = true;
            continue;
        }
        if (retry && k == level) {
            retry = false;
            deferred.clear();
        }
        queue.pop();
        const std::int64_t x = static_cast<std::int64_t>(p % static_cast<std::uint64_t>(s.x));
        const std::int64_t y = static_cast<std::int64_t>((p / static_cast<std::uint64_t>(s.x)) % static_cast<std::uint64_t>(s.y));
        const std::int64_t z = static_cast<std::int64_t>(p / static_cast<std::uint64_t>(s.x * s.y));
        if (mark[p] != 0 || outAt(x, y, z) == 0 || prio[p] > k) continue;
        queued[p] = 0;
        const Th::StPicture pic = Th::Picture(op, ost, size, x, y, z);
        if (simple(pic.obj, pic.bg, pic.centreIsOne)) {
            outAt(x, y, z) = 0;
            for (std::size_t j = 0; j < nOff; ++j) {
                const std::int64_t qx = x + off.d[j][0], qy = y + off.d[j][1], qz = z + off.d[j][2];
                if (!inside(qx, qy, qz) || outAt(qx, qy, qz) == 0) continue;
                const std::uint64_t q = index(qx, qy, qz);
                if (mark[q] != 0 || queued[q] != 0) continue;
                queue.push(static_cast<float>(d(q)), q);
                queued[q] = 1;
            }
        } else {
            deferred.push_back({k, p});
            mark[p] = 1;
            for (std::size_t j = 0; j < nOff; ++j) {
                const std::int64_t qx = x + off.d[j][0], qy = y + off.d[j][1], qz = z + off.d[j][2];
                if (!inside(qx, qy, qz) || outAt(qx, qy, qz) == 0) continue;
                const std::uint64_t q = index(qx, qy, qz);
                if (mark[q] != 0 || !(dist[q] > dist[p])) continue;
                const float pr = directed(p, q, j);
                if (prio[q] > pr) {
                    queue.push(pr, q);
                    prio[q] = pr;
                }
            }
        }
    }
    if (!progress.IsCanceled()) {
        da->Release();
        ma->Release();
        oa->Release();
        progress.Finish();
    }
}

template void CEuclideanSkeleton::EuclideanSkeleton<CNeighborhood3dDiffN6>(IProgress&, const IImage&, const IImage&, IImage&);
template void CEuclideanSkeleton::EuclideanSkeleton<CNeighborhood3dDiffN14_1>(IProgress&, const IImage&, const IImage&, IImage&);
template void CEuclideanSkeleton::EuclideanSkeleton<CNeighborhood3dDiffN14_2>(IProgress&, const IImage&, const IImage&, IImage&);
template void CEuclideanSkeleton::EuclideanSkeleton<CNeighborhood3dDiffN26>(IProgress&, const IImage&, const IImage&, IImage&);

}  // namespace TELV
