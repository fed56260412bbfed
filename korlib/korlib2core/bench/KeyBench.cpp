// Keys in the numbers a large tree holds: integer keys made and shown (the
// first text of an integer key is made on demand), copied, and the binary
// format's read and write of a vector and a map of many small entries, where
// the reader makes one key an entry and the writer asks each map key for its
// text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"

using namespace TELV;

namespace {

constexpr int kKeys = 1 << 20;
constexpr int kEntries = 1 << 18;

void IntegerKeysMadeAndShown(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t length = 0;
        for (int i = 0; i < kKeys; ++i) {
            const CValue_Key key(i);
            length += key.Length();
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kKeys);
}

void ShownKeysCopied(benchmark::State& state) {
    std::vector<CValue_Key> keys;
    keys.reserve(kKeys);
    for (int i = 0; i < kKeys; ++i) keys.emplace_back(i % 2 ? CValue_Key(i) : CValue_Key(std::to_string(i) + "x"));
    for (const CValue_Key& key : keys) benchmark::DoNotOptimize(key.ToString());
    for (auto _ : state) {
        std::vector<CValue_Key> copies(keys);
        benchmark::DoNotOptimize(copies.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kKeys);
}

// A map of integer keys and a vector, each of kEntries numbers.
std::unique_ptr<CValueMap> ManyEntries() {
    auto root = std::make_unique<CValueMap>();
    auto* byNumber = new CValueMap();
    auto* list = new CValueVector();
    for (int i = 0; i < kEntries; ++i) {
        byNumber->SetEntry(CValue_Key(i * 3), new CValueLong(i));
        list->PushBack(new CValueLong(i));
    }
    root->SetEntry("by number", byNumber);
    root->SetEntry("list", list);
    return root;
}

void BinaryReadOfManyEntries(benchmark::State& state) {
    auto root = ManyEntries();
    CBinarySerializer serializer;
    CBuffer buffer;
    serializer.Serialize(root.get(), buffer);
    for (auto _ : state) {
        CValue* value = nullptr;
        serializer.Deserialize(buffer.Ptr(), buffer.Size(), value);
        benchmark::DoNotOptimize(value);
        delete value;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kEntries);
}

// Each round writes a tree just read, whose integer keys have no text yet.
void BinaryWriteOfFreshKeys(benchmark::State& state) {
    auto root = ManyEntries();
    CBinarySerializer serializer;
    CBuffer buffer;
    serializer.Serialize(root.get(), buffer);
    CBuffer out;
    for (auto _ : state) {
        state.PauseTiming();
        CValue* value = nullptr;
        serializer.Deserialize(buffer.Ptr(), buffer.Size(), value);
        state.ResumeTiming();
        serializer.Serialize(value, out);
        benchmark::DoNotOptimize(out.Ptr());
        state.PauseTiming();
        delete value;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kEntries);
}

}  // namespace

BENCHMARK(IntegerKeysMadeAndShown)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ShownKeysCopied)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BinaryReadOfManyEntries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BinaryWriteOfFreshKeys)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
