// The Gaussian of the filter layer beside scipy.ndimage.gaussian_filter
// (mode 'nearest', one thread) on the same 512^3 float volume, at sigma 2
// and 8. Ratio = ours / scipy per repetition.
#include <memory>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"
#include "ZarnFilter/CYoungVanVliet.h"

namespace {

// zarn_peers.py: its seconds, then its peak memory.
const telvbench::CVolumePeer c_peers{"zarnbench", ZARN_BENCH_DIR "/zarn_peers.py", true};

constexpr std::int64_t c_n = 512;

const std::vector<float>& Data() {
    static const std::vector<float> v = telvbench::NoiseVolume(c_n, 0);
    return v;
}

void Ours(benchmark::State& state) {
    const double sigma = double(state.range(0));
    TELV::CImage in(TELV::IMAGE_GREY_F, TELV::CSize(c_n, c_n, c_n)), out(TELV::IMAGE_GREY_F, TELV::CSize(c_n, c_n, c_n));
    telvbench::Load(in, Data());
    TELV::CYoungVanVliet g(sigma);
    for (auto _ : state) g.gauss(out, in);
}

void Scipy(benchmark::State& state) { c_peers.Time(state, "gauss", Data(), c_n, std::to_string(state.range(0))); }

}  // namespace

BENCHMARK(Ours)->Arg(2)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(Scipy)->Arg(2)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
