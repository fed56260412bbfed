#include "korlib2core/System/HugePages.h"

#include <sys/mman.h>

namespace TELV {

void AdviseHugePages(const void* data, std::uint64_t bytes, std::uint64_t minBytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t(1) << 21;
    if (data == nullptr || bytes < minBytes) return;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
    (void)minBytes;
#endif
}

}  // namespace TELV
