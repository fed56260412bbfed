// Six profiles (mean, sum, sdev, min, max, count) of a 512^3 16-bit volume
// along the three axes, and the deviation profile of a 256^3 float volume,
// against numpy on the same data in the same run: ours and the peer
// alternate, and the counters give the ratios peer / ours (min, median, max
// over the repetitions).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "algpak_fractionprofile/Profile.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"

namespace {

// Runs the numpy script on the raw file, with n given once per axis and the statistic added only
// when one is named. Returns the first number the command yields, or -1 when it yields none; the
// callers take a negative value as failure.
double RunPeer(const std::string& raw, int n, const std::string& what = "") {
    std::vector<std::string> words = {BENCH_DIR "/profile_peers.py", raw, std::to_string(n), std::to_string(n),
                                      std::to_string(n)};
    if (!what.empty()) words.push_back(what);
    const std::vector<double> r = telvbench::RunCommand(telvbench::PythonCommand(telvtest::ShellLine(words)));
    return r.empty() ? -1 : r[0];
}

void SixProfilesAgainstNumpy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TELV::CImage image(TELV::IMAGE_GREY_16, TELV::CSize(n, n, n));
    // A fixed seed, so every run of the benchmark measures the same data.
    std::mt19937 rng(3);
    auto* p = reinterpret_cast<std::uint16_t*>(image.Buffer().Ptr());
    const std::size_t count = std::size_t(n) * n * n;
    // The largest value is 996 * 37 + 255 = 37107, below 65536, so the cast to 16 bits never
    // wraps.
    for (std::size_t i = 0; i < count; ++i) p[i] = static_cast<std::uint16_t>((i % 997) * 37 + (rng() & 255));
    // mkdtemp replaces the X characters in place, so the string itself holds the folder's name
    // afterwards.
    std::string dir = "/tmp/profile-bench-XXXXXX";
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string raw = dir + "/v.raw";
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // peer opens it.
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(p), std::streamsize(count * 2));
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Six separate calls, each with its own pass over the volume; the time covers all of them.
        for (const char* s : {"mean", "sum", "sdev", "min", "max", "count"}) {
            TELV::CValueMap profile;
            zarn::CalculateProfile(s, image, nullptr, profile, 0.0);
            benchmark::DoNotOptimize(profile.Size());
        }
        // Taken before the peer starts, so that its run does not count as ours.
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(ours);
        const double peer = RunPeer(raw, n);
        if (peer < 0) {
            // Leaves the loop rather than the function, so that the file and the folder are still
            // removed.
            state.SkipWithError("python with numpy is needed");
            break;
        }
        // Above 1 where ours is the faster one.
        ratios.push_back(peer / ours);
    }
    // The file goes first, as rmdir takes only an empty folder.
    std::remove(raw.c_str());
    rmdir(dir.c_str());
    telvbench::SetRatioCounters(state, ratios);
}

// Values near 1000 with a spread of a few units: the shifted sums keep
// their digits, and no slice is constant.
void FloatDeviationAgainstNumpy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TELV::CImage image(TELV::IMAGE_GREY_F, TELV::CSize(n, n, n));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> spread(-4.0f, 4.0f);
    auto* p = reinterpret_cast<float*>(image.Buffer().Ptr());
    const std::size_t count = std::size_t(n) * n * n;
    // The middle term adds 0 to 3 and the random one -4 to 4, so the values lie between about 996
    // and 1007.
    for (std::size_t i = 0; i < count; ++i) p[i] = 1000.0f + static_cast<float>(i % 13) * 0.25f + spread(rng);
    std::string dir = "/tmp/profile-bench-XXXXXX";
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string raw = dir + "/v.raw";
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(p), std::streamsize(count * 4));
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TELV::CValueMap profile;
        zarn::CalculateProfile("sdev", image, nullptr, profile, 0.0);
        benchmark::DoNotOptimize(profile.Size());
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(ours);
        // The peer is told the statistic here, so that it does the same single profile.
        const double peer = RunPeer(raw, n, "sdev");
        if (peer < 0) {
            state.SkipWithError("python with numpy is needed");
            break;
        }
        ratios.push_back(peer / ours);
    }
    std::remove(raw.c_str());
    rmdir(dir.c_str());
    telvbench::SetRatioCounters(state, ratios);
}

}  // namespace

// Manual time makes the benchmark report what SetIterationTime was given, leaving out the peer's
// run inside the loop. Three iterations give three ratios, the middle one being the median.
BENCHMARK(FloatDeviationAgainstNumpy)->Arg(256)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SixProfilesAgainstNumpy)->Arg(512)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
