// Histogram counting of 8- and 16-bit images and histogram equalisation: the
// table entry of value v is trunc(C(v) * (M / N)), C the running sum of the
// histogram, M the target type's largest value, N the number of pixels.
//
//   std::vector<std::uint64_t> bins;
//   Xelo::visitors::CHistogramCounter counter(65536, bins);
//   Xelo::CPointOperations::Analyse<std::uint16_t>(source, counter);
//   Xelo::visitors::CTransformEqualize<std::uint8_t, std::uint16_t> eq(bins, source.Size());
//   Xelo::CPointOperations::Transform<std::uint8_t, std::uint16_t>(target, source, eq);
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "Xelo/Utils/CException.h"
#include "korlib2image/Geometry/CSize.h"

namespace Xelo::visitors {

class CHistogramCounter {
public:
    std::uint64_t m_nBins;
    std::vector<std::uint64_t>* m_pCounters;

    CHistogramCounter(std::uint64_t bins, std::vector<std::uint64_t>& counters)
        : m_nBins(bins), m_pCounters(&counters) {}
    void Reset() { m_pCounters->assign(m_nBins, 0u); }
    template <class T>
    void operator()(T v) {
        ++(*m_pCounters)[v];
    }
};

template <class TT, class TS>
class CTransformEqualize {
public:
    std::vector<TT> m_table;

    CTransformEqualize(const std::vector<std::uint64_t>& histogram, const TELV::CSize& size) {
        constexpr std::size_t values = std::size_t(std::numeric_limits<TS>::max()) + 1;
        if (histogram.size() != values) throw XELO_EXCEPTION("CTransformEqualize")("Histogram vector has wrong size");
        double n = 1.0;
        for (std::uint64_t i = 0; i < (size.Dim() < 3 ? size.Dim() : 3); ++i) n *= static_cast<double>(size[int(i)]);
        const double scale = static_cast<double>(std::numeric_limits<TT>::max()) / n;
        m_table.resize(values);
        double sum = 0.0;
        for (std::size_t v = 0; v < values; ++v) {
            sum += static_cast<double>(histogram[v]);
            const double e = sum * scale;
            m_table[v] = e >= static_cast<double>(std::numeric_limits<TT>::max()) ? std::numeric_limits<TT>::max()
                                                                                 : static_cast<TT>(e);
        }
    }
    void operator()(TT& t, TS v) const { t = m_table[v]; }
};

}  // namespace Xelo::visitors

#include "Xelo/Utils/PointOperations.h"

#define XELO_EXTERN_EQUALIZE(TT, TS) \
    XELO_EXTERN_TRANSFORM(TT, TS, ::Xelo::visitors::CTransformEqualize<TT, TS>)
XELO_EXTERN_EQUALIZE(std::uint8_t, std::uint8_t)
XELO_EXTERN_EQUALIZE(std::uint16_t, std::uint8_t)
XELO_EXTERN_EQUALIZE(std::uint32_t, std::uint8_t)
XELO_EXTERN_EQUALIZE(std::uint8_t, std::uint16_t)
XELO_EXTERN_EQUALIZE(std::uint16_t, std::uint16_t)
XELO_EXTERN_EQUALIZE(std::uint32_t, std::uint16_t)
XELO_EXTERN_ANALYSE(std::uint8_t, ::Xelo::visitors::CHistogramCounter)
XELO_EXTERN_ANALYSE(std::uint16_t, ::Xelo::visitors::CHistogramCounter)
