// Colour volumes to grey volumes.
#pragma once

#include "korlib2image/Image/IImage.h"

namespace TELV {

class CImage;

// Mode 0 takes the mean of the first three channels (truncated; an alpha
// channel takes no part), modes 1 to 4 take channel 0 to 3 alone. The target
// has the source's channel width: 1 byte gives IMAGE_GREY_8, 2 bytes
// IMAGE_GREY_16, 4 bytes IMAGE_GREY_32 (IMAGE_GREY_F for float channels).
//
//   std::unique_ptr<CImage> grey(CColorImageConverter::ConvertImageToGray(rgb, 0));
class CColorImageConverter {
public:
    // A new grey image of the source's extents carrying the source's
    // attributes; the caller owns it. "Unsupported pixel format" for other
    // channel widths, "Unknown mode specified!" for modes outside 0..4.
    static CImage* ConvertImageToGray(const IImage& source, int mode);
};

}  // namespace TELV
