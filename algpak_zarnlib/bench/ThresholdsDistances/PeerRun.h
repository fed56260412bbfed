// The data of the threshold and distance benchmarks and their python peer:
// a grey volume with structure at several scales, a sparse binary volume, and
// a run of thresholds_distances_peers.py on the same bytes whose reported
// seconds become a benchmark row's manual time.
#pragma once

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

#include "korlib2image/Image/CImage.h"

#ifndef ZARN_TD_BENCH_DIR
#define ZARN_TD_BENCH_DIR "."
#endif

namespace zarntdbench {

// n^3 grey values, x fastest: smooth waves plus noise.
inline std::vector<std::uint8_t> GreyVolume(std::int64_t n) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(n * n * n));
    std::uint32_t s = 12345;
    std::size_t i = 0;
    for (std::int64_t z = 0; z < n; ++z)
        for (std::int64_t y = 0; y < n; ++y)
            for (std::int64_t x = 0; x < n; ++x, ++i) {
                s = s * 1664525u + 1013904223u;
                const double w = 80.0 * std::sin(0.11 * x) * std::cos(0.07 * y) + 40.0 * std::sin(0.05 * z + 0.03 * x);
                const int g = 128 + static_cast<int>(w) + static_cast<int>((s >> 24) % 41) - 20;
                v[i] = static_cast<std::uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g);
            }
    return v;
}

// n^3 bytes, x fastest: 1 with a 0 about every `gap` pixels.
inline std::vector<std::uint8_t> SparseBinary(std::int64_t n, std::uint32_t gap) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(n * n * n));
    std::uint32_t s = 777;
    for (auto& b : v) {
        s = s * 1664525u + 1013904223u;
        b = (s >> 8) % gap == 0 ? 0 : 1;
    }
    return v;
}

// Copies compact x-fastest bytes into a one-byte image.
inline void Load(TELV::CImage& im, const std::vector<std::uint8_t>& v) {
    const auto& s = im.Stride();
    const std::int64_t X = im.Size().x, Y = im.Size().y, Z = im.Size().z;
    unsigned char* base = im.Buffer().Ptr();
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y)
            std::memcpy(base + z * s.z + y * s.y, v.data() + (z * Y + y) * X, static_cast<std::size_t>(X));
}

// The peer's seconds for "<op> <data> n n n <extra>"; negative when it could not run.
inline double RunPeer(const std::string& op, const std::vector<std::uint8_t>& v, std::int64_t n, const std::string& extra) {
    std::string dir = "/tmp/zarn-td-bench-XXXXXX";
    if (!mkdtemp(dir.data())) return -1;
    const std::string data = dir + "/data.raw";
    std::ofstream(data, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
    const char* python = std::getenv("TELV_PYTHON");
    const std::string command = "OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 " +
                                std::string(python && *python ? python : "/usr/bin/python3") + " " ZARN_TD_BENCH_DIR
                                "/thresholds_distances_peers.py " + op + " " + data + " " + std::to_string(n) + " " +
                                std::to_string(n) + " " + std::to_string(n) + " " + extra;
    double seconds = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
        pclose(pipe);
    }
    std::remove(data.c_str());
    rmdir(dir.c_str());
    return seconds;
}

inline void TimePeer(benchmark::State& state, const std::string& op, const std::vector<std::uint8_t>& v,
                     std::int64_t n, const std::string& extra) {
    for (auto _ : state) {
        const double s = RunPeer(op, v, n, extra);
        if (s < 0) {
            state.SkipWithError("python with numpy, scipy and scikit-image is needed");
            break;
        }
        state.SetIterationTime(s);
    }
}

}  // namespace zarntdbench
