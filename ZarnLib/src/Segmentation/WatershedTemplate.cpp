#include "ZarnSegmentation/WatershedTemplate.h"

#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2algo/Watershed/Flooding.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "ZarnBase/NeighborhoodTables.h"

namespace TELV {

namespace {

const char* const c_sDoWatershed = "TELV::CWatershedTemplate::DoWatershed";

template <class N>
constexpr int TableDimension() {
    for (auto dz : N::dz)
        if (dz != 0) return 3;
    return 2;
}

bool IsOneOf(const std::type_info& t, std::initializer_list<const std::type_info*> types) {
    for (const std::type_info* u : types)
        if (t == *u) return true;
    return false;
}

std::string TypeName(const IImage& image) { return image.Type().ToString(); }

void Check(const IImage& out, const IImage& in, const IImage* markers, int tableDim) {
    const CSize& size = in.Size();
    const int dim = static_cast<int>(size.Dim());
    if (dim != tableDim)
        throw CException(TELV_EXLOC0(c_sDoWatershed),
                         CString("image dimension of input image and neighborhood does not match (%1 vs %2).")
                             .Arg(dim, 0)
                             .Arg(tableDim, 0)
                             .c_str());
    for (int a = 0; a < dim; ++a)
        if (size[a] >= 32767)
            throw CException(TELV_EXLOC0(c_sDoWatershed), CString("one image size is too big (max is %1").Arg(32767, 0).c_str());
    if (!(size == out.Size()))
        throw CException(TELV_EXLOC0(c_sDoWatershed), CString("image sizes are not equal (%1 vs %2).")
                                                          .Arg(size.ToString())
                                                          .Arg(out.Size().ToString())
                                                          .c_str());
    if (!IsOneOf(in.Type().CppTypeInfo(),
                 {&typeid(unsigned char), &typeid(unsigned short), &typeid(unsigned int), &typeid(float)}))
        throw CException(TELV_EXLOC0(c_sDoWatershed),
                         CString("input image type '%1' does not match (should be gray float or int 8bit/16bit/32bit).")
                             .Arg(TypeName(in))
                             .c_str());
    if (out.Type().CppTypeInfo() != typeid(unsigned int))
        throw CException(TELV_EXLOC0(c_sDoWatershed),
                         CString("output image type '%1' does not match (should be gray int 32bit).").Arg(TypeName(out)).c_str());
    if (markers == nullptr) return;
    if (!(markers->Size() == size))
        throw CException(TELV_EXLOC0(c_sDoWatershed), CString("seeding and input image sizes are not equal (%1 vs %2).")
                                                          .Arg(markers->Size().ToString())
                                                          .Arg(size.ToString())
                                                          .c_str());
    if (!IsOneOf(markers->Type().CppTypeInfo(), {&typeid(unsigned char), &typeid(unsigned short), &typeid(unsigned int)}))
        throw CException(
            TELV_EXLOC0(c_sDoWatershed),
            CString("region seeding image type '%1' does not match (must be gray label type: int 8bit/16bit/32bit).")
                .Arg(TypeName(*markers))
                .c_str());
    const IImage::CType& mt = markers->Type();
    if (!IsPixelTypeIn<SeedLabelTypes>(mt)) RefusePixelType(mt, c_sDoWatershed);
    if (mt == IMAGE_GREY_32) {
        visitors::CAnalyzerMinMax<unsigned int> mm;
        CPointOperations ops;
        Impl::VisitorHelper<0>::VisitImageData<const unsigned int>(*markers, mm, ops.Progress());
        if (mm.m_max > CWatershedInterface::c_nMaxLabel)
            throw CException(TELV_EXLOC0(c_sDoWatershed),
                             CString("region seeding value %1 exceeds the largest label %2.")
                                 .Arg(static_cast<unsigned long long>(mm.m_max), 0)
                                 .Arg(static_cast<unsigned long long>(CWatershedInterface::c_nMaxLabel), 0)
                                 .c_str());
    }
}

void InitialLabels(IImage& out, const IImage* markers) {
    CPointOperations ops;
    if (markers == nullptr) {
        visitors::CInitializer<unsigned int> init{CWatershedInterface::c_nInit};
        Impl::VisitorHelper<0>::VisitImageData<unsigned int>(out, init, ops.Progress());
        return;
    }
    DispatchPixelType<SeedLabelTypes>(
        markers->Type(),
        [&](auto tag) {
            using S = typename decltype(tag)::type;
            CWatershedInitWithSeeding<S> v;
            Impl::VisitorHelper<0>::VisitImageData<unsigned int, const S>(out, *markers, v, ops.Progress());
        },
        c_sDoWatershed);
}

}  // namespace

template <class N>
template <class T, class Policy>
std::uint32_t CWatershedTemplate<N>::DoWatershed(IImage& out, const IImage& in, const IImage* markers,
                                                 const Policy& policy, IProgress* progress) {
    static_assert(std::is_same_v<Policy, CNoConstraint>, "the front end floods without constraints");
    constexpr int D = TableDimension<N>();
    Check(out, in, markers, D);
    if (progress->IsCanceled()) return 0;
    InitialLabels(out, markers);
    if (progress->IsCanceled()) return 0;
    std::uint32_t maxSeed = 0;
    std::vector<std::int16_t> xs, ys, zs;
    std::vector<std::uint64_t> levelStart;
    const std::int32_t levels =
        markers == nullptr
            ? CPointOperations::GetHistogramAndPixelSort<T, D>(maxSeed, xs, ys, zs, levelStart, in)
            : CPointOperations::GetHistogramAndPixelSort<T, D>(maxSeed, xs, ys, zs, levelStart, in, *markers);
    if (progress->IsCanceled()) return 0;
    policy.init();

    const CSize& size = in.Size();
    const std::int64_t ext[3] = {size[0], size[1], D == 3 ? size[2] : 1};
    CAcquiredRegion region(out, D == 3 ? CPos(0, 0, 0) : CPos(0, 0),
                           D == 3 ? CPos(ext[0] - 1, ext[1] - 1, ext[2] - 1) : CPos(ext[0] - 1, ext[1] - 1),
                           IImage::IAccess::MODE_READWRITE);
    const CSize stride = region->Stride();
    Algo::CWatershedFlooding<N> flood(region->Ptr(), stride[0], stride[1], D == 3 ? stride[2] : 0, ext[0], ext[1],
                                      ext[2]);
    using Pos = Algo::StWatershedPos;
    const auto at = [&](std::uint64_t j) {
        return Pos{xs[j], ys[j], D == 3 ? zs[j] : std::int16_t(0)};
    };
    std::uint32_t counter = 0;
    const auto newLabel = [&](const Pos&) {
        if (counter == CWatershedInterface::c_nMaxLabel)
            throw CException(TELV_EXLOC0(c_sDoWatershed),
                             CString("more than %1 regions: the label values are exhausted.")
                                 .Arg(static_cast<unsigned long long>(CWatershedInterface::c_nMaxLabel), 0)
                                 .c_str());
        return ++counter;
    };
    for (std::int32_t h = 0; h < levels; ++h) {
        if (progress->IsCanceled()) return 0;
        const std::uint64_t begin = levelStart[std::size_t(h)], end = levelStart[std::size_t(h) + 1];
        if (begin == end) continue;
        flood.MarkLevel(begin, end, at);
        flood.DrainQueue();
        if (markers == nullptr) flood.OpenRegions(begin, end, at, newLabel);
    }
    if (progress->IsCanceled()) return 0;
    return markers == nullptr ? counter : maxSeed;
}

#define ZARN_WATERSHED_TEMPLATE(N)                                                                                   \
    template std::uint32_t CWatershedTemplate<N>::DoWatershed<unsigned char, CNoConstraint>(                       \
        IImage&, const IImage&, const IImage*, const CNoConstraint&, IProgress*);                                    \
    template std::uint32_t CWatershedTemplate<N>::DoWatershed<unsigned short, CNoConstraint>(                      \
        IImage&, const IImage&, const IImage*, const CNoConstraint&, IProgress*);                                    \
    template std::uint32_t CWatershedTemplate<N>::DoWatershed<unsigned int, CNoConstraint>(                        \
        IImage&, const IImage&, const IImage*, const CNoConstraint&, IProgress*);                                    \
    template std::uint32_t CWatershedTemplate<N>::DoWatershed<float, CNoConstraint>(                               \
        IImage&, const IImage&, const IImage*, const CNoConstraint&, IProgress*);

ZARN_WATERSHED_TEMPLATE(CNeighborhood2dDiffN4)
ZARN_WATERSHED_TEMPLATE(CNeighborhood2dDiffN6_1)
ZARN_WATERSHED_TEMPLATE(CNeighborhood2dDiffN6_2)
ZARN_WATERSHED_TEMPLATE(CNeighborhood2dDiffN8)
ZARN_WATERSHED_TEMPLATE(CNeighborhood3dDiffN6)
ZARN_WATERSHED_TEMPLATE(CNeighborhood3dDiffN14_1)
ZARN_WATERSHED_TEMPLATE(CNeighborhood3dDiffN14_2)
ZARN_WATERSHED_TEMPLATE(CNeighborhood3dDiffN26)

}  // namespace TELV
