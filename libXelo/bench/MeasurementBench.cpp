// The label measurements beside their peers on the same data in the same
// run, ours and the peer alternating: labeling-data extraction of 512^3
// labels (scipy find_objects + bincount), object features of the same labels
// (skimage regionprops_table with area, bbox, centroid, euler_number) as the
// value map of the entry point and as the all-objects record alone,
// tortuosity of 128^3 pores along x (scipy dijkstra, graph building not
// counted) and co-occurrence matrices of 256^3 bytes in 13 directions (numpy
// bincount) and of 2048^2 bytes in 4 directions (skimage graycomatrix).
// Each row reports our median time and the peer's, and the ratios peer / ours
// of the runs as min, median and max.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Algorithm/Labeling/LabelingData.h"
#include "Xelo/Algorithm/Measurement/GeometricTortuosity.h"
#include "Xelo/Algorithm/Measurement/ObjectFeatures.h"
#include "Xelo/Utils/Cooccurrence.h"

#include "telvtest/PeerBench.h"

namespace {

// With three runs the median is a real middle sample, since Median returns one element and
// averages nothing. Each run starts the peer anew, so raising this lengthens every row on both
// sides.
constexpr int c_nRuns = 3;

// Blocks of 16^3 voxels, shifted along x by 0..5 per row, one label each
// (32768 labels at 512^3), with a background voxel at every block start.
std::vector<std::uint16_t> Blocks(std::int64_t n) {
    // The generator seed is fixed, so the three label rows of the same size work on identical
    // volumes and their times can be compared with each other.
    std::vector<std::uint16_t> v(static_cast<std::size_t>(n * n * n));
    std::mt19937 gen(61);
    const std::int64_t per = n / 16;
    for (std::int64_t z = 0; z < n; ++z)
        for (std::int64_t y = 0; y < n; ++y) {
            // One shift is drawn per (y, z) row, so neighbouring rows of a block are offset
            // against each other and the object surfaces are ragged along x.
            const std::int64_t s = gen() % 6;
            for (std::int64_t x = 0; x < n; ++x) {
                // The shift can push x + s past the last block: at n = 512, x = 511 and s = 5 give
                // 516 / 16 = 32, which is cut to 31. The last block of a row takes those voxels
                // instead of a label of the next row.
                const std::int64_t bx = std::min((x + s) / 16, per - 1);
                // Labels start at 1 and run along x, then y, then z. At n = 512 (per = 32), x = 20
                // and s = 3 give bx = 1, so the first row holds label 2 there. The largest label
                // is per^3 = 32768; the cast to 16 bits limits per to 40, that is n = 640.
                v[static_cast<std::size_t>((z * n + y) * n + x)] =
                    (x + s) % 16 == 0 ? 0 : static_cast<std::uint16_t>(1 + bx + per * (y / 16) + per * per * (z / 16));
            }
        }
    return v;
}

// Smoothed noise stretched to the bytes (x fastest), n^dim values.
std::vector<std::uint8_t> Smooth(std::int64_t n, int dim, unsigned seed) {
    std::vector<float> a(static_cast<std::size_t>(dim == 3 ? n * n * n : n * n));
    std::mt19937 gen(seed);
    // The low ten bits are scaled to 0..1, so the noise has 1024 levels before it is smoothed.
    for (auto& f : a) f = static_cast<float>(gen() & 1023u) / 1023.0f;
    if (dim == 3) {
        telvbench::BoxAverage(a, n, 1);
    } else {
        // Each pass writes into a second buffer because a voxel's neighbours must still hold their
        // unsmoothed values when they are read. Pass 0 averages along x and pass 1 along y, which
        // together make a 3 x 3 box.
        std::vector<float> b(a.size());
        for (int pass = 0; pass < 2; ++pass)
            for (std::int64_t y = 0; y < n; ++y)
                for (std::int64_t x = 0; x < n; ++x) {
                    float s = 0;
                    int k = 0;
                    for (int d = -1; d <= 1; ++d) {
                        const std::int64_t q = (pass == 0 ? x : y) + d;
                        // The window is cut at the border and k counts what is left, so an edge
                        // pixel is the mean of two values and is not darkened by missing ones.
                        if (q < 0 || q >= n) continue;
                        s += a[static_cast<std::size_t>(pass == 0 ? y * n + q : q * n + x)];
                        ++k;
                    }
                    b[static_cast<std::size_t>(y * n + x)] = s / static_cast<float>(k);
                }
        // After the swap the second pass reads the result of the first, and after the second pass
        // the final values are in a.
        a.swap(b);
    }
    const auto [lo, hi] = std::minmax_element(a.begin(), a.end());
    std::vector<std::uint8_t> v(a.size());
    // The minimum maps to 0 and the cast truncates: a value halfway between the extremes gives
    // 127.5 and is stored as 127.
    for (std::size_t i = 0; i < a.size(); ++i) v[i] = static_cast<std::uint8_t>(255.0f * (a[i] - *lo) / (*hi - *lo));
    return v;
}

template <class T>
std::string WriteRaw(const std::vector<T>& v) {
    // mkdtemp replaces the X characters in place, so the string has to be writable. An empty path
    // is returned when the folder cannot be made.
    std::string dir = "/tmp/xelomeasurebench-XXXXXX";
    if (!mkdtemp(dir.data())) return {};
    const std::string path = dir + "/data.raw";
    // The stream is a temporary that is closed at the end of this statement, so the data is
    // flushed before the path is handed to another process. The file has no header; the peer gets
    // the sizes as arguments.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
    return path;
}

void Remove(const std::string& path) {
    // The file goes first because rmdir removes only an empty folder. The folder is the path up to
    // its last slash, as WriteRaw built it.
    std::remove(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
}

// The peer's seconds and check number, or nothing.
std::vector<double> Peer(const std::string& op, const std::string& path, std::int64_t x, std::int64_t y, std::int64_t z) {
    // The command is asked for two numbers, matching the p[0] and p[1] that Alternate reads.
    return telvbench::RunCommand(telvbench::PythonCommand(telvtest::ShellLine({XELO_BENCH_DIR "/measurement_peers.py", op, path}) +
                                                          " " + std::to_string(x) + " " + std::to_string(y) + " " +
                                                          std::to_string(z)),
                                 2);
}

// Takes a copy, so sorting does not disturb the caller's run order. The input must not be empty;
// for an even count the upper of the two middle values is returned.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Ours and the peer in turn, c_nRuns times; counters in milliseconds and ratios.
void Alternate(benchmark::State& state, const std::function<double()>& ours, const std::function<std::vector<double>()>& peer,
               double scale = 1.0) {
    // The rows are registered with one iteration, so repetition comes from the inner loop and the
    // library sees a single manual time.
    for (auto _ : state) {
        std::vector<double> a, b, ratio;
        for (int i = 0; i < c_nRuns; ++i) {
            // Ours runs before the peer in each pair, so results captured by the callers are
            // filled even when the peer turns out to be missing.
            a.push_back(ours());
            const std::vector<double> p = peer();
            if (p.empty()) {
                // Returning here leads back to the caller, which still deletes its temporary file.
                state.SkipWithError("python with numpy, scipy and scikit-image is needed");
                return;
            }
            b.push_back(p[0] * scale);
            state.counters["peer_check"] = p[1];
            // Peer over ours, so above 1 means ours is faster: 0.2 s against 0.5 s gives 2.5.
            ratio.push_back(b.back() / a.back());
        }
        state.SetIterationTime(Median(a));
        state.counters["ours_ms"] = 1e3 * Median(a);
        state.counters["peer_ms"] = 1e3 * Median(b);
        state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
        // This is the median of the paired ratios, not the ratio of the two medians. Ours 1, 2, 4
        // against 4, 2, 4 gives ratios 4, 1, 1 with median 1, while the medians 2 and 4 would give
        // 2.
        state.counters["ratio_median"] = Median(ratio);
        state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
    }
}

double Seconds(const std::function<void()>& f) {
    // The steady clock cannot be set back during a run, so the difference is never negative.
    const auto t = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::unique_ptr<TELV::CImage> LabelImage(std::int64_t n, const std::vector<std::uint16_t>& v) {
    auto im = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_16, TELV::CSize(n, n, n));
    // A flat copy that ignores the strides: it relies on the image storing its rows and slices
    // without padding, x fastest.
    std::copy(v.begin(), v.end(), reinterpret_cast<std::uint16_t*>(im->Buffer().Ptr()));
    // The count includes the background label 0, so 32768 objects are stored as 32769. Adding 1u
    // widens the sum beyond 16 bits before it could wrap.
    TELV::CZarnHeaderTools::SetNumberOfLabels(*im, *std::max_element(v.begin(), v.end()) + 1u);
    return im;
}

void BM_Extraction(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const std::vector<std::uint16_t> v = Blocks(n);
    auto im = LabelImage(n, v);
    const std::string path = WriteRaw(v);
    // Declared outside the timed call, so later runs extract into the same object and the label
    // count can be read after the last one.
    Xelo::StLabelingData d;
    Alternate(state, [&] { return Seconds([&] { Xelo::CExtractorLabelData::Extract(*im, d); }); },
              [&] { return Peer("extract", path, n, n, n); });
    state.counters["labels"] = d.uNoOfLabels;
    Remove(path);
}

void BM_ObjectFeatures(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const std::vector<std::uint16_t> v = Blocks(n);
    auto im = LabelImage(n, v);
    const std::string path = WriteRaw(v);
    TELV::CValueMap map;
    Alternate(state, [&] { return Seconds([&] { Xelo::CObjectFeatures::Calculate(*im, map, false, false, 3); }); },
              [&] { return Peer("regionprops", path, n, n, n); });
    state.counters["objects"] = map.Entry(TELV::CValue_Key("Object Features/no. of objects"), true)->Long();
    Remove(path);
}

// The measurement alone: labeling data and the all-objects record, without
// its conversion into a value map.
void BM_ObjectFeaturesRecords(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const std::vector<std::uint16_t> v = Blocks(n);
    auto im = LabelImage(n, v);
    const std::string path = WriteRaw(v);
    std::uint64_t objects = 0;
    Alternate(state,
              [&] {
                  return Seconds([&] {
                      // Unlike in BM_Extraction, the labeling data is built and destroyed within
                      // the timed call, so its allocation counts in each run.
                      Xelo::StLabelingData labels;
                      Xelo::CExtractorLabelData::Extract(*im, labels);
                      // The record is sized from the extracted labels, so the extraction has to
                      // come first.
                      Xelo::StAllObjectFeaturesData3d all(labels.uNoOfLabels, labels.uMaxLabel);
                      Xelo::CObjectFeaturesCalculator(*im, false, false, 3).Calculate(labels, all);
                      // The count is copied out because the record ends with the timed call.
                      objects = all.uNoOfObjects;
                  });
              },
              [&] { return Peer("regionprops", path, n, n, n); });
    state.counters["objects"] = static_cast<double>(objects);
    Remove(path);
}

void BM_Tortuosity(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    std::vector<std::uint8_t> v = Smooth(n, 3, 201);
    // The threshold is applied before both the image and the file are filled, so the two sides see
    // the same mask: 110 becomes 0 and 111 becomes 1.
    for (auto& b : v) b = b > 110 ? 1 : 0;
    auto im = std::make_unique<TELV::CImage>(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n));
    telvbench::Load(*im, v);
    const std::string path = WriteRaw(v);
    TELV::CValueMap map;
    // Three axes in one call: a third of it per axis.
    Alternate(state,
              [&] { return Seconds([&] { Xelo::CGeometricTortuosity().CGetTortuosityData(*im, Xelo::CTriple<int>(3, 4, 5), map); }) / 3; },
              [&] { return Peer("tortuosity", path, n, n, n); });
    Remove(path);
}

void BM_Cooccurrence3d(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const std::vector<std::uint8_t> v = Smooth(n, 3, 202);
    auto im = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_8, TELV::CSize(n, n, n));
    telvbench::Load(*im, v);
    const std::string path = WriteRaw(v);
    Alternate(state,
              [&] {
                  return Seconds([&] {
                      for (const auto& d : Xelo::CCooccurrence::c_Directions) {
                          // A 256 x 256 matrix has one cell for each pair of byte values. A fresh
                          // one is made per direction, and its allocation is part of our time.
                          TELV::CImage matrix(TELV::IMAGE_GREY_32, TELV::CSize(1, 256, 256));
                          const Xelo::CTriple<std::int32_t> t(d[0], d[1], d[2]);
                          Xelo::CCooccurrence(matrix, *im, &t, false);
                      }
                  });
              },
              [&] { return Peer("glcm3d", path, n, n, n); });
    Remove(path);
}

void BM_Cooccurrence2d(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const std::vector<std::uint8_t> v = Smooth(n, 2, 203);
    auto im = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_8, TELV::CSize(n, n));
    std::copy(v.begin(), v.end(), im->Buffer().Ptr());
    const std::string path = WriteRaw(v);
    Alternate(state,
              [&] {
                  return Seconds([&] {
                      for (int a = 0; a < 4; ++a) {
                          // Only the first four entries of the direction table are used, so
                          // reordering that table would change what this row measures.
                          const auto& d = Xelo::CCooccurrence::c_Directions[a];
                          TELV::CImage matrix(TELV::IMAGE_GREY_32, TELV::CSize(1, 256, 256));
                          const Xelo::CTriple<std::int32_t> t(d[0], d[1], d[2]);
                          Xelo::CCooccurrence(matrix, *im, &t, false);
                      }
                  });
              },
              [&] { return Peer("glcm2d", path, n, n, 1); });
    Remove(path);
}

}  // namespace

// At 512 the 16-bit labels take 256 MiB in the vector, and as much again in the image and in the
// temporary file.
BENCHMARK(BM_Extraction)->Arg(512)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectFeatures)->Arg(512)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectFeaturesRecords)->Arg(512)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tortuosity)->Arg(128)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cooccurrence3d)->Arg(256)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cooccurrence2d)->Arg(2048)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
