// Throughput of the binary value format on a 100 MB pointer value (write into
// a buffer, read back into an owning pointer value), and of the XML format,
// whose binary elements carry the same payload as Base64 text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CXmlSerializer2.h"

using namespace TELV;

namespace {

// 100 MiB, or 26,214,400 floats. Both size constants are multiples of sizeof(float), so the
// vectors hold exactly the number of bytes that the throughput figures report.
constexpr std::size_t kBinaryBytes = 100u << 20;
// Smaller than the binary size because Base64 turns 3 bytes into 4 characters: 16 MiB of floats
// become more than 21 MiB of text.
constexpr std::size_t kXmlBytes = 16u << 20;

// A document map holding a float volume of the given size without owning it.
std::unique_ptr<CValueMap> Document(std::vector<float>& data) {
    // Values run from 0 to 1023 in steps of 0.25 and repeat after 4093 floats. Each is exactly
    // representable as a float.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i % 4093) * 0.25f;
    auto map = std::make_unique<CValueMap>();
    // The pointer value refers to the vector's memory, so the vector must outlive the map and must
    // not be resized meanwhile. The benchmarks declare data before map, which destroys the map
    // first.
    map->SetEntry("content", new CValuePointer<float>(data.data(), data.size()));
    map->SetEntry("label", new CValueLong(7));
    return map;
}

void BinarySerialize(benchmark::State& state) {
    std::vector<float> data(kBinaryBytes / sizeof(float));
    auto map = Document(data);
    CBinarySerializer serializer;
    CBuffer buffer;
    for (auto _ : state) {
        serializer.Serialize(map.get(), buffer);
        benchmark::DoNotOptimize(buffer.Ptr());
    }
    // The product is formed in 64 bits, since 21 iterations of 100 MiB already exceed a signed
    // 32-bit integer. It counts float payload only, not the format's own overhead.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBinaryBytes));
}

void BinaryDeserialize(benchmark::State& state) {
    std::vector<float> data(kBinaryBytes / sizeof(float));
    auto map = Document(data);
    CBinarySerializer serializer;
    CBuffer buffer;
    // Written once outside the timed loop; each iteration then reads this same buffer.
    serializer.Serialize(map.get(), buffer);
    for (auto _ : state) {
        CValue* value = nullptr;
        serializer.Deserialize(buffer.Ptr(), buffer.Size(), value);
        benchmark::DoNotOptimize(value);
        // The loop owns the value it was given and frees it here, so the measured time covers
        // destruction as well as reading.
        delete value;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBinaryBytes));
}

void XmlSerialize(benchmark::State& state) {
    std::vector<float> data(kXmlBytes / sizeof(float));
    auto map = Document(data);
    CXmlSerializer2 serializer;
    for (auto _ : state) {
        // A new stream for each iteration keeps the text from growing across iterations.
        std::ostringstream text;
        serializer.Serialize(map.get(), text);
        // Asking for the write position uses the result without the extra copy of the text that
        // str() would make.
        benchmark::DoNotOptimize(text.tellp());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kXmlBytes));
}

void XmlDeserialize(benchmark::State& state) {
    std::vector<float> data(kXmlBytes / sizeof(float));
    auto map = Document(data);
    CXmlSerializer2 serializer;
    std::ostringstream text;
    serializer.Serialize(map.get(), text);
    const std::string document = text.str();
    for (auto _ : state) {
        // The fresh copy is made inside the timed loop, so the reported time includes duplicating
        // the whole text.
        std::string copy = document;  // the reader parses in place
        CValue* value = nullptr;
        serializer.Deserialize(reinterpret_cast<unsigned char*>(copy.data()), copy.size(), value);
        benchmark::DoNotOptimize(value);
        delete value;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kXmlBytes));
}

}  // namespace

// Real time bases the rates of all four benchmarks on the wall clock instead of the CPU time of
// the main thread.
BENCHMARK(BinarySerialize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BinaryDeserialize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(XmlSerialize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(XmlDeserialize)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
