// Quarter turns about the x, y or z axis and exchanges of two axes of a 2-D
// or 3-D image. The output is resized to the permuted extents (with default
// strides) and every pixel is copied bit for bit:
//
//   TELV::CImage out(in.Type(), in.Size(), in.Stride());
//   Xelo::CCoordinateAxisPermutation<std::uint16_t>().RotationCountercwZ(out, in);
//
// Input pixel (x, y, z) of extents (X, Y, Z) goes to
//   RotationCountercwZ (Y-1-y, x, z)   RotationClockwiseZ (y, X-1-x, z)
//   RotationCountercwX (x, Z-1-z, y)   RotationClockwiseX (x, z, Y-1-y)
//   RotationCountercwY (z, y, X-1-x)   RotationClockwiseY (Z-1-z, y, x)
//   ReflectionXYPlane  (y, x, z)       ReflectionYZPlane  (x, z, y)
//   ReflectionXZPlane  (z, y, x)
// The z rotations and ReflectionXYPlane also take 2-D images (output 2-D of
// extents (Y, X)); the others need 3-D images. A counter-clockwise turn is the
// positive quarter turn of a right-handed system (about z it takes x onto y).
// Instances: bool, unsigned char, unsigned short, unsigned int and float.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/ElementTypeName.h"

namespace Xelo {

template <class T>
class CCoordinateAxisPermutation {
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
                      std::is_same_v<T, std::uint32_t> || std::is_same_v<T, float>,
                  "CCoordinateAxisPermutation serves bool, unsigned char, unsigned short, unsigned int and float");

public:
    void RotationCountercwZ(TELV::CImage& output, const TELV::CImage& input) const {
        Permute(output, input, EnOp::CcwZ, "RotationCountercwZ");
    }
    void RotationClockwiseZ(TELV::CImage& output, const TELV::CImage& input) const {
        Permute(output, input, EnOp::CwZ, "RotationClockwiseZ");
    }
    void RotationCountercwX(TELV::CImage& output, const TELV::CImage& input) const {
        Permute(output, input, EnOp::CcwX, "RotationCountercwX");
    }
    void RotationClockwiseX(TELV::CImage& output, const TELV::CImage& input) const {
        Permute(output, input, EnOp::CwX, "RotationClockwiseX");
    }
    void RotationCountercwY(TELV::CImage& output, const TELV::CImage& input) const {
        Permute(output, input, EnOp::CcwY, "RotationCountercwY");
    }
    void RotationClockwiseY(TELV::CImage& output, const TELV::CImage& input) const {
        Permute(output, input, EnOp::CwY, "RotationClockwiseY");
    }
    void ReflectionXYPlane(TELV::CImage& output, const TELV::CImage& input) const {
        Permute(output, input, EnOp::RefXY, "ReflectionXYPlane");
    }
    void ReflectionYZPlane(TELV::CImage& output, const TELV::CImage& input) const {
        Permute(output, input, EnOp::RefYZ, "ReflectionYZPlane");
    }
    void ReflectionXZPlane(TELV::CImage& output, const TELV::CImage& input) const {
        Permute(output, input, EnOp::RefXZ, "ReflectionXZPlane");
    }

private:
    enum class EnOp { CcwZ, CwZ, CcwX, CwX, CcwY, CwY, RefXY, RefYZ, RefXZ };
    // Elements are moved as unsigned words of their width, so that float bit
    // patterns (signed zeros, NaN payloads) arrive unchanged.
    using Word = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                    std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint32_t>>;
    static_assert(sizeof(Word) == sizeof(T));

    static void Permute(TELV::CImage& output, const TELV::CImage& input, EnOp op, const char* member) {
        const std::string function = Impl::MemberFunction<T>("Xelo::CCoordinateAxisPermutation", member);
        auto fail = [&](int line) { return Xelo::CException("Utils/CoordinateAxisPermutation", function, line); };
        const bool takes2d = op == EnOp::CcwZ || op == EnOp::CwZ || op == EnOp::RefXY;
        const int inDim = input.Size().Dim();
        const int outDim = output.Size().Dim();
        if (takes2d ? (inDim != 2 && inDim != 3) : inDim != 3)
            throw fail(__LINE__)("image dimension %d not supported", inDim);
        if (takes2d ? outDim != inDim : outDim != 3) throw fail(__LINE__)("image dimensions are not equal");
        if (input.Type().CppTypeInfo() != typeid(T)) throw fail(__LINE__)("image type does not match");
        if (output.Type().CppTypeInfo() != typeid(T)) throw fail(__LINE__)("image type does not match");

        const std::int64_t X = input.Size().x;
        const std::int64_t Y = input.Size().y;
        const std::int64_t Z = inDim == 3 ? input.Size().z : 1;
        TELV::CSize extents;
        switch (op) {
            case EnOp::CcwZ:
            case EnOp::CwZ:
            case EnOp::RefXY: extents = inDim == 3 ? TELV::CSize(Y, X, Z) : TELV::CSize(Y, X); break;
            case EnOp::CcwX:
            case EnOp::CwX:
            case EnOp::RefYZ: extents = TELV::CSize(X, Z, Y); break;
            default: extents = TELV::CSize(Z, Y, X); break;
        }
        output.Resize(extents, TELV::CSize(0, 0, 0));

        const std::int64_t isx = input.Stride().x, isy = input.Stride().y;
        const std::int64_t isz = inDim == 3 ? input.Stride().z : 0;
        const std::int64_t osx = output.Stride().x, osy = output.Stride().y;
        const std::int64_t osz = inDim == 3 ? output.Stride().z : 0;
        // The output offset of input pixel (x, y, z) is base + x*cx + y*cy + z*cz.
        std::int64_t base = 0, cx = 0, cy = 0, cz = 0;
        switch (op) {
            case EnOp::CcwZ: base = (Y - 1) * osx, cx = osy, cy = -osx, cz = osz; break;
            case EnOp::CwZ: base = (X - 1) * osy, cx = -osy, cy = osx, cz = osz; break;
            case EnOp::CcwX: base = (Z - 1) * osy, cx = osx, cy = osz, cz = -osy; break;
            case EnOp::CwX: base = (Y - 1) * osz, cx = osx, cy = -osz, cz = osy; break;
            case EnOp::CcwY: base = (X - 1) * osz, cx = -osz, cy = osy, cz = osx; break;
            case EnOp::CwY: base = (Z - 1) * osx, cx = osz, cy = osy, cz = -osx; break;
            case EnOp::RefXY: cx = osy, cy = osx, cz = osz; break;
            case EnOp::RefYZ: cx = osx, cy = osz, cz = osy; break;
            case EnOp::RefXZ: cx = osz, cy = osy, cz = osx; break;
        }
        if (X <= 0 || Y <= 0 || Z <= 0) return;
        const std::uint8_t* src = input.Buffer().Ptr();
        std::uint8_t* dst = output.Buffer().Ptr() + base;
        constexpr std::int64_t e = sizeof(Word);
        auto copy = [](std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, sizeof(Word)); };
        // Every output pixel is written once; only the order of the visits
        // differs. The input axis that runs along the output's rows decides
        // it: x (rows copied whole), or y or z, whose pixels are gathered in
        // square tiles so that both images stay in the cache.
        constexpr std::int64_t B = 64;
        if ((cy == e || cy == -e) && cx != e && cx != -e) {
            for (std::int64_t z = 0; z < Z; ++z)
                for (std::int64_t y0 = 0; y0 < Y; y0 += B)
                    for (std::int64_t x0 = 0; x0 < X; x0 += B) {
                        const std::int64_t y1 = std::min(Y, y0 + B), x1 = std::min(X, x0 + B);
                        for (std::int64_t x = x0; x < x1; ++x) {
                            const std::uint8_t* in = src + z * isz + x * isx;
                            std::uint8_t* out = dst + z * cz + x * cx;
                            for (std::int64_t y = y0; y < y1; ++y) copy(out + y * cy, in + y * isy);
                        }
                    }
            return;
        }
        if ((cz == e || cz == -e) && cx != e && cx != -e) {
            for (std::int64_t y = 0; y < Y; ++y)
                for (std::int64_t z0 = 0; z0 < Z; z0 += B)
                    for (std::int64_t x0 = 0; x0 < X; x0 += B) {
                        const std::int64_t z1 = std::min(Z, z0 + B), x1 = std::min(X, x0 + B);
                        for (std::int64_t x = x0; x < x1; ++x) {
                            const std::uint8_t* in = src + y * isy + x * isx;
                            std::uint8_t* out = dst + y * cy + x * cx;
                            for (std::int64_t z = z0; z < z1; ++z) copy(out + z * cz, in + z * isz);
                        }
                    }
            return;
        }
        for (std::int64_t z = 0; z < Z; ++z) {
            for (std::int64_t y = 0; y < Y; ++y) {
                const std::uint8_t* in = src + z * isz + y * isy;
                std::uint8_t* out = dst + z * cz + y * cy;
                if (isx == e && cx == e) {
                    std::memcpy(out, in, static_cast<std::size_t>(X * e));
                } else if (isx == e && cx == -e) {
                    const Word* row = reinterpret_cast<const Word*>(in);
                    Word* back = reinterpret_cast<Word*>(out);
                    for (std::int64_t x = 0; x < X; ++x) back[-x] = row[x];
                } else {
                    for (std::int64_t x = 0; x < X; ++x, out += cx) copy(out, in + x * isx);
                }
            }
        }
    }
};

}  // namespace Xelo
