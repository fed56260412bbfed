// Cutting XY, XZ and YZ slices out of a 16-bit volume in memory (x fastest,
// as every image of the library keeps it), alone and mapped through the
// display filter of the slice viewer's 12-bit grey view (colour table 9,
// three 16-bit components per pixel), and numpy doing the same on the same
// data in the same run: np.ascontiguousarray of the transposed plane view,
// then the 12-bit stretch and the three components.
//
// The volume is 1024^3 (2 GiB) unless SECTIONKIT_BENCH_NZ asks for fewer
// planes. Slice indices step through the volume so that no slice is cut twice
// in a row from the caches.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "telvtest/PeerBench.h"
#include "korlib2image/Image/CImage.h"
#include "sectionkit/CChangeColorTableFilter.h"
#include "sectionkit/CSliceIterator.h"

namespace {

constexpr std::int64_t kN = 1024;

std::int64_t Depth() {
    const char* e = std::getenv("SECTIONKIT_BENCH_NZ");
    const long v = e ? std::atol(e) : 0;
    return v > 0 && v <= kN ? v : kN;
}

// Pixel (x, y, z) = (x + 3 y + 7 z) mod 4096: 12-bit data, as the 12-bit
// grey view expects.
TELV::CImage& Volume() {
    static TELV::CImage* volume = [] {
        auto* img = new TELV::CImage(TELV::IMAGE_GREY_16, TELV::CSize(kN, kN, Depth()));
        unsigned char* base = img->Buffer().Ptr();
        // Large pages for the pixels, as the volume loaders ask for.
        const auto page = reinterpret_cast<std::uintptr_t>(base) & ~std::uintptr_t(4095);
        madvise(reinterpret_cast<void*>(page), img->Buffer().Size() + (reinterpret_cast<std::uintptr_t>(base) - page),
                MADV_HUGEPAGE);
        const TELV::CSize& s = img->Stride();
        for (std::int64_t z = 0; z < Depth(); ++z)
            for (std::int64_t y = 0; y < kN; ++y) {
                auto* row = reinterpret_cast<std::uint16_t*>(base + y * s.y + z * s.z);
                for (std::int64_t x = 0; x < kN; ++x) row[x] = static_cast<std::uint16_t>((x + 3 * y + 7 * z) & 4095);
            }
        return img;
    }();
    return *volume;
}

const char* kPlaneNames[] = {"XY", "XZ", "YZ"};

std::unique_ptr<SectionKit::CSliceIterator> Iterator(int plane) {
    switch (plane) {
        case 0: return std::make_unique<SectionKit::CMemSliceIteratorXY>(&Volume());
        case 1: return std::make_unique<SectionKit::CMemSliceIteratorXZ>(&Volume());
        default: return std::make_unique<SectionKit::CMemSliceIteratorYZ>(&Volume());
    }
}

void BM_Slice(benchmark::State& state) {
    auto it = Iterator(static_cast<int>(state.range(0)));
    unsigned k = 0;
    for (auto _ : state) {
        auto& s = (*it)[(k * 389u) % it->Size()];
        benchmark::DoNotOptimize(s.data());
        ++k;
    }
    state.SetLabel(kPlaneNames[state.range(0)]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * it->SliceSize() * 2));
}

void BM_SliceThroughDisplayFilter(benchmark::State& state) {
    auto it = Iterator(static_cast<int>(state.range(0)));
    SectionKit::CChangeColorTableFilter filter(9, 2);
    unsigned k = 0;
    for (auto _ : state) {
        auto& s = (*it)[(k * 389u) % it->Size()];
        filter.ApplyFilter(s, it->GetBytesPerPixel());
        benchmark::DoNotOptimize(s.data());
        ++k;
    }
    state.SetLabel(kPlaneNames[state.range(0)]);
}

// The floor of the YZ plane: reading the one sample per cache line that a YZ
// slice needs (Ny * Nz lines at a stride of one image row), writing nothing.
void BM_YzMemoryFloor(benchmark::State& state) {
    TELV::CImage& v = Volume();
    const TELV::CSize& s = v.Stride();
    const unsigned char* base = v.Buffer().Ptr();
    unsigned k = 0;
    for (auto _ : state) {
        const std::int64_t x = (k * 389u) % kN;
        std::uint32_t sum = 0;
        for (std::int64_t z = 0; z < Depth(); ++z)
            for (std::int64_t y = 0; y < kN; ++y) {
                std::uint16_t e;
                std::memcpy(&e, base + x * s.x + y * s.y + z * s.z, 2);
                sum += e;
            }
        benchmark::DoNotOptimize(sum);
        ++k;
    }
}

const char* kNumpyTiming = R"(
import sys, time, numpy as np
n, nz, plane, filt, reps = 1024, int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
x = np.arange(n, dtype=np.uint16)
v = np.empty((nz, n, n), np.uint16)  # v[z, y, x], x fastest
for z in range(nz):
    v[z] = (x[None, :] + 3 * x[:, None] + 7 * z) & 4095
count = [nz, n, n][plane]
def cut(k):
    if plane == 0:
        return np.ascontiguousarray(v[k].T)          # rows x, columns y
    if plane == 1:
        return np.ascontiguousarray(v[:, k, :].T)    # rows x, columns z
    return np.ascontiguousarray(v[:, :, k].T)        # rows y, columns z
def show(s):
    g = np.minimum(s.astype(np.uint32) * 16, 65535).astype(np.uint16)
    return np.stack([g, g, g], axis=-1)
check = cut(5)
assert check.shape == ([n, n, n][plane], [n, nz, nz][plane])
t = time.perf_counter()
for i in range(reps):
    s = cut((i * 389) % count)
    if filt:
        s = show(s)
print((time.perf_counter() - t) / reps)
)";

// numpy on the same volume: one python run measures `reps` slices and
// reports the mean time per slice (manual time).
void BM_Numpy(benchmark::State& state) {
    const int plane = static_cast<int>(state.range(0));
    const int filt = static_cast<int>(state.range(1));
    telvbench::TimePeerScript(state, "slicebench", kNumpyTiming,
                              std::to_string(Depth()) + " " + std::to_string(plane) + " " + std::to_string(filt) + " 60",
                              telvbench::c_noNumpy);
    state.SetLabel(std::string(kPlaneNames[plane]) + (filt ? " + 12-bit grey" : ""));
}

}  // namespace

BENCHMARK(BM_Slice)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliceThroughDisplayFilter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YzMemoryFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Numpy)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
