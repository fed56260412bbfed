#include "Numeric/helpers/Random15.h"

#include <atomic>
#include <cstdint>

namespace TELV::Impl {

namespace {

// Linear congruential generator with the constants of the C standard's
// sample rand(): state = state * 1103515245 + 12345 (mod 2^32), result
// bits 16 to 30 of the new state.
std::atomic<std::uint32_t> g_state{1u};

std::uint32_t Next(std::uint32_t state) { return state * 1103515245u + 12345u; }

}  // namespace

int Rand15() {
    std::uint32_t current = g_state.load(std::memory_order_relaxed);
    std::uint32_t next = Next(current);
    while (!g_state.compare_exchange_weak(current, next, std::memory_order_relaxed)) next = Next(current);
    return static_cast<int>((next >> 16) & 0x7FFFu);
}

void SeedRand15(unsigned int seed) { g_state.store(static_cast<std::uint32_t>(seed), std::memory_order_relaxed); }

}  // namespace TELV::Impl
