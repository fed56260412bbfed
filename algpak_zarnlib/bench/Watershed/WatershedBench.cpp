// The watershed tool's flooding beside scikit-image on the same data, one thread:
//   Gradient8: the gradient magnitude of a smoothed 256^3 noise volume, 8-bit,
//              N6 without constraint, beside watershed(connectivity=1, watershed_line=True);
//   Float:     a smoothed 256^3 noise volume in float (about 10^7 distinct
//              values), the same flooding beside the same call;
//   AreaPlateau: a 100^3 plateau (10^6 voxels) below the area limit, ours only.
// Run alternating and repeated, and read ours / peer per repetition:
//   bench_ZarnWatershed_WatershedBench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// Rows report the regions and the peak memory per voxel (run our rows alone
// for our own peak).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "algpak_zarnlib/Watershed/WatershedRunChain.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"

#ifndef ZARN_WATERSHED_BENCH_DIR
#define ZARN_WATERSHED_BENCH_DIR "."
#endif

namespace {

// n^3 noise, x fastest, box-averaged over 5 voxels along each axis.
std::vector<float> Smooth(std::int64_t n) {
    std::vector<float> a(std::size_t(n * n * n));
    std::uint32_t s = 12345;
    for (float& v : a) {
        s = s * 1664525u + 1013904223u;
        v = float((s >> 8) / 16777216.0);
    }
    const std::int64_t step[3] = {1, n, n * n};
    std::vector<float> b(a.size());
    for (int axis = 0; axis < 3; ++axis) {
        for (std::int64_t i = 0; i < n * n * n; ++i) {
            const std::int64_t c = (i / step[axis]) % n;
            float sum = 0;
            int k = 0;
            for (int d = -2; d <= 2; ++d)
                if (c + d >= 0 && c + d < n) {
                    sum += a[std::size_t(i + d * step[axis])];
                    ++k;
                }
            b[std::size_t(i)] = sum / float(k);
        }
        a.swap(b);
    }
    return a;
}

const std::vector<float>& FloatVolume(std::int64_t n) {
    static std::vector<float> v;
    if (v.size() != std::size_t(n * n * n)) v = Smooth(n);
    return v;
}

// Central-difference gradient magnitude of the smoothed volume, scaled to 8 bits.
const std::vector<std::uint8_t>& Gradient(std::int64_t n) {
    static std::vector<std::uint8_t> g;
    if (g.size() == std::size_t(n * n * n)) return g;
    const std::vector<float>& a = FloatVolume(n);
    std::vector<float> m(a.size());
    float hi = 0;
    const std::int64_t step[3] = {1, n, n * n};
    for (std::int64_t i = 0; i < n * n * n; ++i) {
        double sum = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const std::int64_t c = (i / step[axis]) % n;
            const std::int64_t lo = c > 0 ? i - step[axis] : i, up = c + 1 < n ? i + step[axis] : i;
            const double d = a[std::size_t(up)] - a[std::size_t(lo)];
            sum += d * d;
        }
        m[std::size_t(i)] = float(std::sqrt(sum));
        hi = std::max(hi, m[std::size_t(i)]);
    }
    g.resize(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) g[i] = std::uint8_t(255.0f * m[i] / hi);
    return g;
}

template <class T>
void Ours(benchmark::State& state, const TELV::IImage::CType& type, const std::vector<T>& data) {
    const std::int64_t n = state.range(0);
    TELV::CImage in(type, TELV::CSize(n, n, n));
    telvbench::Load(in, data);
    const double before = telvbench::PeakBytes();
    for (auto _ : state) {
        TELV::CImage labels(TELV::IMAGE_GREY_32, TELV::CSize(n, n, n));
        std::string history;
        state.counters["regions"] = double(zarn::WatershedByNeighborhood(in, labels, nullptr, "Neigh_6", 0, 0, history));
    }
    state.counters["peak_bytes_per_voxel"] = telvbench::PeakBytes() / double(n * n * n);
    state.counters["added_peak_bytes_per_voxel"] = (telvbench::PeakBytes() - before) / double(n * n * n);
}

template <class T>
void Peer(benchmark::State& state, const char* kind, const std::vector<T>& data) {
    const std::int64_t n = state.range(0);
    std::string dir = "/tmp/wsbench-XXXXXX";
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = dir + "/data.raw";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * sizeof(T)));
    const char* python = std::getenv("TELV_PYTHON");
    const std::string command = telvtest::ShellLine({python && *python ? python : "/usr/bin/python3",
                                                     ZARN_WATERSHED_BENCH_DIR "/peer_watershed.py", kind, path}) + " " +
                                std::to_string(n) + " " + std::to_string(n) + " " + std::to_string(n) + " 1";
    for (auto _ : state) {
        double seconds = 0, peak = 0, regions = 0;
        FILE* pipe = popen(command.c_str(), "r");
        const int read = pipe ? std::fscanf(pipe, "%lf %lf %lf", &seconds, &peak, &regions) : 0;
        if (pipe) pclose(pipe);
        if (read != 3) {
            state.SkipWithError("python3 with numpy and scikit-image is needed");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["regions"] = regions;
        state.counters["peak_bytes_per_voxel"] = peak / double(n * n * n);
    }
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

void OursGradient8(benchmark::State& state) { Ours(state, TELV::IMAGE_GREY_8, Gradient(state.range(0))); }
void SkimageGradient8(benchmark::State& state) { Peer(state, "u8", Gradient(state.range(0))); }
void OursFloat(benchmark::State& state) { Ours(state, TELV::IMAGE_GREY_F, FloatVolume(state.range(0))); }
void SkimageFloat(benchmark::State& state) { Peer(state, "f32", FloatVolume(state.range(0))); }

// A plateau of n^3 voxels (one voxel lower in a corner) whose lakes stay
// below the area limit at every level: refused once per level.
void OursAreaPlateau(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TELV::CImage in(TELV::IMAGE_GREY_8, TELV::CSize(n, n, n));
    std::memset(in.Buffer().Ptr(), 5, in.Buffer().Size());
    *in.Buffer().Ptr() = 0;
    for (auto _ : state) {
        TELV::CImage labels(TELV::IMAGE_GREY_32, TELV::CSize(n, n, n));
        std::string history;
        state.counters["regions"] = double(
            zarn::WatershedByNeighborhood(in, labels, nullptr, "Neigh_6", 1, std::int32_t(2 * n * n * n), history));
    }
}

}  // namespace

BENCHMARK(OursGradient8)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(SkimageGradient8)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursFloat)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(SkimageFloat)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursAreaPlateau)->Arg(100)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
