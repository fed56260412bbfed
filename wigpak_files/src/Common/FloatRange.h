// The "MINMAX" meta information of float images that lack it.
#pragma once

namespace TELV {
class CImage;
}

namespace TELV::Files {

// For an IMAGE_GREY_F image without "MINMAX", or with one that holds NaN or
// an infinity at an end: computes the range of the finite values with the
// point-operation analysis (NaN and infinities skipped) and stores [min, max]
// as two doubles. Other images are left alone.
void AddFloatRangeIfMissing(CImage& image);

}  // namespace TELV::Files
