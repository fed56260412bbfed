// What the benchmarks of the library share: loading an 8-bit volume into an
// image, and running a python peer script of this folder on the same data
// (single-threaded), whose time becomes the manual time of a benchmark row.
// A benchmark defines XELO_BENCH_DIR as the folder of its scripts.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"

#ifndef XELO_BENCH_DIR
#define XELO_BENCH_DIR "."
#endif

namespace xelobench {

// Copies a compact x-fastest 8-bit volume into the image (whatever its strides).
inline void Load(TELV::CImage& im, const std::vector<std::uint8_t>& v) {
    const auto& s = im.Stride();
    const std::int64_t X = im.Size().x, Y = im.Size().y, Z = im.Size().z;
    unsigned char* base = im.Buffer().Ptr();
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y)
            std::memcpy(base + z * s.z + y * s.y, v.data() + (z * Y + y) * X, static_cast<std::size_t>(X));
}

// Averages the n x n x n volume (x fastest) over a box of 2r+1 along x, then
// y, then z; the box is cut at the borders.
inline void BoxAverage(std::vector<float>& a, std::int64_t n, int r) {
    const std::int64_t step[3] = {1, n, n * n};
    std::vector<float> b(a.size());
    for (int axis = 0; axis < 3; ++axis) {
        for (std::int64_t z = 0; z < n; ++z)
            for (std::int64_t y = 0; y < n; ++y)
                for (std::int64_t x = 0; x < n; ++x) {
                    const std::int64_t c[3] = {x, y, z};
                    float s = 0;
                    int k = 0;
                    for (std::int64_t d = -r; d <= r; ++d) {
                        const std::int64_t q = c[axis] + d;
                        if (q < 0 || q >= n) continue;
                        s += a[static_cast<std::size_t>((z * n + y) * n + x + d * step[axis])];
                        ++k;
                    }
                    b[static_cast<std::size_t>((z * n + y) * n + x)] = s / static_cast<float>(k);
                }
        a.swap(b);
    }
}

// Writes the n x n x n volume into a fresh folder (/tmp/<folder>-XXXXXX),
// runs "<python> <script> <op> <file> n n n <extra>" with one thread and
// returns the first `count` numbers it prints (its seconds first); empty
// when the script could not run or printed fewer.
inline std::vector<double> RunPeerScript(const std::string& folder, const std::string& script, const std::string& op,
                                         const std::vector<std::uint8_t>& v, std::int64_t n, const std::string& extra,
                                         int count = 1) {
    std::string dir = "/tmp/" + folder + "-XXXXXX";
    if (!mkdtemp(dir.data())) return {};
    const std::string data = dir + "/data.raw";
    std::ofstream(data, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
    const char* python = std::getenv("TELV_PYTHON");
    const std::string command = "OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 " +
                                std::string(python && *python ? python : "/usr/bin/python3") + " " XELO_BENCH_DIR "/" +
                                script + " " + op + " " + data + " " + std::to_string(n) + " " + std::to_string(n) +
                                " " + std::to_string(n) + " " + extra;
    std::vector<double> numbers;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        double value = 0;
        while (static_cast<int>(numbers.size()) < count && std::fscanf(pipe, "%lf", &value) == 1)
            numbers.push_back(value);
        pclose(pipe);
    }
    std::remove(data.c_str());
    rmdir(dir.c_str());
    if (static_cast<int>(numbers.size()) < count || numbers[0] < 0) return {};
    return numbers;
}

// One benchmark row of a peer: each iteration's manual time is the seconds
// the peer reports; "more" may set counters from the rest of its numbers.
inline void TimePeer(benchmark::State& state, const std::function<std::vector<double>()>& peer,
                     const std::function<void(const std::vector<double>&)>& more = {}) {
    for (auto _ : state) {
        const std::vector<double> numbers = peer();
        if (numbers.empty()) {
            state.SkipWithError("python with numpy, scipy and scikit-image is needed");
            break;
        }
        state.SetIterationTime(numbers[0]);
        if (more) more(numbers);
    }
}

}  // namespace xelobench
