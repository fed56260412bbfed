// The watershed's histogram-and-pixel-sort step: a counting walk, then a
// placing walk, each under a temporary front of its own.
#include <cstdint>
#include <type_traits>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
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
                           const IImage& input, const IImage& seeds) {
    if constexpr (c_byHistogram<T>) {
        std::vector<std::uint64_t> histogram;
        CAnalyzerHistogramOnlyInUnlabeledRegions<T, S> count;
        count.m_nBins = c_bins<T>;
        count.m_pHistogram = &histogram;
        {
            CPointOperations ops;
            Impl::VisitorHelper<0>::VisitImageData<const T, const S>(input, seeds, count, ops.Progress());
        }
        maxSeedLabel = static_cast<std::uint32_t>(count.m_nMaxLabel);
        CDistributivePixelSortByHistogramOnlyInUnlabeledRegions<T, S, N> sort;
        Wire(sort, count.m_nCount, xs, ys, zs, levelStart);
        sort.m_pHistogram = &histogram;
        {
            CPointOperations ops;
            Impl::VisitorHelper<2>::VisitImageData<const T, const S>(input, seeds, sort, ops.Progress());
        }
        return static_cast<std::int32_t>(histogram.size());
    } else {
        CAnalyzerCountValuesOnlyInUnlabeledRegions<T, S> count;
        {
            CPointOperations ops;
            Impl::VisitorHelper<0>::VisitImageData<const T, const S>(input, seeds, count, ops.Progress());
        }
        maxSeedLabel = static_cast<std::uint32_t>(count.m_nMaxLabel);
        CDistributivePixelSortByValueCountOnlyInUnlabeledRegions<T, S, N> sort(count.m_nCount, &count.m_mapCounts,
                                                                              &xs, &ys, &zs, &levelStart);
        {
            CPointOperations ops;
            Impl::VisitorHelper<2>::VisitImageData<const T, const S>(input, seeds, sort, ops.Progress());
        }
        return static_cast<std::int32_t>(count.m_mapCounts.size());
    }
}

}  // namespace

template <class T, int N>
std::int32_t CPointOperations::GetHistogramAndPixelSort(std::uint32_t&, std::vector<std::int16_t>& xs,
                                                        std::vector<std::int16_t>& ys, std::vector<std::int16_t>& zs,
                                                        std::vector<std::uint64_t>& levelStart,
                                                        const IImage& inputImage) {
    const std::uint64_t pixels = PixelCount<N>(inputImage);
    if constexpr (c_byHistogram<T>) {
        std::vector<std::uint64_t> histogram;
        visitors::CAnalyzerHistogram<T> count{c_bins<T>, &histogram};
        {
            CPointOperations ops;
            Impl::VisitorHelper<0>::VisitImageData<const T>(inputImage, count, ops.Progress());
        }
        CDistributivePixelSortByHistogram<T, N> sort;
        Wire(sort, pixels, xs, ys, zs, levelStart);
        sort.m_pHistogram = &histogram;
        {
            CPointOperations ops;
            Impl::VisitorHelper<2>::VisitImageData<const T>(inputImage, sort, ops.Progress());
        }
        return static_cast<std::int32_t>(histogram.size());
    } else {
        visitors::CAnalyzerCountValues<T> count;
        {
            CPointOperations ops;
            Impl::VisitorHelper<0>::VisitImageData<const T>(inputImage, count, ops.Progress());
        }
        CDistributivePixelSortByValueCount<T, N> sort(pixels, &count.m_mapCounts, &xs, &ys, &zs, &levelStart);
        {
            CPointOperations ops;
            Impl::VisitorHelper<2>::VisitImageData<const T>(inputImage, sort, ops.Progress());
        }
        return static_cast<std::int32_t>(count.m_mapCounts.size());
    }
}

template <class T, int N>
std::int32_t CPointOperations::GetHistogramAndPixelSort(std::uint32_t& maxSeedLabel, std::vector<std::int16_t>& xs,
                                                        std::vector<std::int16_t>& ys, std::vector<std::int16_t>& zs,
                                                        std::vector<std::uint64_t>& levelStart,
                                                        const IImage& inputImage, const IImage& seedImage) {
    return DispatchPixelType<SeedLabelTypes>(
        seedImage.Type(),
        [&](auto tag) {
            using S = typename decltype(tag)::type;
            return SortWithSeeds<T, S, N>(maxSeedLabel, xs, ys, zs, levelStart, inputImage, seedImage);
        },
        "GetHistogramAndPixelSort");
}

#define ZARN_PIXEL_SORT(T, N)                                                                                      \
    template std::int32_t CPointOperations::GetHistogramAndPixelSort<T, N>(                                        \
        std::uint32_t&, std::vector<std::int16_t>&, std::vector<std::int16_t>&, std::vector<std::int16_t>&,       \
        std::vector<std::uint64_t>&, const IImage&);                                                               \
    template std::int32_t CPointOperations::GetHistogramAndPixelSort<T, N>(                                        \
        std::uint32_t&, std::vector<std::int16_t>&, std::vector<std::int16_t>&, std::vector<std::int16_t>&,       \
        std::vector<std::uint64_t>&, const IImage&, const IImage&);

ZARN_PIXEL_SORT(unsigned char, 2)
ZARN_PIXEL_SORT(unsigned char, 3)
ZARN_PIXEL_SORT(unsigned short, 2)
ZARN_PIXEL_SORT(unsigned short, 3)
ZARN_PIXEL_SORT(unsigned int, 2)
ZARN_PIXEL_SORT(unsigned int, 3)
ZARN_PIXEL_SORT(float, 2)
ZARN_PIXEL_SORT(float, 3)

}  // namespace TELV
