// Object features of 3-D label images beside skimage's regionprops_table
// (area, bbox, centroid, inertia_tensor) on the same labels, ours and the peer
// alternating in one run. The labels are blocks of 16^3 voxels shifted along
// x by 0..5 per row, one label each (512, 4096 and 32768 labels at 128^3,
// 256^3 and 512^3), with a background voxel at every block start, as 16-bit
// pixels. Rows:
//   Entry:      the entry point into a value map (labeling data from the
//               pixels, the measurement and the map);
//   Calculator: the calculator alone, with the labeling data made beforehand.
// Each row reports our median and the peer's, and the ratios ours / peer of
// the pairs as min, median and max.
//   bench_ZarnMeasurement_ObjectFeaturesBench
// The peak memory of one side alone:
//   ZARN_OBJECTS_ONLY=512 /usr/bin/time -f %M bench_ZarnMeasurement_ObjectFeaturesBench
//   ZARN_OBJECTS_ONLY=512 ZARN_OBJECTS_RAW=<raw> bench_ZarnMeasurement_ObjectFeaturesBench   (the labels)
//   /usr/bin/time -f %M python3 measurement_peers.py regionprops_table <raw> 512 512 512
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"
#include "ZarnMeasurement/LabelingData.h"
#include "ZarnMeasurement/ObjectFeatures.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace {

constexpr int c_nPairs = 5;

// The blocks straight into the image (no second copy of the labels).
std::unique_ptr<TELV::CImage> Blocks(std::int64_t n) {
    auto im = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_16, TELV::CSize(n, n, n));
    const auto& st = im->Stride();
    std::mt19937 gen(61);
    const std::int64_t per = n / 16;
    for (std::int64_t z = 0; z < n; ++z)
        for (std::int64_t y = 0; y < n; ++y) {
            const std::int64_t s = gen() % 6;
            auto* row = reinterpret_cast<std::uint16_t*>(im->Buffer().Ptr() + z * st.z + y * st.y);
            for (std::int64_t x = 0; x < n; ++x) {
                const std::int64_t bx = std::min((x + s) / 16, per - 1);
                row[x] = (x + s) % 16 == 0 ? 0 : static_cast<std::uint16_t>(1 + bx + per * (y / 16) + per * per * (z / 16));
            }
        }
    TELV::CZarnHeaderTools::SetNumberOfLabels(*im, static_cast<std::uint32_t>(per * per * per + 1));
    return im;
}

std::string WriteRaw(const TELV::CImage& im) {
    std::string path = "/tmp/zarnobjects-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return {};
    close(fd);
    const auto& st = im.Stride();
    const std::int64_t n = im.Size().x;
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t z = 0; z < n; ++z)
        for (std::int64_t y = 0; y < n; ++y)
            out.write(reinterpret_cast<const char*>(im.Buffer().Ptr() + z * st.z + y * st.y), std::streamsize(n * 2));
    return path;
}

// Seconds and peak bytes of the peer, empty when it could not run.
std::vector<double> Peer(const std::string& path, std::int64_t n) {
    const std::string script = ZARN_BENCH_DIR "/Measurement/measurement_peers.py";
    return telvbench::RunCommand(telvbench::PythonCommand(telvtest::ShellLine({script, "regionprops_table", path}) + " " +
                                                          std::to_string(n) + " " + std::to_string(n) + " " +
                                                          std::to_string(n)),
                                 2);
}

double Seconds(const std::function<void()>& f) {
    const double t0 = double(std::clock()) / CLOCKS_PER_SEC;
    f();
    return double(std::clock()) / CLOCKS_PER_SEC - t0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Alternate(benchmark::State& state, const std::function<double()>& ours, const std::string& path, std::int64_t n) {
    for (auto _ : state) {
        std::vector<double> a, b, ratio;
        for (int i = 0; i < c_nPairs; ++i) {
            a.push_back(ours());
            const std::vector<double> p = Peer(path, n);
            if (p.empty()) {
                state.SkipWithError("python with numpy and scikit-image is needed");
                return;
            }
            b.push_back(p[0]);
            ratio.push_back(a.back() / b.back());
        }
        state.SetIterationTime(Median(a));
        state.counters["ours_ms"] = 1e3 * Median(a);
        state.counters["peer_ms"] = 1e3 * Median(b);
        state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
        state.counters["ratio_median"] = Median(ratio);
        state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
    }
}

void Entry(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto im = Blocks(n);
    const std::string path = WriteRaw(*im);
    double objects = 0;
    Alternate(state,
              [&] {
                  TELV::CValueMap map;
                  const double s = Seconds([&] { TELV::CObjectFeatures::Calculate(*im, map, false, 15); });
                  objects = map.Entry(TELV::CValue_Key("Object Features/no. of objects"), true)->Long();
                  return s;
              },
              path, n);
    state.counters["objects"] = objects;
    std::remove(path.c_str());
}

void Calculator(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto im = Blocks(n);
    const std::string path = WriteRaw(*im);
    TELV::StLabelingData labels;
    TELV::CExtractorLabelData::Extract(*im, labels);
    Alternate(state,
              [&] {
                  TELV::StAllObjectFeaturesData3d all(labels.nNoOfLabels, labels.nMaxLabel);
                  return Seconds([&] { TELV::CObjectFeaturesCalculator(*im, false, 15).Calculate(labels, all); });
              },
              path, n);
    std::remove(path.c_str());
}

// A hash of the keys, kinds and values of a tree, in its order.
std::uint64_t MapHash(const TELV::CValue& value, std::uint64_t h) {
    auto mix = [&](const void* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
    };
    const char* kind = value.Type().name();
    mix(kind, std::strlen(kind));
    if (value.GenericType() == TELV::CValue::VALTYPE_MAP) {
        const TELV::CValueMap* m = value.Map();
        for (auto it = m->begin(); it != m->end(); ++it) {
            const char* k = it.Key().ToString();
            mix(k, std::strlen(k));
            h = MapHash(*it.Value(), h);
        }
    } else if (value.Type() == typeid(TELV::CValueDouble)) {
        const double d = value.Double();
        mix(&d, sizeof d);
    } else if (value.Type() == typeid(TELV::CValueLong)) {
        const std::int32_t l = value.Long();
        mix(&l, sizeof l);
    } else if (value.Type() == typeid(TELV::CValueString) || value.Type() == typeid(TELV::CValueBool)) {
        const std::string t = value.Type() == typeid(TELV::CValueBool) ? (value.Bool() ? "1" : "0") : std::string(value.String());
        mix(t.data(), t.size());
    }
    return h;
}

}  // namespace

BENCHMARK(Entry)->Arg(128)->Arg(256)->Arg(512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Calculator)->Arg(128)->Arg(256)->Arg(512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    // One entry-point run at the given size alone, for the peak memory.
    if (const char* only = std::getenv("ZARN_OBJECTS_ONLY")) {
        const std::int64_t n = std::atoll(only);
        auto im = Blocks(n);
        if (const char* raw = std::getenv("ZARN_OBJECTS_RAW")) {
            // The labels for the peer's memory line, nothing measured.
            const std::string path = WriteRaw(*im);
            std::rename(path.c_str(), raw);
            return 0;
        }
        TELV::CValueMap map;
        TELV::CObjectFeatures::Calculate(*im, map, false, 15);
        std::printf("%d objects\n", map.Entry(TELV::CValue_Key("Object Features/no. of objects"), true)->Long());
        if (std::getenv("ZARN_OBJECTS_HASH")) {
            // A hash of every record's bytes, to compare builds.
            TELV::StLabelingData labels;
            TELV::CExtractorLabelData::Extract(*im, labels);
            TELV::StAllObjectFeaturesData3d all(labels.nNoOfLabels, labels.nMaxLabel);
            TELV::CObjectFeaturesCalculator(*im, false, 15).Calculate(labels, all);
            std::uint64_t h = 1469598103934665603ull;
            for (const auto& o : all.vObjects) {
                if (!o) continue;
                const auto* b = reinterpret_cast<const unsigned char*>(o.get());
                for (std::size_t i = 0; i < sizeof *o; ++i) h = (h ^ b[i]) * 1099511628211ull;
            }
            std::printf("records hash %016llx\n", static_cast<unsigned long long>(h));
            std::printf("map hash %016llx\n", static_cast<unsigned long long>(MapHash(map, 1469598103934665603ull)));
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
