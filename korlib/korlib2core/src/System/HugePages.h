// Huge pages for large blocks of memory.
#pragma once

#include <cstdint>

namespace TELV {

// Asks the system to back the 2 MiB-aligned part of a block with huge pages
// (fewer page faults when it is first filled, fewer TLB misses when it is
// walked). Blocks smaller than minBytes are left alone; nothing happens
// where the system does not offer huge pages.
void AdviseHugePages(const void* data, std::uint64_t bytes, std::uint64_t minBytes = 0);

}  // namespace TELV
