// Writing a float volume as one CSV pixel line.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <ostream>
#include <streambuf>

#include "Xelo/Io/CsvOstream.h"

namespace {

// A stream buffer that counts and discards what is written, so that the
// benchmark measures the writer and not the growth of a string.
class CCountingBuffer : public std::streambuf {
public:
    std::size_t Count() const { return m_nCount; }

protected:
    // Returns the full n, because a smaller result would put the stream into a failed state and
    // later output would be skipped.
    std::streamsize xsputn(const char*, std::streamsize n) override {
        m_nCount += static_cast<std::size_t>(n);
        return n;
    }
    // No put area is set, so characters written singly arrive here. The result must differ from
    // eof, which would report a failure.
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) ++m_nCount;
        return traits_type::not_eof(c);
    }

private:
    std::size_t m_nCount = 0;
};

void BM_CsvFloatVolume(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TELV::CImage image(TELV::IMAGE_GREY_F, TELV::CSize(n, n, n));
    // The fixed seed gives the same numbers, and so the same text, in each run.
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    unsigned char* p = image.Access().Ptr();
    for (std::int64_t i = 0; i < n * n * n; ++i) {
        const float f = value(random);
        // Copies the four bytes of the float without accessing the byte buffer through a float
        // pointer.
        std::memcpy(p + i * 4, &f, 4);
    }
    for (auto _ : state) {
        // A new buffer for each iteration starts the count at zero.
        CCountingBuffer buffer;
        std::ostream out(&buffer);
        Xelo::CCsvOStreamImage writer(out, ';', '"');
        writer << Xelo::CCsvOStreamImage::NoImageAttributes() << image;
        benchmark::DoNotOptimize(buffer.Count());
    }
    // Counts voxels as items, so the rates of the two sizes can be compared although 128 has eight
    // times the voxels of 64.
    state.SetItemsProcessed(state.iterations() * n * n * n);
}
BENCHMARK(BM_CsvFloatVolume)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_CsvByteVolume(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TELV::CImage image(TELV::IMAGE_GREY_8, TELV::CSize(n, n, n));
    std::memset(image.Access().Ptr(), 0, static_cast<std::size_t>(n * n * n));
    // Sets every seventh voxel to the low byte of its index: 7 stays 7, 259 becomes 3, and 1792
    // becomes 0 like the voxels around it.
    for (std::int64_t i = 0; i < n * n * n; i += 7) image.Access().Ptr()[i] = static_cast<unsigned char>(i);
    for (auto _ : state) {
        CCountingBuffer buffer;
        std::ostream out(&buffer);
        Xelo::CCsvOStreamImage writer(out, ';', '"');
        writer << Xelo::CCsvOStreamImage::NoImageAttributes() << Xelo::CCsvOStreamImage::NoBackgroundVoxel() << image;
        // Using the count keeps the compiler from dropping the work that produced it.
        benchmark::DoNotOptimize(buffer.Count());
    }
    state.SetItemsProcessed(state.iterations() * n * n * n);
}
BENCHMARK(BM_CsvByteVolume)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
