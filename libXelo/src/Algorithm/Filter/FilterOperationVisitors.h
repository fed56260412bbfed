// The filter visitors of the neighbourhood filters: small value objects that
// carry what stays fixed during one filter run (window, centre, edge
// treatment, weights, bounds) and turn one window into one output value. The
// drivers (FilterOperations.h) are templates over them; nothing here is
// virtual. Every visitor exists for unsigned char and unsigned short pixels.
//
// Non-separable visitors (cubic window of edge length n, centre n / 2):
//   CNonSeparableFilteringMeanFilter        n = 3 or 5, window sum / n^3
//   CNonSeparableFiltering...Filter (seven) n = 3, weighted sum / norm, clamped
//   CNonSeparableFilteringTrimmedMeanFilter n = 3, mean of the sorted window
//                                           without b values at each end
//   CNonSeparableFilteringMedianFilter      odd n >= 1, the middle window value
// They give GetFilterSize, GetAnchor, m_eEdgeTreatment and ApplyFilterMask(out,
// x, rows): rows is the driver's table of Wy * Wz row pointers (entry
// kz * Wy + ky), the window cell (kx, ky, kz) is rows[kz * Wy + ky][x + kx].
// MakePlanar() folds a visitor's window to a single plane (window depth 1)
// with the same in-plane result as the cubic window over a plane repeated
// above and below: the filter tool uses it for 2-D images.
//
// Separable visitors (a line of odd length n along each axis in turn):
//   CSeparableFilteringMeanFilter      window sum / n
//   CSeparableFilteringBinomialFilter  weights C(n - 1, k), norm 2^(n - 1), n <= 31
//
// Integer results are truncated toward zero and limited to the pixel range.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "korlib2core/Simd/VectorUnits.h"
#include "korlib2image/Geometry/CSize.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {

namespace FilterImpl {

template <class T>
struct StTypeName;
template <>
struct StTypeName<unsigned char> {
    static constexpr const char* c_sName = "unsigned char";
};
template <>
struct StTypeName<unsigned short> {
    static constexpr const char* c_sName = "unsigned short";
};

// "Xelo::<Class><<type>>::<function>".
template <class T>
std::string FunctionText(const char* className, const char* function) {
    return std::string("Xelo::") + className + "<" + StTypeName<T>::c_sName + ">::" + function;
}

// The visitors are compiled wherever they are used (and reached through
// include paths of other names), so their throw sites name this header by its
// place in the library.
#define XELO_VISITOR_EXCEPTION(T, cls, fn)                                                                  \
    ::Xelo::CException("libXelo/src/Algorithm/Filter/FilterOperationVisitors.h",                          \
                       ::Xelo::FilterImpl::FunctionText<T>(cls, fn), __LINE__)

// sum / norm truncated, limited to [lower, upper].
template <class T>
inline T Clamped(std::int64_t sum, std::int64_t norm, T lower, T upper) {
    if (sum < static_cast<std::int64_t>(lower)) return lower;
    if (sum >= norm * (static_cast<std::int64_t>(upper) + 1)) return upper;
    return static_cast<T>(sum / norm);
}

// The seven 3x3x3 masks: centre, face, edge, corner weights and norm.
struct StMaskWeights {
    std::int32_t centre, face, edge, corner, norm;
};

// The quotient of the row paths: Clamped(sum, norm, lower, upper) for sums
// between -2^24 and 2^24 and norms from 1 to 2^16. The single-precision
// quotient lies within one of floor(sum / norm) there and is corrected to it.
struct StRowQuotient {
    StRowQuotient(std::int64_t norm, std::int32_t lower, std::int32_t upper)
        : m_nNorm(static_cast<std::int32_t>(norm)), m_nLower(lower), m_nUpper(upper),
          m_fInverse(1.0f / static_cast<float>(norm)) {}
    // Whether sums of absolute value below `bound` and the norm are served.
    static bool Serves(std::int64_t bound, std::int64_t norm) {
        return norm > 0 && norm <= (1 << 16) && bound < (std::int64_t(1) << 24);
    }
    static std::int32_t Of(std::int32_t sum, std::int32_t norm, float inverse, std::int32_t lower, std::int32_t upper) {
        std::int32_t q = static_cast<std::int32_t>(static_cast<float>(sum) * inverse);
        q += (q + 1) * norm <= sum;
        q -= q * norm > sum;
        // Sums from norm * (upper + 1) on have quotients above upper (exact
        // there too); sums below lower give lower, chosen by a mask: a choice
        // that skipped the quotient would keep the loop from vectorising.
        q = q < upper ? q : upper;
        const std::int32_t low = -static_cast<std::int32_t>(sum < lower);
        return (lower & low) | (q & ~low);
    }

    std::int32_t m_nNorm, m_nLower, m_nUpper;
    float m_fInverse;
};

// Pixels of a row that the row paths sum at once.
inline constexpr std::int64_t c_nRowBlock = 256;

// Filters the output row of nx pixels (byte step `step` from `out`) in
// blocks of c_nRowBlock pixels on the widest vector unit: sums(acc, x0, m)
// puts the window sums of the pixels x0 ... x0 + m - 1 into acc[0 ... m - 1],
// whose quotients become the pixels.
template <class T, class Sums>
void FilterRowBlocks(unsigned char* out, std::int64_t step, std::int64_t nx, const StRowQuotient& quotient,
                     Sums&& sums) {
    TELV::Simd::Run([&] {
        // In locals, so that the quotients vectorise.
        const std::int32_t norm = quotient.m_nNorm, lower = quotient.m_nLower, upper = quotient.m_nUpper;
        const float inverse = quotient.m_fInverse;
        std::int32_t acc[c_nRowBlock];
        T result[c_nRowBlock];
        for (std::int64_t x0 = 0; x0 < nx; x0 += c_nRowBlock) {
            const std::int64_t m = nx - x0 < c_nRowBlock ? nx - x0 : c_nRowBlock;
            sums(acc, x0, m);
            for (std::int64_t k = 0; k < m; ++k)
                result[k] = static_cast<T>(StRowQuotient::Of(acc[k], norm, inverse, lower, upper));
            if (step == static_cast<std::int64_t>(sizeof(T))) {
                std::memcpy(out + x0 * step, result, static_cast<std::size_t>(m) * sizeof(T));
            } else {
                for (std::int64_t k = 0; k < m; ++k) std::memcpy(out + (x0 + k) * step, &result[k], sizeof(T));
            }
        }
    });
}

}  // namespace FilterImpl

// ---------------------------------------------------------------------------
// Mean over a cubic window of 3 or 5.
template <class T>
class CNonSeparableFilteringMeanFilter {
public:
    using value_type = T;
    CNonSeparableFilteringMeanFilter(int size, int edgeTreatment)
        : m_FilterSize(size, size, size), m_nNorm(size * size * size), m_eEdgeTreatment(edgeTreatment) {
        if (size != 3 && size != 5)
            throw XELO_VISITOR_EXCEPTION(T, "CNonSeparableFilteringMeanFilter", "CNonSeparableFilteringMeanFilter")(
                "Nonseparable MeanFilter of size %d not supported ", size);
        m_Anchor.x = m_Anchor.y = m_Anchor.z = size / 2;
    }
    TELV::CSize GetFilterSize() const { return m_FilterSize; }
    TELV::CSize GetAnchor() const { return m_Anchor; }
    void MakePlanar() {
        m_FilterSize.z = 1;
        m_Anchor.z = 0;
        m_nNorm = static_cast<std::int32_t>(m_FilterSize.x * m_FilterSize.y);
    }
    void ApplyFilterMask(T& out, std::int64_t x, T* const* rows) const {
        const std::int64_t wx = m_FilterSize.x, nRows = m_FilterSize.y * m_FilterSize.z;
        std::int64_t sum = 0;
        for (std::int64_t r = 0; r < nRows; ++r) {
            const T* p = rows[r] + x;
            for (std::int64_t k = 0; k < wx; ++k) sum += p[k];
        }
        out = FilterImpl::Clamped<T>(sum, m_nNorm, m_tLower, m_tUpper);
    }
    // Filters the output row of nx pixels (byte step `step` from `out`) with
    // the result of ApplyFilterMask for each, in blocks on the widest vector
    // unit (FilterImpl::FilterRowBlocks): the window rows are added into
    // column sums, three rows a pass, and Wx neighbouring column sums make a
    // window sum. Windows wider than c_nMaxRowWidth, or whose sums may reach
    // 2^24, take the per-pixel evaluation.
    static constexpr std::int64_t c_nMaxRowWidth = 8;
    void ApplyFilterRow(unsigned char* out, std::int64_t step, std::int64_t nx, T* const* rows,
                        std::vector<T>&) const {
        const std::int64_t wx = m_FilterSize.x, nRows = m_FilterSize.y * m_FilterSize.z;
        if (wx < 1 || wx > c_nMaxRowWidth || nRows < 1 ||
            !FilterImpl::StRowQuotient::Serves(wx * nRows * std::numeric_limits<T>::max(), m_nNorm)) {
            for (std::int64_t x = 0; x < nx; ++x) ApplyFilterMask(*reinterpret_cast<T*>(out + x * step), x, rows);
            return;
        }
        FilterImpl::FilterRowBlocks<T>(
            out, step, nx, FilterImpl::StRowQuotient(m_nNorm, m_tLower, m_tUpper),
            [&](std::int32_t* acc, std::int64_t x0, std::int64_t m) {
                std::int32_t column[FilterImpl::c_nRowBlock + c_nMaxRowWidth - 1];
                const std::int64_t n = m + wx - 1;
                std::int64_t r = nRows % 3;
                if (r == 0) {
                    const T *a = rows[0] + x0, *b = rows[1] + x0, *c = rows[2] + x0;
                    for (std::int64_t k = 0; k < n; ++k) column[k] = std::int32_t(a[k]) + b[k] + c[k];
                    r = 3;
                } else if (r == 1) {
                    const T* a = rows[0] + x0;
                    for (std::int64_t k = 0; k < n; ++k) column[k] = a[k];
                } else {
                    const T *a = rows[0] + x0, *b = rows[1] + x0;
                    for (std::int64_t k = 0; k < n; ++k) column[k] = std::int32_t(a[k]) + b[k];
                }
                for (; r < nRows; r += 3) {
                    const T *a = rows[r] + x0, *b = rows[r + 1] + x0, *c = rows[r + 2] + x0;
                    for (std::int64_t k = 0; k < n; ++k) column[k] += std::int32_t(a[k]) + b[k] + c[k];
                }
                for (std::int64_t k = 0; k < m; ++k) acc[k] = column[k];
                for (std::int64_t kx = 1; kx < wx; ++kx)
                    for (std::int64_t k = 0; k < m; ++k) acc[k] += column[k + kx];
            });
    }

    TELV::CSize m_FilterSize;
    std::int32_t m_nNorm;
    TELV::CSize m_Anchor;
    std::int32_t m_eEdgeTreatment;
    T m_tLower = 0;
    T m_tUpper = std::numeric_limits<T>::max();
};

// ---------------------------------------------------------------------------
// The seven 3x3x3 mask filters share one layout and evaluation.
template <class T, class Kind>
class CNonSeparableMaskFilter {
public:
    using value_type = T;
    CNonSeparableMaskFilter(int size, int edgeTreatment)
        : m_FilterSize(size, size, size), m_nNorm(0), m_eEdgeTreatment(edgeTreatment) {
        if (size != 3)
            throw XELO_VISITOR_EXCEPTION(T, Kind::c_sClass, Kind::c_sClass)(Kind::c_sMessage, size);
        m_Anchor.x = m_Anchor.y = m_Anchor.z = 1;
        m_aMask.assign(27, 0);
        SetFilterMaskAndNorm(3);
    }
    void SetFilterMaskAndNorm(int size) {
        if (size != 3)
            throw XELO_VISITOR_EXCEPTION(T, Kind::c_sClass, "SetFilterMaskAndNorm")(Kind::c_sMessage, size);
        const FilterImpl::StMaskWeights w = Kind::c_weights;
        for (int z = 0; z < 3; ++z)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x) {
                    const int off = (x != 1) + (y != 1) + (z != 1);
                    const std::int32_t v = off == 0 ? w.centre : off == 1 ? w.face : off == 2 ? w.edge : w.corner;
                    m_aMask[static_cast<std::size_t>(x + 3 * y + 9 * z)] = v;
                }
        m_nNorm = w.norm;
    }
    TELV::CSize GetFilterSize() const { return m_FilterSize; }
    TELV::CSize GetAnchor() const { return m_Anchor; }
    // The window over a plane repeated above and below: each in-plane weight
    // is the sum of its column of the cubic mask.
    void MakePlanar() {
        if (m_FilterSize.z == 1) return;
        std::vector<std::int32_t> planar(static_cast<std::size_t>(m_FilterSize.x * m_FilterSize.y), 0);
        for (std::int64_t z = 0; z < m_FilterSize.z; ++z)
            for (std::size_t i = 0; i < planar.size(); ++i)
                planar[i] += m_aMask[static_cast<std::size_t>(z) * planar.size() + i];
        m_aMask = planar;
        m_FilterSize.z = 1;
        m_Anchor.z = 0;
    }
    void ApplyFilterMask(T& out, std::int64_t x, T* const* rows) const {
        const std::int64_t wx = m_FilterSize.x, nRows = m_FilterSize.y * m_FilterSize.z;
        std::int64_t sum = 0;
        const std::int32_t* w = m_aMask.data();
        for (std::int64_t r = 0; r < nRows; ++r, w += wx) {
            const T* p = rows[r] + x;
            for (std::int64_t k = 0; k < wx; ++k) sum += static_cast<std::int32_t>(p[k]) * w[k];
        }
        out = FilterImpl::Clamped<T>(sum, m_nNorm, m_tLower, m_tUpper);
    }
    // Filters the output row of nx pixels (byte step `step` from `out`) with
    // the result of ApplyFilterMask for each: the weighted rows are summed
    // across x in blocks (zero weights skipped) on the widest vector unit
    // (FilterImpl::FilterRowBlocks); masks whose sums may reach 2^24 take
    // the per-pixel evaluation.
    void ApplyFilterRow(unsigned char* out, std::int64_t step, std::int64_t nx, T* const* rows,
                        std::vector<T>&) const {
        const std::int64_t wx = m_FilterSize.x, nRows = m_FilterSize.y * m_FilterSize.z;
        std::int64_t weightSum = 0;
        for (std::int64_t i = 0; i < wx * nRows; ++i) {
            const std::int64_t w = m_aMask[static_cast<std::size_t>(i)];
            weightSum += w < 0 ? -w : w;
        }
        if (!FilterImpl::StRowQuotient::Serves(weightSum * std::numeric_limits<T>::max(), m_nNorm)) {
            for (std::int64_t x = 0; x < nx; ++x) ApplyFilterMask(*reinterpret_cast<T*>(out + x * step), x, rows);
            return;
        }
        const std::int32_t* weights = m_aMask.data();
        FilterImpl::FilterRowBlocks<T>(out, step, nx, FilterImpl::StRowQuotient(m_nNorm, m_tLower, m_tUpper),
                                       [&](std::int32_t* acc, std::int64_t x0, std::int64_t m) {
                                           for (std::int64_t k = 0; k < m; ++k) acc[k] = 0;
                                           for (std::int64_t r = 0; r < nRows; ++r)
                                               for (std::int64_t kx = 0; kx < wx; ++kx) {
                                                   const std::int32_t w = weights[r * wx + kx];
                                                   if (w == 0) continue;
                                                   const T* p = rows[r] + x0 + kx;
                                                   for (std::int64_t k = 0; k < m; ++k)
                                                       acc[k] += w * static_cast<std::int32_t>(p[k]);
                                               }
                                       });
    }

    TELV::CSize m_FilterSize;
    std::vector<std::int32_t> m_aMask;
    std::int32_t m_nNorm;
    TELV::CSize m_Anchor;
    std::int32_t m_eEdgeTreatment;
    T m_tLower = 0;
    T m_tUpper = std::numeric_limits<T>::max();
};

namespace FilterImpl {
#define XELO_MASK_KIND(Name, Message, C, F, E, K, N)                                         \
    struct St##Name {                                                                     \
        static constexpr const char* c_sClass = "CNonSeparableFiltering" #Name;           \
        static constexpr const char* c_sMessage = Message;                                \
        static constexpr StMaskWeights c_weights{C, F, E, K, N};                          \
    };
XELO_MASK_KIND(BinomialFilter, "Nonseparable BinomialFilter of size %d not supported ", 8, 4, 2, 1, 64)
XELO_MASK_KIND(AverageFilter1, "AverageFilter1 of size %d not supported ", 2, 1, 0, 0, 8)
XELO_MASK_KIND(AverageFilter2, "AverageFilter2 of size %d not supported ", 4, 2, 1, 1, 36)
XELO_MASK_KIND(LaplaceFilter, "LaplaceFilter of size %d not supported ", 6, -1, 0, 0, 1)
XELO_MASK_KIND(LaplaceFilter2, "LaplaceFilter2 of size %d not supported ", 7, -1, 0, 0, 2)
XELO_MASK_KIND(GaussFilter, "GaussFilter of size %d not supported ", 4, 1, 0, 0, 10)
XELO_MASK_KIND(HighPassFilter, "HighPassFilter of size %d not supported ", 26, -1, -1, -1, 26)
#undef XELO_MASK_KIND
}  // namespace FilterImpl

template <class T>
using CNonSeparableFilteringBinomialFilter = CNonSeparableMaskFilter<T, FilterImpl::StBinomialFilter>;
template <class T>
using CNonSeparableFilteringAverageFilter1 = CNonSeparableMaskFilter<T, FilterImpl::StAverageFilter1>;
template <class T>
using CNonSeparableFilteringAverageFilter2 = CNonSeparableMaskFilter<T, FilterImpl::StAverageFilter2>;
template <class T>
using CNonSeparableFilteringLaplaceFilter = CNonSeparableMaskFilter<T, FilterImpl::StLaplaceFilter>;
template <class T>
using CNonSeparableFilteringLaplaceFilter2 = CNonSeparableMaskFilter<T, FilterImpl::StLaplaceFilter2>;
template <class T>
using CNonSeparableFilteringGaussFilter = CNonSeparableMaskFilter<T, FilterImpl::StGaussFilter>;
template <class T>
using CNonSeparableFilteringHighPassFilter = CNonSeparableMaskFilter<T, FilterImpl::StHighPassFilter>;

// ---------------------------------------------------------------------------
// Alpha-trimmed mean over 3x3x3: b = floor((N - 1) * alpha + 0.5) values are
// dropped at each end of the sorted window, the rest averaged and truncated.
template <class T>
class CNonSeparableFilteringTrimmedMeanFilter {
public:
    using value_type = T;
    CNonSeparableFilteringTrimmedMeanFilter(int size, double alpha, int edgeTreatment)
        : m_FilterSize(size, size, size), m_nNorm(size * size * size), m_eEdgeTreatment(edgeTreatment) {
        constexpr const char* cls = "CNonSeparableFilteringTrimmedMeanFilter";
        if (size != 3)
            throw XELO_VISITOR_EXCEPTION(T, cls, cls)("TrimmedMean Filter of size %d not supported ", size);
        if (!(alpha >= 0.0 && alpha <= 0.5))
            throw XELO_VISITOR_EXCEPTION(T, cls, cls)("Wrong parameter: TrimmedMean parameter alpha not in [0.0,0.5] ");
        m_Anchor.x = m_Anchor.y = m_Anchor.z = 1;
        m_dAlpha = alpha;
        SetIndices();
    }
    TELV::CSize GetFilterSize() const { return m_FilterSize; }
    TELV::CSize GetAnchor() const { return m_Anchor; }
    void MakePlanar() {
        m_FilterSize.z = 1;
        m_Anchor.z = 0;
        m_nNorm = static_cast<std::int32_t>(m_FilterSize.x * m_FilterSize.y);
        SetIndices();
    }
    void ApplyFilterMask(T& out, std::int64_t x, T* const* rows) const {
        T values[27];
        Gather(values, x, rows);
        std::sort(values, values + m_nNorm);
        double sum = 0.0;
        for (std::int32_t i = m_nLowerIndex; i < m_nUpperIndex; ++i) sum += values[i];
        out = static_cast<T>(sum / static_cast<double>(m_nUpperIndex - m_nLowerIndex));
    }

    TELV::CSize m_FilterSize;
    std::int32_t m_nNorm;
    TELV::CSize m_Anchor;
    std::int32_t m_eEdgeTreatment;
    std::int32_t m_nLowerIndex = 0;
    std::int32_t m_nUpperIndex = 0;
    double m_dAlpha = 0.0;

private:
    void SetIndices() {
        m_nLowerIndex = static_cast<std::int32_t>((m_nNorm - 1) * m_dAlpha + 0.5);
        m_nUpperIndex = m_nNorm - m_nLowerIndex;
    }
    void Gather(T* values, std::int64_t x, T* const* rows) const {
        const std::int64_t nRows = m_FilterSize.y * m_FilterSize.z;
        for (std::int64_t r = 0; r < nRows; ++r)
            for (std::int64_t k = 0; k < 3; ++k) *values++ = rows[r][x + k];
    }
};

// ---------------------------------------------------------------------------
// Median over a cubic window of odd edge length. Besides the per-pixel
// evaluation it filters a whole row at once (ApplyFilterRow), which the
// driver prefers: 8-bit rows slide a histogram along x, 16-bit rows select
// in the driver's one work buffer.
template <class T>
class CNonSeparableFilteringMedianFilter {
public:
    using value_type = T;
    // The largest edge length (a window of 255^3 values; larger ones only exhaust memory).
    static constexpr int c_nMaxSize = 255;

    CNonSeparableFilteringMedianFilter(int size, int edgeTreatment)
        : m_FilterSize(size, size, size), m_nNorm(0), m_eEdgeTreatment(edgeTreatment) {
        constexpr const char* cls = "CNonSeparableFilteringMedianFilter";
        if (size % 2 == 0) throw XELO_VISITOR_EXCEPTION(T, cls, cls)("Median Filter of even size not supported ");
        // A window needs at least one cell.
        if (size < 1 || size > c_nMaxSize)
            throw XELO_VISITOR_EXCEPTION(T, cls, cls)("Median Filter of size %d not supported ", size);
        m_nNorm = size * size * size;
        m_Anchor.x = m_Anchor.y = m_Anchor.z = size / 2;
        m_nMedianIndex = m_nNorm / 2;
    }
    TELV::CSize GetFilterSize() const { return m_FilterSize; }
    TELV::CSize GetAnchor() const { return m_Anchor; }
    void MakePlanar() {
        m_FilterSize.z = 1;
        m_Anchor.z = 0;
        m_nNorm = static_cast<std::int32_t>(m_FilterSize.x * m_FilterSize.y);
        m_nMedianIndex = m_nNorm / 2;
    }
    void ApplyFilterMask(T& out, std::int64_t x, T* const* rows) const {
        std::vector<T> values(static_cast<std::size_t>(m_nNorm));
        Gather(values.data(), x, rows);
        std::nth_element(values.begin(), values.begin() + m_nMedianIndex, values.end());
        out = values[static_cast<std::size_t>(m_nMedianIndex)];
    }
    // Filters the output row of nx pixels (byte step `step` from `out`);
    // work is the driver's buffer, one per filter run.
    void ApplyFilterRow(unsigned char* out, std::int64_t step, std::int64_t nx, T* const* rows,
                        std::vector<T>& work) const;
    // Pixels of a row the driver filters between two cancel checks: the
    // 16-bit median selects from the whole window for every pixel, so a row
    // goes in pieces of about 2^20 window values; the 8-bit one slides its
    // histogram along the whole row (0).
    std::int64_t PixelsPerCheck() const {
        if constexpr (sizeof(T) == 1) return 0;
        return std::max<std::int64_t>(1, (std::int64_t(1) << 20) / m_nNorm);
    }

    TELV::CSize m_FilterSize;
    std::int32_t m_nNorm;
    TELV::CSize m_Anchor;
    std::int32_t m_eEdgeTreatment;
    std::int32_t m_nMedianIndex = 0;

private:
    void Gather(T* values, std::int64_t x, T* const* rows) const {
        const std::int64_t nRows = m_FilterSize.y * m_FilterSize.z, wx = m_FilterSize.x;
        for (std::int64_t r = 0; r < nRows; ++r)
            for (std::int64_t k = 0; k < wx; ++k) *values++ = rows[r][x + k];
    }
};

template <class T>
void CNonSeparableFilteringMedianFilter<T>::ApplyFilterRow(unsigned char* out, std::int64_t step, std::int64_t nx,
                                                           T* const* rows, std::vector<T>& work) const {
    const std::int64_t nRows = m_FilterSize.y * m_FilterSize.z, wx = m_FilterSize.x;
    if constexpr (sizeof(T) == 1) {
        // Histogram of the window, the median m and the count of values below m.
        std::int32_t hist[256] = {};
        for (std::int64_t r = 0; r < nRows; ++r)
            for (std::int64_t k = 0; k < wx; ++k) ++hist[rows[r][k]];
        const std::int32_t k = m_nMedianIndex;
        std::int32_t m = 0, below = 0;
        while (below + hist[m] <= k) below += hist[m++];
        for (std::int64_t x = 0;; ++x) {
            *reinterpret_cast<T*>(out + x * step) = static_cast<T>(m);
            if (x + 1 >= nx) break;
            for (std::int64_t r = 0; r < nRows; ++r) {
                const std::int32_t leave = rows[r][x], enter = rows[r][x + wx];
                --hist[leave];
                ++hist[enter];
                below += (enter < m) - (leave < m);
            }
            while (below > k) below -= hist[--m];
            while (below + hist[m] <= k) below += hist[m++];
        }
    } else {
        work.resize(static_cast<std::size_t>(m_nNorm));
        for (std::int64_t x = 0; x < nx; ++x) {
            Gather(work.data(), x, rows);
            std::nth_element(work.begin(), work.begin() + m_nMedianIndex, work.end());
            *reinterpret_cast<T*>(out + x * step) = work[static_cast<std::size_t>(m_nMedianIndex)];
        }
    }
}

// ---------------------------------------------------------------------------
// Separable visitors.
template <class T>
class CSeparableFilteringMeanFilter {
public:
    using value_type = T;
    CSeparableFilteringMeanFilter(int size, int edgeTreatment)
        : m_nFilterSize(size), m_nNorm(0), m_nHalfSize(0), m_eEdgeTreatment(edgeTreatment) {
        constexpr const char* cls = "CSeparableFilteringMeanFilter";
        if (size % 2 == 0) throw XELO_VISITOR_EXCEPTION(T, cls, cls)("Filter of even size %d not supported ", size);
        if (size < 1) throw XELO_VISITOR_EXCEPTION(T, cls, cls)("Filter of size %d not supported ", size);
        m_nHalfSize = size / 2;
        m_nNorm = size;
    }
    std::int32_t m_nFilterSize;
    std::int32_t m_nNorm;
    std::int32_t m_nHalfSize;
    std::int32_t m_eEdgeTreatment;
    T m_tLower = 0;
    T m_tUpper = std::numeric_limits<T>::max();

    std::int64_t Weight(std::int32_t) const { return 1; }
    static constexpr bool c_bUnitWeights = true;
};

template <class T>
class CSeparableFilteringBinomialFilter {
public:
    using value_type = T;
    // The longest line whose norm 2^(n - 1) and weights count in 32 bits.
    static constexpr int c_nMaxSize = 31;

    CSeparableFilteringBinomialFilter(int size, int edgeTreatment)
        : m_nFilterSize(size), m_nNorm(0), m_nHalfSize(0), m_eEdgeTreatment(edgeTreatment) {
        constexpr const char* cls = "CSeparableFilteringBinomialFilter";
        if (size % 2 == 0) throw XELO_VISITOR_EXCEPTION(T, cls, cls)("Filter of even size %d not supported ", size);
        if (size < 1 || size > c_nMaxSize)
            throw XELO_VISITOR_EXCEPTION(T, cls, cls)("Filter of size %d not supported, the largest size is %d ",
                                                      size, c_nMaxSize);
        m_nHalfSize = size / 2;
        std::vector<std::int64_t> row{1};
        for (int n = 1; n < size; ++n) {
            for (std::size_t j = row.size() - 1; j >= 1; --j) row[j] += row[j - 1];
            row.push_back(1);
        }
        m_aMask.assign(row.begin(), row.end());
        std::int64_t norm = 0;
        for (std::int64_t w : row) norm += w;
        m_nNorm = static_cast<std::int32_t>(norm);
    }
    std::int32_t m_nFilterSize;
    std::vector<std::int32_t> m_aMask;
    std::int32_t m_nNorm;
    std::int32_t m_nHalfSize;
    std::int32_t m_eEdgeTreatment;
    T m_tLower = 0;
    T m_tUpper = std::numeric_limits<T>::max();

    std::int64_t Weight(std::int32_t k) const { return m_aMask[static_cast<std::size_t>(k)]; }
    static constexpr bool c_bUnitWeights = false;
};

}  // namespace Xelo
