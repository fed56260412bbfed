// Grey-value spreading onto the range 0..M of an unsigned target type T
// (M = 255, 65535, 4294967295): values at or below the low bound give 0 (the
// low output), at or above the high bound M (the high output), and those in
// between follow the characteristic with r = (v - low) / D, D = high - low:
//   linear M*r,  square M*r^2,  root M*sqrt(r),  logarithm M*ln(1 + (e-1)*r).
// The offset from the low bound and the window width are formed in double
// precision for every source type (so a window of the whole float range does
// not overflow), and a result is truncated toward zero and kept within 0..M;
// a NaN source gives 0.
//
//   auto v = Xelo::visitors::MakeSpread<std::uint8_t, float>(Xelo::EnSpreadCharacteristic::Root, lo, hi);
//   Xelo::CPointOperations::Transform<std::uint8_t, float>(target, source, v);
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "algpak_xelo/PointOps/TypeSpelling.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/NumberToString.h"

namespace TELV {
class CImage;
}

namespace Xelo {

enum class EnSpreadCharacteristic { Linear, Square, Root, Logarithm };

namespace visitors {

namespace detail {
// The source value's offset from the low bound, in double.
template <class TS>
inline double Offset(TS v, TS low) {
    if constexpr (std::is_floating_point_v<TS>)
        return static_cast<double>(v) - static_cast<double>(low);
    else
        return static_cast<double>(static_cast<TS>(v - low));
}
// A result as a target value: truncated toward zero, kept within 0..M; NaN gives 0.
template <class TT>
inline TT Store(double r) {
    constexpr double m = static_cast<double>(std::numeric_limits<TT>::max());
    if (!(r > 0.0)) return TT(0);
    if (r >= m) return std::numeric_limits<TT>::max();
    return static_cast<TT>(r);
}
}  // namespace detail

// The linear characteristic, built from the window; bounds in the wrong order
// fail with "Second parameter has to be greater than first <low> and <high>".
template <class TT, class TS>
class CTransformSpread {
public:
    double m_factor;
    TS m_lowBound;
    TS m_highBound;
    TT m_lowOutput;
    TT m_highOutput;

    CTransformSpread(TS low, TS high)
        : m_lowBound(low), m_highBound(high), m_lowOutput(0), m_highOutput(std::numeric_limits<TT>::max()) {
        if (high < low)
            throw XELO_EXCEPTION((Impl::TemplateFunction<TT, TS>("Xelo::visitors::CTransformSpread", "CTransformSpread")))(
                "Second parameter has to be greater than first %s and %s", NumberToString(low).c_str(),
                NumberToString(high).c_str());
        m_factor = static_cast<double>(std::numeric_limits<TT>::max()) / detail::Offset(high, low);
    }
    void operator()(TT& t, TS v) const {
        if (v <= m_lowBound)
            t = m_lowOutput;
        else if (v >= m_highBound)
            t = m_highOutput;
        else
            t = detail::Store<TT>(detail::Offset(v, m_lowBound) * m_factor);
    }
};

template <class TT, class TS>
struct CTransformSpreadSquare {
    double m_factor;
    TT m_maximum;
    TS m_lowBound;
    TS m_highBound;
    void operator()(TT& t, TS v) const {
        if (v <= m_lowBound) {
            t = TT(0);
        } else if (v >= m_highBound) {
            t = m_maximum;
        } else {
            const double d = detail::Offset(v, m_lowBound);
            t = detail::Store<TT>((d * m_factor) * d);
        }
    }
};

template <class TT, class TS>
struct CTransformSpreadRoot {
    double m_factor;
    TT m_maximum;
    TS m_lowBound;
    TS m_highBound;
    void operator()(TT& t, TS v) const {
        if (v <= m_lowBound)
            t = TT(0);
        else if (v >= m_highBound)
            t = m_maximum;
        else
            t = detail::Store<TT>(std::sqrt(detail::Offset(v, m_lowBound)) * m_factor);
    }
};

template <class TT, class TS>
struct CTransformSpreadLogarithm {
    double m_factor;
    double m_offset;
    double m_shift;
    TT m_maximum;
    TS m_lowBound;
    TS m_highBound;
    void operator()(TT& t, TS v) const {
        if (v <= m_lowBound)
            t = TT(0);
        else if (v >= m_highBound)
            t = m_maximum;
        else
            t = detail::Store<TT>(std::log(detail::Offset(v, m_lowBound) + m_offset) * m_factor + m_shift);
    }
};

// The visitors of the non-linear characteristics filled for a window.
template <class TT, class TS>
CTransformSpreadSquare<TT, TS> MakeSpreadSquare(TS low, TS high) {
    const double m = static_cast<double>(std::numeric_limits<TT>::max());
    const double d = detail::Offset(high, low);
    return {m / (d * d), std::numeric_limits<TT>::max(), low, high};
}
template <class TT, class TS>
CTransformSpreadRoot<TT, TS> MakeSpreadRoot(TS low, TS high) {
    const double m = static_cast<double>(std::numeric_limits<TT>::max());
    return {m / std::sqrt(detail::Offset(high, low)), std::numeric_limits<TT>::max(), low, high};
}
template <class TT, class TS>
CTransformSpreadLogarithm<TT, TS> MakeSpreadLogarithm(TS low, TS high) {
    const double m = static_cast<double>(std::numeric_limits<TT>::max());
    const double e = std::exp(1.0);
    const double d = detail::Offset(high, low);
    return {m, d / (e - 1.0), std::log((e - 1.0) / d) * m, std::numeric_limits<TT>::max(), low, high};
}

}  // namespace visitors

namespace Impl {
template <class TT, class TS>
void SpreadInstance(TELV::CImage& target, const TELV::CImage& source, EnSpreadCharacteristic c, TS low, TS high);
}

// Spreads the source into the target (their element types TS and TT) with the
// characteristic over the window [low, high].
template <class TT, class TS>
void Spread(TELV::CImage& target, const TELV::CImage& source, EnSpreadCharacteristic c, TS low, TS high) {
    Impl::SpreadInstance<TT, TS>(target, source, c, low, high);
}

}  // namespace Xelo
