// The discrete convex hull at level 3 (265 directions) of a 256^3 8-bit
// volume, and the image-to-CSV writer on 16-bit and float volumes (256^3, or
// the side TELV_CSV_BENCH_N), single thread. hullcsv_peer.py runs this
// program and its peers on the same data in the same run and prints the
// ratios.
//
// The data is a fixed function of the pixel index i = x + n (y + n z)
// that numpy computes too, with h(i) = (i * 2654435761) mod 2^32:
//   hull    255 where ((x-128)/100)^2 + ((y-128)/70)^2 + ((z-128)/50)^2 <= 1
//           and h(i) < 2^24, else 0 (scattered points in an ellipsoid)
//   u16     h(i) >> 16
//   float   h(i) / 2^32 * 2000 - 1000, in single precision
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "algpak_xelo/CConvexHullPlugin.h"
#include "algpak_xelo/CImageToCsvPlugin.h"
#include "korlib2image/Image/CImage.h"

namespace {

using namespace TELV;

constexpr std::int64_t c_n = 256;
constexpr std::uint64_t c_count = static_cast<std::uint64_t>(c_n) * c_n * c_n;

// The side of the CSV volumes.
std::int64_t CsvSide() {
    const char* text = std::getenv("TELV_CSV_BENCH_N");
    return text && *text ? std::atoll(text) : c_n;
}

std::uint32_t Hash(std::uint64_t i) { return static_cast<std::uint32_t>(i * 2654435761ull); }

template <class T, class F>
std::unique_ptr<CImage> Make(const IImage::CType& type, F f, std::int64_t n = c_n) {
    auto img = std::make_unique<CImage>(type, CSize(n, n, n));
    T* p = reinterpret_cast<T*>(img->Buffer().Ptr());
    std::uint64_t i = 0;
    for (std::int64_t z = 0; z < n; ++z)
        for (std::int64_t y = 0; y < n; ++y)
            for (std::int64_t x = 0; x < n; ++x, ++i) p[i] = f(x, y, z, Hash(i));
    return img;
}

void ConvexHullLevel3(benchmark::State& state) {
    auto in = Make<std::uint8_t>(IMAGE_GREY_8, [](std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t h) {
        const double dx = (x - 128) / 100.0, dy = (y - 128) / 70.0, dz = (z - 128) / 50.0;
        return static_cast<std::uint8_t>(dx * dx + dy * dy + dz * dz <= 1.0 && (h >> 24) == 0 ? 255 : 0);
    });
    CImage out(*in);
    std::uint64_t inside = 0;
    for (auto _ : state) {
        Xelo::DiscreteConvexHull(out, *in, 3);
        benchmark::ClobberMemory();
    }
    const std::uint8_t* p = out.Buffer().Ptr();
    for (std::uint64_t i = 0; i < c_count; ++i) inside += p[i] != 0;
    state.counters["inside"] = static_cast<double>(inside);
}
BENCHMARK(ConvexHullLevel3)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string CsvPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/telv_bench_image-" + std::to_string(::getpid()) + ".csv";
}

void WriteCsv(benchmark::State& state, const CImage& image) {
    const std::string path = CsvPath();
    const Xelo::StImageCsvOptions options{true, false, true};
    for (auto _ : state) Xelo::WriteImageCsv(path, image, options, "ImageToCsvPlugin");
    std::remove(path.c_str());
    const double values = static_cast<double>(image.Size().x) * static_cast<double>(image.Size().y) *
                          static_cast<double>(image.Size().z);
    state.counters["values_per_s"] = benchmark::Counter(values * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}

void ImageToCsvU16(benchmark::State& state) {
    auto img = Make<std::uint16_t>(IMAGE_GREY_16, [](std::int64_t, std::int64_t, std::int64_t, std::uint32_t h) {
        return static_cast<std::uint16_t>(h >> 16);
    }, CsvSide());
    WriteCsv(state, *img);
}
BENCHMARK(ImageToCsvU16)->Unit(benchmark::kMillisecond)->UseRealTime();

void ImageToCsvFloat(benchmark::State& state) {
    auto img = Make<float>(IMAGE_GREY_F, [](std::int64_t, std::int64_t, std::int64_t, std::uint32_t h) {
        return static_cast<float>(static_cast<double>(h) / 4294967296.0 * 2000.0 - 1000.0);
    }, CsvSide());
    WriteCsv(state, *img);
}
BENCHMARK(ImageToCsvFloat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
