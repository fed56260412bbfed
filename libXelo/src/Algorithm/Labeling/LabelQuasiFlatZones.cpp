/*
 * Labels zones by breadth-first growth: each pixel still 0 in the output, met in raster order,
 * becomes a seed, and its zone spreads through neighbours whose value CAcceptance finds close
 * enough to the seed's. DoLabeling picks the element type from the input's pixel type and hands
 * over to DoLabelingTemplate, which checks sizes, types and variation before it writes anything.
 * The output doubles as the map of visited pixels, so it must be zeroed before the first seed. One
 * queue serves all zones in turn.
 */
#include "Xelo/Algorithm/Labeling/LabelQuasiFlatZones.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/PointOperations.h"
#include "Xelo/Utils/RunSteps.h"

namespace Xelo {

namespace {

// The input types: binary and bool images are labelled as their bytes.
using ZoneTypes =
    TELV::PixelTypeSet<TELV::StPixelCase<TELV::IMAGE_BINARY_FG, std::uint8_t>, TELV::StPixelCase<TELV::IMAGE_BOOL, std::uint8_t>,
                       TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>, TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>,
                       TELV::StPixelCase<TELV::IMAGE_GREY_32, std::uint32_t>, TELV::StPixelCase<TELV::IMAGE_GREY_F, float>>;

struct StZonePos {
    std::int32_t x, y, z;
};

// The variation rule of one element type: the limit a variation must stay
// below and the largest value named in the refusal.
template <class T>
struct StVariationRange;
template <> struct StVariationRange<std::uint8_t> {
    // The limit is twice 255 and is itself refused: 509.9 passes, 510 does not. From 255 on, any
    // two bytes already join.
    static constexpr double limit = 510.0, named = 255.0;
};
template <> struct StVariationRange<std::uint16_t> {
    static constexpr double limit = 131070.0, named = 65535.0;
};
template <> struct StVariationRange<std::uint32_t> {
    static constexpr double limit = 8589934590.0, named = 4294967295.0;
};
template <> struct StVariationRange<float> {
    // Twice the largest float, which only a double can hold.
    static constexpr double limit = 6.805646932770577e+38, named = 3.4028234663852886e+38;
};

// Whether a neighbour value joins the zone of a seed value.
template <class T>
struct CAcceptance {
    // m = 2.7 gives the limit 2, so a difference of 2 joins and 3 does not. The test m >= 0.0 is
    // also false for NaN, which then gives 0 instead of an undefined conversion.
    explicit CAcceptance(double m) : m_m(m) {
        // |S - V| <= m for an integer difference d is d <= floor(m); m stays
        // below twice the type's largest value, so the floor fits 64 bits.
        if constexpr (std::is_integral_v<T>) m_limit = m >= 0.0 ? static_cast<std::uint64_t>(std::floor(m)) : 0;
    }
    bool operator()(T s, T v) const {
        if constexpr (std::is_integral_v<T>) {
            // The smaller value is taken from the larger, because the difference would otherwise
            // wrap: 3 - 5 in 32 bits is 4294967294, not 2.
            const std::uint64_t d = s > v ? std::uint64_t(s - v) : std::uint64_t(v - s);
            return d <= m_limit;
        } else {
            const float d = std::fabs(s - v);
            // The small tolerance lets a difference that misses m by rounding still join. A NaN on
            // either side makes the comparison false, so a NaN pixel joins no zone and, as a seed,
            // forms a zone of its own. Two equal infinities behave the same way, as their
            // difference is NaN.
            return static_cast<double>(d) - m_m < 1.1920928955078125e-07;
        }
    }
    double m_m;
    // 64 bits wide because the limit for 32-bit pixels may come close to 8589934590.
    std::uint64_t m_limit = 0;
};

}  // namespace

template <class N>
std::uint32_t CLabelQuasiFlatZones<N>::DoLabeling(TELV::CImage& output, const TELV::CImage& input, double maxVariation) {
    const TELV::IImage::CType& t = input.Type();
    return TELV::DispatchPixelTypeOr<ZoneTypes>(
        t,
        [&](auto tag) -> std::uint32_t {
            return DoLabelingTemplate<typename decltype(tag)::type>(output, input, maxVariation);
        },
        [&]() -> std::uint32_t {
            throw CException(Impl::SourceName(__FILE__),
                             TemplateFunctionText<N>("Xelo::CLabelQuasiFlatZones", "DoLabeling"),
                             __LINE__)("Unsupported input image type '%s'.", t.ToString());
        });
}

template <class N>
template <class T>
std::uint32_t CLabelQuasiFlatZones<N>::DoLabelingTemplate(TELV::CImage& output, const TELV::CImage& input,
                                                         double maxVariation) {
    // Built once for all the throws below, so the line number it is given is that of this
    // statement, not of the check that failed.
    const CException at(Impl::SourceName(__FILE__),
                        TemplateFunctionText<N>("Xelo::CLabelQuasiFlatZones", "DoLabelingTemplate"), __LINE__);
    const int inDim = input.Size().Dim(), outDim = output.Size().Dim();
    if (inDim != c_nDimension)
        throw at("input image dimension and neighborhood dimension do not match ")("(")(inDim)(" vs ")(c_nDimension)(").");
    if (outDim != c_nDimension)
        throw at("output image dimension and neighborhood dimension do not match ")("(")(outDim)(" vs ")(c_nDimension)(
            ").");
    // The loops run over the input's extents and use the same coordinates in the output, so a
    // smaller output would be written past its end.
    if (!(output.Size() == input.Size()))
        throw at("image sizes are not equal: %s vs %s.", output.Size().ToString().c_str(),
                 input.Size().ToString().c_str());
    const std::type_info& element = input.Type().CppTypeInfo();
    // Images with the element type bool are read as bytes, so the uint8_t instance has to let them
    // through the type check that follows.
    const bool boolInput = std::is_same_v<T, std::uint8_t> && element == typeid(bool);
    if (element != typeid(T) && !boolInput)
        throw at("Input image type '%s' does not match template type id.", input.Type().ToString());
    if (!(output.Type() == TELV::IMAGE_GREY_32))
        throw at("Output image type must be 32bit integer GREY type, but is %s.", output.Type().ToString());
    if (maxVariation < 0.0)
        throw at("Maximal gray value variation parameter must be greater/equal zero, but it is ")(maxVariation)(".");
    const bool binary = input.Type() == TELV::IMAGE_BINARY_FG || input.Type() == TELV::IMAGE_BOOL;
    if (binary) {
        // 0.9 truncates to 0 and is accepted, while 1.0 is refused. CAcceptance floors the value
        // to 0 as well, so only equal bytes join.
        if (std::trunc(maxVariation) != 0.0)
            throw at("Maximal gray value variation parameter not equal zero is not senseful for MONO images.");
    } else if (maxVariation >= StVariationRange<T>::limit) {
        throw at("Maximal gray value variation '")(maxVariation)(
            "'exceeds the maximal grey value range pixel data type '")(StVariationRange<T>::named)("'.");
    }

    // A missing axis gets extent 1 here and stride 0 below, so the same three loops serve 2D and
    // 3D images; a 2D image counts as one slice.
    const std::int64_t X = input.Size().x, Y = inDim >= 2 ? input.Size().y : 1, Z = inDim >= 3 ? input.Size().z : 1;
    CRunSteps steps(m_pProgress, Z, "Labelling quasi-flat zones ...", "Xelo::CLabelQuasiFlatZones::DoLabeling");
    CPointOperations::Initialize<std::uint32_t>(output, 0u);

    const std::int64_t isx = input.Stride().x, isy = inDim >= 2 ? input.Stride().y : 0,
                       isz = inDim >= 3 ? input.Stride().z : 0;
    const std::int64_t osx = output.Stride().x, osy = outDim >= 2 ? output.Stride().y : 0,
                       osz = outDim >= 3 ? output.Stride().z : 0;
    const unsigned char* ibase = input.Buffer().Ptr();
    unsigned char* obase = output.Buffer().Ptr();
    // Strides count bytes, hence the byte pointers. Input and output keep their own strides, since
    // a label takes four bytes and an input pixel may take one.
    auto value = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        return *reinterpret_cast<const T*>(ibase + x * isx + y * isy + z * isz);
    };
    auto label = [&](std::int64_t x, std::int64_t y, std::int64_t z) -> std::uint32_t& {
        return *reinterpret_cast<std::uint32_t*>(obase + x * osx + y * osy + z * osz);
    };
    const CAcceptance<T> accept(maxVariation);

    // Used as a FIFO by moving an index instead of removing entries. It grows to the size of the
    // largest zone, and clear() keeps the memory for the next one.
    std::vector<StZonePos> queue;
    std::uint32_t counter = 0;
    for (std::int64_t z = 0; z < Z; ++z) {
        for (std::int64_t y = 0; y < Y; ++y)
            for (std::int64_t x = 0; x < X; ++x) {
                if (label(x, y, z) != 0) continue;
                // Tested before the increment, so the highest label given is 4294967294 and the
                // counter can never wrap to 0, which means unlabelled.
                if (counter == 0xFFFFFFFEu) throw at("Too many different Labels");
                ++counter;
                // Pixels are labelled when they are queued, not when they are taken out, so each
                // one enters the queue once.
                label(x, y, z) = counter;
                const T seed = value(x, y, z);
                queue.clear();
                queue.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                 static_cast<std::int32_t>(z)});
                // The size is read anew on each turn, because the loop body appends to the queue.
                for (std::size_t head = 0; head < queue.size(); ++head) {
                    // First true at head = 65535, so smaller zones do not ask for a cancel here.
                    if ((head & 0xFFFF) == 0xFFFF) steps.Check();
                    // A copy, because push_back below may move the entries and leave a reference
                    // dangling.
                    const StZonePos p = queue[head];
                    for (std::size_t i = 0; i < N::c_nNeighbors; ++i) {
                        const std::int64_t qx = p.x + N::dx[i], qy = p.y + N::dy[i], qz = p.z + N::dz[i];
                        // Must come before label() and value(), which compute an address without
                        // any range check.
                        if (qx < 0 || qx >= X || qy < 0 || qy >= Y || qz < 0 || qz >= Z) continue;
                        std::uint32_t& l = label(qx, qy, qz);
                        // Pixels of earlier zones are never taken over. In a row 10, 11, 12, 13
                        // with variation 2, the seed 10 takes 11 and 12; 13 differs by 3 and later
                        // seeds zone 2, which cannot reclaim 12 although it is close enough.
                        if (l != 0 || !accept(seed, value(qx, qy, qz))) continue;
                        l = counter;
                        queue.push_back({static_cast<std::int32_t>(qx), static_cast<std::int32_t>(qy),
                                         static_cast<std::int32_t>(qz)});
                    }
                }
            }
        // Counts slices searched for seeds; a zone seeded in this slice may already have labelled
        // pixels in later ones.
        steps.Step();
    }
    steps.Finish();
    // The last label given is also the number of zones, and 0 for an image without pixels.
    return counter;
}

// Instantiating the class does not instantiate its member templates, so DoLabelingTemplate needs a
// line for each element type that callers may name directly.
#define XELO_QFZ_INSTANCE(N)                                                                                      \
    template class CLabelQuasiFlatZones<N>;                                                                       \
    template std::uint32_t CLabelQuasiFlatZones<N>::DoLabelingTemplate<std::uint8_t>(TELV::CImage&,              \
                                                                                     const TELV::CImage&, double); \
    template std::uint32_t CLabelQuasiFlatZones<N>::DoLabelingTemplate<std::uint16_t>(TELV::CImage&,             \
                                                                                      const TELV::CImage&, double); \
    template std::uint32_t CLabelQuasiFlatZones<N>::DoLabelingTemplate<std::uint32_t>(TELV::CImage&,             \
                                                                                      const TELV::CImage&, double); \
    template std::uint32_t CLabelQuasiFlatZones<N>::DoLabelingTemplate<float>(TELV::CImage&, const TELV::CImage&, \
                                                                              double);
// Keep this list in step with the extern declarations in the header: a neighbourhood declared
// there but absent here would fail to link.
XELO_QFZ_INSTANCE(CNeighborhood3dDiffN6)
XELO_QFZ_INSTANCE(CNeighborhood3dDiffN14_1)
XELO_QFZ_INSTANCE(CNeighborhood3dDiffN14_2)
XELO_QFZ_INSTANCE(CNeighborhood3dDiffN26)
XELO_QFZ_INSTANCE(CNeighborhood2dDiffN4)
XELO_QFZ_INSTANCE(CNeighborhood2dDiffN6_1)
XELO_QFZ_INSTANCE(CNeighborhood2dDiffN6_2)
XELO_QFZ_INSTANCE(CNeighborhood2dDiffN8)
#undef XELO_QFZ_INSTANCE

}  // namespace Xelo
