#include "ZarnTransformation/UltimateSkeleton.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "ZarnTransformation/SkeletonThinning.h"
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
    const char* const function = "TELV::CUltimateSkeleton::UltimateSkeleton";
    if (sedt.Size().Dim() != 3 || constraint.Size().Dim() != 3)
        throw CException(TELV_EXLOC(function, this), "UltimateSkeleton(): Only 3D images are supported at present.");
    if (!(sedt.Type() == IMAGE_GREY_32))
        throw CException(TELV_EXLOC(function, this), "UltimateSkeleton(): SEDT image is not of type IMAGE_GREY_32.");
    if (!(skeleton.Type() == IMAGE_BINARY_FG))
        throw CException(TELV_EXLOC(function, this), "UltimateSkeleton(): Output image is not of type IMAGE_BINARY_FG.");
    if (!(skeleton.Size() == sedt.Size()))
        throw CException(TELV_EXLOC(function, this),
                         CString("UltimateSkeleton(): Images differ in size. SEDT image size is %1, but output image "
                                 "size is %2.")
                             .Arg(sedt.Size().ToString())
                             .Arg(skeleton.Size().ToString())
                             .c_str());
    const CSize s = sedt.Size();
    const CPos last(s.x - 1, s.y - 1, s.z - 1);
    std::unique_ptr<const IImage::IAccess> da(sedt.CreateAccess(false)), ca(constraint.CreateAccess(false));
    std::unique_ptr<IImage::IAccess> oa(skeleton.CreateAccess(false));
    da->Acquire(CPos(0, 0, 0), last, IImage::IAccess::MODE_READ);
    ca->Acquire(CPos(0, 0, 0), last, IImage::IAccess::MODE_READ);
    oa->Acquire(CPos(0, 0, 0), last, IImage::IAccess::MODE_READWRITE);
    const std::int64_t size[3] = {s.x, s.y, s.z};
    const std::int64_t dst[3] = {da->Stride().x, da->Stride().y, da->Stride().z};
    const std::int64_t cst[3] = {ca->Stride().x, ca->Stride().y, ca->Stride().z};
    const std::int64_t ost[3] = {oa->Stride().x, oa->Stride().y, oa->Stride().z};
    const unsigned char* dp = da->Ptr();
    const unsigned char* cp = ca->Ptr();
    unsigned char* op = oa->Ptr();
    auto sedtAt = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        std::uint32_t v;
        std::memcpy(&v, dp + x * dst[0] + y * dst[1] + z * dst[2], 4);
        return v;
    };
    auto constrained = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        return cp[x * cst[0] + y * cst[1] + z * cst[2]] != 0;
    };
    auto outAt = [&](std::int64_t x, std::int64_t y, std::int64_t z) -> unsigned char& {
        return op[x * ost[0] + y * ost[1] + z * ost[2]];
    };
    auto inside = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        return x >= 0 && y >= 0 && z >= 0 && x < s.x && y < s.y && z < s.z;
    };
    auto index = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        return static_cast<std::uint64_t>(x + s.x * (y + s.y * z));
    };
    std::vector<std::uint8_t> queued(static_cast<std::size_t>(s.x * s.y * s.z), 0);
    progress.Start(2, "Computing Ultimate Skeleton...");
    const Th::CSimpleTest<N> simple;
    const Th::COffsets<N> off;
    constexpr std::size_t nOff = Th::COffsets<N>::c_n;
    Th::COrderedQueue<std::uint32_t> queue;
    std::vector<std::array<std::int64_t, 3>> requeue;
    for (std::size_t k = 0; k < nOff; ++k) requeue.push_back({off.d[k][0], off.d[k][1], off.d[k][2]});
    for (std::size_t k = 0; k < std::size(CNeighborhood3dDiffN26::dx); ++k) {
        const std::array<std::int64_t, 3> o{CNeighborhood3dDiffN26::dx[k], CNeighborhood3dDiffN26::dy[k],
                                            CNeighborhood3dDiffN26::dz[k]};
        if (std::find(requeue.begin(), requeue.end(), o) == requeue.end()) requeue.push_back(o);
    }

    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) {
                if (outAt(x, y, z) == 0 || constrained(x, y, z)) continue;
                for (std::size_t k = 0; k < nOff; ++k) {
                    const std::int64_t qx = x + off.d[k][0], qy = y + off.d[k][1], qz = z + off.d[k][2];
                    if (inside(qx, qy, qz) && outAt(qx, qy, qz) == 0) {
                        const std::uint64_t v = index(x, y, z);
                        queue.push(sedtAt(x, y, z), v);
                        queued[v] = 1;
                        break;
                    }
                }
            }
    progress.Step(1, nullptr);

    while (!queue.empty()) {
        const std::uint64_t p = queue.top().item;
        queue.pop();
        queued[p] = 0;
        const std::int64_t x = static_cast<std::int64_t>(p % static_cast<std::uint64_t>(s.x));
        const std::int64_t y = static_cast<std::int64_t>((p / static_cast<std::uint64_t>(s.x)) % static_cast<std::uint64_t>(s.y));
        const std::int64_t z = static_cast<std::int64_t>(p / static_cast<std::uint64_t>(s.x * s.y));
        const Th::StPicture pic = Th::Picture(op, ost, size, x, y, z);
        if (!simple(pic.obj, pic.bg, pic.centreIsOne)) continue;
        outAt(x, y, z) = 0;
        // A removal can make any voxel of the 3x3x3 block simple, not only
        // the neighbours of the neighbourhood: all of them are queued again
        // (the neighbourhood's first, in its table order), so that no simple
        // point is left at the end.
        for (std::size_t k = 0; k < requeue.size(); ++k) {
            const std::int64_t qx = x + requeue[k][0], qy = y + requeue[k][1], qz = z + requeue[k][2];
            if (!inside(qx, qy, qz) || outAt(qx, qy, qz) == 0 || constrained(qx, qy, qz)) continue;
            const std::uint64_t q = index(qx, qy, qz);
            if (queued[q] != 0) continue;
            queue.push(sedtAt(qx, qy, qz), q);
            queued[q] = 1;
        }
    }
    if (!progress.IsCanceled()) {
        da->Release();
        ca->Release();
        oa->Release();
        progress.Finish();
    }
}

template void CUltimateSkeleton::UltimateSkeleton<CNeighborhood3dDiffN6>(IProgress&, const IImage&, const IImage&, IImage&);
template void CUltimateSkeleton::UltimateSkeleton<CNeighborhood3dDiffN14_1>(IProgress&, const IImage&, const IImage&, IImage&);
template void CUltimateSkeleton::UltimateSkeleton<CNeighborhood3dDiffN14_2>(IProgress&, const IImage&, const IImage&, IImage&);
template void CUltimateSkeleton::UltimateSkeleton<CNeighborhood3dDiffN26>(IProgress&, const IImage&, const IImage&, IImage&);

}  // namespace TELV
