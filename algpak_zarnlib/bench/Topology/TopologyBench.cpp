// The topology tools' computations beside their python peers, one thread, on
// the same data in the same run (topology_peers.py in this folder):
//   BallErosion/256          erosion with the ball of radius 3 (|d| < 3) of a
//                            porous 256^3 volume, beside scipy's binary_erosion
//                            with the same ball;
//   Convexify/256            64 objects (one per 64^3 cell, rough ellipsoids)
//                            in 256^3, beside skimage's convex_hull_image per
//                            label (on each label's bounding box);
//   SimplePoints, LocalEuler, TopologicalSkeleton, EuclideanSkeleton: the
//                            porous volume, times only, with skimage's
//                            skeletonize_3d for reference.
// Run the rows alternating and repeated and take the ratios per repetition:
//   bench_ZarnTopology_TopologyBench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// The porous volume: white noise averaged over 5^3 boxes, over its median,
// with a frame of background (about half foreground).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "algpak_zarnlib/Topology/TopologyRuns.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"

#ifndef ZARN_TOPOLOGY_BENCH_DIR
#define ZARN_TOPOLOGY_BENCH_DIR "."
#endif

namespace {

constexpr std::int64_t c_n = 256;

std::uint32_t Next(std::uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

const std::vector<std::uint8_t>& Porous() {
    static std::vector<std::uint8_t> v;
    if (!v.empty()) return v;
    const std::int64_t n = c_n, r = 2;
    std::vector<float> a(static_cast<std::size_t>(n * n * n)), b(a.size());
    std::uint32_t s = 12345;
    for (float& f : a) f = static_cast<float>(Next(s)) / 16777216.0f;
    const std::int64_t step[3] = {1, n, n * n};
    for (int axis = 0; axis < 3; ++axis) {
        for (std::int64_t i = 0; i < n * n * n; ++i) {
            const std::int64_t c = (i / step[axis]) % n;
            float sum = 0;
            int k = 0;
            for (std::int64_t d = -r; d <= r; ++d)
                if (c + d >= 0 && c + d < n) sum += a[static_cast<std::size_t>(i + d * step[axis])], ++k;
            b[static_cast<std::size_t>(i)] = sum / static_cast<float>(k);
        }
        a.swap(b);
    }
    v.assign(a.size(), 0);
    for (std::int64_t z = 1; z + 1 < n; ++z)
        for (std::int64_t y = 1; y + 1 < n; ++y)
            for (std::int64_t x = 1; x + 1 < n; ++x) {
                const std::size_t i = static_cast<std::size_t>((z * n + y) * n + x);
                v[i] = a[i] > 0.5f ? 1 : 0;
            }
    return v;
}

// One object per 64^3 cell: an ellipsoid of radii 12 to 30 with a rough rim.
const std::vector<std::uint8_t>& Objects() {
    static std::vector<std::uint8_t> v;
    if (!v.empty()) return v;
    const std::int64_t n = c_n, cell = 64;
    v.assign(static_cast<std::size_t>(n * n * n), 0);
    std::uint32_t s = 777;
    std::uint8_t label = 1;
    for (std::int64_t cz = 0; cz < 4; ++cz)
        for (std::int64_t cy = 0; cy < 4; ++cy)
            for (std::int64_t cx = 0; cx < 4; ++cx, ++label) {
                double rad[3];
                for (double& q : rad) q = 12.0 + 18.0 * Next(s) / 16777216.0;
                const double m[3] = {cx * cell + 32.0, cy * cell + 32.0, cz * cell + 32.0};
                for (std::int64_t z = cz * cell; z < (cz + 1) * cell; ++z)
                    for (std::int64_t y = cy * cell; y < (cy + 1) * cell; ++y)
                        for (std::int64_t x = cx * cell; x < (cx + 1) * cell; ++x) {
                            const double dx = (x - m[0]) / rad[0], dy = (y - m[1]) / rad[1], dz = (z - m[2]) / rad[2];
                            const double q = dx * dx + dy * dy + dz * dz;
                            const double rough = 0.8 + 0.2 * Next(s) / 16777216.0;
                            if (q < rough) v[static_cast<std::size_t>((z * n + y) * n + x)] = label;
                        }
            }
    return v;
}

std::unique_ptr<TELV::CImage> Image(const TELV::IImage::CType& type, const std::vector<std::uint8_t>& v) {
    auto im = std::make_unique<TELV::CImage>(type, TELV::CSize(c_n, c_n, c_n));
    const auto& st = im->Stride();
    for (std::int64_t z = 0; z < c_n; ++z)
        for (std::int64_t y = 0; y < c_n; ++y)
            std::memcpy(im->Buffer().Ptr() + z * st.z + y * st.y, v.data() + (z * c_n + y) * c_n,
                        static_cast<std::size_t>(c_n));
    return im;
}

// The seconds the peer script reports for the operation on the data.
double Peer(const std::string& op, const std::vector<std::uint8_t>& v, const std::string& extra) {
    const std::vector<double> r =
        telvbench::RunPeerOnVolume("zarntopo", ZARN_TOPOLOGY_BENCH_DIR "/topology_peers.py", op, v, c_n, extra);
    return r.empty() ? -1 : r[0];
}

void TimePeer(benchmark::State& state, const std::string& op, const std::vector<std::uint8_t>& v,
              const std::string& extra) {
    for (auto _ : state) {
        const double seconds = Peer(op, v, extra);
        if (seconds < 0) {
            state.SkipWithError("python with numpy, scipy and scikit-image is needed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// Our rows are timed by the clock too, so that every row is manual time.
template <class F>
void TimeOurs(benchmark::State& state, F&& run) {
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

// The engine's walks write a trace line per image: keep them out of the report.
struct CQuiet {
    std::streambuf* old = std::cout.rdbuf();
    std::ostringstream sink;
    CQuiet() { std::cout.rdbuf(sink.rdbuf()); }
    ~CQuiet() { std::cout.rdbuf(old); }
};

void BallErosion_Ours(benchmark::State& state) {
    auto in = Image(TELV::IMAGE_BINARY_FG, Porous());
    TimeOurs(state, [&] { benchmark::DoNotOptimize(zarn::RunSphericalMorphology(*in, "erosion", 3)); });
}
void BallErosion_Scipy(benchmark::State& state) { TimePeer(state, "erosion", Porous(), "3"); }

void Convexify_Ours(benchmark::State& state) {
    auto in = Image(TELV::IMAGE_GREY_8, Objects());
    CQuiet quiet;
    TimeOurs(state, [&] { benchmark::DoNotOptimize(zarn::RunConvexifyObjects(*in, "")); });
}
void Convexify_Skimage(benchmark::State& state) { TimePeer(state, "convexify", Objects(), ""); }

void SimplePoints_Ours(benchmark::State& state) {
    auto in = Image(TELV::IMAGE_BINARY_FG, Porous());
    CQuiet quiet;
    TimeOurs(state, [&] { benchmark::DoNotOptimize(zarn::RunMarkSimplePoints(*in, "N26")); });
}
void LocalEuler_Ours(benchmark::State& state) {
    auto in = Image(TELV::IMAGE_BINARY_FG, Porous());
    TimeOurs(state, [&] { benchmark::DoNotOptimize(zarn::RunLocalEulerNumber(*in, "N26")); });
}
void TopologicalSkeleton_Ours(benchmark::State& state) {
    auto in = Image(TELV::IMAGE_BINARY_FG, Porous());
    CQuiet quiet;
    TimeOurs(state, [&] { benchmark::DoNotOptimize(zarn::RunTopologicalSkeleton(*in, "N26", 0, 0.0f)); });
}
void EuclideanSkeleton_Ours(benchmark::State& state) {
    auto in = Image(TELV::IMAGE_BINARY_FG, Porous());
    CQuiet quiet;
    TimeOurs(state, [&] { benchmark::DoNotOptimize(zarn::RunEuclideanSkeleton(*in, "N26", 0, 0.0f)); });
}
void Skeletonize3d_Skimage(benchmark::State& state) { TimePeer(state, "skeletonize", Porous(), ""); }

}  // namespace

BENCHMARK(BallErosion_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BallErosion_Scipy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Convexify_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Convexify_Skimage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SimplePoints_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LocalEuler_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(TopologicalSkeleton_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(EuclideanSkeleton_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Skeletonize3d_Skimage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
