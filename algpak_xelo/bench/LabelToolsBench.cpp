// The label tools through the plug-in protocol, single thread, each GetData
// timed alone (the data and the tool's parameters are set up untimed):
//   CountNeighbors      "countneighbors" N26 "equal" on a 256^3 8-bit image
//   FilterByLabeling    "FilterByLabeling" N26 foreground, MinPixel 10, on a
//                       512^3 binary image of noise (many small particles)
//   FilterSpeckles      the same on a 512^3 binary image of 16^3 cubes in a
//                       3-D checkerboard (one large component) with 1.2 %
//                       speckles of noise (the clean-up of a segmentation)
//   RemoveWatersheds    "removewatersheds" on a 512^3 16-bit label image of
//                       8^3 cells separated by planes of 0
// The sides can be set with XELO_LABEL_BENCH_N (all three) for small trials.
// label_peer.py runs this program and the numpy/scipy/scikit-image peers on
// the same data, alternately, and prints the ratios.
//
// The data is a fixed function of the pixel index i = x + n (y + n z) that
// numpy computes too, with h(i) = (i * 2654435761) mod 2^32:
//   count:  h(i) >> 30 (four grey values)
//   filter: 1 where (h(i) >> 24) < 24, else 0 (9.4 % foreground)
//   speckles: 1 where ((x >> 4) + (y >> 4) + (z >> 4)) is odd or
//           (h(i) >> 24) < 3, else 0
//   cells:  0 where x, y or z is a multiple of 8, else
//           ((x >> 3) + 64 (y >> 3) + 4096 (z >> 3)) mod 65535 + 1
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchVolumes.h"
#include "telvtest/XeloPluginRunner.h"
#include "algpak_xelo/CCountNeighborsPlugin.h"
#include "algpak_xelo/CFilterByLabelingPlugin.h"
#include "algpak_xelo/CRemoveWatershedsPlugin.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"

namespace {

using namespace TELV;
using xelotest::CPluginRunner;

std::int64_t Side(std::int64_t standard) {
    const char* text = std::getenv("XELO_LABEL_BENCH_N");
    return text ? std::atoll(text) : standard;
}

std::uint64_t Checksum(const CImage& image) {
    const std::uint8_t* p = image.Buffer().Ptr();
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < image.Buffer().Size(); i += 4093) sum += p[i];
    return sum;
}

// Times GetData of the runner (its answer is freed untimed).
void Time(benchmark::State& state, CPluginRunner& run) {
    run.Update();
    if (!run.Test()) {
        state.SkipWithError("the tool refused the data");
        return;
    }
    std::uint64_t sum = 0;
    for (auto _ : state) {
        run.GetData();
        state.PauseTiming();
        sum = Checksum(run.Output());
        run.ClearOutputs();
        state.ResumeTiming();
    }
    state.counters["checksum"] = static_cast<double>(sum);
}

void CountNeighbors(benchmark::State& state) {
    CPluginRunner run(std::make_unique<Xelo::CCountNeighborsPlugin>());
    run.SetImage(xelobench::HashCube<std::uint8_t>(IMAGE_GREY_8, Side(256),
                                                   [](std::uint32_t h) { return static_cast<std::uint8_t>(h >> 30); }));
    run.SetParameter("Neighborhood", new CValueString("Neigh_26"));
    run.SetParameter("relation", new CValueString("equal"));
    Time(state, run);
}

void FilterByLabeling(benchmark::State& state) {
    CPluginRunner run(std::make_unique<Xelo::CFilterByLabelingPlugin>());
    run.SetImage(xelobench::HashCube<std::uint8_t>(
        IMAGE_BINARY_FG, Side(512), [](std::uint32_t h) { return static_cast<std::uint8_t>((h >> 24) < 24); }));
    run.SetParameter("Neighborhood", new CValueString("Neigh_26"));
    run.SetParameter("MinPixel", new CValueLong(10));
    run.SetParameter("OnForeground", new CValueBool(true));
    Time(state, run);
}

void FilterSpeckles(benchmark::State& state) {
    const std::int64_t n = Side(512);
    CPluginRunner run(std::make_unique<Xelo::CFilterByLabelingPlugin>());
    run.SetImage(xelobench::Cube<std::uint8_t>(IMAGE_BINARY_FG, n, [n](std::uint64_t i) -> std::uint8_t {
        const std::uint64_t x = i % n, y = (i / n) % n, z = i / (n * n);
        return (((x >> 4) + (y >> 4) + (z >> 4)) & 1) != 0 || (xelobench::Hash(i) >> 24) < 3;
    }));
    run.SetParameter("Neighborhood", new CValueString("Neigh_26"));
    run.SetParameter("MinPixel", new CValueLong(10));
    run.SetParameter("OnForeground", new CValueBool(true));
    Time(state, run);
}

void RemoveWatersheds(benchmark::State& state) {
    const std::int64_t n = Side(512);
    CPluginRunner run(std::make_unique<Xelo::CRemoveWatershedsPlugin>());
    run.SetImage(xelobench::Cube<std::uint16_t>(IMAGE_GREY_16, n, [n](std::uint64_t i) -> std::uint16_t {
        const std::uint64_t x = i % n, y = (i / n) % n, z = i / (n * n);
        if (x % 8 == 0 || y % 8 == 0 || z % 8 == 0) return 0;
        return static_cast<std::uint16_t>(((x >> 3) + 64 * (y >> 3) + 4096 * (z >> 3)) % 65535 + 1);
    }));
    Time(state, run);
}

}  // namespace

BENCHMARK(CountNeighbors)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FilterByLabeling)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FilterSpeckles)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RemoveWatersheds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
