// Writing an object-feature table: 10^5 objects of 12 scalar features (three
// of them nested) through the feature-table writer into memory.
#include "ZarnIo/CFeaturesToCsv.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>

namespace {

using namespace TELV;

// The whole table is built once before the loop, so the timing covers writing only, not the
// creation of the values.
void BM_SaveObjectFeatures(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    CValueMap features;
    char key[32];
    for (int i = 1; i <= objects; ++i) {
        auto* o = new CValueMap();
        o->SetEntry("object", new CValueLong(i));
        for (const char* f : {"volume", "surface", "mean breadth", "euler", "sphericity", "elongation", "flatness",
                              "max diameter"})
            o->SetEntry(f, new CValueDouble(i * 0.5));
        o->SetEntry("center/x", new CValueDouble(i));
        o->SetEntry("center/y", new CValueDouble(i + 1));
        o->SetEntry("center/z", new CValueDouble(i + 2));
        // Padding to six digits keeps the keys the same length up to 999999, so their text order
        // is also their numeric order.
        std::snprintf(key, sizeof key, "object %06d", i);
        features.SetEntry(CValue_Key(key, true, true), o);
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new stream for each iteration keeps the text from piling up, and bytes then holds the
        // length of one table.
        std::ostringstream out;
        CFeaturesToCsv::SaveObjectFeatures(out, features);
        bytes = out.str().size();
    }
    // kIsRate divides the total by the elapsed time, so the count has to cover all iterations.
    state.counters["objects/s"] = benchmark::Counter(static_cast<double>(objects) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
    // The length of the last table stands for each of them, since the features don't change
    // between iterations.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

}  // namespace

BENCHMARK(BM_SaveObjectFeatures)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
