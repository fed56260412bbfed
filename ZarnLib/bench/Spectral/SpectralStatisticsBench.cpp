// The covariances beside their peers on the same 256^3 float volume:
// Autocovariance against scipy.signal.correlate(a, a, method='fft') in
// float32, Covariance of two volumes against correlate(a, b), and the
// periodic autocovariance against numpy's rfftn / irfftn. Ratio = peer /
// ours per repetition; peak bytes per voxel of the whole process.
#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"
#include "ZarnSpectral/SpectralTransformation.h"

namespace {

// zarn_peers.py: its seconds, then its peak memory.
const telvbench::CVolumePeer c_peers{"zarnbench", ZARN_BENCH_DIR "/zarn_peers.py", true};

constexpr std::int64_t c_n = 256;

const std::vector<float>& Data() {
    static const std::vector<float> v = telvbench::NoiseVolume(c_n, 1);
    return v;
}

std::vector<float> Reversed() {
    std::vector<float> r(Data().size());
    for (std::int64_t i = 0; i < c_n * c_n; ++i)
        for (std::int64_t x = 0; x < c_n; ++x) r[std::size_t(i * c_n + x)] = Data()[std::size_t(i * c_n + c_n - 1 - x)];
    return r;
}

void Run(benchmark::State& state, int kind) {
    const TELV::CSize n(c_n, c_n, c_n);
    TELV::CImage a(TELV::IMAGE_GREY_F, n), b(TELV::IMAGE_GREY_F, n), out(TELV::IMAGE_GREY_F, n);
    telvbench::Load(a, Data());
    if (kind == 1) telvbench::Load(b, Reversed());
    TELV::CSpectralTransformation st;
    for (auto _ : state) {
        if (kind == 0) st.Autocovariance(out, a);
        else if (kind == 1) st.Covariance(out, a, b);
        else st.CovariancePeriodic(out, a, a);
    }
    state.counters["peak_bytes_per_voxel"] = telvbench::PeakBytes() / double(c_n * c_n * c_n);
}

void OursAutocovariance(benchmark::State& state) { Run(state, 0); }
void ScipyAutocovariance(benchmark::State& state) { c_peers.Time(state, "covariance", Data(), c_n, ""); }
void OursCovariance(benchmark::State& state) { Run(state, 1); }
void ScipyCovariance(benchmark::State& state) { c_peers.Time(state, "covariance2", Data(), c_n, ""); }
void OursPeriodic(benchmark::State& state) { Run(state, 2); }
void NumpyPeriodic(benchmark::State& state) { c_peers.Time(state, "pcovariance", Data(), c_n, ""); }

}  // namespace

BENCHMARK(OursAutocovariance)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(ScipyAutocovariance)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursCovariance)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(ScipyCovariance)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursPeriodic)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(NumpyPeriodic)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
