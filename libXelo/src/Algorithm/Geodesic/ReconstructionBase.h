// Geodesic reconstruction: the shared checks, the queue entry and the names of
// the neighbourhood classes used in exception texts.
//
// Output, marker and mask share pixel type, extents and strides (checked by
// SanityCheckParameters), so one byte offset addresses the same pixel in all
// three. Positions in the queue are three signed 16-bit coordinates, hence
// every extent stays below 32767.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "korlib2image/Image/CImage.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/NeighborhoodTables.h"

namespace Xelo {

struct StQueuePos {
    std::int16_t x;
    std::int16_t y;
    std::int16_t z;
};

// The text of a neighbourhood class as it appears in function texts.
template <class N>
constexpr const char* NeighborhoodClassName() {
    if constexpr (std::is_same_v<N, CNeighborhood3dDiffN6>) return "Xelo::CNeighborhood3dDiffN6";
    else if constexpr (std::is_same_v<N, CNeighborhood3dDiffN14_1>) return "Xelo::CNeighborhood3dDiffN14_1";
    else if constexpr (std::is_same_v<N, CNeighborhood3dDiffN14_2>) return "Xelo::CNeighborhood3dDiffN14_2";
    else if constexpr (std::is_same_v<N, CNeighborhood3dDiffN26>) return "Xelo::CNeighborhood3dDiffN26";
    else if constexpr (std::is_same_v<N, CNeighborhood2dDiffN4>) return "Xelo::CNeighborhood2dDiffN4";
    else if constexpr (std::is_same_v<N, CNeighborhood2dDiffN6_1>) return "Xelo::CNeighborhood2dDiffN6_1";
    else if constexpr (std::is_same_v<N, CNeighborhood2dDiffN6_2>) return "Xelo::CNeighborhood2dDiffN6_2";
    else if constexpr (std::is_same_v<N, CNeighborhood2dDiffN8>) return "Xelo::CNeighborhood2dDiffN8";
    else return "unknown";
}

// Dimension of a neighbourhood table: 2 or 3.
template <class N>
constexpr int NeighborhoodDimension() {
    return static_cast<int>(std::extent_v<decltype(N::aNeighborDiff), 1>);
}

// The forward and backward halves of each full table.
template <class N> struct NeighborhoodHalves;
#define XELO_NEIGHBORHOOD_HALVES(N)       \
    template <> struct NeighborhoodHalves<N> { \
        using Forward = N##_Forward;      \
        using Backward = N##_Backward;    \
    };
XELO_NEIGHBORHOOD_HALVES(CNeighborhood3dDiffN6)
XELO_NEIGHBORHOOD_HALVES(CNeighborhood3dDiffN14_1)
XELO_NEIGHBORHOOD_HALVES(CNeighborhood3dDiffN14_2)
XELO_NEIGHBORHOOD_HALVES(CNeighborhood3dDiffN26)
XELO_NEIGHBORHOOD_HALVES(CNeighborhood2dDiffN4)
XELO_NEIGHBORHOOD_HALVES(CNeighborhood2dDiffN6_1)
XELO_NEIGHBORHOOD_HALVES(CNeighborhood2dDiffN6_2)
XELO_NEIGHBORHOOD_HALVES(CNeighborhood2dDiffN8)
#undef XELO_NEIGHBORHOOD_HALVES

// "Xelo::CReconstructionByDilatation<struct Xelo::CNeighborhood3dDiffN6>::DoReconstruction".
template <class N>
std::string TemplateFunctionText(const char* cls, const char* member) {
    return std::string(cls) + "<struct " + NeighborhoodClassName<N>() + ">::" + member;
}

template <class N>
class CReconstructionBase {
public:
    static constexpr int c_nDimension = NeighborhoodDimension<N>();

    // Throws Xelo::CException at the first check that fails; changes nothing.
    template <class T>
    static void SanityCheckParameters(const TELV::CImage& output, const TELV::CImage& marker,
                                      const TELV::CImage& mask);
};

namespace Impl {
// The checks of SanityCheckParameters, for an element type of the given bits
// (narrowing true when the instance must refuse binary-foreground outputs).
void CheckReconstructionParameters(const std::string& function, int dimension, bool narrowing, int bits,
                                   const TELV::CImage& output, const TELV::CImage& marker,
                                   const TELV::CImage& mask);
}  // namespace Impl

template <class N>
template <class T>
void CReconstructionBase<N>::SanityCheckParameters(const TELV::CImage& output, const TELV::CImage& marker,
                                                   const TELV::CImage& mask) {
    constexpr bool narrow = !(std::is_same_v<T, std::uint8_t> || std::is_same_v<T, bool>);
    Impl::CheckReconstructionParameters(
        std::string("CReconstructionBase<struct ") + NeighborhoodClassName<N>() + ">::SanityCheckParameters",
        c_nDimension, narrow, static_cast<int>(8 * sizeof(T)), output, marker, mask);
}

}  // namespace Xelo
