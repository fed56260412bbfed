// The one-word kind of a pixel type that image descriptions show.
#pragma once

#include "korlib2image/Image/IImage.h"

namespace TELV {

// "int" (binary and grey integer types), "float" (real types), "complex",
// "rgb" (colour types), "bool", or "unknown".
inline const char* PixelTypeWord(const IImage::CType& t) {
    if (t == IMAGE_BINARY_FG || t == IMAGE_GREY_8 || t == IMAGE_GREY_16 || t == IMAGE_GREY_32) return "int";
    if (t == IMAGE_GREY_F) return "float";
    if (t == IMAGE_COMPLEX_F) return "complex";
    if (t == IMAGE_RGB_8) return "rgb";
    if (t == IMAGE_BINARY_BG) return "int";
    if (t == IMAGE_BOOL) return "bool";
    if (t == IMAGE_GREY_D) return "float";
    if (t == IMAGE_RGB_16 || t == IMAGE_RGB_F || t == IMAGE_RGB_8I || t == IMAGE_RGBA_8I || t == IMAGE_BGRA_8I)
        return "rgb";
    return "unknown";
}

}  // namespace TELV
