/*
 * Builds a marker image from an input in one pass: pixels on the image border are copied, and all
 * others get one constant. Type, dimension and size checks come first and throw before any pixel
 * is written, so a refused call leaves the output as it was. One triple loop then serves 1D, 2D
 * and 3D images.
 */
#include "Xelo/Algorithm/Geodesic/GetBorderPixel.h"

#include <type_traits>
#include <typeinfo>

#include "Xelo/Utils/CException.h"

namespace Xelo {

template <class T>
void CGetBorderPixel::GetBorder(TELV::CImage& output, const TELV::CImage& input, T value) {
    const CException where = XELO_EXCEPTION("Xelo::CGetBorderPixel::GetBorder");
    constexpr bool eightBit = std::is_same_v<T, std::uint8_t>;
    if (output.Type() == TELV::IMAGE_BINARY_FG) {
        // Binary-foreground pixels are 8 bits wide: only the 8-bit form may write them.
        if (output.Type().CppTypeInfo() != typeid(std::uint8_t) || !eightBit)
            throw where("output image type does not match");
        if (input.Type().CppTypeInfo() != typeid(std::uint8_t)) throw where("input image type does not match");
        if (input.Type() != TELV::IMAGE_BINARY_FG) throw where("input image type does not match");
    } else {
        if (output.Type().CppTypeInfo() != typeid(T)) throw where("output image type does not match");
        if (input.Type().CppTypeInfo() != typeid(T)) throw where("input image type does not match");
    }
    // The float form still runs the type checks above, so a mismatch there is reported first; the
    // pixel loop is not instantiated for it.
    if constexpr (!(std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
                    std::is_same_v<T, std::uint32_t> || std::is_same_v<T, bool>)) {
        throw where("image type does not match");
    } else {
        const auto dim = input.Size().Dim();
        if (dim < 1 || dim > 3) throw where("image dimension %d not supported", static_cast<int>(dim));
        if (output.Size() != input.Size()) throw where("image sizes are not equal");
        const TELV::CSize& s = output.Size();
        // A missing axis gets extent 1 and stride 0, so its loop runs once and adds nothing to the
        // address.
        const std::int64_t X = s.x, Y = dim >= 2 ? s.y : 1, Z = dim >= 3 ? s.z : 1;
        const auto& os = output.Stride();
        const auto& is = input.Stride();
        const std::int64_t osy = dim >= 2 ? os.y : 0, osz = dim >= 3 ? os.z : 0;
        const std::int64_t isy = dim >= 2 ? is.y : 0, isz = dim >= 3 ? is.z : 0;
        unsigned char* po = output.Buffer().Ptr();
        const unsigned char* pi = input.Buffer().Ptr();
        // Without these flags the single y of a 1D image would count as border, and no pixel would
        // get the constant.
        const auto borderY = dim >= 2, borderZ = dim >= 3;
        for (std::int64_t z = 0; z < Z; ++z)
            for (std::int64_t y = 0; y < Y; ++y)
                for (std::int64_t x = 0; x < X; ++x) {
                    // In a 5 x 4 image, x 1 to 3 and y 1 to 2 are interior, 6 pixels; an extent of
                    // 1 or 2 on a present axis leaves none.
                    const bool border = x == 0 || x == X - 1 || (borderY && (y == 0 || y == Y - 1)) ||
                                        (borderZ && (z == 0 || z == Z - 1));
                    // Strides count bytes, so the offset is added before the cast to T.
                    T* o = reinterpret_cast<T*>(po + x * os.x + y * osy + z * osz);
                    *o = border ? *reinterpret_cast<const T*>(pi + x * is.x + y * isy + z * isz) : value;
                }
    }
}

// A further T needs its line here, its extern line in the header and a place in the type list
// above.
template void CGetBorderPixel::GetBorder<std::uint8_t>(TELV::CImage&, const TELV::CImage&, std::uint8_t);
template void CGetBorderPixel::GetBorder<std::uint16_t>(TELV::CImage&, const TELV::CImage&, std::uint16_t);
template void CGetBorderPixel::GetBorder<std::uint32_t>(TELV::CImage&, const TELV::CImage&, std::uint32_t);
template void CGetBorderPixel::GetBorder<float>(TELV::CImage&, const TELV::CImage&, float);

}  // namespace Xelo
