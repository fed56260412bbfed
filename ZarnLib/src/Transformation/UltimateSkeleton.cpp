#include "ZarnTransformation/UltimateSkeleton.h"

#include <algorithm>
#include <array>
#include <bit>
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
    const std::int64_t dst[3] = {da->Stride().x, da->Stride().y, da->Stride().z};
    const std::int64_t cst[3] = {ca->Stride().x, ca->Stride().y, ca->Stride().z};
    const std::int64_t ost[3] = {oa->Stride().x, oa->Stride().y, oa->Stride().z};
    const unsigned char* cp = ca->Ptr();
    unsigned char* op = oa->Ptr();
    const Th::CGrid g(s.x, s.y, s.z);
    const std::uint64_t count = g.Count();

    // The working picture: state of the skeleton's byte, border, constraint
    // (as the mark), queued.
    const Th::CDistances dist(da->Ptr(), dst, g);
    const Th::WorkBlock<std::uint8_t> flagStore = Th::NewWorkBlock<std::uint8_t>(count);
    std::uint8_t* const flags = flagStore.get();
    const std::uint32_t maxDist = Th::FillPicture(flags, g, op, ost, cp, cst, dist);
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
    Th::CBucketQueue<std::uint32_t> queue(0, shift, maxDist);

    std::vector<std::uint8_t> nearZero(static_cast<std::size_t>(s.x));
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y) {
            steps.AnyInRow(g, flags, y, z, Th::c_fZero, nearZero.data());
            const std::uint64_t row = static_cast<std::uint64_t>(y * g.x + z * g.xy);
            for (std::int64_t x = 0; x < s.x; ++x) {
                const std::uint64_t v = row + static_cast<std::uint64_t>(x);
                const std::uint8_t f = flags[v];
                if (!(f & Th::c_fLive) || (f & Th::c_fMark) || !nearZero[static_cast<std::size_t>(x)]) continue;
                queue.push(dist[v], v);
                flags[v] = static_cast<std::uint8_t>(f | Th::c_fQueued);
            }
        }
    progress.Step(1, nullptr);

    while (!queue.empty()) {
        std::uint32_t key;
        std::uint64_t p;
        queue.top(key, p);
        queue.pop();
        const std::uint8_t f = static_cast<std::uint8_t>(flags[p] & ~Th::c_fQueued);
        flags[p] = f;
        const Th::StPicture pic = Th::PictureOf(g, flags, p);
        if (!simple(pic.obj, pic.bg, pic.centreIsOne)) continue;
        flags[p] = static_cast<std::uint8_t>((f & (Th::c_fEdge | Th::c_fMark)) | Th::c_fZero);
        for (std::uint32_t m = around.MaskOf(g, p, (f & Th::c_fEdge) != 0, [&](std::uint64_t q) {
                 return (flags[q] & (Th::c_fZero | Th::c_fMark | Th::c_fQueued)) == 0;
             });
             m != 0; m &= m - 1) {
            const std::uint64_t q = p + static_cast<std::uint64_t>(around.step[std::countr_zero(m)]);
            queue.push(dist[q], q);
            flags[q] = static_cast<std::uint8_t>(flags[q] | Th::c_fQueued);
        }
    }
    // The removed points become 0 in the skeleton.
    Th::WriteRemoved(flags, g, op, ost);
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
