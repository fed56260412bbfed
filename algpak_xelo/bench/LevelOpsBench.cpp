// Spreading, equalisation and restacking of 512^3 volumes, single thread.
// levelops_peer.py runs this program and numpy on the same data in the same
// run and prints the ratios.
//
// The data is a fixed function of the pixel index that numpy computes too:
//   h(i) = (i * 2654435761) mod 2^32
//   u16 G = h(i) >> 20 (4096 grey values)
//   float S = h(i) / 2^32 * 4 - 2 (spreading source)
//   float R = the float with the bits (h(i) >> 5) + 0x38000000 (restack
//             source, about 8.5e7 distinct values)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "algpak_xelo/PointOps/EqualizeOperators.h"
#include "algpak_xelo/PointOps/RestackOperators.h"
#include "algpak_xelo/PointOps/SpreadOperators.h"
#include "BenchVolumes.h"
#include "korlib2image/Image/CImage.h"

namespace {

using namespace TELV;

constexpr std::int64_t c_n = 512;
constexpr std::uint64_t c_count = static_cast<std::uint64_t>(c_n) * c_n * c_n;

template <class T, class F>
std::unique_ptr<CImage> Make(const IImage::CType& type, F f) {
    return xelobench::HashCube<T>(type, c_n, f);
}

void SpreadFloatToU8(benchmark::State& state) {
    auto s = Make<float>(IMAGE_GREY_F, [](std::uint32_t h) {
        return static_cast<float>(static_cast<double>(h) / 4294967296.0 * 4.0 - 2.0);
    });
    CImage t(IMAGE_GREY_8, s->Size());
    std::memset(t.Buffer().Ptr(), 0, c_count);
    for (auto _ : state) {
        Xelo::Spread<std::uint8_t, float>(t, *s, Xelo::EnSpreadCharacteristic::Linear, -1.5f, 1.5f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SpreadFloatToU8)->Unit(benchmark::kMillisecond)->UseRealTime();

void EqualizeU16ToU8(benchmark::State& state) {
    auto s = Make<std::uint16_t>(IMAGE_GREY_16, [](std::uint32_t h) { return static_cast<std::uint16_t>(h >> 20); });
    CImage t(IMAGE_GREY_8, s->Size());
    std::memset(t.Buffer().Ptr(), 0, c_count);
    for (auto _ : state) {
        std::vector<std::uint64_t> bins;
        Xelo::visitors::CHistogramCounter counter(65536, bins);
        Xelo::CPointOperations::Analyse<std::uint16_t>(*s, counter);
        Xelo::visitors::CTransformEqualize<std::uint8_t, std::uint16_t> eq(bins, s->Size());
        Xelo::CPointOperations::Transform<std::uint8_t, std::uint16_t>(t, *s, eq);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(EqualizeU16ToU8)->Unit(benchmark::kMillisecond)->UseRealTime();

void RestackFloat(benchmark::State& state) {
    auto s = Make<float>(IMAGE_GREY_F, [](std::uint32_t h) {
        const std::uint32_t bits = (h >> 5) + 0x38000000u;
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    });
    CImage t(IMAGE_GREY_32, s->Size());
    std::memset(t.Buffer().Ptr(), 0, c_count * 4);
    std::uint64_t levels = 0;
    for (auto _ : state) {
        levels = Xelo::RestackLevels(*s, t);
        benchmark::ClobberMemory();
    }
    state.counters["levels"] = static_cast<double>(levels);
}
BENCHMARK(RestackFloat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
