// Small images with known pixel values for the access tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "korlib2image/Image/CImage.h"

namespace zarntest {

// The value that the test images hold at (x, y, z).
inline std::uint16_t Value(std::int64_t x, std::int64_t y, std::int64_t z) {
    return static_cast<std::uint16_t>(x + 16 * y + 256 * z);
}

// A 16-bit image of the size whose pixels hold Value(x, y, z).
inline std::unique_ptr<TELV::CImage> MakeImage(const TELV::CSize& size) {
    auto img = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_16, size);
    const TELV::CSize& s = img->Stride();
    unsigned char* base = img->Buffer().Ptr();
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                const std::uint16_t v = Value(x, y, z);
                std::memcpy(base + x * s.x + y * s.y + z * s.z, &v, 2);
            }
    return img;
}

// The 16-bit pixel at the offset (i, j, k) of an acquired block.
inline std::uint16_t At(const unsigned char* ptr, const TELV::CSize& stride, std::int64_t i, std::int64_t j,
                        std::int64_t k) {
    std::uint16_t v;
    std::memcpy(&v, ptr + i * stride.x + j * stride.y + k * stride.z, 2);
    return v;
}

inline std::uint16_t Pixel(const TELV::CImage& img, std::int64_t x, std::int64_t y, std::int64_t z) {
    return At(img.Buffer().Ptr(), img.Stride(), x, y, z);
}

}  // namespace zarntest
