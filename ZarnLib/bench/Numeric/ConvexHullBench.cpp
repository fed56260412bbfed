// The 3-D convex hull of 10^6 random points (uniform in a cube and uniform in
// a ball), and scipy's ConvexHull (Qhull) on the very same points, timed in
// the same run: the Qhull rows report the time python measures around the
// ConvexHull call alone (manual time), the points read beforehand.
#include "ZarnNumeric/CConvexHullComputer.h"
#include "ZarnNumeric/CMatrix.h"
#include "telvtest/Commands.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kPoints = 1000000;

const std::vector<double>& Points(int shape) {
    static std::vector<double> cube, ball;
    std::vector<double>& points = shape == 0 ? cube : ball;
    if (points.empty()) {
        std::mt19937_64 gen(shape == 0 ? 42 : 43);
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        points.reserve(3 * kPoints);
        while (points.size() < 3 * kPoints) {
            const double x = uni(gen), y = uni(gen), z = uni(gen);
            if (shape == 1 && x * x + y * y + z * z > 1.0) continue;
            points.insert(points.end(), {x, y, z});
        }
    }
    return points;
}

void Fill(TELV::CConvexHullComputer& hull, const std::vector<double>& points) {
    TELV::CMatrix<double> p(3, 1);
    for (std::size_t i = 0; i < points.size(); i += 3) {
        p(0, 0) = points[i];
        p(1, 0) = points[i + 1];
        p(2, 0) = points[i + 2];
        hull.addPoint(p);
    }
}

// Points added, hull computed, computer destroyed.
void BM_ConvexHull3D(benchmark::State& state) {
    const std::vector<double>& points = Points(static_cast<int>(state.range(0)));
    std::size_t facets = 0;
    for (auto _ : state) {
        TELV::CConvexHullComputer hull(3);
        Fill(hull, points);
        hull.compute();
        facets = hull.GetFacets().size();
    }
    state.counters["facets"] = static_cast<double>(facets);
    state.SetLabel(state.range(0) == 0 ? "cube" : "ball");
}

// compute alone, the points already added.
void BM_ConvexHull3DComputeOnly(benchmark::State& state) {
    const std::vector<double>& points = Points(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto* hull = new TELV::CConvexHullComputer(3);
        Fill(*hull, points);
        state.ResumeTiming();
        hull->compute();
        state.PauseTiming();
        delete hull;
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) == 0 ? "cube" : "ball");
}

const char* kScipyTiming = R"(
import sys, time, numpy as np
from scipy.spatial import ConvexHull
p = np.fromfile(sys.argv[1], dtype=np.float64).reshape(-1, 3)
t = time.perf_counter()
h = ConvexHull(p)
print(time.perf_counter() - t, len(h.simplices))
)";

// The points and the timing script in a scratch folder
// (/tmp/hullbench-XXXXXX), removed again at the end; Run lets scipy take
// the hull of the points once.
class CQhullPeer {
public:
    explicit CQhullPeer(const std::vector<double>& points) {
        if (!mkdtemp(m_dir)) return;
        m_data = std::string(m_dir) + "/points.bin";
        m_script = std::string(m_dir) + "/timing.py";
        std::ofstream(m_data, std::ios::binary)
            .write(reinterpret_cast<const char*>(points.data()),
                   static_cast<std::streamsize>(points.size() * sizeof(double)));
        std::ofstream(m_script) << kScipyTiming;
        const char* python = std::getenv("TELV_PYTHON");
        m_command = telvtest::ShellLine({python && *python ? python : "/usr/bin/python3", m_script, m_data});
    }
    ~CQhullPeer() {
        if (m_command.empty()) return;
        std::remove(m_data.c_str());
        std::remove(m_script.c_str());
        rmdir(m_dir);
    }
    CQhullPeer(const CQhullPeer&) = delete;
    CQhullPeer& operator=(const CQhullPeer&) = delete;

    // Whether the scratch folder could be made.
    bool Ready() const { return !m_command.empty(); }
    // The seconds scipy measured around ConvexHull and the number of facets;
    // false when python with numpy and scipy gave no answer.
    bool Run(double& seconds, double& simplices) const {
        FILE* pipe = popen(m_command.c_str(), "r");
        seconds = -1.0;
        simplices = 0;
        if (!pipe || std::fscanf(pipe, "%lf %lf", &seconds, &simplices) != 2 || seconds < 0) {
            if (pipe) pclose(pipe);
            return false;
        }
        pclose(pipe);
        return true;
    }

private:
    char m_dir[32] = "/tmp/hullbench-XXXXXX";
    std::string m_data, m_script, m_command;
};

// scipy's ConvexHull on the same points.
void BM_QhullScipy(benchmark::State& state) {
    const std::vector<double>& points = Points(static_cast<int>(state.range(0)));
    const CQhullPeer peer(points);
    if (!peer.Ready()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    double facets = 0;
    for (auto _ : state) {
        double seconds = -1.0, simplices = 0;
        if (!peer.Run(seconds, simplices)) {
            state.SkipWithError("python with numpy and scipy is needed");
            break;
        }
        state.SetIterationTime(seconds);
        facets = simplices;
    }
    state.counters["facets"] = facets;
    state.SetLabel(state.range(0) == 0 ? "cube" : "ball");
}

// Best of three of each, alternating, in one run: our hull (points added,
// computed, destroyed) against Qhull's ConvexHull call; ratio < 1.5: within
// one and a half times Qhull.
void BM_HullRatioToQhull(benchmark::State& state) {
    const std::vector<double>& points = Points(static_cast<int>(state.range(0)));
    const CQhullPeer peer(points);
    if (!peer.Ready()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    for (auto _ : state) {
        double ours = 1e9, qhull = 1e9;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            {
                TELV::CConvexHullComputer hull(3);
                Fill(hull, points);
                hull.compute();
                benchmark::DoNotOptimize(hull.GetFacets().size());
            }
            ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            double seconds = -1.0, simplices = 0;
            if (!peer.Run(seconds, simplices)) {
                state.SkipWithError("python with numpy and scipy is needed");
                break;
            }
            qhull = std::min(qhull, seconds);
        }
        state.counters["ours_ms"] = ours * 1000;
        state.counters["qhull_ms"] = qhull * 1000;
        state.counters["ratio"] = ours / qhull;
    }
    state.SetLabel(state.range(0) == 0 ? "cube" : "ball");
}

}  // namespace

BENCHMARK(BM_HullRatioToQhull)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ConvexHull3D)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvexHull3DComputeOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QhullScipy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

BENCHMARK_MAIN();
