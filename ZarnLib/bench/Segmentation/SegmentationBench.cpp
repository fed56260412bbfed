// Segmentation beside scikit-image on the same data, one thread:
//   Sauvola:   the fast local thresholding (w 7: 16 samples per axis) on a
//              512^3 8-bit noise volume beside threshold_sauvola(window_size=15)
//              and the comparison;
//   Watershed: the front end without markers (6-neighbourhood) on a 256^3
//              8-bit smoothed-noise volume beside watershed(connectivity=1);
//   Otsu:      the binarisation at Otsu's threshold of a 512^3 16-bit volume
//              of two populations over the full range beside threshold_otsu
//              and the comparison.
// The size is the first argument; ratio = ours / peer per repetition. The
// watershed rows report the peak memory per voxel (run them alone for ours).
#include <algorithm>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"
#include "ZarnBase/ENeighborhood.h"
#include "ZarnSegmentation/FastLocalThresholding.h"
#include "ZarnSegmentation/Otsu.h"
#include "ZarnSegmentation/Watershed.h"

namespace {

// zarn_peers.py: its seconds, then its peak memory.
const telvbench::CVolumePeer c_peers{"zarnbench", ZARN_BENCH_DIR "/zarn_peers.py", true};

const std::vector<std::uint8_t>& Noise(std::int64_t n) {
    static std::int64_t size = 0;
    static std::vector<std::uint8_t> v;
    if (size != n) v = telvbench::Bytes(telvbench::NoiseVolume(n, 0)), size = n;
    return v;
}

const std::vector<std::uint8_t>& Relief(std::int64_t n) {
    static std::int64_t size = 0;
    static std::vector<std::uint8_t> v;
    if (size != n) v = telvbench::Bytes(telvbench::NoiseVolume(n, 2)), size = n;
    return v;
}

void OursSauvola(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TELV::CImage in(TELV::IMAGE_GREY_8, TELV::CSize(n, n, n)), out(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n));
    telvbench::Load(in, Noise(n));
    TELV::CFastLocalThresholding lt;
    lt.SetParameters(7, 0.2, TELV::CFastLocalThresholding::SAUVOLA);
    for (auto _ : state) lt.Binarize(out, in);
}

void SkimageSauvola(benchmark::State& state) {
    c_peers.Time(state, "sauvola", Noise(state.range(0)), state.range(0), "15");
}

void OursWatershed(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TELV::CImage in(TELV::IMAGE_GREY_8, TELV::CSize(n, n, n)), out(TELV::IMAGE_GREY_32, TELV::CSize(n, n, n));
    telvbench::Load(in, Relief(n));
    const double before = telvbench::PeakBytes();
    for (auto _ : state) {
        TELV::CWatershed ws(out, in, TELV::ENeighborhood::N6);
        state.counters["regions"] = double(ws.Labels());
    }
    state.counters["peak_bytes_per_voxel"] = telvbench::PeakBytes() / double(n * n * n);
    state.counters["added_peak_bytes_per_voxel"] = (telvbench::PeakBytes() - before) / double(n * n * n);
}

void SkimageWatershed(benchmark::State& state) {
    c_peers.Time(state, "watershed", Relief(state.range(0)), state.range(0), "");
}

// Two populations (45 % around 16000, 55 % around 47000, sums of four
// uniforms) over the full 16-bit range, from a fixed seed.
const std::vector<std::uint16_t>& Populations(std::int64_t n) {
    static std::int64_t size = 0;
    static std::vector<std::uint16_t> v;
    if (size != n) {
        v.assign(static_cast<std::size_t>(n * n * n), 0);
        std::uint32_t s = 977;
        auto next = [&s] {
            s = s * 1664525u + 1013904223u;
            return (s >> 8) / 16777216.0;
        };
        for (std::uint16_t& x : v) {
            const bool low = next() < 0.45;
            double u = next() + next() + next() + next() - 2.0;
            u = (low ? 16000.0 : 47000.0) + u * (low ? 16000.0 : 18000.0);
            x = static_cast<std::uint16_t>(std::clamp(u, 0.0, 65535.0));
        }
        size = n;
    }
    return v;
}

void OursOtsu(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TELV::CImage in(TELV::IMAGE_GREY_16, TELV::CSize(n, n, n)), out(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n));
    telvbench::Load(in, Populations(n));
    TELV::COtsu otsu;
    for (auto _ : state) otsu.Binarize(out, in);
}

void SkimageOtsu(benchmark::State& state) {
    c_peers.Time(state, "otsu", Populations(state.range(0)), state.range(0), "");
}

}  // namespace

BENCHMARK(OursSauvola)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(SkimageSauvola)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursWatershed)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(SkimageWatershed)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursOtsu)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(SkimageOtsu)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
