// Distance transforms and ball morphology beside scipy on the same data, one
// thread, a 512^3 volume of overlapping balls (about a third foreground):
//   Edt:        SquaredEdt to IMAGE_GREY_32 beside distance_transform_edt;
//   EdtCalib:   SquaredEdt to IMAGE_GREY_F with spacing (1, 1, 1.5) beside
//               distance_transform_edt(sampling=(1.5, 1, 1));
//   Voronoi:    CEdtVoronoi (plain distances, with "MINMAX") beside
//               distance_transform_edt;
//   BallDilate: CSphericalMorphology::Dilate(r = 10) beside
//               distance_transform_edt(~x) < 10, with the peak memory per voxel;
//   ErodeCube:  CMorphology::Erosion with a 5^3 cube (treatment 6) of 512^3
//               8-bit noise beside grey_erosion(size=5);
//   ErodeBall:  the same with a ball of length 5 (13 segments) beside
//               grey_erosion with that ball's Minkowski footprint (25701
//               voxels), which scipy is timed for on a 48^3 corner and
//               scaled to the whole volume per voxel.
// The size is the first argument; ratio = ours / peer per repetition.
#include <cstring>
#include <iostream>
#include <memory>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "ZarnTransformation/AdaptableMorphology.h"
#include "ZarnTransformation/EdtVoronoi.h"
#include "ZarnTransformation/EuclideanDistanceTransformation.h"
#include "ZarnTransformation/Morphology.h"
#include "telvtest/PeakMemory.h"

namespace {

// zarn_peers.py: its seconds, then its peak memory.
const telvbench::CVolumePeer c_peers{"zarnbench", ZARN_BENCH_DIR "/zarn_peers.py", true};

const std::vector<std::uint8_t>& Balls(std::int64_t n) {
    static std::int64_t size = 0;
    static std::vector<std::uint8_t> v;
    if (size == n) return v;
    v.assign(static_cast<std::size_t>(n * n * n), 0);
    std::uint32_t s = 4711;
    auto next = [&] { return (s = s * 1664525u + 1013904223u) >> 8; };
    const int count = static_cast<int>(n * n * n / 80000);
    for (int b = 0; b < count; ++b) {
        const std::int64_t cx = next() % n, cy = next() % n, cz = next() % n;
        const std::int64_t r = 4 + static_cast<std::int64_t>(next() % static_cast<std::uint32_t>(n / 16));
        for (std::int64_t z = std::max<std::int64_t>(0, cz - r); z <= std::min(n - 1, cz + r); ++z)
            for (std::int64_t y = std::max<std::int64_t>(0, cy - r); y <= std::min(n - 1, cy + r); ++y)
                for (std::int64_t x = std::max<std::int64_t>(0, cx - r); x <= std::min(n - 1, cx + r); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r)
                        v[static_cast<std::size_t>((z * n + y) * n + x)] = 1;
    }
    size = n;
    return v;
}

std::unique_ptr<TELV::CImage> Input(std::int64_t n) {
    auto in = std::make_unique<TELV::CImage>(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n));
    telvbench::Load(*in, Balls(n));
    return in;
}

void OursEdt(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto in = Input(n);
    TELV::CImage out(TELV::IMAGE_GREY_32, TELV::CSize(n, n, n));
    TELV::CEuclideanDistanceTransformation edt;
    // Memory per voxel of one run: the input (1 byte), the map (4 bytes) and
    // what the transform adds to them.
    std::memset(out.Buffer().Ptr(), 0, out.Buffer().Size());
    const double work = telvtest::AddedPeakBytes([&] { edt.SquaredEdt(out, *in, 0, true); });
    state.counters["bytes_per_voxel"] = 5.0 + work / double(n * n * n);
    for (auto _ : state) edt.SquaredEdt(out, *in, 0, true);
}

void ScipyEdt(benchmark::State& state) { c_peers.Time(state, "edt", Balls(state.range(0)), state.range(0), "1"); }

void OursEdtCalib(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto in = Input(n);
    TELV::CZarnHeaderTools::SetSpacing(*in, 1.0, 1.0, 1.5);
    TELV::CImage out(TELV::IMAGE_GREY_F, TELV::CSize(n, n, n));
    TELV::CEuclideanDistanceTransformation edt;
    for (auto _ : state) edt.SquaredEdt(out, *in, 0, true);
}

void ScipyEdtCalib(benchmark::State& state) {
    c_peers.Time(state, "edt", Balls(state.range(0)), state.range(0), "1.5");
}

void OursVoronoi(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto in = Input(n);
    TELV::CImage out(TELV::IMAGE_GREY_F, TELV::CSize(n, n, n));
    TELV::CEdtVoronoi v;
    for (auto _ : state) v.CalculateDistanceMap(out, *in, true, true, false, false);
}

void OursBallDilate(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto in = Input(n);
    TELV::CImage out(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n));
    TELV::CSphericalMorphology m;
    const double before = telvbench::PeakBytes();
    for (auto _ : state) m.Dilate(out, *in, 10.0f);
    state.counters["peak_bytes_per_voxel"] = telvbench::PeakBytes() / double(n * n * n);
    state.counters["added_peak_bytes_per_voxel"] = (telvbench::PeakBytes() - before) / double(n * n * n);
}

void ScipyBallDilate(benchmark::State& state) {
    c_peers.Time(state, "balldilate", Balls(state.range(0)), state.range(0), "10");
}

const std::vector<std::uint8_t>& Noise(std::int64_t n) {
    static std::int64_t size = 0;
    static std::vector<std::uint8_t> v;
    if (size != n) v = telvbench::Bytes(telvbench::NoiseVolume(n, 0)), size = n;
    return v;
}

void Erode(benchmark::State& state, const TELV::CStructElement& element) {
    const std::int64_t n = state.range(0);
    TELV::CImage in(TELV::IMAGE_GREY_8, TELV::CSize(n, n, n)), out(TELV::IMAGE_GREY_8, TELV::CSize(n, n, n));
    telvbench::Load(in, Noise(n));
    TELV::CMorphology m;
    for (auto _ : state) m.Erosion(out, in, element, 6, TELV::CMorphology::PLACE_CENTER_BACK);
}

void OursErodeCube(benchmark::State& state) { Erode(state, TELV::CStructElementCube(5)); }
void ScipyErodeCube(benchmark::State& state) {
    c_peers.Time(state, "erodecube", Noise(state.range(0)), state.range(0), "5");
}
void OursErodeBall(benchmark::State& state) { Erode(state, TELV::CStructElementBall(5)); }
void ScipyErodeBall(benchmark::State& state) {
    c_peers.Time(state, "erodeball", Noise(state.range(0)), state.range(0), "5 48");
}

}  // namespace

BENCHMARK(OursEdt)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ScipyEdt)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursEdtCalib)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ScipyEdtCalib)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursVoronoi)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(OursBallDilate)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ScipyBallDilate)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursErodeCube)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ScipyErodeCube)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursErodeBall)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ScipyErodeBall)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
