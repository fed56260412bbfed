// Connected-component labeling (26- and 6-neighbourhood) of a noisy binary
// volume and the watershed (6-neighbourhood, plain flooding) of an 8-bit
// gradient volume, each beside its peer (scipy.ndimage.label, skimage
// watershed) on the same data in the same run. The watershed also reports its peak
// memory per voxel (run it alone for that figure: the peak is per process).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "korlib2core/System/HugePages.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Labeling/LabelingReconstruct.h"
#include "Xelo/Algorithm/Segmentation/Watershed.h"
#include "Xelo/Utils/XeloConstants.h"

#include "telvtest/PeerBench.h"
#include "telvtest/PeakMemory.h"

namespace {

using telvbench::Load;

// Uniform noise averaged over a box of 2r+1 along each axis.
std::vector<float> Smoothed(std::int64_t n, int r, unsigned seed) {
    std::vector<float> a(static_cast<std::size_t>(n * n * n));
    std::mt19937 gen(seed);
    for (auto& f : a) f = static_cast<float>(gen() & 1023u) / 1023.0f;
    telvbench::BoxAverage(a, n, r);
    return a;
}

// Half foreground, in blobs of a few voxels with noisy borders (at 512^3:
// 49.9 % foreground, 18.1 million runs along x of 3.7 voxels on average,
// 15816 components with 26-connectivity).
const std::vector<std::uint8_t>& Binary(std::int64_t n) {
    static std::map<std::int64_t, std::vector<std::uint8_t>> cache;
    auto& v = cache[n];
    if (!v.empty()) return v;
    const std::vector<float> a = Smoothed(n, 1, 34);
    v.resize(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) v[i] = a[i] > 0.5f ? 1 : 0;
    return v;
}

// The gradient magnitude (central differences) of smoothed noise, stretched to 8 bits.
const std::vector<std::uint8_t>& Gradient(std::int64_t n) {
    static std::map<std::int64_t, std::vector<std::uint8_t>> cache;
    auto& v = cache[n];
    if (!v.empty()) return v;
    const std::vector<float> a = Smoothed(n, 3, 35);
    std::vector<float> g(a.size());
    float top = 0;
    auto at = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        x = std::clamp<std::int64_t>(x, 0, n - 1);
        y = std::clamp<std::int64_t>(y, 0, n - 1);
        z = std::clamp<std::int64_t>(z, 0, n - 1);
        return a[static_cast<std::size_t>((z * n + y) * n + x)];
    };
    for (std::int64_t z = 0; z < n; ++z)
        for (std::int64_t y = 0; y < n; ++y)
            for (std::int64_t x = 0; x < n; ++x) {
                const float gx = at(x + 1, y, z) - at(x - 1, y, z), gy = at(x, y + 1, z) - at(x, y - 1, z),
                            gz = at(x, y, z + 1) - at(x, y, z - 1);
                const float m = std::sqrt(gx * gx + gy * gy + gz * gz);
                g[static_cast<std::size_t>((z * n + y) * n + x)] = m;
                top = std::max(top, m);
            }
    v.resize(g.size());
    for (std::size_t i = 0; i < g.size(); ++i) v[i] = static_cast<std::uint8_t>(std::lround(255.0f * g[i] / top));
    return v;
}

// The peer's seconds and its peak memory in bytes as counters of the row.
void RunPeer(benchmark::State& state, const std::string& op, const std::vector<std::uint8_t>& v,
             const std::string& extra = "") {
    const std::int64_t n = state.range(0);
    telvbench::TimePeer(
        state, [&] { return telvbench::RunPeerOnVolume("xelolabbench", XELO_BENCH_DIR "/labeling_watershed_peers.py", op, v, n, extra, 2); },
        [&](const std::vector<double>& numbers) {
            const double bytes = numbers[1];
            state.counters["peak_MB"] = bytes / 1048576.0;
            state.counters["bytes_per_voxel"] = bytes / double(n * n * n);
        });
}

}  // namespace

// Allocation accounting of this program (it runs one thread): the current
// and the peak number of bytes held through operator new.
namespace {
std::size_t g_nHeld = 0;
std::size_t g_nPeak = 0;
constexpr std::size_t c_nHeader = 16;
}  // namespace
void* operator new(std::size_t n) {
    auto* p = static_cast<unsigned char*>(std::malloc(n + c_nHeader));
    if (!p) throw std::bad_alloc();
    std::memcpy(p, &n, sizeof n);
    g_nHeld += n;
    if (g_nHeld > g_nPeak) g_nPeak = g_nHeld;
    return p + c_nHeader;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* q) noexcept {
    if (!q) return;
    unsigned char* p = static_cast<unsigned char*>(q) - c_nHeader;
    std::size_t n;
    std::memcpy(&n, p, sizeof n);
    g_nHeld -= n;
    std::free(p);
}
void operator delete[](void* q) noexcept { operator delete(q); }
void operator delete(void* q, std::size_t) noexcept { operator delete(q); }
void operator delete[](void* q, std::size_t) noexcept { operator delete(q); }

namespace {

// The labeling of the foreground of the binary volume into one label image.
// Besides the time, the memory per voxel of one run: the input (1 byte), the
// label image (4 bytes) and what the labeling adds to them.
template <class N>
void Labeling(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const TELV::CSize size(n, n, n);
    TELV::CImage in(TELV::IMAGE_BINARY_FG, size), out(TELV::IMAGE_GREY_32, size);
    Load(in, Binary(n));
    std::memset(out.Buffer().Ptr(), 0, out.Buffer().Size());  // mapped in before the timing
    const double work = telvtest::AddedPeakBytes([&] {
        Xelo::CLabelingReconstruct<N> labeling;
        labeling.DoLabeling(out, in, true);
    });
    state.counters["bytes_per_voxel"] = 5.0 + work / double(n * n * n);
    std::uint32_t count = 0;
    for (auto _ : state) {
        Xelo::CLabelingReconstruct<N> labeling;
        count = labeling.DoLabeling(out, in, true);
    }
    state.counters["components"] = count;
}
void BM_Labeling26(benchmark::State& state) { Labeling<Xelo::CNeighborhood3dDiffN26>(state); }

// The labeling with a fresh label image for every run: its first writes (the
// page faults of new memory) are timed too, as a caller meets them. The plain
// rows write into a label image mapped in before the timing.
template <class N>
void LabelingFreshOutput(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const TELV::CSize size(n, n, n);
    TELV::CImage in(TELV::IMAGE_BINARY_FG, size);
    Load(in, Binary(n));
    std::uint32_t count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto out = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_32, size);
        // Large pages asked for, as the tool frame asks for its new images
        // (and numpy for its large arrays).
        TELV::AdviseHugePages(out->Buffer().Ptr(), out->Buffer().Size());
        state.ResumeTiming();
        Xelo::CLabelingReconstruct<N> labeling;
        count = labeling.DoLabeling(*out, in, true);
        state.PauseTiming();
        out.reset();
        state.ResumeTiming();
    }
    state.counters["components"] = count;
}
void BM_Labeling26FreshOutput(benchmark::State& state) {
    LabelingFreshOutput<Xelo::CNeighborhood3dDiffN26>(state);
}
void BM_ScipyLabel26(benchmark::State& state) { RunPeer(state, "label26", Binary(state.range(0))); }
// The peer into a label array mapped in before its timing, as BM_Labeling26's.
void BM_ScipyLabel26Mapped(benchmark::State& state) { RunPeer(state, "label26", Binary(state.range(0)), "mapped"); }

// The 6-neighbourhood (runs, not block rows) on the same volume.
void BM_Labeling6(benchmark::State& state) { Labeling<Xelo::CNeighborhood3dDiffN6>(state); }
void BM_ScipyLabel6(benchmark::State& state) { RunPeer(state, "label6", Binary(state.range(0))); }
void BM_ScipyLabel6Mapped(benchmark::State& state) { RunPeer(state, "label6", Binary(state.range(0)), "mapped"); }

// The 6-neighbourhood with a fresh label image for every run (its page faults timed).
void BM_Labeling6FreshOutput(benchmark::State& state) {
    LabelingFreshOutput<Xelo::CNeighborhood3dDiffN6>(state);
}

void BM_Watershed(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const TELV::CSize size(n, n, n);
    const auto& data = Gradient(n);
    TELV::CImage in(TELV::IMAGE_GREY_8, size), out(TELV::IMAGE_GREY_32, size);
    Load(in, data);
    std::uint32_t basins = 0;
    // Memory beyond the input and the label image: the level lists and the queue.
    const std::size_t before = g_nHeld;
    g_nPeak = g_nHeld;
    {
        Xelo::CWatershed<Xelo::CNeighborhood3dDiffN6> ws;
        basins = ws.DoWatershed<std::uint8_t>(out, in, Xelo::NullConstraint);
    }
    const double work = double(g_nPeak - before) / double(n * n * n);
    for (auto _ : state) {
        Xelo::CWatershed<Xelo::CNeighborhood3dDiffN6> ws;
        basins = ws.DoWatershed<std::uint8_t>(out, in, Xelo::NullConstraint);
    }
    state.counters["basins"] = basins;
    // Input (1 byte) and labels (4 bytes) plus the work memory of one run.
    state.counters["bytes_per_voxel"] = 5.0 + work;
}
void BM_SkimageWatershed(benchmark::State& state) { RunPeer(state, "watershed", Gradient(state.range(0))); }

}  // namespace

BENCHMARK(BM_Labeling26)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Labeling26FreshOutput)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScipyLabel26)->Arg(256)->Arg(512)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScipyLabel26Mapped)->Arg(512)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Labeling6)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Labeling6FreshOutput)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScipyLabel6)->Arg(256)->Arg(512)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScipyLabel6Mapped)->Arg(512)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Watershed)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkimageWatershed)->Arg(128)->Arg(256)->Arg(512)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
