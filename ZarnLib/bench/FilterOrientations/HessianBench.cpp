// The Hessian orientations of a 256^3 8-bit volume (smoothed noise, sigma 2,
// Otsu factor 1.25) beside skimage's hessian_matrix with a vectorised eigh
// over the same foreground, and the beta estimate of 10^7 directions beside
// numpy's vectorised Newton iteration. Ratio = peer / ours.
//
//   bench_..._HessianBench --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
#include <cmath>
#include <random>
#include <string>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"
#include "ZarnFilterOrientations/EstimationBeta.h"
#include "ZarnFilterOrientations/HessianOrientations.h"

namespace {

constexpr std::int64_t c_n = 256;
constexpr std::int64_t c_directions = 10000000;

// The static is filled on the first call, which both callers make before their timing loop. Ours
// and the peer therefore work on the same bytes, and making them isn't timed.
const std::vector<std::uint8_t>& Data() {
    static const std::vector<std::uint8_t> v = telvbench::Bytes(telvbench::NoiseVolume(c_n, 2));
    return v;
}

// Polar angles, then azimuths: beta 0.5 about z.
const std::vector<double>& Directions() {
    // One flat array holds all polar angles and then all azimuths. BetaOurs splits it at
    // c_directions and the peer gets it in this same layout, so a change of order has to be made
    // on each side.
    static const std::vector<double> v = [] {
        std::vector<double> d(2 * c_directions);
        std::mt19937_64 rng(5);
        std::uniform_real_distribution<double> u01(0.0, 1.0);
        const double b = 0.5;
        for (std::int64_t i = 0; i < c_directions; ++i) {
            const double q = u01(rng);
            // Inverts the distribution of the cosine: q = 0 gives 0 and q = 1 gives 1, so u stays
            // within the range of acos. With b = 0.5, q = 0.5 becomes 0.5 / sqrt(0.4375) = 0.756,
            // an angle of about 41 degrees; values below 1 for b pull directions towards z, while
            // b = 1 would leave q unchanged.
            double u = q / std::sqrt(b * b - (b * b - 1) * q * q);
            // q yields only the upper half, so a second draw mirrors about half of the directions
            // to negative z.
            if (u01(rng) < 0.5) u = -u;
            d[i] = std::acos(u);
            d[c_directions + i] = u01(rng) * 2 * M_PI - M_PI;
        }
        return d;
    }();
    return v;
}

// The script is looked for beside this source file, under the path the compiler was given. A
// relative path there is resolved against the working directory of the run.
std::string Script() {
    const std::string file = __FILE__;
    return file.substr(0, file.rfind('/')) + "/hessian_peers.py";
}

// Runs the peer on the data written to a file; its seconds and peak bytes.
template <class T>
std::vector<double> RunPeer(const std::vector<T>& v, const std::string& args) {
    telvbench::CPeerFolder dir("hessianbench");
    // An empty result is the failure signal that TimeRun tests for.
    if (!dir.Made()) return {};
    const std::string data = dir.File("data.raw");
    telvbench::WriteRaw(data, v);
    // The first word of args goes before the data path and the rest, with its leading space, after
    // it: "beta 10000000" becomes script, beta, data.raw, 10000000. Args must contain a space,
    // otherwise the second substr throws std::out_of_range.
    return telvbench::RunCommand(
        telvbench::PythonCommand(telvtest::ShellLine({Script(), args.substr(0, args.find(' ')), data}) +
                                 args.substr(args.find(' '))), 2);
}

// The peer measures itself: r[0] becomes the iteration time, so starting Python and writing the
// file don't count. This works only for benchmarks registered with UseManualTime.
template <class T>
void TimeRun(benchmark::State& state, const std::vector<T>& v, const std::string& args, double items) {
    for (auto _ : state) {
        const std::vector<double> r = RunPeer(v, args);
        if (r.empty()) {
            state.SkipWithError("python with numpy, scipy and scikit-image is needed");
            // SkipWithError doesn't leave the loop by itself, and r[0] below must not be read from
            // an empty vector.
            break;
        }
        state.SetIterationTime(r[0]);
        state.counters["peak_bytes_per_item"] = r[1] / items;
    }
}

void HessianOurs(benchmark::State& state) {
    TELV::CImage a(TELV::IMAGE_GREY_8, TELV::CSize(c_n, c_n, c_n));
    telvbench::Load(a, Data());
    for (auto _ : state) {
        TELV::CHessianOrientations h;
        h.compute(a, 2.0, nullptr, TELV::CHessianOrientations::eSmallestEV);
    }
    state.counters["peak_bytes_per_item"] = telvbench::PeakBytes() / double(c_n * c_n * c_n);
}

void HessianSkimage(benchmark::State& state) {
    const std::string n = std::to_string(c_n);
    TimeRun(state, Data(), "hessian " + n + " " + n + " " + n + " 2.0 1.25", double(c_n * c_n * c_n));
}

// The two halves are copied into separate vectors before the loop, so only the estimate is timed.
void BetaOurs(benchmark::State& state) {
    const std::vector<double>& d = Directions();
    const std::vector<double> theta(d.begin(), d.begin() + c_directions), phi(d.begin() + c_directions, d.end());
    for (auto _ : state) {
        TELV::CEstimationBeta e;
        // Set again in every iteration, so each estimate starts from the same type.
        TELV::CEstimationBeta::EDistributionType type = TELV::CEstimationBeta::DT_MAJOR_AXIS;
        benchmark::DoNotOptimize(e.computeEstimate(theta, phi, type, false));
    }
}

void BetaNumpy(benchmark::State& state) {
    TimeRun(state, Directions(), "beta " + std::to_string(c_directions), double(c_directions));
}

}  // namespace

// Our rows take the processor time of the whole process, with worker threads included, while the
// peer rows below take the seconds that the script reports.
BENCHMARK(HessianOurs)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(HessianSkimage)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BetaOurs)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(BetaNumpy)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
