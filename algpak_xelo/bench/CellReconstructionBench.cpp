// The foam cell reconstruction ("OpenFoamCellReconstruction", h-maxima method,
// through the plug-in protocol and the tools it runs by name) on a 256^3
// closed Voronoi foam, against the scipy / scikit-image chain of
// cell_reconstruction_peer.py (distance transform, h-maxima markers,
// watershed) on the same data in the same run, alternating. Counters: the
// ratios peer / ours (min, median, max). Needs TELV_PLUGIN_PATH.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "telvtest/XeloPluginRunner.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"

namespace {

using namespace TELV;

// Start shared by both peer commands. The trailing space lets the caller append "make" or "run"
// and its arguments, and the script path is quoted because the line goes through a shell.
std::string PeerLine() {
    return telvbench::PythonCommand(telvtest::ShellQuote(BENCH_DIR "/cell_reconstruction_peer.py") + " ");
}

void CellReconstructionAgainstScipy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::string dir = "/tmp/cell-bench-XXXXXX";
    // mkdtemp overwrites the six X in place, so dir holds the real folder name from here on.
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string raw = dir + "/foam.raw";
    // The peer script writes the foam file, and its "run" command later gets the same path, so
    // both sides work on one data set.
    if (std::system((PeerLine() + "make " + telvtest::ShellQuote(raw) + " " + std::to_string(n)).c_str()) != 0) {
        state.SkipWithError("python with numpy and scipy is needed");
        return;
    }
    std::vector<std::uint8_t> foam(std::size_t(n) * n * n);
    if (FILE* f = std::fopen(raw.c_str(), "rb")) {
        if (std::fread(foam.data(), 1, foam.size(), f) != foam.size()) foam.clear();
        std::fclose(f);
    }
    std::vector<double> ratios;
    for (auto _ : state) {
        // Each iteration builds a new runner and a new image, all before the clock starts. The
        // image is moved into the runner, so the foam vector stays the master copy.
        auto run = xelotest::CPluginRunner::ByName("algpak_xelo::OpenFoamCellReconstruction");
        auto image = std::make_unique<CImage>(IMAGE_BINARY_FG, CSize(n, n, n));
        std::copy(foam.begin(), foam.end(), image->Buffer().Ptr());
        run.SetImage(std::move(image), "foam");
        run.Data().SetEntry(CValue_Key("mode"), new CValueString("cellreconstruction"));
        run.SetParameter("FilterOp", new CValueString("hmax"));
        run.SetParameter("DynamicH", new CValueLong(10));
        run.Init();
        const auto start = std::chrono::steady_clock::now();
        const bool ran = run.Run();
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ran) {
            state.SkipWithError("the tool refused the foam");
            break;
        }
        // With UseManualTime this is the only time the library counts; the set-up and the peer run
        // stay out of it.
        state.SetIterationTime(ours);
        const std::vector<double> r =
            telvbench::RunCommand(PeerLine() + "run " + telvtest::ShellQuote(raw) + " " + std::to_string(n), 2);
        // An empty answer becomes -1, which the next test turns into a skip. Otherwise the first
        // number is the peer's time and the second its region count.
        const double peer = r.empty() ? -1 : r[0], regions = r.empty() ? 0 : r[1];
        if (peer < 0) {
            state.SkipWithError("python with numpy, scipy and scikit-image is needed");
            break;
        }
        state.counters["peer_regions"] = regions;
        // Above 1 the tool is faster: 6 s for the peer and 2 s here give 3.
        ratios.push_back(peer / ours);
    }
    // The file must go first, because rmdir removes only an empty folder.
    std::remove(raw.c_str());
    rmdir(dir.c_str());
    telvbench::SetRatioCounters(state, ratios);
}

}  // namespace

BENCHMARK(CellReconstructionAgainstScipy)->Arg(256)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
