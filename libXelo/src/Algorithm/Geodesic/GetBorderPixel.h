// The border marker of hole filling and hill cutting: a copy of the input on
// the image border and one constant value at every interior pixel.
//
//   Xelo::CGetBorderPixel::GetBorder<std::uint8_t>(marker, input, 255);
//
// Forms compiled into the library: uint8_t, uint16_t, uint32_t and float (the
// float form refuses every call: "image type does not match"). Only the 8-bit
// form accepts binary-foreground images, whose pixels are 8 bits wide.
#pragma once

#include <cstdint>

#include "korlib2image/Image/CImage.h"

namespace Xelo {

class CGetBorderPixel {
public:
    CGetBorderPixel() = delete;

    template <class T>
    static void GetBorder(TELV::CImage& output, const TELV::CImage& input, T value);
};

extern template void CGetBorderPixel::GetBorder<std::uint8_t>(TELV::CImage&, const TELV::CImage&, std::uint8_t);
extern template void CGetBorderPixel::GetBorder<std::uint16_t>(TELV::CImage&, const TELV::CImage&, std::uint16_t);
extern template void CGetBorderPixel::GetBorder<std::uint32_t>(TELV::CImage&, const TELV::CImage&, std::uint32_t);
extern template void CGetBorderPixel::GetBorder<float>(TELV::CImage&, const TELV::CImage&, float);

}  // namespace Xelo
