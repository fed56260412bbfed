// Geodesic reconstruction: the shared checks, the queue entry and the names of
// the neighbourhood classes used in exception texts.
//
// The passes address output, marker and mask of one pixel type, extents and
// strides, so one byte offset addresses the same pixel in all three
// (SanityCheckParameters checks that; InOneLayout brings images of other
// layouts into one). Positions in the queue are three signed 16-bit coordinates, hence
// every extent stays below 32767.
#pragma once

#include <cstdint>
#include <memory>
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
    // The same checks but for the strides (for callers that bring images of
    // other layouts into the mask's layout themselves).
    template <class T>
    static void SanityCheckParametersOfAnyLayout(const TELV::CImage& output, const TELV::CImage& marker,
                                                 const TELV::CImage& mask);
};

namespace Impl {
// The checks of SanityCheckParameters, for an element type of the given bits
// (narrowing true when the instance must refuse binary-foreground outputs).
void CheckReconstructionParameters(const std::string& function, int dimension, bool narrowing, int bits,
                                   const TELV::CImage& output, const TELV::CImage& marker,
                                   const TELV::CImage& mask, bool sameStrides = true);

// Copies every pixel of source into target (same size and pixel width), each
// image walked with its own strides.
void CopyPixels(TELV::CImage& target, const TELV::CImage& source);

// Whether a new image can take this image's strides: every stride of its
// axes positive.
bool HasPositiveStrides(const TELV::CImage& image);

// Runs run(output, marker, mask) with all three in one layout, the mask's:
// an output or a marker of another layout (padded rows, another axis order)
// is stood in for by a work image of the mask's layout, the marker copied in
// before and the result copied out after (a mask with strides that a new
// image cannot take is copied into the compact layout first). The output may
// be the marker itself.
template <class Run>
void InOneLayout(TELV::CImage& output, const TELV::CImage& marker, const TELV::CImage& mask, Run&& run) {
    if (output.Stride() == mask.Stride() && marker.Stride() == mask.Stride()) {
        run(output, marker, mask);
        return;
    }
    std::unique_ptr<TELV::CImage> maskCopy;
    if (!HasPositiveStrides(mask)) {
        maskCopy = std::make_unique<TELV::CImage>(mask.Type(), mask.Size());
        CopyPixels(*maskCopy, mask);
    }
    const TELV::CImage& m = maskCopy ? *maskCopy : mask;
    const TELV::CSize& layout = m.Stride();
    std::unique_ptr<TELV::CImage> markerCopy;
    if (marker.Stride() != layout) {
        markerCopy = std::make_unique<TELV::CImage>(m.Type(), m.Size(), layout);
        CopyPixels(*markerCopy, marker);
    }
    const TELV::CImage& start = markerCopy ? *markerCopy : marker;
    if (output.Stride() == layout) {
        run(output, start, m);
        return;
    }
    TELV::CImage work(m.Type(), m.Size(), layout);
    run(work, start, m);
    CopyPixels(output, work);
}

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

template <class N>
template <class T>
void CReconstructionBase<N>::SanityCheckParametersOfAnyLayout(const TELV::CImage& output, const TELV::CImage& marker,
                                                              const TELV::CImage& mask) {
    constexpr bool narrow = !(std::is_same_v<T, std::uint8_t> || std::is_same_v<T, bool>);
    Impl::CheckReconstructionParameters(
        std::string("CReconstructionBase<struct ") + NeighborhoodClassName<N>() + ">::SanityCheckParameters",
        c_nDimension, narrow, static_cast<int>(8 * sizeof(T)), output, marker, mask, false);
}

}  // namespace Xelo
