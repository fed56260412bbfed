#include "korlib2core/Simd/VectorUnits.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace TELV::Simd {

namespace Impl {
std::atomic<int> g_activeUnit{-1};
}  // namespace Impl

namespace {

// Whether the CPU runs the unit. libgcc's probe also checks that the
// operating system saves the unit's registers (XCR0).
bool Probe(EVectorUnit unit) {
    __builtin_cpu_init();
    switch (unit) {
        case EVectorUnit::Sse2:
            return true;
        case EVectorUnit::Avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
        case EVectorUnit::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    }
    return false;
}

bool ValidUnit(EVectorUnit unit) {
    const int u = static_cast<int>(unit);
    return u >= 0 && u <= static_cast<int>(EVectorUnit::Avx512);
}

}  // namespace

bool Supported(EVectorUnit unit) {
    static const bool supported[] = {Probe(EVectorUnit::Sse2), Probe(EVectorUnit::Avx2), Probe(EVectorUnit::Avx512)};
    return ValidUnit(unit) && supported[static_cast<int>(unit)];
}

std::vector<EVectorUnit> SupportedUnits() {
    std::vector<EVectorUnit> units;
    for (EVectorUnit u : c_allUnits)
        if (Supported(u)) units.push_back(u);
    return units;
}

EVectorUnit Widest() { return SupportedUnits().back(); }

const char* Name(EVectorUnit unit) {
    switch (unit) {
        case EVectorUnit::Sse2:
            return "sse2";
        case EVectorUnit::Avx2:
            return "avx2";
        case EVectorUnit::Avx512:
            return "avx512";
    }
    return "";
}

void Force(EVectorUnit unit) {
    if (!Supported(unit))
        throw std::invalid_argument(std::string("vector unit ") + (ValidUnit(unit) ? Name(unit) : "?") +
                                    " is not supported by this CPU");
    Impl::g_activeUnit.store(static_cast<int>(unit), std::memory_order_relaxed);
}

namespace Impl {

// The unit named by TELV_VECTOR_UNIT when the CPU runs it, else the widest.
EVectorUnit StartUnit() {
    if (const char* name = std::getenv("TELV_VECTOR_UNIT")) {
        for (EVectorUnit u : c_allUnits)
            if (std::strcmp(name, Name(u)) == 0 && Supported(u)) return u;
    }
    return Widest();
}

EVectorUnit ChooseAtStart() {
    static const EVectorUnit start = StartUnit();
    int expected = -1;
    g_activeUnit.compare_exchange_strong(expected, static_cast<int>(start), std::memory_order_relaxed);
    return static_cast<EVectorUnit>(g_activeUnit.load(std::memory_order_relaxed));
}

}  // namespace Impl

void ResetForced() {
    Impl::g_activeUnit.store(-1, std::memory_order_relaxed);
    Impl::ChooseAtStart();
}

}  // namespace TELV::Simd
