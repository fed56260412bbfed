// Co-occurrence counting and features of a 1024 x 1024 8-bit image for the
// offset (1, 0, 0), and the cylinder mask of a 256^3 volume. The peer numbers
// come from cooccurrence_peer.py (skimage graycomatrix/graycoprops) on the
// same image.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "ZarnUtils/Cooccurrence.h"
#include "ZarnUtils/CylinderMask.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"

using namespace TELV;

namespace {
// The same pixels as the peer script: (x * 7 + y * 13) mod 256.
CImage MakeImage(std::int64_t n) {
    CImage img(IMAGE_GREY_8, CSize(n, n));
    std::unique_ptr<IImage::IAccess> a(img.CreateAccess(true));
    for (std::int64_t y = 0; y < n; ++y)
        for (std::int64_t x = 0; x < n; ++x)
            *(a->Ptr() + x * a->Stride()[0] + y * a->Stride()[1]) = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
    return img;
}
}  // namespace

static void BM_CooccurrenceMatrix(benchmark::State& state) {
    CImage img = MakeImage(1024);
    CImage out(IMAGE_GREY_32, CSize(1, 256, 256));
    CCooccurrence co;
    CTriple<std::int32_t> o(1, 0, 0);
    for (auto _ : state) co.ComputeMatrix(out, img, &o);
}
BENCHMARK(BM_CooccurrenceMatrix)->Unit(benchmark::kMillisecond);

static void BM_CooccurrenceFeatures(benchmark::State& state) {
    CImage img = MakeImage(1024);
    CCooccurrence co;
    CTriple<std::int32_t> o(1, 0, 0);
    for (auto _ : state) {
        CValueMap f;
        co.ComputeFeatures(img, &o, &f);
    }
}
BENCHMARK(BM_CooccurrenceFeatures)->Unit(benchmark::kMillisecond);

static void BM_CylinderMask(benchmark::State& state) {
    CImage vol(IMAGE_GREY_8, CSize(256, 256, 256));
    CCylinderMask mask;
    mask.SetCylinderParameters(vol, "Z", 127.5, 127.5, 100);
    for (auto _ : state) mask.MaskImageWithMetaInfoCylinder(vol, 0);
}
BENCHMARK(BM_CylinderMask)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
