// The "UnaryOps" complement of a 256^3 float volume that holds one NaN, one
// +inf and one -inf, single thread, output image included: without a stored
// range (one pass that finds the range of the finite voxels, then the
// complement) and with one (the complement alone); beside them the range
// pass alone and a memcpy of the volume, the memory floor of one pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "algpak_xelo/CUnaryOpsPlugin.h"
#include "BenchVolumes.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/XeloPluginRunner.h"
#include "Xelo/Utils/PointOperations.h"

namespace {

using namespace TELV;

constexpr std::int64_t c_n = 256;
// The cast comes first so that the whole product is 64-bit unsigned: 16,777,216 voxels.
constexpr std::uint64_t c_count = static_cast<std::uint64_t>(c_n) * c_n * c_n;

std::unique_ptr<CImage> Volume(bool stored) {
    // The division runs in double and is then narrowed, so h = 2^31 gives 0.5. The largest h
    // rounds up to 1.0f, which makes the range closed at both ends.
    auto image = xelobench::HashCube<float>(IMAGE_GREY_F, c_n, [](std::uint32_t h) {
        return static_cast<float>(static_cast<double>(h) / 4294967296.0);
    });
    float* p = reinterpret_cast<float*>(image->Buffer().Ptr());
    // The three indices, 5592405, 8388608 and 3355443, are distinct, so no special value
    // overwrites another.
    p[c_count / 3] = std::numeric_limits<float>::quiet_NaN();
    p[c_count / 2] = std::numeric_limits<float>::infinity();
    p[c_count / 5] = -std::numeric_limits<float>::infinity();
    // 0 and 1 bound the finite voxels only; the two infinities lie outside the stored range.
    if (stored)
        CZarnHeaderTools::SetMetaInfo(*image, CZarnHeaderTools::c_sMetaMinMax,
                                      CValueVector(new CValueDouble(0.0), new CValueDouble(1.0)));
    return image;
}

// Image and parameter are set before Test, and Update runs once ahead of the loop, so the timed
// part is GetData and the release of its output.
void Complement(benchmark::State& state, bool stored) {
    xelotest::CPluginRunner run(std::make_unique<Xelo::CUnaryOpsPlugin>());
    run.SetImage(Volume(stored), "volume");
    run.SetParameter("operation:string=Complement");
    if (!run.Test()) state.SkipWithError("the tool refuses the volume");
    run.Update();
    for (auto _ : state) {
        run.GetData();
        benchmark::DoNotOptimize(run.Output().Buffer().Ptr());
        run.ClearOutputs();
    }
    // Counts one read and one write of 4 bytes per voxel, 134,217,728 bytes per iteration. The
    // extra read of the range pass is not included, so both variants are rated on the same byte
    // count.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * c_count * 4));
}

void ComplementWithoutStoredRange(benchmark::State& state) { Complement(state, false); }
void ComplementWithStoredRange(benchmark::State& state) { Complement(state, true); }

void FiniteRangePass(benchmark::State& state) {
    auto image = Volume(false);
    Xelo::visitors::CAnalyzerMinMax<float> minmax;
    for (auto _ : state) {
        Xelo::CPointOperations::Analyse<float>(*image, minmax);
        benchmark::ClobberMemory();
    }
    // A value outside 0 to 1 here would show that an infinite voxel had entered the range.
    state.counters["lowest"] = static_cast<double>(minmax.m_min);
    state.counters["highest"] = static_cast<double>(minmax.m_max);
    // No factor 2 as in the other benchmarks, since this pass only reads the volume.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c_count * 4));
}

void MemcpyVolume(benchmark::State& state) {
    auto image = Volume(false);
    // The vector zero-fills its memory, so the destination pages are already touched before the
    // first timed copy.
    std::vector<float> copy(c_count);
    for (auto _ : state) {
        std::memcpy(copy.data(), image->Buffer().Ptr(), c_count * 4);
        // Makes the copied data count as observed; without it the compiler could drop a copy that
        // nothing reads.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * c_count * 4));
}

}  // namespace

BENCHMARK(ComplementWithoutStoredRange)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(ComplementWithStoredRange)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(FiniteRangePass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(MemcpyVolume)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

BENCHMARK_MAIN();
