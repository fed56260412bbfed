// Connected-component labeling of one phase of a binary image.
//
//   Xelo::CLabelingReconstruct<Xelo::CNeighborhood3dDiffN26> labeling;
//   std::uint32_t n = labeling.DoLabeling(labels, binary, true);
//
// The input is an IMAGE_BINARY_FG image; the pixels whose byte equals 1 (on
// foreground) or 0 (on background) are labelled, any other byte never. The
// output, an IMAGE_GREY_32 image of the input's size, receives 0 outside the
// phase and 1 to n on its components, numbered in the raster order (z, y, x)
// of their first pixel; the result is n.
//
// One raster pass over the runs of the phase along x hands out provisional
// labels and joins the labels that meet in a flat union-find table whose
// roots are always the smallest label of their set; the roots are then
// numbered densely in ascending order and the image is written once, row by
// row (a row whose runs all carry one label as its bit set times that
// label). A run finds the runs it touches in the earlier rows through their
// bit sets (one pixel of each stretch of the phase in its reach) and a ring
// of per-pixel provisional labels of the recent rows. When most runs belong
// to one large set, a run with only pixels of that set's common label in
// reach takes it without a look at labels, the runs that must look being
// marked per row with a few word operations.
// Until a row of the label image is written it holds its runs' provisional
// labels (when its pixels lie four bytes apart); a large label image is
// asked to be backed by huge pages.
// Instances for the eight neighbourhoods are compiled into the library.
#pragma once

#include <cstdint>
#include <vector>

#include "Xelo/Algorithm/Geodesic/ReconstructionBase.h"

namespace TELV {
class IProgress;
}

namespace Xelo {

template <class N>
class CLabelingReconstruct {
public:
    static constexpr int c_nDimension = NeighborhoodDimension<N>();

    // Checks (Xelo::CException, nothing written before): dimensions of input
    // and output against N's, equal sizes, input IMAGE_BINARY_FG, output
    // IMAGE_GREY_32. More than 4294967295 provisional labels end the raster
    // pass with a TELV::CException ("Label number overflow - ...").
    // progress (may be null) gets a step per slice of the raster pass; when
    // it asks to stop, the labelling ends with a TELV::CException "The
    // labelling was cancelled." before the next slice.
    std::uint32_t DoLabeling(TELV::CImage& output, const TELV::CImage& input, bool onForeground,
                             TELV::IProgress* progress = nullptr);

    // The raster pass for the phase byte Phase (0 or 1): provisional labels
    // into the output, their equivalences into the table (entry l is l's
    // parent, a label not above l; a root points to itself; entry 0 unused).
    template <std::uint8_t Phase>
    void SetLabels(TELV::CImage& output, const TELV::CImage& input, std::uint32_t& counter,
                   std::vector<std::uint32_t>& table);
};

#define XELO_LABELING_EXTERN(N) extern template class CLabelingReconstruct<N>;
XELO_LABELING_EXTERN(CNeighborhood3dDiffN6)
XELO_LABELING_EXTERN(CNeighborhood3dDiffN14_1)
XELO_LABELING_EXTERN(CNeighborhood3dDiffN14_2)
XELO_LABELING_EXTERN(CNeighborhood3dDiffN26)
XELO_LABELING_EXTERN(CNeighborhood2dDiffN4)
XELO_LABELING_EXTERN(CNeighborhood2dDiffN6_1)
XELO_LABELING_EXTERN(CNeighborhood2dDiffN6_2)
XELO_LABELING_EXTERN(CNeighborhood2dDiffN8)
#undef XELO_LABELING_EXTERN

}  // namespace Xelo
