// Visitors of the spreading tool (point-operation engine, Transform and
// Analyse), templates over the target element type T (unsigned 8, 16, 32 bit)
// and the source element type S:
//
//   CTransformSpread<T, S>(low, high)         linear: [low, high] -> [0, Tmax]
//   CSquareCharacteristic, CRootCharacteristic,
//   CLogarithmCharacteristic<T, S>                 the same interval through
//                                                  d^2, sqrt(d) or ln(1 + (e-1) d / R)
//   CTransformEqualize<T, S>(hist, size)       the scaled cumulative histogram
//   CHistogramCounter                              the grey-value histogram
//
// Values at or below low give 0, at or above high Tmax; between them the
// characteristic's value truncated toward zero. Failures are Xelo::CException,
// raised under the function texts "Xelo::visitors::CTransformSpread<T,S>::..."
// that the tool's messages carry. The classes live in Xelo::spreading so that
// they never meet other point rules of the same names in one program.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "korlib2image/Geometry/CSize.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {
namespace spreading {

namespace SpreadImpl {
template <class T>
constexpr const char* TypeName() {
    if constexpr (std::is_same_v<T, unsigned char>) return "unsigned char";
    if constexpr (std::is_same_v<T, unsigned short>) return "unsigned short";
    if constexpr (std::is_same_v<T, unsigned int>) return "unsigned int";
    return "float";
}
template <class T, class S>
std::string FunctionText(const char* cls) {
    return std::string("Xelo::visitors::") + cls + "<" + TypeName<T>() + "," + TypeName<S>() + ">::" + cls;
}
constexpr const char* c_sSource = "libXelo/src/Utils/PointOperationTransformers";

template <class T>
constexpr double TMax() {
    return static_cast<double>(std::numeric_limits<T>::max());
}
// high - low in S's arithmetic, as a double.
template <class S>
double Difference(S high, S low) {
    if constexpr (std::is_floating_point_v<S>)
        return static_cast<double>(static_cast<float>(high - low));
    else
        return static_cast<double>(static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low));
}
template <class T>
T Truncated(double x) {
    return static_cast<T>(static_cast<std::int64_t>(x));
}
}  // namespace SpreadImpl

// The shared per-pixel rule: 0 at or below low, Tmax at or above high, else
// the formula of d = v - low.
template <class T, class S, class Derived>
struct CSpreadRule {
    void operator()(T& t, S v) const {
        const Derived& self = static_cast<const Derived&>(*this);
        if constexpr (std::is_floating_point_v<S>) {
            // A NaN lies between no bounds: it gives 0.
            if (v != v) {
                t = T(0);
                return;
            }
        }
        if (v <= self.m_InLow) {
            t = T(0);
        } else if (v >= self.m_InHigh) {
            t = self.m_tUpper;
        } else {
            t = SpreadImpl::Truncated<T>(self.Formula(SpreadImpl::Difference<S>(v, self.m_InLow)));
        }
    }
};

template <class T, class S>
class CTransformSpread : public CSpreadRule<T, S, CTransformSpread<T, S>> {
public:
    CTransformSpread(S low, S high) : m_dFactor(0), m_InLow(low), m_InHigh(high), m_tLower(0) {
        m_tUpper = std::numeric_limits<T>::max();
        if (high < low) {
            const CException e(SpreadImpl::c_sSource, SpreadImpl::FunctionText<T, S>("CTransformSpread"), __LINE__);
            if constexpr (std::is_floating_point_v<S>)
                throw e("Second parameter has to be greater than first ")(low)(" and ")(high);
            else
                throw e("Second parameter has to be greater than first ")(static_cast<unsigned int>(low))(
                    " and ")(static_cast<unsigned int>(high));
        }
        m_dFactor = SpreadImpl::TMax<T>() / SpreadImpl::Difference<S>(high, low);
    }
    double Formula(double d) const { return d * m_dFactor; }

    double m_dFactor;
    S m_InLow;
    S m_InHigh;
    T m_tLower;
    T m_tUpper;
};

template <class T, class S>
class CTransformEqualize {
public:
    CTransformEqualize(const std::vector<std::uint64_t>& histogram, const TELV::CSize& size) {
        const double n = static_cast<double>(static_cast<std::uint64_t>(size.x) * static_cast<std::uint64_t>(size.y) *
                                             static_cast<std::uint64_t>(size.z));
        const double scale = SpreadImpl::TMax<T>() / n;
        const CException e(SpreadImpl::c_sSource, SpreadImpl::FunctionText<T, S>("CTransformEqualize"), __LINE__);
        if constexpr (!std::is_same_v<S, unsigned char> && !std::is_same_v<S, unsigned short>)
            throw e("Input value has wrong type");
        const std::size_t bins = std::is_same_v<S, unsigned char> ? 256u : 65536u;
        if (histogram.size() != bins) throw e("Histogram vector has wrong size");
        m_aTable.assign(bins, T(0));
        double sum = 0.0;
        for (std::size_t i = 0; i < bins; ++i) {
            sum += static_cast<double>(histogram[i]);
            m_aTable[i] = SpreadImpl::Truncated<T>(sum * scale);
        }
    }
    void operator()(T& t, S v) const { t = m_aTable[static_cast<std::size_t>(v)]; }

    std::vector<T> m_aTable;
};

template <class T, class S>
struct CSquareCharacteristic : CSpreadRule<T, S, CSquareCharacteristic<T, S>> {
    CSquareCharacteristic(S low, S high) : m_InLow(low), m_InHigh(high) {
        const double r = SpreadImpl::Difference<S>(high, low);
        m_dFactor = SpreadImpl::TMax<T>() / (r * r);
    }
    double Formula(double d) const { return d * m_dFactor * d; }
    double m_dFactor;
    T m_tUpper = std::numeric_limits<T>::max();
    S m_InLow;
    S m_InHigh;
};

template <class T, class S>
struct CRootCharacteristic : CSpreadRule<T, S, CRootCharacteristic<T, S>> {
    CRootCharacteristic(S low, S high) : m_InLow(low), m_InHigh(high) {
        m_dFactor = SpreadImpl::TMax<T>() / std::sqrt(SpreadImpl::Difference<S>(high, low));
    }
    double Formula(double d) const { return std::sqrt(d) * m_dFactor; }
    double m_dFactor;
    T m_tUpper = std::numeric_limits<T>::max();
    S m_InLow;
    S m_InHigh;
};

template <class T, class S>
struct CLogarithmCharacteristic : CSpreadRule<T, S, CLogarithmCharacteristic<T, S>> {
    CLogarithmCharacteristic(S low, S high) : m_InLow(low), m_InHigh(high) {
        const double e = std::exp(1.0);
        const double rd = static_cast<double>(high) - static_cast<double>(low);
        m_dFactor = SpreadImpl::TMax<T>();
        m_dOffset = rd / (e - 1);
        m_dShift = std::log((e - 1) / rd) * SpreadImpl::TMax<T>();
    }
    double Formula(double d) const { return std::log(d + m_dOffset) * m_dFactor + m_dShift; }
    double m_dFactor;
    double m_dOffset = 0;
    double m_dShift = 0;
    T m_tUpper = std::numeric_limits<T>::max();
    S m_InLow;
    S m_InHigh;
};

class CHistogramCounter {
public:
    CHistogramCounter(std::uint64_t bins, std::vector<std::uint64_t>& histogram)
        : m_nBins(bins), m_pHistogram(&histogram) {}
    void Reset() {
        m_pHistogram->clear();
        m_pHistogram->resize(m_nBins, 0);
    }
    template <class S>
    void operator()(S v) {
        ++(*m_pHistogram)[static_cast<std::size_t>(v)];
    }
    std::uint64_t m_nBins;
    std::vector<std::uint64_t>* m_pHistogram;
};

}  // namespace spreading
}  // namespace Xelo
