// Local thresholds (fast and exact Niblack, 256^3 8-bit, window 15) against
// scikit-image's threshold_niblack with the comparison, and the distance
// transform along x and along z (512^3) against scipy's distance_transform_edt
// with a huge sampling on the other axes. Ratios over several alternating
// runs: libXelo/bench/peer_ratios.py (see the README of this folder's tests).
#include <iostream>
#include <memory>
#include <sstream>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"
#include "ZarnSegmentation/FastLocalThresholding.h"
#include "ZarnThresholdsDistances/ExactThresholders.h"
#include "ZarnThresholdsDistances/LinearDistanceTransformation.h"

using namespace TELV;

namespace {

// thresholds_distances_peers.py: its seconds.
const telvbench::CVolumePeer c_peers{"zarn-td-bench", ZARN_TD_BENCH_DIR "/thresholds_distances_peers.py"};

// The engine's trace lines stay out of the benchmark's own output.
struct CQuiet {
    std::ostringstream sink;
    // The initializer uses sink, so sink has to stay declared before old. The destructor puts the
    // old buffer back before sink is destroyed, so std::cout is not left pointing at a dead
    // buffer.
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~CQuiet() { std::cout.rdbuf(old); }
};

// Counted to each side of the centre pixel, 2 * 7 + 1 = 15. The fast, exact and python rows all
// take it from here, so they stay comparable.
constexpr int c_nHalfWidth = 7;  // window 15

// Keeps the volume of the last size asked for, so the rows share one build. A call with another n
// replaces the contents behind references returned earlier.
const std::vector<std::uint8_t>& Grey(std::int64_t n) {
    static std::int64_t made = 0;
    static std::vector<std::uint8_t> v;
    if (made != n) {
        v = telvbench::GreyVolume(n);
        made = n;
    }
    return v;
}

// Cached like Grey, one size at a time; the rows of both axes and their scipy peers read this same
// volume.
const std::vector<std::uint8_t>& Sparse(std::int64_t n) {
    static std::int64_t made = 0;
    static std::vector<std::uint8_t> v;
    if (made != n) {
        v = telvbench::SparseBinary(n, 200);
        made = n;
    }
    return v;
}

// Filling the input happens before the loop and is not timed, while constructing and configuring
// the thresholder is. The factor -0.2 must match the one in the exact row.
void BM_NiblackFast(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    CImage in(IMAGE_GREY_8, CSize(n, n, n)), out(IMAGE_BINARY_FG, CSize(n, n, n));
    telvbench::Load(in, Grey(n));
    CQuiet quiet;
    for (auto _ : state) {
        CFastLocalThresholding fast;
        fast.m_nWindow = c_nHalfWidth;
        fast.m_dK = -0.2;
        fast.m_eType = CFastLocalThresholding::NIBLACK;
        fast.Binarize(out, in);
    }
}

void BM_NiblackExact(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    CImage in(IMAGE_GREY_8, CSize(n, n, n)), out(IMAGE_BINARY_FG, CSize(n, n, n));
    telvbench::Load(in, Grey(n));
    // The input comes first here, whereas Binarize above takes the output first.
    for (auto _ : state) CNiblackThresholder<std::uint8_t>(c_nHalfWidth, -0.2f).Threshold(in, out);
}

void BM_SkimageNiblack(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    c_peers.Time(state, "niblack", Grey(n), n, std::to_string(c_nHalfWidth));
}

// Shared body of the two axis rows. Images are allocated and loaded ahead of the loop, and a new
// transform object is made in each pass.
void LinearDt(benchmark::State& state, char axis) {
    const std::int64_t n = state.range(0);
    CImage in(IMAGE_BINARY_FG, CSize(n, n, n));
    telvbench::Load(in, Sparse(n));
    auto out = std::make_unique<CImage>(IMAGE_GREY_F, CSize(n, n, n));
    CQuiet quiet;
    for (auto _ : state) CLinearDistanceTransformation().CalculateDistanceMap(*out, in, axis, true, false, false);
}

void BM_LinearDtX(benchmark::State& state) { LinearDt(state, 'x'); }
void BM_LinearDtZ(benchmark::State& state) { LinearDt(state, 'z'); }
// The axis goes to the script as text and must name the same axis as the engine row it is compared
// with.
void BM_ScipyEdtX(benchmark::State& state) { c_peers.Time(state, "edt", Sparse(state.range(0)), state.range(0), "x"); }
void BM_ScipyEdtZ(benchmark::State& state) { c_peers.Time(state, "edt", Sparse(state.range(0)), state.range(0), "z"); }

}  // namespace

// A single pass per row, with repetition left to the caller. Only the peer rows use manual time,
// because their seconds come from the script; the others are timed by the library around the loop.
BENCHMARK(BM_NiblackFast)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NiblackExact)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkimageNiblack)->Arg(256)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearDtX)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScipyEdtX)->Arg(512)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearDtZ)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScipyEdtZ)->Arg(512)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
