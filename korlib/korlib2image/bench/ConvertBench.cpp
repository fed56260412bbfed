// Pixel-type conversion of a 512^3 volume against plain loops over the same
// buffers: 8-bit grey to float (FastConvert), and the 16-bit to 8-bit range
// mapping (NormalizeGs16ToGs8). The table of FastConvert has no 16-bit to
// float pair; the plain 16-bit to float loop is measured for reference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageConversion.h"

using namespace TELV;

namespace {

// The cube is 2^27 (134,217,728) elements. The 64-bit type matters in the item counts below: in
// 32-bit int, iterations times N * N * N would overflow from 16 iterations on.
constexpr std::int64_t N = 512;

// Built on the first call and kept until the process ends. The benchmarks fetch it before their
// timed loop, so filling it is never measured, and repeated calls of a benchmark function reuse
// the same buffer.
CImage& Grey8() {
    static CImage* img = [] {
        auto* i = new CImage(IMAGE_GREY_8, CSize(N, N, N));
        // The cast keeps the low byte, so k = 37 gives 259, stored as 3. As 7 is odd, each run of
        // 256 samples holds every byte value once.
        for (size_t k = 0; k < i->Buffer().Size(); ++k) i->Buffer().Ptr()[k] = static_cast<unsigned char>(k * 7);
        return i;
    }();
    return *img;
}

CImage& Grey16() {
    static CImage* img = [] {
        auto* i = new CImage(IMAGE_GREY_16, CSize(N, N, N));
        auto* p = reinterpret_cast<std::uint16_t*>(i->Buffer().Ptr());
        // Wraps modulo 65536: k = 5042 gives 65546, stored as 10.
        for (std::int64_t k = 0; k < N * N * N; ++k) p[k] = static_cast<std::uint16_t>(k * 13);
        return i;
    }();
    return *img;
}

// Destinations are touched once when made, so that no run pays the first
// page faults of fresh memory.
CImage* Touched(CImage* img) {
    std::memset(img->Buffer().Ptr(), 0, img->Buffer().Size());
    return img;
}

// Shared by the three float benchmarks, each of which overwrites it in full.
CImage& Float() {
    static CImage* img = Touched(new CImage(IMAGE_GREY_F, CSize(N, N, N)));
    return *img;
}

CImage& Grey8Out() {
    static CImage* img = Touched(new CImage(IMAGE_GREY_8, CSize(N, N, N)));
    return *img;
}

// n counts elements, not bytes. The attribute asks for O3 on this function whatever level the rest
// of the file is built with.
__attribute__((optimize("O3"))) void PlainU8ToFloat(const std::uint8_t* s, float* d, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) d[i] = static_cast<float>(s[i]);
}

__attribute__((optimize("O3"))) void PlainU16ToFloat(const std::uint16_t* s, float* d, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) d[i] = static_cast<float>(s[i]);
}

// The range mapping written out per element.
__attribute__((optimize("O3"))) void PlainMap16To8(const std::uint16_t* s, std::uint8_t* d, std::int64_t n, float scale,
                                                   int minOut, int maxOut) {
    for (std::int64_t i = 0; i < n; ++i) {
        // The cast truncates: with scale 255/65535 and minOut 0, a sample of 32768 maps to about
        // 127.5 and is stored as 127.
        const std::int64_t t = static_cast<std::int64_t>(static_cast<float>(s[i]) * scale + static_cast<float>(minOut));
        // Only the upper end is capped. The lower end relies on the arguments: with minOut 0 and a
        // positive scale, t is never negative.
        d[i] = static_cast<std::uint8_t>(t < maxOut ? t : maxOut);
    }
}

void BM_FastConvertGrey8ToFloat(benchmark::State& state) {
    CImage& src = Grey8();
    CImage& dst = Float();
    for (auto _ : state) CImageConversion::FastConvert(dst, src, false);
    state.SetItemsProcessed(state.iterations() * N * N * N);
}

void BM_PlainGrey8ToFloat(benchmark::State& state) {
    CImage& src = Grey8();
    CImage& dst = Float();
    for (auto _ : state) {
        PlainU8ToFloat(src.Buffer().Ptr(), reinterpret_cast<float*>(dst.Buffer().Ptr()), N * N * N);
        // Makes the compiler treat the written buffer as observed, so the stores of an iteration
        // cannot be dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N * N * N);
}

void BM_PlainGrey16ToFloat(benchmark::State& state) {
    CImage& src = Grey16();
    CImage& dst = Float();
    for (auto _ : state) {
        PlainU16ToFloat(reinterpret_cast<const std::uint16_t*>(src.Buffer().Ptr()),
                        reinterpret_cast<float*>(dst.Buffer().Ptr()), N * N * N);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N * N * N);
}

void BM_NormalizeGs16ToGs8(benchmark::State& state) {
    CImage& src = Grey16();
    CImage& dst = Grey8Out();
    // Each image is followed by its own range, the destination first; the plain loop below covers
    // the same ranges.
    for (auto _ : state) CImageConversion::NormalizeGs16ToGs8(dst, 0, 255, src, 0, 65535);
    state.SetItemsProcessed(state.iterations() * N * N * N);
}

void BM_PlainMap16To8(benchmark::State& state) {
    CImage& src = Grey16();
    CImage& dst = Grey8Out();
    const float scale = 255.0f / 65535.0f;
    for (auto _ : state) {
        PlainMap16To8(reinterpret_cast<const std::uint16_t*>(src.Buffer().Ptr()), dst.Buffer().Ptr(), N * N * N,
                      scale, 0, 255);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N * N * N);
}

}  // namespace

BENCHMARK(BM_FastConvertGrey8ToFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGrey8ToFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGrey16ToFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeGs16ToGs8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMap16To8)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
