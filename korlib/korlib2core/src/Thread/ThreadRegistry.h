// The listing of running thread objects under "System/Proc/Threads".
//
// Every CThread passes its own listing through UpdateThreadRegistry: once when
// it starts (before its body runs), again when it is renamed while running, and
// a removal when it stops. The registry lives above the thread layer, so the
// core's start code installs the writer that reaches it (SetThreadRegistryWriter)
// once the registry is usable; until then, and after the writer is removed
// again (null), updates do nothing. The writer itself decides, from the core's
// state word, whether the registry may be touched (flag 0x0400).
#pragma once

#include <cstdint>

namespace TELV {

class CThread;

namespace Impl {

// store true: set the entry under the thread id to a non-owning pointer value
// to the thread (replacing an older one); store false: remove the entry under
// the thread id if there is one (thread may then be null).
using FnThreadRegistryWriter = void (*)(CThread* thread, std::uint64_t threadId, bool store);

// Installs (or, with null, removes) the writer. Returns the previous one.
FnThreadRegistryWriter SetThreadRegistryWriter(FnThreadRegistryWriter writer);

// Calls the writer when one is installed. A CException from the writer is
// dropped: listing a thread never decides whether the thread runs.
void UpdateThreadRegistry(CThread* thread, std::uint64_t threadId, bool store);

}  // namespace Impl
}  // namespace TELV
