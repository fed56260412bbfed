// Measurement beside its peers on the same data, one thread:
//   FieldFeatures: CFieldFeatures (both scales, faces, all functionals) of a
//                  512^3 volume of overlapping balls beside
//                  skimage.measure.euler_number(connectivity=3);
//   Spherical:     SphericalContactDensity of the background beside scipy's
//                  distance_transform_edt + numpy.unique;
//   Labels:        the labeling data of a 512^3 32-bit label image of about
//                  10^5 boxes beside scipy's find_objects + numpy.bincount;
//   Objects:       object features of a 256^3 16-bit label image of 1000
//                  boxes (and the background, whose box is the whole image)
//                  beside skimage's regionprops with area, bbox, euler_number
//                  and feret_diameter_max;
//   Geodesic:      one pass of the tortuosity (distances from the face x = 0
//                  through the pores of a 128^3 porous volume) beside
//                  skimage.graph.MCP_Geometric from the same face.
// Sizes are the arguments; ratio = ours / peer per repetition; the counter
// peak_bytes_per_voxel gives the memory of each side.
//   bench_ZarnMeasurement_MeasurementBench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <algorithm>
#include <ctime>
#include <memory>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"
#include "ZarnMeasurement/ContactDistributions.h"
#include "ZarnMeasurement/FieldFeatures.h"
#include "ZarnMeasurement/GeometricTortuosity.h"
#include "ZarnMeasurement/LabelingData.h"
#include "ZarnMeasurement/ObjectFeatures.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace {

// Keeps the volume of one size only. A call with another n refills the same vector, so references
// handed out earlier then show the new contents. n must be at least 16, because the radius is
// drawn modulo n / 16.
const std::vector<std::uint8_t>& Balls(std::int64_t n) {
    static std::int64_t size = 0;
    static std::vector<std::uint8_t> v;
    if (size == n) return v;
    v.assign(static_cast<std::size_t>(n * n * n), 0);
    std::uint32_t s = 4711;
    // A linear congruential generator with a fixed start, so each run gets the same balls. The
    // unsigned product wraps modulo 2^32 by design, and the shift drops the low bits, which repeat
    // with short periods in such a generator.
    auto next = [&] { return (s = s * 1664525u + 1013904223u) >> 8; };
    // The number of balls grows with the volume: 512^3 / 80000 gives 1677. They may overlap, so
    // this fixes the count and not the filled share.
    const int count = static_cast<int>(n * n * n / 80000);
    for (int b = 0; b < count; ++b) {
        const std::int64_t cx = next() % n, cy = next() % n, cz = next() % n;
        // For n = 512 the remainder runs from 0 to 31, so radii run from 4 to 35.
        const std::int64_t r = 4 + static_cast<std::int64_t>(next() % static_cast<std::uint32_t>(n / 16));
        // The loops visit just the ball's bounding box, clamped to the volume. A ball near the
        // border is cut off there and doesn't wrap round.
        for (std::int64_t z = std::max<std::int64_t>(0, cz - r); z <= std::min(n - 1, cz + r); ++z)
            for (std::int64_t y = std::max<std::int64_t>(0, cy - r); y <= std::min(n - 1, cy + r); ++y)
                for (std::int64_t x = std::max<std::int64_t>(0, cx - r); x <= std::min(n - 1, cx + r); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz) <= r * r)
                        v[static_cast<std::size_t>((z * n + y) * n + x)] = 1;
    }
    // Set only after the fill, so an exception on the way can't mark a half-made volume as ready
    // for the new size.
    size = n;
    return v;
}

// Smoothed noise, pores (1) where it is above its median.
const std::vector<std::uint8_t>& Porous(std::int64_t n) {
    // The same one-size cache as in Balls, with the same limit on how long a returned reference
    // keeps its contents.
    static std::int64_t size = 0;
    static std::vector<std::uint8_t> v;
    if (size == n) return v;
    const std::vector<float> a = telvbench::NoiseVolume(n, 2);
    // nth_element reorders its input, so it works on a copy; a must keep its voxel order for the
    // threshold pass below.
    std::vector<float> sorted(a);
    // Finds the value at the 40 percent rank without a full sort. For n = 128 that is index 838860
    // of 2097152, and as only values strictly above it become 1, about 60 percent of the voxels
    // are pores.
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() * 4 / 10), sorted.end());
    const float t = sorted[sorted.size() * 4 / 10];
    v.resize(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) v[i] = a[i] > t ? 1 : 0;
    size = n;
    return v;
}

// v must hold n^3 bytes in raster order with x running fastest, as Balls and Porous produce them.
std::unique_ptr<TELV::CImage> Image(const std::vector<std::uint8_t>& v, std::int64_t n) {
    auto in = std::make_unique<TELV::CImage>(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n));
    telvbench::Load(*in, v);
    return in;
}

// Boxes of about 11 voxels per side, labelled 1, 2, ... in raster order,
// with a background layer between them.
const std::vector<std::uint32_t>& Boxes(std::int64_t n) {
    static std::int64_t size = 0;
    static std::vector<std::uint32_t> v;
    if (size == n) return v;
    // Rounds n / 11 up so that the cut-off cells at the far side have label numbers of their own:
    // 512 gives 47 cells per axis and up to 47^3 = 103823 labels.
    const std::int64_t cells = (n + 10) / 11;
    v.assign(static_cast<std::size_t>(n * n * n), 0);
    for (std::int64_t z = 0; z < n; ++z)
        for (std::int64_t y = 0; y < n; ++y)
            for (std::int64_t x = 0; x < n; ++x) {
                // Each coordinate divisible by 11 is background, which leaves boxes of 10 voxels
                // per side. At n = 512 the last cell starts at 506 and its box is 5 voxels wide,
                // from 507 to 511.
                if (x % 11 == 0 || y % 11 == 0 || z % 11 == 0) continue;
                // The cell index in raster order, plus 1 because 0 is the background. For n = 512
                // the voxel (12, 1, 0) lies in cell (1, 0, 0) and gets label 2.
                v[static_cast<std::size_t>((z * n + y) * n + x)] =
                    static_cast<std::uint32_t>(((z / 11) * cells + y / 11) * cells + x / 11 + 1);
            }
    size = n;
    return v;
}

// 10^3 boxes of about 21 voxels per side in a 256^3 volume, labelled 1 ... 1000.
const std::vector<std::uint16_t>& Objects(std::int64_t n) {
    static std::int64_t size = 0;
    static std::vector<std::uint16_t> v;
    if (size == n) return v;
    // 256 gives cells of 25 voxels. n must be at least 10, or the divisions by cell below would be
    // by zero.
    const std::int64_t cell = n / 10;
    v.assign(static_cast<std::size_t>(n * n * n), 0);
    for (std::int64_t z = 0; z < n; ++z)
        for (std::int64_t y = 0; y < n; ++y)
            for (std::int64_t x = 0; x < n; ++x) {
                const std::int64_t cx = x / cell, cy = y / cell, cz = z / cell;
                // Ten cells per axis cover 0 to 249 at n = 256, and the rest up to 255 stays
                // background. The first two layers of each cell are background as well, so a box
                // has 23 voxels per side and no two boxes touch.
                if (cx > 9 || cy > 9 || cz > 9 || x % cell < 2 || y % cell < 2 || z % cell < 2) continue;
                // The highest label is (9 * 10 + 9) * 10 + 9 + 1 = 1000, which fits into 16 bits.
                v[static_cast<std::size_t>((z * n + y) * n + x)] = static_cast<std::uint16_t>((cz * 10 + cy) * 10 + cx + 1);
            }
    size = n;
    return v;
}

// measurement_peers.py: its seconds, then its peak memory.
const telvbench::CVolumePeer c_measurePeers{"zarnmeasure", ZARN_BENCH_DIR "/Measurement/measurement_peers.py", true};

// The size passed on is the benchmark's argument, so v must have been built for that same
// state.range(0).
template <class T>
void Peer(benchmark::State& state, const std::string& op, const std::vector<T>& v) {
    c_measurePeers.Time(state, op, v, state.range(0), "");
}

// Input and result objects are made before the loop, and only Calculate lies between the two clock
// readings. std::clock counts processor time, not elapsed time, so waiting doesn't enter the
// figure. The other rows of our library here are timed the same way.
void OursFieldFeatures(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto in = Image(Balls(n), n);
    TELV::CFieldFeatures ff;
    TELV::StFieldFeaturesData3d data;
    for (auto _ : state) {
        const double t0 = double(std::clock()) / CLOCKS_PER_SEC;
        ff.Calculate(*in, TELV::StFieldFeaturesData3d::StandardParameter(), data);
        state.SetIterationTime(double(std::clock()) / CLOCKS_PER_SEC - t0);
    }
    state.counters["peak_bytes_per_voxel"] = telvbench::PeakBytes() / double(n * n * n);
}
void SkimageEuler(benchmark::State& state) { Peer(state, "euler", Balls(state.range(0))); }

void OursSpherical(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto in = Image(Balls(n), n);
    TELV::CContactDistributions cd;
    TELV::CContactDistributions::Curve density;
    for (auto _ : state) {
        const double t0 = double(std::clock()) / CLOCKS_PER_SEC;
        cd.SphericalContactDensity(*in, density, false, TELV::EEdgeTreatment::NoEdgeTreatment);
        state.SetIterationTime(double(std::clock()) / CLOCKS_PER_SEC - t0);
    }
    state.counters["peak_bytes_per_voxel"] = telvbench::PeakBytes() / double(n * n * n);
}
void ScipySpherical(benchmark::State& state) { Peer(state, "spherical", Balls(state.range(0))); }

// The boundaries are set up once and untimed, so the figure covers a single MeasureGeodetic pass.
// area and length are only arguments for InitBoundaries and aren't read afterwards.
void OursGeodesic(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto in = Image(Porous(n), n);
    TELV::CImage out(TELV::IMAGE_GREY_32, in->Size());
    TELV::CGeometricTortuosity t;
    t.sizeImage = in->Size();
    double area = 0, length = 0;
    t.InitBoundaries(0, true, area, length);
    for (auto _ : state) {
        const double t0 = double(std::clock()) / CLOCKS_PER_SEC;
        t.MeasureGeodetic(out, *in, TELV::CTriple<long long>(3, 4, 5));
        state.SetIterationTime(double(std::clock()) / CLOCKS_PER_SEC - t0);
    }
}
void SkimageGeodesic(benchmark::State& state) { Peer(state, "geodesic", Porous(state.range(0))); }

void OursLabels(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TELV::CImage in(TELV::IMAGE_GREY_32, TELV::CSize(n, n, n));
    telvbench::Load(in, Boxes(n));
    TELV::CZarnHeaderTools::SetNumberOfLabels(in, 1);
    TELV::StLabelingData data;
    for (auto _ : state) {
        const double t0 = double(std::clock()) / CLOCKS_PER_SEC;
        TELV::CExtractorLabelData::Extract(in, data);
        state.SetIterationTime(double(std::clock()) / CLOCKS_PER_SEC - t0);
    }
    // Read after the loop, so it comes from the last extraction. It lets the reader check the
    // object count against the boxes that were generated.
    state.counters["objects"] = double(data.nNoOfLabels);
    state.counters["peak_bytes_per_voxel"] = telvbench::PeakBytes() / double(n * n * n);
}
void ScipyLabels(benchmark::State& state) { Peer(state, "labels", Boxes(state.range(0))); }

void OursObjects(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TELV::CImage in(TELV::IMAGE_GREY_16, TELV::CSize(n, n, n));
    telvbench::Load(in, Objects(n));
    // 1000 boxes and the background, so labels run from 0 to 1000. This has to follow the number
    // of boxes made in Objects.
    TELV::CZarnHeaderTools::SetNumberOfLabels(in, 1001);
    for (auto _ : state) {
        // A new map for each iteration, so no entries carry over. It is created before the first
        // clock reading and destroyed after the second, which keeps both out of the measured time.
        TELV::CValueMap features;
        const double t0 = double(std::clock()) / CLOCKS_PER_SEC;
        TELV::CObjectFeatures::Calculate(in, features, false, 15);
        state.SetIterationTime(double(std::clock()) / CLOCKS_PER_SEC - t0);
    }
    state.counters["peak_bytes_per_voxel"] = telvbench::PeakBytes() / double(n * n * n);
}
void SkimageObjects(benchmark::State& state) { Peer(state, "objects", Objects(state.range(0))); }

}  // namespace

// UseManualTime is needed because the functions set their own iteration time. With one iteration
// per run, the spread comes from repetitions. Each pair must keep equal arguments for its ratio to
// mean anything, and rows that share a generator at one size also share its cached volume.
BENCHMARK(OursFieldFeatures)->Arg(512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SkimageEuler)->Arg(512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OursSpherical)->Arg(512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ScipySpherical)->Arg(512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OursLabels)->Arg(512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ScipyLabels)->Arg(512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OursObjects)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SkimageObjects)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OursGeodesic)->Arg(128)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SkimageGeodesic)->Arg(128)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
