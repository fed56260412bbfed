// Images from value lists and back, for tests of pixel algorithms.
#pragma once

#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "korlib2image/Image/CImage.h"

namespace telvtest {

// The pixel type whose samples are T: the grey types of the unsigned
// integers, float and double, IMAGE_BOOL and IMAGE_COMPLEX_F.
template <class T>
const TELV::IImage::CType& PixelTypeOf() {
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return TELV::IMAGE_GREY_8;
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return TELV::IMAGE_GREY_16;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return TELV::IMAGE_GREY_32;
    else if constexpr (std::is_same_v<T, float>)
        return TELV::IMAGE_GREY_F;
    else if constexpr (std::is_same_v<T, double>)
        return TELV::IMAGE_GREY_D;
    else if constexpr (std::is_same_v<T, bool>)
        return TELV::IMAGE_BOOL;
    else {
        static_assert(std::is_same_v<T, std::complex<float>>, "no pixel type has these samples");
        return TELV::IMAGE_COMPLEX_F;
    }
}

// The bytes of the image's buffer (strides and padding included).
inline std::string BufferBytes(const TELV::CImage& img) {
    return std::string(reinterpret_cast<const char*>(img.Buffer().Ptr()), img.Buffer().Size());
}
// The same bytes as numbers: a failed comparison of two large images shows
// their first values, not a text of the whole buffer.
inline std::vector<std::uint8_t> BufferByteVector(const TELV::CImage& img) {
    const std::uint8_t* p = img.Buffer().Ptr();
    return std::vector<std::uint8_t>(p, p + img.Buffer().Size());
}

// Byte offset of (x, y, z).
inline std::int64_t Offset(const TELV::CImage& img, std::int64_t x, std::int64_t y, std::int64_t z) {
    const TELV::CSize& s = img.Stride();
    return x * s.x + (img.Size().Dim() > 1 ? y * s.y : 0) + (img.Size().Dim() > 2 ? z * s.z : 0);
}

template <class T>
T& At(TELV::CImage& img, std::int64_t x, std::int64_t y = 0, std::int64_t z = 0) {
    return *reinterpret_cast<T*>(img.Buffer().Ptr() + Offset(img, x, y, z));
}

template <class T>
T At(const TELV::CImage& img, std::int64_t x, std::int64_t y = 0, std::int64_t z = 0) {
    T v;
    std::memcpy(&v, img.Buffer().Ptr() + Offset(img, x, y, z), sizeof(T));
    return v;
}

// An image of the type and size whose pixels, x fastest, are the values
// (repeated when there are fewer); strides with x = 0 are the automatic ones.
template <class T>
std::unique_ptr<TELV::CImage> MakeImage(const TELV::IImage::CType& type, const TELV::CSize& size,
                                        const std::vector<T>& values,
                                        const TELV::CSize& stride = TELV::CSize(0, 0, 0)) {
    auto img = std::make_unique<TELV::CImage>(type, size, stride);
    std::size_t k = 0;
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x, ++k)
                At<T>(*img, x, y, z) = values.empty() ? T() : values[k % values.size()];
    return img;
}

// The pixels, x fastest.
template <class T>
std::vector<T> Pixels(const TELV::CImage& img) {
    std::vector<T> out;
    const TELV::CSize& size = img.Size();
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) out.push_back(At<T>(img, x, y, z));
    return out;
}

}  // namespace telvtest
