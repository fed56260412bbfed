// Transformations that each come down to one geodesic reconstruction of a
// marker derived from the input: hole filling, holes and hills, regional
// extrema (CRegionalExtrema) and the h-extrema with the extended extrema
// (CHExtrema).
//
//   Xelo::CRegionalExtrema<Xelo::CNeighborhood2dDiffN8>::FillHoles<std::uint8_t>(out, binaryImage);
//   Xelo::CHExtrema<Xelo::CNeighborhood3dDiffN26>::GetExtendedMaxima<std::uint16_t>(binaryOut, image, 20);
//
// Outputs come first; binary results are IMAGE_BINARY_FG images of 1 and 0.
// Work images take the input's type, size and strides and are released on
// every exit. Instances for the eight neighbourhoods and uint8_t, uint16_t,
// uint32_t and float are compiled into the library.
//
// A progress sink, when given, goes to every reconstruction of the run (see
// Reconstruction.h): each reports its slices and stops at a cancel.
#pragma once

#include <cstdint>

#include "Xelo/Algorithm/Geodesic/Reconstruction.h"

namespace Xelo {

template <class N>
class CRegionalExtrema {
public:
    // Every basin that does not reach the border is filled to its spill
    // level; on binary-foreground images every background region not joined
    // to the border becomes foreground.
    template <class T> static void FillHoles(TELV::CImage& output, const TELV::CImage& input,
                      TELV::IProgress* progress = nullptr);
    // input - (hills cut at the level at which they join the border).
    template <class T> static void ExtractHills(TELV::CImage& output, const TELV::CImage& input,
                      TELV::IProgress* progress = nullptr);
    // FillHoles(input) - input: the depth of every hole.
    template <class T> static void ExtractHoles(TELV::CImage& output, const TELV::CImage& input,
                      TELV::IProgress* progress = nullptr);
    // Binary-foreground output of the input's size: 1 on the regional minima / maxima.
    template <class T> static void GetRegionalMinima(TELV::CImage& output, const TELV::CImage& input,
                      TELV::IProgress* progress = nullptr);
    template <class T> static void GetRegionalMaxima(TELV::CImage& output, const TELV::CImage& input,
                      TELV::IProgress* progress = nullptr);
};

template <class N>
class CHExtrema {
public:
    // The single-depth forms take a progress sink by reference (a literal 0
    // after h is the pair forms' hmax).
    template <class T> static void GetHMinima(TELV::CImage& output, const TELV::CImage& input, T h);
    template <class T>
    static void GetHMinima(TELV::CImage& output, const TELV::CImage& input, T h, TELV::IProgress& progress);
    template <class T> static void GetHMaxima(TELV::CImage& output, const TELV::CImage& input, T h);
    template <class T>
    static void GetHMaxima(TELV::CImage& output, const TELV::CImage& input, T h, TELV::IProgress& progress);
    template <class T> static void GetHConcave(TELV::CImage& output, const TELV::CImage& input, T h);
    template <class T>
    static void GetHConcave(TELV::CImage& output, const TELV::CImage& input, T h, TELV::IProgress& progress);
    template <class T> static void GetHConvex(TELV::CImage& output, const TELV::CImage& input, T h);
    template <class T>
    static void GetHConvex(TELV::CImage& output, const TELV::CImage& input, T h, TELV::IProgress& progress);
    template <class T> static void GetExtendedMinima(TELV::CImage& output, const TELV::CImage& input, T h);
    template <class T>
    static void GetExtendedMinima(TELV::CImage& output, const TELV::CImage& input, T h, TELV::IProgress& progress);
    template <class T> static void GetExtendedMaxima(TELV::CImage& output, const TELV::CImage& input, T h);
    template <class T>
    static void GetExtendedMaxima(TELV::CImage& output, const TELV::CImage& input, T h, TELV::IProgress& progress);

    // The pair forms: the depth grows linearly with the grey value, from
    // about hmin at the bottom of the value range to hmax at its top. A pair
    // whose slope factor is 0 is refused ("invalid hmin/hmax-pair (a,b).").
    template <class T> static void GetHMinima(TELV::CImage& output, const TELV::CImage& input, T hmin, T hmax,
                      TELV::IProgress* progress = nullptr);
    template <class T> static void GetHMaxima(TELV::CImage& output, const TELV::CImage& input, T hmin, T hmax,
                      TELV::IProgress* progress = nullptr);
    template <class T> static void GetHConcave(TELV::CImage& output, const TELV::CImage& input, T hmin, T hmax,
                      TELV::IProgress* progress = nullptr);
    template <class T> static void GetHConvex(TELV::CImage& output, const TELV::CImage& input, T hmin, T hmax,
                      TELV::IProgress* progress = nullptr);
    template <class T>
    static void GetExtendedMinima(TELV::CImage& output, const TELV::CImage& input, T hmin, T hmax,
                      TELV::IProgress* progress = nullptr);
    template <class T>
    static void GetExtendedMaxima(TELV::CImage& output, const TELV::CImage& input, T hmin, T hmax,
                      TELV::IProgress* progress = nullptr);
};

#define XELO_EXTREMA_EXTERN(N, T)                                                                              \
    extern template void CRegionalExtrema<N>::FillHoles<T>(TELV::CImage&, const TELV::CImage&, TELV::IProgress*);                \
    extern template void CRegionalExtrema<N>::ExtractHills<T>(TELV::CImage&, const TELV::CImage&, TELV::IProgress*);             \
    extern template void CRegionalExtrema<N>::ExtractHoles<T>(TELV::CImage&, const TELV::CImage&, TELV::IProgress*);             \
    extern template void CRegionalExtrema<N>::GetRegionalMinima<T>(TELV::CImage&, const TELV::CImage&, TELV::IProgress*);        \
    extern template void CRegionalExtrema<N>::GetRegionalMaxima<T>(TELV::CImage&, const TELV::CImage&, TELV::IProgress*);        \
    extern template void CHExtrema<N>::GetHMinima<T>(TELV::CImage&, const TELV::CImage&, T);                   \
    extern template void CHExtrema<N>::GetHMinima<T>(TELV::CImage&, const TELV::CImage&, T, TELV::IProgress&);                   \
    extern template void CHExtrema<N>::GetHMaxima<T>(TELV::CImage&, const TELV::CImage&, T);                   \
    extern template void CHExtrema<N>::GetHMaxima<T>(TELV::CImage&, const TELV::CImage&, T, TELV::IProgress&);                   \
    extern template void CHExtrema<N>::GetHConcave<T>(TELV::CImage&, const TELV::CImage&, T);                   \
    extern template void CHExtrema<N>::GetHConcave<T>(TELV::CImage&, const TELV::CImage&, T, TELV::IProgress&);                  \
    extern template void CHExtrema<N>::GetHConvex<T>(TELV::CImage&, const TELV::CImage&, T);                   \
    extern template void CHExtrema<N>::GetHConvex<T>(TELV::CImage&, const TELV::CImage&, T, TELV::IProgress&);                   \
    extern template void CHExtrema<N>::GetExtendedMinima<T>(TELV::CImage&, const TELV::CImage&, T);                   \
    extern template void CHExtrema<N>::GetExtendedMinima<T>(TELV::CImage&, const TELV::CImage&, T, TELV::IProgress&);            \
    extern template void CHExtrema<N>::GetExtendedMaxima<T>(TELV::CImage&, const TELV::CImage&, T);                   \
    extern template void CHExtrema<N>::GetExtendedMaxima<T>(TELV::CImage&, const TELV::CImage&, T, TELV::IProgress&);            \
    extern template void CHExtrema<N>::GetHMinima<T>(TELV::CImage&, const TELV::CImage&, T, T, TELV::IProgress*);                \
    extern template void CHExtrema<N>::GetHMaxima<T>(TELV::CImage&, const TELV::CImage&, T, T, TELV::IProgress*);                \
    extern template void CHExtrema<N>::GetHConcave<T>(TELV::CImage&, const TELV::CImage&, T, T, TELV::IProgress*);               \
    extern template void CHExtrema<N>::GetHConvex<T>(TELV::CImage&, const TELV::CImage&, T, T, TELV::IProgress*);                \
    extern template void CHExtrema<N>::GetExtendedMinima<T>(TELV::CImage&, const TELV::CImage&, T, T, TELV::IProgress*);         \
    extern template void CHExtrema<N>::GetExtendedMaxima<T>(TELV::CImage&, const TELV::CImage&, T, T, TELV::IProgress*);
XELO_GEODESIC_INSTANCES(XELO_EXTREMA_EXTERN)
#undef XELO_EXTREMA_EXTERN

}  // namespace Xelo
