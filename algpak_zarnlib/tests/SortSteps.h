// What the sort tests share: the names of the grey types in numpy and in the
// image types, and the two steps of the watershed's pixel sort (count, then
// place) run by hand, with or without a seed image.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationStatistics.h"

namespace zarnsort {

using I16 = std::vector<std::int16_t>;
using U64 = std::vector<std::uint64_t>;

template <class T>
const char* DType() {
    if constexpr (std::is_same_v<T, unsigned char>) return "uint8";
    if constexpr (std::is_same_v<T, unsigned short>) return "uint16";
    if constexpr (std::is_same_v<T, unsigned int>) return "uint32";
    return "float32";
}

// Points a histogram sort at the histogram and at its output arrays.
template <class Sort>
void Aim(Sort& s, std::uint64_t pixels, U64& histogram, I16& x, I16& y, I16& z, U64& offsets) {
    s.m_nPixels = pixels;
    s.m_pHistogram = &histogram;
    s.m_pX = &x;
    s.m_pY = &y;
    s.m_pZ = &z;
    s.m_pOffsets = &offsets;
}

// Histogram, then the sort by it (8 and 16 bit); with labels only the
// unlabelled pixels count.
template <class T, class L = unsigned char, int N = 3>
void HistogramSort(const TELV::CImage& grey, const TELV::CImage* labels, I16& x, I16& y, I16& z, U64& offsets) {
    U64 hist;
    const std::uint64_t bins = sizeof(T) == 1 ? 256 : 65536;
    TELV::CPointOperations ops;
    if (labels) {
        TELV::CAnalyzerHistogramOnlyInUnlabeledRegions<T, L> h;
        h.m_nBins = bins;
        h.m_pHistogram = &hist;
        TELV::Impl::VisitorHelper<0>::VisitImageData<const T, const L>(grey, *labels, h, ops.Progress());
        TELV::CDistributivePixelSortByHistogramOnlyInUnlabeledRegions<T, L, N> s;
        Aim(s, h.m_nCount, hist, x, y, z, offsets);
        TELV::Impl::VisitorHelper<2>::VisitImageData<const T, const L>(grey, *labels, s, ops.Progress());
        EXPECT_TRUE(s.m_vFilled.empty());
    } else {
        TELV::visitors::CAnalyzerHistogram<T> h{bins, &hist};
        TELV::Impl::VisitorHelper<0>::VisitImageData<const T>(grey, h, ops.Progress());
        TELV::CDistributivePixelSortByHistogram<T, N> s;
        Aim(s, grey.Size().Volume(), hist, x, y, z, offsets);
        TELV::Impl::VisitorHelper<2>::VisitImageData<const T>(grey, s, ops.Progress());
    }
}

// The count of every value, then the sort by the counts (any grey type).
template <class T, int N = 3, class S = unsigned char>
void ValueCountSort(const TELV::CImage& grey, const TELV::CImage* seeds, I16& x, I16& y, I16& z, U64& offsets) {
    TELV::CPointOperations ops;
    if (seeds) {
        TELV::CAnalyzerCountValuesOnlyInUnlabeledRegions<T, S> count;
        TELV::Impl::VisitorHelper<0>::VisitImageData<const T, const S>(grey, *seeds, count, ops.Progress());
        TELV::CDistributivePixelSortByValueCountOnlyInUnlabeledRegions<T, S, N> sort(
            count.m_nCount, &count.m_mapCounts, &x, &y, &z, &offsets);
        TELV::Impl::VisitorHelper<2>::VisitImageData<const T, const S>(grey, *seeds, sort, ops.Progress());
    } else {
        TELV::visitors::CAnalyzerCountValues<T> count;
        TELV::Impl::VisitorHelper<0>::VisitImageData<const T>(grey, count, ops.Progress());
        TELV::CDistributivePixelSortByValueCount<T, N> sort(grey.Size().Volume(), &count.m_mapCounts, &x, &y, &z,
                                                            &offsets);
        TELV::Impl::VisitorHelper<2>::VisitImageData<const T>(grey, sort, ops.Progress());
    }
}

}  // namespace zarnsort
