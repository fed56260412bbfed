// Arithmetic visitors of the point-operation engine: clamped cast, copy,
// fill, pixelwise maximum, square root (optionally spread onto an interval)
// and the multiplication base.
//
// Two-image visitors take the first (written) image's pixel first and the
// second (read) image's pixel second.
#pragma once

#include <cmath>
#include <complex>
#include <limits>
#include <type_traits>

namespace TELV::visitors {

namespace Impl {
template <class T>
inline constexpr bool c_isComplex = false;
template <class T>
inline constexpr bool c_isComplex<std::complex<T>> = true;

[[noreturn]] void ThrowArithmetics(const char* function, int line, const char* message);
[[noreturn]] void ThrowRootNotFinite(int line, double x0, double x1, double y0, double y1);
[[noreturn]] void ThrowDivision(int line, double value, double divisor);
[[noreturn]] void ThrowLogNotFinite(int line, double inMin, double inMax, double outMin, double outMax);
}  // namespace Impl

// d = s clamped to [m_lower, m_upper]; the comparisons are made in the
// common type of S and D, so 256 is above an 8-bit bound of 255. With float
// on both sides NaN is copied and infinities become the largest finite value.
template <class D, class S>
struct CCast {
    D m_lower = std::numeric_limits<D>::lowest();
    D m_upper = std::numeric_limits<D>::max();

    void preprocess() {}
    void operator()(D& d, S s) const {
        using C = std::common_type_t<D, S>;
        if (static_cast<C>(s) > static_cast<C>(m_upper))
            d = m_upper;
        else if (static_cast<C>(s) < static_cast<C>(m_lower))
            d = m_lower;
        else
            d = static_cast<D>(s);
    }
    void postprocess() {}
};

template <class T>
struct CCopy {
    void preprocess() {}
    void operator()(T& d, T s) const { d = s; }
    void postprocess() {}
};

template <class T>
struct CInitializer {
    T m_value{};
    void preprocess() {}
    void operator()(T& d) const { d = m_value; }
    void postprocess() {}
};

// Pixelwise maximum into the first image: a NaN in the second image leaves
// the first unchanged, a NaN in the first stays.
template <class T, class U>
struct COr {
    void preprocess() {}
    void operator()(T& a, U b) const {
        if (a < b) a = static_cast<T>(b);
    }
    void postprocess() {}
};

// r = a * sqrt(v + b) + c in double precision, stored saturated to the
// finite range of D. With m_bSpread the input interval [m_fX0, m_fX1] maps
// onto [m_fY0, m_fY1]; otherwise it is the plain square root.
template <class D, class S>
struct CRoot {
    bool m_bSpread = false;
    double m_fX0 = -static_cast<double>(std::numeric_limits<float>::max());
    double m_fX1 = static_cast<double>(std::numeric_limits<float>::max());
    double m_fY0 = -static_cast<double>(std::numeric_limits<float>::max());
    double m_fY1 = static_cast<double>(std::numeric_limits<float>::max());
    double m_fFactor = 0;
    double m_fInOffset = 0;
    double m_fOutOffset = 0;

    CRoot() {
        if constexpr (Impl::c_isComplex<D> || Impl::c_isComplex<S>)
            Impl::ThrowArithmetics("TELV::visitors::CRoot<float,float>::CRoot", __LINE__,
                                   "Square root complex numbers not implemented.");
    }

    void preprocess() {
        if (!std::isfinite(m_fX0) || !std::isfinite(m_fX1) || !std::isfinite(m_fY0) || !std::isfinite(m_fY1))
            Impl::ThrowRootNotFinite(__LINE__, m_fX0, m_fX1, m_fY0, m_fY1);
        if (m_fX0 > m_fX1 || m_fY0 > m_fY1)
            Impl::ThrowArithmetics("TELV::visitors::CRoot<float,float>::preprocess", __LINE__,
                                   "Input and output intervals for spreading data must not be empty.");
        if (m_bSpread) {
            m_fInOffset = -m_fX0;
            if (m_fX1 == m_fX0) {
                m_fFactor = 1;
                m_fOutOffset = m_fY1;
            } else {
                m_fFactor = (m_fY1 - m_fY0) / std::sqrt(m_fX1 - m_fX0);
                m_fOutOffset = m_fY0;
            }
        } else {
            m_fFactor = 1;
            m_fInOffset = 0;
            m_fOutOffset = 0;
        }
    }
    void operator()(D& v) const {
        const double r = m_fFactor * std::sqrt(static_cast<double>(v) + m_fInOffset) + m_fOutOffset;
        constexpr double top = static_cast<double>(std::numeric_limits<D>::max());
        if (std::isfinite(r) && r > top)
            v = std::numeric_limits<D>::max();
        else if (std::isfinite(r) && r < -top)
            v = std::numeric_limits<D>::lowest();
        else
            v = static_cast<D>(r);
    }
    void postprocess() {}
};

// r = m_fOffset + m_fScale * ln(v + m_fShift) in double precision, stored
// in D with finite values clamped to D's finite range (infinities and NaN
// as they are). With m_bSpread the input interval [m_fInMin, m_fInMax] maps
// onto [m_fOutMin, m_fOutMax] along ln(v - InMin + 1); otherwise, and for an
// input interval narrower than DBL_EPSILON, it is the plain natural
// logarithm. Refuses complex pixel types at construction and non-finite or
// empty intervals in preprocess.
template <class D, class S>
struct CLog {
    bool m_bSpread = false;
    double m_fInMin;
    double m_fInMax;
    double m_fOutMin = -static_cast<double>(std::numeric_limits<float>::max());
    double m_fOutMax = static_cast<double>(std::numeric_limits<float>::max());
    double m_fScale = 1;
    double m_fOffset = 0;
    double m_fShift = 0;

    CLog(float inMin, float inMax) : m_fInMin(inMin), m_fInMax(inMax) {
        if constexpr (Impl::c_isComplex<D> || Impl::c_isComplex<S>)
            Impl::ThrowArithmetics("TELV::visitors::CLog<float,float>::CLog", __LINE__,
                                   "Logarithm for complex numbers not implemented.");
    }

    void preprocess() {
        if (!std::isfinite(m_fInMin) || !std::isfinite(m_fInMax) || !std::isfinite(m_fOutMin) ||
            !std::isfinite(m_fOutMax))
            Impl::ThrowLogNotFinite(__LINE__, m_fInMin, m_fInMax, m_fOutMin, m_fOutMax);
        if (m_fInMin > m_fInMax || m_fOutMin > m_fOutMax)
            Impl::ThrowArithmetics("TELV::visitors::CLog<float,float>::preprocess", __LINE__,
                                   "Input and output intervals for spreading data must not be empty.");
        if (m_bSpread && m_fInMax > m_fInMin + std::numeric_limits<double>::epsilon()) {
            m_fShift = 1.0 - m_fInMin;
            m_fScale = (m_fOutMax - m_fOutMin) / std::log(m_fInMax - m_fInMin + 1.0);
            m_fOffset = m_fOutMin;
        } else {
            m_fShift = 0;
            m_fScale = 1;
            m_fOffset = 0;
        }
    }
    // In place (one image).
    void operator()(D& v) const { v = Apply(static_cast<double>(v)); }
    // Into the first image from the second.
    void operator()(D& out, S in) const { out = Apply(static_cast<double>(in)); }
    void postprocess() {}

    D Apply(double v) const {
        const double r = m_fOffset + m_fScale * std::log(v + m_fShift);
        constexpr double top = static_cast<double>(std::numeric_limits<D>::max());
        constexpr double bottom = static_cast<double>(std::numeric_limits<D>::lowest());
        if (std::isfinite(r) && r > top) return std::numeric_limits<D>::max();
        if (std::isfinite(r) && r < bottom) return std::numeric_limits<D>::lowest();
        return static_cast<D>(r);
    }
};

// Multiplication by m_fValue, saturated to the finite range of D. Refuses
// complex pixel types at construction.
template <class D, class S>
struct CMultValue {
    double m_fValue = 1.0;

    CMultValue() {
        if constexpr (Impl::c_isComplex<D> || Impl::c_isComplex<S>)
            Impl::ThrowArithmetics("TELV::visitors::CMultValue<float,float>::CMultValue", __LINE__,
                                   "Arithmetics for mixed complex and real tuples not implemented.");
    }
    void preprocess() {}
    void operator()(D& d) const {
        const double r = static_cast<double>(d) * m_fValue;
        constexpr double top = static_cast<double>(std::numeric_limits<D>::max());
        constexpr double bottom = static_cast<double>(std::numeric_limits<D>::lowest());
        d = r > top ? std::numeric_limits<D>::max() : r < bottom ? std::numeric_limits<D>::lowest() : static_cast<D>(r);
    }
    void postprocess() {}
};

// The product in single precision; a product that is not finite or lies
// outside the finite float range becomes -FLT_MAX when exactly one factor is
// negative and +FLT_MAX otherwise.
inline float SaturatedProduct(float a, float b) {
    constexpr float top = std::numeric_limits<float>::max();
    const float p = a * b;
    if (std::isfinite(p) && p <= top && p >= -top) return p;
    return (a < 0) != (b < 0) ? -top : top;
}

// Real: a three-image visitor, out = a * b saturated. Complex: a two-image
// visitor, a *= b with every partial product saturated.
template <class D, class S>
struct CMult {
    void preprocess() {}
    void operator()(D& out, S a, S b) const { out = static_cast<D>(SaturatedProduct(a, b)); }
    void operator()(D& a, S b) const {
        if constexpr (Impl::c_isComplex<D>) {
            const float rr = SaturatedProduct(a.real(), b.real());
            const float ii = SaturatedProduct(a.imag(), b.imag());
            const float ir = SaturatedProduct(a.imag(), b.real());
            const float ri = SaturatedProduct(a.real(), b.imag());
            a = D(rr - ii, ir + ri);
        } else {
            a = static_cast<D>(SaturatedProduct(a, b));
        }
    }
    void postprocess() {}
};

// out = first - second, saturated to the range of T (0 for a negative
// unsigned difference, +-FLT_MAX for float).
template <class T>
struct CSub {
    void preprocess() {}
    void operator()(T& out, T a, T b) const {
        if constexpr (std::is_floating_point_v<T>) {
            constexpr T top = std::numeric_limits<T>::max();
            const T d = a - b;
            out = d > top ? top : d < -top ? -top : d;
        } else {
            out = a < b ? T(0) : static_cast<T>(a - b);
        }
    }
    void postprocess() {}
};

// Writes m_valueIn where m_fLower <= value < m_fUpper (value as double),
// m_valueOut elsewhere. The written image comes first.
template <class D, class S>
struct CThreshold {
    D m_valueIn{};
    D m_valueOut{};
    double m_fLower = 0;
    double m_fUpper = 0;

    void preprocess() {}
    void operator()(D& d, S s) const {
        const double v = static_cast<double>(s);
        d = (m_fLower <= v && v < m_fUpper) ? m_valueIn : m_valueOut;
    }
    void postprocess() {}
};

// In place: 0 becomes 1, anything else 0.
template <class D, class S>
struct CComplement {
    void preprocess() {}
    void operator()(D& d) const { d = d == D(0) ? D(1) : D(0); }
    void postprocess() {}
};

// In place: pixel / m_fDivisor with the safe division: a divisor of 0 gives
// FLT_MAX, an infinite quotient +-FLT_MAX, a NaN quotient throws "Invalid
// arguments for division (pixel,divisor)".
template <class D, class S>
struct CDivValue {
    float m_fDivisor = 1.0f;

    void preprocess() {}
    void operator()(D& d) const {
        constexpr float top = std::numeric_limits<float>::max();
        if (m_fDivisor == 0.0f) {
            d = top;
            return;
        }
        const float q = static_cast<float>(d) / m_fDivisor;
        if (std::isnan(q)) Impl::ThrowDivision(__LINE__, static_cast<double>(d), static_cast<double>(m_fDivisor));
        d = std::isinf(q) ? (q > 0 ? top : -top) : q;
    }
    void postprocess() {}
};

}  // namespace TELV::visitors
