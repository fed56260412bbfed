// Geodesic reconstruction by dilation (marker = image - 40, 6-neighbourhood)
// and hysteresis thresholding (the flood of the hysteresis tool) of a
// smoothed 8-bit noise volume,
// each beside its skimage peer on the same data in the same run.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Geodesic/HysteresisFlood.h"
#include "Xelo/Algorithm/Geodesic/Reconstruction.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperationTransformers.h"
#include "Xelo/Utils/PointOperations.h"

#include "telvtest/PeerBench.h"

namespace {

using telvbench::Load;

// Noise averaged along x, y and z (box of 5), so that grey regions span many voxels.
const std::vector<std::uint8_t>& Data(std::int64_t n) {
    static std::map<std::int64_t, std::vector<std::uint8_t>> cache;
    auto& v = cache[n];
    if (!v.empty()) return v;
    std::vector<float> a(static_cast<std::size_t>(n * n * n));
    std::mt19937 gen(33);
    for (auto& f : a) f = static_cast<float>(gen() & 255u);
    telvbench::BoxAverage(a, n, 2);
    v.resize(a.size());
    // Stretch the narrowed histogram back over the 8-bit range.
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float s = (a[i] - 128.0f) * 4.0f + 128.0f;
        v[i] = static_cast<std::uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
    }
    return v;
}

// Times the skimage peer on the data of the row's size.
void RunPeer(benchmark::State& state, const std::string& op, const std::string& extra) {
    const std::int64_t n = state.range(0);
    telvbench::TimePeer(state, [&] {
        return telvbench::RunPeerOnVolume("xelogeobench", XELO_BENCH_DIR "/geodesic_peers.py", op, Data(n), n, extra);
    });
}

void BM_ReconstructionByDilation(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const TELV::CSize size(n, n, n);
    TELV::CImage mask(TELV::IMAGE_GREY_8, size), marker(TELV::IMAGE_GREY_8, size), out(TELV::IMAGE_GREY_8, size);
    Load(mask, Data(n));
    Xelo::visitors::COperationSubValue<std::uint8_t> minus(40);
    Xelo::CPointOperations::Transform<std::uint8_t, std::uint8_t>(marker, mask, minus);
    for (auto _ : state)
        Xelo::CReconstructionByDilatation<Xelo::CNeighborhood3dDiffN6>::DoReconstruction<std::uint8_t>(out, marker,
                                                                                                       mask);
}
void BM_SkimageReconstructionByDilation(benchmark::State& state) { RunPeer(state, "recdil", "40"); }

void BM_Hysteresis(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const TELV::CSize size(n, n, n);
    TELV::CImage in(TELV::IMAGE_GREY_8, size), out(TELV::IMAGE_BINARY_FG, size);
    Load(in, Data(n));
    const auto low = [](std::uint8_t v) { return v >= 150; };
    const auto high = [](std::uint8_t v) { return v >= 200; };
    for (auto _ : state) Xelo::HysteresisFlood<Xelo::CNeighborhood3dDiffN6, std::uint8_t>(out, in, low, high);
}
void BM_SkimageHysteresis(benchmark::State& state) { RunPeer(state, "hysteresis", "150 200"); }

}  // namespace

BENCHMARK(BM_ReconstructionByDilation)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkimageReconstructionByDilation)->Arg(128)->Arg(256)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hysteresis)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkimageHysteresis)->Arg(128)->Arg(256)->Arg(512)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
