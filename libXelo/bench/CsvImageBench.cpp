// Writing a float volume as one CSV pixel line.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <sstream>

#include "Io/CsvOstream.h"

namespace {

void BM_CsvFloatVolume(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TELV::CImage image(TELV::IMAGE_GREY_F, TELV::CSize(n, n, n));
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    unsigned char* p = image.Access().Ptr();
    for (std::int64_t i = 0; i < n * n * n; ++i) {
        const float f = value(random);
        std::memcpy(p + i * 4, &f, 4);
    }
    for (auto _ : state) {
        std::ostringstream out;
        Xelo::CCsvOStreamImage writer(out, ';', '"');
        writer << Xelo::CCsvOStreamImage::NoImageAttributes() << image;
        benchmark::DoNotOptimize(out.str().size());
    }
    state.SetItemsProcessed(state.iterations() * n * n * n);
}
BENCHMARK(BM_CsvFloatVolume)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_CsvByteVolume(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TELV::CImage image(TELV::IMAGE_GREY_8, TELV::CSize(n, n, n));
    std::memset(image.Access().Ptr(), 0, static_cast<std::size_t>(n * n * n));
    for (std::int64_t i = 0; i < n * n * n; i += 7) image.Access().Ptr()[i] = static_cast<unsigned char>(i);
    for (auto _ : state) {
        std::ostringstream out;
        Xelo::CCsvOStreamImage writer(out, ';', '"');
        writer << Xelo::CCsvOStreamImage::NoImageAttributes() << Xelo::CCsvOStreamImage::NoBackgroundVoxel() << image;
        benchmark::DoNotOptimize(out.str().size());
    }
    state.SetItemsProcessed(state.iterations() * n * n * n);
}
BENCHMARK(BM_CsvByteVolume)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
