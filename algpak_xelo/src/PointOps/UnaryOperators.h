// The per-pixel rules of the unary operations tool: complement, binary
// complement, multiplying and dividing by a value. Saturation is decided by
// comparing the source with bounds computed once in the constructor.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "algpak_xelo/PointOps/TypeSpelling.h"
#include "Xelo/Utils/CException.h"

namespace Xelo::visitors {

// 1 where the source is 0, else 0.
class COperationBinaryComplement {
public:
    void operator()(std::uint8_t& t, std::uint8_t v) const { t = v == 0 ? 1 : 0; }
};

// Unsigned: TMAX - v. Float: (maximum - v) + minimum, the image's MINMAX
// range, rounded to float once from (maximum + minimum) - v, the sum of
// the range held exactly as a double and its rounding error: the float sum
// of the two steps overflows where the range and the value lie near the
// ends of the float range (FLT_MAX - (-FLT_MAX)), although the complement
// of a finite value is finite.
template <class T>
class COperationComplement {
public:
    void operator()(T& t, T v) const { t = static_cast<T>(std::numeric_limits<T>::max() - v); }
};

template <>
class COperationComplement<float> {
public:
    float m_fMinimum = 0.0f;
    float m_fMaximum = 0.0f;
    COperationComplement() = default;
    COperationComplement(float minimum, float maximum) : m_fMinimum(minimum), m_fMaximum(maximum) {
        const double a = maximum, b = minimum;
        m_dSum = a + b;
        const double bb = m_dSum - a;
        m_dSumError = (a - (m_dSum - bb)) + (b - bb);
    }
    void operator()(float& t, float v) const {
        t = static_cast<float>((m_dSum - static_cast<double>(v)) + m_dSumError);
    }

    // Whether maximum + minimum is a float: then CComplementOfFloatSum gives
    // the same complement with one float subtraction.
    bool SumIsFloat() const {
        return m_dSumError == 0.0 && std::fabs(m_dSum) <= std::numeric_limits<float>::max() &&
               static_cast<double>(static_cast<float>(m_dSum)) == m_dSum;
    }
    float Sum() const { return static_cast<float>(m_dSum); }

private:
    double m_dSum = 0.0;       // maximum + minimum, rounded to double
    double m_dSumError = 0.0;  // (maximum + minimum) - m_dSum, exact
};

// The float complement where the sum of the range is a float s: s - v, the
// exact difference rounded once (an overflow only where the complement
// itself lies beyond the float range).
class CComplementOfFloatSum {
public:
    float m_fSum = 0.0f;
    explicit CComplementOfFloatSum(float sum) : m_fSum(sum) {}
    void operator()(float& t, float v) const { t = m_fSum - v; }
};

// Sources above the high bound give the high saturation, below the low bound
// the low saturation, the rest source times factor (NaN stays NaN).
template <class T>
class COperationMultValue {
public:
    T m_lowSaturation;
    T m_highSaturation;
    T m_lowBound;
    T m_highBound;
    T m_factor;

    explicit COperationMultValue(T f) : m_factor(f) {
        constexpr T m = std::numeric_limits<T>::max();
        if constexpr (std::is_floating_point_v<T>) {
            if (f > 0) {
                m_lowSaturation = -m, m_highSaturation = m, m_lowBound = -m / f, m_highBound = m / f;
            } else if (f == 0) {
                m_lowSaturation = -m, m_highSaturation = m, m_lowBound = -m, m_highBound = m;
            } else {
                m_lowSaturation = m, m_highSaturation = -m, m_lowBound = m / f, m_highBound = -m / f;
            }
        } else {
            m_lowSaturation = 0, m_highSaturation = m, m_lowBound = 0;
            m_highBound = f != 0 ? static_cast<T>(m / f) : m;
        }
    }
    T Apply(T v) const {
        if (v > m_highBound) return m_highSaturation;
        if (v < m_lowBound) return m_lowSaturation;
        return static_cast<T>(v * m_factor);
    }
    void operator()(T& t, T v) const { t = Apply(v); }
};

// The same tests with the quotient. A divisor of 0 fails in the constructor
// with "division by 0". For float divisors of magnitude 1 and more the
// quotient stays in range, except for infinite sources, which give the
// largest float with the quotient's sign.
template <class T>
class COperationDivValue {
public:
    T m_lowSaturation;
    T m_highSaturation;
    T m_lowBound;
    T m_highBound;
    T m_divisor;

    explicit COperationDivValue(T d) : m_divisor(d) {
        constexpr T m = std::numeric_limits<T>::max();
        if constexpr (std::is_floating_point_v<T>) {
            if (d > 0 && d < 1) {
                m_lowSaturation = -m, m_highSaturation = m, m_lowBound = d * -m, m_highBound = d * m;
            } else if (d > -1 && d < 0) {
                m_lowSaturation = m, m_highSaturation = -m, m_lowBound = d * m, m_highBound = d * -m;
            } else if (d == 0) {
                throw XELO_EXCEPTION((Impl::TemplateFunction<T, void>("Xelo::visitors::COperationDivValue", "COperationDivValue")))(
                    "division by 0");
            } else if (d < 0) {
                m_lowSaturation = m, m_highSaturation = -m, m_lowBound = -m, m_highBound = m;
            } else {
                m_lowSaturation = -m, m_highSaturation = m, m_lowBound = -m, m_highBound = m;
            }
        } else {
            if (d == 0)
                throw XELO_EXCEPTION((Impl::TemplateFunction<T, void>("Xelo::visitors::COperationDivValue", "COperationDivValue")))(
                    "division by 0");
            m_lowSaturation = 0, m_highSaturation = m, m_lowBound = 0, m_highBound = m;
        }
    }
    T Apply(T v) const {
        if (v > m_highBound) return m_highSaturation;
        if (v < m_lowBound) return m_lowSaturation;
        return static_cast<T>(v / m_divisor);
    }
    void operator()(T& t, T v) const { t = Apply(v); }
};

}  // namespace Xelo::visitors
