// Three values x, y, z of one element type, held and passed by value.
//
// Element types in use: std::int16_t / std::uint16_t, long long (grid points,
// corners, unit moves, sub-areas), double (directions, vectors, angles) and
// std::int32_t where a 32-bit "long" is meant (co-occurrence offsets); the
// system's long is 32 bits wide, so write CTriple<std::int32_t>, never
// CTriple<long>.
//
// operator[] reaches x, y, z by the index 0, 1, 2; any other index throws
// CException "index '%1' is out of range". Triples compare component-wise for
// equality and lexicographically (x, then y, then z) for operator<.
//
// Converting a floating triple into an integer triple (the explicit converting
// constructor) rounds each component half away from zero; a result that is not
// a number or below the element type's range gives its minimum, one above it
// its maximum. Every other conversion is a plain static_cast per component.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

namespace Impl {

[[noreturn]] inline void ThrowTripleIndex(long long index) {
    throw CException(TELV_EXLOC0("TELV::CTriple::operator[]"),
                     CString("index '%1' is out of range").Arg(index));
}

// Rounds half away from zero and saturates to the range of I.
template <typename I, typename F>
inline I RoundSaturated(F v) {
    constexpr I lo = std::numeric_limits<I>::min();
    constexpr I hi = std::numeric_limits<I>::max();
    if (std::isnan(v)) return lo;
    const F r = v >= F(0) ? std::floor(v + F(0.5)) : std::ceil(v - F(0.5));
    // The bounds as floating values: lo is exact (a power of two or zero),
    // hi + 1 is a power of two as well.
    const F flo = static_cast<F>(lo);
    const F fhiPlusOne = static_cast<F>(hi) + F(1);
    if (r < flo) return lo;
    if (r >= fhiPlusOne) return hi;
    return static_cast<I>(r);
}

template <typename To, typename From>
inline To ConvertComponent(From v) {
    if constexpr (std::is_integral_v<To> && std::is_floating_point_v<From>) {
        return RoundSaturated<To>(v);
    } else {
        return static_cast<To>(v);
    }
}

}  // namespace Impl

template <typename T>
struct CTriple {
    using value_type = T;

    T x{};
    T y{};
    T z{};

    constexpr CTriple() = default;
    constexpr CTriple(T vx, T vy, T vz) : x(vx), y(vy), z(vz) {}

    // Conversion from a triple of another element type (see the file comment).
    template <typename U, typename = std::enable_if_t<!std::is_same_v<U, T>>>
    explicit CTriple(const CTriple<U>& o)
        : x(Impl::ConvertComponent<T>(o.x)),
          y(Impl::ConvertComponent<T>(o.y)),
          z(Impl::ConvertComponent<T>(o.z)) {}

    constexpr T& operator[](long long i) {
        if (i == 0) return x;
        if (i == 1) return y;
        if (i == 2) return z;
        Impl::ThrowTripleIndex(i);
    }
    constexpr const T& operator[](long long i) const {
        if (i == 0) return x;
        if (i == 1) return y;
        if (i == 2) return z;
        Impl::ThrowTripleIndex(i);
    }

    constexpr CTriple& operator+=(const CTriple& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr CTriple& operator-=(const CTriple& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    friend constexpr CTriple operator+(CTriple a, const CTriple& b) { return a += b; }
    friend constexpr CTriple operator-(CTriple a, const CTriple& b) { return a -= b; }
    friend constexpr CTriple operator-(const CTriple& a) { return CTriple(-a.x, -a.y, -a.z); }

    friend constexpr bool operator==(const CTriple& a, const CTriple& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
    friend constexpr bool operator!=(const CTriple& a, const CTriple& b) { return !(a == b); }
    friend constexpr bool operator<(const CTriple& a, const CTriple& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.z < b.z;
    }
};

}  // namespace TELV
