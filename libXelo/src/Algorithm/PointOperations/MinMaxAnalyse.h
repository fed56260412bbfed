// The value range of a float image, as the point-operation engine's analysis
// with the minimum and maximum visitor computes it: the smallest and largest
// value over all voxels, starting from +3.4028235e38 and -3.4028235e38, so that
// NaN voxels change neither bound (an image of NaN only keeps the start values).
//
//   float lo, hi;
//   Xelo::AnalyseMinMax(image, lo, hi);
//
// Only single-channel, non-interleaved IMAGE_GREY_F images of 1 to 3
// dimensions are taken; the others raise Xelo::CException (function
// "Xelo::CPointOperations::Analyse"): "image dimension '%d' not supported",
// "image type '%s' does not match", "just non interleaved image types are
// supported", "image types with more than one channels not supported yet
// (channels=%d)".
#pragma once

namespace TELV {
class CImage;
}

namespace Xelo {

void AnalyseMinMax(const TELV::CImage& image, float& minimum, float& maximum);

}  // namespace Xelo
