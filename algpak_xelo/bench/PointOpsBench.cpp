// Point operations on 512^3 volumes, single thread: the 8-bit saturating sum
// against memcpy of the same bytes, the float sum, product, scale and
// threshold, the 8-bit threshold and copy, the 16-bit to float cast, and the
// "BinaryOps" tool as a whole (output image included). Every target but the
// tool's is allocated and touched before the timing. pointops_peer.py runs
// this program and numpy on the same data and prints the ratios.
//
// The data is a fixed function of the pixel index that numpy computes too:
//   h(i) = (i * 2654435761) mod 2^32
//   u8 A = h(i) >> 24, u8 B = (h(i) >> 16) & 255, u16 A = h(i) >> 16
//   float A = h(i) / 2^32 * 4 - 2, float B = (h(i) >> 8) / 2^24 * 3 - 1.5
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "algpak_xelo/CBinaryOpsPlugin.h"
#include "BenchVolumes.h"
#include "telvtest/XeloPluginRunner.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperationTransformers.h"
#include "Xelo/Utils/PointOperations.h"

namespace {

using namespace TELV;

constexpr std::int64_t c_n = 512;
constexpr std::uint64_t c_count = static_cast<std::uint64_t>(c_n) * c_n * c_n;

std::unique_ptr<CImage> MakeU8(bool second) {
    return xelobench::HashCube<std::uint8_t>(IMAGE_GREY_8, c_n, [second](std::uint32_t h) {
        return static_cast<std::uint8_t>(second ? (h >> 16) & 255u : h >> 24);
    });
}

std::unique_ptr<CImage> MakeFloat(bool second) {
    return xelobench::HashCube<float>(IMAGE_GREY_F, c_n, [second](std::uint32_t h) {
        return second ? static_cast<float>(static_cast<double>(h >> 8) / 16777216.0 * 3.0 - 1.5)
                      : static_cast<float>(static_cast<double>(h) / 4294967296.0 * 4.0 - 2.0);
    });
}

std::unique_ptr<CImage> MakeU16() {
    return xelobench::HashCube<std::uint16_t>(IMAGE_GREY_16, c_n,
                                              [](std::uint32_t h) { return static_cast<std::uint16_t>(h >> 16); });
}

// A target of the type, every page touched.
std::unique_ptr<CImage> Touched(const IImage::CType& type) {
    auto t = std::make_unique<CImage>(type, CSize(c_n, c_n, c_n));
    std::memset(t->Buffer().Ptr(), 0, t->Buffer().Size());
    return t;
}

// A sample checksum of the target (every 4093rd element), so that a wrong
// result shows in the output.
template <class T>
double Checksum(const CImage& t) {
    double sum = 0;
    const T* p = reinterpret_cast<const T*>(t.Buffer().Ptr());
    for (std::uint64_t i = 0; i < c_count; i += 4093) sum += static_cast<double>(p[i]);
    return sum;
}

// Transform<TT, TS>(target, source, visitor) timed; bytes read and written.
template <class TT, class TS, class V>
void RunTransform(benchmark::State& state, const CImage& source, const IImage::CType& targetType, V visitor) {
    auto t = Touched(targetType);
    for (auto _ : state) {
        Xelo::CPointOperations::Transform<TT, TS>(*t, source, visitor);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c_count * (sizeof(TT) + sizeof(TS))));
    state.counters["checksum"] = Checksum<TT>(*t);
}

void AddFloat(benchmark::State& state) {
    auto a = MakeFloat(false);
    auto b = MakeFloat(true);
    auto t = Touched(IMAGE_GREY_F);
    Xelo::visitors::COperationAdd<float> add;
    for (auto _ : state) {
        Xelo::CPointOperations::Combine<float, float, float>(*t, *a, *b, add);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * c_count * 4));
    state.counters["checksum"] = Checksum<float>(*t);
}

// The same bytes as AddFloat moves (two float volumes read, one written), by memcpy.
void MemcpyFloatAdd(benchmark::State& state) {
    auto a = MakeFloat(false);
    auto b = Touched(IMAGE_GREY_F);
    auto t = Touched(IMAGE_GREY_F);
    const std::size_t bytes = c_count * 4;
    for (auto _ : state) {
        std::memcpy(t->Buffer().Ptr(), a->Buffer().Ptr(), bytes / 2);
        std::memcpy(t->Buffer().Ptr() + bytes / 2, b->Buffer().Ptr() + bytes / 2, bytes / 2);
        std::memcpy(b->Buffer().Ptr(), a->Buffer().Ptr(), bytes / 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * bytes));
}

// |2.5 v| (the shift-and-scale rule with offset 0, factor 2.5, no bounds hit).
void ScaleFloat(benchmark::State& state) {
    auto a = MakeFloat(false);
    Xelo::visitors::CTransformShiftScale<float> scale;
    scale.m_factor = 2.5;
    scale.m_lowerBound = -std::numeric_limits<float>::max();
    scale.m_upperBound = std::numeric_limits<float>::max();
    scale.m_highValue = std::numeric_limits<float>::max();
    RunTransform<float, float>(state, *a, IMAGE_GREY_F, scale);
}

void ThresholdFloat(benchmark::State& state) {
    auto a = MakeFloat(false);
    Xelo::visitors::CTransformThreshold<float> threshold;
    threshold.m_threshold = 0.5f;
    RunTransform<std::uint8_t, float>(state, *a, IMAGE_GREY_8, threshold);
}

void ThresholdU8(benchmark::State& state) {
    auto a = MakeU8(false);
    Xelo::visitors::CTransformThreshold<std::uint8_t> threshold;
    threshold.m_threshold = 128;
    RunTransform<std::uint8_t, std::uint8_t>(state, *a, IMAGE_GREY_8, threshold);
}

// The full-range cast of 8-bit to 8-bit: a copy.
void CopyU8(benchmark::State& state) {
    auto a = MakeU8(false);
    RunTransform<std::uint8_t, std::uint8_t>(state, *a, IMAGE_GREY_8,
                                             Xelo::visitors::MakeFullRangeCast<std::uint8_t, std::uint8_t>());
}

void CastU16ToFloat(benchmark::State& state) {
    auto a = MakeU16();
    RunTransform<float, std::uint16_t>(state, *a, IMAGE_GREY_F, Xelo::visitors::MakeFullRangeCast<float, std::uint16_t>());
}

void Memcpy8(benchmark::State& state) {
    auto a = MakeU8(false);
    CImage t(IMAGE_GREY_8, CSize(c_n, c_n, c_n));
    std::memset(t.Buffer().Ptr(), 0, c_count);
    for (auto _ : state) {
        std::memcpy(t.Buffer().Ptr(), a->Buffer().Ptr(), c_count);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * c_count));
}

void AddSaturate8(benchmark::State& state) {
    auto a = MakeU8(false);
    auto b = MakeU8(true);
    CImage t(IMAGE_GREY_8, CSize(c_n, c_n, c_n));
    std::memset(t.Buffer().Ptr(), 0, c_count);
    Xelo::visitors::COperationAdd<std::uint8_t> add;
    for (auto _ : state) {
        Xelo::CPointOperations::Combine<std::uint8_t, std::uint8_t, std::uint8_t>(t, *a, *b, add);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * c_count));
    // A checksum, so that a wrong result shows in the output.
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < c_count; i += 4093) sum += t.Buffer().Ptr()[i];
    state.counters["checksum"] = static_cast<double>(sum);
}

void AddSaturate8Tool(benchmark::State& state) {
    xelotest::CPluginRunner run(std::make_unique<Xelo::CBinaryOpsPlugin>());
    run.SetImage(MakeU8(false));
    run.SetImageParameter("Image2", MakeU8(true));
    run.SetParameter("operation=Add");
    for (auto _ : state) {
        run.Update();
        run.GetData();
        state.PauseTiming();
        run.ClearOutputs();
        state.ResumeTiming();
    }
}

void MultFloat(benchmark::State& state) {
    auto a = MakeFloat(false);
    auto b = MakeFloat(true);
    CImage t(IMAGE_GREY_F, CSize(c_n, c_n, c_n));
    std::memset(t.Buffer().Ptr(), 0, c_count * 4);
    Xelo::visitors::COperationMult<float> mult;
    for (auto _ : state) {
        Xelo::CPointOperations::Combine<float, float, float>(t, *a, *b, mult);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * c_count * 4));
    double sum = 0;
    const float* p = reinterpret_cast<const float*>(t.Buffer().Ptr());
    for (std::uint64_t i = 0; i < c_count; i += 4093) sum += p[i];
    state.counters["checksum"] = sum;
}

// The same sum over a volume stored z fastest: the walk takes the x-outer order.
void AddSaturate8ZFastest(benchmark::State& state) {
    const CSize zFast(c_n * c_n, c_n, 1);
    auto a = MakeU8(false);
    auto b = MakeU8(true);
    a->SetStride(zFast);
    b->SetStride(zFast);
    CImage t(IMAGE_GREY_8, CSize(c_n, c_n, c_n), zFast);
    std::memset(t.Buffer().Ptr(), 0, c_count);
    Xelo::visitors::COperationAdd<std::uint8_t> add;
    for (auto _ : state) {
        Xelo::CPointOperations::Combine<std::uint8_t, std::uint8_t, std::uint8_t>(t, *a, *b, add);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * c_count));
}

}  // namespace

BENCHMARK(Memcpy8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(AddSaturate8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(AddSaturate8ZFastest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(MultFloat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(AddFloat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(MemcpyFloatAdd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(ScaleFloat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(ThresholdFloat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(ThresholdU8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(CopyU8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(CastU16ToFloat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(AddSaturate8Tool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
