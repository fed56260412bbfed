// The filter orientations of a 128^3 float volume with the 18 coarse
// directions (sigma 3 along, 1 across), beside the same steps written with
// scipy.fft (workers=1, complex64) and numpy. Ratio = peer / ours.
#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"
#include "ZarnFilterOrientations/FilterOrientations.h"

namespace {

// zarn_peers.py: its seconds, then its peak memory.
const telvbench::CVolumePeer c_peers{"zarnbench", ZARN_BENCH_DIR "/zarn_peers.py", true};

constexpr std::int64_t c_n = 128;

const std::vector<float>& Data() {
    static const std::vector<float> v = telvbench::NoiseVolume(c_n, 2);
    return v;
}

void Ours(benchmark::State& state) {
    const TELV::CSize n(c_n, c_n, c_n);
    TELV::CImage a(TELV::IMAGE_GREY_F, n), mask(TELV::IMAGE_BINARY_FG, n);
    telvbench::Load(a, Data());
    std::memset(mask.Buffer().Ptr(), 1, mask.Buffer().Size());
    TELV::CFilterOrientations fo(3.0f, 1.0f);
    for (auto _ : state) fo.Compute(a, TELV::CFilterOrientations::COARSE, &mask);
    state.counters["peak_bytes_per_voxel"] = telvbench::PeakBytes() / double(c_n * c_n * c_n);
}

void Scipy(benchmark::State& state) { c_peers.Time(state, "orient", Data(), c_n, "3 1"); }

}  // namespace

BENCHMARK(Ours)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(Scipy)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
