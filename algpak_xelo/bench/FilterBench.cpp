// Neighbourhood filters on an N^3 8-bit volume (N from XELO_FILTER_BENCH_N,
// 512 by default; XELO_FILTER_BENCH_SIZE="X,Y,Z" for another box), single
// thread: the median of 3^3, 5^3 and 7^3, the separable mean of 7, the
// separable binomial of 5 and 7, the 3x3x3 Gauss mask (centre 4, faces 1,
// norm 10) and the non-separable mean of 3^3 and 5^3, each in place
// on a fresh copy of the same data (the copy is not timed).
// filter_peer.py runs this program and scipy.ndimage on the same data and
// prints the ratios.
//
// The data is a fixed function of the pixel index that numpy computes too:
//   h(i) = (i * 2654435761) mod 2^32, value = h(i) >> 24
// and, for the smooth variant, ((x + y + z) * 3 + (h(i) >> 29)) mod 256.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "BenchVolumes.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Filter/FilterOperationVisitors.h"
#include "Xelo/Algorithm/Filter/FilterOperations.h"
#include "Xelo/Utils/EEdgeTreatment.h"

namespace {

using namespace TELV;

std::int64_t Side() {
    const char* text = std::getenv("XELO_FILTER_BENCH_N");
    return text ? std::atoll(text) : 512;
}

CSize VolumeSize() {
    long long x = 0, y = 0, z = 0;
    const char* text = std::getenv("XELO_FILTER_BENCH_SIZE");
    if (text && std::sscanf(text, "%lld,%lld,%lld", &x, &y, &z) == 3 && x > 0 && y > 0 && z > 0)
        return CSize(x, y, z);
    const std::int64_t n = Side();
    return CSize(n, n, n);
}

const CImage& Source() {
    static std::unique_ptr<CImage> image = xelobench::HashVolume<std::uint8_t>(
        IMAGE_GREY_8, VolumeSize(), [](std::uint32_t h) { return static_cast<std::uint8_t>(h >> 24); });
    return *image;
}

template <class F>
void Run(benchmark::State& state, F filter) {
    const CImage& source = Source();
    CImage work(IMAGE_GREY_8, source.Size());
    const std::size_t bytes = source.Buffer().Size();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.Buffer().Ptr(), source.Buffer().Ptr(), bytes);
        state.ResumeTiming();
        filter(work);
        benchmark::ClobberMemory();
    }
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < bytes; i += 4093) sum += work.Buffer().Ptr()[i];
    state.counters["checksum"] = static_cast<double>(sum);
}

void Median(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Run(state, [n](CImage& image) {
        Xelo::CFilterOperations::NonSeparableFiltering(
            image, Xelo::CNonSeparableFilteringMedianFilter<std::uint8_t>(n, Xelo::ReflectiveDoubledEdge));
    });
}

void SeparableMean(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Run(state, [n](CImage& image) {
        Xelo::CFilterOperations::SeparableFiltering(
            image, Xelo::CSeparableFilteringMeanFilter<std::uint8_t>(n, Xelo::ReflectiveDoubledEdge));
    });
}

void SeparableBinomial(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Run(state, [n](CImage& image) {
        Xelo::CFilterOperations::SeparableFiltering(
            image, Xelo::CSeparableFilteringBinomialFilter<std::uint8_t>(n, Xelo::ReflectiveDoubledEdge));
    });
}

void GaussMask(benchmark::State& state) {
    Run(state, [](CImage& image) {
        Xelo::CFilterOperations::NonSeparableFiltering(
            image, Xelo::CNonSeparableFilteringGaussFilter<std::uint8_t>(3, Xelo::ReflectiveDoubledEdge));
    });
}

void Mean(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Run(state, [n](CImage& image) {
        Xelo::CFilterOperations::NonSeparableFiltering(
            image, Xelo::CNonSeparableFilteringMeanFilter<std::uint8_t>(n, Xelo::ReflectiveDoubledEdge));
    });
}

}  // namespace

BENCHMARK(Mean)->Arg(3)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GaussMask)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Median)->Arg(3)->Arg(5)->Arg(7)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SeparableMean)->Arg(7)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SeparableBinomial)->Arg(5)->Arg(7)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
