// Analysing visitors of the point-operation engine: minimum and maximum,
// value counts, histograms, watershed seeding and the distributive pixel
// sorts that give the watershed its flooding order.
//
// Float values are ordered by CValueOrder: the usual less-than (so -0.0 and
// +0.0 share one key and one bucket), with every NaN equal to every other NaN
// and above +infinity. Counting and sorting therefore both put NaN pixels in
// one last bucket, and the sort never writes outside its arrays.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <map>
#include <type_traits>
#include <vector>

namespace TELV {

template <class T>
struct CValueOrder {
    bool operator()(T a, T b) const {
        if constexpr (std::is_floating_point_v<T>)
            return a < b || (!std::isnan(a) && std::isnan(b));
        else
            return a < b;
    }
};

// Value -> number of pixels, ascending in CValueOrder.
template <class T, class C = std::uint64_t>
using CValueCountMap = std::map<T, C, CValueOrder<T>>;

namespace visitors {

// Minimum and maximum. Float images give the range of their finite values:
// NaN and both infinities are skipped, so that one such pixel does not take
// the stored range (and every rule built on it) along. After a walk over no
// such value the extremes keep their start values.
template <class T>
struct CAnalyzerMinMax {
    static_assert(!std::is_same_v<T, std::complex<float>>, "complex values have no order");
    T m_min{};
    T m_max{};
    bool m_bUseStartValues = false;
    T m_startMin{};
    T m_startMax{};

    void preprocess() {
        if (m_bUseStartValues) {
            m_min = m_startMin;
            m_max = m_startMax;
        } else {
            m_min = std::numeric_limits<T>::max();
            m_max = std::numeric_limits<T>::lowest();
        }
        m_bUseStartValues = true;
    }
    void operator()(T v) {
        if constexpr (std::is_floating_point_v<T>) {
            // |v| <= max is false for NaN and both infinities.
            if (!(std::fabs(v) <= std::numeric_limits<T>::max())) return;
        }
        if (v > m_max) m_max = v;
        if (v < m_min) m_min = v;
    }
    void postprocess() { m_bUseStartValues = false; }
};

// How often each value occurs.
template <class T, class C = std::uint64_t>
struct CAnalyzerCountValues {
    CValueCountMap<T, C> m_mapCounts;

    void preprocess() { m_mapCounts.clear(); }
    void operator()(T v) { ++m_mapCounts[v]; }
    void postprocess() {}
};

// Pixels per grey value: bin i counts the pixels of value i. The user sets
// m_nBins (256 or 65536) and the histogram vector, which the walk empties
// and sizes. A value without a bin is not counted.
template <class T, class C = std::uint64_t>
struct CAnalyzerHistogram {
    static_assert(std::is_integral_v<T>, "bins are indexed by the pixel value");
    std::uint64_t m_nBins = 0;
    std::vector<C>* m_pHistogram = nullptr;

    void preprocess() {
        m_pHistogram->clear();
        m_pHistogram->resize(m_nBins, C(0));
        m_pBins = m_pHistogram->data();
    }
    void operator()(T v) {
        if (static_cast<std::uint64_t>(v) < m_nBins) ++m_pBins[v];
    }
    void postprocess() {}

    C* m_pBins = nullptr;  // the histogram's storage during a walk
};

namespace Impl {
[[noreturn]] void ThrowHistogramSize(std::uint64_t maxSize, int bins);
[[noreturn]] void ThrowHistogramRange(double min, double max);
}  // namespace Impl

// Float pixels in m_nBins equal bins over [m_fMin, m_fMax): the bin of a
// value is (value - min) * bins / (max - min), computed in single precision,
// truncated toward zero and clamped into 0 .. bins - 1 (values at or above
// the maximum count in the last bin, values below the minimum in the first).
// NaN counts in the last bin, as NaN sorts after every number. The
// constructor refuses a bin count beyond the vector's maximum size (a
// negative one too; the message names this library's maximum size and the
// count as given) and a minimum that is not below the maximum.
template <class C>
struct CAnalyzerHistogram<float, C> {
    std::vector<C>* m_pHistogram;
    float m_fMin;
    float m_fMax;
    int m_nBins;

    CAnalyzerHistogram(std::vector<C>& histogram, float min, float max, int bins)
        : m_pHistogram(&histogram), m_fMin(min), m_fMax(max), m_nBins(bins) {
        const std::uint64_t count = static_cast<std::uint64_t>(static_cast<std::int64_t>(bins));
        if (count > histogram.max_size()) Impl::ThrowHistogramSize(histogram.max_size(), bins);
        if (min >= max) Impl::ThrowHistogramRange(min, max);
    }

    void preprocess() {
        m_pHistogram->clear();
        m_pHistogram->resize(static_cast<std::size_t>(m_nBins), C(0));
        m_pBins = m_pHistogram->data();
        m_fCount = static_cast<float>(m_nBins);
        m_fWidth = m_fMax - m_fMin;
        m_nLast = m_nBins - 1;
    }
    void operator()(float v) {
        const float t = (v - m_fMin) * m_fCount / m_fWidth;
        int bin;
        if (t < 1.0f)
            bin = 0;  // below the minimum, or in the first bin
        else if (t < m_fCount)
            bin = static_cast<int>(t);
        else
            bin = m_nLast;  // at or above the maximum, and NaN
        if (m_nLast >= 0) ++m_pBins[bin];  // no bins, nothing counted
    }
    void postprocess() {}

    C* m_pBins = nullptr;
    float m_fCount = 0;
    float m_fWidth = 0;
    int m_nLast = 0;
};

}  // namespace visitors

// Draws the closed disc of m_fRadius around (m_nX, m_nY) into an 8-bit
// image: 1 where radius^2 >= (x - m_nX)^2 + (y - m_nY)^2 (in double), 0
// elsewhere, in every slice of a volume; m_nZ is not used. A visitor of the
// walk with positions (VisitorHelper<2>), which hands it column and row only.
struct CDrawCircle {
    std::int64_t m_nX = 0;
    std::int64_t m_nY = 0;
    std::int64_t m_nZ = 0;
    double m_fRadius = 0.0;

    void preprocess() {}
    void operator()(unsigned char& pixel, std::int64_t x, std::int64_t y) const {
        const double dx = static_cast<double>(x) - static_cast<double>(m_nX);
        const double dy = static_cast<double>(y) - static_cast<double>(m_nY);
        pixel = m_fRadius * m_fRadius >= dx * dx + dy * dy ? 1 : 0;
    }
    void postprocess() {}
};

// Fills the watershed's label image from a seed image: a seed becomes the
// label (zero-extended), an unseeded pixel the mark 0xFFFFFFFF.
template <class S>
struct CWatershedInitWithSeeding {
    void preprocess() {}
    void operator()(unsigned int& label, S seed) { label = seed != 0 ? static_cast<unsigned int>(seed) : 0xFFFFFFFFu; }
    void postprocess() {}
};

// Value counts of the unlabelled pixels (seed 0), their number and the
// largest seed met.
template <class T, class S>
struct CAnalyzerCountValuesOnlyInUnlabeledRegions {
    CValueCountMap<T, std::uint64_t> m_mapCounts;
    std::uint64_t m_nCount = 0;
    S m_nMaxLabel = 0;

    void preprocess() {
        m_mapCounts.clear();
        m_nCount = 0;
        m_nMaxLabel = 0;
    }
    void operator()(T v, S seed) {
        if (seed == 0) {
            ++m_mapCounts[v];
            ++m_nCount;
        } else if (m_nMaxLabel < seed) {
            m_nMaxLabel = seed;
        }
    }
    void postprocess() {}
};

// Histogram of the unlabelled pixels (label 0), their number and the
// largest label met.
template <class T, class L>
struct CAnalyzerHistogramOnlyInUnlabeledRegions : visitors::CAnalyzerHistogram<T, std::uint64_t> {
    std::uint64_t m_nCount = 0;
    L m_nMaxLabel = 0;

    void preprocess() {
        visitors::CAnalyzerHistogram<T, std::uint64_t>::preprocess();
        m_nCount = 0;
        m_nMaxLabel = 0;
    }
    void operator()(T v, L label) {
        if (label == 0) {
            if (static_cast<std::uint64_t>(v) < this->m_nBins) ++this->m_pBins[v];
            ++m_nCount;
        } else if (label > m_nMaxLabel) {
            m_nMaxLabel = label;
        }
    }
    void postprocess() {}
};

namespace Impl {

// The sorted positions and the bucket bookkeeping shared by the pixel sorts:
// bucket b occupies slots [offsets[b], offsets[b+1]) of the x, y, z arrays,
// in the order in which the walk met its pixels (raster order). D = 2 stores
// x and y only; the z array is still sized and zero-filled.
template <int D>
struct CPixelSortSlots {
    static_assert(D == 2 || D == 3, "two or three coordinates");

    // Set by a caller that has sized the arrays to the pixel count and
    // filled them with zeros itself (in pieces): Prepare then keeps them.
    bool m_bPresized = false;

    void Prepare(std::uint64_t pixels, std::vector<std::int16_t>* x, std::vector<std::int16_t>* y,
                 std::vector<std::int16_t>* z, std::vector<std::uint64_t>* offsets, std::vector<std::uint64_t>& filled,
                 std::size_t buckets) {
        for (auto* a : {x, y, z}) {
            if (m_bPresized && a->size() == pixels) continue;
            a->clear();
            a->resize(pixels, 0);
        }
        filled.clear();
        filled.resize(buckets, 0);
        offsets->clear();
        offsets->resize(buckets + 1, 0);
        m_pX = x->data();
        m_pY = y->data();
        m_pZ = z->data();
        m_pOffsets = offsets->data();
        m_pNext = filled.data();
        m_nPixels = pixels;
    }
    // Once the bucket starts are known: every bucket's next free slot is its
    // start. The clamp keeps every slot inside the arrays even when the
    // counts exceed the pixel count.
    void StartBuckets(std::size_t buckets) {
        for (std::size_t b = 0; b <= buckets; ++b) m_pOffsets[b] = std::min(m_pOffsets[b], m_nPixels);
        for (std::size_t b = 0; b < buckets; ++b) m_pNext[b] = m_pOffsets[b];
    }
    // Puts a position into the next free slot of bucket b; a slot outside its
    // bucket (counts that do not match the walk) is dropped.
    void Place(std::size_t b, std::int64_t x, std::int64_t y, std::int64_t z) {
        const std::uint64_t slot = m_pNext[b];
        if (slot >= m_pOffsets[b + 1]) return;
        if constexpr (D == 3) m_pZ[slot] = static_cast<std::int16_t>(z);
        m_pY[slot] = static_cast<std::int16_t>(y);
        m_pX[slot] = static_cast<std::int16_t>(x);
        m_pNext[b] = slot + 1;
    }

    std::int16_t* m_pX = nullptr;
    std::int16_t* m_pY = nullptr;
    std::int16_t* m_pZ = nullptr;
    std::uint64_t* m_pOffsets = nullptr;
    std::uint64_t* m_pNext = nullptr;  // in the visitor's fill-counter vector
    std::uint64_t m_nPixels = 0;
};

}  // namespace Impl

// Counting sort of the pixel positions of an 8- or 16-bit image by grey
// value, with the bucket sizes from a histogram (CAnalyzerHistogram).
template <class T, int D>
struct CDistributivePixelSortByHistogram {
    std::uint64_t m_nPixels = 0;
    const std::vector<std::uint64_t>* m_pHistogram = nullptr;
    std::vector<std::int16_t>* m_pX = nullptr;
    std::vector<std::int16_t>* m_pY = nullptr;
    std::vector<std::int16_t>* m_pZ = nullptr;
    std::vector<std::uint64_t>* m_pOffsets = nullptr;
    // During a walk each bucket's next free slot (bucket start + positions
    // placed so far); emptied by postprocess.
    std::vector<std::uint64_t> m_vFilled;

    void preprocess() {
        const std::size_t bins = m_pHistogram->size();
        m_slots.Prepare(m_nPixels, m_pX, m_pY, m_pZ, m_pOffsets, m_vFilled, bins);
        std::uint64_t* offsets = m_pOffsets->data();
        for (std::size_t v = 0; v < bins; ++v) offsets[v + 1] = offsets[v] + (*m_pHistogram)[v];
        m_slots.StartBuckets(bins);
        m_nBins = bins;
        if constexpr (c_staged) {
            m_vStage.assign(c_nGroups * c_nStageSize, 0);
            m_pStage = m_vStage.data();
            std::fill(std::begin(m_aStaged), std::end(m_aStaged), 0u);
        }
    }
    void operator()(T v, std::int64_t x, std::int64_t y, std::int64_t z) { Place(v, x, y, z); }
    void postprocess() {
        if constexpr (c_staged) {
            for (std::size_t g = 0; g < c_nGroups; ++g) Flush(g);
            m_vStage.clear();
            m_vStage.shrink_to_fit();
        }
        m_vFilled.clear();
    }

    void Place(T v, std::int64_t x, std::int64_t y, std::int64_t z) {
        if constexpr (c_staged) {
            // 16-bit values: the positions wait in a small buffer per high
            // byte and go to their buckets in bursts, so the writes stay
            // within one 256th of the arrays at a time. A value's positions
            // keep their order (one buffer, first in first out).
            const std::size_t g = static_cast<std::size_t>(v) >> 8;
            std::uint32_t& n = m_aStaged[g];
            m_pStage[g * c_nStageSize + n] =
                static_cast<std::uint64_t>(v) | static_cast<std::uint64_t>(static_cast<std::uint16_t>(x)) << 16 |
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(y)) << 32 |
                static_cast<std::uint64_t>(static_cast<std::uint16_t>(z)) << 48;
            if (++n == c_nStageSize) Flush(g);
        } else {
            PlaceNow(v, x, y, z);
        }
    }

    void PlaceNow(T v, std::int64_t x, std::int64_t y, std::int64_t z) {
        if (static_cast<std::size_t>(v) < m_nBins) m_slots.Place(static_cast<std::size_t>(v), x, y, z);
    }
    void Flush(std::size_t g) {
        const std::uint64_t* e = m_pStage + g * c_nStageSize;
        for (std::uint32_t i = 0; i < m_aStaged[g]; ++i)
            PlaceNow(static_cast<T>(e[i] & 0xFFFF), static_cast<std::int16_t>(e[i] >> 16),
                     static_cast<std::int16_t>(e[i] >> 32), static_cast<std::int16_t>(e[i] >> 48));
        m_aStaged[g] = 0;
    }

    static constexpr bool c_staged = sizeof(T) == 2;
    static constexpr std::size_t c_nGroups = 256;
    static constexpr std::size_t c_nStageSize = 1024;
    Impl::CPixelSortSlots<D> m_slots;
    std::size_t m_nBins = 0;
    std::vector<std::uint64_t> m_vStage;
    std::uint64_t* m_pStage = nullptr;
    std::uint32_t m_aStaged[256] = {};
};

// The same over the pixels whose label is 0; labelled pixels are not placed.
template <class T, class L, int D>
struct CDistributivePixelSortByHistogramOnlyInUnlabeledRegions : CDistributivePixelSortByHistogram<T, D> {
    void operator()(T v, L label, std::int64_t x, std::int64_t y, std::int64_t z) {
        if (label == 0) this->Place(v, x, y, z);
    }
};

// Counting sort of the pixel positions of a 32-bit or float image, with the
// buckets from a value-count map (CAnalyzerCountValues over the same image):
// bucket b holds the b-th smallest value. The value -> bucket lookup is a
// binary search in the sorted keys.
template <class T, int N>
struct CDistributivePixelSortByValueCount {
    std::uint64_t m_nPixels = 0;
    const CValueCountMap<T, std::uint64_t>* m_pCounts = nullptr;
    std::vector<std::int16_t>* m_pX = nullptr;
    std::vector<std::int16_t>* m_pY = nullptr;
    std::vector<std::int16_t>* m_pZ = nullptr;
    std::vector<std::uint64_t>* m_pOffsets = nullptr;
    std::vector<T> m_vBucketValues;  // the value -> bucket table: bucket b holds m_vBucketValues[b]
    std::vector<std::uint64_t> m_vFilled;

    CDistributivePixelSortByValueCount() = default;
    CDistributivePixelSortByValueCount(std::uint64_t pixels, const CValueCountMap<T, std::uint64_t>* counts,
                                       std::vector<std::int16_t>* x, std::vector<std::int16_t>* y,
                                       std::vector<std::int16_t>* z, std::vector<std::uint64_t>* offsets)
        : m_nPixels(pixels), m_pCounts(counts), m_pX(x), m_pY(y), m_pZ(z), m_pOffsets(offsets) {}

    void preprocess() {
        const std::size_t buckets = m_pCounts->size();
        m_slots.Prepare(m_nPixels, m_pX, m_pY, m_pZ, m_pOffsets, m_vFilled, buckets);
        m_vBucketValues.clear();
        m_vBucketValues.reserve(buckets);
        std::uint64_t* offsets = m_pOffsets->data();
        std::size_t b = 0;
        for (const auto& [value, count] : *m_pCounts) {
            m_vBucketValues.push_back(value);
            offsets[b + 1] = offsets[b] + count;
            ++b;
        }
        m_slots.StartBuckets(buckets);
    }
    void operator()(T v, std::int64_t x, std::int64_t y, std::int64_t z) { Place(v, x, y, z); }
    void postprocess() {
        m_vFilled.clear();
        m_vBucketValues.clear();
    }

    void Place(T v, std::int64_t x, std::int64_t y, std::int64_t z) {
        const auto begin = m_vBucketValues.begin();
        const auto it = std::lower_bound(begin, m_vBucketValues.end(), v, CValueOrder<T>());
        // A value that the count pass did not see has no bucket.
        if (it == m_vBucketValues.end() || CValueOrder<T>()(v, *it)) return;
        m_slots.Place(static_cast<std::size_t>(it - begin), x, y, z);
    }

    Impl::CPixelSortSlots<N == 2 ? 2 : 3> m_slots;
};

// The same over the pixels whose seed is 0.
template <class T, class S, int N>
struct CDistributivePixelSortByValueCountOnlyInUnlabeledRegions : CDistributivePixelSortByValueCount<T, N> {
    using CDistributivePixelSortByValueCount<T, N>::CDistributivePixelSortByValueCount;
    void operator()(T v, S seed, std::int64_t x, std::int64_t y, std::int64_t z) {
        if (seed == 0) this->Place(v, x, y, z);
    }
};

}  // namespace TELV
