// Vector units chosen at run time.
//
// The build targets plain x86-64 (SSE2). Hot loops that touch every voxel
// once (point operations, casts, line filters) are compiled a second and a
// third time for AVX2 and AVX-512 and run on the widest unit the CPU has,
// chosen once when first asked:
//
//   TELV::Simd::Run([&] {
//       for (std::int64_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
//   });
//
// Run compiles its callable once per unit (a "flatten" wrapper with the
// unit's target attribute and the vectoriser's dynamic cost model, so
// everything the callable calls is inlined and vectorised for that unit,
// loops of any trip count and with run-time alias checks) and calls the copy
// of the active unit. A
// callable may instead take the unit as a tag,
// [&](auto unit) { if constexpr (unit == EVectorUnit::Avx512) ... }, to pick
// intrinsics. Only code visible to the compiler at the call (templates,
// inline functions, lambdas) is compiled for the unit; a call into another
// translation unit stays at the baseline.
//
// Results are the same on every unit: the build compiles with
// -ffp-contract=off (no multiply-add is fused, although the AVX-512 target
// has FMA instructions), the rounding mode and the handling of NaN are those
// of the plain code, and kernels must not use approximate instructions
// (rcp/rsqrt) or reassociate sums. Tests run a kernel under every unit the
// machine has (SupportedUnits, CForcedVectorUnit) and compare bytes.
//
// The choice is made once per process: the widest supported unit, or the
// one named by the environment variable TELV_VECTOR_UNIT ("sse2", "avx2",
// "avx512") when the CPU supports it. Force / CForcedVectorUnit change it
// for tests and benchmarks; they are not meant to race with running kernels.
#pragma once

#include <immintrin.h>

#include <atomic>
#include <type_traits>
#include <utility>
#include <vector>

namespace TELV::Simd {

// The vector units, narrowest first: the x86-64 baseline (SSE2), AVX2
// (Haswell and later) and AVX-512 F/BW/DQ/VL (Skylake-SP and later).
enum class EVectorUnit : int { Sse2 = 0, Avx2 = 1, Avx512 = 2 };

inline constexpr EVectorUnit c_allUnits[] = {EVectorUnit::Sse2, EVectorUnit::Avx2, EVectorUnit::Avx512};

// Whether this CPU and operating system run code of the unit.
bool Supported(EVectorUnit unit);
// The units this CPU runs, narrowest first (always begins with Sse2).
std::vector<EVectorUnit> SupportedUnits();
// The widest unit this CPU runs.
EVectorUnit Widest();
// "sse2", "avx2", "avx512".
const char* Name(EVectorUnit unit);

// Makes kernels run on the unit; throws std::invalid_argument when the CPU
// does not support it.
void Force(EVectorUnit unit);
// Back to the unit chosen at start.
void ResetForced();

namespace Impl {
extern std::atomic<int> g_activeUnit;  // -1 until first chosen
EVectorUnit ChooseAtStart();
}  // namespace Impl

// The unit that Run uses now.
inline EVectorUnit Active() {
    const int u = Impl::g_activeUnit.load(std::memory_order_relaxed);
    return u >= 0 ? static_cast<EVectorUnit>(u) : Impl::ChooseAtStart();
}

// Forces a unit for its lifetime and restores the previous one afterwards.
class CForcedVectorUnit {
public:
    explicit CForcedVectorUnit(EVectorUnit unit) : m_previous(Active()) { Force(unit); }
    ~CForcedVectorUnit() { Impl::g_activeUnit.store(static_cast<int>(m_previous), std::memory_order_relaxed); }
    CForcedVectorUnit(const CForcedVectorUnit&) = delete;
    CForcedVectorUnit& operator=(const CForcedVectorUnit&) = delete;

private:
    EVectorUnit m_previous;
};

template <EVectorUnit U>
using UnitTag = std::integral_constant<EVectorUnit, U>;

// The target attributes of the units (for functions of one's own that are
// compiled per unit; Run needs none of them), and the vectoriser's cost
// model of the copies: -O2 alone vectorises only loops whose trip count is a
// multiple of the vector length. The copies keep every other option of the
// build, -ffp-contract=off included.
#define TELV_SIMD_TARGET_AVX2 "avx2,popcnt"
#define TELV_SIMD_TARGET_AVX512 "avx512f,avx512bw,avx512dq,avx512vl,avx2,popcnt,prefer-vector-width=512"
#define TELV_SIMD_OPTIMIZE "vect-cost-model=dynamic"

namespace Impl {

template <EVectorUnit U, class F>
inline decltype(auto) Call(F& f) {
    if constexpr (std::is_invocable_v<F&, UnitTag<U>>)
        return f(UnitTag<U>{});
    else
        return f();
}

template <class F>
[[gnu::optimize(TELV_SIMD_OPTIMIZE), gnu::flatten]] decltype(auto) RunSse2(F& f) {
    return Call<EVectorUnit::Sse2>(f);
}

template <class F>
[[gnu::target(TELV_SIMD_TARGET_AVX2), gnu::optimize(TELV_SIMD_OPTIMIZE), gnu::flatten]] decltype(auto) RunAvx2(F& f) {
    return Call<EVectorUnit::Avx2>(f);
}

template <class F>
[[gnu::target(TELV_SIMD_TARGET_AVX512), gnu::optimize(TELV_SIMD_OPTIMIZE), gnu::flatten]] decltype(auto) RunAvx512(F& f) {
    return Call<EVectorUnit::Avx512>(f);
}

}  // namespace Impl

// Non-temporal stores: 64 bytes from `from` written to `to` (64-byte
// aligned) past the caches, by the unit's widest store. A target that is
// written whole and is larger than the caches then costs no read of its
// lines before they are written. Call from code compiled for the unit (in
// Run's callable, with the unit's tag); the stores are weakly ordered: end a
// run of them with StoreFence() before anyone else may read the target.
template <EVectorUnit U>
inline void StreamStore64(void* to, const void* from);

template <>
inline void StreamStore64<EVectorUnit::Sse2>(void* to, const void* from) {
    for (int i = 0; i < 4; ++i)
        _mm_stream_si128(static_cast<__m128i*>(to) + i, _mm_loadu_si128(static_cast<const __m128i*>(from) + i));
}

namespace Impl {
// Not always_inline: Run's flatten wrapper of the unit inlines them.
[[gnu::target(TELV_SIMD_TARGET_AVX2)]] inline void StreamStore64Avx2(void* to, const void* from) {
    for (int i = 0; i < 2; ++i)
        _mm256_stream_si256(static_cast<__m256i*>(to) + i, _mm256_loadu_si256(static_cast<const __m256i*>(from) + i));
}
[[gnu::target(TELV_SIMD_TARGET_AVX512)]] inline void StreamStore64Avx512(void* to, const void* from) {
    _mm512_stream_si512(static_cast<__m512i*>(to), _mm512_loadu_si512(from));
}
}  // namespace Impl

template <>
inline void StreamStore64<EVectorUnit::Avx2>(void* to, const void* from) {
    Impl::StreamStore64Avx2(to, from);
}

template <>
inline void StreamStore64<EVectorUnit::Avx512>(void* to, const void* from) {
    Impl::StreamStore64Avx512(to, from);
}

// Orders the non-temporal stores made so far before every later store.
inline void StoreFence() { _mm_sfence(); }

// Calls f compiled for the active unit (see above) and returns its result.
template <class F>
decltype(auto) Run(F&& f) {
    switch (Active()) {
        case EVectorUnit::Avx512:
            return Impl::RunAvx512(f);
        case EVectorUnit::Avx2:
            return Impl::RunAvx2(f);
        default:
            return Impl::RunSse2(f);
    }
}

}  // namespace TELV::Simd
