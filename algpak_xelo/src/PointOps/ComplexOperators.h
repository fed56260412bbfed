// Per-pixel rules of the complex tools: complement within the complex box,
// adding and subtracting a complex constant (each part saturating at the
// finite float range), and the conjugate.
#pragma once

#include <complex>
#include <limits>

namespace Xelo::visitors {

// Each part is mirrored on its own within the box: with real parts from 2 to 10, a 3 becomes (10 -
// 3) + 2 = 9. Nothing is clamped, so a part below the minimum lands above the maximum.
class COperationComplexComplement {
public:
    std::complex<float> m_min;
    std::complex<float> m_max;
    COperationComplexComplement(std::complex<float> minimum, std::complex<float> maximum)
        : m_min(minimum), m_max(maximum) {}
    void operator()(std::complex<float>& t, const std::complex<float>& s) const {
        t = std::complex<float>((m_max.real() - s.real()) + m_min.real(), (m_max.imag() - s.imag()) + m_min.imag());
    }
};

namespace detail {
constexpr float c_fMax = std::numeric_limits<float>::max();
inline float AddPart(float p, float k) {
    const float s = p + k;
    // Only operands of equal sign can overflow, and s exceeds c_fMax only as infinity. NaN fails
    // these tests and passes through.
    if (p > 0 && k > 0 && s > c_fMax) return c_fMax;
    if (p < 0 && k < 0 && s < -c_fMax) return -c_fMax;
    return s;
}
inline float SubPart(float p, float k) {
    // The bound is tested before subtracting; k and c_fMax pull in opposite directions here, so a
    // finite k cannot overflow it. With k = c_fMax the bound is 0, and a negative p gives -c_fMax.
    if (k > 0 && p < k - c_fMax) return -c_fMax;
    if (k < 0 && p > k + c_fMax) return c_fMax;
    return p - k;
}
}  // namespace detail

class COperationComplexAddValue {
public:
    std::complex<float> m_value;
    explicit COperationComplexAddValue(std::complex<float> value) : m_value(value) {}
    void operator()(std::complex<float>& t, const std::complex<float>& s) const {
        t = std::complex<float>(detail::AddPart(s.real(), m_value.real()), detail::AddPart(s.imag(), m_value.imag()));
    }
};

class COperationComplexSubValue {
public:
    std::complex<float> m_value;
    explicit COperationComplexSubValue(std::complex<float> value) : m_value(value) {}
    void operator()(std::complex<float>& t, const std::complex<float>& s) const {
        t = std::complex<float>(detail::SubPart(s.real(), m_value.real()), detail::SubPart(s.imag(), m_value.imag()));
    }
};

class COperationComplexConjugate {
public:
    void operator()(std::complex<float>& t, const std::complex<float>& s) const {
        // The product also flips the sign of zero: an imaginary part of 0 becomes -0.
        t = std::complex<float>(s.real(), s.imag() * -1.0f);
    }
};

}  // namespace Xelo::visitors
