// Point fields: the coordinate text of a million points beside numpy.savetxt,
// and the Matérn hard-core field of about 10^5 parent points beside the
// thinning alone done with scipy's cKDTree.query_pairs on the same parents
// and birth marks (the kept count must agree). Random structures: the
// Voronoi labels of 10^4 points on 256^3 beside cKDTree.query of every voxel
// (the peer counts the voxels whose labels differ), the Boolean model of
// balls (R = 5, volume fraction 0.3) on 256^3 beside cKDTree.query with
// distance_upper_bound R on the same germs (the peer reports its covered
// voxels), the K function of 5000, 10000 and 20000 points (translation
// correction, radii 0 .. 10 by 0.1) beside cKDTree.count_neighbors at the
// same radii, in a fixed window and at a fixed intensity, and the K of 5000
// points beside its numpy re-estimate from pdist (the peer reports the
// largest relative difference).
//
// The peak memory of one K row alone, per process (here 20000 points at the
// fixed intensity):
//   /usr/bin/time -f %M bench_Xelo_PointFieldBench --benchmark_filter='^BM_KFunction/20000/1/'
//   XELO_KPOINTS="20000 1" XELO_KPOINTS_FILE=<file> bench_Xelo_PointFieldBench
//   /usr/bin/time -f %M python3 point_field_peers.py kdtree <file> 20000 2 10.0 0.1
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Xelo/Algorithm/Measurement/PointFieldStatistics.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/RandomGenerator.h"
#include "Xelo/Algorithm/Modelling/GermGrainModels.h"
#include "Xelo/Algorithm/Modelling/RandomPointFields.h"
#include "Xelo/Algorithm/Modelling/Tessellations.h"
#include "Xelo/Io/MarkedPointFieldIO.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"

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
    const std::string script = telvtest::ShellQuote(XELO_BENCH_DIR "/point_field_peers.py");
    return telvbench::RunCommand(telvbench::PythonCommand(script + " " + arguments), 2);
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

// 256^3 voxels, one pixel per length unit.
constexpr std::int64_t c_nVolume = 256;

// 10^4 uniform points of the plus-sampling window whose central three
// quarters are the 256^3 image (spacing 1).
const Xelo::CMarkedPointField& VoronoiPoints() {
    static FieldPtr f = [] {
        const double W = c_nVolume * 4.0 / 3.0;
        auto field = std::make_unique<Xelo::CMarkedPointField>(3, 16, true);
        field->SetWindow(Xelo::CObservationWindow(3, W));
        Xelo::CRandomGenerator g(31);
        for (int i = 0; i < 10000; ++i) {
            const double x = g.RandomUniform() * W, y = g.RandomUniform() * W, z = g.RandomUniform() * W;
            field->InsertPoint(new Xelo::CMarkedPoint(x, y, z));
        }
        return field;
    }();
    return *f;
}

void BM_Voronoi(benchmark::State& state) {
    const auto& field = VoronoiPoints();
    for (auto _ : state) {
        std::unique_ptr<TELV::CImage> labels(
            Xelo::CTessellations::Voronoi(field, TELV::CSize(c_nVolume, c_nVolume, c_nVolume), Xelo::PlusSampling));
        benchmark::DoNotOptimize(labels->Buffer().Ptr());
    }
    state.counters["points"] = field.Entries();
}

void BM_VoronoiPeer(benchmark::State& state) {
    // The working coordinates (pixel units) and our labels, for the peer to compare.
    TempFolder dir;
    const auto& field = VoronoiPoints();
    std::vector<double> points;
    const double guard = field.Window().Size(0) * 0.125;
    const double r = (field.Window().Size(0) - 2 * guard) / static_cast<double>(c_nVolume);
    for (std::uint32_t k = 0; k < field.Entries(); ++k)
        for (int a = 0; a < 3; ++a) points.push_back(((*field.PointAt(k))[a] - guard) / r);
    WriteDoubles(dir.path + "/p.raw", points);
    std::unique_ptr<TELV::CImage> labels(
        Xelo::CTessellations::Voronoi(field, TELV::CSize(c_nVolume, c_nVolume, c_nVolume), Xelo::PlusSampling));
    std::vector<std::uint16_t> flat;
    const TELV::CSize& st = labels->Stride();
    for (std::int64_t z = 0; z < c_nVolume; ++z)
        for (std::int64_t y = 0; y < c_nVolume; ++y)
            for (std::int64_t x = 0; x < c_nVolume; ++x)
                flat.push_back(*reinterpret_cast<const std::uint16_t*>(labels->Buffer().Ptr() + x * st.x + y * st.y + z * st.z));
    std::ofstream(dir.path + "/l.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(flat.data()), static_cast<std::streamsize>(flat.size() * 2));
    for (auto _ : state) {
        const auto n = Peer("voronoi " + dir.path + "/p.raw " + std::to_string(field.Entries()) + " 3 " + dir.path +
                            "/l.raw " + std::to_string(c_nVolume));
        if (n.empty()) {
            state.SkipWithError("python with numpy and scipy is needed");
            break;
        }
        state.SetIterationTime(n[0]);
        state.counters["label_mismatches"] = n[1];
    }
}

// Germs of volume fraction 0.3 for R = 5.
constexpr double c_dBallR = 5.0;
const double c_dBallDensity = -std::log(0.7) / (4.0 / 3.0 * 3.141592653589793 * 125.0);

void BM_BooleanModel(benchmark::State& state) {
    double covered = 0;
    for (auto _ : state) {
        Xelo::CRandomGenerator g(41);
        std::unique_ptr<TELV::CImage> im(Xelo::CGermGrainModels::BooleanModelBalls(
            3, TELV::CSize(c_nVolume, c_nVolume, c_nVolume), 1.0, c_dBallDensity, c_dBallR, &g));
        state.PauseTiming();
        covered = 0;
        const unsigned char* b = im->Buffer().Ptr();
        for (std::int64_t i = 0; i < c_nVolume * c_nVolume * c_nVolume; ++i) covered += b[i];
        state.ResumeTiming();
    }
    state.counters["covered"] = covered;
}

void BM_BooleanModelPeer(benchmark::State& state) {
    // The same germs as BooleanModelBalls draws, in pixel units.
    TempFolder dir;
    Xelo::CRandomGenerator g(41);
    const double e = c_nVolume + 2 * c_dBallR;
    FieldPtr germs(Xelo::CRandomPointFields::PoissonPointField(3, TELV::CNumericVector<double>{e, e, e}, c_dBallDensity, &g));
    std::vector<double> centres;
    for (std::uint32_t k = 0; k < germs->Entries(); ++k)
        for (int a = 0; a < 3; ++a) centres.push_back((*germs->PointAt(k))[a] - c_dBallR);
    WriteDoubles(dir.path + "/g.raw", centres);
    for (auto _ : state) {
        const auto n = Peer("boolean " + dir.path + "/g.raw " + std::to_string(germs->Entries()) + " 3 " +
                            std::to_string(c_nVolume) + " 5");
        if (n.empty()) {
            state.SkipWithError("python with numpy and scipy is needed");
            break;
        }
        state.SetIterationTime(n[0]);
        state.counters["covered"] = n[1];
    }
}

// n uniform points in a square of side 100 (range(1) = 0, the window of the
// 5000-point row for every n) or of side 100 sqrt(n / 5000) (range(1) = 1,
// 5000 points per 100^2 at every n).
const Xelo::CMarkedPointField& KPoints(std::int64_t n, std::int64_t density) {
    static std::map<std::pair<std::int64_t, std::int64_t>, FieldPtr> fields;
    FieldPtr& f = fields[{n, density}];
    if (!f) {
        const double side = density ? 100.0 * std::sqrt(double(n) / 5000.0) : 100.0;
        f = std::make_unique<Xelo::CMarkedPointField>(2, 1, true);
        f->SetWindow(Xelo::CObservationWindow(2, side));
        Xelo::CRandomGenerator g(51);
        for (std::int64_t i = 0; i < n; ++i) {
            const double x = side * g.RandomUniform(), y = side * g.RandomUniform();
            f->InsertPoint(new Xelo::CMarkedPoint(x, y));
        }
    }
    return *f;
}

// K on the radii 0, 0.1, ..., 10 with the translation correction.
void BM_KFunction(benchmark::State& state) {
    const Xelo::CMarkedPointField& f = KPoints(state.range(0), state.range(1));
    for (auto _ : state) {
        std::unique_ptr<TELV::CNumericMatrix<double>> K(Xelo::CPointFieldStatistics::KFunction(f, 10.0, 0.1, 0));
        benchmark::DoNotOptimize((*K)[10][1]);
    }
}

// cKDTree(points).count_neighbors(itself) at the same radii, the tree built
// inside the timing; the peer reports the number of pairs within 10.
void BM_KFunctionPeer(benchmark::State& state) {
    const Xelo::CMarkedPointField& f = KPoints(state.range(0), state.range(1));
    TempFolder dir;
    WriteDoubles(dir.path + "/p.raw", Flat(f));
    for (auto _ : state) {
        const auto n = Peer("kdtree " + dir.path + "/p.raw " + std::to_string(f.Entries()) + " 2 10.0 0.1");
        if (n.empty()) {
            state.SkipWithError("python with numpy and scipy is needed");
            break;
        }
        state.SetIterationTime(n[0]);
        state.counters["pairs_within_10"] = n[1];
    }
}

// The numpy re-estimate of K from pdist (5000 points): the largest relative
// difference to ours.
void BM_KFunctionCheck(benchmark::State& state) {
    const Xelo::CMarkedPointField& f = KPoints(5000, 0);
    TempFolder dir;
    WriteDoubles(dir.path + "/p.raw", Flat(f));
    std::unique_ptr<TELV::CNumericMatrix<double>> K(Xelo::CPointFieldStatistics::KFunction(f, 10.0, 0.1, 0));
    std::vector<double> ours;
    for (std::uint32_t i = 0; i < K->Rows(); ++i) {
        ours.push_back((*K)[i][0]);
        ours.push_back((*K)[i][1]);
    }
    WriteDoubles(dir.path + "/k.raw", ours);
    for (auto _ : state) {
        const auto n = Peer("kfunction " + dir.path + "/p.raw 5000 2 " + dir.path + "/k.raw 100");
        if (n.empty()) {
            state.SkipWithError("python with numpy and scipy is needed");
            break;
        }
        state.SetIterationTime(n[0]);
        state.counters["max_relative_difference"] = n[1];
    }
}

}  // namespace

BENCHMARK(BM_Voronoi)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VoronoiPeer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_BooleanModel)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BooleanModelPeer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_KFunction)->ArgsProduct({{5000, 10000, 20000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KFunctionPeer)
    ->ArgsProduct({{5000, 10000, 20000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_KFunctionCheck)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SaveCoordinates)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveCoordinatesPeer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_MaternHardCore)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MaternHardCorePeer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char** argv) {
    // The points of one K row (XELO_KPOINTS="n density", as the row's
    // arguments) into XELO_KPOINTS_FILE, for the peer's memory line.
    if (const char* k = std::getenv("XELO_KPOINTS")) {
        const char* file = std::getenv("XELO_KPOINTS_FILE");
        long long n = 0, density = 0;
        if (!file || !*file || std::sscanf(k, "%lld %lld", &n, &density) != 2) return 2;
        WriteDoubles(file, Flat(KPoints(n, density)));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
