// Sweep of a 512 x 512 x 512 float volume brick by brick (32^3 bricks, 128 KiB
// each): every brick is read and written once per sweep. The paged sweep goes
// through a CVirtualBuffer over a CTmpPageFile whose tile budget is a quarter
// of the volume (128 MiB, 1024 of the 4096 bricks), so three quarters of the
// bricks are written out and read back in every sweep; the reference sweep
// does the same work on the bricks in plain memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "FileIo/CTmpPageFile.h"
#include "FileIo/CVirtualBuffer.h"

namespace {

constexpr std::uint32_t kEdge = 512;
constexpr std::uint32_t kBrickEdge = 32;
constexpr std::uint32_t kBricks = (kEdge / kBrickEdge) * (kEdge / kBrickEdge) * (kEdge / kBrickEdge);  // 4096
constexpr std::uint32_t kBrickVoxels = kBrickEdge * kBrickEdge * kBrickEdge;
constexpr std::uint32_t kBrickBytes = kBrickVoxels * sizeof(float);              // 131072
constexpr std::uint32_t kBudget = kBricks / 4 * kBrickBytes;                     // 128 MiB

// The work on one brick: read every voxel, write it back changed.
inline void Work(float* voxels) {
    for (std::uint32_t i = 0; i < kBrickVoxels; ++i) voxels[i] = voxels[i] * 0.5f + 1.0f;
}

void BM_SweepInMemory(benchmark::State& state) {
    std::vector<float> volume(static_cast<size_t>(kBricks) * kBrickVoxels, 0.0f);
    for (auto _ : state) {
        for (std::uint32_t b = 0; b < kBricks; ++b) Work(volume.data() + static_cast<size_t>(b) * kBrickVoxels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBricks * kBrickBytes);
}

void BM_SweepPaged(benchmark::State& state) {
    TELV::CTmpPageFile pageFile(kBricks, kBrickBytes);
    auto buffer = std::make_unique<TELV::CVirtualBuffer>(&pageFile, kBudget);
    // One sweep first, so that every brick exists in the page file.
    for (std::uint32_t b = 0; b < kBricks; ++b) {
        auto* tile = buffer->Request(b, true);
        Work(reinterpret_cast<float*>(tile->Ptr()));
        tile->MarkDirty();
        buffer->Release(tile);
    }
    for (auto _ : state) {
        for (std::uint32_t b = 0; b < kBricks; ++b) {
            auto* tile = buffer->Request(b, true);
            Work(reinterpret_cast<float*>(tile->Ptr()));
            tile->MarkDirty();
            buffer->Release(tile);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBricks * kBrickBytes);
    buffer.reset();
}

}  // namespace

BENCHMARK(BM_SweepInMemory)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_SweepPaged)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

BENCHMARK_MAIN();
