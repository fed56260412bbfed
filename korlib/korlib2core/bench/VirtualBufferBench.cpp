// Sweep of a float volume of edge n (the argument: 256 or 512) brick by brick
// (32^3 bricks, 128 KiB each): every brick is read and written once per sweep.
// The paged sweep goes through a CVirtualBuffer over a CTmpPageFile whose tile
// budget is a quarter of the volume (for 512^3: 128 MiB, 1024 of the 4096
// bricks), so three quarters of the bricks are written out and read back in
// every sweep; the reference sweep does the same work on the bricks in plain
// memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "korlib2core/FileIo/CTmpPageFile.h"
#include "korlib2core/FileIo/CVirtualBuffer.h"

namespace {

constexpr std::uint32_t kBrickEdge = 32;
constexpr std::uint32_t kBrickVoxels = kBrickEdge * kBrickEdge * kBrickEdge;
constexpr std::uint32_t kBrickBytes = kBrickVoxels * sizeof(float);  // 131072

// Bricks of a volume of the given edge (4096 for 512).
std::uint32_t Bricks(const benchmark::State& state) {
    const auto perEdge = static_cast<std::uint32_t>(state.range(0)) / kBrickEdge;
    return perEdge * perEdge * perEdge;
}

// The work on one brick: read every voxel, write it back changed.
inline void Work(float* voxels) {
    for (std::uint32_t i = 0; i < kBrickVoxels; ++i) voxels[i] = voxels[i] * 0.5f + 1.0f;
}

void BM_SweepInMemory(benchmark::State& state) {
    const std::uint32_t bricks = Bricks(state);
    std::vector<float> volume(static_cast<size_t>(bricks) * kBrickVoxels, 0.0f);
    for (auto _ : state) {
        for (std::uint32_t b = 0; b < bricks; ++b) Work(volume.data() + static_cast<size_t>(b) * kBrickVoxels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bricks * kBrickBytes);
}

void BM_SweepPaged(benchmark::State& state) {
    const std::uint32_t bricks = Bricks(state);
    const std::uint32_t budget = bricks / 4 * kBrickBytes;  // a quarter of the volume
    TELV::CTmpPageFile pageFile(bricks, kBrickBytes);
    auto buffer = std::make_unique<TELV::CVirtualBuffer>(&pageFile, budget);
    // One sweep first, so that every brick exists in the page file.
    for (std::uint32_t b = 0; b < bricks; ++b) {
        auto* tile = buffer->Request(b, true);
        Work(reinterpret_cast<float*>(tile->Ptr()));
        tile->MarkDirty();
        buffer->Release(tile);
    }
    for (auto _ : state) {
        for (std::uint32_t b = 0; b < bricks; ++b) {
            auto* tile = buffer->Request(b, true);
            Work(reinterpret_cast<float*>(tile->Ptr()));
            tile->MarkDirty();
            buffer->Release(tile);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bricks * kBrickBytes);
    buffer.reset();
}

}  // namespace

BENCHMARK(BM_SweepInMemory)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_SweepPaged)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Giving up a page file of 512 MiB whose pages were all just written (as a
// paged volume does when it is closed): the time of the destructor alone.
void BM_ClosePageFile(benchmark::State& state) {
    constexpr std::uint32_t c_pageSize = 128 * 1024, c_pages = 4096;
    std::vector<unsigned char> page(c_pageSize, 7);
    for (auto _ : state) {
        auto file = std::make_unique<TELV::CTmpPageFile>(c_pages, c_pageSize);
        for (std::uint32_t p = 0; p < c_pages; ++p) file->PageOut(page.data(), p);
        const auto start = std::chrono::steady_clock::now();
        file.reset();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_ClosePageFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

BENCHMARK_MAIN();
