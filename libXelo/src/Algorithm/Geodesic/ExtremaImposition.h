// Minima and maxima imposition: the grey image f is changed so that its
// regional minima (maxima) lie exactly at the pixels marked with 1 in the
// 8-bit binary image B.
//
//   Xelo::CExtremaImposition<Xelo::CNeighborhood3dDiffN6>::MinimaImposition<std::uint16_t>(out, grey, marks);
//
// The output must have f's type and size. Instances for the eight
// neighbourhoods and uint8_t, uint16_t, uint32_t and float are compiled in.
#pragma once

#include "Xelo/Algorithm/Geodesic/Reconstruction.h"

namespace Xelo {

template <class N>
class CExtremaImposition {
public:
    template <class T>
    static void MinimaImposition(TELV::CImage& output, const TELV::CImage& grey, const TELV::CImage& marks);
    template <class T>
    static void MaximaImposition(TELV::CImage& output, const TELV::CImage& grey, const TELV::CImage& marks);
};

#define XELO_IMPOSITION_EXTERN(N, T)                                                                     \
    extern template void CExtremaImposition<N>::MinimaImposition<T>(TELV::CImage&, const TELV::CImage&, \
                                                                    const TELV::CImage&);               \
    extern template void CExtremaImposition<N>::MaximaImposition<T>(TELV::CImage&, const TELV::CImage&, \
                                                                    const TELV::CImage&);
XELO_GEODESIC_INSTANCES(XELO_IMPOSITION_EXTERN)
#undef XELO_IMPOSITION_EXTERN

}  // namespace Xelo
