// The visitors of the point-operation engine whose names begin with
// COperation: arithmetic and logic of two images (run by Combine) and with a
// constant (run by Transform), and CombineHeaderAttributes, which derives a
// result's number of labels and maximum distance from those of both sources
// with the operation's own rule.
//
// Integer arithmetic never wraps: sums saturate at the type's largest value,
// differences stop at 0. Float sums and differences saturate at plus or
// minus the largest finite float; products and quotients are plain single
// precision. Every visitor takes its source values by value, so it may run
// in place.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Xelo/Utils/PointOperations.h"

namespace TELV {
class CImage;
}

namespace Xelo::visitors {

namespace detail {
template <class T>
inline constexpr bool c_isUnsigned = std::is_integral_v<T> && std::is_unsigned_v<T>;

// Single-precision value of an integer or float pixel (round to nearest, ties to even).
template <class T>
inline float ToFloat(T v) {
    return static_cast<float>(v);
}
}  // namespace detail

// Sum. The binary form (Binary = true, unsigned 8-bit) is the logical or and
// writes 1 or 0.
template <class T, bool Binary = false>
class COperationAdd {
public:
    static constexpr bool c_setsEveryTarget = true;
    using source_type = T;
    using target_type = T;

    void operator()(T& r, T a, T b) const {
        if constexpr (Binary) {
            r = static_cast<T>((a != 0) | (b != 0));
        } else if constexpr (detail::c_isUnsigned<T>) {
            const T s = static_cast<T>(a + b);
            r = s < a ? std::numeric_limits<T>::max() : s;
        } else if constexpr (std::is_floating_point_v<T>) {
            // The rule below in fewer vector instructions: an infinite sum
            // of two values of the same sign (their product > 0; for an
            // infinite sum that is both > 0 or both < 0) becomes the largest
            // finite value of its sign; every other sum, NaN included, stays.
            constexpr T m = std::numeric_limits<T>::max();
            const T s = a + b;
            const T p = a * b;
            r = (std::fabs(s) > m && p > 0) ? std::copysign(m, s) : s;
        } else {
            constexpr T m = std::numeric_limits<T>::max();
            const T s = a + b;
            if (a > 0 && b > 0 && s > m)
                r = m;
            else if (a < 0 && b < 0 && s < -m)
                r = -m;
            else
                r = s;
        }
    }
};

// A minus B; integers stop at 0. The binary form is A and not B (1 or 0).
template <class T, bool Binary = false>
class COperationSub {
public:
    static constexpr bool c_setsEveryTarget = true;
    using source_type = T;
    using target_type = T;

    void operator()(T& r, T a, T b) const {
        if constexpr (Binary) {
            r = static_cast<T>((a != 0) & (b == 0));
        } else if constexpr (detail::c_isUnsigned<T>) {
            r = a < b ? T(0) : static_cast<T>(a - b);
        } else {
            constexpr T m = std::numeric_limits<T>::max();
            if (b > 0 && a < static_cast<T>(b - m))
                r = -m;
            else if (b < 0 && a > static_cast<T>(b + m))
                r = m;
            else
                r = a - b;
        }
    }
};

// The binary forms of the sum and the difference.
using COperationAddBinary = COperationAdd<std::uint8_t, true>;
using COperationSubBinary = COperationSub<std::uint8_t, true>;

// Absolute difference; float results not above the smallest normal float
// become +0 (NaN stays NaN).
template <class T>
class COperationDiff {
public:
    static constexpr bool c_setsEveryTarget = true;
    using source_type = T;
    using target_type = T;

    void operator()(T& r, T a, T b) const {
        if constexpr (detail::c_isUnsigned<T>) {
            r = a > b ? static_cast<T>(a - b) : static_cast<T>(b - a);
        } else {
            const T d = a > b ? a - b : b - a;
            r = d <= std::numeric_limits<T>::min() ? T(0) : d;
        }
    }
};

// Minimum ("And", "Min"): float ties and NaN give b.
template <class T>
class COperationMin {
public:
    static constexpr bool c_setsEveryTarget = true;
    using source_type = T;
    using target_type = T;

    void operator()(T& r, T a, T b) const { r = a < b ? a : b; }
};

// Maximum ("Or", "Max"): float ties and NaN give b.
template <class T>
class COperationMax {
public:
    static constexpr bool c_setsEveryTarget = true;
    using source_type = T;
    using target_type = T;

    void operator()(T& r, T a, T b) const { r = a > b ? a : b; }
};

// Product in single precision into a float target.
template <class T>
class COperationMult {
public:
    static constexpr bool c_setsEveryTarget = true;
    using source_type = T;
    using target_type = float;

    void operator()(float& r, T a, T b) const { r = detail::ToFloat(a) * detail::ToFloat(b); }
};

// Quotient in single precision into a float target; a zero divisor gives a.
template <class T>
class COperationDiv {
public:
    static constexpr bool c_setsEveryTarget = true;
    using source_type = T;
    using target_type = float;

    void operator()(float& r, T a, T b) const {
        if constexpr (std::is_same_v<T, float>) {
            r = b == 0.0f ? a : a / b;
        } else {
            r = b == 0 ? detail::ToFloat(a) : detail::ToFloat(a) / detail::ToFloat(b);
        }
    }
};

// Masking: A (unsigned 8-bit) is the mask, any non-zero byte counts as set.
// Where the mask is set the result is b unchanged; where it is clear the
// result is zero (+0 for float, (0, 0) for complex) whatever b holds, NaN and
// infinities included.
template <class T>
class COperationMask {
public:
    static constexpr bool c_setsEveryTarget = true;
    using source_type = T;
    using target_type = T;

    void operator()(T& r, std::uint8_t a, T b) const {
        if constexpr (std::is_same_v<T, std::complex<float>>) {
            // The pair's bits kept or cleared as one 64-bit word ((0, 0) is
            // all zero bits): the line vectorises on every unit.
            std::uint64_t bits;
            std::memcpy(&bits, &b, sizeof bits);
            bits &= std::uint64_t(0) - static_cast<std::uint64_t>(a != 0);
            std::memcpy(&r, &bits, sizeof bits);
        } else {
            r = a != 0 ? b : T();
        }
    }
};

// Writes m_nEqual where the two sources are equal, m_nUnequal elsewhere
// (float: ordered equality, -0 equals +0, NaN is unequal to everything).
template <class S>
class COperationEqual {
public:
    static constexpr bool c_setsEveryTarget = true;
    std::uint8_t m_nEqual = 0;
    std::uint8_t m_nUnequal = 1;

    COperationEqual() = default;
    COperationEqual(std::uint8_t equal, std::uint8_t unequal) : m_nEqual(equal), m_nUnequal(unequal) {}

    void operator()(std::uint8_t& r, S a, S b) const { r = a == b ? m_nEqual : m_nUnequal; }
};

// Source plus a constant, saturated at the top of the type's range; a float
// sum of finite values never becomes infinite.
template <class T>
class COperationAddValue {
public:
    T m_value = T();

    COperationAddValue() = default;
    explicit COperationAddValue(T value) : m_value(value) {}

    void operator()(T& r, T v) const {
        if constexpr (detail::c_isUnsigned<T>) {
            const T s = static_cast<T>(v + m_value);
            r = s < v ? std::numeric_limits<T>::max() : s;
        } else {
            constexpr T m = std::numeric_limits<T>::max();
            const T h = m_value;
            const T s = v + h;
            if (v > 0 && h > 0 && s > m)
                r = m;
            else if (v < 0 && h < 0 && s < -m)
                r = -m;
            else
                r = s;
        }
    }
};

// Source minus a constant; the unsigned types stop at 0, float saturates at
// plus or minus the largest finite float.
template <class T>
class COperationSubValue {
public:
    T m_value = T();

    COperationSubValue() = default;
    explicit COperationSubValue(T value) : m_value(value) {}

    void operator()(T& r, T v) const {
        if constexpr (detail::c_isUnsigned<T>) {
            r = v >= m_value ? static_cast<T>(v - m_value) : T(0);
        } else {
            constexpr T m = std::numeric_limits<T>::max();
            const T h = m_value;
            if (h > 0 && v < static_cast<T>(h - m))
                r = -m;
            else if (h < 0 && v > static_cast<T>(h + m))
                r = m;
            else
                r = v - h;
        }
    }
};

}  // namespace Xelo::visitors

namespace Xelo {

namespace Impl {
// Reading and writing the two attributes (false: the image lacks it).
bool GetLabels(const TELV::CImage& image, std::uint64_t& count);
bool GetDistance(const TELV::CImage& image, double& distance);
void SetLabels(TELV::CImage& image, std::uint64_t count);
void SetDistance(TELV::CImage& image, double distance);

// A label count as a pixel value of T: clamped to the largest value for the
// integer types, rounded to single precision for float.
template <class T>
T CountToPixel(std::uint64_t n) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(n);
    } else {
        constexpr std::uint64_t m = std::numeric_limits<T>::max();
        return static_cast<T>(n > m ? m : n);
    }
}

// A distance as a pixel value of T: clamped from above to the largest value,
// then truncated toward zero (integers; negative values and NaN give 0) or
// rounded to single precision (float).
template <class T>
T DistanceToPixel(double d) {
    constexpr double m = static_cast<double>(std::numeric_limits<T>::max());
    if (d > m) d = m;
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(d);
    } else {
        if (!(d > 0.0)) return T(0);
        return static_cast<T>(d);
    }
}

// A rule's result as a label count: integers unchanged; float truncated
// toward zero, negative values and NaN giving 0, values of 2^64 and more the
// largest count.
template <class R>
std::uint64_t PixelToCount(R r) {
    if constexpr (std::is_floating_point_v<R>) {
        if (!(r > 0)) return 0;
        if (static_cast<double>(r) >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(r);
    } else {
        return static_cast<std::uint64_t>(r);
    }
}
}  // namespace Impl

// The target's number of labels and maximum distance from those of both
// sources, each by the visitor's own per-pixel rule after turning the two
// attributes into pixel values; an attribute that either source lacks leaves
// the target's unchanged. Changes only the target's attributes.
template <class V>
void CombineHeaderAttributes(const TELV::CImage& a, const TELV::CImage& b, TELV::CImage& target, const V& visitor) {
    using S = typename V::source_type;
    using R = typename V::target_type;
    std::uint64_t na = 0, nb = 0;
    if (Impl::GetLabels(a, na) && Impl::GetLabels(b, nb)) {
        R r{};
        visitor(r, Impl::CountToPixel<S>(na), Impl::CountToPixel<S>(nb));
        Impl::SetLabels(target, Impl::PixelToCount(r));
    }
    double da = 0, db = 0;
    if (Impl::GetDistance(a, da) && Impl::GetDistance(b, db)) {
        R r{};
        visitor(r, Impl::DistanceToPixel<S>(da), Impl::DistanceToPixel<S>(db));
        Impl::SetDistance(target, static_cast<double>(r));
    }
}

}  // namespace Xelo

// Combine instances of the binary operations, compiled into the library.
#define XELO_COMBINE_OPERATOR_INSTANCES(X)                                                             \
    X(std::uint8_t, std::uint8_t, std::uint8_t, ::Xelo::visitors::COperationAdd<std::uint8_t>)        \
    X(std::uint8_t, std::uint8_t, std::uint8_t, ::Xelo::visitors::COperationAddBinary) \
    X(std::uint16_t, std::uint16_t, std::uint16_t, ::Xelo::visitors::COperationAdd<std::uint16_t>)    \
    X(std::uint32_t, std::uint32_t, std::uint32_t, ::Xelo::visitors::COperationAdd<std::uint32_t>)    \
    X(float, float, float, ::Xelo::visitors::COperationAdd<float>)                                     \
    X(std::uint8_t, std::uint8_t, std::uint8_t, ::Xelo::visitors::COperationSub<std::uint8_t>)        \
    X(std::uint8_t, std::uint8_t, std::uint8_t, ::Xelo::visitors::COperationSubBinary) \
    X(std::uint16_t, std::uint16_t, std::uint16_t, ::Xelo::visitors::COperationSub<std::uint16_t>)    \
    X(std::uint32_t, std::uint32_t, std::uint32_t, ::Xelo::visitors::COperationSub<std::uint32_t>)    \
    X(float, float, float, ::Xelo::visitors::COperationSub<float>)                                     \
    X(std::uint8_t, std::uint8_t, std::uint8_t, ::Xelo::visitors::COperationDiff<std::uint8_t>)       \
    X(std::uint16_t, std::uint16_t, std::uint16_t, ::Xelo::visitors::COperationDiff<std::uint16_t>)   \
    X(std::uint32_t, std::uint32_t, std::uint32_t, ::Xelo::visitors::COperationDiff<std::uint32_t>)   \
    X(float, float, float, ::Xelo::visitors::COperationDiff<float>)                                    \
    X(std::uint8_t, std::uint8_t, std::uint8_t, ::Xelo::visitors::COperationMin<std::uint8_t>)        \
    X(std::uint16_t, std::uint16_t, std::uint16_t, ::Xelo::visitors::COperationMin<std::uint16_t>)    \
    X(std::uint32_t, std::uint32_t, std::uint32_t, ::Xelo::visitors::COperationMin<std::uint32_t>)    \
    X(float, float, float, ::Xelo::visitors::COperationMin<float>)                                     \
    X(std::uint8_t, std::uint8_t, std::uint8_t, ::Xelo::visitors::COperationMax<std::uint8_t>)        \
    X(std::uint16_t, std::uint16_t, std::uint16_t, ::Xelo::visitors::COperationMax<std::uint16_t>)    \
    X(std::uint32_t, std::uint32_t, std::uint32_t, ::Xelo::visitors::COperationMax<std::uint32_t>)    \
    X(float, float, float, ::Xelo::visitors::COperationMax<float>)                                     \
    X(float, std::uint8_t, std::uint8_t, ::Xelo::visitors::COperationMult<std::uint8_t>)              \
    X(float, std::uint16_t, std::uint16_t, ::Xelo::visitors::COperationMult<std::uint16_t>)           \
    X(float, std::uint32_t, std::uint32_t, ::Xelo::visitors::COperationMult<std::uint32_t>)           \
    X(float, float, float, ::Xelo::visitors::COperationMult<float>)                                     \
    X(float, std::uint8_t, std::uint8_t, ::Xelo::visitors::COperationDiv<std::uint8_t>)               \
    X(float, std::uint16_t, std::uint16_t, ::Xelo::visitors::COperationDiv<std::uint16_t>)            \
    X(float, std::uint32_t, std::uint32_t, ::Xelo::visitors::COperationDiv<std::uint32_t>)            \
    X(float, float, float, ::Xelo::visitors::COperationDiv<float>)                                     \
    X(std::uint8_t, std::uint8_t, std::uint8_t, ::Xelo::visitors::COperationMask<std::uint8_t>)       \
    X(std::uint16_t, std::uint8_t, std::uint16_t, ::Xelo::visitors::COperationMask<std::uint16_t>)    \
    X(std::uint32_t, std::uint8_t, std::uint32_t, ::Xelo::visitors::COperationMask<std::uint32_t>)    \
    X(float, std::uint8_t, float, ::Xelo::visitors::COperationMask<float>)                            \
    X(std::complex<float>, std::uint8_t, std::complex<float>,                                         \
      ::Xelo::visitors::COperationMask<std::complex<float>>)                                           \
    X(std::uint8_t, std::uint8_t, std::uint8_t, ::Xelo::visitors::COperationEqual<std::uint8_t>)      \
    X(std::uint8_t, std::uint16_t, std::uint16_t, ::Xelo::visitors::COperationEqual<std::uint16_t>)   \
    X(std::uint8_t, std::uint32_t, std::uint32_t, ::Xelo::visitors::COperationEqual<std::uint32_t>)   \
    X(std::uint8_t, float, float, ::Xelo::visitors::COperationEqual<float>)

#define XELO_TRANSFORM_OPERATOR_INSTANCES(X)                                            \
    X(std::uint8_t, std::uint8_t, ::Xelo::visitors::COperationAddValue<std::uint8_t>)    \
    X(std::uint16_t, std::uint16_t, ::Xelo::visitors::COperationAddValue<std::uint16_t>) \
    X(std::uint32_t, std::uint32_t, ::Xelo::visitors::COperationAddValue<std::uint32_t>) \
    X(float, float, ::Xelo::visitors::COperationAddValue<float>)                         \
    X(std::uint8_t, std::uint8_t, ::Xelo::visitors::COperationSubValue<std::uint8_t>)    \
    X(std::uint16_t, std::uint16_t, ::Xelo::visitors::COperationSubValue<std::uint16_t>) \
    X(std::uint32_t, std::uint32_t, ::Xelo::visitors::COperationSubValue<std::uint32_t>) \
    X(float, float, ::Xelo::visitors::COperationSubValue<float>)

XELO_COMBINE_OPERATOR_INSTANCES(XELO_EXTERN_COMBINE)
XELO_TRANSFORM_OPERATOR_INSTANCES(XELO_EXTERN_TRANSFORM)
