// The discrete (chessboard) distance transformation of the granulometry's
// medial-axis filter: every pixel of the measured phase of a binary 2-D or
// 3-D image (bytes equal to the foreground value, 1 or 0) gets the number of
// 8- or 26-neighbour steps to the nearest pixel of the other phase, at most
// 65533; other pixels get 0. The image border is not background: an image
// without any other-phase pixel is 65533 throughout. Two raster passes over
// the backward and forward halves of the neighbourhood (the shared core
// korlib2algo/Distance/ChessboardDistanceCore.h).
//
//   TELV::CDiscreteDistanceTransformation ddt;
//   TELV::CNeighborhood3dDiffN26 nb;
//   ddt.DoTransform(out16, binary, true, nb, ddt.Progress());
//
// Instances: CNeighborhood3dDiffN26 (3-D) and CNeighborhood2dDiffN8 (2-D).
// Output: unsigned 16-bit elements (IMAGE_GREY_16), the input's size;
// input: IMAGE_BINARY_FG. Checks, after Start(3, "Doing DDT..."), in this
// order (CException, function "TELV::CDiscreteDistanceTransformation::DoTransform"):
//   "output image type does not match", "input image type does not match",
//   "image sizes are not equal",
//   "image dimension of out image and neighborhood does not match ('%1' vs '%2')."
// Progress: Start(3, "Doing DDT..."), then before each of the stages forward
// pass, backward pass and Finish a cancellation test and Step(1); each pass
// restarts the sink with its rows ("Doing ScanForward..", "Doing
// ScanBackward..") and steps once per row, asking for cancellation after
// each; the backward pass finishes the sink. A cancelled run returns
// normally, without Finish.
#pragma once

#include "ZarnBase/CAlgorithm.h"

namespace TELV {

class IImage;
class IProgress;

class CDiscreteDistanceTransformation : public CAlgorithm {
public:
    CDiscreteDistanceTransformation();
    ~CDiscreteDistanceTransformation() override;

    template <class Nb>
    void DoTransform(IImage& out, const IImage& in, bool foreground, Nb& nb, IProgress& progress);
};

}  // namespace TELV
