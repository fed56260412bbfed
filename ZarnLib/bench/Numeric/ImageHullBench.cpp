// Convexifying one large object of a 3-D label image: load the extreme
// pixels of each row, compute the hull, paint it back into the label's box.
// ConvexifyLabel: a non-convex union of balls filling the volume.
// ConvexifyShape: one ball of radius 120 n / 256 about the volume's centre
// (label "ball"), and the shell of that ball 12 n / 256 thick (label
// "shell"): hulls of many facets, every row end a point near the hull.
// Compare against an older build by running the same file there:
//   bench_ZarnNumeric_ImageHullBench --benchmark_filter=Shape/256 --benchmark_repetitions=5
#include "ZarnNumeric/CConvexHullComputer.h"

#include "korlib2image/Image/CImage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>

namespace {

std::unique_ptr<TELV::CImage> MakeObject(int n) {
    auto image = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_16, TELV::CSize(n, n, n));
    std::memset(image->Buffer().Ptr(), 0, TELV::CImage::CalcBufferSize(TELV::IMAGE_GREY_16, TELV::CSize(n, n, n)));
    const TELV::CSize& s = image->Stride();
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> centre(n / 4, 3 * n / 4);
    const int r = n / 5;
    for (int b = 0; b < 12; ++b) {
        const int cx = centre(gen), cy = centre(gen), cz = centre(gen);
        for (int z = cz - r; z <= cz + r; ++z)
            for (int y = cy - r; y <= cy + r; ++y)
                for (int x = cx - r; x <= cx + r; ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r)
                        *reinterpret_cast<std::uint16_t*>(image->Buffer().Ptr() + x * s[0] + y * s[1] + z * s[2]) = 7;
    }
    return image;
}

// shape 0: a ball, 1: a sphere shell.
std::unique_ptr<TELV::CImage> MakeRound(int n, int shape) {
    auto image = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_16, TELV::CSize(n, n, n));
    std::memset(image->Buffer().Ptr(), 0, TELV::CImage::CalcBufferSize(TELV::IMAGE_GREY_16, TELV::CSize(n, n, n)));
    const TELV::CSize& s = image->Stride();
    const double c = (n - 1) / 2.0, r = 120.0 * n / 256.0, inner = r - 12.0 * n / 256.0;
    const double inner2 = shape == 0 ? -1.0 : inner * inner;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double d2 = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c);
                if (d2 <= r * r && d2 > inner2)
                    *reinterpret_cast<std::uint16_t*>(image->Buffer().Ptr() + x * s[0] + y * s[1] + z * s[2]) = 7;
            }
    return image;
}

void Convexify(benchmark::State& state, const TELV::CImage& object, int n) {
    TELV::CImage out(TELV::IMAGE_GREY_16, TELV::CSize(n, n, n));
    std::size_t halfSpaces = 0;
    double computing = 0.0;
    for (auto _ : state) {
        TELV::CConvexHullComputer hull(3);
        const auto box = hull.loadPointsFromImage(object, 7);
        const auto start = std::chrono::steady_clock::now();
        hull.compute();
        computing += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        hull.paintConvexHullToImage(out, box, 7);
        halfSpaces = hull.getA().size();
    }
    state.counters["half-spaces"] = static_cast<double>(halfSpaces);
    // The milliseconds of compute alone, per iteration.
    state.counters["compute ms"] = benchmark::Counter(computing, benchmark::Counter::kAvgIterations);
    state.counters["voxels/s"] = benchmark::Counter(static_cast<double>(n) * n * n, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ConvexifyLabel(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Convexify(state, *MakeObject(n), n);
}

void BM_ConvexifyShape(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int shape = static_cast<int>(state.range(1));
    Convexify(state, *MakeRound(n, shape), n);
    state.SetLabel(shape == 0 ? "ball" : "shell");
}

}  // namespace

BENCHMARK(BM_ConvexifyLabel)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvexifyShape)->ArgsProduct({{128, 256}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
