// Field features of a binary volume beside skimage.measure.euler_number
// (26-connectivity) on the same data in the same run, and the subfield
// features of the same volume in 4096 boxes beside the field features of the
// whole volume.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Measurement/FieldFeatures.h"
#include "Xelo/Algorithm/Measurement/SubfieldFeatures.h"

#include "telvtest/PeerBench.h"

namespace {

// Half foreground in blobs of a few voxels with noisy borders.
const std::vector<std::uint8_t>& Binary(std::int64_t n) {
    static std::map<std::int64_t, std::vector<std::uint8_t>> cache;
    auto& v = cache[n];
    if (!v.empty()) return v;
    std::vector<float> a(static_cast<std::size_t>(n * n * n));
    std::mt19937 gen(60);
    for (auto& f : a) f = static_cast<float>(gen() & 1023u) / 1023.0f;
    telvbench::BoxAverage(a, n, 1);
    v.resize(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) v[i] = a[i] > 0.5f ? 1 : 0;
    return v;
}

std::unique_ptr<TELV::CImage> Volume(std::int64_t n) {
    auto im = std::make_unique<TELV::CImage>(TELV::IMAGE_BINARY_FG, TELV::CSize(n, n, n));
    telvbench::Load(*im, Binary(n));
    return im;
}

void BM_FieldFeatures(benchmark::State& state) {
    auto im = Volume(state.range(0));
    auto record = std::make_unique<Xelo::StFieldFeaturesData3d>();
    for (auto _ : state) Xelo::CFieldFeaturesCalculator(*im, 9).Calculate(*record);
    state.counters["euler26"] = record->dEulerNumber;
}

void BM_SkimageEuler26(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    telvbench::TimePeer(
        state, [&] { return telvbench::RunPeerOnVolume("xelofieldbench", XELO_BENCH_DIR "/field_features_peers.py", "euler26", Binary(n), n, "", 2); },
        [&](const std::vector<double>& numbers) { state.counters["euler26"] = numbers[1]; });
}

// Boxes of n/16 along each axis: 4096 subfields, whose record holds about
// 90 MB of small maps at 512^3. The timed calls follow one untimed call, so
// that the record's memory comes from memory the process already holds, as
// for every call but the first in a session.
void BM_SubfieldFeatures4096(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto im = Volume(n);
    for (auto _ : state) Xelo::CSubfieldFeatures(n / 16, n / 16).Calculate(*im, 3);
}

// The same on a fresh image, once, without the untimed call before: the
// record's memory is touched for the first time (on a virtual machine whose
// page faults are slow this costs more than the measuring itself).
void BM_SubfieldFeatures4096FirstCall(benchmark::State& state) { BM_SubfieldFeatures4096(state); }

}  // namespace

BENCHMARK(BM_FieldFeatures)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkimageEuler26)->Arg(256)->Arg(512)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubfieldFeatures4096FirstCall)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubfieldFeatures4096)->Arg(256)->Arg(512)->MinWarmUpTime(1e-3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
