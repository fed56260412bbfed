// Padding: copies an image into a larger one at an offset and fills every
// other pixel of the larger one with a value.
//
//   TELV::CImage out(in.Type(), TELV::CSize(in.Size().x + 3, in.Size().y + 2), TELV::CSize(0, 0, 0));
//   Xelo::CPadding<std::uint8_t>().Pad(out, in, TELV::CSize(1, 1, 0), 9.0);
//
// The caller creates the output with its final size. Pad checks everything
// before it writes the first pixel, so a refused call leaves the output as it
// was. Instances: unsigned char (GREY_8, BINARY_FG), unsigned short,
// unsigned int and float.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/IImage.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/ElementTypeName.h"

namespace Xelo {

namespace Impl {

// A double truncated toward zero into a signed 64-bit number; NaN gives 0
// and values beyond the range the nearest end.
inline std::int64_t TruncatedToInt64(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// A double as an unsigned 64-bit number, fraction cut off: negative values
// wrap around modulo 2^64, values beyond the range give the largest number.
inline std::uint64_t TruncatedToUInt64(double value) {
    if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    if (value >= 9223372036854775807.0) return static_cast<std::uint64_t>(value);
    return static_cast<std::uint64_t>(TruncatedToInt64(value));
}

// Writes n elements of value, step bytes apart, from p on.
template <class T>
inline void FillRun(std::uint8_t* p, std::int64_t n, std::int64_t step, T value) {
    if (step == static_cast<std::int64_t>(sizeof(T))) {
        std::fill_n(reinterpret_cast<T*>(p), n, value);
        return;
    }
    for (std::int64_t i = 0; i < n; ++i, p += step) std::memcpy(p, &value, sizeof(T));
}

}  // namespace Impl

template <class T>
class CPadding {
    static_assert(std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
                      std::is_same_v<T, std::uint32_t> || std::is_same_v<T, float>,
                  "CPadding serves unsigned char, unsigned short, unsigned int and float");

public:
    // Copies input into output with its first pixel at offset (pixels, none
    // negative) and fills the rest of output with value.
    void Pad(TELV::CImage& output, const TELV::CImage& input, TELV::CSize offset, double value) const {
        const std::string function = Impl::MemberFunction<T>("Xelo::CPadding", "Pad");
        auto fail = [&](int line) { return Xelo::CException("Utils/Padding", function, line); };
        const int inDim = input.Size().Dim();
        const int outDim = output.Size().Dim();
        if (inDim != 2 && inDim != 3) throw fail(__LINE__)("image dimension %d not supported", inDim);
        if (inDim == 3 && outDim != 3)
            throw fail(__LINE__)("input and output image dimension do not match (%d vs %d).", inDim, outDim);
        if (inDim == 2 && outDim != 2 && outDim != 3)
            throw fail(__LINE__)("input and output image dimension do not match (%d vs %d).", inDim, outDim);
        if (input.Type().CppTypeInfo() != typeid(T))
            throw fail(__LINE__)("input image type '%s' does not match",
                                 Impl::ElementName(input.Type().CppTypeInfo()).c_str());
        if (output.Type().CppTypeInfo() != typeid(T))
            throw fail(__LINE__)("input image type '%s' does not match",
                                 Impl::ElementName(output.Type().CppTypeInfo()).c_str());
        T fill{};
        if constexpr (std::is_same_v<T, float>) {
            if (value > static_cast<double>(std::numeric_limits<float>::max()))
                throw fail(__LINE__)("padding value '")(static_cast<float>(value))("' is too big");
            fill = static_cast<float>(value);
        } else {
            if (value > static_cast<double>(std::numeric_limits<T>::max()))
                throw fail(__LINE__)("padding value '")(
                    static_cast<unsigned long long>(Impl::TruncatedToUInt64(value)))("' is too big");
            fill = static_cast<T>(static_cast<std::uint64_t>(Impl::TruncatedToInt64(value)));
        }
        if (input.Type() == TELV::IMAGE_BINARY_FG && value != 0.0 && value != 1.0)
            throw fail(__LINE__)("padding value '")(
                static_cast<unsigned long long>(Impl::TruncatedToUInt64(value)))("' is neither foreground nor background.");

        const std::int64_t X = input.Size().x;
        const std::int64_t Y = inDim >= 2 ? input.Size().y : 1;
        const std::int64_t Z = inDim >= 3 ? input.Size().z : 1;
        const std::int64_t OX = output.Size().x;
        const std::int64_t OY = outDim >= 2 ? output.Size().y : 1;
        const std::int64_t OZ = outDim >= 3 ? output.Size().z : 1;
        const std::int64_t ox = offset.x;
        const std::int64_t oy = outDim >= 2 ? offset.y : 0;
        const std::int64_t oz = outDim >= 3 ? offset.z : 0;
        // A negative offset would place the copy before the output's first
        // pixel: refused before anything is written.
        if (ox < 0 || oy < 0 || oz < 0)
            throw fail(__LINE__)("negative offset (%lld,%lld,%lld) not supported", static_cast<long long>(ox),
                                 static_cast<long long>(oy), static_cast<long long>(oz));
        if (OX < ox + X || OY < oy + Y || OZ < oz + Z) throw fail(__LINE__)("output image type too small");

        const std::int64_t isx = input.Stride().x;
        const std::int64_t isy = inDim >= 2 ? input.Stride().y : 0;
        const std::int64_t isz = inDim >= 3 ? input.Stride().z : 0;
        const std::int64_t osx = output.Stride().x;
        const std::int64_t osy = outDim >= 2 ? output.Stride().y : 0;
        const std::int64_t osz = outDim >= 3 ? output.Stride().z : 0;
        const std::uint8_t* src = input.Buffer().Ptr();
        std::uint8_t* dst = output.Buffer().Ptr();
        const bool packedRows = isx == static_cast<std::int64_t>(sizeof(T)) && osx == isx;

        // One pass over the output, plane by plane and row by row: rows
        // outside the block are filled whole, rows of the block get their
        // left margin, the input's row and their right margin.
        for (std::int64_t z = 0; z < OZ; ++z) {
            std::uint8_t* plane = dst + z * osz;
            const bool blockPlane = z >= oz && z < oz + Z;
            for (std::int64_t y = 0; y < OY; ++y) {
                std::uint8_t* row = plane + y * osy;
                if (!blockPlane || y < oy || y >= oy + Y) {
                    Impl::FillRun<T>(row, OX, osx, fill);
                    continue;
                }
                Impl::FillRun<T>(row, ox, osx, fill);
                const std::uint8_t* in = src + (z - oz) * isz + (y - oy) * isy;
                std::uint8_t* out = row + ox * osx;
                if (packedRows) {
                    std::memcpy(out, in, static_cast<std::size_t>(X) * sizeof(T));
                } else {
                    for (std::int64_t x = 0; x < X; ++x) std::memcpy(out + x * osx, in + x * isx, sizeof(T));
                }
                Impl::FillRun<T>(row + (ox + X) * osx, OX - ox - X, osx, fill);
            }
        }
    }
};

}  // namespace Xelo
