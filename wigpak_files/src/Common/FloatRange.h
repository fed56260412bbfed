// The "MINMAX" meta information of float images that lack it.
#pragma once

namespace TELV {
class CImage;
}

namespace TELV::Files {

// For an IMAGE_GREY_F image without "MINMAX": computes the value range with
// the point-operation analysis (NaN skipped) and stores [min, max] as two
// doubles. Other images are left alone.
void AddFloatRangeIfMissing(CImage& image);

}  // namespace TELV::Files
