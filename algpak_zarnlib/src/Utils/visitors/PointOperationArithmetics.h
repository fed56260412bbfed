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

}  // namespace TELV::visitors
