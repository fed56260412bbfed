// A full sweep over a 512^3 8-bit volume through an acquired region (pointer
// and strides) against a plain loop over the same buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "korlib2image/Image/CImage.h"

using namespace TELV;

namespace {

constexpr std::int64_t N = 512;

CImage& Volume() {
    static CImage* img = [] {
        auto* v = new CImage(IMAGE_GREY_8, CSize(N, N, N));
        unsigned char* p = v->Buffer().Ptr();
        for (size_t i = 0; i < v->Buffer().Size(); ++i) p[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
        return v;
    }();
    return *img;
}

// The row kernel shared by both sweeps, so that they differ only in how the
// rows are found. RowSumO3 is the same loop compiled for vectorisation.
// A row sum fits 32 bits for rows shorter than 2^24 samples.
std::uint64_t RowSum(const unsigned char* row, std::int64_t n) {
    std::uint32_t s = 0;
    for (std::int64_t x = 0; x < n; ++x) s += row[x];
    return s;
}

__attribute__((optimize("O3"))) std::uint64_t RowSumO3(const unsigned char* row, std::int64_t n) {
    std::uint32_t s = 0;
    for (std::int64_t x = 0; x < n; ++x) s += row[x];
    return s;
}

using Kernel = std::uint64_t (*)(const unsigned char*, std::int64_t);

// Sum of all samples, walking the rows of the acquired region.
template <Kernel K>
std::uint64_t SumThroughAccess(const CImage& img) {
    std::unique_ptr<const CImage::CAccess> a(img.CreateAccess(false));
    a->Acquire(CPos(0, 0, 0), CPos(N - 1, N - 1, N - 1), IImage::IAccess::MODE_READ);
    const CSize n = a->Size();
    const CSize s = a->Stride();
    const unsigned char* base = a->Ptr();
    std::uint64_t sum = 0;
    for (std::int64_t z = 0; z < n.z; ++z)
        for (std::int64_t y = 0; y < n.y; ++y) sum += K(base + y * s.y + z * s.z, n.x);
    a->Release();
    return sum;
}

// The same sum over the raw buffer, row by row.
template <Kernel K>
std::uint64_t SumPlain(const unsigned char* p, size_t bytes, std::int64_t rowLength) {
    std::uint64_t sum = 0;
    for (size_t row = 0; row < bytes; row += static_cast<size_t>(rowLength)) sum += K(p + row, rowLength);
    return sum;
}

template <Kernel K>
void BM_SweepThroughAccess(benchmark::State& state) {
    const CImage& img = Volume();
    for (auto _ : state) benchmark::DoNotOptimize(SumThroughAccess<K>(img));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * N * N * N);
}

template <Kernel K>
void BM_SweepPlainLoop(benchmark::State& state) {
    const CImage& img = Volume();
    const unsigned char* p = img.Buffer().Ptr();
    const size_t bytes = img.Buffer().Size();
    std::int64_t rowLength = img.Size().x;
    benchmark::DoNotOptimize(rowLength);
    for (auto _ : state) benchmark::DoNotOptimize(SumPlain<K>(p, bytes, rowLength));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * N * N * N);
}

// Writing every sample through the region against writing the raw buffer,
// with one shared row kernel.
void RowFill(unsigned char* row, std::int64_t n, unsigned char v) {
    for (std::int64_t x = 0; x < n; ++x) row[x] = static_cast<unsigned char>(v + x);
}

void BM_FillThroughAccess(benchmark::State& state) {
    CImage& img = Volume();
    unsigned char v = 0;
    for (auto _ : state) {
        std::unique_ptr<CImage::CAccess> a(img.CreateAccess(false));
        a->Acquire(CPos(0, 0, 0), CPos(N - 1, N - 1, N - 1), IImage::IAccess::MODE_WRITE);
        const CSize n = a->Size();
        const CSize s = a->Stride();
        unsigned char* base = a->Ptr();
        ++v;
        for (std::int64_t z = 0; z < n.z; ++z)
            for (std::int64_t y = 0; y < n.y; ++y) RowFill(base + y * s.y + z * s.z, n.x, v);
        a->Release();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * N * N * N);
}

void BM_FillPlainLoop(benchmark::State& state) {
    CImage& img = Volume();
    unsigned char* p = img.Buffer().Ptr();
    const size_t bytes = img.Buffer().Size();
    std::int64_t rowLength = img.Size().x;
    benchmark::DoNotOptimize(rowLength);
    unsigned char v = 0;
    for (auto _ : state) {
        ++v;
        for (size_t row = 0; row < bytes; row += static_cast<size_t>(rowLength)) RowFill(p + row, rowLength, v);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * N * N * N);
}

}  // namespace

BENCHMARK(BM_SweepPlainLoop<RowSum>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepThroughAccess<RowSum>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepPlainLoop<RowSumO3>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepThroughAccess<RowSumO3>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillThroughAccess)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
