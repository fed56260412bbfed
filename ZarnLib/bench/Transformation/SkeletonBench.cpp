// The skeleton pipeline beside scikit-image on the same data, one thread: a
// porous volume (box-smoothed noise over 0.5, about half foreground, a frame
// of background), 256^3:
//   Skeleton: RunSkeletonCouprierZour(N26, minRadius r, minAngle 0) with the
//             tables present (arguments n, r: 256^3 with r = 0, and 128^3 and
//             256^3 with the anchor radius r = 4, the medial-axis points of
//             radius 4 and more held), beside skimage.morphology.skeletonize_3d
//             on the same volume (argument n); the
//             counter peak_bytes_per_voxel is this process's peak resident
//             memory per voxel (an upper bound: it holds the bench's own
//             volumes and tables too), the peer's is its own peak;
//             pipeline_extra_bytes_per_voxel is the rise of the resident
//             memory during one run over what the process held before it
//             (the pipeline's working memory beyond its input and output).
// Without peer (times only): the medial-axis table for Rmax 400 and 3000, the
// bisector table for 3000 entries, and the medial axis and the bisector of
// the porous volume.
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"
#include "ZarnBase/CProgressProxy.h"
#include "ZarnTransformation/EuclideanDistanceTransformation.h"
#include "ZarnTransformation/ExactBisector.h"
#include "ZarnTransformation/ExactMedialAxis.h"
#include "ZarnTransformation/SkeletonCouprierZour.h"

namespace {

// zarn_peers.py: its seconds, then its peak memory.
const telvbench::CVolumePeer c_peers{"zarnbench", ZARN_BENCH_DIR "/zarn_peers.py", true};

const std::vector<std::uint8_t>& Porous(std::int64_t n) {
    static std::map<std::int64_t, std::vector<std::uint8_t>> volumes;
    if (auto it = volumes.find(n); it != volumes.end()) return it->second;
    std::vector<std::uint8_t>& v = volumes[n];
    const std::vector<float> f = telvbench::NoiseVolume(n, 2);
    v.assign(f.size(), 0);
    for (std::int64_t z = 1; z + 1 < n; ++z)
        for (std::int64_t y = 1; y + 1 < n; ++y)
            for (std::int64_t x = 1; x + 1 < n; ++x) {
                const std::size_t i = static_cast<std::size_t>((z * n + y) * n + x);
                v[i] = f[i] > 0.5f ? 1 : 0;
            }
    return v;
}

// The tables for the volume, made once per process in a folder of its own.
struct CTables {
    std::string dir;
    std::unique_ptr<TELV::CImage> in, sedt;
    explicit CTables(std::int64_t n) {
        dir = "/tmp/zarnskel-XXXXXX";
        if (!mkdtemp(dir.data())) dir = "/tmp";
        in = std::make_unique<TELV::CImage>(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n));
        telvbench::Load(*in, Porous(n));
        sedt = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_32, TELV::CSize(n, n, n));
        TELV::CEuclideanDistanceTransformation().SquaredEdt(*sedt, *in, 0, true);
        const std::uint32_t max = TELV::CExactMedialAxis().ComputeMaxRadius(*sedt);
        TELV::CExactMedialAxis::MedialAxis3dTable(dir + "/malut.lut", max + 1);
        TELV::CExactBisector::Bisector3dTable(dir + "/bslut.lut", 3000);
    }
    ~CTables() {
        std::remove((dir + "/malut.lut").c_str());
        std::remove((dir + "/bslut.lut").c_str());
        std::remove((dir + "/ma.lut").c_str());
        rmdir(dir.c_str());
    }
};

// Resident memory of this process now and at its peak since the last
// reset, in bytes (0 where /proc does not tell).
double StatusBytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) * 1024.0;
    return 0.0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One set per size, kept for the whole run (the rows alternate between sizes).
CTables& Tables(std::int64_t n) {
    static std::map<std::int64_t, std::unique_ptr<CTables>> tables;
    std::unique_ptr<CTables>& t = tables[n];
    if (!t) t = std::make_unique<CTables>(n);
    return *t;
}

void OursSkeleton(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    CTables& t = Tables(n);
    TELV::CImage out(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n));
    TELV::CSkeletonCouprierZour s;
    // The tables of this size (making a table names it for the process).
    TELV::CSkeletonCouprierZour::MaLut() = t.dir + "/malut.lut";
    TELV::CSkeletonCouprierZour::BsLut() = t.dir + "/bslut.lut";
    double extra = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeak();
        const double before = StatusBytes("VmRSS");
        state.ResumeTiming();
        TELV::CProgressProxy p;
        s.RunSkeletonCouprierZour(*t.in, out, "N26", static_cast<std::int32_t>(state.range(1)), 0.0f, p, false);
        extra = StatusBytes("VmHWM") - before;
    }
    std::int64_t kept = 0;
    const auto& st = out.Stride();
    for (std::int64_t z = 0; z < n; ++z)
        for (std::int64_t y = 0; y < n; ++y)
            for (std::int64_t x = 0; x < n; ++x) kept += out.Buffer().Ptr()[z * st.z + y * st.y + x * st.x];
    state.counters["skeleton_voxels"] = double(kept);
    state.counters["peak_bytes_per_voxel"] = telvbench::PeakBytes() / double(n * n * n);
    state.counters["pipeline_extra_bytes_per_voxel"] = extra / double(n * n * n);
}

void SkimageSkeleton(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    c_peers.Time(state, "skeleton", Porous(n), n, "");
}

void OursMedialAxisTable(benchmark::State& state) {
    const std::string dir = Tables(state.range(1)).dir;
    for (auto _ : state) TELV::CExactMedialAxis::MedialAxis3dTable(dir + "/ma.lut", static_cast<std::uint64_t>(state.range(0)));
}

void OursBisectorTable(benchmark::State& state) {
    const std::string dir = Tables(state.range(1)).dir;
    for (auto _ : state) TELV::CExactBisector::Bisector3dTable(dir + "/bslut.lut", static_cast<std::uint64_t>(state.range(0)));
}

void OursMedialAxis(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    CTables& t = Tables(n);
    TELV::CImage out(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n));
    for (auto _ : state) {
        TELV::CProgressProxy p;
        TELV::CExactMedialAxis().ExactMedialAxis(p, *t.sedt, out, 0, t.dir + "/malut.lut");
    }
}

void OursBisector(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    CTables& t = Tables(n);
    TELV::CImage axis(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n)), out(TELV::IMAGE_GREY_F, TELV::CSize(n, n, n));
    TELV::CProgressProxy p;
    TELV::CExactMedialAxis().ExactMedialAxis(p, *t.sedt, axis, 0, t.dir + "/malut.lut");
    for (auto _ : state) TELV::CExactBisector().ExactBisector(p, *t.sedt, axis, out, 0.0f, t.dir + "/bslut.lut");
}

}  // namespace

BENCHMARK(OursSkeleton)->Args({256, 0})->Args({128, 4})->Args({256, 4})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(SkimageSkeleton)->Arg(128)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursMedialAxisTable)->Args({400, 256})->Args({3000, 256})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(OursBisectorTable)->Args({3000, 256})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(OursMedialAxis)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(OursBisector)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
