/*
 * Imposes minima or maxima by reconstructing a two-level marker made from the marks. Both public
 * members end in Impose, which shifts the grey image by one, limits it by the marker to get the
 * mask, and reconstructs the marker against that mask into the output.
 */
#include "Xelo/Algorithm/Geodesic/ExtremaImposition.h"

#include <limits>

#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperations.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo {

namespace {

// For floats numeric_limits min() is the smallest positive value, hence -max; the integer pixel
// types are unsigned and end at 0.
template <class T>
constexpr T Lowest() {
    if constexpr (std::is_floating_point_v<T>) return -std::numeric_limits<T>::max();
    else return T(0);
}

// m_marked where the mark is 1, m_other elsewhere.
template <class T>
struct CMarkSelect {
    T m_marked;
    T m_other;
    void operator()(T& r, std::uint8_t b) const { r = b == 1 ? m_marked : m_other; }
};

template <class N, class T>
void Impose(TELV::CImage& output, const TELV::CImage& grey, const TELV::CImage& marks, bool minima) {
    TELV::CImage m(output.Type(), output.Size(), output.Stride()), k(output.Type(), output.Size(), output.Stride());
    CMarkSelect<T> select{minima ? Lowest<T>() : PixelMax<T>(), minima ? PixelMax<T>() : Lowest<T>()};
    CPointOperations::Transform<T, std::uint8_t>(m, marks, select);
    // In 8 bits, grey 5 3 7 marked at the 7 gives m = 255 255 0 and k = 6 4 8, limited to 6 4 0.
    // The erosion returns 6 4 0, so the dip at 3 is no minimum any more. Adding 1 lifts an
    // unmarked 0 above the marked 0, and the limiting keeps the mask from exceeding the marker.
    if (minima) {
        visitors::COperationAddValue<T> plus(T(1));
        CPointOperations::Transform<T, T>(k, grey, plus);
        visitors::COperationMin<T> lower;
        CPointOperations::Combine<T, T, T>(k, m, k, lower);  // NaN in k stays NaN
        CReconstructionByErosion<N>::template DoReconstruction<T>(output, m, k);
    } else {
        // The mirror image: grey 5 3 7 marked at the 3 gives k = 4 255 6, which is also the
        // result.
        visitors::COperationSubValue<T> minus(T(1));
        CPointOperations::Transform<T, T>(k, grey, minus);
        visitors::COperationMax<T> upper;
        CPointOperations::Combine<T, T, T>(k, m, k, upper);
        CReconstructionByDilatation<N>::template DoReconstruction<T>(output, m, k);
    }
}

}  // namespace

template <class N>
template <class T>
void CExtremaImposition<N>::MinimaImposition(TELV::CImage& output, const TELV::CImage& grey,
                                             const TELV::CImage& marks) {
    Impose<N, T>(output, grey, marks, true);
}

template <class N>
template <class T>
void CExtremaImposition<N>::MaximaImposition(TELV::CImage& output, const TELV::CImage& grey,
                                             const TELV::CImage& marks) {
    Impose<N, T>(output, grey, marks, false);
}

#define XELO_IMPOSITION_INSTANCE(N, T)                                                                   \
    template void CExtremaImposition<N>::MinimaImposition<T>(TELV::CImage&, const TELV::CImage&,        \
                                                             const TELV::CImage&);                      \
    template void CExtremaImposition<N>::MaximaImposition<T>(TELV::CImage&, const TELV::CImage&,        \
                                                             const TELV::CImage&);
XELO_GEODESIC_INSTANCES(XELO_IMPOSITION_INSTANCE)

}  // namespace Xelo
