// The geometric tools on 256^3 volumes, single thread: padding, three axis
// permutations, block mean and median shrinking, crop and auto-crop.
// geometry_peer.py runs this program and numpy on the same data in the same
// run and prints the ratios.
//
// The data is a fixed function of the pixel index that numpy computes too:
//   h(i) = (i * 2654435761) mod 2^32
//   u16 V = h(i) >> 16,   u8 L = h(i) >> 29 (8 labels)
//   u16 A = 1000 inside the box [40, 200) x [50, 210) x [60, 220), else 0
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "BenchVolumes.h"
#include "telvtest/XeloPluginRunner.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Utils/CoordinateAxisPermutation.h"
#include "Xelo/Utils/ImageShrinker.h"
#include "Xelo/Utils/Padding.h"

namespace {

using namespace TELV;

constexpr std::int64_t c_n = 256;
constexpr std::uint64_t c_count = static_cast<std::uint64_t>(c_n) * c_n * c_n;

using xelobench::Hash;

// f receives the plain pixel index, not its hash, so a caller can derive a position from it or
// apply Hash itself.
template <class T, class F>
std::unique_ptr<CImage> Make(const IImage::CType& type, F f) {
    return xelobench::Cube<T>(type, c_n, f);
}

std::unique_ptr<CImage> Values() {
    // Keeps the upper half of the hash: pixel 1 has the hash 2654435761 and gets 40503.
    return Make<std::uint16_t>(IMAGE_GREY_16, [](std::uint64_t i) { return static_cast<std::uint16_t>(Hash(i) >> 16); });
}

void Pad(benchmark::State& state) {
    auto s = Values();
    // The target must match the border passed to Pad: 8 voxels on both sides of 256 make 272. It
    // is allocated once, outside the timing.
    CImage t(IMAGE_GREY_16, CSize(c_n + 16, c_n + 16, c_n + 16));
    for (auto _ : state) {
        Xelo::CPadding<std::uint16_t>().Pad(t, *s, CSize(8, 8, 8), 7.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Pad)->Unit(benchmark::kMillisecond)->UseRealTime();

// The operation is a template argument, so one body serves the three member functions registered
// below. The target can reuse the source size only because the volume is a cube; with unequal
// sides, an exchange of axes would need the sides exchanged too.
template <void (Xelo::CCoordinateAxisPermutation<std::uint16_t>::*Op)(CImage&, const CImage&) const>
void Permute(benchmark::State& state) {
    auto s = Values();
    CImage t(IMAGE_GREY_16, s->Size());
    for (auto _ : state) {
        (Xelo::CCoordinateAxisPermutation<std::uint16_t>().*Op)(t, *s);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Permute<&Xelo::CCoordinateAxisPermutation<std::uint16_t>::RotationCountercwZ>)
    ->Name("RotateZ")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Permute<&Xelo::CCoordinateAxisPermutation<std::uint16_t>::RotationCountercwX>)
    ->Name("RotateX")->Unit(benchmark::kMillisecond)->UseRealTime();
// The reported name differs from the method that runs, which is ReflectionXZPlane.
BENCHMARK(Permute<&Xelo::CCoordinateAxisPermutation<std::uint16_t>::ReflectionXZPlane>)
    ->Name("ExchangeXZ")->Unit(benchmark::kMillisecond)->UseRealTime();

void ShrinkMean(benchmark::State& state) {
    auto s = Values();
    // Half the side, 128, goes with the 2 x 2 x 2 blocks of the shrinker: eight source voxels for
    // each target voxel. Both must change together.
    CImage t(IMAGE_GREY_16, CSize(c_n / 2, c_n / 2, c_n / 2));
    for (auto _ : state) {
        // Built anew in each iteration, so its construction is part of the measured time and no
        // state carries over.
        Xelo::CShrinker<Xelo::CShrinkByMean<std::uint16_t>> shrinker(2, 2, 2);
        Xelo::CImageShrinker::Transform(t, *s, shrinker);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ShrinkMean)->Unit(benchmark::kMillisecond)->UseRealTime();

void ShrinkMedian(benchmark::State& state) {
    // The shift by 29 leaves three bits, the labels 0 to 7, so equal values are frequent within a
    // block of eight.
    auto s = Make<std::uint8_t>(IMAGE_GREY_8, [](std::uint64_t i) { return static_cast<std::uint8_t>(Hash(i) >> 29); });
    CImage t(IMAGE_GREY_8, CSize(c_n / 2, c_n / 2, c_n / 2));
    for (auto _ : state) {
        Xelo::CShrinker<Xelo::CShrinkByMedian<std::uint8_t>> shrinker(2, 2, 2);
        Xelo::CImageShrinker::Transform(t, *s, shrinker);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ShrinkMedian)->Unit(benchmark::kMillisecond)->UseRealTime();

void Crop(benchmark::State& state) {
    // Unlike the benchmarks above, this one fetches the tool by name and drives it through the
    // plug-in runner, so the cost of that path is measured too.
    xelotest::CPluginRunner run = xelotest::CPluginRunner::ByName("algpak_xelo::Crop");
    run.SetImage(Values());
    // The first pair spells out its type, which fixes the element type for the braced pairs after
    // it. 239 is 255 - 16, so the limits lie equally far from both ends of each axis.
    for (auto [k, v] : {std::pair<const char*, int>{"left", 16}, {"right", 239}, {"top", 16}, {"bottom", 239},
                        {"front", 16}, {"back", 239}})
        run.SetParameter(k, new CValueLong(v));
    run.Update();
    for (auto _ : state) {
        run.GetData();
        // Frees the result within the timed loop, so results do not pile up over the iterations.
        run.ClearOutputs();
    }
}
BENCHMARK(Crop)->Unit(benchmark::kMillisecond)->UseRealTime();

void AutoCrop(benchmark::State& state) {
    xelotest::CPluginRunner run = xelotest::CPluginRunner::ByName("algpak_xelo::AutoCrop");
    run.SetImage(Make<std::uint16_t>(IMAGE_GREY_16, [](std::uint64_t i) {
        // Undoes i = x + 256 (y + 256 z). The first bright voxel, i = 3945000, gives x = 40, y =
        // 50, z = 60.
        const std::uint64_t x = i % c_n, y = (i / c_n) % c_n, z = i / (c_n * c_n);
        // The upper limits are exclusive, so the box is 160 voxels wide on each axis.
        return static_cast<std::uint16_t>(x >= 40 && x < 200 && y >= 50 && y < 210 && z >= 60 && z < 220 ? 1000 : 0);
    }));
    run.SetParameter("distance", new CValueLong(0));
    run.SetParameter("min_grayvalue", new CValueDouble(0.0));
    run.Update();
    for (auto _ : state) {
        run.GetData();
        run.ClearOutputs();
    }
}
BENCHMARK(AutoCrop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
