// The granulometry library beside scipy on the same data, one thread:
//   Ddt:          the chessboard distance transform of a 512^3 ball packing
//                 beside distance_transform_cdt(metric='chessboard');
//   MedialFilter: the medial-axis point filter of 256^3 beside the same
//                 steps as a scipy script (granulometry_peers.py medial);
//   Granulometry: the three modes on a 256^3 ball packing (radii 4 to 10):
//                 exact, binned (step width 2), exact with the medial-axis
//                 filter, with the number of whole-image collection walks
//                 and, from one walk's time, their share of the run (no peer).
// Run the rows alternating and repeated, and read ratios per repetition:
//   bench_ZarnGranulometry_GranulometryBench --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"
#include "ZarnBase/CAlgorithm.h"
#include "ZarnBase/NeighborhoodTables.h"
#include "ZarnGranulometry/DiscreteDistanceTransformation.h"
#include "ZarnGranulometry/Granulometry.h"
#include "ZarnGranulometry/GranulometryImpl.h"
#include "ZarnTransformation/EuclideanDistanceTransformation.h"

namespace {

// Overlapping balls with radii from rmin to rmax filling about a third.
const std::vector<std::uint8_t>& Balls(std::int64_t n, std::int64_t rmin, std::int64_t rmax) {
    static std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::vector<std::uint8_t>> cache;
    auto& v = cache[{n, rmin, rmax}];
    if (!v.empty()) return v;
    v.assign(static_cast<std::size_t>(n * n * n), 0);
    std::uint32_t s = 4711;
    auto next = [&] { return (s = s * 1664525u + 1013904223u) >> 8; };
    std::size_t filled = 0;
    while (filled * 3 < v.size()) {
        const std::int64_t cx = next() % n, cy = next() % n, cz = next() % n;
        const std::int64_t r = rmin + static_cast<std::int64_t>(next() % static_cast<std::uint32_t>(rmax - rmin + 1));
        for (std::int64_t z = std::max<std::int64_t>(0, cz - r); z <= std::min(n - 1, cz + r); ++z)
            for (std::int64_t y = std::max<std::int64_t>(0, cy - r); y <= std::min(n - 1, cy + r); ++y)
                for (std::int64_t x = std::max<std::int64_t>(0, cx - r); x <= std::min(n - 1, cx + r); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r) {
                        auto& b = v[static_cast<std::size_t>((z * n + y) * n + x)];
                        filled += b == 0;
                        b = 1;
                    }
    }
    return v;
}

std::unique_ptr<TELV::CImage> Input(const std::vector<std::uint8_t>& v, std::int64_t n) {
    auto in = std::make_unique<TELV::CImage>(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n));
    telvbench::Load(*in, v);
    return in;
}

// granulometry_peers.py: its seconds (and its peak memory, unread).
const telvbench::CVolumePeer c_granulometryPeers{"granulometrybench", ZARN_BENCH_DIR "/Granulometry/granulometry_peers.py",
                                                 false, 2, "python with numpy and scipy is needed"};

void TimePeer(benchmark::State& state, const std::string& op, const std::vector<std::uint8_t>& v, std::int64_t n) {
    c_granulometryPeers.Time(state, op, v, n, "");
}

// Processor seconds of this thread.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void OursDdt(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto in = Input(Balls(n, 4, 4 + n / 16), n);
    TELV::CImage out(TELV::IMAGE_GREY_16, in->Size());
    TELV::CDiscreteDistanceTransformation ddt;
    TELV::CNeighborhood3dDiffN26 nb;
    for (auto _ : state) {
        const double t = CpuSeconds();
        ddt.DoTransform(out, *in, true, nb, ddt.Progress());
        state.SetIterationTime(CpuSeconds() - t);
    }
}
void ScipyDdt(benchmark::State& state) { TimePeer(state, "cdt", Balls(state.range(0), 4, 4 + state.range(0) / 16), state.range(0)); }

void OursMedialFilter(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto in = Input(Balls(n, 4, 4 + n / 16), n);
    TELV::CImage e(TELV::IMAGE_GREY_F, in->Size()), m(TELV::IMAGE_GREY_F, in->Size());
    {
        TELV::CEuclideanDistanceTransformation edt;
        edt.SquaredEdt(e, *in, 2, true);
    }
    for (auto _ : state) {
        std::ostringstream quiet;
        auto* old = std::cout.rdbuf(quiet.rdbuf());
        const double t = CpuSeconds();
        TELV::Impl::FilterMedialAxisPoints(e, true, *in, m);
        state.SetIterationTime(CpuSeconds() - t);
        std::cout.rdbuf(old);
    }
}
void ScipyMedialFilter(benchmark::State& state) {
    TimePeer(state, "medial", Balls(state.range(0), 4, 4 + state.range(0) / 16), state.range(0));
}

// One granulometry; range(1): 0 exact, 1 binned (step width 2), 2 exact with the filter.
void OursGranulometry(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const int mode = static_cast<int>(state.range(1));
    auto in = Input(Balls(n, 4, 10), n);
    TELV::CImage out(TELV::IMAGE_GREY_F, in->Size());
    TELV::CGranulometry g;
    std::map<float, std::uint64_t> result;
    for (auto _ : state) {
        std::ostringstream log;
        auto* old = std::cout.rdbuf(log.rdbuf());
        const double t = CpuSeconds();
        g.DoSphereGranulometryBinned(*in, out, result, mode == 1 ? 2.0 : -1.0, mode == 2, true, 2);
        const double seconds = CpuSeconds() - t;
        std::cout.rdbuf(old);
        state.SetIterationTime(seconds);
        // The collection walks are the trace lines of VisitorHelper<2>; one walk's time
        // is measured below on the same image.
        std::size_t walks = 0;
        const std::string text = log.str();
        for (std::size_t at = text.find("CollectPointsByGreyValue"); at != std::string::npos;
             at = text.find("CollectPointsByGreyValue", at + 1))
            ++walks;
        state.counters["collection_walks"] = double(walks);
        state.counters["diameters"] = double(result.size());
        {
            TELV::CImage e(TELV::IMAGE_GREY_F, in->Size());
            telvbench::Load(e, std::vector<float>(static_cast<std::size_t>(n * n * n), 0.0f));  // touched, as the run's images are
            TELV::Impl::CGranulometryImpl impl;
            TELV::CAlgorithm algo;
            std::ostringstream quiet;
            std::cout.rdbuf(quiet.rdbuf());
            const double w = CpuSeconds();
            impl.DrawSpheres(algo.Progress(), e, out, {1.0f}, -1.0, 1.0);  // one walk, no sphere
            const double walk = CpuSeconds() - w;
            std::cout.rdbuf(old);
            state.counters["walk_share"] = walks * walk / seconds;
        }
    }
}

}  // namespace

BENCHMARK(OursDdt)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(ScipyDdt)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursMedialFilter)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(ScipyMedialFilter)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursGranulometry)->Args({256, 0})->Args({256, 1})->Args({256, 2})->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
