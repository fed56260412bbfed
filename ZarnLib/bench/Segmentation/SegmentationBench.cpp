// Segmentation beside scikit-image on the same data, one thread:
//   Sauvola:   the fast local thresholding (w 7: 16 samples per axis) on a
//              512^3 8-bit noise volume beside threshold_sauvola(window_size=15)
//              and the comparison;
//   Watershed: the front end without markers (6-neighbourhood) on a 256^3
//              8-bit smoothed-noise volume beside watershed(connectivity=1).
// The size is the first argument; ratio = ours / peer per repetition. The
// watershed rows report the peak memory per voxel (run them alone for ours).
#include "../ZarnPeerBench.h"
#include "ZarnBase/ENeighborhood.h"
#include "ZarnSegmentation/FastLocalThresholding.h"
#include "ZarnSegmentation/Watershed.h"

namespace {

const std::vector<std::uint8_t>& Noise(std::int64_t n) {
    static std::int64_t size = 0;
    static std::vector<std::uint8_t> v;
    if (size != n) v = zarnbench::Bytes(zarnbench::Volume(n, 0)), size = n;
    return v;
}

const std::vector<std::uint8_t>& Relief(std::int64_t n) {
    static std::int64_t size = 0;
    static std::vector<std::uint8_t> v;
    if (size != n) v = zarnbench::Bytes(zarnbench::Volume(n, 2)), size = n;
    return v;
}

void OursSauvola(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TELV::CImage in(TELV::IMAGE_GREY_8, TELV::CSize(n, n, n)), out(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n));
    zarnbench::Load(in, Noise(n));
    TELV::CFastLocalThresholding lt;
    lt.SetParameters(7, 0.2, TELV::CFastLocalThresholding::SAUVOLA);
    for (auto _ : state) lt.Binarize(out, in);
}

void SkimageSauvola(benchmark::State& state) {
    zarnbench::TimePeer(state, "sauvola", Noise(state.range(0)), state.range(0), "15");
}

void OursWatershed(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TELV::CImage in(TELV::IMAGE_GREY_8, TELV::CSize(n, n, n)), out(TELV::IMAGE_GREY_32, TELV::CSize(n, n, n));
    zarnbench::Load(in, Relief(n));
    const double before = zarnbench::PeakBytes();
    for (auto _ : state) {
        TELV::CWatershed ws(out, in, TELV::ENeighborhood::N6);
        state.counters["regions"] = double(ws.Labels());
    }
    state.counters["peak_bytes_per_voxel"] = zarnbench::PeakBytes() / double(n * n * n);
    state.counters["added_peak_bytes_per_voxel"] = (zarnbench::PeakBytes() - before) / double(n * n * n);
}

void SkimageWatershed(benchmark::State& state) {
    zarnbench::TimePeer(state, "watershed", Relief(state.range(0)), state.range(0), "");
}

}  // namespace

BENCHMARK(OursSauvola)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(SkimageSauvola)->Arg(512)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursWatershed)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(SkimageWatershed)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
