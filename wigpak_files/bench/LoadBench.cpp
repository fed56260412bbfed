// Loading a large REK volume and a large raw volume (with its AVS header)
// against `cat` of the same file into a buffer. The file is written once to
// $TELV_BENCH_DIR (default /tmp); its size is $TELV_BENCH_MIB MiB (default
// 1024). Both are read from the page cache after the first round, so the
// figures compare the readers' own cost with the copy cost of `cat`.
//
//   wigpak_files_LoadBench --benchmark_min_time=3
//   python3 load_peer.py <same file>     numpy.fromfile and cat on the same file
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <QtWidgets/QApplication>

#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_files/Formats/RekHeader.h"
#include "wigpak_files/Plugins/AvsRawPlugins.h"
#include "wigpak_files/Plugins/RekPlugins.h"

using namespace TELV;

namespace {
std::string Dir() {
    const char* d = std::getenv("TELV_BENCH_DIR");
    return d && *d ? d : "/tmp";
}
std::int64_t Mib() {
    const char* m = std::getenv("TELV_BENCH_MIB");
    return m && *m ? std::atoll(m) : 1024;
}
// x = 1024, y = 1024, z = MiB / 2 slices of 16 bit.
struct StFiles {
    std::string rek, raw, fld;
    std::int64_t bytes = 0;
    StFiles() {
        const std::int64_t nx = 1024, ny = 1024, nz = Mib() / 2;
        bytes = nx * ny * nz * 2;
        rek = Dir() + "/wigpak_files_bench.rek";
        raw = Dir() + "/wigpak_files_bench.rec";
        fld = Dir() + "/wigpak_files_bench.fld";
        std::vector<char> slice(static_cast<std::size_t>(nx * ny * 2));
        for (std::size_t i = 0; i < slice.size(); ++i) slice[i] = static_cast<char>(i * 2654435761u >> 13);
        Rek::StRekHeader h = Rek::FreshHeader();
        Rek::Fill(h, 16, nx, ny, nz, 1, 1);
        std::ofstream r(rek, std::ios::binary), d(raw, std::ios::binary);
        r.write(reinterpret_cast<const char*>(h.bytes), 2048);
        for (std::int64_t z = 0; z < nz; ++z) {
            r.write(slice.data(), static_cast<std::streamsize>(slice.size()));
            d.write(slice.data(), static_cast<std::streamsize>(slice.size()));
        }
        std::ofstream f(fld);
        f << "ndim=3\ndim1=" << nx << "\ndim2=" << ny << "\ndim3=" << nz
          << "\ndata=short\nvariable 1 file=wigpak_files_bench.rec filetype=binary\n";
    }
    ~StFiles() {
        std::remove(rek.c_str());
        std::remove(raw.c_str());
        std::remove(fld.c_str());
    }
};
StFiles* g_files = nullptr;

void Load(benchmark::State& state, CPluginBase& loader, const std::string& path) {
    CValueMap params;
    params.SetEntry(CValue_Path("parameters/filepath"), new CValueString(path));
    loader.UpdateParameters(params);
    // The loaders' status lines would swamp the report.
    std::ostringstream sink;
    std::streambuf* out = std::cout.rdbuf(sink.rdbuf());
    for (auto _ : state) {
        CValueMap result;
        loader.GetData(result);
        std::unique_ptr<CValueMap> doc(UnwrapPointer<CValueMap>(result.Entry(CValue_Path("output/documents/add/0"))));
        benchmark::DoNotOptimize(doc.get());
        sink.str("");
    }
    std::cout.rdbuf(out);
    state.SetBytesProcessed(state.iterations() * g_files->bytes);
}
}  // namespace

static void BM_RekLoader(benchmark::State& state) {
    CRekLoaderPlugin loader;
    Load(state, loader, g_files->rek);
}
static void BM_AvsRawLoader(benchmark::State& state) {
    CAVSLoaderPlugin loader;
    Load(state, loader, g_files->fld);
}
// The peer: `cat` of the REK file, its output read into a buffer of the
// file's size (allocated, like the loader's image, in every round).
static void BM_CatIntoBuffer(benchmark::State& state) {
    const std::string cmd = "cat " + g_files->rek;
    for (auto _ : state) {
        std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(g_files->bytes + 2048)]);
        FILE* pipe = popen(cmd.c_str(), "r");
        std::size_t got = 0;
        for (std::size_t n; (n = std::fread(buffer.get() + got, 1, 1 << 20, pipe)) > 0;) got += n;
        pclose(pipe);
        benchmark::DoNotOptimize(buffer.get());
        if (static_cast<std::int64_t>(got) != g_files->bytes + 2048) state.SkipWithError("short cat");
    }
    state.SetBytesProcessed(state.iterations() * g_files->bytes);
}
BENCHMARK(BM_CatIntoBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RekLoader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AvsRawLoader)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KorInit(3);
    benchmark::Initialize(&argc, argv);
    {
        StFiles files;
        g_files = &files;
        benchmark::RunSpecifiedBenchmarks();
        g_files = nullptr;
    }
    KorExit();
    return 0;
}
