// libFuzzer target: the graph XML parser must turn any text into a graph or a
// CException, never a crash or a leak, and must leave no sub-graph behind in
// the temporary graph storage.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CRapidxmlGraphParser.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueMap.h"

using namespace TELV;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Plug-in names resolve to the core library only: no folder to search.
    setenv("TELV_PLUGIN_PATH", "/nonexistent-telv-fuzz-folder", 1);
    KorInit(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const std::size_t storedBefore = Impl::TemporaryGraphStorage() ? Impl::TemporaryGraphStorage()->Size() : 0;
    try {
        CPGraph graph;
        Impl::CRapidxmlGraphParser().Parse(graph, text.data());
    } catch (const CException&) {
    }
    const std::size_t storedAfter = Impl::TemporaryGraphStorage() ? Impl::TemporaryGraphStorage()->Size() : 0;
    if (storedAfter != storedBefore) std::abort();
    return 0;
}
