// The two drivers of the neighbourhood filters; both filter a grey image of
// unsigned char or unsigned short pixels in place with a visitor of
// FilterOperationVisitors.h.
//
// NonSeparableFiltering walks the image row by row (y), keeping the window's
// rows as padded x-z slices in a ring (margins by the visitor's edge
// treatment through fillSlice); rows the edge treatment puts beyond the last
// row are copied aside before the first write, so the result is that of
// filtering into a separate image. Visitors with ApplyFilterRow filter a whole
// output row at once, the others pixel by pixel through ApplyFilterMask.
//
// SeparableFiltering filters along z, then y, then x (a 2-D image along y and
// x, a 1-D image along x) with a line of odd length; every pass truncates.
//
// Both check the element type and the edge treatment before the first write
// and throw Xelo::CException. progress (may be null) gets one step per row
// (non-separable) or per plane of a pass (separable) and is asked between
// two whether to stop: a cancelled filter ends with a TELV::CException and
// leaves the image partly filtered. Instances for every visitor of both pixel types
// are compiled in FilterOperations.cpp.
#pragma once

namespace TELV {
class CImage;
class IProgress;
}

namespace Xelo {

class CFilterOperations {
public:
    template <class V>
    static void NonSeparableFiltering(TELV::CImage& image, const V& visitor, TELV::IProgress* progress = nullptr);
    template <class V>
    static void SeparableFiltering(TELV::CImage& image, const V& visitor, TELV::IProgress* progress = nullptr);
};

}  // namespace Xelo
