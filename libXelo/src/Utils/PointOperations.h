// The point-operation engine of the Xelo plug-ins.
//
// Five static templates walk one or two images and a target of equal size
// pixel by pixel and hand each position to a visitor, a small value object
// whose rule is compiled into the walk (no call through a pointer per pixel):
//
//   Combine<TT, TA, TB>(target, a, b, visitor)   visitor(TT& t, TA a, TB b)
//   Transform<TT, TS>(target, source, visitor)   visitor(TT& t, TS s)
//   Compare<T>(a, b, visitor) -> bool            visitor(T a, T b) -> bool
//   Analyse<T>(image, visitor)                   visitor.Reset(); visitor(T v)
//   Initialize<T>(image, value)
//
//   Xelo::visitors::COperationAdd<std::uint8_t> add;
//   Xelo::CPointOperations::Combine<std::uint8_t, std::uint8_t, std::uint8_t>(out, a, b, add);
//
// The element type of each image (its pixel type's C++ sample type) must be
// the template's; then sizes and the dimension count (1 to 3) are checked,
// all before the first pixel is read or written. The target may be one of
// the sources: every position is visited once and its source values are read
// before its target element is written.
//
// A visitor whose result depends on its sources alone and that writes the
// target element every time (it neither reads nor keeps it) may say so:
//   static constexpr bool c_setsEveryTarget = true;
// Combine, and Transform where target and source elements are of one width,
// may then write a dense line 64 bytes at a time from a block computed
// beforehand: targets larger than the caches are written past them
// (non-temporal stores) when no source shares their memory.
//
// Two-dimensional images are walked row by row. A volume is walked z, y, x
// (x innermost) when the first image's x stride is below its z stride, and
// x, y, z (z innermost) otherwise, so a z-fastest layout is walked in memory
// order too.
//
// Each operation takes an optional progress sink: the walk then reports one
// step per outer line or plane (Start, Step, Finish, no captions) and polls
// IsCanceled after each; a cancelled walk stops and throws CExCanceled, with
// the target written up to that point. Without a sink nothing is reported.
//
// The instances that the plug-ins of the library use are compiled once into
// the library (PointOperations.cpp, PointOperationInstances*.cpp) and declared extern here and in
// PointOperationOperators.h / PointOperationTransformers.h; code that runs a
// visitor of its own includes PointOperationsImpl.h, which holds the walks.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <typeinfo>

#include "Xelo/Utils/CException.h"

namespace TELV {
class CImage;
class IProgress;
}  // namespace TELV

namespace Xelo {

// A walk that stopped because its progress sink asked it to.
class CExCanceled : public CException {
public:
    CExCanceled(const char* function, std::int32_t line);
};

class CPointOperations {
public:
    CPointOperations() = delete;

    template <class TT, class TA, class TB, class V>
    static void Combine(TELV::CImage& target, const TELV::CImage& a, const TELV::CImage& b, V& visitor,
                        TELV::IProgress* progress = nullptr);

    template <class TT, class TS, class V>
    static void Transform(TELV::CImage& target, const TELV::CImage& source, V& visitor,
                          TELV::IProgress* progress = nullptr);

    template <class T, class V>
    static bool Compare(const TELV::CImage& a, const TELV::CImage& b, V& visitor,
                        TELV::IProgress* progress = nullptr);

    template <class T, class V>
    static void Analyse(const TELV::CImage& image, V& visitor, TELV::IProgress* progress = nullptr);

    template <class T>
    static void Initialize(TELV::CImage& image, T value, TELV::IProgress* progress = nullptr);
};

namespace Impl {
// The checks of the five operations, in their order and with their messages
// (the element types are those of the instance).
void CheckCombine(const TELV::CImage& target, const TELV::CImage& a, const TELV::CImage& b,
                  const std::type_info& tt, const std::type_info& ta, const std::type_info& tb);
void CheckTransform(const TELV::CImage& target, const TELV::CImage& source, const std::type_info& tt,
                    const std::type_info& ts);
void CheckCompare(const TELV::CImage& a, const TELV::CImage& b, const std::type_info& t);
void CheckAnalyse(const TELV::CImage& image, const std::type_info& t);
void CheckInitialize(const TELV::CImage& image, const std::type_info& t);
// The minimum/maximum analyser's step over n packed floats: minimum and
// maximum take each finite value that is below (above) them, in order, as
// the analyser's per-pixel step does (of equal values the first stays, so
// also the sign of a zero); NaN and the infinities are passed over. Four
// lanes at a time with a mask of the finite lanes.
void FiniteMinMaxLine(const float* p, std::int64_t n, float& minimum, float& maximum);
// The largest of m and the magnitudes of the finite values of n packed
// floats (NaN and the infinities passed over), four lanes at a time.
float FiniteMagnitudeLine(const float* p, std::int64_t n, float m);
}  // namespace Impl

// The largest value of a pixel type wherever a rule saturates or clamps: the
// largest finite value for float.
template <class T>
constexpr T PixelMax() {
    return std::numeric_limits<T>::max();
}

namespace visitors {

// Smallest and largest value of an image. Float images give the range of
// their finite values: NaN and the infinities are skipped, so that one of
// them does not take the range (and every rule built on it) along. After a
// walk over no such value m_min is above m_max.
template <class T>
class CAnalyzerMinMax {
public:
    T m_min;
    T m_max;

    CAnalyzerMinMax() { Reset(); }
    void Reset() {
        m_min = std::numeric_limits<T>::max();
        m_max = std::numeric_limits<T>::lowest();
    }
    void operator()(T v) {
        if constexpr (std::is_floating_point_v<T>) {
            // |v| <= max is false for NaN and both infinities.
            if (!(std::fabs(v) <= std::numeric_limits<T>::max())) return;
        }
        if (v > m_max) m_max = v;
        if (m_min > v) m_min = v;
    }
};

// The name under which the point operations of other plug-ins know the same visitor.
template <class T>
using CAnalyseMinMax = CAnalyzerMinMax<T>;

// The same for complex pixels, real and imaginary parts independently.
class CAnalyzerMinMaxComplex {
public:
    std::complex<float> m_min;
    std::complex<float> m_max;

    CAnalyzerMinMaxComplex() { Reset(); }
    void Reset() {
        m_min = std::complex<float>(std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
        m_max = std::complex<float>(std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest());
    }
    void operator()(const std::complex<float>& v) {
        const float r = v.real();
        const float i = v.imag();
        if (r > m_max.real()) m_max.real(r);
        if (i > m_max.imag()) m_max.imag(i);
        if (m_min.real() > r) m_min.real(r);
        if (m_min.imag() > i) m_min.imag(i);
    }
};

// a >= b (false when either is NaN).
template <class T>
class CCompareGreaterEqual {
public:
    bool operator()(T a, T b) const { return a >= b; }
};

// a <= b (false when either is NaN).
template <class T>
class CCompareLessEqual {
public:
    bool operator()(T a, T b) const { return a <= b; }
};

}  // namespace visitors

// Instances compiled into the library.
#define XELO_POINTOPS_BASE_INSTANCES(ANALYSE, COMPARE, INITIALIZE)                 \
    ANALYSE(std::uint8_t, ::Xelo::visitors::CAnalyzerMinMax<std::uint8_t>)        \
    ANALYSE(std::uint16_t, ::Xelo::visitors::CAnalyzerMinMax<std::uint16_t>)      \
    ANALYSE(std::uint32_t, ::Xelo::visitors::CAnalyzerMinMax<std::uint32_t>)      \
    ANALYSE(float, ::Xelo::visitors::CAnalyzerMinMax<float>)                      \
    ANALYSE(std::complex<float>, ::Xelo::visitors::CAnalyzerMinMaxComplex)        \
    COMPARE(std::uint8_t, ::Xelo::visitors::CCompareGreaterEqual<std::uint8_t>)   \
    COMPARE(std::uint8_t, ::Xelo::visitors::CCompareLessEqual<std::uint8_t>)      \
    COMPARE(std::uint16_t, ::Xelo::visitors::CCompareGreaterEqual<std::uint16_t>) \
    COMPARE(std::uint16_t, ::Xelo::visitors::CCompareLessEqual<std::uint16_t>)    \
    COMPARE(std::uint32_t, ::Xelo::visitors::CCompareGreaterEqual<std::uint32_t>) \
    COMPARE(std::uint32_t, ::Xelo::visitors::CCompareLessEqual<std::uint32_t>)    \
    COMPARE(float, ::Xelo::visitors::CCompareGreaterEqual<float>)                 \
    COMPARE(float, ::Xelo::visitors::CCompareLessEqual<float>)                    \
    INITIALIZE(std::uint8_t)                                                      \
    INITIALIZE(std::uint16_t)                                                     \
    INITIALIZE(std::uint32_t)                                                     \
    INITIALIZE(float)                                                             \
    INITIALIZE(std::complex<float>)

#define XELO_EXTERN_ANALYSE(T, V) \
    extern template void ::Xelo::CPointOperations::Analyse<T, V>(const TELV::CImage&, V&, TELV::IProgress*);
#define XELO_EXTERN_COMPARE(T, V)                                                                        \
    extern template bool ::Xelo::CPointOperations::Compare<T, V>(const TELV::CImage&, const TELV::CImage&, \
                                                                 V&, TELV::IProgress*);
#define XELO_EXTERN_INITIALIZE(T) \
    extern template void ::Xelo::CPointOperations::Initialize<T>(TELV::CImage&, T, TELV::IProgress*);
// The visitor comes last and may contain commas.
#define XELO_EXTERN_COMBINE(TT, TA, TB, ...)                                                      \
    extern template void ::Xelo::CPointOperations::Combine<TT, TA, TB, __VA_ARGS__>(                \
        TELV::CImage&, const TELV::CImage&, const TELV::CImage&, __VA_ARGS__&, TELV::IProgress*);
#define XELO_EXTERN_TRANSFORM(TT, TS, ...)                                                         \
    extern template void ::Xelo::CPointOperations::Transform<TT, TS, __VA_ARGS__>(                  \
        TELV::CImage&, const TELV::CImage&, __VA_ARGS__&, TELV::IProgress*);

}  // namespace Xelo

XELO_POINTOPS_BASE_INSTANCES(XELO_EXTERN_ANALYSE, XELO_EXTERN_COMPARE, XELO_EXTERN_INITIALIZE)
