// The watershed's histogram-and-pixel-sort step: a counting walk, then a
// placing walk, each under a temporary front of its own.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace TELV {

namespace {

template <class T>
constexpr bool c_byHistogram = std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>;

template <class T>
constexpr std::uint64_t c_bins = sizeof(T) == 1 ? 256 : 65536;

// The number of pixels of the input: x * y for two coordinates, x * y * z for three.
template <int N>
std::uint64_t PixelCount(const IImage& image) {
    const CSize& size = image.Size();
    const std::uint64_t dim = size.Dim();
    std::uint64_t n = static_cast<std::uint64_t>(size.x);
    if (dim >= 2) n *= static_cast<std::uint64_t>(size.y);
    if (N == 3 && dim >= 3) n *= static_cast<std::uint64_t>(size.z);
    return n;
}

// 32-bit and float input: the levels are the distinct values in ascending
// order. Instead of a value-count map (one tree node per distinct value, a
// lookup per pixel and walk) the pixels to sort are listed as (key, scan
// index) pairs and ordered by key with a stable radix sort; the result is
// the map's: ascending levels, scan order within a level, -0.0 with +0.0 and
// every NaN in one last level. Images of 2^32 pixels or more take the map.
template <class T>
struct CKeyOf {
    static std::uint32_t Key(T v) {
        if constexpr (std::is_same_v<T, float>) {
            if (v != v) return 0xFFFFFFFFu;  // NaN: one level above +infinity
            if (v == 0.0f) v = 0.0f;         // -0.0 and +0.0 are one level
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
        } else {
            return static_cast<std::uint32_t>(v);
        }
    }
};

// Lists (key << 32 | scan index) of every pixel, or of those whose seed is 0.
template <class T, class S>
struct CKeyLister {
    std::vector<std::uint64_t>* m_pPairs = nullptr;
    std::uint64_t m_nIndex = 0;
    std::uint64_t m_nMaxSeed = 0;
    void preprocess() {
        m_nIndex = 0;
        m_nMaxSeed = 0;
    }
    void operator()(T v) { m_pPairs->push_back(std::uint64_t(CKeyOf<T>::Key(v)) << 32 | m_nIndex++); }
    void operator()(T v, S seed) {
        if (seed == 0)
            m_pPairs->push_back(std::uint64_t(CKeyOf<T>::Key(v)) << 32 | m_nIndex);
        else if (std::uint64_t(seed) > m_nMaxSeed)
            m_nMaxSeed = seed;
        ++m_nIndex;
    }
    void postprocess() {}
};

// Stable least-significant-digit radix sort of the pairs by their high 32
// bits; false when cancel stopped it before a pass.
inline bool RadixSortByKey(std::vector<std::uint64_t>& pairs, IProgress& cancel) {
    std::vector<std::uint64_t> other(pairs.size());
    for (int shift = 32; shift < 64; shift += 11) {
        if (cancel.IsCanceled()) return false;
        const int bits = std::min(11, 64 - shift);
        const std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
        std::vector<std::uint64_t> count(std::size_t(mask) + 2, 0);
        for (std::uint64_t p : pairs) ++count[std::size_t((p >> shift) & mask) + 1];
        if (count[std::size_t(((pairs.empty() ? 0 : pairs[0]) >> shift) & mask) + 1] == pairs.size()) continue;
        for (std::size_t b = 1; b < count.size(); ++b) count[b] += count[b - 1];
        for (std::uint64_t p : pairs) other[count[std::size_t((p >> shift) & mask)]++] = p;
        pairs.swap(other);
    }
    return true;
}

template <class T, int N, class S = std::uint8_t>
std::int32_t SortByKeys(std::uint32_t* maxSeedLabel, std::vector<std::int16_t>& xs, std::vector<std::int16_t>& ys,
                        std::vector<std::int16_t>& zs, std::vector<std::uint64_t>& levelStart, const IImage& input,
                        const IImage* seeds, IProgress& cancel) {
    const CSize& size = input.Size();
    const std::uint64_t X = std::uint64_t(size.x), Y = size.Dim() >= 2 ? std::uint64_t(size.y) : 1;
    std::vector<std::uint64_t> pairs;
    CKeyLister<T, S> lister;
    lister.m_pPairs = &pairs;
    if (seeds == nullptr) {
        pairs.reserve(PixelCount<N>(input));
        Impl::VisitorHelper<0>::VisitImageData<const T>(input, lister, cancel);
    } else {
        Impl::VisitorHelper<0>::VisitImageData<const T, const S>(input, *seeds, lister, cancel);
        *maxSeedLabel = static_cast<std::uint32_t>(lister.m_nMaxSeed);
    }
    if (!RadixSortByKey(pairs, cancel) || cancel.IsCanceled()) return 0;
    const std::size_t n = pairs.size();
    xs.assign(n, 0);
    ys.assign(n, 0);
    zs.assign(n, 0);
    levelStart.assign(1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (pairs[i] >> 32) != (pairs[i - 1] >> 32)) levelStart.push_back(i);
        const std::uint64_t index = pairs[i] & 0xFFFFFFFFu;
        xs[i] = static_cast<std::int16_t>(index % X);
        ys[i] = static_cast<std::int16_t>((index / X) % Y);
        if constexpr (N == 3) zs[i] = static_cast<std::int16_t>(index / (X * Y));
    }
    if (n > 0) levelStart.push_back(n);
    return static_cast<std::int32_t>(levelStart.size() - 1);
}

template <int N>
bool FitsScanIndex(const IImage& image) {
    return PixelCount<N>(image) < (std::uint64_t(1) << 32);
}

template <class Sort>
void Wire(Sort& sort, std::uint64_t pixels, std::vector<std::int16_t>& xs, std::vector<std::int16_t>& ys,
          std::vector<std::int16_t>& zs, std::vector<std::uint64_t>& levelStart) {
    sort.m_nPixels = pixels;
    sort.m_pX = &xs;
    sort.m_pY = &ys;
    sort.m_pZ = &zs;
    sort.m_pOffsets = &levelStart;
}

template <class T, class S, int N>
std::int32_t SortWithSeeds(std::uint32_t& maxSeedLabel, std::vector<std::int16_t>& xs, std::vector<std::int16_t>& ys,
                           std::vector<std::int16_t>& zs, std::vector<std::uint64_t>& levelStart,
                           const IImage& input, const IImage& seeds, IProgress& cancel) {
    if constexpr (c_byHistogram<T>) {
        std::vector<std::uint64_t> histogram;
        CAnalyzerHistogramOnlyInUnlabeledRegions<T, S> count;
        count.m_nBins = c_bins<T>;
        count.m_pHistogram = &histogram;
        Impl::VisitorHelper<0>::VisitImageData<const T, const S>(input, seeds, count, cancel);
        maxSeedLabel = static_cast<std::uint32_t>(count.m_nMaxLabel);
        if (cancel.IsCanceled()) return 0;
        CDistributivePixelSortByHistogramOnlyInUnlabeledRegions<T, S, N> sort;
        Wire(sort, count.m_nCount, xs, ys, zs, levelStart);
        sort.m_pHistogram = &histogram;
        if (!Impl::VisitorHelper<2>::VisitImageData<const T, const S>(input, seeds, sort, cancel)) return 0;
        return static_cast<std::int32_t>(histogram.size());
    } else if (FitsScanIndex<N>(input)) {
        return SortByKeys<T, N, S>(&maxSeedLabel, xs, ys, zs, levelStart, input, &seeds, cancel);
    } else {
        CAnalyzerCountValuesOnlyInUnlabeledRegions<T, S> count;
        Impl::VisitorHelper<0>::VisitImageData<const T, const S>(input, seeds, count, cancel);
        maxSeedLabel = static_cast<std::uint32_t>(count.m_nMaxLabel);
        if (cancel.IsCanceled()) return 0;
        CDistributivePixelSortByValueCountOnlyInUnlabeledRegions<T, S, N> sort(count.m_nCount, &count.m_mapCounts,
                                                                              &xs, &ys, &zs, &levelStart);
        if (!Impl::VisitorHelper<2>::VisitImageData<const T, const S>(input, seeds, sort, cancel)) return 0;
        return static_cast<std::int32_t>(count.m_mapCounts.size());
    }
}

}  // namespace

template <class T, int N>
std::int32_t CPointOperations::GetHistogramAndPixelSort(std::uint32_t&, std::vector<std::int16_t>& xs,
                                                        std::vector<std::int16_t>& ys, std::vector<std::int16_t>& zs,
                                                        std::vector<std::uint64_t>& levelStart,
                                                        const IImage& inputImage, IProgress* progress) {
    CCancelOnlyProgress cancel(progress);
    const std::uint64_t pixels = PixelCount<N>(inputImage);
    if constexpr (c_byHistogram<T>) {
        std::vector<std::uint64_t> histogram;
        visitors::CAnalyzerHistogram<T> count{c_bins<T>, &histogram};
        Impl::VisitorHelper<0>::VisitImageData<const T>(inputImage, count, cancel);
        if (cancel.IsCanceled()) return 0;
        CDistributivePixelSortByHistogram<T, N> sort;
        Wire(sort, pixels, xs, ys, zs, levelStart);
        sort.m_pHistogram = &histogram;
        if (!Impl::VisitorHelper<2>::VisitImageData<const T>(inputImage, sort, cancel)) return 0;
        return static_cast<std::int32_t>(histogram.size());
    } else if (FitsScanIndex<N>(inputImage)) {
        return SortByKeys<T, N>(nullptr, xs, ys, zs, levelStart, inputImage, nullptr, cancel);
    } else {
        visitors::CAnalyzerCountValues<T> count;
        Impl::VisitorHelper<0>::VisitImageData<const T>(inputImage, count, cancel);
        if (cancel.IsCanceled()) return 0;
        CDistributivePixelSortByValueCount<T, N> sort(pixels, &count.m_mapCounts, &xs, &ys, &zs, &levelStart);
        if (!Impl::VisitorHelper<2>::VisitImageData<const T>(inputImage, sort, cancel)) return 0;
        return static_cast<std::int32_t>(count.m_mapCounts.size());
    }
}

template <class T, int N>
std::int32_t CPointOperations::GetHistogramAndPixelSort(std::uint32_t& maxSeedLabel, std::vector<std::int16_t>& xs,
                                                        std::vector<std::int16_t>& ys, std::vector<std::int16_t>& zs,
                                                        std::vector<std::uint64_t>& levelStart,
                                                        const IImage& inputImage, const IImage& seedImage,
                                                        IProgress* progress) {
    CCancelOnlyProgress cancel(progress);
    return DispatchPixelType<SeedLabelTypes>(
        seedImage.Type(),
        [&](auto tag) {
            using S = typename decltype(tag)::type;
            return SortWithSeeds<T, S, N>(maxSeedLabel, xs, ys, zs, levelStart, inputImage, seedImage, cancel);
        },
        "GetHistogramAndPixelSort");
}

#define ZARN_PIXEL_SORT(T, N)                                                                                      \
    template std::int32_t CPointOperations::GetHistogramAndPixelSort<T, N>(                                        \
        std::uint32_t&, std::vector<std::int16_t>&, std::vector<std::int16_t>&, std::vector<std::int16_t>&,       \
        std::vector<std::uint64_t>&, const IImage&, IProgress*);                                                   \
    template std::int32_t CPointOperations::GetHistogramAndPixelSort<T, N>(                                        \
        std::uint32_t&, std::vector<std::int16_t>&, std::vector<std::int16_t>&, std::vector<std::int16_t>&,       \
        std::vector<std::uint64_t>&, const IImage&, const IImage&, IProgress*);

ZARN_PIXEL_SORT(unsigned char, 2)
ZARN_PIXEL_SORT(unsigned char, 3)
ZARN_PIXEL_SORT(unsigned short, 2)
ZARN_PIXEL_SORT(unsigned short, 3)
ZARN_PIXEL_SORT(unsigned int, 2)
ZARN_PIXEL_SORT(unsigned int, 3)
ZARN_PIXEL_SORT(float, 2)
ZARN_PIXEL_SORT(float, 3)

}  // namespace TELV
