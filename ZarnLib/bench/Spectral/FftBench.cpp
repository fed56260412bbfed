// The centred FFT beside scipy.fft.fftn(workers=1) followed by fftshift on
// the same 512^3 float volume, and the inverse beside scipy.fft.ifftn. Ratio
// = ours / scipy per repetition.
#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"
#include "ZarnSpectral/FourierTransformation.h"

namespace {

// zarn_peers.py: its seconds, then its peak memory.
const telvbench::CVolumePeer c_peers{"zarnbench", ZARN_BENCH_DIR "/zarn_peers.py", true};

constexpr std::int64_t c_n = 512;

const std::vector<float>& Data() {
    static const std::vector<float> v = telvbench::NoiseVolume(c_n, 0);
    return v;
}

void Ours(benchmark::State& state) {
    TELV::CImage in(TELV::IMAGE_GREY_F, TELV::CSize(c_n, c_n, c_n)), out(TELV::IMAGE_COMPLEX_F, TELV::CSize(c_n, c_n, c_n));
    telvbench::Load(in, Data());
    TELV::CFourierTransformation ft;
    for (auto _ : state) ft.Fft(out, in, nullptr);
}

// The same call again on the same object and spectrum: what the transform
// costs once its memory is no longer new (the first call above pays a page
// fault for every page of the spectrum and of the transform array).
void OursAgain(benchmark::State& state) {
    TELV::CImage in(TELV::IMAGE_GREY_F, TELV::CSize(c_n, c_n, c_n)), out(TELV::IMAGE_COMPLEX_F, TELV::CSize(c_n, c_n, c_n));
    telvbench::Load(in, Data());
    TELV::CFourierTransformation ft;
    ft.Fft(out, in, nullptr);
    for (auto _ : state) ft.Fft(out, in, nullptr);
}

void Scipy(benchmark::State& state) { c_peers.Time(state, "fft", Data(), c_n, ""); }

// The inverse of the centred spectrum of the same volume (made before the
// timing), a fresh object and result per call as in Ours; the peer is
// scipy.fft.ifftn(workers=1) of the ifftshift-ed complex64 spectrum, real part.
void OursInverse(benchmark::State& state) {
    const TELV::CSize n(c_n, c_n, c_n);
    TELV::CImage spectrum(TELV::IMAGE_COMPLEX_F, n);
    {
        TELV::CImage in(TELV::IMAGE_GREY_F, n);
        telvbench::Load(in, Data());
        TELV::CFourierTransformation().Fft(spectrum, in, nullptr);
    }
    TELV::CImage out(TELV::IMAGE_GREY_F, n);
    TELV::CFourierTransformation ft;
    for (auto _ : state) ft.InverseFft(out, spectrum, nullptr);
}

void ScipyInverse(benchmark::State& state) { c_peers.Time(state, "ifft", Data(), c_n, ""); }

}  // namespace

BENCHMARK(Ours)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(OursAgain)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(Scipy)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursInverse)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ScipyInverse)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
