// The discrete (chamfer) distance transform of one phase of a binary image,
// and the ultimate eroded and dilated sets built on it.
//
//   std::uint16_t max = Xelo::CDiscreteDistanceTransformation<Xelo::CNeighborhood3dDiffN6>::DoTransform(out16, binary, true);
//   Xelo::CDiscreteDistanceTransformation<Xelo::CNeighborhood2dDiffN8>::UltimateErodedSet(outBinary, binary);
//
// Every pixel of the measured set (bytes equal to 1 on foreground, to 0 on
// background) gets the number of neighbourhood steps to the nearest pixel of
// the image outside the set, capped at 65533; pixels outside the set get 0.
// The image border is no boundary: a set that fills the image stays 65533.
// N6/N4 give the city-block, N26/N8 the chessboard distance. Two raster
// passes over the backward and the forward half of the neighbourhood; the
// chessboard distances come from the core the Zarn library shares
// (korlib2algo/Distance/ChessboardDistanceCore.h).
//
// The ultimate eroded set is the set of regional maxima of the foreground's
// distances, the ultimate dilated set the same for the background.
// Instances for the eight neighbourhoods are compiled into the library.
#pragma once

#include <cstdint>

#include "Xelo/Algorithm/Geodesic/ReconstructionBase.h"
#include "korlib2core/PluginSdk/IProgress.h"

namespace Xelo {

template <class N>
class CDiscreteDistanceTransformation {
public:
    static constexpr int c_nDimension = NeighborhoodDimension<N>();
    // The value of a pixel that no pixel outside the set can be reached from.
    static constexpr std::uint16_t c_nUnreached = 0xFFFD;

    // Output: an image of unsigned 16-bit elements of the input's size;
    // input: IMAGE_BINARY_FG. Returns the largest distance (0 for an empty
    // set). Checks before anything is written (Xelo::CException): "output
    // image type does not match", "input image type does not match", "image
    // sizes are not equal", "image dimension does not match neighborhood
    // dimension (<d> vs <D>.".
    // Progress: one step per slice of each pass (Xelo::CRunSteps); a cancel
    // stops the run at the next step.
    static std::uint16_t DoTransform(TELV::CImage& output, const TELV::CImage& input, bool computeOnForeground,
                                     TELV::IProgress* progress = nullptr);

    // Output: IMAGE_BINARY_FG of the input's size, 1 on the regional maxima
    // of the foreground's (eroded) or the background's (dilated) distances.
    // A progress sink, when given, gets the steps of the distances and of the
    // regional maxima's reconstruction, each of which stops at a cancel.
    static void UltimateErodedSet(TELV::CImage& output, const TELV::CImage& input,
                                  TELV::IProgress* progress = nullptr);
    static void UltimateDilatedSet(TELV::CImage& output, const TELV::CImage& input,
                                   TELV::IProgress* progress = nullptr);
};

#define XELO_DDT_EXTERN(N) extern template class CDiscreteDistanceTransformation<N>;
XELO_DDT_EXTERN(CNeighborhood3dDiffN6)
XELO_DDT_EXTERN(CNeighborhood3dDiffN14_1)
XELO_DDT_EXTERN(CNeighborhood3dDiffN14_2)
XELO_DDT_EXTERN(CNeighborhood3dDiffN26)
XELO_DDT_EXTERN(CNeighborhood2dDiffN4)
XELO_DDT_EXTERN(CNeighborhood2dDiffN6_1)
XELO_DDT_EXTERN(CNeighborhood2dDiffN6_2)
XELO_DDT_EXTERN(CNeighborhood2dDiffN8)
#undef XELO_DDT_EXTERN

}  // namespace Xelo
