// The per-pixel rules of the operator and conversion visitors, with their
// NaN, signed-zero and infinity cases, run through the engine's compiled
// instances, and the attribute rules of CombineHeaderAttributes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "telvtest/PixelImages.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/NumberToString.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperationTransformers.h"
#include "Xelo/Utils/PointOperations.h"

namespace pointoperationvisitorstest {

namespace {

using namespace TELV;
using namespace Xelo::visitors;
using Xelo::CPointOperations;
using telvtest::MakeImage;
using telvtest::PixelTypeOf;
using telvtest::Pixels;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using C = std::complex<float>;

// Several float visitors are expected to stop at plus or minus FMAX where plain float arithmetic
// would reach an infinity. FMIN is the smallest normal float, about 1.18e-38, and serves as an
// edge value for the float difference.
constexpr float FMAX = std::numeric_limits<float>::max();
constexpr float FMIN = std::numeric_limits<float>::min();
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// Bitwise equality, so that -0 differs from +0 and NaN equals NaN.
template <class T>
bool Same(T a, T b) {
    // The branch is resolved at compile time, so std::isnan is not instantiated for integer
    // pixels. std::complex is not a floating-point type either, so complex pixels go straight to
    // the byte comparison, where two NaN components match only if their bits do.
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(a) && std::isnan(b)) return true;
    }
    // An == here would accept -0 for +0. Their bytes differ in the sign bit, which is what lets
    // the tables below pin the sign of a zero result.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Runs one row of (a, b) pairs through Combine and compares with the expected results.
template <class TT, class TA, class TB, class V>
void ExpectCombine(V v, const std::vector<TA>& a, const std::vector<TB>& b, const std::vector<TT>& expected,
                   const char* what) {
    // The trace adds the case name to a failure, since the check in the loop is shared by all
    // callers and its own location would not tell them apart.
    SCOPED_TRACE(what);
    // The vectors become one row, so a and b need the same length; otherwise the two images would
    // differ in size and Combine would throw.
    const CSize size(static_cast<std::int64_t>(a.size()));
    auto ia = MakeImage<TA>(PixelTypeOf<TA>(), size, a);
    auto ib = MakeImage<TB>(PixelTypeOf<TB>(), size, b);
    CImage t(PixelTypeOf<TT>(), size);
    // TT is named at the call, while TA and TB come from the vectors. That is how one helper
    // serves mixed cases such as a byte mask over float values or a float product of integers.
    CPointOperations::Combine<TT, TA, TB>(t, *ia, *ib, v);
    const auto got = Pixels<TT>(t);
    // The loop is driven by the expected values, so a source pixel without an expected value would
    // go unchecked. The unary plus in the message promotes 8-bit pixels to int, which makes them
    // print as numbers instead of characters.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(Same(got[i], expected[i])) << "pair " << i << ": got " << +got[i] << ", expected " << +expected[i];
}

template <class TT, class TS, class V>
void ExpectTransform(V v, const std::vector<TS>& s, const std::vector<TT>& expected, const char* what) {
    // This is the one-source counterpart of ExpectCombine, with the same rule that expected holds
    // one entry for each source value.
    SCOPED_TRACE(what);
    const CSize size(static_cast<std::int64_t>(s.size()));
    auto is = MakeImage<TS>(PixelTypeOf<TS>(), size, s);
    CImage t(PixelTypeOf<TT>(), size);
    // The source type TS is deduced from the vector and may differ from TT, as in the threshold,
    // label and narrowing cases, which read wide or float pixels and write bytes.
    CPointOperations::Transform<TT, TS>(t, *is, v);
    const auto got = Pixels<TT>(t);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(Same(got[i], expected[i])) << "value " << i << ": got " << +got[i] << ", expected " << +expected[i];
}

TEST(XeloOperators, SumsAndDifferences) {
    // Integer sums saturate instead of wrapping: 200 + 100 is 300 and gives 255, where wrapping
    // would give 44. The 16-bit and 32-bit rows check the same at their own limits.
    ExpectCombine<u8>(COperationAdd<u8>(), std::vector<u8>{200, 3, 0, 255}, std::vector<u8>{100, 4, 0, 255},
                      std::vector<u8>{255, 7, 0, 255}, "add 8");
    ExpectCombine<u16>(COperationAdd<u16>(), std::vector<u16>{65535, 1000}, std::vector<u16>{1, 24},
                       std::vector<u16>{65535, 1024}, "add 16");
    ExpectCombine<u32>(COperationAdd<u32>(), std::vector<u32>{4294967295u, 5}, std::vector<u32>{1, 6},
                       std::vector<u32>{4294967295u, 11}, "add 32");
    // 3.0e38 + 3.0e38 exceeds the float range and is held at FMAX, and an infinite operand is
    // brought back to FMAX as well. NaN passes through, and -0 + -0 keeps its sign.
    ExpectCombine<float>(COperationAdd<float>(), std::vector<float>{3.0e38f, -3.0e38f, 1.0f, Inf, -0.0f, 3.0e38f},
                         std::vector<float>{3.0e38f, -3.0e38f, NaN, 1.0f, -0.0f, -3.0e38f},
                         std::vector<float>{FMAX, -FMAX, NaN, FMAX, -0.0f, 0.0f}, "add float");
    // For binary pixels any non-zero byte counts as set and the result is normalised to 0 or 1, so
    // 255 with 0 gives 1, not 255.
    ExpectCombine<u8>(COperationAddBinary(), std::vector<u8>{1, 0, 0, 255}, std::vector<u8>{0, 1, 0, 0},
                      std::vector<u8>{1, 1, 0, 1}, "add binary");
    // Unsigned differences stop at zero: 3 - 5 gives 0, where wrapping would give 254.
    ExpectCombine<u8>(COperationSub<u8>(), std::vector<u8>{3, 5, 0}, std::vector<u8>{5, 3, 0}, std::vector<u8>{0, 2, 0},
                      "sub 8");
    ExpectCombine<u32>(COperationSub<u32>(), std::vector<u32>{0, 4294967295u}, std::vector<u32>{4294967295u, 1},
                       std::vector<u32>{0, 4294967294u}, "sub 32");
    // The float difference may go below zero, as 1 - 3 gives -2, but it is held within plus or
    // minus FMAX. An infinite second operand therefore gives a finite result: 1 - Inf becomes
    // -FMAX.
    ExpectCombine<float>(COperationSub<float>(), std::vector<float>{-3.0e38f, 3.0e38f, 1.0f, 1.0f, 1.0f, NaN, 1.0f},
                         std::vector<float>{1.0e38f, -1.0e38f, Inf, -Inf, 3.0f, 1.0f, NaN},
                         std::vector<float>{-FMAX, FMAX, -FMAX, FMAX, -2.0f, NaN, NaN}, "sub float");
    // A pixel stays set only where the first source is set and the second is clear, so 1 with 1
    // gives 0, and 0 with 1 also gives 0.
    ExpectCombine<u8>(COperationSubBinary(), std::vector<u8>{1, 1, 0, 255}, std::vector<u8>{0, 1, 1, 0},
                      std::vector<u8>{1, 0, 0, 1}, "sub binary");
    // The absolute difference must not depend on operand order: 3 with 5 and 5 with 3 both give 2.
    // Subtracting in the pixel type without ordering the operands first would wrap one of them.
    ExpectCombine<u8>(COperationDiff<u8>(), std::vector<u8>{3, 5, 1, 0, 255}, std::vector<u8>{5, 3, 1, 1, 1},
                      std::vector<u8>{2, 2, 0, 1, 254}, "diff 8");
    ExpectCombine<u16>(COperationDiff<u16>(), std::vector<u16>{0}, std::vector<u16>{65535}, std::vector<u16>{65535},
                       "diff 16");
    ExpectCombine<u32>(COperationDiff<u32>(), std::vector<u32>{0}, std::vector<u32>{4294967295u},
                       std::vector<u32>{4294967295u}, "diff 32");
    // A difference that is not above FMIN becomes +0: 2.0e-38 - 1.0e-38 is about 1.0e-38 and is
    // dropped, and so is FMIN - 0, while 3.0e-38 - 1.0e-38 is kept. Unlike the sum, the result is
    // not held at FMAX, so 3.0e38 against -3.0e38 gives Inf.
    ExpectCombine<float>(COperationDiff<float>(),
                         std::vector<float>{2.0e-38f, 3.0e-38f, 1.0f, 3.0e38f, -0.0f, NaN, 1.0f, FMIN},
                         std::vector<float>{1.0e-38f, 1.0e-38f, 1.0f, -3.0e38f, 0.0f, 1.0f, NaN, 0.0f},
                         std::vector<float>{0.0f, 3.0e-38f - 1.0e-38f, 0.0f, Inf, 0.0f, NaN, NaN, 0.0f},
                         "diff float");
}

TEST(XeloOperators, MinimumMaximumProductQuotient) {
    // The values separate minimum and maximum from bitwise operators, whatever the trace names
    // say: 12 & 10 would be 8 and 12 | 10 would be 14, but 10 and 12 are expected.
    ExpectCombine<u8>(COperationMin<u8>(), std::vector<u8>{12}, std::vector<u8>{10}, std::vector<u8>{10}, "and 8");
    ExpectCombine<u8>(COperationMax<u8>(), std::vector<u8>{12}, std::vector<u8>{10}, std::vector<u8>{12}, "or 8");
    // 4294967295 has its top bit set, so a signed comparison would read it as -1 and swap the
    // results of the minimum and the maximum.
    ExpectCombine<u32>(COperationMin<u32>(), std::vector<u32>{4294967295u}, std::vector<u32>{1}, std::vector<u32>{1},
                       "min 32");
    ExpectCombine<u32>(COperationMax<u32>(), std::vector<u32>{4294967295u}, std::vector<u32>{1},
                       std::vector<u32>{4294967295u}, "max 32");
    // Operand order matters here. The second operand is returned unless the first compares
    // strictly smaller, so (0, -0) gives -0, (NaN, 3) gives 3 and (3, NaN) gives NaN. The maximum
    // below follows the same rule with a strictly greater first operand.
    ExpectCombine<float>(COperationMin<float>(), std::vector<float>{0.0f, -0.0f, NaN, 3.0f},
                         std::vector<float>{-0.0f, 0.0f, 3.0f, NaN}, std::vector<float>{-0.0f, 0.0f, 3.0f, NaN},
                         "min float");
    ExpectCombine<float>(COperationMax<float>(), std::vector<float>{0.0f, -0.0f, NaN, 3.0f},
                         std::vector<float>{-0.0f, 0.0f, 3.0f, NaN}, std::vector<float>{-0.0f, 0.0f, 3.0f, NaN},
                         "max float");
    // Products of integer pixels go to a float target, so they do not saturate at the source type.
    // 255 * 255 = 65025 is exact, while 65535 * 65535 = 4294836225 rounds to 4294836224, because
    // floats of that size are 256 apart.
    ExpectCombine<float>(COperationMult<u8>(), std::vector<u8>{255}, std::vector<u8>{255}, std::vector<float>{65025.0f},
                         "mult 8");
    ExpectCombine<float>(COperationMult<u16>(), std::vector<u16>{65535}, std::vector<u16>{65535},
                         std::vector<float>{4294836224.0f}, "mult 16");
    // The factors are converted to float before they are multiplied: 16777217 becomes 16777216,
    // and times 3 that is 50331648. Multiplying as integers and rounding afterwards would give
    // 50331652.
    ExpectCombine<float>(COperationMult<u32>(), std::vector<u32>{16777217u, 4294967295u},
                         std::vector<u32>{3, 4294967295u}, std::vector<float>{50331648.0f, 18446744073709551616.0f},
                         "mult 32");
    // Float products keep the ordinary IEEE results, without a hold at FMAX: 3.0e38 * 2 gives Inf
    // and 0 * Inf gives NaN.
    ExpectCombine<float>(COperationMult<float>(), std::vector<float>{3.0e38f, 0.0f, -2.0f},
                         std::vector<float>{2.0f, Inf, 3.0e38f}, std::vector<float>{Inf, NaN, -Inf}, "mult float");
    // A zero divisor returns the dividend, so 200 / 0 gives 200 and 0 / 0 gives 0. Other quotients
    // keep their fraction, as in 5 / 2 = 2.5.
    ExpectCombine<float>(COperationDiv<u8>(), std::vector<u8>{0, 200, 5}, std::vector<u8>{0, 0, 2},
                         std::vector<float>{0.0f, 200.0f, 2.5f}, "div 8");
    ExpectCombine<float>(COperationDiv<u32>(), std::vector<u32>{4294967295u, 16777217u}, std::vector<u32>{1, 1},
                         std::vector<float>{4294967296.0f, 16777216.0f}, "div 32");
    // A divisor of -0 counts as zero too, so 7.5 / -0 gives 7.5 and not -Inf. A NaN divisor is not
    // zero and yields NaN, and 3.0e38 / 0.5 overflows to Inf without being held.
    ExpectCombine<float>(COperationDiv<float>(), std::vector<float>{0.0f, 7.5f, 1.0f, NaN, 1.0f, 3.0e38f, Inf},
                         std::vector<float>{0.0f, -0.0f, NaN, 0.0f, Inf, 0.5f, -0.0f},
                         std::vector<float>{0.0f, 7.5f, NaN, NaN, 0.0f, Inf, Inf}, "div float");
}

TEST(XeloOperators, MaskClearsEveryValueUnderAZeroMaskPixel) {
    // Any non-zero mask byte counts as set; a clear mask pixel gives zero
    // whatever the value, NaN and the infinities included.
    ExpectCombine<u8>(COperationMask<u8>(), std::vector<u8>{0, 1, 255, 0}, std::vector<u8>{9, 9, 9, 0},
                      std::vector<u8>{0, 9, 9, 0}, "mask 8");
    // The mask is the first source and stays 8-bit whatever the value type; the target has the
    // type of the second source.
    ExpectCombine<u16>(COperationMask<u16>(), std::vector<u8>{1, 0}, std::vector<u16>{40000, 7},
                       std::vector<u16>{40000, 0}, "mask 16");
    ExpectCombine<u32>(COperationMask<u32>(), std::vector<u8>{7, 0}, std::vector<u32>{4294967295u, 4294967295u},
                       std::vector<u32>{4294967295u, 0}, "mask 32");
    // Multiplying by the mask would not pass this row: 0 * Inf is NaN and 0 * -2.5 is -0, while +0
    // is expected for both. Under a set mask pixel the value comes through unchanged, including
    // the sign of -0.
    ExpectCombine<float>(COperationMask<float>(), std::vector<u8>{0, 0, 0, 0, 1, 1, 1},
                         std::vector<float>{-2.5f, NaN, Inf, -Inf, NaN, -0.0f, Inf},
                         std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f, NaN, -0.0f, Inf}, "mask float");
    // A clear mask pixel zeroes both components, even when they hold NaN and Inf.
    ExpectCombine<C>(COperationMask<C>(), std::vector<u8>{0, 1, 0}, std::vector<C>{C(3, -4), C(3, -4), C(NaN, Inf)},
                     std::vector<C>{C(0, 0), C(3, -4), C(0, 0)}, "mask complex");
}

TEST(XeloOperators, ExtremaOperations) {
    // The constant is added with saturation: 250 + 10 gives 255 and 245 + 10 reaches 255 exactly.
    ExpectTransform<u8>(COperationAddValue<u8>(10), std::vector<u8>{250, 245, 200, 0},
                        std::vector<u8>{255, 255, 210, 10}, "add 10");
    ExpectTransform<u8>(COperationAddValue<u8>(255), std::vector<u8>{255, 0}, std::vector<u8>{255, 255}, "add 255");
    ExpectTransform<u16>(COperationAddValue<u16>(10), std::vector<u16>{65530}, std::vector<u16>{65535}, "add 16");
    ExpectTransform<u32>(COperationAddValue<u32>(1), std::vector<u32>{4294967295u}, std::vector<u32>{4294967295u},
                         "add 32");
    // The sum is held at FMAX for a positive constant, and an infinite pixel is brought back to
    // FMAX too. The next case mirrors this at -FMAX for a negative constant.
    ExpectTransform<float>(COperationAddValue<float>(1.0e38f), std::vector<float>{3.0e38f, NaN, Inf, 1.0f},
                           std::vector<float>{FMAX, NaN, FMAX, 1.0e38f}, "add float");
    ExpectTransform<float>(COperationAddValue<float>(-1.0e38f), std::vector<float>{-3.0e38f},
                           std::vector<float>{-FMAX}, "add negative float");
    // 1.0e30 + 1 is still 1.0e30, since neighbouring floats of that size lie far more than 1
    // apart.
    ExpectTransform<float>(COperationAddValue<float>(1.0f), std::vector<float>{1.0e30f}, std::vector<float>{1.0e30f},
                           "add small float");
    ExpectTransform<u8>(COperationSubValue<u8>(5), std::vector<u8>{3, 5, 6}, std::vector<u8>{0, 0, 1}, "sub 8");
    ExpectTransform<u32>(COperationSubValue<u32>(4294967295u), std::vector<u32>{0}, std::vector<u32>{0}, "sub 32");
    // With a positive constant the difference is held on the lower side, so -Inf becomes -FMAX,
    // but an Inf pixel stays Inf. The negative constant in the next case moves values up, and
    // there 4.0e38 is held at FMAX.
    ExpectTransform<float>(COperationSubValue<float>(1.0e38f), std::vector<float>{-3.0e38f, -Inf, Inf, NaN},
                           std::vector<float>{-FMAX, -FMAX, Inf, NaN}, "sub float");
    ExpectTransform<float>(COperationSubValue<float>(-1.0e38f), std::vector<float>{3.0e38f}, std::vector<float>{FMAX},
                           "sub negative float");
    ExpectTransform<float>(COperationSubValue<float>(5.0f), std::vector<float>{1.0f}, std::vector<float>{-4.0f},
                           "sub float below zero");

    // The first constructor argument is the result for equal pixels and the second the one for
    // different pixels. -0 equals +0 and gives 0, while NaN differs from itself and gives 1.
    ExpectCombine<u8>(COperationEqual<float>(0, 1), std::vector<float>{0.0f, NaN, 1.0f, 1.0f},
                      std::vector<float>{-0.0f, NaN, 1.0f, 2.0f}, std::vector<u8>{0, 1, 0, 1}, "equal float");
    ExpectCombine<u8>(COperationEqual<u32>(0, 1), std::vector<u32>{4294967295u, 3}, std::vector<u32>{4294967295u, 4},
                      std::vector<u8>{0, 1}, "equal 32");
    {
        // Raising an 8-bit image by 1 and comparing it with itself marks all but the 255s.
        std::vector<u8> v{0, 17, 254, 255, 3};
        auto img = MakeImage<u8>(IMAGE_GREY_8, CSize(5), v);
        CImage raised(IMAGE_GREY_8, CSize(5));
        COperationAddValue<u8> one(1);
        CPointOperations::Transform<u8, u8>(raised, *img, one);
        // A binary target is written through the u8 instance, as binary pixels share the 8-bit
        // representation.
        CImage marks(IMAGE_BINARY_FG, CSize(5));
        COperationEqual<u8> eq(0, 1);
        // The result 0 for equal and 1 for different turns the comparison into a mark of the
        // pixels that the raise really changed: 254 became 255 and is marked, while 255 saturated
        // and is not.
        CPointOperations::Combine<u8, u8, u8>(marks, raised, *img, eq);
        EXPECT_EQ(Pixels<u8>(marks), (std::vector<u8>{1, 1, 1, 0, 1}));
    }

    // Shift and scale with the members of the pair (10, 60) on 8 bits.
    CTransformShiftScale<u8> hmin;
    hmin.m_highValue = 255;
    hmin.m_offset = 10;
    // The factor is 50 / 255 + 1, about 1.196. A pixel v within the bounds becomes (v + offset) *
    // factor with the fraction cut off, so 100 gives 110 * 1.196 = 131.57 and is stored as 131.
    hmin.m_factor = (60.0 - 10.0) / 255.0 + 1.0;
    hmin.m_lowerBound = 0;
    // This is the largest input whose result still fits: 255 / 1.196 - 10 is about 203.2, cut to
    // 203. Pixel 203 gives 254.76, stored as 254, while 204 lies above the bound and takes
    // m_highValue.
    hmin.m_upperBound = static_cast<u8>(255.0 / hmin.m_factor - hmin.m_offset);
    EXPECT_EQ(hmin.m_upperBound, 203);
    ExpectTransform<u8>(hmin, std::vector<u8>{0, 3, 100, 203, 204, 255}, std::vector<u8>{11, 15, 131, 254, 255, 255},
                        "h-minima");
    CTransformShiftScale<u8> hmax;
    hmax.m_highValue = 255;
    hmax.m_offset = -10;
    hmax.m_factor = (10.0 - 60.0) / 255.0 + 1.0;
    // The lower bound equals the shift of 10, so pixels under it give 0 and no negative
    // intermediate has to be converted to u8. Above it, 100 gives 90 * 0.804 = 72.35, stored as
    // 72.
    hmax.m_lowerBound = 10;
    hmax.m_upperBound = 255;
    ExpectTransform<u8>(hmax, std::vector<u8>{5, 9, 10, 11, 100, 255}, std::vector<u8>{0, 0, 0, 0, 72, 196}, "h-maxima");
    CTransformShiftScale<u8> plain;
    // A high value of 77 shows that pixels above the bound receive this member, not the type's
    // maximum: 170 * 1.5 is 255, but 171 gives 77.
    plain.m_highValue = 77;
    plain.m_offset = 0;
    plain.m_factor = 1.5;
    plain.m_lowerBound = 0;
    plain.m_upperBound = 170;
    ExpectTransform<u8>(plain, std::vector<u8>{3, 170, 171}, std::vector<u8>{4, 255, 77}, "scale 1.5");
    CTransformShiftScale<float> f;
    f.m_highValue = FMAX;
    f.m_offset = -2.0;
    f.m_factor = 1.0;
    // The bounds also apply to float pixels: -11 is below them and gives 0, and 11 is above them
    // and gives m_highValue. NaN fails both comparisons and stays NaN.
    f.m_lowerBound = -10.0f;
    f.m_upperBound = 10.0f;
    ExpectTransform<float>(f, std::vector<float>{1.0f, NaN, -11.0f, 11.0f}, std::vector<float>{1.0f, NaN, 0.0f, FMAX},
                           "float shift");
}

TEST(XeloOperators, ThresholdsLabelsRootsAndNarrowing) {
    CTransformThreshold<u8> t8;
    // The threshold itself counts as above: 10 gives 1 and 9 gives 0.
    t8.m_threshold = 10;
    ExpectTransform<u8>(t8, std::vector<u8>{9, 10, 255}, std::vector<u8>{0, 1, 1}, "threshold 8");
    CTransformThreshold<u32> t32;
    t32.m_threshold = 1;
    // Both large values have the top bit set, so they pass only if the comparison is unsigned.
    ExpectTransform<u8>(t32, std::vector<u32>{0, 2147483648u, 4294967295u}, std::vector<u8>{0, 1, 1}, "threshold 32");
    CTransformThreshold<float> tf;
    tf.m_threshold = 0.0f;
    ExpectTransform<u8>(tf, std::vector<float>{-0.0f, NaN, -1.0f, Inf}, std::vector<u8>{1, 0, 0, 1}, "threshold float");
    // Comparisons with NaN are false, so a NaN threshold selects no pixel, just as a NaN pixel
    // fails a normal threshold.
    tf.m_threshold = NaN;
    ExpectTransform<u8>(tf, std::vector<float>{-0.0f, 5.0f}, std::vector<u8>{0, 0}, "NaN threshold");
    // The range includes its lower end and excludes its upper one: with 10 and 20, pixels 10 and
    // 19 are set and 20 is not. Equal ends therefore select nothing, not even their own value.
    CTransformTwoThresholds<u16> r16;
    r16.m_lower = 10;
    r16.m_upper = 20;
    ExpectTransform<u8>(r16, std::vector<u16>{9, 10, 19, 20}, std::vector<u8>{0, 1, 1, 0}, "range 16");
    r16.m_lower = 20;
    r16.m_upper = 20;
    ExpectTransform<u8>(r16, std::vector<u16>{19, 20, 21}, std::vector<u8>{0, 0, 0}, "empty range");
    CTransformTwoThresholds<float> rf;
    rf.m_lower = -1.0f;
    rf.m_upper = 1.0f;
    ExpectTransform<u8>(rf, std::vector<float>{-1.0f, 0.5f, 1.0f, NaN, -0.0f}, std::vector<u8>{1, 1, 0, 0, 1},
                        "range float");

    CTransformSelectLabel<float> sf;
    sf.m_label = 0.0f;
    ExpectTransform<u8>(sf, std::vector<float>{-0.0f, NaN, 1.0f}, std::vector<u8>{1, 0, 0}, "select float");
    // Labels are matched by ordinary equality, so a NaN label does not even find NaN pixels, while
    // label 0 also finds -0.
    sf.m_label = NaN;
    ExpectTransform<u8>(sf, std::vector<float>{NaN, 1.0f}, std::vector<u8>{0, 0}, "select NaN");
    CTransformSelectLabel<u32> s32;
    s32.m_label = 5;
    ExpectTransform<u8>(s32, std::vector<u32>{4, 5, 6}, std::vector<u8>{0, 1, 0}, "select 32");
    // The bool variant is run with both labels, since selecting false has to invert the image and
    // not clear it.
    CTransformSelectLabel<bool> sb;
    sb.m_label = true;
    ExpectTransform<u8>(sb, std::vector<bool>{true, false}, std::vector<u8>{1, 0}, "select true");
    sb.m_label = false;
    ExpectTransform<u8>(sb, std::vector<bool>{true, false}, std::vector<u8>{0, 1}, "select false");

    // Negative pixels give 0 where the plain square root would give NaN. A NaN pixel stays NaN,
    // and -0 keeps its sign.
    ExpectTransform<float>(CTransformSquareRoot(), std::vector<float>{-1.0f, 0.0f, 4.0f, NaN, -0.0f, Inf},
                           std::vector<float>{0.0f, 0.0f, 2.0f, NaN, -0.0f, Inf}, "sqrt");
    // Narrowing keeps the low bits and does not saturate: 300 - 256 = 44, and 65543 - 65536 = 7.
    // The full-range casts in the next test turn the same 300 into 255.
    ExpectTransform<u8>(CTransformNarrow<u8>(), std::vector<u32>{255, 300}, std::vector<u8>{255, 44}, "narrow 8");
    ExpectTransform<u16>(CTransformNarrow<u16>(), std::vector<u32>{65535, 65536 + 7}, std::vector<u16>{65535, 7},
                         "narrow 16");
}

TEST(XeloOperators, CastTable) {
    ExpectTransform<u8>(MakeFullRangeCast<u8, u16>(), std::vector<u16>{300, 254, 255}, std::vector<u8>{255, 254, 255},
                        "16 to 8");
    ExpectTransform<u16>(MakeFullRangeCast<u16, u32>(), std::vector<u32>{70000, 65535, 3},
                         std::vector<u16>{65535, 65535, 3}, "32 to 16");
    ExpectTransform<u8>(MakeFullRangeCast<u8, u32>(), std::vector<u32>{4294967295u}, std::vector<u8>{255}, "32 to 8");
    // Float pixels are clamped to the target range and cut towards zero, so 254.9 gives 254 and
    // -3.7 gives 0. NaN gives 0, which needs its own rule because converting NaN to an integer is
    // undefined in C++.
    ExpectTransform<u8>(MakeFullRangeCast<u8, float>(),
                        std::vector<float>{-3.7f, -0.0f, 0.999f, 254.9f, 255.0f, 1.0e10f, Inf, -Inf, NaN},
                        std::vector<u8>{0, 0, 0, 254, 255, 255, 255, 0, 0}, "float to 8");
    ExpectTransform<u16>(MakeFullRangeCast<u16, float>(), std::vector<float>{65535.5f, 65534.99f, NaN},
                         std::vector<u16>{65535, 65534, 0}, "float to 16");
    // 4294967040 is the largest float below 2^32 and has to arrive exactly. 5.0e9 lies above the
    // range and gives the u32 maximum.
    ExpectTransform<u32>(MakeFullRangeCast<u32, float>(), std::vector<float>{5.0e9f, 4294967040.0f, NaN, -1.0f},
                         std::vector<u32>{4294967295u, 4294967040u, 0, 0}, "float to 32");
    // Even without a change of type the cast has an effect: infinities become plus or minus FMAX,
    // while NaN and -0 pass through.
    ExpectTransform<float>(MakeFullRangeCast<float, float>(), std::vector<float>{Inf, -Inf, NaN, -0.0f, 1.5f},
                           std::vector<float>{FMAX, -FMAX, NaN, -0.0f, 1.5f}, "float to float");
    // Not every u32 has a float: 16777217 rounds to 16777216, and 4294967295 rounds up to 2^32.
    ExpectTransform<float>(MakeFullRangeCast<float, u32>(), std::vector<u32>{16777217u, 4294967295u},
                           std::vector<float>{16777216.0f, 4294967296.0f}, "32 to float");
    ExpectTransform<u16>(MakeFullRangeCast<u16, u8>(), std::vector<u8>{0, 1}, std::vector<u16>{0, 1}, "8 to 16");

    // The source range of a float target: the finite source values, NaN and infinities left out.
    auto ranged = [](auto cast, const auto& values) {
        using TS = typename std::decay_t<decltype(values)>::value_type;
        const CSize size(static_cast<std::int64_t>(values.size()));
        auto src = MakeImage<TS>(PixelTypeOf<TS>(), size, values);
        CImage t(IMAGE_GREY_F, size);
        CPointOperations::Transform<float, TS>(t, *src, cast);
        // The range is gathered during the run, so it is read from the same cast object that was
        // handed to Transform, and only afterwards.
        return std::make_pair(cast.m_sourceMin, cast.m_sourceMax);
    };
    EXPECT_EQ(ranged(MakeFullRangeCast<float, u8>(), std::vector<u8>{5, 200, 17}), std::make_pair(u8(5), u8(200)));
    EXPECT_EQ(ranged(MakeFullRangeCast<float, float>(), std::vector<float>{NaN, 2.5f, -1.0f}),
              std::make_pair(-1.0f, 2.5f));
    EXPECT_EQ(ranged(MakeFullRangeCast<float, float>(), std::vector<float>{Inf, 2.5f, -Inf, 1.0f}),
              std::make_pair(1.0f, 2.5f));
    // The range is kept in the source type: 16777217 comes back exactly, although its float pixel
    // is rounded.
    EXPECT_EQ(ranged(MakeFullRangeCast<float, u32>(), std::vector<u32>{16777217u, 3}),
              std::make_pair(u32(3), u32(16777217u)));
}

// Sets the attributes of a source; a negative value leaves one out.
void Attributes(CImage& img, std::int64_t labels, double distance) {
    if (labels >= 0) CZarnHeaderTools::SetNumberOfLabels(img, static_cast<std::uint64_t>(labels));
    // The self-comparison is false only for NaN, so NaN is the value that leaves the distance
    // unset; a negative distance would be stored.
    if (distance == distance) CZarnHeaderTools::SetMaxDistance(img, distance);
}

TEST(XeloOperators, CombinedHeaderAttributes) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    // Each case sets attributes on two sources, combines them with one visitor and states what the
    // target must carry. On the source side, too, -1 labels or a NaN distance mean that the
    // attribute is absent.
    struct Case {
        const char* name;
        std::function<void(const CImage&, const CImage&, CImage&)> combine;
        std::int64_t la, lb;
        double da, db;
        std::int64_t labels;  // -1: none
        double distance;      // NaN: none
    };
    using Xelo::CombineHeaderAttributes;
    // The visitors have different types, so each is captured by value in a lambda of one common
    // signature, which lets them share a table.
    auto with = [](auto v) {
        return [v](const CImage& a, const CImage& b, CImage& t) { CombineHeaderAttributes(a, b, t, v); };
    };
    // An attribute is first brought into the visitor's source type as a pixel would be, then
    // combined. For "diff 8", 300 is clamped to 255 and 255 - 10 gives 245; for "add 16 distance",
    // 2.9 and 3.9 are cut to 2 and 3 and give 5. Label results lose their fraction: 255 / 2 in
    // "div 16" gives 127. An attribute that one source lacks is absent from the target.
    const Case cases[] = {
        {"add binary labels", with(COperationAddBinary()), 0, 5, none, none, 1, none},
        {"add binary distance", with(COperationAddBinary()), -1, -1, 0.5, 0.0, -1, 0.0},
        {"add 8", with(COperationAdd<u8>()), 200, 100, none, none, 255, none},
        {"add 16 distance", with(COperationAdd<u16>()), -1, -1, 2.9, 3.9, -1, 5.0},
        {"add float labels", with(COperationAdd<float>()), 16777217, 1, none, none, 16777216, none},
        {"add float distance", with(COperationAdd<float>()), -1, -1, 3.0e38, 3.0e38, -1, static_cast<double>(FMAX)},
        {"sub binary", with(COperationSubBinary()), 5, 0, none, none, 1, none},
        {"sub binary set", with(COperationSubBinary()), 5, 3, none, none, 0, none},
        {"sub float", with(COperationSub<float>()), 10, 4, 2.5, 4.0, 6, -1.5},
        {"diff 8", with(COperationDiff<u8>()), 300, 10, none, none, 245, none},
        {"diff 32 distance", with(COperationDiff<u32>()), -1, -1, 7.9, 2.5, -1, 5.0},
        {"diff float", with(COperationDiff<float>()), 16777217, 1, none, none, 16777215, none},
        {"min 8", with(COperationMin<u8>()), 300, 7, 300.7, 2.9, 7, 2.0},
        {"max 8", with(COperationMax<u8>()), 300, 7, 300.7, 2.9, 255, 255.0},
        {"min 16", with(COperationMin<u16>()), 70000, 80000, none, none, 65535, none},
        {"min float", with(COperationMin<float>()), 16777217, 16777219, none, none, 16777216, none},
        {"max float distance", with(COperationMax<float>()), -1, -1, 2.25, 7.1, -1, static_cast<double>(7.1f)},
        {"mult 8", with(COperationMult<u8>()), 300, 2, none, none, 510, none},
        {"mult 16 distance", with(COperationMult<u16>()), -1, -1, 2.5, 70000.0, -1, 131070.0},
        {"mult float", with(COperationMult<float>()), 3, 4, 1.5, 2.5, 12, 3.75},
        {"div 8", with(COperationDiv<u8>()), 1000, 3, 300.7, 2.9, 85, 127.5},
        {"div 8 by 0", with(COperationDiv<u8>()), 7, 0, none, none, 7, none},
        {"div 8 clamped", with(COperationDiv<u8>()), 300, 0, none, none, 255, none},
        {"div 16", with(COperationDiv<u16>()), 255, 2, none, none, 127, none},
        {"div 16 clamped", with(COperationDiv<u16>()), 70000, 0, none, none, 65535, none},
        {"div float", with(COperationDiv<float>()), 10, 4, 3.0, 0.0, 2, 3.0},
        {"only one source", with(COperationAdd<u8>()), 10, -1, 1.0, none, -1, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The images are built anew for each case, so no attribute survives from the one before.
        // They stay 8-bit even for float visitors, because the visitor's type decides the
        // arithmetic here.
        CImage a(IMAGE_GREY_8, CSize(1)), b(IMAGE_GREY_8, CSize(1)), t(IMAGE_GREY_8, CSize(1));
        Attributes(a, c.la, c.da);
        Attributes(b, c.lb, c.db);
        c.combine(a, b, t);
        std::uint64_t labels = 0;
        const bool hasLabels = CZarnHeaderTools::GetNumberOfLabels(t, labels);
        // Presence is checked apart from the value, so an attribute written where none belongs
        // fails as well.
        EXPECT_EQ(hasLabels, c.labels >= 0);
        if (hasLabels) {
            EXPECT_EQ(static_cast<std::int64_t>(labels), c.labels);
        }
        double distance = 0;
        const bool hasDistance = CZarnHeaderTools::GetMaxDistance(t, distance);
        EXPECT_EQ(hasDistance, c.distance == c.distance);
        if (hasDistance) {
            EXPECT_DOUBLE_EQ(distance, c.distance);
        }
    }
}

TEST(XeloNumberToString, Texts) {
    using Xelo::NumberToString;
    EXPECT_EQ(NumberToString(std::uint64_t(18446744073709551615ull)), "18446744073709551615");
    EXPECT_EQ(NumberToString(std::int32_t(-7)), "-7");
    EXPECT_EQ(NumberToString(std::uint32_t(4294967295u)), "4294967295");
    EXPECT_EQ(NumberToString(std::uint16_t(65535)), "65535");
    // An 8-bit integer is a character type to a C++ stream, which would print 65 as "A"; the
    // number is wanted.
    EXPECT_EQ(NumberToString(std::uint8_t(65)), "65");
    EXPECT_EQ(NumberToString(std::uint8_t(3)), "3");
    EXPECT_EQ(NumberToString(0.5), "0.5");
    // Floating-point values follow the default stream format with six significant digits, so
    // 1234567 is shortened. Exponents below -4 switch to scientific form, which is why 0.0001 and
    // 0.00001 look different.
    EXPECT_EQ(NumberToString(1234567.0), "1.23457e+06");
    EXPECT_EQ(NumberToString(0.0001), "0.0001");
    EXPECT_EQ(NumberToString(0.00001), "1e-05");
    EXPECT_EQ(NumberToString(2.5f), "2.5");
    EXPECT_EQ(NumberToString(std::string("(12,34,5)")), "(12,34,5)");
    // Text ends at the first blank, so a string goes through whole only if it has none, as
    // "(12,34,5)" above.
    EXPECT_EQ(NumberToString(std::string("two words")), "two");

    const Xelo::CException base("f.cpp", "Xelo::F", 1);
    // Each call appends its argument to the message, and the 8-bit values have to appear as
    // numbers. The result goes into a new exception, and base must stay reusable.
    const Xelo::CException e = base("Second parameter has to be greater than first ")(std::uint8_t(200))(" and ")(
        std::uint8_t(100));
    const std::string text = e.what();
    EXPECT_TRUE(text.ends_with("\nSecond parameter has to be greater than first 200 and 100")) << text;
    // A percent sign inside an argument is plain text and is not read as another format. The
    // substr call removes the location header, whose length is that of base's own text.
    EXPECT_EQ(std::string(base("%s", "50%").what()).substr(std::string(base.what()).size()), "50%");
    // Checked after base was called several times, this also shows that appending leaves base with
    // nothing but its header.
    EXPECT_EQ(std::string(base.what()), "Function 'Xelo::F'\n in File 'f.cpp'\n at Line 1:\n");
}

}  // namespace

}  // namespace pointoperationvisitorstest
