/*
 * Counts values in an owned array of 32-bit bins and derives means, peaks and thresholds from
 * them. Percentages of elements become counts by multiplying with m_fValPct, the number of
 * elements in one percent, which has to be set before the methods that use it. The threshold
 * methods scan from one end, while the majority methods start at a peak and widen a range around
 * it through Grow until it holds enough elements.
 */
#include "korlib2image/Geometry/CHistogram.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

// The bins start at zero; m_fValPct at 0.0 means "not set", which CheckValPct turns into an
// exception.
CHistogram::CHistogram(std::int32_t n) : m_nSize(n), m_pBins(new std::uint32_t[n]()), m_fValPct(0.0) {}

CHistogram::CHistogram(const CHistogram& other)
    : m_nSize(other.m_nSize), m_pBins(new std::uint32_t[other.m_nSize]), m_fValPct(other.m_fValPct) {
    if (m_nSize > 0) std::memcpy(m_pBins, other.m_pBins, sizeof(std::uint32_t) * static_cast<size_t>(m_nSize));
}

CHistogram& CHistogram::operator=(const CHistogram& other) {
    if (this == &other) return *this;
    // Allocated before the old bins are released, so a failed allocation leaves this histogram
    // unchanged.
    auto* bins = new std::uint32_t[other.m_nSize];
    if (other.m_nSize > 0)
        std::memcpy(bins, other.m_pBins, sizeof(std::uint32_t) * static_cast<size_t>(other.m_nSize));
    delete[] m_pBins;
    m_pBins = bins;
    m_nSize = other.m_nSize;
    m_fValPct = other.m_fValPct;
    return *this;
}

CHistogram::~CHistogram() {
    delete[] m_pBins;
}

// The size drops to 0 together with the array, which keeps the loops over the bins from touching
// the null pointer. m_fValPct keeps its value.
void CHistogram::Delete() {
    delete[] m_pBins;
    m_pBins = nullptr;
    m_nSize = 0;
}

void CHistogram::Clear() {
    if (m_nSize > 0) std::memset(m_pBins, 0, sizeof(std::uint32_t) * static_cast<size_t>(m_nSize));
}

void CHistogram::CheckValPct(const char* function) const {
    if (m_fValPct == 0.0)
        throw CExBadParam(TELV_EXLOC0(function), "Class attribute m_fValPct was not initialized before!");
}

void CHistogram::CheckPct(float fPct, const char* function) const {
    if (fPct < 0.0f || fPct > 100.0f) {
        CString msg("Parameter 'fPct' must be between 0 and 100 (was: %1)!");
        msg.Arg(static_cast<double>(fPct));
        throw CExBadParam(TELV_EXLOC0(function), msg.c_str());
    }
}

void CHistogram::CheckInterval(int lo, int hi, const char* function) const {
    if (lo < 0 || hi >= m_nSize) {
        CString msg("Lo/Hi boundaries of the interval are invalid. (Must be between 0 and %1)");
        msg.Arg(m_nSize - 1);
        throw CExBadParam(TELV_EXLOC0(function), msg.c_str());
    }
}

// Bounds are treated differently: a negative lo throws, a hi past the last bin is clipped, and an
// interval with no bins gives 0.
std::uint32_t CHistogram::ElementsInInterval(int lo, int hi) const {
    if (lo < 0) throw CExBadParam(TELV_EXLOC0("TELV::CHistogram::ElementsInInterval"), "Low-boundary must be >= 0!");
    std::uint32_t sum = 0;
    const int last = std::min(hi, m_nSize - 1);
    for (int i = lo; i <= last; ++i) sum += m_pBins[i];
    return sum;
}

// Clips both bounds instead of throwing; an interval without elements gives NaN, as there is
// nothing to divide by.
double CHistogram::Mean(int lo, int hi) const {
    double weighted = 0.0;
    std::uint32_t count = 0;
    const int first = std::max(lo, 0);
    const int last = std::min(hi, m_nSize - 1);
    for (int i = first; i <= last; ++i) {
        weighted += static_cast<double>(static_cast<std::uint32_t>(i) * m_pBins[i]);
        count += m_pBins[i];
    }
    if (count == 0) return std::numeric_limits<double>::quiet_NaN();
    return weighted / static_cast<double>(count);
}

// Leaves out bin 0: bins {5,1,1} give (1 + 2) / 2 = 1.5.
double CHistogram::Mean() const {
    return Mean(1, m_nSize - 1);
}

int CHistogram::MinVal() const {
    for (int i = 0; i < m_nSize; ++i)
        if (m_pBins[i] != 0) return i;
    throw CException(TELV_EXLOC0("TELV::CHistogram::MinVal"), "No values found in the histogram!");
}

int CHistogram::MaxVal() const {
    for (int i = m_nSize - 1; i >= 0; --i)
        if (m_pBins[i] != 0) return i;
    throw CException(TELV_EXLOC0("TELV::CHistogram::MaxVal"), "No values found in the histogram!");
}

// The strict comparison makes the lowest index win among equally high bins.
int CHistogram::Peak(int lo, int hi) const {
    CheckInterval(lo, hi, "TELV::CHistogram::Peak");
    int best = lo;
    for (int i = lo + 1; i <= hi; ++i)
        if (m_pBins[i] > m_pBins[best]) best = i;
    return best;
}

int CHistogram::Peak() const {
    if (m_nSize <= 0) return 0;
    return Peak(0, m_nSize - 1);
}

// Adds up bins from the top until they hold fPct percent of the elements. With bins {4,3,2,1},
// m_fValPct 0.1 and fPct 25 the target is 2.5: bin 3 gives 1, bin 2 makes it 3, so the result is
// 2. An empty histogram gives -1.
int CHistogram::ThresElementsAbove(float fPct) const {
    CheckValPct("TELV::CHistogram::ThresElementsAbove");
    CheckPct(fPct, "TELV::CHistogram::ThresElementsAbove");
    const double target = static_cast<double>(fPct) * m_fValPct;
    int i = m_nSize - 1;
    if (i < 0) return i;
    std::uint32_t acc = m_pBins[i];
    while (target > static_cast<double>(acc) && i > 0) {
        --i;
        acc += m_pBins[i];
    }
    return i;
}

// Mirror of ThresElementsAbove from bin 0 upward, but an empty histogram gives 0.
int CHistogram::ThresElementsBelow(float fPct) const {
    CheckValPct("TELV::CHistogram::ThresElementsBelow");
    CheckPct(fPct, "TELV::CHistogram::ThresElementsBelow");
    const double target = static_cast<double>(fPct) * m_fValPct;
    if (m_nSize <= 0) return 0;
    int i = 0;
    std::uint32_t acc = m_pBins[0];
    while (target > static_cast<double>(acc) && i < m_nSize - 1) {
        ++i;
        acc += m_pBins[i];
    }
    return i;
}

// Works on the span of occupied values, not on how many elements they hold, so m_fValPct is not
// needed. Values 10 to 109 span 100; 10 percent gives 109 - 10.5 = 98.5, cut to 98. Without any
// elements MinVal throws.
int CHistogram::ThresValuesAbove(float fPct) const {
    CheckPct(fPct, "TELV::CHistogram::ThresValuesAbove");
    const int lo = MinVal();
    const int hi = MaxVal();
    const float w = static_cast<float>(hi - lo + 1);
    const float x = w / 100.0f * fPct + 0.5f;
    return static_cast<int>(static_cast<float>(hi) - x);
}

// For values 10 to 109 and 10 percent: 10 + 0.5 + 10 = 20.5, cut to 20.
int CHistogram::ThresValuesBelow(float fPct) const {
    CheckPct(fPct, "TELV::CHistogram::ThresValuesBelow");
    const int lo = MinVal();
    const int hi = MaxVal();
    const float w = static_cast<float>(hi - lo + 1);
    const float x = w / 100.0f * fPct;
    return static_cast<int>(static_cast<double>(x) + 0.5 + static_cast<double>(lo));
}

// Looks for a single bin that reaches the target by itself, with no summing; upward selects the
// end where the scan starts. Returns -1 if no bin is high enough.
int CHistogram::ThresElementsWithValue(float fPct, bool upward) const {
    CheckValPct("TELV::CHistogram::ThresElementsWithValue");
    CheckPct(fPct, "TELV::CHistogram::ThresElementsWithValue");
    const double target = static_cast<double>(fPct) * m_fValPct;
    if (upward) {
        for (int i = 0; i < m_nSize; ++i)
            if (static_cast<double>(m_pBins[i]) >= target) return i;
    } else {
        for (int i = m_nSize - 1; i >= 0; --i)
            if (static_cast<double>(m_pBins[i]) >= target) return i;
    }
    return -1;
}

// An interval of 0 to 0 stands for the whole histogram. The check comes first, so an empty
// histogram throws here and callers can index the returned bin.
int CHistogram::StartPeak(int lo, int hi, const char* function) const {
    CheckInterval(lo, hi, function);
    if (lo == 0 && hi == 0) return Peak(0, m_nSize - 1);
    return Peak(lo, hi);
}

// Widens the range by one bin and returns the index added, or -1 once it covers all bins. The
// higher neighbour is taken, the upper one on a tie. Both edges are handled before the comparison,
// which reads lo - 1 and hi + 1.
int CHistogram::Grow(int& lo, int& hi) const {
    const int last = m_nSize - 1;
    if (lo == 0) {
        if (hi >= last) return -1;
        return ++hi;
    }
    if (hi >= last) return --lo;
    if (m_pBins[lo - 1] > m_pBins[hi + 1]) return --lo;
    return ++hi;
}

// On entry lo and hi limit only the search for the peak; on return they hold the grown range,
// which may reach outside those limits. Bins {1,5,9,4,1} with a target of 12 start at bin 2 with
// 9, then take bin 1 (5 against 4) for 14, giving 1 to 2.
void CHistogram::MajorityRange(float fPct, int& lo, int& hi) const {
    CheckValPct("TELV::CHistogram::MajorityRange");
    const int p = StartPeak(lo, hi, "TELV::CHistogram::MajorityRange");
    const double target = static_cast<double>(fPct) * m_fValPct;
    lo = hi = p;
    std::uint32_t acc = m_pBins[p];
    while (target > static_cast<double>(acc)) {
        const int j = Grow(lo, hi);
        if (j < 0) break;
        acc += m_pBins[j];
    }
}

double CHistogram::MajorityMean(float fPct, int lo, int hi) const {
    CheckValPct("TELV::CHistogram::MajorityMean");
    const int p = StartPeak(lo, hi, "TELV::CHistogram::MajorityMean");
    const double product = static_cast<double>(fPct) * m_fValPct;
    // Truncated toward zero and used as an unsigned 32-bit count.
    std::uint32_t target = 0;
    if (product >= 1.0) {
        // Capped first, because converting a double beyond the 32-bit range is undefined.
        target = product >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(product);
    }
    std::uint32_t k = m_pBins[p];
    const std::uint32_t pu = static_cast<std::uint32_t>(p);
    double weighted = static_cast<double>(k >= target ? pu * target : pu * k);
    int a = p;
    int b = p;
    while (k < target) {
        const int j = Grow(a, b);
        if (j < 0) break;
        const std::uint32_t g = m_pBins[j];
        const std::uint32_t ju = static_cast<std::uint32_t>(j);
        // The last bin counts only with the elements still missing from the target. Bins
        // {1,5,9,4,1} and a target of 12 give 9 * 2 + 3 * 1 = 21, a mean of 1.75.
        if (k + g < target)
            weighted += static_cast<double>(ju * g);
        else
            weighted += static_cast<double>(ju * (target - k));
        k += g;
    }
    // A product below 1 leaves the target at 0, where no mean exists.
    if (target == 0) return std::numeric_limits<double>::quiet_NaN();
    return weighted / static_cast<double>(target);
}

}  // namespace TELV
