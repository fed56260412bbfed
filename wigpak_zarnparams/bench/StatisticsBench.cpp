// Statistics of a 512^3 16-bit volume (the statistics dialog's histogram,
// extremes, mean and deviation) against numpy's bincount, min, max, mean and
// std on the same data, one thread each, in alternating rounds. Reports the
// peer's time over ours per round: min, median and max.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "wigpak_zarnparams/HistogramBuilders.h"
#include "telvtest/PeerBench.h"

namespace {

// The edge length in voxels. N * N * N is 134217728 voxels, so at two bytes each the vector, the
// image and the raw file take 256 MiB apiece.
constexpr std::int64_t N = 512;
constexpr int c_nRounds = 5;

// The fixed seed makes repeated runs measure the same grey values. Clamping comes before the cast
// because converting a double outside 0 to 65535 to 16 bits is undefined.
std::vector<std::uint16_t> Data() {
    std::vector<std::uint16_t> v(static_cast<std::size_t>(N * N * N));
    std::mt19937 rng(512);
    std::normal_distribution<double> grey(20000, 6000);
    for (auto& x : v) x = static_cast<std::uint16_t>(std::clamp(grey(rng), 0.0, 65535.0));
    return v;
}

// Takes the first number the script reports as its time in seconds. No output gives -1, which the
// caller's test for peer <= 0 catches.
double Peer(const std::string& path) {
    const std::vector<double> r =
        telvbench::RunCommand(telvbench::PythonCommand(telvtest::ShellLine({TELV_BENCH_DIR "/statistics_peer.py", path})));
    return r.empty() ? -1 : r[0];
}

void StatisticsVsNumpy(benchmark::State& state) {
    const std::vector<std::uint16_t> v = Data();
    TELV::CImage image(TELV::IMAGE_GREY_16, TELV::CSize(N, N, N));
    std::copy(v.begin(), v.end(), reinterpret_cast<std::uint16_t*>(image.Buffer().Ptr()));
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char dir[] = "/tmp/zarnparams-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(dir) + "/v.raw";
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // peer reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(v.data()),
                                                static_cast<std::streamsize>(v.size() * 2));
    std::vector<double> ratios, ours, theirs;
    for (auto _ : state) {
        for (int round = 0; round < c_nRounds; ++round) {
            const auto t0 = std::chrono::steady_clock::now();
            zarn::statistics::CHistorizerWholeImage h(image);
            benchmark::DoNotOptimize(h.m_dStdDev);
            const double mine = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const double peer = Peer(path);
            if (peer <= 0) {
                state.SkipWithError("the numpy peer did not run");
                break;
            }
            ours.push_back(mine);
            theirs.push_back(peer);
            // Above 1 means ours was faster: 0.6 s against 0.2 s gives 3.
            ratios.push_back(peer / mine);
        }
    }
    std::remove(path.c_str());
    // A folder can be removed only when empty, hence after its file.
    std::remove(dir);
    if (ratios.empty()) return;
    // Each list is sorted on its own, so the two median times may come from different rounds and
    // their quotient can differ from ratio_median.
    std::sort(ratios.begin(), ratios.end());
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
    state.counters["ours_median_s"] = ours[ours.size() / 2];
    state.counters["numpy_median_s"] = theirs[theirs.size() / 2];
}

}  // namespace

BENCHMARK(StatisticsVsNumpy)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
