// Digital lines and plane cuts against their numpy / scikit-image peers on the
// same data, timed in the same run (the peer rows report the time python
// measures around the computation alone, OMP_NUM_THREADS=1):
//   - 10^4 spatial N26 lines between random points of a 512^3 box, walked
//     point by point; peer skimage.draw.line_nd (endpoint=True) per line;
//   - a plane cut through a 512^3 volume; peer the numpy digital plane (one
//     voxel per column of the normal's dominant axis).
#include "ZarnUtils/CBresenhamVisitor.h"
#include "ZarnUtils/CCutSlice.h"
#include "telvtest/Commands.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using P = TELV::CTriple<long long>;
constexpr int kLines = 10000;

// Both the C++ rows and the peer take their lines from this one list, filled on the first call and
// kept for the process. The fixed seed gives the same lines in each run.
const std::vector<long long>& Ends() {
    static std::vector<long long> ends;
    if (ends.empty()) {
        std::mt19937_64 gen(7);
        std::uniform_int_distribution<long long> uni(0, 511);
        for (int i = 0; i < kLines * 6; ++i) ends.push_back(uni(gen));
    }
    return ends;
}

void BM_LinesN26(benchmark::State& state) {
    const auto& e = Ends();
    long long sum = 0, points = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            const long long* p = &e[static_cast<std::size_t>(i) * 6];
            TELV::CBresenhamVisitor line(P(p[0], p[1], p[2]), P(p[3], p[4], p[5]), 3, 21, true);
            while (line.MorePoints()) {
                const P q = line.NextPoint();
                sum += q.x + q.y + q.z;
                ++points;
            }
        }
    }
    // Using the sum keeps the compiler from dropping the walk as dead work.
    benchmark::DoNotOptimize(sum);
    // The points add up over all iterations, so the division gives the count of one pass.
    state.counters["points/iter"] = static_cast<double>(points) / static_cast<double>(state.iterations());
}

void BM_PlaneCut512(benchmark::State& state) {
    std::uint64_t n = 0;
    for (auto _ : state) {
        // Walking uses the cut up, so each iteration builds a new one, with the normal and offset
        // that the peer script uses.
        TELV::CCutSlice cut(TELV::CTriple<double>(2, 3, 7), 2000, 21);
        cut.SetImageSize(P(512, 512, 512));
        while (cut.MorePoints()) benchmark::DoNotOptimize(cut.NextPoint());
        n = cut.Steps();
    }
    state.counters["voxels"] = static_cast<double>(n);
}

// Each branch prints its seconds and then a count, the order RunPeer parses. Imports and file
// reading come before the timer starts. In the plane branch, column u = v = 0 gives floor(2000 / 7
// + 0.5) = 286 and is kept, while u = v = 511 gives -79 and is dropped.
const char* kPeer = R"(
import os, sys, time
os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np
if sys.argv[1] == "lines":
    from skimage.draw import line_nd
    e = np.fromfile(sys.argv[2], dtype=np.int64).reshape(-1, 6)
    t = time.perf_counter(); s = 0
    for r in e:
        c = line_nd(r[:3], r[3:], endpoint=True)
        s += c[0].size
    print(time.perf_counter() - t, s)
else:
    n = np.array([2.0, 3.0, 7.0]); d = 2000.0
    t = time.perf_counter()
    u, v = np.meshgrid(np.arange(512.0), np.arange(512.0), indexing="ij")
    w = np.floor((d - n[0] * u - n[1] * v) / n[2] + 0.5)
    ok = (w >= 0) & (w < 512)
    pts = np.stack([u[ok], v[ok], w[ok]], axis=1).astype(np.int64)
    print(time.perf_counter() - t, len(pts))
)";

// Needs a row registered with UseManualTime, because the time reported is the one python prints,
// without interpreter start-up.
void RunPeer(benchmark::State& state, const char* what) {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array.
    char dir[] = "/tmp/geombench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string data = std::string(dir) + "/ends.bin", script = std::string(dir) + "/peer.py";
    const auto& e = Ends();
    // The unnamed streams are destroyed at the end of their statements, so both files are flushed
    // and closed before python opens them.
    std::ofstream(data, std::ios::binary)
        .write(reinterpret_cast<const char*>(e.data()), static_cast<std::streamsize>(e.size() * sizeof(long long)));
    std::ofstream(script) << kPeer;
    const char* python = std::getenv("TELV_PYTHON");
    const std::string command = telvtest::ShellLine({python && *python ? python : "/usr/bin/python3", script, what, data});
    double count = 0;
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double seconds = -1.0, n = 0;
        // A python that fails before printing leaves fewer than two numbers to read, which ends up
        // here too. The break still reaches the clean-up below.
        if (!pipe || std::fscanf(pipe, "%lf %lf", &seconds, &n) != 2 || seconds < 0) {
            if (pipe) pclose(pipe);
            state.SkipWithError("python with numpy and scikit-image is needed");
            break;
        }
        pclose(pipe);
        state.SetIterationTime(seconds);
        count = n;
    }
    std::remove(data.c_str());
    std::remove(script.c_str());
    // rmdir removes only an empty folder, so both files have to go first.
    rmdir(dir);
    state.counters["points"] = count;
}

void BM_LinesSkimage(benchmark::State& state) { RunPeer(state, "lines"); }
void BM_PlaneNumpy(benchmark::State& state) { RunPeer(state, "plane"); }

}  // namespace

BENCHMARK(BM_LinesN26)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LinesSkimage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PlaneCut512)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlaneNumpy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

BENCHMARK_MAIN();
