// The exact Euclidean distance transform of the transformation library: for
// every pixel of the measured phase of a binary (IMAGE_BINARY_FG) 2-D or 3-D
// image, the squared distance to the nearest pixel of the other phase (the
// sites); the sites get 0. The method (signed vector propagation per slice
// with a wedge correction, then Saito's exact pass along z) is the shared core
// korlib2algo/Distance/EuclideanDistanceCore.h, which the Xelo transform runs
// as well: both give the same maps.
//
//   TELV::CEuclideanDistanceTransformation edt;
//   edt.SquaredEdt(sedt32, binary, TELV::EEdgeTreatment::NoEdgeTreatment, true);  // squared pixels, IMAGE_GREY_32
//   edt.SquaredEdt(sedtF, binary, 0, true);   // IMAGE_GREY_F: squared physical distances (image spacing)
//   edt.Edt(distF, binary, 0, true);          // plain distances, float output
//
// computeOnForeground: true measures the foreground (bytes not 0) to the
// background, false the background to the foreground. Edge treatments: 0, 5
// and 6 count only sites inside the image; 2 (embedded) surrounds the image
// by a one-pixel frame of sites; 3 (periodic) continues it periodically. 1 and
// 4 are refused (4 defines no border values). A measured pixel without any
// site gets 2 d^2, d the sum of the working extents (image extents, plus 2 per
// axis for 2, doubled for 3), weighted by the spacing for a float output.
//
// Checks, before anything is written, in this order: input type ("Input image
// type is '%1' but must be 'IMAGE_MONO_BINARY'."), output type ("Output image
// type is '%1' but neither 'IMAGE_GREY_32' nor 'IMAGE_GREY_F'."), edge id
// ("Invalid edge condition id '%1'.", then "Edge condition '%s' is not
// supported." naming 1 and 4), sizes ("Invalid output image - image sizes must
// coincide (input image size '%1', output image size '%2')."), an integer
// output for a calibrated image (a spacing other than 1 on every axis with
// none of them 0: "Invalid output image - must be of type ::IMAGE_GREY_F for
// calibrated images "), images that are not in memory ("Paged images are not
// supported by the distance transformation."), and for an integer output the
// 16-bit limit of the working extents' sum ("Largest coordinate offset exceeds
// 16 bit limit. This image cannot be processed using the current EDT
// implementation.").
//
// Progress on the object's sink: Start(Y + Z for a volume, else 1, "Doing
// euclidian distance transformation ..."), a Step(1) per slice and per row of
// the column pass, cancellation asked before each (a cancelled run leaves the
// output partly written); Finish after the integer transform, none after the
// calibrated one. Edt's square root runs under a point-operation object of
// its own.
#pragma once

#include <cstdint>

#include "ZarnBase/CAlgorithm.h"

namespace TELV {

class IImage;

class CEuclideanDistanceTransformation : public CAlgorithm {
public:
    explicit CEuclideanDistanceTransformation(const char* name = nullptr, const IObject* parent = nullptr);
    ~CEuclideanDistanceTransformation() override;

    void SquaredEdt(IImage& out, const IImage& in, int edgeTreatment, bool computeOnForeground);
    void Edt(IImage& out, const IImage& in, int edgeTreatment, bool computeOnForeground);

    // Largest sum of the working extents of the integer transform.
    static constexpr std::int64_t c_nMaxIntegerExtentSum = 32767;

protected:
    void EDT(IProgress& progress, IImage& out, const IImage& in, int edgeTreatment, bool computeOnForeground);
    void EDTCalib(IProgress& progress, IImage& out, const IImage& in, int edgeTreatment, bool computeOnForeground);
};

}  // namespace TELV
