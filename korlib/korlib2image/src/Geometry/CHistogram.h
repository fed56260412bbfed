// A histogram of unsigned 32-bit counts with the evaluations of thresholding.
#pragma once

#include <cstdint>

namespace TELV {

// Bins 0 .. Size() - 1 that the caller fills through Value. The percentage
// evaluations compare element counts with fPct * ValPct(), where ValPct() is
// the number of elements one percent stands for; the caller sets it
// (SetValPct), nothing here computes it. Count sums are unsigned 32-bit and
// wrap; a count reaches a target when it is at least the target, compared in
// double precision.
//
//   CHistogram h(256);
//   for (each sample v) ++h.Value(v);
//   h.SetValPct(samples / 100.0);
//   int t = h.ThresElementsAbove(5.0f);   // the top 5 percent start at t
//
// Value, Mean with bounds, the element thresholds and the majority
// evaluations expect lo and hi inside the bins and a target at or below the
// counts concerned; the walks stop at the first and the last bin.
class CHistogram {
public:
    // n zeroed bins; ValPct 0.
    explicit CHistogram(std::int32_t n);
    CHistogram(const CHistogram& other);
    CHistogram& operator=(const CHistogram& other);
    virtual ~CHistogram();

    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_nSize); }
    std::uint32_t& Value(int i) { return m_pBins[i]; }
    const std::uint32_t& Value(int i) const { return m_pBins[i]; }
    // Every bin 0; ValPct unchanged.
    void Clear();
    double ValPct() const { return m_fValPct; }
    void SetValPct(double v) { m_fValPct = v; }

    // Sum of bins lo..hi (bins at or beyond Size() ignored); 0 when hi < lo.
    // CExBadParam "Low-boundary must be >= 0!" for lo < 0.
    std::uint32_t ElementsInInterval(int lo, int hi) const;
    // Mean bin index of the elements of bins lo..hi; NaN when they hold none.
    double Mean(int lo, int hi) const;
    // The same over bins 1 .. Size() - 1 (bin 0 left out).
    double Mean() const;
    // Smallest and largest occupied bin; CException "No values found in the
    // histogram!" when there is none.
    int MinVal() const;
    int MaxVal() const;
    // Index of the largest count in lo..hi (the lowest on ties; lo when
    // hi < lo); CExBadParam when lo < 0 or hi >= Size().
    int Peak(int lo, int hi) const;
    int PeakOnInterval(int lo, int hi) const { return Peak(lo, hi); }
    // Over all bins; 0 without bins.
    int Peak() const;

    // Highest i such that bins i .. Size() - 1 reach fPct * ValPct().
    int ThresElementsAbove(float fPct) const;
    // Lowest i such that bins 0 .. i reach fPct * ValPct().
    int ThresElementsBelow(float fPct) const;
    // fPct percent of the occupied value range below MaxVal (single precision).
    int ThresValuesAbove(float fPct) const;
    // fPct percent of the occupied value range above MinVal.
    int ThresValuesBelow(float fPct) const;
    // The first bin, walking up from 0 (upward) or down from Size() - 1,
    // whose own count reaches fPct * ValPct(); -1 when none does.
    int ThresElementsWithValue(float fPct, bool upward) const;
    // On entry lo..hi is where the peak is sought (both 0: all bins); on
    // return the interval grown around the peak until it holds
    // fPct * ValPct() elements, always toward the larger neighbour (upward on
    // equal ones, and at the first or the last bin away from it).
    void MajorityRange(float fPct, int& lo, int& hi) const;
    // Mean bin index of the (truncated) fPct * ValPct() elements nearest the
    // peak, grown as in MajorityRange; NaN for a target of 0.
    double MajorityMean(float fPct, int lo, int hi) const;

protected:
    // Frees the bins; the histogram is then empty (Size() 0).
    void Delete();

private:
    void CheckValPct(const char* function) const;
    void CheckPct(float fPct, const char* function) const;
    void CheckInterval(int lo, int hi, const char* function) const;
    int StartPeak(int lo, int hi, const char* function) const;
    // The next bin by which lo..hi grows (and grows it); -1 when it spans all bins.
    int Grow(int& lo, int& hi) const;

    std::int32_t m_nSize;
    std::uint32_t* m_pBins;
    double m_fValPct;
};

}  // namespace TELV
