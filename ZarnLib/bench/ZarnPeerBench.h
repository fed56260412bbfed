// What the Zarn benchmarks share: volumes of test data, and running the
// python peer script (zarn_peers.py, single-threaded) on the same data, whose
// time becomes the manual time of a benchmark row. ZARN_BENCH_DIR names the
// folder of the script.
//
// Run the rows alternating and repeated, and read the ratios per repetition:
//   bench_... --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"

#ifndef ZARN_BENCH_DIR
#define ZARN_BENCH_DIR "."
#endif

namespace zarnbench {

// n^3 values in [0, 1), x fastest, averaged over a box of 2r+1 along each
// axis (r = 0: white noise), from a fixed seed.
inline std::vector<float> Volume(std::int64_t n, int r) {
    std::vector<float> a(static_cast<std::size_t>(n * n * n));
    std::uint32_t s = 12345;
    for (float& v : a) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>((s >> 8) / 16777216.0);
    }
    if (r == 0) return a;
    const std::int64_t step[3] = {1, n, n * n};
    std::vector<float> b(a.size());
    for (int axis = 0; axis < 3; ++axis) {
        for (std::int64_t i = 0; i < n * n * n; ++i) {
            const std::int64_t c = (i / step[axis]) % n;
            float sum = 0;
            int k = 0;
            for (int d = -r; d <= r; ++d)
                if (c + d >= 0 && c + d < n) {
                    sum += a[static_cast<std::size_t>(i + d * step[axis])];
                    ++k;
                }
            b[static_cast<std::size_t>(i)] = sum / static_cast<float>(k);
        }
        a.swap(b);
    }
    return a;
}

// The volume scaled to 8 bits over its own range.
inline std::vector<std::uint8_t> Bytes(const std::vector<float>& a) {
    float lo = a[0], hi = a[0];
    for (float v : a) lo = std::min(lo, v), hi = std::max(hi, v);
    std::vector<std::uint8_t> b(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) b[i] = static_cast<std::uint8_t>(255.0f * (a[i] - lo) / (hi - lo));
    return b;
}

template <class T>
void Load(TELV::CImage& im, const std::vector<T>& v) {
    const auto& s = im.Stride();
    const std::int64_t X = im.Size().x, Y = im.Size().y, Z = im.Size().z;
    unsigned char* base = im.Buffer().Ptr();
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y)
            std::memcpy(base + z * s.z + y * s.y, v.data() + (z * Y + y) * X, static_cast<std::size_t>(X) * sizeof(T));
}

// Runs "zarn_peers.py <op> <file> n n n <extra>" on the data; returns its
// seconds and peak memory, empty when it could not run.
template <class T>
std::vector<double> Peer(const std::string& op, const std::vector<T>& v, std::int64_t n, const std::string& extra) {
    std::string dir = "/tmp/zarnbench-XXXXXX";
    if (!mkdtemp(dir.data())) return {};
    const std::string data = dir + "/data.raw";
    std::ofstream(data, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
    const char* python = std::getenv("TELV_PYTHON");
    const std::string command = "OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 " +
                                std::string(python && *python ? python : "/usr/bin/python3") +
                                " " ZARN_BENCH_DIR "/zarn_peers.py " + op + " " + data + " " + std::to_string(n) + " " +
                                std::to_string(n) + " " + std::to_string(n) + " " + extra;
    std::vector<double> numbers;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        double value = 0;
        while (numbers.size() < 2 && std::fscanf(pipe, "%lf", &value) == 1) numbers.push_back(value);
        pclose(pipe);
    }
    std::remove(data.c_str());
    rmdir(dir.c_str());
    if (numbers.size() < 2) return {};
    return numbers;
}

template <class T>
void TimePeer(benchmark::State& state, const std::string& op, const std::vector<T>& v, std::int64_t n,
              const std::string& extra) {
    for (auto _ : state) {
        const std::vector<double> r = Peer(op, v, n, extra);
        if (r.empty()) {
            state.SkipWithError("python with numpy, scipy and scikit-image is needed");
            break;
        }
        state.SetIterationTime(r[0]);
        state.counters["peak_bytes_per_voxel"] = r[1] / double(n * n * n);
    }
}

// Peak resident memory of this process, in bytes.
inline double PeakBytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) * 1024.0;
}

}  // namespace zarnbench
