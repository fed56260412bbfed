// The object-feature table to a CSV file beside pandas' DataFrame.to_csv of
// the same table, ours and the peer alternating in one run: the object
// features of 3-D labels (blocks of 16^3 voxels shifted along x by 0..5 per
// row, 512, 4096 and 32768 labels at 128^3, 256^3 and 512^3) written by the
// feature-table writer into a file (opening, writing and closing timed);
// pandas reads the object rows of that file beforehand (not timed) and writes
// them with to_csv(sep=';', index=False). Each row reports our median and
// the peer's and the ratios ours / peer of the pairs as min, median and max.
// The peak memory of one side alone, both starting from the stored table
// (ours from the feature map saved as a value tree, the peer from its CSV,
// written by the first line) and writing it once; each prints the seconds
// of the write and its peak (XELO_CSV_RISE=1 and CSV_PEER_RISE=1: also the
// rise of its memory during the write; to_csv_same instead of to_csv writes
// our bytes and says whether they are):
//   XELO_CSV_STORE=512 XELO_CSV_TABLE=<tree> XELO_CSV_FILE=<file> bench_Xelo_ObjectFeaturesCsvBench
//   XELO_CSV_TABLE=<tree> XELO_CSV_FILE=<out> /usr/bin/time -f %M bench_Xelo_ObjectFeaturesCsvBench
//   /usr/bin/time -f %M python3 csv_peers.py to_csv <file> <rows>
// (XELO_CSV_ONLY=512 instead makes the table in the process: its peak holds
// the label image and the feature measurement too.)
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
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PeakMemory.h"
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
        telvbench::PythonCommand(telvtest::ShellLine({XELO_BENCH_DIR "/csv_peers.py", "to_csv", path}) + " " +
                                 std::to_string(rows)), 2);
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
    const char* file = std::getenv("XELO_CSV_FILE");
    const std::string csv = file && *file ? file : "/tmp/xelo-objects.csv";
    const char* table = std::getenv("XELO_CSV_TABLE");
    // The stored table of one size: the feature map as a value tree (binary)
    // into XELO_CSV_TABLE and as CSV into XELO_CSV_FILE, the peer's input.
    if (const char* store = std::getenv("XELO_CSV_STORE")) {
        if (!table || !*table) return 2;
        const auto features = Features(std::atoll(store));
        TELV::SerializeFile(new TELV::CBinarySerializer(), features.get(), table, true);
        Write(*features, csv);
        return 0;
    }
    // The stored table read and written into XELO_CSV_FILE: the process of
    // the peak-memory line, which holds what the peer's holds, the table read
    // from a file and its writing. Prints the seconds of the write and the
    // process's peak resident memory in bytes; with XELO_CSV_RISE set, the
    // peak is reset before the write and a third line gives the rise of the
    // resident memory during the write over what the process held before it
    // (the reset also hides the earlier peak from /usr/bin/time).
    if (table && *table) {
        const std::unique_ptr<TELV::CValue> features(TELV::DeserializeFile(new TELV::CBinarySerializer(), table, true));
        if (!features || !features->Map()) return 2;
        const double peak = telvbench::PeakBytes();
        const bool rise = std::getenv("XELO_CSV_RISE") != nullptr;
        if (rise) std::ofstream("/proc/self/clear_refs") << "5";
        const double before = telvtest::StatusBytes("VmRSS");
        const double seconds = Write(*features->Map(), csv);
        std::printf("%.6f\n%.0f\n", seconds, std::max(peak, telvbench::PeakBytes()));
        if (rise) std::printf("%.0f\n", telvtest::StatusBytes("VmHWM") - before);
        return 0;
    }
    // One write at the given size alone, the table made in this process
    // (its peak holds the labels and the feature measurement too).
    if (const char* only = std::getenv("XELO_CSV_ONLY")) {
        const auto features = Features(std::atoll(only));
        const char* repeat = std::getenv("XELO_CSV_REPEAT");
        for (int i = 0, n = repeat ? std::atoi(repeat) : 1; i < n; ++i) {
            const double s = Write(*features, csv);
            std::printf("%.6f s\n", s);
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
