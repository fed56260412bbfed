// What the tool tests hand a tool: text parameters, and label and basin
// images of isolated pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"

namespace xelotest {

// A text parameter value (the caller's map takes it).
inline TELV::CValue* Str(const std::string& s) { return new TELV::CValueString(s.c_str(), s.size()); }

// A w x h 8-bit image of `background` in which the first n pixels (raster
// order) of one colour of a checkerboard are `mark`: n pixels that touch no
// other under N4.
inline std::unique_ptr<TELV::CImage> Checkerboard(const TELV::IImage::CType& type, std::int64_t w, std::int64_t h,
                                                  std::int64_t n, std::uint8_t background, std::uint8_t mark) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(w * h), background);
    std::int64_t set = 0;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            if ((x + y) % 2 == 0 && set < n) {
                v[y * w + x] = mark;
                ++set;
            }
    EXPECT_EQ(set, n);
    return telvtest::MakeImage<std::uint8_t>(type, TELV::CSize(w, h), v);
}

}  // namespace xelotest
