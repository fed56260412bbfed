// Point rules of the label, morphology, imposition, toggle-mapping and
// watershed-removal tools, written once over the pixel type and run by the
// point-operation engine (Transform: visitor(t, s); Combine: visitor(t, a, b)).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace Xelo::visitors {

// The source value in the target type. Between unsigned types of different
// width the low bits are kept; a float into an unsigned type is truncated
// toward zero to 64 bits and its low bits kept (NaN, infinities and
// magnitudes of 2^63 and more give 0); equal types copy bit for bit.
template <class TT, class TS>
class CTransformCopy {
public:
    void operator()(TT& t, TS s) const {
        if constexpr (std::is_same_v<TT, TS>) {
            t = s;
        } else if constexpr (std::is_floating_point_v<TS>) {
            if (!(std::fabs(s) < 9.2233720368547758e18f))
                t = TT(0);
            else
                t = static_cast<TT>(static_cast<std::int64_t>(s));
        } else {
            t = static_cast<TT>(s);
        }
    }
};

// Relabels through a table indexed by the old label. Labels beyond the table
// (a label count that states fewer labels than the image holds) keep their
// value: nothing outside the table is read.
class CLabelLookup {
public:
    std::vector<std::uint32_t> m_table;
    std::uint32_t m_nHighestKept = 0;
    void operator()(std::uint32_t& t, std::uint32_t s) const { t = s < m_table.size() ? m_table[s] : s; }
};

// Morphological Laplacian t + b - 2a (t the dilation, a the input, b the
// erosion): float in single precision as ((t - a) + b) - a; the unsigned
// types computed wide and saturated to 0..TMAX.
template <class T>
class CCombineLaplace {
public:
    void operator()(T& t, T a, T b) const {
        if constexpr (std::is_floating_point_v<T>) {
            t = ((t - a) + b) - a;
        } else {
            const std::int64_t r = static_cast<std::int64_t>(t) + static_cast<std::int64_t>(b) -
                                   2 * static_cast<std::int64_t>(a);
            constexpr std::int64_t m = std::numeric_limits<T>::max();
            t = static_cast<T>(r < 0 ? 0 : (r > m ? m : r));
        }
    }
};

// The mean of target and source through single precision, halved in double
// and truncated (unsigned types; a result beyond the type stays at its top).
template <class T>
class CTransformMean {
public:
    void operator()(T& t, T s) const {
        const float sum = static_cast<float>(t) + static_cast<float>(s);
        const double half = static_cast<double>(sum) * 0.5;
        if constexpr (std::is_floating_point_v<T>) {
            t = static_cast<T>(half);
        } else {
            constexpr double m = static_cast<double>(std::numeric_limits<T>::max());
            t = half >= m ? std::numeric_limits<T>::max() : static_cast<T>(half);
        }
    }
};

// t - s, 0 where s > t for the unsigned types; float saturating at +-FMAX.
template <class T>
class CTransformClippedDifference {
public:
    void operator()(T& t, T s) const {
        if constexpr (std::is_floating_point_v<T>) {
            constexpr T m = std::numeric_limits<T>::max();
            if (s > 0 && s - m > t)
                t = -m;
            else if (s < 0 && t > s + m)
                t = m;
            else
                t = t - s;
        } else {
            t = t < s ? T(0) : static_cast<T>(t - s);
        }
    }
};

// The marker of an imposition: the marked value where the binary source is
// exactly 1, the unmarked value elsewhere.
template <class T>
class CTransformBinaryToMarker {
public:
    T m_marked;
    T m_unmarked;
    void operator()(T& t, std::uint8_t s) const { t = s == 1 ? m_marked : m_unmarked; }
};

template <class T>
class CTransformMinimum {
public:
    void operator()(T& t, T s) const {
        if (t > s) t = s;
    }
};

template <class T>
class CTransformMaximum {
public:
    void operator()(T& t, T s) const {
        if (s > t) t = s;
    }
};

// The source where it is not 0; the target stays where it is.
template <class T>
class CTransformCopyNonZero {
public:
    void operator()(T& t, T s) const {
        if (s != 0) t = s;
    }
};

// Toggle mapping between a lower (a) and an upper (b) bound with the contrast
// threshold m_threshold; the bounds may cross.
template <class T>
class CToggleSelector {
public:
    T m_threshold;
    void operator()(T& t, T l, T u) const {
        if (l > t && t > u) return;
        if (t < l) {
            if (!(m_threshold > static_cast<T>(u - t))) t = u;
        } else if (t > u) {
            if (!(m_threshold > static_cast<T>(t - l))) t = l;
        } else {
            Nearer(t, l, u);
        }
    }

private:
    void Nearer(T& t, T l, T u) const {
        if (m_threshold > static_cast<T>(u - l)) return;
        t = static_cast<T>(u - t) > static_cast<T>(t - l) ? l : u;
    }
};

// The nearer of two bounds that enclose the target (ties to the upper one),
// where the bounds lie at least m_threshold apart.
template <class T>
class CNearerBoundSelector {
public:
    T m_threshold;
    void operator()(T& t, T l, T u) const {
        if (m_threshold > static_cast<T>(u - l)) return;
        if constexpr (std::is_floating_point_v<T>)
            t = (u - t) > (t - l) ? l : u;
        else
            t = static_cast<T>(t - l) < static_cast<T>(u - t) ? l : u;
    }
};

}  // namespace Xelo::visitors

#include "Xelo/Utils/PointOperations.h"

// The instances the tools use, compiled once into the library.
#define XELO_LABEL_TRANSFORM_INSTANCES(X)                                                     \
    X(std::uint32_t, float, ::Xelo::visitors::CTransformCopy<std::uint32_t, float>)           \
    X(std::uint32_t, std::uint16_t, ::Xelo::visitors::CTransformCopy<std::uint32_t, std::uint16_t>) \
    X(std::uint32_t, std::uint8_t, ::Xelo::visitors::CTransformCopy<std::uint32_t, std::uint8_t>)   \
    X(std::uint16_t, std::uint32_t, ::Xelo::visitors::CTransformCopy<std::uint16_t, std::uint32_t>) \
    X(std::uint8_t, std::uint32_t, ::Xelo::visitors::CTransformCopy<std::uint8_t, std::uint32_t>)   \
    X(std::uint32_t, std::uint32_t, ::Xelo::visitors::CLabelLookup)                           \
    XELO_PER_GREY_TYPE(X, CTransformCopy2)                                                    \
    XELO_PER_GREY_TYPE(X, CTransformMean)                                                     \
    XELO_PER_GREY_TYPE(X, CTransformClippedDifference)                                        \
    XELO_PER_GREY_TYPE(X, CTransformMinimum)                                                  \
    XELO_PER_GREY_TYPE(X, CTransformMaximum)                                                  \
    X(std::uint8_t, std::uint8_t, ::Xelo::visitors::CTransformBinaryToMarker<std::uint8_t>)   \
    X(std::uint16_t, std::uint8_t, ::Xelo::visitors::CTransformBinaryToMarker<std::uint16_t>) \
    X(std::uint32_t, std::uint8_t, ::Xelo::visitors::CTransformBinaryToMarker<std::uint32_t>) \
    X(float, std::uint8_t, ::Xelo::visitors::CTransformBinaryToMarker<float>)                 \
    X(std::uint8_t, std::uint8_t, ::Xelo::visitors::CTransformCopyNonZero<std::uint8_t>)      \
    X(std::uint16_t, std::uint16_t, ::Xelo::visitors::CTransformCopyNonZero<std::uint16_t>)   \
    X(std::uint32_t, std::uint32_t, ::Xelo::visitors::CTransformCopyNonZero<std::uint32_t>)

#define XELO_LABEL_COMBINE_INSTANCES(X)  \
    XELO_PER_GREY_TYPE3(X, CCombineLaplace) \
    XELO_PER_GREY_TYPE3(X, CToggleSelector) \
    XELO_PER_GREY_TYPE3(X, CNearerBoundSelector)

namespace Xelo::visitors {
// The copy between equal types under a one-parameter name, for the tables above.
template <class T>
using CTransformCopy2 = CTransformCopy<T, T>;
}  // namespace Xelo::visitors

#define XELO_PER_GREY_TYPE(X, V)                                               \
    X(std::uint8_t, std::uint8_t, ::Xelo::visitors::V<std::uint8_t>)           \
    X(std::uint16_t, std::uint16_t, ::Xelo::visitors::V<std::uint16_t>)        \
    X(std::uint32_t, std::uint32_t, ::Xelo::visitors::V<std::uint32_t>)        \
    X(float, float, ::Xelo::visitors::V<float>)
#define XELO_PER_GREY_TYPE3(X, V)                                                          \
    X(std::uint8_t, std::uint8_t, std::uint8_t, ::Xelo::visitors::V<std::uint8_t>)         \
    X(std::uint16_t, std::uint16_t, std::uint16_t, ::Xelo::visitors::V<std::uint16_t>)     \
    X(std::uint32_t, std::uint32_t, std::uint32_t, ::Xelo::visitors::V<std::uint32_t>)     \
    X(float, float, float, ::Xelo::visitors::V<float>)

XELO_LABEL_TRANSFORM_INSTANCES(XELO_EXTERN_TRANSFORM)
XELO_LABEL_COMBINE_INSTANCES(XELO_EXTERN_COMBINE)
