// The definitions of the watershed flooding (WatershedTemplate.h) and of
// CWatershed::Flood, for the files that compile instances of them: the
// segmentation library (the free flooding of its front end) and the
// watershed tool (the constrained modes).
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2core/PluginSdk/CPhaseProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "ZarnBase/NeighborhoodTables.h"
#include "ZarnSegmentation/WatershedTemplate.h"

namespace TELV {

namespace WatershedImpl {

// The function text of the flooding's refusals, one per neighbourhood.
template <class N>
struct StFunctionText;
#define ZARN_WATERSHED_FUNCTION_TEXT(N)                                                         \
    template <>                                                                                 \
    struct StFunctionText<N> {                                                                  \
        static constexpr const char* c_sText = "TELV::CWatershedTemplate<struct TELV::" #N ">::DoWatershed"; \
    };
ZARN_WATERSHED_FUNCTION_TEXT(CNeighborhood2dDiffN4)
ZARN_WATERSHED_FUNCTION_TEXT(CNeighborhood2dDiffN6_1)
ZARN_WATERSHED_FUNCTION_TEXT(CNeighborhood2dDiffN6_2)
ZARN_WATERSHED_FUNCTION_TEXT(CNeighborhood2dDiffN8)
ZARN_WATERSHED_FUNCTION_TEXT(CNeighborhood3dDiffN6)
ZARN_WATERSHED_FUNCTION_TEXT(CNeighborhood3dDiffN14_1)
ZARN_WATERSHED_FUNCTION_TEXT(CNeighborhood3dDiffN14_2)
ZARN_WATERSHED_FUNCTION_TEXT(CNeighborhood3dDiffN26)
#undef ZARN_WATERSHED_FUNCTION_TEXT

template <class N>
constexpr int TableDimension() {
    for (auto dz : N::dz)
        if (dz != 0) return 3;
    return 2;
}

inline bool IsOneOf(const std::type_info& t, std::initializer_list<const std::type_info*> types) {
    for (const std::type_info* u : types)
        if (t == *u) return true;
    return false;
}

// Checks 1 to 6, before the first cancellation test.
inline void Check(const IImage& out, const IImage& in, const IImage* seeds, int tableDim, const char* function) {
    const CSize& size = in.Size();
    const int dim = static_cast<int>(size.Dim());
    if (dim != tableDim)
        throw CException(TELV_EXLOC0(function),
                         CString("image dimension of input image and neighborhood does not match (%1 vs %2).")
                             .Arg(dim, 0)
                             .Arg(tableDim, 0)
                             .c_str());
    for (int a = 0; a < dim; ++a)
        if (double(size[a]) >= 32767.0)
            throw CException(TELV_EXLOC0(function), CString("one image size is too big (max is %1").Arg(32767.0).c_str());
    if (!(size == out.Size()))
        throw CException(TELV_EXLOC0(function), CString("image sizes are not equal (%1 vs %2).")
                                                    .Arg(size.ToString())
                                                    .Arg(out.Size().ToString())
                                                    .c_str());
    if (!IsOneOf(in.Type().CppTypeInfo(),
                 {&typeid(unsigned char), &typeid(unsigned short), &typeid(unsigned int), &typeid(float)}))
        throw CException(TELV_EXLOC0(function),
                         CString("input image type '%1' does not match (should be gray float or int 8bit/16bit/32bit).")
                             .Arg(in.Type().ToString())
                             .c_str());
    if (out.Type().CppTypeInfo() != typeid(unsigned int))
        throw CException(TELV_EXLOC0(function),
                         CString("output image type '%1' does not match (should be gray int 32bit).")
                             .Arg(out.Type().ToString())
                             .c_str());
    if (seeds == nullptr) return;
    if (!(seeds->Size() == size))
        throw CException(TELV_EXLOC0(function), CString("seeding and input image sizes are not equal (%1 vs %2).")
                                                    .Arg(seeds->Size().ToString())
                                                    .Arg(size.ToString())
                                                    .c_str());
    if (!IsOneOf(seeds->Type().CppTypeInfo(), {&typeid(unsigned char), &typeid(unsigned short), &typeid(unsigned int)}))
        throw CException(
            TELV_EXLOC0(function),
            CString("region seeding image type '%1' does not match (must be gray label type: int 8bit/16bit/32bit).")
                .Arg(seeds->Type().ToString())
                .c_str());
}

// The seed image's pixel type (function "Init") and, for 32-bit seeds, that
// no seed collides with the label states: checked before any label is written.
inline void CheckSeeds(const IImage& seeds, const char* function) {
    const IImage::CType& t = seeds.Type();
    if (!IsPixelTypeIn<SeedLabelTypes>(t)) RefusePixelType(t, "Init");
    if (t == IMAGE_GREY_32) {
        visitors::CAnalyzerMinMax<unsigned int> mm;
        CPointOperations ops;
        Impl::VisitorHelper<0>::VisitImageData<const unsigned int>(seeds, mm, ops.Progress());
        if (mm.m_max > CWatershedInterface::c_nMaxLabel)
            throw CException(TELV_EXLOC0(function), CString("region seeding value %1 exceeds the largest label %2.")
                                                        .Arg(static_cast<unsigned long long>(mm.m_max), 0)
                                                        .Arg(static_cast<unsigned long long>(CWatershedInterface::c_nMaxLabel), 0)
                                                        .c_str());
    }
}

// Writes the initial labels (with seeds: the seeds' labels and the initial
// value elsewhere); false when the run was cancelled on the way.
inline bool InitialLabels(IImage& out, const IImage* seeds, IProgress& run) {
    Impl::CSparseCancel cancel(run);
    if (seeds == nullptr) {
        visitors::CInitializer<unsigned int> init{CWatershedInterface::c_nInit};
        return Impl::VisitorHelper<0>::VisitImageData<unsigned int>(out, init, cancel);
    }
    return DispatchPixelType<SeedLabelTypes>(
        seeds->Type(),
        [&](auto tag) {
            using S = typename decltype(tag)::type;
            CWatershedInitWithSeeding<S> v;
            return Impl::VisitorHelper<0>::VisitImageData<unsigned int, const S>(out, *seeds, v, cancel);
        },
        "Init");
}

// The run's bar: the sort's part [0, sort), the flooding's [sort, total).
// The sort moves it once per piece of its work; the flooding reports the
// positions of its levels' shares (DoWatershed), which are at most one per
// level and four per 65536 pixels of a level and of the level's remainder,
// and one more for the first level's start.
// Each part holds at least as many positions as its work reports, so that
// every report moves the bar, and the parts keep about the ratio of their
// times (the sort a seventh of the bar); a bar beyond the int range is
// scaled down.
struct StBar {
    int sort;
    int total;
};

inline StBar BarParts(std::int64_t sortPieces, const IImage& input) {
    const CSize& size = input.Size();
    const std::uint64_t dim = size.Dim();
    const std::int64_t pixels = size.x * (dim >= 2 ? size.y : 1) * (dim >= 3 ? size.z : 1);
    const std::type_info& t = input.Type().CppTypeInfo();
    const std::int64_t levels =
        t == typeid(unsigned char) ? 256 : (t == typeid(unsigned short) ? 65536 : std::max<std::int64_t>(pixels, 1));
    const std::int64_t flooding = 1 + levels + 4 * ((pixels + 0xFFFF) / 0x10000 + std::min(levels, pixels));
    double sort = double(std::max<std::int64_t>(sortPieces, (flooding + 5) / 6));
    double flood = double(std::max<std::int64_t>(flooding, sortPieces * 6));
    const double most = double(INT32_MAX);
    if (sort + flood > most) {
        const double f = most / (sort + flood);
        sort *= f;
        flood *= f;
    }
    const int s = std::max(1, static_cast<int>(sort));
    return {s, static_cast<int>(std::min(most, double(s) + std::max(1.0, flood)))};
}

// The sort's sink: the sort's part of the bar, remembering a question that
// answered the cancel, so that the run then ends without asking again.
class CSortSink final : public IProgress {
public:
    explicit CSortSink(IProgress& bar) : m_bar(bar) {}
    void Start(int steps, const char* caption) override { m_bar.Start(steps, caption); }
    void SetCaption(const char* caption) override { m_bar.SetCaption(caption); }
    void Step(int steps, const char* caption) override { m_bar.Step(steps, caption); }
    void Set(int step, const char* caption) override { m_bar.Set(step, caption); }
    void Finish() override { m_bar.Finish(); }
    void Cancel() override { m_bar.Cancel(); }
    bool IsCanceled() override {
        if (!m_bStopped) m_bStopped = m_bar.IsCanceled();
        return m_bStopped;
    }
    void Hide() override {}
    void Show() override {}
    void SetUserCancelMode(bool) override {}
    bool Stopped() const { return m_bStopped; }

private:
    IProgress& m_bar;
    bool m_bStopped = false;
};

[[noreturn]] inline void ThrowLabelsExhausted(const char* function) {
    throw CException(TELV_EXLOC0(function), CString("more than %1 regions: the label values are exhausted.")
                                                .Arg(static_cast<unsigned long long>(CWatershedInterface::c_nMaxLabel), 0)
                                                .c_str());
}

}  // namespace WatershedImpl

template <class N>
void CWatershedTemplate<N>::Attach(unsigned char* labels, std::int64_t sx, std::int64_t sy, std::int64_t sz,
                                   std::int64_t ex, std::int64_t ey, std::int64_t ez) {
    m_pLabels = labels;
    m_nStrideX = sx;
    m_nStrideY = sy;
    m_nStrideZ = sz;
    m_nSizeX = static_cast<std::int16_t>(ex);
    m_nSizeY = static_cast<std::int16_t>(ey);
    m_nSizeZ = static_cast<std::int16_t>(ez);
    m_nLastX = static_cast<std::int16_t>(ex - 1);
    m_nLastY = static_cast<std::int16_t>(ey - 1);
    m_nLastZ = static_cast<std::int16_t>(ez - 1);
    m_oFlood.emplace(labels, sx, sy, sz, ex, ey, ez);
}

template <class N>
template <class C, class Stop>
bool CWatershedTemplate<N>::FloodNewMinimum(C& c, Stop&& stop) {
    Algo::CPosQueue& queue = m_oFlood->Queue();
    const auto level = [&](const Pos& p) -> std::uint32_t {
        if constexpr (C::c_bNeedsLevels)
            return LevelOf(p);
        else
            return m_nLevel;
    };
    const auto triple = [](const Pos& p) { return CTriple<short>(p.x, p.y, p.z); };
    const auto refuse = [&] {
        if (m_pRefused != nullptr) {
            m_pRefused->insert(m_pRefused->end(), c.m_vRegion.begin(), c.m_vRegion.end());
            c.m_vRegion.clear();
        } else {
            c.ResetToMasked();
        }
        return false;
    };
    c.m_nLevel = m_nLevel;
    c.init();
    const Pos seed = queue.take();
    c.addPoint(triple(seed), level(seed));
    if (!c.precheck(m_nLevel)) return refuse();
    queue.push_back(seed);
    c.m_nLevel = m_nLevel;
    c.init();
    const bool flooded = m_oFlood->ForQueued(stop, [&](const Pos& p) {
        c.addPoint(triple(p), level(p));
        m_oFlood->ForNeighbors(p, [&](std::uint32_t& v, const Pos& q) {
            if (v == CWatershedInterface::c_nMasked) {
                queue.push_back(q);
                v = m_nLabel;
                c.addPoint(triple(q), level(q));
            }
            return true;
        });
        return true;
    });
    if (!flooded) return true;
    if (!c.postcheck(m_nLevel)) return refuse();
    return true;
}

template <class N>
template <class T>
std::uint32_t CWatershedTemplate<N>::DoWatershed(IImage& labels, const IImage& input, const IImage* seeds,
                                                 const CNoConstraint&, IProgress* progress) {
    return Run<T, void, const CNoConstraint>(labels, input, seeds, nullptr, progress);
}

template <class N>
template <class T, class R>
    requires(!std::is_same_v<std::remove_const_t<R>, CNoConstraint>)
std::uint32_t CWatershedTemplate<N>::DoWatershed(IImage& labels, const IImage& input, const IImage* seeds, R& params,
                                                 IProgress* progress) {
    return Run<T, typename StConstraintOf<R>::type, R>(labels, input, seeds, &params, progress);
}

template <class N>
template <class T, class C, class R>
std::uint32_t CWatershedTemplate<N>::Run(IImage& labels, const IImage& input, const IImage* seeds, R* params,
                                         IProgress* progress) {
    constexpr int D = WatershedImpl::TableDimension<N>();
    const char* const function = WatershedImpl::StFunctionText<N>::c_sText;
    WatershedImpl::Check(labels, input, seeds, D, function);
    if (progress->IsCanceled()) return 0;
    if (seeds != nullptr) WatershedImpl::CheckSeeds(*seeds, function);
    if (!WatershedImpl::InitialLabels(labels, seeds, *progress) || progress->IsCanceled()) return 0;
    // One bar for the sort and the flooding: the sort's part first, so that
    // the bar moves while the pixels are sorted and never goes back.
    const WatershedImpl::StBar parts = WatershedImpl::BarParts(CPointOperations::PixelSortPieces<T, D>(input), input);
    progress->Start(parts.total, "Flooding ...");
    CPhaseProgress bar(*progress);
    bar.Phase(0, parts.sort);
    std::uint32_t maxSeed = 0;
    std::vector<std::int16_t> xs, ys, zs;
    std::vector<std::uint64_t> levelStart;
    WatershedImpl::CSortSink sorting(bar);
    const std::int32_t levels =
        seeds == nullptr
            ? CPointOperations::GetHistogramAndPixelSort<T, D>(maxSeed, xs, ys, zs, levelStart, input, &sorting)
            : CPointOperations::GetHistogramAndPixelSort<T, D>(maxSeed, xs, ys, zs, levelStart, input, *seeds,
                                                               &sorting);
    if (sorting.Stopped() || progress->IsCanceled()) return 0;
    bar.Phase(parts.sort, parts.total);

    const CSize& size = input.Size();
    const std::int64_t ext[3] = {size[0], size[1], D == 3 ? size[2] : 1};
    CAcquiredRegion region(labels, D == 3 ? CPos(0, 0, 0) : CPos(0, 0),
                           D == 3 ? CPos(ext[0] - 1, ext[1] - 1, ext[2] - 1) : CPos(ext[0] - 1, ext[1] - 1),
                           IImage::IAccess::MODE_READWRITE);
    const CSize stride = region->Stride();
    Attach(region->Ptr(), stride[0], stride[1], D == 3 ? stride[2] : 0, ext[0], ext[1], ext[2]);
    m_nLabel = 0;
    Algo::CWatershedFlooding<N>& flood = *m_oFlood;
    const auto at = [&](std::uint64_t j) { return Pos{xs[j], ys[j], D == 3 ? zs[j] : std::int16_t(0)}; };
    // The bar: each level has a share of one position for its start and four
    // for every 65536 of its pixels (marking, draining, opening and flooding
    // its new minima each ask once per 65536 pixels they handle), so that a
    // level that holds most of the image (binary data) moves the bar as it
    // is flooded. A level's work beyond its share keeps the last position.
    std::vector<std::int64_t> shareStart(std::size_t(levels) + 1, 0);
    for (std::int32_t h = 0; h < levels; ++h) {
        const std::uint64_t n = levelStart[std::size_t(h) + 1] - levelStart[std::size_t(h)];
        shareStart[std::size_t(h) + 1] = shareStart[std::size_t(h)] + 1 + 4 * std::int64_t((n + 0xFFFF) >> 16);
    }
    const std::int64_t positions = shareStart[std::size_t(levels)];
    // Position p of the flooding is p + 1 of its part of the bar, so that the
    // first level's start moves the bar on from the sort's end as well.
    bar.Start(static_cast<int>(std::min<std::int64_t>(positions + 1, INT32_MAX)), nullptr);
    std::int64_t levelEnd = 0, position = 0;
    const auto levelStarts = [&](std::int32_t h) {
        position = shareStart[std::size_t(h)];
        levelEnd = shareStart[std::size_t(h) + 1];
        bar.Set(static_cast<int>(std::min<std::int64_t>(position + 1, INT32_MAX)), nullptr);
    };
    // Asked every 65536 pixels of a level's work; once it has answered true
    // the run ends. Each question not answered so moves the bar by one
    // position within the level's share.
    bool stopped = false;
    const auto stop = [&] {
        if ((stopped = progress->IsCanceled())) return true;
        if (position + 1 < levelEnd) {
            ++position;
            bar.Set(static_cast<int>(std::min<std::int64_t>(position + 1, INT32_MAX)), nullptr);
        }
        return false;
    };

    if constexpr (std::is_void_v<C>) {
        const auto newLabel = [&](const Pos&) {
            if (m_nLabel == CWatershedInterface::c_nMaxLabel) WatershedImpl::ThrowLabelsExhausted(function);
            return ++m_nLabel;
        };
        for (std::int32_t h = 0; h < levels; ++h) {
            if (progress->IsCanceled()) return 0;
            levelStarts(h);
            m_nLevel = static_cast<std::uint32_t>(h);
            const std::uint64_t begin = levelStart[std::size_t(h)], end = levelStart[std::size_t(h) + 1];
            if (begin == end) continue;
            if (!flood.MarkLevel(begin, end, at, stop) || !flood.DrainQueue(stop)) return 0;
            if (seeds == nullptr && !flood.OpenRegions(begin, end, at, newLabel, stop)) return 0;
        }
    } else {
        C constraint(region->Ptr(), stride[0], stride[1], D == 3 ? stride[2] : 0, params);
        if constexpr (C::c_bNeedsLevels) m_vLevels.assign(std::size_t(ext[0] * ext[1] * ext[2]), 0u);
        // A lake refused in a level keeps its tentative label until the level's
        // new minima are done, so that its other pixels do not flood it again
        // (the outcome would be the same); then it is masked again.
        std::vector<CTriple<short>> refused;
        struct StUnhook {
            CWatershedTemplate* self;
            ~StUnhook() {
                self->m_pRefused = nullptr;
                self->m_vLevels = {};
            }
        } unhook{this};
        m_pRefused = &refused;
        for (std::int32_t h = 0; h < levels; ++h) {
            if (progress->IsCanceled()) return 0;
            levelStarts(h);
            m_nLevel = static_cast<std::uint32_t>(h);
            const std::uint64_t begin = levelStart[std::size_t(h)], end = levelStart[std::size_t(h) + 1];
            if (begin == end) continue;
            if constexpr (C::c_bNeedsLevels)
                for (std::uint64_t j = begin; j < end; ++j) {
                    const Pos p = at(j);
                    m_vLevels[std::size_t(p.x) + std::size_t(ext[0]) * (std::size_t(p.y) + std::size_t(ext[1]) * std::size_t(p.z))] =
                        m_nLevel;
                }
            if (!flood.MarkLevel(begin, end, at, stop) || !flood.DrainQueue(stop)) return 0;
            if (seeds != nullptr) continue;
            const bool opened = flood.ForRange(begin, end, stop, [&](std::uint64_t j) {
                const Pos p = at(j);
                std::uint32_t& l = flood.Label(p);
                if (l != CWatershedInterface::c_nMasked) return true;
                if (m_nLabel == CWatershedInterface::c_nMaxLabel) WatershedImpl::ThrowLabelsExhausted(function);
                l = ++m_nLabel;
                flood.Queue().push_back(p);
                if (!FloodNewMinimum(constraint, stop)) --m_nLabel;
                return !stopped;
            });
            if (!opened) return 0;
            for (const CTriple<short>& q : refused) flood.Label(Pos{q.x, q.y, q.z}) = CWatershedInterface::c_nMasked;
            refused.clear();
        }
    }
    if (progress->IsCanceled()) return 0;
    progress->Set(parts.total, nullptr);
    progress->Finish();
    const std::uint32_t result = seeds == nullptr ? m_nLabel : maxSeed;
    m_nLabelCount = result;
    return result;
}

template <class N, class T, class R>
std::uint32_t CWatershed::Flood(IImage& labels, const IImage& input, const IImage* markers, R& record) {
    m_nLabels = 0;
    CWatershedTemplate<N> work;
    const std::uint32_t n = work.template DoWatershed<T>(labels, input, markers, record, &Progress());
    m_nLabels = n;
    return n;
}

// The free floodings are compiled once, by the segmentation library
// (WatershedTemplate.cpp); a file that includes this one compiles only the
// constrained ones it uses.
#define ZARN_WATERSHED_FREE_EXTERN(N)                                                                                \
    extern template std::uint32_t CWatershedTemplate<N>::DoWatershed<unsigned char>(                               \
        IImage&, const IImage&, const IImage*, const CNoConstraint&, IProgress*);                                   \
    extern template std::uint32_t CWatershedTemplate<N>::DoWatershed<unsigned short>(                              \
        IImage&, const IImage&, const IImage*, const CNoConstraint&, IProgress*);                                   \
    extern template std::uint32_t CWatershedTemplate<N>::DoWatershed<unsigned int>(                                \
        IImage&, const IImage&, const IImage*, const CNoConstraint&, IProgress*);                                   \
    extern template std::uint32_t CWatershedTemplate<N>::DoWatershed<float>(IImage&, const IImage&, const IImage*, \
                                                                            const CNoConstraint&, IProgress*);
ZARN_WATERSHED_FREE_EXTERN(CNeighborhood2dDiffN4)
ZARN_WATERSHED_FREE_EXTERN(CNeighborhood2dDiffN6_1)
ZARN_WATERSHED_FREE_EXTERN(CNeighborhood2dDiffN6_2)
ZARN_WATERSHED_FREE_EXTERN(CNeighborhood2dDiffN8)
ZARN_WATERSHED_FREE_EXTERN(CNeighborhood3dDiffN6)
ZARN_WATERSHED_FREE_EXTERN(CNeighborhood3dDiffN14_1)
ZARN_WATERSHED_FREE_EXTERN(CNeighborhood3dDiffN14_2)
ZARN_WATERSHED_FREE_EXTERN(CNeighborhood3dDiffN26)
#undef ZARN_WATERSHED_FREE_EXTERN

}  // namespace TELV
