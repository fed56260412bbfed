// The visitors of the point-operation engine whose names begin with
// CTransform: one-image conversions run by Transform (target first, then the
// source).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Xelo/Utils/PointOperations.h"

namespace Xelo::visitors {

namespace detail {
// Members 3 and 4 of the cast exist only for a float target.
template <class TT, class TS, bool = std::is_same_v<TT, float>>
struct CCastSourceRange {};

template <class TT, class TS>
struct CCastSourceRange<TT, TS, true> {
    // Smallest and largest finite source value seen (NaN and infinities left out).
    TS m_sourceMin = std::numeric_limits<TS>::has_infinity ? std::numeric_limits<TS>::infinity()
                                                           : std::numeric_limits<TS>::max();
    TS m_sourceMax = std::numeric_limits<TS>::has_infinity ? -std::numeric_limits<TS>::infinity()
                                                           : std::numeric_limits<TS>::lowest();
};
}  // namespace detail

// Saturating conversion from TS to TT: v >= hi gives hi, else v <= lo gives
// lo, else v converted (float to integer truncates toward zero; a NaN gives 0
// in an integer target and stays NaN in a float one). The comparisons run in
// the wider unsigned type for two integer types, in single precision as soon
// as a float takes part. For a float target the visitor also keeps the
// smallest and the largest finite source value, in the source type; after a
// source of NaN and infinities only they stay at their start values (the
// source type's +infinity and -infinity, or its largest and lowest value).
template <class TT, class TS>
class CTransformCast : public detail::CCastSourceRange<TT, TS> {
public:
    static constexpr bool c_setsEveryTarget = true;
    TT m_lower;
    TT m_upper;

    CTransformCast(TT lower, TT upper) : m_lower(lower), m_upper(upper) {}

    void operator()(TT& t, TS v) {
        if constexpr (std::is_floating_point_v<TT> && std::is_floating_point_v<TS>) {
            t = v >= m_upper ? m_upper : v <= m_lower ? m_lower : static_cast<TT>(v);
        } else if constexpr (std::is_floating_point_v<TS>) {
            const float hi = static_cast<float>(m_upper);
            const float lo = static_cast<float>(m_lower);
            if (v >= hi)
                t = m_upper;
            else if (v <= lo)
                t = m_lower;
            else if (v != v)
                t = TT(0);
            else
                t = static_cast<TT>(v);
        } else if constexpr (std::is_floating_point_v<TT>) {
            const float f = static_cast<float>(v);
            t = f >= m_upper ? m_upper : f <= m_lower ? m_lower : f;
        } else {
            using C = std::conditional_t<(sizeof(TS) > sizeof(TT)), TS, TT>;
            const C c = static_cast<C>(v);
            t = c >= static_cast<C>(m_upper) ? m_upper : c <= static_cast<C>(m_lower) ? m_lower : static_cast<TT>(v);
        }
        if constexpr (std::is_same_v<TT, float>) {
            // The range of the finite values, as the minimum/maximum analyser keeps it.
            if constexpr (std::is_floating_point_v<TS>) {
                if (!(std::fabs(v) <= std::numeric_limits<TS>::max())) return;
            }
            if (v < this->m_sourceMin) this->m_sourceMin = v;
            if (v > this->m_sourceMax) this->m_sourceMax = v;
        }
    }

    // Whether the cast of an integer type into the same type is a copy (its
    // bounds are the type's whole range).
    bool Copies() const
        requires(std::is_same_v<TT, TS> && std::is_integral_v<TS>)
    {
        return m_lower == std::numeric_limits<TT>::lowest() && m_upper == std::numeric_limits<TT>::max();
    }

    // A dense line of an integer type into the same type: a copy when the
    // bounds are the type's whole range, else the rule above.
    void Line(std::int64_t n, const TS* s, TT* t) const
        requires(std::is_same_v<TT, TS> && std::is_integral_v<TS>)
    {
        if (Copies()) {
            if (s != t) std::memmove(t, s, static_cast<std::size_t>(n) * sizeof(TT));
            return;
        }
        const TT lower = m_lower, upper = m_upper;
        for (std::int64_t k = 0; k < n; ++k) {
            const TT v = s[k];
            t[k] = v >= upper ? upper : v <= lower ? lower : v;
        }
    }

    // A dense line of an integer source into float, the same rule as above
    // with the source range kept in registers, so that it vectorises.
    void Line(std::int64_t n, const TS* s, TT* t)
        requires(std::is_same_v<TT, float> && std::is_integral_v<TS>)
    {
        TS lowest = this->m_sourceMin, highest = this->m_sourceMax;
        const float hi = m_upper, lo = m_lower;
        for (std::int64_t k = 0; k < n; ++k) {
            const TS v = s[k];
            const float f = static_cast<float>(v);
            t[k] = f >= hi ? hi : f <= lo ? lo : f;
            lowest = v < lowest ? v : lowest;
            highest = v > highest ? v : highest;
        }
        this->m_sourceMin = lowest;
        this->m_sourceMax = highest;
    }
};

// The full-range cast of the casting plug-in.
template <class TT, class TS>
CTransformCast<TT, TS> MakeFullRangeCast() {
    return CTransformCast<TT, TS>(std::numeric_limits<TT>::lowest(), std::numeric_limits<TT>::max());
}

// Shift and scale of the extrema transformations: below m_lowerBound 0,
// above m_upperBound m_highValue, otherwise |(v + m_offset) * m_factor| in
// double, truncated toward zero (unsigned types, saturated at the type's
// range) or rounded to single precision (float).
template <class T>
class CTransformShiftScale {
public:
    T m_highValue = T();
    double m_offset = 0.0;
    double m_factor = 1.0;
    T m_lowerBound = T();
    T m_upperBound = T();

    void operator()(T& t, T v) const {
        if (v < m_lowerBound) {
            t = T(0);
        } else if (v > m_upperBound) {
            t = m_highValue;
        } else {
            const double r = std::fabs((static_cast<double>(v) + m_offset) * m_factor);
            if constexpr (std::is_floating_point_v<T>) {
                t = static_cast<T>(r);
            } else {
                constexpr double m = static_cast<double>(std::numeric_limits<T>::max());
                t = r >= m ? std::numeric_limits<T>::max() : (r >= 0.0 ? static_cast<T>(r) : T(0));
            }
        }
    }
    // A dense float line by the same rule: every value is computed and the
    // bounds are applied by masks on the bits (a selection between floating
    // point values would keep a branch), so that the line vectorises.
    void Line(std::int64_t n, const T* s, T* t) const
        requires std::is_floating_point_v<T>
    {
        using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        const T lower = m_lowerBound, upper = m_upperBound;
        const U high = std::bit_cast<U>(m_highValue);
        const double offset = m_offset, factor = m_factor;
        for (std::int64_t k = 0; k < n; ++k) {
            const T v = s[k];
            const U r = std::bit_cast<U>(static_cast<T>(std::fabs((static_cast<double>(v) + offset) * factor)));
            const U below = U(0) - static_cast<U>(v < lower);
            const U above = U(0) - static_cast<U>(v > upper);
            // below: +0; above: the high value; else r.
            t[k] = std::bit_cast<T>(((r & ~above) | (high & above)) & ~below);
        }
    }
};

// m_nForeground where v >= m_threshold, m_nBackground elsewhere (NaN:
// background).
template <class S>
class CTransformThreshold {
public:
    static constexpr bool c_setsEveryTarget = true;
    std::uint8_t m_nForeground = 1;
    std::uint8_t m_nBackground = 0;
    S m_threshold = S();

    void operator()(std::uint8_t& t, S v) const { t = v >= m_threshold ? m_nForeground : m_nBackground; }
};

// m_nForeground where m_lower <= v < m_upper, m_nBackground elsewhere (any
// NaN: background).
template <class S>
class CTransformTwoThresholds {
public:
    static constexpr bool c_setsEveryTarget = true;
    std::uint8_t m_nForeground = 1;
    std::uint8_t m_nBackground = 0;
    S m_lower = S();
    S m_upper = S();

    void operator()(std::uint8_t& t, S v) const {
        t = (m_lower <= v && v < m_upper) ? m_nForeground : m_nBackground;
    }
};

// m_nForeground where v equals m_label, m_nBackground elsewhere.
template <class S>
class CTransformSelectLabel {
public:
    static constexpr bool c_setsEveryTarget = true;
    std::uint8_t m_nForeground = 1;
    std::uint8_t m_nBackground = 0;
    S m_label = S();

    void operator()(std::uint8_t& t, S v) const { t = v == m_label ? m_nForeground : m_nBackground; }
};

// Squared distances to distances: negative values give 0, the rest the
// single-precision square root (NaN stays NaN, -0 stays -0).
class CTransformSquareRoot {
public:
    void operator()(float& t, float v) const { t = v < 0.0f ? 0.0f : std::sqrt(v); }
};

// 32-bit labels into 8 or 16 bits, keeping the low bits.
template <class TT>
class CTransformNarrow {
public:
    void operator()(TT& t, std::uint32_t v) const { t = static_cast<TT>(v); }
};

}  // namespace Xelo::visitors

#define XELO_TRANSFORM_CAST_INSTANCES(X)                                                          \
    X(std::uint8_t, std::uint8_t, ::Xelo::visitors::CTransformCast<std::uint8_t, std::uint8_t>)     \
    X(std::uint16_t, std::uint8_t, ::Xelo::visitors::CTransformCast<std::uint16_t, std::uint8_t>)   \
    X(std::uint32_t, std::uint8_t, ::Xelo::visitors::CTransformCast<std::uint32_t, std::uint8_t>)   \
    X(float, std::uint8_t, ::Xelo::visitors::CTransformCast<float, std::uint8_t>)                   \
    X(std::uint8_t, std::uint16_t, ::Xelo::visitors::CTransformCast<std::uint8_t, std::uint16_t>)   \
    X(std::uint16_t, std::uint16_t, ::Xelo::visitors::CTransformCast<std::uint16_t, std::uint16_t>) \
    X(std::uint32_t, std::uint16_t, ::Xelo::visitors::CTransformCast<std::uint32_t, std::uint16_t>) \
    X(float, std::uint16_t, ::Xelo::visitors::CTransformCast<float, std::uint16_t>)                 \
    X(std::uint8_t, std::uint32_t, ::Xelo::visitors::CTransformCast<std::uint8_t, std::uint32_t>)   \
    X(std::uint16_t, std::uint32_t, ::Xelo::visitors::CTransformCast<std::uint16_t, std::uint32_t>) \
    X(std::uint32_t, std::uint32_t, ::Xelo::visitors::CTransformCast<std::uint32_t, std::uint32_t>) \
    X(float, std::uint32_t, ::Xelo::visitors::CTransformCast<float, std::uint32_t>)                 \
    X(std::uint8_t, float, ::Xelo::visitors::CTransformCast<std::uint8_t, float>)                   \
    X(std::uint16_t, float, ::Xelo::visitors::CTransformCast<std::uint16_t, float>)                 \
    X(std::uint32_t, float, ::Xelo::visitors::CTransformCast<std::uint32_t, float>)                 \
    X(float, float, ::Xelo::visitors::CTransformCast<float, float>)

#define XELO_TRANSFORM_OTHER_INSTANCES(X)                                                         \
    X(std::uint8_t, std::uint8_t, ::Xelo::visitors::CTransformShiftScale<std::uint8_t>)           \
    X(std::uint16_t, std::uint16_t, ::Xelo::visitors::CTransformShiftScale<std::uint16_t>)        \
    X(std::uint32_t, std::uint32_t, ::Xelo::visitors::CTransformShiftScale<std::uint32_t>)        \
    X(float, float, ::Xelo::visitors::CTransformShiftScale<float>)                                \
    X(std::uint8_t, std::uint8_t, ::Xelo::visitors::CTransformThreshold<std::uint8_t>)            \
    X(std::uint8_t, std::uint16_t, ::Xelo::visitors::CTransformThreshold<std::uint16_t>)          \
    X(std::uint8_t, std::uint32_t, ::Xelo::visitors::CTransformThreshold<std::uint32_t>)          \
    X(std::uint8_t, float, ::Xelo::visitors::CTransformThreshold<float>)                          \
    X(std::uint8_t, std::uint8_t, ::Xelo::visitors::CTransformTwoThresholds<std::uint8_t>)        \
    X(std::uint8_t, std::uint16_t, ::Xelo::visitors::CTransformTwoThresholds<std::uint16_t>)      \
    X(std::uint8_t, std::uint32_t, ::Xelo::visitors::CTransformTwoThresholds<std::uint32_t>)      \
    X(std::uint8_t, float, ::Xelo::visitors::CTransformTwoThresholds<float>)                      \
    X(std::uint8_t, bool, ::Xelo::visitors::CTransformSelectLabel<bool>)                          \
    X(std::uint8_t, std::uint8_t, ::Xelo::visitors::CTransformSelectLabel<std::uint8_t>)          \
    X(std::uint8_t, std::uint16_t, ::Xelo::visitors::CTransformSelectLabel<std::uint16_t>)        \
    X(std::uint8_t, std::uint32_t, ::Xelo::visitors::CTransformSelectLabel<std::uint32_t>)        \
    X(std::uint8_t, float, ::Xelo::visitors::CTransformSelectLabel<float>)                        \
    X(float, float, ::Xelo::visitors::CTransformSquareRoot)                                       \
    X(std::uint8_t, std::uint32_t, ::Xelo::visitors::CTransformNarrow<std::uint8_t>)              \
    X(std::uint16_t, std::uint32_t, ::Xelo::visitors::CTransformNarrow<std::uint16_t>)

XELO_TRANSFORM_CAST_INSTANCES(XELO_EXTERN_TRANSFORM)
XELO_TRANSFORM_OTHER_INSTANCES(XELO_EXTERN_TRANSFORM)
