// The raw volume reader on a 512 x 512 x 256 file of big-endian signed 16-bit
// values (128 MiB): as stored (XYZ), with byte swap and sign conversion, and
// turned around (ZYX); a 64^3 text file of decimal numbers; and 2^24 + 1
// 8-bit values read as a thin volume (1 x 1 x 2^24 + 1, slices of one byte)
// and as a wide one (2^24 + 1 x 1 x 1), which must take about the same time.
// The peer, raw_peer.py, reads the same files with numpy in the same run:
//
//   bench_wigpak_files_RawImportBench --benchmark_min_time=2
//   python3 raw_peer.py /tmp/wigpak_files_raw_bench.raw /tmp/wigpak_files_raw_bench.txt \
//       /tmp/wigpak_files_raw_bench_thin.raw
//
// The files are written to $TELV_BENCH_DIR (default /tmp) and kept, so that
// the peer can read them after the run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_files/Formats/RawVolume.h"

using namespace TELV;

namespace {
std::string Dir() {
    const char* d = std::getenv("TELV_BENCH_DIR");
    return d && *d ? d : "/tmp";
}
constexpr std::int64_t c_nx = 512, c_ny = 512, c_nz = 256, c_nt = 64;
constexpr std::int64_t c_nThin = (std::int64_t(1) << 24) + 1;

struct StFiles {
    std::string raw = Dir() + "/wigpak_files_raw_bench.raw";
    std::string text = Dir() + "/wigpak_files_raw_bench.txt";
    std::string thin = Dir() + "/wigpak_files_raw_bench_thin.raw";
    StFiles() {
        std::vector<char> line(static_cast<std::size_t>(c_nThin));
        for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>(i * 2654435761u >> 11);
        std::ofstream(thin, std::ios::binary).write(line.data(), static_cast<std::streamsize>(line.size()));
        std::vector<char> slice(static_cast<std::size_t>(c_nx * c_ny * 2));
        for (std::size_t i = 0; i < slice.size(); ++i) slice[i] = static_cast<char>(i * 2654435761u >> 13);
        std::ofstream r(raw, std::ios::binary);
        for (std::int64_t z = 0; z < c_nz; ++z) r.write(slice.data(), static_cast<std::streamsize>(slice.size()));
        std::ofstream t(text);
        for (std::int64_t i = 0; i < c_nt * c_nt * c_nt; ++i) t << (i * 7919 % 4001) << ((i % c_nt) == c_nt - 1 ? '\n' : ' ');
    }
};
StFiles* g_files = nullptr;

void Binary(benchmark::State& state, unsigned orientation, bool convert) {
    CRawVolumeReader reader;
    const std::int64_t bytes = c_nx * c_ny * c_nz * 2;
    reader.SetFile(g_files->raw, bytes);
    CValueMap p;
    RawParams::SetLong(p, "ImageWidth", c_nx);
    RawParams::SetLong(p, "ImageHeight", c_ny);
    RawParams::SetLong(p, "ImageType", 3);
    RawParams::SetBool(p, "isASCII", false);
    reader.GuessParameters(p, bytes, g_files->raw);
    const CSize e(c_nx, c_ny, c_nz);
    for (auto _ : state) {
        std::unique_ptr<CImage> img(reader.LoadImage(IMAGE_GREY_16, CSize(0, 0, 0), e, e,
                                                     CRawVolumeReader::GetOrientationFromID(orientation), convert,
                                                     convert));
        benchmark::DoNotOptimize(img.get());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
}  // namespace

// The same bytes as a volume of the given extents, 8-bit.
void Line(benchmark::State& state, const CSize& e) {
    CRawVolumeReader reader;
    reader.OpenFile(g_files->thin);
    CValueMap p;
    RawParams::SetLong(p, "ImageWidth", static_cast<std::int32_t>(e.x));
    RawParams::SetLong(p, "ImageHeight", static_cast<std::int32_t>(e.y));
    RawParams::SetLong(p, "ImageDepth", static_cast<std::int32_t>(e.z));
    RawParams::SetLong(p, "ImageType", 2);
    RawParams::SetBool(p, "isASCII", false);
    reader.GuessParameters(p, reader.FileSize(), g_files->thin);
    for (auto _ : state) {
        std::unique_ptr<CImage> img(reader.LoadImage(IMAGE_GREY_8, CSize(0, 0, 0), e, e,
                                                     CRawVolumeReader::GetOrientationFromID(0), false, false));
        benchmark::DoNotOptimize(img.get());
    }
    state.SetBytesProcessed(state.iterations() * c_nThin);
}

static void BM_RawXYZ(benchmark::State& state) { Binary(state, 0, false); }
static void BM_RawThin(benchmark::State& state) { Line(state, CSize(1, 1, c_nThin)); }
static void BM_RawWide(benchmark::State& state) { Line(state, CSize(c_nThin, 1, 1)); }
static void BM_RawXYZSwapSigned(benchmark::State& state) { Binary(state, 0, true); }
static void BM_RawZYX(benchmark::State& state) { Binary(state, 5, false); }
static void BM_RawAscii(benchmark::State& state) {
    const std::int64_t size = static_cast<std::int64_t>(std::ifstream(g_files->text, std::ios::ate).tellg());
    for (auto _ : state) {
        CRawVolumeReader reader;  // a new file: the scan runs again
        reader.SetFile(g_files->text, size);
        CValueMap p;
        reader.GuessParameters(p, size, g_files->text);
        const CSize e(c_nt, c_nt, c_nt);
        std::unique_ptr<CImage> img(reader.LoadImage(IMAGE_GREY_16, CSize(0, 0, 0), e, e,
                                                     CRawVolumeReader::GetOrientationFromID(0), false, false));
        benchmark::DoNotOptimize(img.get());
    }
    state.SetItemsProcessed(state.iterations() * c_nt * c_nt * c_nt);
}
BENCHMARK(BM_RawXYZ)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawXYZSwapSigned)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawZYX)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawAscii)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawThin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawWide)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    KorInit(3);
    g_files = new StFiles();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_files;
    KorExit();
    return 0;
}
