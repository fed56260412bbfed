// Distance maps along one image axis: every pixel of a binary image gets its
// distance to the nearest pixel of the other phase on the image line through
// it parallel to the axis, in physical units (steps times that axis's
// spacing), optionally squared, optionally with the outside of the image
// counting as the other phase. Sites hold 0, and so do pixels whose line has
// no site.
//
//   CLinearDistanceTransformation t;
//   t.CalculateDistanceMap(distF, binary, 'z', /*onForeground*/ true, /*squared*/ false, /*embedded*/ false);
//
// It is the Voronoi transform's lower-envelope line pass (CEdtVoronoi) run
// along the chosen axis only, framed by the same checks and walks of the
// point-operation engine: initialise (0 at the sites, FLT_MAX elsewhere; the
// sites are the 0 pixels on the foreground, the 1 pixels on the background),
// line pass in pixel steps, scale by the squared spacing of the axis (pixels
// no site reached become 0), square root unless squared, then "MINMAX" and the
// maximal distance of the result. An axis the image does not have runs no line
// pass (every pixel ends as 0).
//
// Checks, in this order, before any pixel is written (CException naming
// "CLinearDistanceTransformation::CalculateDistanceMap"): direction 'x', 'y'
// or 'z'; distance image IMAGE_GREY_F or IMAGE_GREY_32; binary image
// IMAGE_BINARY_FG; equal sizes; (the binary image's spacing is copied onto a
// float distance image) every extent below 65535. A 32-bit distance image gets
// the map computed in float and truncated toward zero (no "MINMAX").
#pragma once

#include "ZarnTransformation/EdtVoronoi.h"

namespace TELV {

struct CLinearDistanceTransformation : public CEdtVoronoi {
    CLinearDistanceTransformation();
    ~CLinearDistanceTransformation() override;

    void CalculateDistanceMap(IImage& distance, const IImage& binary, char direction, bool computeOnForeground,
                              bool squared, bool embedded);

private:
    void FloatMap(IImage& distance, const IImage& binary, int axis, bool computeOnForeground, bool squared,
                  bool embedded);
};

}  // namespace TELV
