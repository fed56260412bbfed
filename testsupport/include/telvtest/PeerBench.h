// What the benchmarks share with their python peers: the test volumes (noise,
// box-averaged noise, waves, sparse binaries), copying a compact volume into
// an image, and running a peer script on the same data with one thread,
// whose printed seconds become the manual time of a benchmark row.
//
// Run the rows alternating and repeated, and read the ratios per repetition:
//   bench_... --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "telvtest/Commands.h"

namespace telvbench {

// What a peer row says when its python cannot run.
inline constexpr const char* c_noPeer = "python with numpy, scipy and scikit-image is needed";
// ... and of a peer of numpy alone.
inline constexpr const char* c_noNumpy = "python with numpy is needed";

// $TELV_PYTHON, else the distribution's python.
inline std::string PeerPython() {
    const char* python = std::getenv("TELV_PYTHON");
    return python && *python ? python : "/usr/bin/python3";
}

// The command line of "<python> <arguments>" with one thread for the numeric libraries.
inline std::string PythonCommand(const std::string& arguments) {
    return "OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 " + telvtest::ShellQuote(PeerPython()) + " " + arguments;
}

// Runs the command and returns the first `count` numbers it prints; empty
// when it could not run, printed fewer, or its first number (the seconds) is
// negative.
inline std::vector<double> RunCommand(const std::string& command, int count = 1) {
    std::vector<double> numbers;
    // The peer reads /dev/null, never the caller's input.
    if (FILE* pipe = popen(("exec </dev/null\n" + command).c_str(), "r")) {
        double value = 0;
        while (static_cast<int>(numbers.size()) < count && std::fscanf(pipe, "%lf", &value) == 1)
            numbers.push_back(value);
        pclose(pipe);
    }
    if (static_cast<int>(numbers.size()) < count || numbers[0] < 0) return {};
    return numbers;
}

// A fresh folder /tmp/<prefix>-XXXXXX for the data of one peer run; the
// files named through File() and the folder go again with it.
class CPeerFolder {
public:
    explicit CPeerFolder(const std::string& prefix) : m_dir("/tmp/" + prefix + "-XXXXXX") {
        m_made = mkdtemp(m_dir.data()) != nullptr;
    }
    CPeerFolder(const CPeerFolder&) = delete;
    CPeerFolder& operator=(const CPeerFolder&) = delete;
    ~CPeerFolder() {
        for (const std::string& f : m_files) std::remove(f.c_str());
        if (m_made) rmdir(m_dir.c_str());
    }
    bool Made() const { return m_made; }
    const std::string& Path() const { return m_dir; }
    std::string File(const std::string& name) {
        m_files.push_back(m_dir + "/" + name);
        return m_files.back();
    }

private:
    std::string m_dir;
    bool m_made = false;
    std::vector<std::string> m_files;
};

// Writes the samples to the file as raw bytes.
template <class T>
void WriteRaw(const std::string& path, const std::vector<T>& v) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
}

// Writes the n x n x n volume into a fresh folder (/tmp/<folder>-XXXXXX),
// runs "<python> <script> <op> <file> n n n <extra>" with one thread and
// returns the first `count` numbers it prints (its seconds first); empty
// when the script could not run or printed fewer.
template <class T>
std::vector<double> RunPeerOnVolume(const std::string& folder, const std::string& script, const std::string& op,
                                    const std::vector<T>& v, std::int64_t n, const std::string& extra, int count = 1) {
    CPeerFolder dir(folder);
    if (!dir.Made()) return {};
    const std::string data = dir.File("data.raw");
    WriteRaw(data, v);
    const std::string sides = std::to_string(n) + " " + std::to_string(n) + " " + std::to_string(n);
    return RunCommand(PythonCommand(telvtest::ShellLine({script, op, data}) + " " + sides + " " + extra), count);
}

// One benchmark row of a peer: each iteration's manual time is the seconds
// the peer reports; "more" may set counters from the rest of its numbers.
inline void TimePeer(benchmark::State& state, const std::function<std::vector<double>()>& peer,
                     const std::function<void(const std::vector<double>&)>& more = {},
                     const char* missing = c_noPeer) {
    for (auto _ : state) {
        const std::vector<double> numbers = peer();
        if (numbers.empty()) {
            state.SkipWithError(missing);
            break;
        }
        state.SetIterationTime(numbers[0]);
        if (more) more(numbers);
    }
}

// Runs the command once per iteration as TimePeer does.
inline void TimePeerCommand(benchmark::State& state, const std::string& command, const char* missing = c_noPeer) {
    TimePeer(state, [&] { return RunCommand(command); }, {}, missing);
}

// Writes the script text into a fresh folder (/tmp/<folder>-XXXXXX) and times
// "<python> <script> <args>" with one thread as TimePeerCommand does.
inline void TimePeerScript(benchmark::State& state, const std::string& folder, const char* script,
                           const std::string& args, const char* missing = c_noPeer) {
    CPeerFolder dir(folder);
    if (!dir.Made()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string file = dir.File("timing.py");
    std::ofstream(file) << script;
    TimePeerCommand(state, PythonCommand(telvtest::ShellQuote(file) + " " + args), missing);
}

// A peer script that runs on a volume file: "<script> <op> <file> n n n <extra>".
struct CVolumePeer {
    std::string folder;        // the prefix of its temporary folder
    std::string script;        // the script's path
    bool reportsPeak = false;  // prints its peak memory (bytes) after its seconds
    int count = 1;             // the numbers it must print (at least 2 with reportsPeak)
    const char* missing = c_noPeer;

    template <class T>
    std::vector<double> Run(const std::string& op, const std::vector<T>& v, std::int64_t n,
                            const std::string& extra) const {
        return RunPeerOnVolume(folder, script, op, v, n, extra, std::max(count, reportsPeak ? 2 : 1));
    }
    // A benchmark row of the peer; a peak it reports becomes the counter
    // "peak_bytes_per_voxel".
    template <class T>
    void Time(benchmark::State& state, const std::string& op, const std::vector<T>& v, std::int64_t n,
              const std::string& extra) const {
        std::function<void(const std::vector<double>&)> peak;
        if (reportsPeak)
            peak = [&](const std::vector<double>& r) { state.counters["peak_bytes_per_voxel"] = r[1] / double(n * n * n); };
        TimePeer(state, [&] { return Run(op, v, n, extra); }, peak, missing);
    }
};

// The counters ratio_min, ratio_median and ratio_max of the ratios of
// alternating runs (none when there are none).
inline void SetRatioCounters(benchmark::State& state, std::vector<double> ratios) {
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
}

// Peak resident memory of this process, in bytes.
inline double PeakBytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) * 1024.0;
}

// Copies a compact x-fastest volume into the image (whatever its strides).
template <class Image, class T>
void Load(Image& im, const std::vector<T>& v) {
    const auto& s = im.Stride();
    const std::int64_t X = im.Size().x, Y = im.Size().y, Z = im.Size().z;
    unsigned char* base = im.Buffer().Ptr();
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y)
            std::memcpy(base + z * s.z + y * s.y, v.data() + (z * Y + y) * X, static_cast<std::size_t>(X) * sizeof(T));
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

// n^3 values in [0, 1), x fastest, averaged over a box of 2r+1 along each
// axis (r = 0: white noise), from a fixed seed.
inline std::vector<float> NoiseVolume(std::int64_t n, int r) {
    std::vector<float> a(static_cast<std::size_t>(n * n * n));
    std::uint32_t s = 12345;
    for (float& v : a) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>((s >> 8) / 16777216.0);
    }
    if (r > 0) BoxAverage(a, n, r);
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

}  // namespace telvbench
