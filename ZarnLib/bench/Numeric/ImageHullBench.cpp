// Convexifying one large object of a 3-D label image: load the extreme
// pixels of each row, compute the hull, paint it back into the label's box.
// The object is a non-convex union of balls filling a 256^3 volume.
#include "ZarnNumeric/CConvexHullComputer.h"

#include "korlib2image/Image/CImage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>

namespace {

std::unique_ptr<TELV::CImage> MakeObject(int n) {
    auto image = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_16, TELV::CSize(n, n, n));
    std::memset(image->Buffer().Ptr(), 0, TELV::CImage::CalcBufferSize(TELV::IMAGE_GREY_16, TELV::CSize(n, n, n)));
    const TELV::CSize& s = image->Stride();
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> centre(n / 4, 3 * n / 4);
    const int r = n / 5;
    for (int b = 0; b < 12; ++b) {
        const int cx = centre(gen), cy = centre(gen), cz = centre(gen);
        for (int z = cz - r; z <= cz + r; ++z)
            for (int y = cy - r; y <= cy + r; ++y)
                for (int x = cx - r; x <= cx + r; ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r)
                        *reinterpret_cast<std::uint16_t*>(image->Buffer().Ptr() + x * s[0] + y * s[1] + z * s[2]) = 7;
    }
    return image;
}

void BM_ConvexifyLabel(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto object = MakeObject(n);
    TELV::CImage out(TELV::IMAGE_GREY_16, TELV::CSize(n, n, n));
    std::size_t halfSpaces = 0;
    for (auto _ : state) {
        TELV::CConvexHullComputer hull(3);
        const auto box = hull.loadPointsFromImage(*object, 7);
        hull.compute();
        hull.paintConvexHullToImage(out, box, 7);
        halfSpaces = hull.getA().size();
    }
    state.counters["half-spaces"] = static_cast<double>(halfSpaces);
    state.counters["voxels/s"] = benchmark::Counter(static_cast<double>(n) * n * n, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_ConvexifyLabel)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
