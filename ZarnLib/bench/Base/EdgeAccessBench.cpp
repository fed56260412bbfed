// Block-wise reading through the edge-treatment access: a 256^3 16-bit
// volume walked in 32^3 blocks. Blocks shifted by half a block cross the
// border and take the buffered path (periodic) or are cut (bounded); the
// unshifted walk serves every block directly from the image.
#include "ZarnBase/CEdgeTreatmentAccess.h"
#include "korlib2image/Image/CImage.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace TELV;

// The byte 1 goes into both halves of a voxel, so each 16-bit value is 0x0101 = 257. The length
// comes from the same type and size as the image, so the two expressions must change together.
std::unique_ptr<CImage> MakeVolume(std::int64_t n) {
    auto img = std::make_unique<CImage>(IMAGE_GREY_16, CSize(n, n, n));
    std::memset(img->Buffer().Ptr(), 1, CImage::CalcBufferSize(IMAGE_GREY_16, CSize(n, n, n)));
    return img;
}

// Size, stride and pointer are read anew for each block, because an acquired block may be cut at
// the border or lie in a buffer laid out differently from the image. Call it between Acquire and
// Release.
std::uint64_t SumBlock(const CEdgeTreatmentAccess& a) {
    const CSize& n = a.Size();
    const CSize& s = a.Stride();
    const unsigned char* base = a.Ptr();
    std::uint64_t sum = 0;
    for (std::int64_t z = 0; z < n.z; ++z)
        for (std::int64_t y = 0; y < n.y; ++y) {
            const unsigned char* row = base + y * s.y + z * s.z;
            for (std::int64_t x = 0; x < n.x; ++x) {
                std::uint16_t v;
                // The copy reads two bytes without assuming that the address is aligned for a
                // 16-bit type.
                std::memcpy(&v, row + x * s.x, 2);
                sum += v;
            }
        }
    return sum;
}

void Walk(benchmark::State& state, EEdgeTreatment::EnEdgeTreatmentId id, std::int64_t shift) {
    const std::int64_t n = 256, b = 32;
    auto img = MakeVolume(n);
    CEdgeTreatmentAccess access(*img, id);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::int64_t z = 0; z < n; z += b)
            for (std::int64_t y = 0; y < n; y += b)
                for (std::int64_t x = 0; x < n; x += b) {
                    // Both corners are inclusive, hence the - 1. With shift 16 the first block
                    // spans -16 to 15 and the last, at x = 224, spans 208 to 239, so a shifted
                    // walk crosses the lower border only.
                    access.Acquire(CPos(x - shift, y - shift, z - shift), CPos(x - shift + b - 1, y - shift + b - 1,
                                                                               z - shift + b - 1),
                                   IImage::IAccess::MODE_READ);
                    sum += SumBlock(access);
                    access.Release();
                }
        // Without this use of the sum the compiler could drop the reads as dead code.
        benchmark::DoNotOptimize(sum);
    }
    // Counts the nominal volume, 256^3 voxels of 2 bytes = 33554432 bytes per iteration, whatever
    // the shift.
    state.SetBytesProcessed(state.iterations() * n * n * n * 2);
}

void BM_PeriodicInnerBlocks(benchmark::State& state) { Walk(state, EEdgeTreatment::Periodic, 0); }
void BM_PeriodicShiftedBlocks(benchmark::State& state) { Walk(state, EEdgeTreatment::Periodic, 16); }
void BM_BoundedShiftedBlocks(benchmark::State& state) { Walk(state, EEdgeTreatment::NoEdgeTreatment, 16); }

}  // namespace

BENCHMARK(BM_PeriodicInnerBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeriodicShiftedBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundedShiftedBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
