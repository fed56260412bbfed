// The point rules of the label, morphology, imposition, toggle-mapping and
// watershed-removal tools, through the engine's compiled instances.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "algpak_xelo/PointOps/LabelOperators.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"

namespace labelpointopstest {

namespace {

using namespace TELV;
using namespace Xelo::visitors;
using telvtest::MakeImage;
using telvtest::PixelTypeOf;
using telvtest::Pixels;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
// Largest finite float, the value to which the clipped difference limits a finite result that
// overflows.
constexpr float FMAX = std::numeric_limits<float>::max();
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

// The image is a single row as wide as the vector, so pixel i of a result corresponds to element i
// of the input lists.
template <class T>
std::unique_ptr<CImage> Img(std::vector<T> v) {
    return MakeImage<T>(PixelTypeOf<T>(), CSize(static_cast<std::int64_t>(v.size()), 1), v);
}
// The target is input and output at once: rules such as the mean read its old value, while the
// plain copies overwrite it. The start values in t therefore matter for some rules and are mere
// filler for others.
template <class TT, class TS, class V>
std::vector<TT> Transform(std::vector<TT> t, std::vector<TS> s, V v) {
    auto target = Img<TT>(t);
    auto source = Img<TS>(s);
    Xelo::CPointOperations::Transform<TT, TS>(*target, *source, v);
    return Pixels<TT>(*target);
}
// As in Transform, the old target value takes part, here as a third operand beside a and b.
template <class T, class V>
std::vector<T> Combine(std::vector<T> t, std::vector<T> a, std::vector<T> b, V v) {
    auto target = Img<T>(t);
    Xelo::CPointOperations::Combine<T, T, T>(*target, *Img<T>(a), *Img<T>(b), v);
    return Pixels<T>(*target);
}

TEST(XeloLabelOps, CopiesAndLookup) {
    // The fraction is cut off (3.9 gives 3), -1 wraps to 4294967295, and 2^32 and NaN give 0. A
    // plain C++ cast leaves these last three undefined, so the operator has to settle them itself.
    EXPECT_EQ((Transform<u32, float>({9, 9, 9, 9, 9}, {3.9f, -0.5f, -1.0f, 4294967296.0f, NaN}, CTransformCopy<u32, float>())),
              (std::vector<u32>{3, 0, 4294967295u, 0, 0}));
    // Narrowing keeps the low bits: 70000 - 65536 = 4464, and below 300 - 256 = 44.
    EXPECT_EQ((Transform<u16, u32>({0, 0}, {70000, 5}, CTransformCopy<u16, u32>())), (std::vector<u16>{4464, 5}));
    EXPECT_EQ((Transform<u8, u32>({0}, {300}, CTransformCopy<u8, u32>())), (std::vector<u8>{44}));
    // Bits and sign are compared because NaN is unequal to itself and -0.0 equals 0.0, so an
    // ordinary comparison would show neither.
    const float nz = -0.0f;
    const auto f = Transform<float, float>({1, 1}, {NaN, nz}, CTransformCopy<float, float>());
    EXPECT_EQ(std::bit_cast<u32>(f[0]), std::bit_cast<u32>(NaN));
    EXPECT_TRUE(std::signbit(f[1]));

    CLabelLookup lookup;
    lookup.m_table = {0, 0, 2};
    // Source and target are the same image, so the lookup also has to work in place.
    auto work = Img<u32>({1, 2, 0, 7});
    Xelo::CPointOperations::Transform<u32, u32>(*work, *work, lookup);
    // A label beyond the table keeps its value instead of reading past it.
    EXPECT_EQ(Pixels<u32>(*work), (std::vector<u32>{0, 2, 0, 7}));
    CLabelLookup empty;
    EXPECT_EQ((Transform<u32, u32>({0}, {3}, empty)), (std::vector<u32>{3}));
}

TEST(XeloMorphologyOps, LaplaceMeanDifference) {
    // The Laplacian saturates instead of wrapping.
    EXPECT_EQ((Combine<u8>({10, 12, 250}, {8, 8, 0}, {2, 6, 250}, CCombineLaplace<u8>())), (std::vector<u8>{0, 2, 255}));
    EXPECT_EQ((Combine<u32>({0}, {5}, {1}, CCombineLaplace<u32>())), (std::vector<u32>{0}));
    EXPECT_EQ((Combine<float>({10}, {8}, {2}, CCombineLaplace<float>())), (std::vector<float>{-4}));

    // The sum must not wrap in the pixel type: twice 65535 has the mean 65535. Halves are cut off,
    // so 3 and 4 give 3.
    EXPECT_EQ((Transform<u16, u16>({65535, 3}, {65535, 4}, CTransformMean<u16>())), (std::vector<u16>{65535, 3}));
    EXPECT_EQ((Transform<u8, u8>({255}, {0}, CTransformMean<u8>())), (std::vector<u8>{127}));
    // The expected values are those of single precision: 16777217 has no exact float and comes
    // back as 16777216, and the largest value must not turn into 0 on the way back.
    EXPECT_EQ((Transform<u32, u32>({16777217, 4294967295u}, {16777217, 4294967295u}, CTransformMean<u32>())),
              (std::vector<u32>{16777216, 4294967295u}));
    EXPECT_EQ((Transform<float, float>({1, 3e38f}, {2, 3e38f}, CTransformMean<float>())), (std::vector<float>{1.5f, INF}));

    EXPECT_EQ((Transform<u8, u8>({5, 9}, {9, 5}, CTransformClippedDifference<u8>())), (std::vector<u8>{0, 4}));
    // 3e38 + 3e38 exceeds the float range and is held at FMAX, likewise at -FMAX below. An
    // infinite minuend differs by sign: -INF becomes -FMAX, while INF stays.
    EXPECT_EQ((Transform<float, float>({-3e38f, 3e38f, 2, -INF, INF}, {3e38f, -3e38f, 5, 1, 1},
                                       CTransformClippedDifference<float>())),
              (std::vector<float>{-FMAX, FMAX, -3, -FMAX, INF}));
}

TEST(XeloImpositionOps, MarkersAndBounds) {
    // Exactly 1 selects the first value; everything else, 255 included, selects the second.
    EXPECT_EQ((Transform<u16, u8>({9, 9, 9, 9, 9}, {1, 0, 0, 1, 255}, CTransformBinaryToMarker<u16>{0, 65535})),
              (std::vector<u16>{0, 65535, 65535, 0, 65535}));
    EXPECT_EQ((Transform<float, u8>({0, 0}, {1, 2}, CTransformBinaryToMarker<float>{FMAX, -FMAX})),
              (std::vector<float>{FMAX, -FMAX}));
    EXPECT_EQ((Transform<u8, u8>({5, 10, 200}, {7, 3, 200}, CTransformMinimum<u8>())), (std::vector<u8>{5, 3, 200}));
    EXPECT_EQ((Transform<u8, u8>({5, 10, 200}, {7, 3, 200}, CTransformMaximum<u8>())), (std::vector<u8>{7, 10, 200}));
    // A comparison with NaN is false, so the target stays whichever side holds the NaN.
    const auto mn = Transform<float, float>({NaN, 4}, {1, NaN}, CTransformMinimum<float>());
    EXPECT_TRUE(std::isnan(mn[0]));
    EXPECT_EQ(mn[1], 4);
    EXPECT_EQ((Transform<u16, u16>({1, 1}, {0, 5}, CTransformCopyNonZero<u16>())), (std::vector<u16>{1, 5}));
}

TEST(XeloToggleOps, Selectors) {
    struct Case {
        u8 t, l, u, h, toggle, nearer;
    };
    // toggle: CToggleSelector; nearer: CNearerBoundSelector (only where l <= t <= u).
    const std::vector<Case> cases = {
        {14, 10, 20, 5, 10, 10}, {15, 10, 20, 5, 20, 20}, {16, 10, 20, 5, 20, 20}, {12, 10, 20, 10, 10, 10},
        {12, 10, 20, 11, 12, 12}, {5, 10, 20, 5, 20, 0},  {25, 10, 20, 5, 10, 0},  {5, 10, 20, 20, 5, 0},
        {0, 10, 20, 20, 20, 0},  {15, 20, 10, 0, 15, 0},  {5, 20, 10, 0, 10, 0},   {25, 20, 10, 0, 20, 0},
        {7, 7, 7, 0, 7, 7},      {18, 10, 20, 5, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.t) + " in " + std::to_string(c.l) + ".." + std::to_string(c.u) + " h " +
                     std::to_string(c.h));
        EXPECT_EQ((Combine<u8>({c.t}, {c.l}, {c.u}, CToggleSelector<u8>{c.h}))[0], c.toggle);
        if (c.l <= c.t && c.t <= c.u) {
            EXPECT_EQ((Combine<u8>({c.t}, {c.l}, {c.u}, CNearerBoundSelector<u8>{c.h}))[0], c.nearer);
        }
    }
    // The distances are 3 and 2 and the span is exactly 5. As floats all three values would round
    // to 2^32 and the span would vanish, so the arithmetic has to stay in integers.
    EXPECT_EQ((Combine<u32>({4294967293u}, {4294967290u}, {4294967295u}, CToggleSelector<u32>{5}))[0], 4294967295u);
    EXPECT_EQ((Combine<u32>({4294967293u}, {4294967290u}, {4294967295u}, CNearerBoundSelector<u32>{5}))[0], 4294967295u);
    // 1.5 is a tie and goes up; NaN ends at the upper bound as well.
    EXPECT_EQ((Combine<float>({1.5f, NaN}, {1, 1}, {2, 2}, CToggleSelector<float>{1.0f})), (std::vector<float>{2, 2}));
    EXPECT_EQ((Combine<float>({1.5f, NaN}, {1, 1}, {2, 2}, CNearerBoundSelector<float>{1.0f})), (std::vector<float>{2, 2}));
}

}  // namespace

}  // namespace labelpointopstest
