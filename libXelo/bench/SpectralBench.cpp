// The Fourier classes beside their floors and peers, on the same data in the
// same run (one thread): Fft3d and InverseFft3d against raw FFTW (the same
// estimate plan, one straight copy in and one write out of the half
// spectrum) and numpy's fftshift(fftn(ifftshift(x))) (and its inverse,
// fftshift(ifftn(ifftshift(X))).real); the periodic
// covariance of two volumes against numpy's irfftn(rfftn(a) conj(rfftn(b)));
// the plain covariance against scipy.signal.correlate(method='fft'); the
// rotation mean of the grey values against numpy's bincount.
//
// The data are 8-bit noise (x fastest) taken as float on both sides; the
// second volume of the covariances is the first in reverse order.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "korlib2core/System/FftwLock.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/FFT/Fft3d.h"

#include "telvtest/PeerBench.h"

namespace {

using F3 = Xelo::CFastFourierTransformation;

const std::vector<std::uint8_t>& Noise(std::int64_t n) {
    static std::map<std::int64_t, std::vector<std::uint8_t>> cache;
    auto& v = cache[n];
    if (v.empty()) {
        v.resize(static_cast<std::size_t>(n * n * n));
        std::mt19937 gen(59);
        for (auto& b : v) b = static_cast<std::uint8_t>(gen() & 255u);
    }
    return v;
}

// A float volume of the noise (reversed: the second volume).
std::unique_ptr<TELV::CImage> Volume(std::int64_t n, bool reversed = false) {
    const auto& v = Noise(n);
    auto im = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_F, TELV::CSize(n, n, n));
    auto* p = reinterpret_cast<float*>(im->Buffer().Ptr());
    for (std::size_t i = 0; i < v.size(); ++i) p[i] = v[reversed ? v.size() - 1 - i : i];
    return im;
}

void Peer(benchmark::State& state, const char* op) {
    const std::int64_t n = state.range(0);
    telvbench::TimePeer(state, [&] { return telvbench::RunPeerOnVolume("xelospecbench", XELO_BENCH_DIR "/spectral_peers.py", op, Noise(n), n, ""); });
}

void BM_Fft3d(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto in = Volume(n);
    TELV::CImage out(TELV::IMAGE_COMPLEX_F, in->Size());
    for (auto _ : state) F3::Fft3d(*in, out);
}

// The floor: the same estimate plan over the image's order, a straight copy
// of the rows in, the transform and the half spectrum written out.
void BM_RawFftwForward(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto in = Volume(n);
    TELV::CImage out(TELV::IMAGE_COMPLEX_F, in->Size());
    const std::int64_t P = 2 * (n / 2 + 1);
    for (auto _ : state) {
        auto* buf = static_cast<float*>(fftwf_malloc(sizeof(float) * P * n * n));
        fftwf_plan plan;
        {
            TELV::FftwPlannerLock lock;
            plan = fftwf_plan_dft_r2c_3d(int(n), int(n), int(n), buf, reinterpret_cast<fftwf_complex*>(buf), FFTW_ESTIMATE);
        }
        const auto* src = reinterpret_cast<const float*>(in->Buffer().Ptr());
        for (std::int64_t r = 0; r < n * n; ++r) std::memcpy(buf + r * P, src + r * n, sizeof(float) * n);
        fftwf_execute(plan);
        auto* dst = reinterpret_cast<float*>(out.Buffer().Ptr());
        for (std::int64_t r = 0; r < n * n; ++r) std::memcpy(dst + r * 2 * n, buf + r * P, sizeof(float) * P);
        {
            TELV::FftwPlannerLock lock;
            fftwf_destroy_plan(plan);
        }
        fftwf_free(buf);
    }
}

void BM_NumpyFft(benchmark::State& state) { Peer(state, "fft"); }

void BM_InverseFft3d(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto in = Volume(n);
    TELV::CImage spectrum(TELV::IMAGE_COMPLEX_F, in->Size()), out(TELV::IMAGE_GREY_F, in->Size());
    F3::Fft3d(*in, spectrum);
    for (auto _ : state) F3::InverseFft3d(spectrum, out);
}

// The same into a fresh result each time: the write meets pages never
// touched, as the first call of a session does.
void BM_InverseFft3dFreshResult(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto in = Volume(n);
    TELV::CImage spectrum(TELV::IMAGE_COMPLEX_F, in->Size());
    F3::Fft3d(*in, spectrum);
    for (auto _ : state) {
        state.PauseTiming();
        auto out = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_F, in->Size());
        state.ResumeTiming();
        F3::InverseFft3d(spectrum, *out);
        state.PauseTiming();
        out.reset();
        state.ResumeTiming();
    }
}

void BM_RawFftwBackward(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto in = Volume(n);
    TELV::CImage spectrum(TELV::IMAGE_COMPLEX_F, in->Size()), out(TELV::IMAGE_GREY_F, in->Size());
    F3::Fft3d(*in, spectrum);
    const std::int64_t P = 2 * (n / 2 + 1);
    for (auto _ : state) {
        auto* buf = static_cast<float*>(fftwf_malloc(sizeof(float) * P * n * n));
        fftwf_plan plan;
        {
            TELV::FftwPlannerLock lock;
            plan = fftwf_plan_dft_c2r_3d(int(n), int(n), int(n), reinterpret_cast<fftwf_complex*>(buf), buf, FFTW_ESTIMATE);
        }
        const auto* src = reinterpret_cast<const float*>(spectrum.Buffer().Ptr());
        for (std::int64_t r = 0; r < n * n; ++r) std::memcpy(buf + r * P, src + r * 2 * n, sizeof(float) * P);
        fftwf_execute(plan);
        auto* dst = reinterpret_cast<float*>(out.Buffer().Ptr());
        for (std::int64_t r = 0; r < n * n; ++r) std::memcpy(dst + r * n, buf + r * P, sizeof(float) * n);
        {
            TELV::FftwPlannerLock lock;
            fftwf_destroy_plan(plan);
        }
        fftwf_free(buf);
    }
}

void BM_NumpyInverseFft(benchmark::State& state) { Peer(state, "ifft"); }

void BM_CovariancePeriodic(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto a = Volume(n), b = Volume(n, true);
    TELV::CImage out(TELV::IMAGE_GREY_F, a->Size());
    for (auto _ : state) F3::Covariance3dperiodic(out, *a, *b);
}
void BM_NumpyPeriodicCovariance(benchmark::State& state) { Peer(state, "periodic"); }

void BM_Covariance(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto a = Volume(n), b = Volume(n, true);
    TELV::CImage out(TELV::IMAGE_GREY_F, a->Size());
    for (auto _ : state) F3::Covariance3d(out, *a, *b);
}
void BM_ScipyCorrelate(benchmark::State& state) { Peer(state, "correlate"); }

void BM_RotationMean(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto a = Volume(n);
    TELV::CImage out(TELV::IMAGE_GREY_F, a->Size());
    for (auto _ : state) F3::Image2RotMean3d(out, *a, 0.f, 1.f);
}
void BM_NumpyRotationMean(benchmark::State& state) { Peer(state, "rotmean"); }

}  // namespace

BENCHMARK(BM_Fft3d)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFftwForward)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumpyFft)->Arg(256)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InverseFft3d)->Arg(256)->Arg(128)->Arg(96)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InverseFft3dFreshResult)->Arg(256)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFftwBackward)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumpyInverseFft)->Arg(256)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CovariancePeriodic)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumpyPeriodicCovariance)->Arg(256)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Covariance)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScipyCorrelate)->Arg(128)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotationMean)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumpyRotationMean)->Arg(256)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
