// The object-feature table to a CSV file beside pandas' DataFrame.to_csv of
// the same table, ours and the peer alternating in one run: the object
// features of 3-D labels (blocks of 16^3 voxels shifted along x by 0..5 per
// row, 512, 4096 and 32768 labels at 128^3, 256^3 and 512^3) written by the
// feature-table writer into a file (opening, writing and closing timed);
// pandas reads the object rows of that file beforehand (not timed) and writes
// them with to_csv(sep=';', index=False). Each row reports our median and
// the peer's and the ratios ours / peer of the pairs as min, median and max.
// The peak memory of one side alone:
//   XELO_CSV_ONLY=512 /usr/bin/time -f %M bench_Xelo_ObjectFeaturesCsvBench
//   /usr/bin/time -f %M python3 csv_peers.py to_csv <file> <rows>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "Xelo/Algorithm/Measurement/ObjectFeatures.h"
#include "Xelo/Io/FeaturesToCsv.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PeerBench.h"

namespace {

constexpr int c_nPairs = 5;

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

// The "Object Features" map of the blocks.
std::unique_ptr<TELV::CValueMap> Features(std::int64_t n) {
    auto im = Blocks(n);
    TELV::CValueMap map;
    Xelo::CObjectFeatures::Calculate(*im, map, false, false, 3);
    return std::unique_ptr<TELV::CValueMap>(
        static_cast<TELV::CValueMap*>(map.Entry(TELV::CValue_Key("Object Features"), true)->Map()->Clone(TELV::CValue::TF_REFERENCE)));
}

double Write(const TELV::CValueMap& features, const std::string& path) {
    const auto t = std::chrono::steady_clock::now();
    {
        std::ofstream file(path);
        Xelo::CFeaturesToCsv::SaveObjectFeatures(file, features);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::vector<double> Peer(const std::string& path, std::size_t rows) {
    return telvbench::RunCommand(
        telvbench::PythonCommand(XELO_BENCH_DIR "/csv_peers.py to_csv " + path + " " + std::to_string(rows)), 2);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void ObjectTable(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const auto features = Features(n);
    std::string path = "/tmp/xelocsv-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    std::size_t rows = 0;
    for (auto it = features->begin(); it != features->end(); ++it)
        if (std::string(it.Key().ToString()).rfind("object ", 0) == 0) ++rows;
    for (auto _ : state) {
        std::vector<double> a, b, ratio;
        for (int i = 0; i < c_nPairs; ++i) {
            a.push_back(Write(*features, path));
            const std::vector<double> p = Peer(path, rows);
            if (p.empty()) {
                state.SkipWithError("python with pandas is needed");
                break;
            }
            b.push_back(p[0]);
            ratio.push_back(a.back() / b.back());
        }
        if (ratio.empty()) break;
        state.SetIterationTime(Median(a));
        state.counters["ours_ms"] = 1e3 * Median(a);
        state.counters["peer_ms"] = 1e3 * Median(b);
        state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
        state.counters["ratio_median"] = Median(ratio);
        state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
    }
    state.counters["rows"] = static_cast<double>(rows);
    std::remove(path.c_str());
}

}  // namespace

BENCHMARK(ObjectTable)->Arg(128)->Arg(256)->Arg(512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    // One write at the given size alone (into XELO_CSV_FILE, default
    // /tmp/xelo-objects.csv), for the peak memory and for the peer's input.
    if (const char* only = std::getenv("XELO_CSV_ONLY")) {
        const auto features = Features(std::atoll(only));
        const char* file = std::getenv("XELO_CSV_FILE");
        const char* repeat = std::getenv("XELO_CSV_REPEAT");
        for (int i = 0, n = repeat ? std::atoi(repeat) : 1; i < n; ++i) {
            const double s = Write(*features, file && *file ? file : "/tmp/xelo-objects.csv");
            std::printf("%.6f s\n", s);
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
