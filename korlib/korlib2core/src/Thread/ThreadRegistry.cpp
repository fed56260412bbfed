#include "korlib2core/Thread/ThreadRegistry.h"

#include <atomic>

#include "korlib2core/System/CException.h"

namespace TELV::Impl {

namespace {
std::atomic<FnThreadRegistryWriter> g_writer{nullptr};
}

FnThreadRegistryWriter SetThreadRegistryWriter(FnThreadRegistryWriter writer) { return g_writer.exchange(writer); }

void UpdateThreadRegistry(CThread* thread, std::uint64_t threadId, bool store) {
    FnThreadRegistryWriter writer = g_writer.load();
    if (!writer) return;
    try {
        writer(thread, threadId, store);
    } catch (const CException&) {
        // The listing is informational; a refused write leaves the thread as it is.
    }
}

}  // namespace TELV::Impl
