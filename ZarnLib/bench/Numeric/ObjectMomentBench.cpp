// The per-label moments of a 256^3 label image: blocks of 16^3 voxels (4096
// labels) shifted along x by 0..5 per row, with a background voxel at every
// block start; every labelled voxel fed with its coordinates, then all labels
// computed. One thread.
//   bench_ZarnNumeric_ObjectMomentBench --benchmark_repetitions=1
#include "ZarnNumeric/CObjectMoment.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstdint>
#include <iostream>
#include <random>
#include <sstream>
#include <vector>

namespace {

constexpr std::int64_t kSide = 256, kBlock = 16, kPer = kSide / kBlock;

const std::vector<std::uint16_t>& Labels() {
    static std::vector<std::uint16_t> labels;
    if (labels.empty()) {
        labels.resize(static_cast<std::size_t>(kSide * kSide * kSide));
        std::mt19937 gen(61);
        std::size_t i = 0;
        for (std::int64_t z = 0; z < kSide; ++z)
            for (std::int64_t y = 0; y < kSide; ++y) {
                const std::int64_t s = gen() % 6;
                for (std::int64_t x = 0; x < kSide; ++x, ++i) {
                    const std::int64_t bx = std::min((x + s) / kBlock, kPer - 1);
                    labels[i] = (x + s) % kBlock == 0
                                    ? 0
                                    : static_cast<std::uint16_t>(1 + bx + kPer * (y / kBlock) + kPer * kPer * (z / kBlock));
                }
            }
    }
    return labels;
}

void BM_ObjectMoment256(benchmark::State& state) {
    const auto& labels = Labels();
    std::ostringstream sink;  // the deprecated computation's warnings
    for (auto _ : state) {
        TELV::CObjectMoment moments(kPer * kPer * kPer + 1, 3);
        std::size_t i = 0;
        for (std::int64_t z = 0; z < kSide; ++z)
            for (std::int64_t y = 0; y < kSide; ++y)
                for (std::int64_t x = 0; x < kSide; ++x, ++i)
                    if (labels[i] != 0) moments(labels[i], double(x), double(y), double(z));
        std::streambuf* old = std::cerr.rdbuf(sink.rdbuf());
        moments.Compute();
        std::cerr.rdbuf(old);
        sink.str({});
        benchmark::DoNotOptimize(moments.getNormM200(1));
    }
}
BENCHMARK(BM_ObjectMoment256)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
