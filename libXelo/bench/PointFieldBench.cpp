// Point fields: the coordinate text of a million points beside numpy.savetxt,
// and the Matérn hard-core field of about 10^5 parent points beside the
// thinning alone done with scipy's cKDTree.query_pairs on the same parents
// and birth marks (the kept count must agree).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Xelo/Algorithm/Measurement/PointFieldStatistics.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/RandomGenerator.h"
#include "Xelo/Algorithm/Modelling/RandomPointFields.h"
#include "Xelo/Io/MarkedPointFieldIO.h"

#ifndef XELO_BENCH_DIR
#define XELO_BENCH_DIR "."
#endif

namespace {

using FieldPtr = std::unique_ptr<Xelo::CMarkedPointField>;

constexpr double c_dSide = 316.22776601683796;  // a window of area 10^5
constexpr double c_dR = 0.5;
// Type II intensity of unit parent intensity: (1 - exp(-v)) / v, v = pi r^2.
const double c_dLambda = (1.0 - std::exp(-3.141592653589793 * c_dR * c_dR)) / (3.141592653589793 * c_dR * c_dR);

// A fresh folder below /tmp, removed with its files.
struct TempFolder {
    std::string path = "/tmp/pointfield-XXXXXX";
    TempFolder() {
        if (!mkdtemp(path.data())) path.clear();
    }
    ~TempFolder() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
};

void WriteDoubles(const std::string& file, const std::vector<double>& v) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
}

std::vector<double> Flat(const Xelo::CMarkedPointField& f) {
    std::vector<double> v;
    for (const auto& cell : f.Points())
        for (const auto* p : cell) v.insert(v.end(), p->begin(), p->end());
    return v;
}

// Runs the peer script; its seconds and result figure, or nothing.
std::vector<double> Peer(const std::string& arguments) {
    const char* python = std::getenv("TELV_PYTHON");
    const std::string command = "OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 " +
                                std::string(python && *python ? python : "/usr/bin/python3") +
                                " " XELO_BENCH_DIR "/point_field_peers.py " + arguments;
    std::vector<double> numbers;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        double value = 0;
        while (numbers.size() < 2 && std::fscanf(pipe, "%lf", &value) == 1) numbers.push_back(value);
        pclose(pipe);
    }
    if (numbers.size() < 2) numbers.clear();
    return numbers;
}

const Xelo::CMarkedPointField& Million() {
    static FieldPtr f = [] {
        Xelo::CRandomGenerator g(1);
        return FieldPtr(Xelo::CRandomPointFields::PoissonPointField(2, TELV::CNumericVector<double>{1000.0, 1000.0},
                                                                    1.0, &g));
    }();
    return *f;
}

void BM_SaveCoordinates(benchmark::State& state) {
    TempFolder dir;
    const std::string file = dir.path + "/c.txt";
    const Xelo::CMarkedPointField& field = Million();
    for (auto _ : state) Xelo::CMarkedPointFieldIO::SaveCoordinates(file.c_str(), field);
    state.counters["points"] = field.Entries();
}

void BM_SaveCoordinatesPeer(benchmark::State& state) {
    TempFolder dir;
    WriteDoubles(dir.path + "/p.raw", Flat(Million()));
    for (auto _ : state) {
        const auto n = Peer("savetxt " + dir.path + "/p.raw " + std::to_string(Million().Entries()) + " 2");
        if (n.empty()) {
            state.SkipWithError("python with numpy and scipy is needed");
            break;
        }
        state.SetIterationTime(n[0]);
        state.counters["bytes"] = n[1];
    }
}

void BM_MaternHardCore(benchmark::State& state) {
    std::uint32_t kept = 0;
    for (auto _ : state) {
        Xelo::CRandomGenerator g(77);
        FieldPtr f(Xelo::CRandomPointFields::MaternHardCorePointField(
            2, TELV::CNumericVector<double>{c_dSide, c_dSide}, c_dLambda, c_dR, Xelo::Periodic, &g));
        kept = f->Entries();
    }
    state.counters["kept"] = kept;
}

void BM_MaternHardCorePeer(benchmark::State& state) {
    // The same parents and birth marks as the field above draws.
    TempFolder dir;
    Xelo::CRandomGenerator g(77);
    const double v = Xelo::CPointFieldStatistics::VolBall(2) * c_dR * c_dR;
    FieldPtr parents(Xelo::CRandomPointFields::PoissonPointField(2, TELV::CNumericVector<double>{c_dSide, c_dSide},
                                                                 -std::log(1.0 - c_dLambda * v) / v, &g));
    std::vector<double> marks(parents->Entries());
    for (double& m : marks) m = g.RandomUniform();
    WriteDoubles(dir.path + "/p.raw", Flat(*parents));
    WriteDoubles(dir.path + "/m.raw", marks);
    char tail[64];
    std::snprintf(tail, sizeof tail, " %.17g %.17g", c_dSide, c_dR);
    for (auto _ : state) {
        const auto n = Peer("hardcore " + dir.path + "/p.raw " + std::to_string(parents->Entries()) + " 2 " + dir.path +
                            "/m.raw" + tail);
        if (n.empty()) {
            state.SkipWithError("python with numpy and scipy is needed");
            break;
        }
        state.SetIterationTime(n[0]);
        state.counters["kept"] = n[1];
    }
    state.counters["parents"] = parents->Entries();
}

}  // namespace

BENCHMARK(BM_SaveCoordinates)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveCoordinatesPeer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_MaternHardCore)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MaternHardCorePeer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();
