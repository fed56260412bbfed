// Hysteresis thresholding as one flood: the output (IMAGE_BINARY_FG, any
// strides) is 1 exactly on the components of {low(v)} - connected in the
// neighbourhood N - that hold a pixel with high(v), 0 elsewhere. The same
// set as the reconstruction by dilation of the high threshold image under
// the low one, without the two threshold images and the raster passes.
//
//   Xelo::HysteresisFlood<Xelo::CNeighborhood3dDiffN6, std::uint8_t>(out, in,
//       [](std::uint8_t v) { return v >= 10; }, [](std::uint8_t v) { return v >= 200; });
//
// high(v) must imply low(v). Sizes must agree (checked).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Geodesic/ReconstructionBase.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {

template <class N, class T, class Low, class High>
void HysteresisFlood(TELV::CImage& output, const TELV::CImage& input, Low low, High high) {
    if (output.Size() != input.Size())
        throw XELO_EXCEPTION("Xelo::HysteresisFlood")("image sizes are not equal");
    if (output.Type() != TELV::IMAGE_BINARY_FG)
        throw XELO_EXCEPTION("Xelo::HysteresisFlood")("output image type has to be IMAGE_BINARY_FG");
    const auto dim = input.Size().Dim();
    const std::int64_t X = input.Size().x, Y = dim >= 2 ? input.Size().y : 1, Z = dim >= 3 ? input.Size().z : 1;
    const auto& is = input.Stride();
    const auto& os = output.Stride();
    const std::int64_t isx = is.x, isy = dim >= 2 ? is.y : 0, isz = dim >= 3 ? is.z : 0;
    const std::int64_t osx = os.x, osy = dim >= 2 ? os.y : 0, osz = dim >= 3 ? os.z : 0;
    const unsigned char* pi = input.Buffer().Ptr();
    unsigned char* po = output.Buffer().Ptr();
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y)
            for (std::int64_t x = 0; x < X; ++x) po[x * osx + y * osy + z * osz] = 0;
    std::vector<std::array<std::int32_t, 3>> stack;
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y) {
            const unsigned char* rowIn = pi + y * isy + z * isz;
            unsigned char* rowOut = po + y * osy + z * osz;
            for (std::int64_t x = 0; x < X; ++x) {
                if (rowOut[x * osx] || !high(*reinterpret_cast<const T*>(rowIn + x * isx))) continue;
                rowOut[x * osx] = 1;
                stack.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(z)});
                while (!stack.empty()) {
                    const auto c = stack.back();
                    stack.pop_back();
                    for (std::size_t i = 0; i < N::c_nNeighbors; ++i) {
                        const std::int64_t qx = c[0] + N::dx[i], qy = c[1] + N::dy[i], qz = c[2] + N::dz[i];
                        if (qx < 0 || qx >= X || qy < 0 || qy >= Y || qz < 0 || qz >= Z) continue;
                        unsigned char& o = po[qx * osx + qy * osy + qz * osz];
                        if (o || !low(*reinterpret_cast<const T*>(pi + qx * isx + qy * isy + qz * isz))) continue;
                        o = 1;
                        stack.push_back({static_cast<std::int32_t>(qx), static_cast<std::int32_t>(qy),
                                         static_cast<std::int32_t>(qz)});
                    }
                }
            }
        }
}

}  // namespace Xelo
