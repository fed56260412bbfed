// Speed of the line morphology, the distance transform and the thinning, each
// beside its python peer on the same data in the same run (single thread):
//
//   EDT of a random packing of balls     scipy.ndimage.distance_transform_edt
//   erosion by a 5 x 5 x 5 cube          scipy.ndimage.grey_erosion(size=5)
//   erosion by a ball of lines           scipy.ndimage.grey_erosion(footprint=
//                                          the same element's footprint), and at
//                                          512^3 by its segments in turn
//   thinning of a porous volume          skimage skeletonize (3-D)
//   thinning of an empty volume          (none: the copies in and out)
//
// The peer rows report the time python measures around the call alone
// (manual time). Sizes are the benchmark argument (edge length of the cube).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Xelo/Algorithm/Morphology/Morphology.h"
#include "Xelo/Algorithm/Morphology/StructElement.h"
#include "Xelo/Algorithm/Transformation/EuclideanDistanceTransformation.h"
#include "Xelo/Algorithm/Transformation/Skeleton.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"


namespace {

using telvbench::Load;

// Balls of radius 3..12 at random places until about a third of the volume
// is covered (porous: the rest is the pore space).
std::vector<std::uint8_t> BallPacking(std::int64_t n, unsigned seed) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(n * n * n), 0);
    std::mt19937_64 gen(seed);
    std::uniform_int_distribution<std::int64_t> pos(0, n - 1);
    std::uniform_real_distribution<double> rad(3.0, 12.0);
    double covered = 0;
    const double target = 0.35 * static_cast<double>(n * n * n);
    while (covered < target) {
        const std::int64_t cx = pos(gen), cy = pos(gen), cz = pos(gen);
        const double r = rad(gen);
        const std::int64_t R = static_cast<std::int64_t>(r);
        for (std::int64_t z = std::max<std::int64_t>(0, cz - R); z <= std::min(n - 1, cz + R); ++z)
            for (std::int64_t y = std::max<std::int64_t>(0, cy - R); y <= std::min(n - 1, cy + R); ++y)
                for (std::int64_t x = std::max<std::int64_t>(0, cx - R); x <= std::min(n - 1, cx + R); ++x) {
                    const double d = static_cast<double>((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz));
                    std::uint8_t& b = v[static_cast<std::size_t>((z * n + y) * n + x)];
                    if (d <= r * r && !b) {
                        b = 1;
                        covered += 1;
                    }
                }
    }
    return v;
}

std::vector<std::uint8_t> Noise(std::int64_t n, unsigned seed) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(n * n * n));
    std::mt19937 gen(seed);
    for (auto& b : v) b = static_cast<std::uint8_t>(gen());
    return v;
}

const std::vector<std::uint8_t>& Data(const std::string& kind, std::int64_t n) {
    static std::map<std::pair<std::string, std::int64_t>, std::vector<std::uint8_t>> cache;
    auto& v = cache[{kind, n}];
    if (v.empty()) {
        if (kind == "balls") v = BallPacking(n, 7);
        else if (kind == "pores") {
            v = BallPacking(n, 11);
            for (auto& b : v) b = b ? 0 : 1;  // the pore space between the balls
        } else v = Noise(n, 5);
    }
    return v;
}

// Times the python peer on the row's data of the given kind.
void RunPeer(benchmark::State& state, const std::string& op, const std::string& kind, const std::string& extra = "") {
    const std::int64_t n = state.range(0);
    const auto& v = Data(kind, n);
    telvbench::TimePeer(state, [&] { return telvbench::RunPeerOnVolume("xelobench", XELO_BENCH_DIR "/morphology_peers.py", op, v, n, extra); });
}

// Erosions of the row's noise volume by the element (the reload untimed).
void ErodeNoise(benchmark::State& state, const Xelo::CStructElement& e) {
    const std::int64_t n = state.range(0);
    TELV::CImage im(TELV::IMAGE_GREY_8, TELV::CSize(n, n, n));
    Xelo::CMorphology m;
    for (auto _ : state) {
        state.PauseTiming();
        Load(im, Data("noise", n));
        state.ResumeTiming();
        m.Erosion(im, e, 6);
    }
}

// ---------------------------------------------------------------- EDT

void BM_EDT(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TELV::CImage in(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n)), out(TELV::IMAGE_GREY_32, TELV::CSize(n, n, n));
    Load(in, Data("balls", n));
    for (auto _ : state) Xelo::CEuclideanDistanceTransformation::EuclideanDistanceTransformation(out, in, 0, true);
}
void BM_ScipyEDT(benchmark::State& state) { RunPeer(state, "edt", "balls"); }

// ---------------------------------------------------------------- erosion

void BM_ErodeCube5(benchmark::State& state) {
    Xelo::CStructElement e;
    e.SetStructElementCube(5);
    ErodeNoise(state, e);
}
void BM_ScipyGreyErosionSize5(benchmark::State& state) { RunPeer(state, "erode5", "noise"); }

// A ball of radius 5: segments of 3 along the axes and the face diagonals
// (the space diagonals unused), reaching 5 pixels along every axis.
Xelo::CStructElement Radius5() {
    const std::uint64_t l[13] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 1, 1, 1};
    Xelo::CStructElement e;
    e.SetStructElementCustom3d(l);
    return e;
}
// The workbench's "ball 5" (thirteen segments 5, 4, 3), reaching 14 pixels.
Xelo::CStructElement Ball5() {
    Xelo::CStructElement e;
    e.SetStructElementBall(5);
    return e;
}
std::string Lengths(const Xelo::CStructElement& e) {
    std::string s;
    for (auto l : e.m_nLength) s += std::to_string(l) + " ";
    return s;
}

void BM_ErodeBallRadius5(benchmark::State& state) { ErodeNoise(state, Radius5()); }
void BM_ScipyErosionBallRadius5(benchmark::State& state) { RunPeer(state, "erodefp", "noise", Lengths(Radius5())); }

void BM_ErodeBall5(benchmark::State& state) { ErodeNoise(state, Ball5()); }
void BM_ScipyErosionBall5(benchmark::State& state) { RunPeer(state, "erodefp", "noise", Lengths(Ball5())); }
// scipy's full footprint of the ball (8985 offsets) takes hours at 512^3: there
// the peer erodes by the element's segments one after the other, the same
// footprint as their Minkowski sum (borders aside) and scipy's fastest form.
void BM_ScipyErosionBall5Segments(benchmark::State& state) {
    RunPeer(state, "erodesegments", "noise", Lengths(Ball5()));
}

// ---------------------------------------------------------------- thinning

void BM_Thin(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TELV::CImage in(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n)), out(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n));
    Load(in, Data("pores", n));
    for (auto _ : state) Xelo::CSkeleton().Thin(out, in, 9, false, 1);
}
void BM_SkimageSkeletonize(benchmark::State& state) { RunPeer(state, "skeleton", "pores"); }
// An empty volume: one sweep that finds nothing, so mostly the copies into
// the work image and back.
void BM_ThinEmpty(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TELV::CImage in(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n)), out(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n));
    Load(in, std::vector<std::uint8_t>(static_cast<std::size_t>(n * n * n), 0));
    for (auto _ : state) Xelo::CSkeleton().Thin(out, in, 9, false, 1);
}

}  // namespace

BENCHMARK(BM_EDT)->Arg(256)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ScipyEDT)->Arg(256)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ErodeCube5)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScipyGreyErosionSize5)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ErodeBallRadius5)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScipyErosionBallRadius5)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ErodeBall5)->Arg(64)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScipyErosionBall5)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ScipyErosionBall5Segments)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Thin)->Arg(128)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ThinEmpty)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SkimageSkeletonize)->Arg(128)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

BENCHMARK_MAIN();
