// The object-size filter (filter and renumber) on a 512^3 32-bit label image
// with about 10^5 objects, against numpy's keep mask and scikit-image's
// relabel_sequential on the same data in the same run. The object features are
// made from the labels directly (voxel counts, bounding boxes), so that only
// the filter is timed. Counters: the ratios peer / ours (min, median, max).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "algpak_objectmeasures/ObjectSizeAlgorithm.h"
#include "korlib2core/System/HugePages.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PeerBench.h"

namespace {

using namespace TELV;

// Builds the feature entries that the filter's constructor requires, one map for each label that
// occurs. The loop includes maximum itself, so counts needs maximum + 1 elements; counts[0] is not
// read.
void AddFeatures(CImage& image, std::uint32_t maximum, const std::vector<std::uint32_t>& counts) {
    CValueMap map;
    map.SetEntry(CValue_Key("maximum label", true, true), new CValueLong(std::int32_t(maximum)));
    for (std::uint32_t l = 1; l <= maximum; ++l) {
        if (counts[l] == 0) continue;
        auto* o = new CValueMap();
        o->SetEntry(CValue_Key("no. of voxels", true, true), new CValueLong(std::int32_t(counts[l])));
        o->SetEntry(CValue_Key("on border", true, true), new CValueBool(false));
        o->SetEntry(CValue_Key("shape factor 1", true, true), new CValueDouble(0.5));
        // With offset 1 and size 1 no box reaches an image face once the edge is longer than 2
        // pixels, so these objects leave the minus-sampling bounds open.
        for (const char* a : {"x", "y", "z"}) {
            o->SetEntry(CValue_Path((std::string("center/") + a).c_str()), new CValueDouble(1.0));
            o->SetEntry(CValue_Path((std::string("offset/") + a).c_str()), new CValueLong(1));
            o->SetEntry(CValue_Path((std::string("size/") + a).c_str()), new CValueLong(1));
        }
        char key[32];
        // The filter reads the number after the seven-character prefix, so the zero padding sets
        // only the key order. Even a ten-digit label needs just 18 of the 32 bytes.
        std::snprintf(key, sizeof key, "object %06u", l);
        map.SetEntry(CValue_Key(key, true, true), o);
    }
    CZarnHeaderTools::SetFeatures(image, "Object Features", map);
}

void ObjectSizeAgainstNumpy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int block = 11;
    // Rounds up, so that a cut block at the far edge gets its own label. For n = 512 this gives
    // 522 / 11 = 47 blocks per axis and 47^3 = 103823 labels.
    const int per = (n + block - 1) / block;
    const std::uint32_t labels = std::uint32_t(per) * per * per;
    std::vector<std::uint32_t> permutation(labels);
    std::iota(permutation.begin(), permutation.end(), 1u);
    // The fixed seed repeats the same permutation, while the shuffle keeps neighbouring blocks
    // from having consecutive labels.
    std::shuffle(permutation.begin(), permutation.end(), std::mt19937(9));
    CImage image(IMAGE_GREY_32, CSize(n, n, n));
    auto* p = reinterpret_cast<std::uint32_t*>(image.Buffer().Ptr());
    std::vector<std::uint32_t> counts(labels + 1, 0);
    std::size_t i = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x, ++i) {
                const std::uint32_t l = permutation[(x / block) + per * ((y / block) + per * (z / block))];
                p[i] = l;
                ++counts[l];
            }
    AddFeatures(image, labels, counts);
    // The lower limit is a full block, 11^3 = 1331 voxels. For n = 512 the last block of an axis
    // is only 512 - 46 * 11 = 6 pixels wide, so just 46^3 = 97336 blocks reach the limit.
    const std::uint32_t lo = block * block * block, hi = 4294967295u;
    std::string dir = "/tmp/object-size-bench-XXXXXX";
    // mkdtemp replaces the X characters in place, so the raw file's name can be formed only
    // afterwards.
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string raw = dir + "/l.raw";
    // The temporary stream is closed at the end of this statement, so the data is written out
    // before the peer script opens the file. Here i equals n^3, with four bytes per label.
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(p), std::streamsize(i * 4));
    const std::string command = telvbench::PythonCommand(telvtest::ShellLine({BENCH_DIR "/object_size_peers.py", raw}) +
                                                         " " + std::to_string(n) + " " + std::to_string(n) + " " +
                                                         std::to_string(n) + " " + std::to_string(lo) + " " +
                                                         std::to_string(hi));
    zarn::StObjectSizeParameters limits;
    limits.MinVolume = lo;
    std::vector<double> ratios;
    std::uint32_t kept = 0;
    for (auto _ : state) {
        // The output as the tool makes it: a fresh buffer backed by huge
        // pages where the system offers them.
        CImage out(IMAGE_GREY_32, image.Size());
        AdviseHugePages(out.Buffer().Ptr(), out.Buffer().Size());
        // Allocating the output and advising on its pages stay outside the measured time; reading
        // the features counts as part of it.
        const auto start = std::chrono::steady_clock::now();
        zarn::CObjectSizeAlgotithm filter(image, limits);
        const auto built = std::chrono::steady_clock::now();
        filter.FilterLabels(image, out);
        const auto filtered = std::chrono::steady_clock::now();
        kept = filter.RenumberLabels(out);
        const auto end = std::chrono::steady_clock::now();
        const double ours = std::chrono::duration<double>(end - start).count();
        // These three counters are overwritten in each iteration, so the report shows the last
        // one. Only the ratios are collected over all iterations.
        state.counters["read_features_s"] = std::chrono::duration<double>(built - start).count();
        state.counters["filter_s"] = std::chrono::duration<double>(filtered - built).count();
        state.counters["renumber_s"] = std::chrono::duration<double>(end - filtered).count();
        state.SetIterationTime(ours);
        const std::vector<double> r = telvbench::RunCommand(command, 2);
        const double peer = r.empty() ? -1 : r[0], peerKept = r.empty() ? -1 : r[1];
        // A ratio counts only if both sides kept the same number of objects. An empty reply turns
        // into -1 and ends the run as well.
        if (peer < 0 || std::uint32_t(peerKept) != kept) {
            state.SkipWithError("python with numpy and scikit-image is needed (or the kept counts differ)");
            break;
        }
        ratios.push_back(peer / ours);
    }
    // Also reached after the break above. The file goes first, because rmdir removes only an empty
    // folder.
    std::remove(raw.c_str());
    rmdir(dir.c_str());
    if (ratios.empty()) return;
    state.counters["objects"] = labels;
    state.counters["kept"] = kept;
    telvbench::SetRatioCounters(state, ratios);
}

}  // namespace

// Manual time makes the benchmark use the value given to SetIterationTime, which leaves out the
// peer's run inside the loop.
BENCHMARK(ObjectSizeAgainstNumpy)->Arg(512)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
