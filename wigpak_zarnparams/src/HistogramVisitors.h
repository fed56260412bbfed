// The per-pixel visitors with which the threshold and statistics dialogs
// count grey values through the point-operation engine
// (Xelo::CPointOperations::Analyse, which calls Reset before the first pixel;
// the caller calls Finish after the walk):
//
//   std::vector<std::uint32_t> counts;
//   zarn::CHistogramCounter<std::uint16_t> count(&counts, 65536);
//   zarn::CAnalyzerStatistics<std::uint16_t> stats;
//   RunAnalyse<std::uint16_t>(image, count);     // HistogramBuilders.cpp
//   RunAnalyse<std::uint16_t>(image, stats);     // stats.m_min, m_max, m_dMean, m_dStdDev
//
// The mean and standard deviation are the sample form (divided by count - 1),
// formed without cancellation; a result that is not finite or at most the
// smallest normal double in magnitude reads 0. The statistics analyser of a
// float image takes its finite values only.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/Moments.h"
#include "Xelo/Utils/CException.h"

namespace zarn {

// Counts value v in bin v. The bin count must cover the pixel type
// (256 for 8-bit, 65536 for 16-bit pixels), so no pixel lands outside.
template <class T>
class CHistogramCounter {
public:
    std::uint64_t m_nBins;
    std::vector<std::uint32_t>* m_pCounts;

    CHistogramCounter(std::vector<std::uint32_t>* counts, std::uint64_t bins) : m_nBins(bins), m_pCounts(counts) {
        static_assert(sizeof(T) <= 2, "bins are indexed by the value");
        if (bins < (std::uint64_t(1) << (8 * sizeof(T))))
            throw TELV::CException("CHistogramCounter", "bin count does not cover the pixel type", nullptr);
    }
    void Reset() {
        m_pCounts->clear();
        m_pCounts->resize(m_nBins, 0u);
        m_pData = m_pCounts->data();
    }
    void operator()(T v) { ++m_pData[v]; }
    void Finish() {}

private:
    std::uint32_t* m_pData = nullptr;
};

// The shared closing step of the mean and deviation analysers.
inline double ZeroIfTiny(double v) {
    return (!std::isfinite(v) || std::fabs(v) <= 2.2250738585072014e-308) ? 0.0 : v;
}

// Moments of values shifted by the first one (as TELV::Moments::CShifted)
// and, once a shifted value passes 2^448, also divided by a power of two, so
// that neither a difference of two values nor a square overflows (1e200,
// 2e200 and 3e200 have the mean 2e200 and the deviation 1e200). The scale is
// exact. The rounding errors of the shifts and of the sum are kept apart and
// added to the mean, so that values far apart in magnitude keep the small
// ones' share (FLT_MAX, -FLT_MAX, 1 and 2 have the mean 0.75); where no
// rounding occurs (whole numbers of moderate size) and the scale is 1 every
// figure is the one CShifted forms.
struct CScaledShifted {
    double shift = 0.0;
    double sum = 0.0;      // of (x - shift) / scale
    double squares = 0.0;  // of ((x - shift) / scale)^2
    double error = 0.0;    // what the rounding of the differences and of sum lost
    double scale = 1.0, inverse = 1.0;
    std::uint64_t n = 0;

    // The rounding error of s = a + b (exact without fused operations).
    static double SumError(double a, double b, double s) {
        const double bb = s - a;
        return (a - (s - bb)) + (b - bb);
    }

    void Add(double x) {
        if (n == 0) shift = x;
        double d = inverse == 1.0 ? x - shift : x * inverse - shift * inverse;
        constexpr double limit = 0x1p448;
        // A NaN or an infinity is summed as it is and makes the sums so.
        // Finite values differ by at most 2^1025: three steps reach the limit.
        while (std::isfinite(x) && std::isfinite(shift) && !(std::fabs(d) <= limit)) {
            constexpr double step = 0x1p-256;
            sum *= step;
            error *= step;
            squares *= step * step;
            scale *= 0x1p256;
            inverse *= step;
            d = x * inverse - shift * inverse;
        }
        const double total = sum + d;
        if (std::isfinite(total)) {
            const double xs = inverse == 1.0 ? x : x * inverse, ms = inverse == 1.0 ? -shift : -(shift * inverse);
            error += SumError(xs, ms, d) + SumError(sum, d, total);
        }
        sum = total;
        squares += d * d;
        ++n;
    }
    double Mean() const {
        if (n == 0) return 0.0;
        const double m = static_cast<double>(n);
        if (scale == 1.0) return (shift + sum / m) + error / m;
        return ((shift * inverse + sum / m) + error / m) * scale;
    }
    // sum of (x - mean)^2 in units of scale^2.
    double ScaledCentredSquares() const {
        if (n < 2) return 0.0;
        const double c = squares - sum * sum / static_cast<double>(n);
        return c > 0.0 ? c : 0.0;
    }
};

// Whole numbers are summed exactly (squares in 128 bits) and other values
// shifted by the first one and scaled where their squares would overflow
// (CScaledShifted), so the deviation of values far from 0 keeps its digits.
// m_dSum and m_dSumSq are set from them when the walk ends.
template <class T>
class CAnalyzerMeanStdDev {
public:
    double m_dStdDev = 0, m_dMean = 0, m_dSum = 0, m_dSumSq = 0;
    std::uint64_t m_nCount = 0;

    void Reset() {
        m_dStdDev = m_dMean = m_dSum = m_dSumSq = 0, m_nCount = 0;
        m_sum = 0, m_squares = 0;
        m_shifted = CScaledShifted();
    }
    void operator()(T v) {
        if constexpr (std::is_integral_v<T>) {
            ++m_nCount;
            m_sum += v;
            m_squares += static_cast<Squares>(static_cast<std::uint64_t>(v) * static_cast<std::uint64_t>(v));
        } else {
            m_shifted.Add(static_cast<double>(v));
        }
    }
    void Finish() {
        double centred = 0, scale = 1.0;
        if constexpr (std::is_integral_v<T>) {
            m_dSum = static_cast<double>(m_sum);
            m_dSumSq = static_cast<double>(m_squares);
            m_dMean = TELV::Moments::Mean(m_nCount, m_sum);
            centred = TELV::Moments::CentredSquares(m_nCount, m_sum, m_squares);
        } else {
            const CScaledShifted& s = m_shifted;
            m_nCount = s.n;
            const double n = static_cast<double>(s.n);
            if (s.scale == 1.0) {
                m_dSum = s.shift * n + s.sum;
                m_dSumSq = s.squares + 2.0 * s.shift * s.sum + n * s.shift * s.shift;
            } else {
                const double shift = s.shift * s.inverse;
                m_dSum = (shift * n + s.sum) * s.scale;
                m_dSumSq = (s.squares + 2.0 * shift * s.sum + n * shift * shift) * s.scale * s.scale;
            }
            m_dMean = s.Mean();
            centred = s.ScaledCentredSquares();
            scale = s.scale;
            // A NaN or an infinity among the values: no mean, no deviation.
            if (!std::isfinite(s.sum) || !std::isfinite(s.squares)) m_dMean = centred = HUGE_VAL;
        }
        if (m_nCount < 2) {
            m_dStdDev = 0;
        } else {
            m_dStdDev = std::sqrt(centred / static_cast<double>(m_nCount - 1)) * scale;
        }
        m_dMean = ZeroIfTiny(m_dMean);
        m_dStdDev = ZeroIfTiny(m_dStdDev);
    }

private:
    // Exact sums of whole numbers: 64 bits hold the sums of 8- and 16-bit
    // values and the squares of 8-bit ones of up to 2^48 pixels; the rest
    // takes 128 bits.
    using Sum = std::conditional_t<(sizeof(T) <= 2), std::uint64_t, TELV::Moments::Wide>;
    using Squares = std::conditional_t<(sizeof(T) == 1), std::uint64_t, TELV::Moments::Wide>;
    Sum m_sum = 0;
    Squares m_squares = 0;
    CScaledShifted m_shifted;
};

// Mean, deviation and extreme values; of a float image those of its finite
// values: NaN and the infinities are left out and counted in m_nLeftOut
// (m_nCount counts the values taken). A preset range replaces the starting
// extremes for one run only.
template <class T>
class CAnalyzerStatistics : public CAnalyzerMeanStdDev<T> {
public:
    T m_min{}, m_max{};
    bool m_bPreset = false;
    T m_presetMin{}, m_presetMax{};
    std::uint64_t m_nLeftOut = 0;

    void Reset() {
        CAnalyzerMeanStdDev<T>::Reset();
        m_nLeftOut = 0;
        if (m_bPreset) {
            m_min = m_presetMin;
            m_max = m_presetMax;
        } else {
            m_min = std::numeric_limits<T>::max();
            m_max = std::numeric_limits<T>::lowest();
        }
        m_bPreset = true;
    }
    void operator()(T v) {
        // One NaN or infinity would take the mean, the deviation and the
        // classes' bounds along.
        if constexpr (std::is_floating_point_v<T>) {
            if (!(std::fabs(v) <= std::numeric_limits<T>::max())) {
                ++m_nLeftOut;
                return;
            }
        }
        CAnalyzerMeanStdDev<T>::operator()(v);
        if (v > m_max) m_max = v;
        if (v < m_min) m_min = v;
    }
    void Finish() {
        CAnalyzerMeanStdDev<T>::Finish();
        m_bPreset = false;
    }
};

}  // namespace zarn

namespace Xelo::visitors {

// Counts the pixels of [minimum, maximum] in classes of the given width:
// class i holds trunc((x - minimum) / width) = i, and the maximum itself (and
// anything beyond the last class) is added to the last class. Values below
// the minimum count in class 0; not-a-number values are not counted. A
// float difference that passes the largest float (the range [-FLT_MAX,
// FLT_MAX]) is taken in double, for the class count and for each value.
template <class T, class C>
class CAnalyzerHistogramByClasses {
public:
    std::uint64_t m_nClasses = 0;
    std::vector<C>* m_pCounts;
    T m_min;
    double m_dWidth;

    CAnalyzerHistogramByClasses(std::vector<C>* counts, T minimum, T maximum, double width)
        : m_pCounts(counts), m_min(minimum), m_dWidth(width) {
        const char* function = Name();
        if (maximum < minimum)
            throw Xelo::CException("utils/PointOperationAnalyzers", function, 475,
                                   "given maximum is not greater than given minimum (max='%llu', min='%llu')",
                                   AsU64(maximum), AsU64(minimum));
        if (width == 0.0) throw Xelo::CException("utils/PointOperationAnalyzers", function, 478, "given class width is zero");
        const double q = Difference(maximum, minimum) / width + 0.5;
        const std::uint64_t limit = 4611686018427387903ull;
        std::uint64_t n = (q >= 1.8446744073709552e19 || !(q == q)) ? std::numeric_limits<std::uint64_t>::max()
                                                                    : static_cast<std::uint64_t>(q);
        if (n == 0) n = 256;
        if (n > limit)
            throw Xelo::CException("utils/PointOperationAnalyzers", function, 485,
                                   "vector size is insufficient (size needed=%llu, max vector size=%llu)",
                                   static_cast<unsigned long long>(n), static_cast<unsigned long long>(limit));
        m_nClasses = n;
    }
    void Reset() {
        m_pCounts->clear();
        m_pCounts->resize(m_nClasses + 1, C(0));
        m_pData = m_pCounts->data();
    }
    void operator()(T x) {
        double q;
        if constexpr (std::is_floating_point_v<T>) {
            q = Difference(x, m_min) / m_dWidth;
            if (!(q == q)) return;
        } else {
            if (x < m_min) {
                ++m_pData[0];
                return;
            }
            q = static_cast<double>(static_cast<T>(x - m_min)) / m_dWidth;
        }
        const std::uint64_t i = q <= 0.0 ? 0 : (q >= static_cast<double>(m_nClasses) ? m_nClasses : static_cast<std::uint64_t>(q));
        ++m_pData[i];
    }
    void Finish() {
        (*m_pCounts)[m_nClasses - 1] += (*m_pCounts)[m_nClasses];
        m_pCounts->resize(m_nClasses);
    }

private:
    // a - b for a >= b (and, of floats, for any a): formed in the pixel type,
    // of floats in double where the float difference overflows.
    static double Difference(T a, T b) {
        if constexpr (std::is_floating_point_v<T>) {
            const T d = a - b;
            if (std::isfinite(d) || !std::isfinite(a) || !std::isfinite(b)) return static_cast<double>(d);
            return static_cast<double>(a) - static_cast<double>(b);
        } else {
            return static_cast<double>(static_cast<T>(a - b));
        }
    }
    static const char* Name() {
        if constexpr (std::is_same_v<T, float>)
            return "Xelo::visitors::CAnalyzerHistogramByClasses<float,unsigned int>::CAnalyzerHistogramByClasses";
        else
            return "Xelo::visitors::CAnalyzerHistogramByClasses<unsigned int,unsigned int>::CAnalyzerHistogramByClasses";
    }
    static unsigned long long AsU64(T v) {
        if constexpr (std::is_floating_point_v<T>) {
            if (!(v == v) || v < 0) return 0;
            if (v >= 1.8446744073709552e19f) return std::numeric_limits<unsigned long long>::max();
        }
        return static_cast<unsigned long long>(v);
    }
    C* m_pData = nullptr;
};

}  // namespace Xelo::visitors
