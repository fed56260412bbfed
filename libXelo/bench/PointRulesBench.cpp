// Every point-operation rule compiled into the library, timed under every
// vector unit the CPU has: nanoseconds per pixel over a volume of 2^20
// pixels (4 MiB of floats: the sources and the target of a rule stay in the
// last-level cache), so that a rule whose line the vectoriser left scalar
// on one unit stands out against the same rule on the other units.
//
//   bench_Xelo_PointRulesBench [--benchmark_filter=...]
//
// The rules run with their default members (casts: the full range of the
// target type; the shift and scale: every value inside its bounds, as the
// extrema tools use it), the sources hold pseudo-random values of their type
// (floats in [-2, 2)), and every target is touched before the timing.
#include <benchmark/benchmark.h>

#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

#include "korlib2core/Simd/VectorUnits.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperationTransformers.h"
#include "Xelo/Utils/PointOperations.h"

namespace {

using namespace TELV;

constexpr std::int64_t c_n = 1 << 20;

template <class T>
std::unique_ptr<CImage> Filled(std::uint32_t seed) {
    auto image = std::make_unique<CImage>(telvtest::PixelTypeOf<T>(), CSize(256, 128, c_n / (256 * 128)));
    T* p = reinterpret_cast<T*>(image->Buffer().Ptr());
    std::uint32_t h = seed * 2654435761u;
    for (std::int64_t i = 0; i < c_n; ++i) {
        h = h * 1664525u + 1013904223u;
        if constexpr (std::is_same_v<T, bool>)
            p[i] = (h >> 31) != 0;
        else if constexpr (std::is_same_v<T, float>)
            p[i] = static_cast<float>(h >> 8) / 16777216.0f * 4.0f - 2.0f;
        else if constexpr (std::is_same_v<T, std::complex<float>>)
            p[i] = {static_cast<float>(h >> 16), static_cast<float>(h & 0xffff)};
        else
            p[i] = static_cast<T>(h >> (h & 7));
    }
    return image;
}

template <class TT, class V>
V Rule() {
    if constexpr (std::is_same_v<V, Xelo::visitors::CTransformShiftScale<TT>>) {
        // As the extrema tools use it: every value inside the bounds, scaled.
        V scale;
        scale.m_lowerBound = std::numeric_limits<TT>::lowest();
        scale.m_upperBound = std::numeric_limits<TT>::max();
        scale.m_highValue = std::numeric_limits<TT>::max();
        scale.m_offset = -0.25;
        scale.m_factor = 0.75;
        return scale;
    } else if constexpr (std::is_default_constructible_v<V>) {
        return V();
    } else {
        return V(std::numeric_limits<TT>::lowest(), std::numeric_limits<TT>::max());
    }
}

void Report(benchmark::State& state) {
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(c_n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class TT, class TA, class TB, class V>
void CombineRule(benchmark::State& state, Simd::EVectorUnit unit) {
    const Simd::CForcedVectorUnit forced(unit);
    auto a = Filled<TA>(1);
    auto b = Filled<TB>(2);
    auto t = Filled<TT>(3);
    V rule = Rule<TT, V>();
    for (auto _ : state) {
        Xelo::CPointOperations::Combine<TT, TA, TB>(*t, *a, *b, rule);
        benchmark::ClobberMemory();
    }
    Report(state);
}

template <class TT, class TS, class V>
void TransformRule(benchmark::State& state, Simd::EVectorUnit unit) {
    const Simd::CForcedVectorUnit forced(unit);
    auto s = Filled<TS>(1);
    auto t = Filled<TT>(3);
    V rule = Rule<TT, V>();
    for (auto _ : state) {
        Xelo::CPointOperations::Transform<TT, TS>(*t, *s, rule);
        benchmark::ClobberMemory();
    }
    Report(state);
}

template <class F>
void RegisterPerUnit(const char* name, F f) {
    for (Simd::EVectorUnit unit : Simd::SupportedUnits())
        benchmark::RegisterBenchmark((std::string(name) + "/" + Simd::Name(unit)).c_str(),
                                     [f, unit](benchmark::State& state) { f(state, unit); });
}

#define BENCH_COMBINE(TT, TA, TB, ...) RegisterPerUnit(#__VA_ARGS__ " " #TA, CombineRule<TT, TA, TB, __VA_ARGS__>);
#define BENCH_TRANSFORM(TT, TS, ...) RegisterPerUnit(#__VA_ARGS__ " " #TS " into " #TT, TransformRule<TT, TS, __VA_ARGS__>);

}  // namespace

int main(int argc, char** argv) {
    XELO_COMBINE_OPERATOR_INSTANCES(BENCH_COMBINE)
    XELO_TRANSFORM_OPERATOR_INSTANCES(BENCH_TRANSFORM)
    XELO_TRANSFORM_CAST_INSTANCES(BENCH_TRANSFORM)
    XELO_TRANSFORM_OTHER_INSTANCES(BENCH_TRANSFORM)
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
