// The skeleton pipeline beside scikit-image on the same data, one thread: a
// porous volume (box-smoothed noise over 0.5, about half foreground, a frame
// of background), 256^3:
//   Skeleton: RunSkeletonCouprierZour(N26, minRadius r, minAngle 0) with the
//             tables present (arguments n, r: 256^3 with r = 0, and 128^3 and
//             256^3 with the anchor radius r = 4, the medial-axis points of
//             radius 4 and more held), beside skimage.morphology.skeletonize_3d
//             on the same volume (argument n); the
//             counter peak_bytes_per_voxel is this process's peak resident
//             memory per voxel (it holds the input image and the output
//             beside the pipeline, as the peer holds its input and result,
//             and whatever the rows run before held), the peer's is its own
//             peak; pipeline_extra_bytes_per_voxel is the rise of the
//             resident memory during one run over what the process held
//             before it (the pipeline's working memory and the output).
// Without peer (times only): the medial-axis table for Rmax 400 and 3000, the
// bisector table for 3000 entries, and the medial axis and the bisector of
// the porous volume.
//
// The peak memory of one side alone, per process:
//   ZARN_SKELETON_LIFE_PEAK=1 /usr/bin/time -f %M bench_ZarnTransformation_SkeletonBench --benchmark_filter='OursSkeleton/256/4/'
//   ZARN_SKELETON_VOLUME=256 ZARN_SKELETON_FILE=<file> bench_ZarnTransformation_SkeletonBench
//   /usr/bin/time -f %M python3 zarn_peers.py skeleton <file> 256 256 256
// (the second line writes the volume the peer reads, x fastest).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PeakMemory.h"
#include "telvtest/PeerBench.h"
#include "ZarnBase/CProgressProxy.h"
#include "ZarnTransformation/EuclideanDistanceTransformation.h"
#include "ZarnTransformation/ExactBisector.h"
#include "ZarnTransformation/ExactMedialAxis.h"
#include "ZarnTransformation/SkeletonCouprierZour.h"

namespace {

// zarn_peers.py: its seconds, then its peak memory.
const telvbench::CVolumePeer c_peers{"zarnbench", ZARN_BENCH_DIR "/zarn_peers.py", true};

// The volume is made again where it is needed: the process holds one copy,
// the input image of the tables.
std::vector<std::uint8_t> Porous(std::int64_t n) {
    std::vector<std::uint8_t> v;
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

// The squared distance map of a binary volume.
std::unique_ptr<TELV::CImage> Sedt(const TELV::CImage& in) {
    auto sedt = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_32, in.Size());
    TELV::CEuclideanDistanceTransformation().SquaredEdt(*sedt, in, 0, true);
    return sedt;
}

// The input volume and its tables, made once per process (the tables in a
// folder of their own). The distance map that sizes the medial-axis table
// is not kept: the skeleton makes its own, and a process that runs only
// the skeleton row then holds what the peer's holds, the input, beside the
// pipeline.
struct CTables {
    std::string dir;
    std::unique_ptr<TELV::CImage> in;
    explicit CTables(std::int64_t n) {
        dir = "/tmp/zarnskel-XXXXXX";
        if (!mkdtemp(dir.data())) dir = "/tmp";
        in = std::make_unique<TELV::CImage>(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n));
        telvbench::Load(*in, Porous(n));
        const std::uint32_t max = TELV::CExactMedialAxis().ComputeMaxRadius(*Sedt(*in));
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

// The bytes of an image, x fastest.
std::vector<std::uint8_t> Bytes(const TELV::CImage& im) {
    const std::int64_t X = im.Size().x, Y = im.Size().y, Z = im.Size().z;
    const auto& st = im.Stride();
    std::vector<std::uint8_t> v(static_cast<std::size_t>(X * Y * Z));
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y)
            for (std::int64_t x = 0; x < X; ++x)
                v[static_cast<std::size_t>((z * Y + y) * X + x)] = im.Buffer().Ptr()[z * st.z + y * st.y + x * st.x];
    return v;
}

// Resetting the peak also resets what the parent learns of it (the peak
// that /usr/bin/time reports): with ZARN_SKELETON_LIFE_PEAK set the peak is
// left alone, so that the process's peak over its life is reported, and the
// rise counter is then over the peak before the run, 0 where that was not
// passed.
void ResetPeak() {
    if (!std::getenv("ZARN_SKELETON_LIFE_PEAK")) std::ofstream("/proc/self/clear_refs") << "5";
}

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
        const double before = telvtest::StatusBytes("VmRSS");
        state.ResumeTiming();
        TELV::CProgressProxy p;
        s.RunSkeletonCouprierZour(*t.in, out, "N26", static_cast<std::int32_t>(state.range(1)), 0.0f, p, false);
        extra = std::max(0.0, telvtest::StatusBytes("VmHWM") - before);
    }
    std::int64_t kept = 0;
    std::uint32_t hash = 2166136261u;
    const auto& st = out.Stride();
    for (std::int64_t z = 0; z < n; ++z)
        for (std::int64_t y = 0; y < n; ++y)
            for (std::int64_t x = 0; x < n; ++x) {
                const unsigned char b = out.Buffer().Ptr()[z * st.z + y * st.y + x * st.x];
                kept += b;
                hash = (hash ^ b) * 16777619u;
            }
    state.counters["skeleton_voxels"] = double(kept);
    // The output's bytes (FNV-1a, x fastest), to compare builds.
    state.counters["skeleton_hash"] = double(hash);
    state.counters["peak_bytes_per_voxel"] = telvbench::PeakBytes() / double(n * n * n);
    state.counters["pipeline_extra_bytes_per_voxel"] = extra / double(n * n * n);
}

void SkimageSkeleton(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    c_peers.Time(state, "skeleton", Bytes(*Tables(n).in), n, "");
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
    const auto sedt = Sedt(*t.in);
    for (auto _ : state) {
        TELV::CProgressProxy p;
        TELV::CExactMedialAxis().ExactMedialAxis(p, *sedt, out, 0, t.dir + "/malut.lut");
    }
}

void OursBisector(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    CTables& t = Tables(n);
    TELV::CImage axis(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n)), out(TELV::IMAGE_GREY_F, TELV::CSize(n, n, n));
    const auto sedt = Sedt(*t.in);
    TELV::CProgressProxy p;
    TELV::CExactMedialAxis().ExactMedialAxis(p, *sedt, axis, 0, t.dir + "/malut.lut");
    for (auto _ : state) TELV::CExactBisector().ExactBisector(p, *sedt, axis, out, 0.0f, t.dir + "/bslut.lut");
}

}  // namespace

BENCHMARK(OursSkeleton)->Args({256, 0})->Args({128, 4})->Args({256, 4})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(SkimageSkeleton)->Arg(128)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(OursMedialAxisTable)->Args({400, 256})->Args({3000, 256})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(OursBisectorTable)->Args({3000, 256})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(OursMedialAxis)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(OursBisector)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1);
int main(int argc, char** argv) {
    if (const char* n = std::getenv("ZARN_SKELETON_VOLUME")) {
        const char* file = std::getenv("ZARN_SKELETON_FILE");
        if (!file || !*file) return 2;
        const std::vector<std::uint8_t> v = Porous(std::atoll(n));
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
