// The constant, equality, threshold, label, square-root and narrowing
// visitors run through the engine over random volumes with extremes, NaN,
// signed zeros and infinities, checked bit for bit against numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperationTransformers.h"
#include "Xelo/Utils/PointOperations.h"
#include "CrossCheckSupport.h"

namespace {

using namespace TELV;
using namespace Xelo::visitors;
using Xelo::CPointOperations;
using telvtest::MakeImage;
using telvtest::PixelTypeOf;
using telvtest::Pixels;
using xelotest::CExchange;
using xelotest::Dtype;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// Extents 29, 17 and 7 differ, so a mix-up of axes would change the layout. Their product, 3451,
// is repeated as c_count and the two must change together.
const CSize c_size(29, 17, 7);
constexpr std::size_t c_count = 29 * 17 * 7;

// Fixed values sit at fixed indices and the generator fills the rest, so two volumes of one type
// hold the same special value at the same index.
template <class T>
std::vector<T> Random(std::mt19937& rng) {
    std::vector<T> v(c_count);
    if constexpr (std::is_integral_v<T>) {
        // The draw is 64 bits wide because the standard distribution does not take 8-bit integer
        // types. The upper bound is T's maximum, so the cast back to T loses nothing.
        std::uniform_int_distribution<std::uint64_t> d(0, std::numeric_limits<T>::max());
        for (std::size_t i = 0; i < c_count; ++i)
            v[i] = i % 9 == 0 ? std::numeric_limits<T>::max() : i % 9 == 1 ? T(0) : i % 9 == 2 ? T(i % 7) : T(d(rng));
    } else {
        // 1.0e-40f is subnormal, and 3.0e38f lies just under the largest float, about 3.4e38.
        const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 0.0f, -0.0f,
                                  std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 3.0e38f,
                                  -3.0e38f, 1.0e-40f, 1.0f, 2.0f, 5.0f};
        std::uniform_real_distribution<float> mant(-1.0f, 1.0f);
        std::uniform_int_distribution<int> expo(-3, 38);
        // Every fourth voxel walks through the 13 specials: index 0 gets NaN, index 4 infinity,
        // and index 52 starts over with NaN.
        for (std::size_t i = 0; i < c_count; ++i)
            v[i] = i % 4 == 0 ? specials[(i / 4) % std::size(specials)]
                              : mant(rng) * std::pow(10.0f, static_cast<float>(expo(rng)));
    }
    return v;
}

std::string Text(double v) {
    char buffer[64];
    // 17 significant digits bring a double back exactly when the text is parsed.
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// Runs a Transform visitor over a random volume and records the line.
template <class TT, class TS, class V>
void Transform(CExchange& ex, const std::vector<TS>& values, V visitor, const std::string& name,
               const std::vector<double>& parameters) {
    auto src = MakeImage<TS>(PixelTypeOf<TS>(), c_size, values);
    CImage target(PixelTypeOf<TT>(), c_size);
    CPointOperations::Transform<TT, TS>(target, *src, visitor);
    // One id names both the source and the output file, which keeps the pair together.
    const std::string id = std::to_string(ex.NextId());
    // The field "--" ends the file names and the parameters follow it; a visitor without
    // parameters ends its line there.
    std::string line = name + "\t" + Dtype<TS>() + "\t" + Dtype<TT>() + "\t" + std::to_string(c_count) + "\t" +
                       ex.Write("s" + id, values) + "\t" + ex.Write("o" + id, Pixels<TT>(target)) + "\t--";
    for (double p : parameters) line += "\t" + Text(p);
    ex.Line(line);
}

template <class T>
void All(CExchange& ex, std::mt19937& rng) {
    const std::vector<T> v = Random<T>(rng);
    std::vector<T> w = Random<T>(rng);
    // Random 32-bit or float values would hardly ever coincide, so every third voxel is copied to
    // give the equality visitor ordinary matches too. Index 0 of a float volume compares NaN with
    // NaN.
    for (std::size_t i = 0; i < c_count; i += 3) w[i] = v[i];
    // With the float constants of 1.0e38 either way, sums can leave the range: 3.0e38 + 1.0e38
    // overflows to infinity.
    std::vector<T> constants;
    if constexpr (std::is_integral_v<T>)
        constants = {T(0), T(1), T(37), std::numeric_limits<T>::max()};
    else
        constants = {0.0f, 1.0f, -1.0e38f, 1.0e38f, -2.5f, std::numeric_limits<float>::quiet_NaN()};
    for (T h : constants) {
        Transform<T, T>(ex, v, COperationAddValue<T>(h), "AddValue", {double(h)});
        Transform<T, T>(ex, v, COperationSubValue<T>(h), "SubValue", {double(h)});
        CTransformThreshold<T> t;
        t.m_threshold = h;
        Transform<u8, T>(ex, v, t, "Threshold", {double(h)});
        CTransformSelectLabel<T> s;
        s.m_label = h;
        Transform<u8, T>(ex, v, s, "SelectLabel", {double(h)});
        // Every ordered pair is run, including a lower bound above the upper one and, for floats,
        // NaN as either bound.
        for (T u : constants) {
            CTransformTwoThresholds<T> r;
            r.m_lower = h;
            r.m_upper = u;
            Transform<u8, T>(ex, v, r, "TwoThresholds", {double(h), double(u)});
        }
    }
    {
        auto a = MakeImage<T>(PixelTypeOf<T>(), c_size, v);
        auto b = MakeImage<T>(PixelTypeOf<T>(), c_size, w);
        CImage target(IMAGE_BINARY_FG, c_size);
        // The 0 and 1 given here are repeated as the parameters at the end of the line below, and
        // must stay equal to them.
        COperationEqual<T> eq(0, 1);
        CPointOperations::Combine<u8, T, T>(target, *a, *b, eq);
        const std::string id = std::to_string(ex.NextId());
        // This line is built by hand because it names a third file, the second operand, before the
        // "--".
        ex.Line(std::string("Equal\t") + Dtype<T>() + "\tu8\t" + std::to_string(c_count) + "\t" + ex.Write("s" + id, v) +
                "\t" + ex.Write("o" + id, Pixels<u8>(target)) + "\t" + ex.Write("w" + id, w) + "\t--\t0\t1");
    }
    if constexpr (std::is_same_v<T, float>) Transform<float, float>(ex, v, CTransformSquareRoot(), "SquareRoot", {});
    if constexpr (std::is_same_v<T, u32>) {
        Transform<u8, u32>(ex, v, CTransformNarrow<u8>(), "Narrow8", {});
        Transform<u16, u32>(ex, v, CTransformNarrow<u16>(), "Narrow16", {});
    }
}

TEST(XeloVisitorCrossCheck, AgreesWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    CExchange ex("crosscheck_visitors.py");
    // One generator runs through all four types, so reordering the calls or adding a draw changes
    // every later volume.
    std::mt19937 rng(17109);
    All<u8>(ex, rng);
    All<u16>(ex, rng);
    All<u32>(ex, rng);
    All<float>(ex, rng);
    // The leading space matters: "10 mismatches" does not contain this text.
    ex.ExpectSummary(" 0 mismatches");
}

}  // namespace
