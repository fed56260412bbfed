// Small fixtures of the measurement tests: binary images from functions and
// the message of a thrown CException.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"

namespace zarnmeasure {

inline std::unique_ptr<TELV::CImage> Binary(const TELV::CSize& size,
                                            const std::function<bool(std::int64_t, std::int64_t, std::int64_t)>& f) {
    auto img = std::make_unique<TELV::CImage>(TELV::IMAGE_BINARY_FG, size);
    const std::int64_t nz = size.Dim() == 3 ? size.z : 1;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) telvtest::At<std::uint8_t>(*img, x, y, z) = f(x, y, z) ? 1 : 0;
    return img;
}

// The message of the CException that f throws, or "no exception".
inline std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const TELV::CException& e) {
        return e.what();
    }
    return "no exception";
}

// Pixels of a binary image as doubles in raster order (z, y, x).
inline std::vector<double> AsDouble(const TELV::CImage& img) {
    std::vector<double> out;
    for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(img)) out.push_back(v);
    return out;
}

}  // namespace zarnmeasure
