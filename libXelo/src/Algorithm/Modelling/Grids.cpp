/*
 * Builds the images in one pattern: check the arguments, get a zeroed image from NewImage, write
 * pixels through PixelAt, record the spacing, then release the pointer to the caller. LineGrid
 * only forwards to LineGridOffset, and Constant only forwards to ConstantSubwindow with a box that
 * covers the whole image. No state is kept between calls. In 2-D the z index stays at 0
 * throughout.
 */
#include "Xelo/Algorithm/Modelling/Grids.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "Xelo/Utils/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace Xelo {

namespace {

// The buffer is cleared because ConstantSubwindow writes only the box and relies on 0 elsewhere.
// The unique_ptr frees the image if a later step throws before release().
std::unique_ptr<TELV::CImage> NewImage(const TELV::IImage::CType& type, const TELV::CSize& size) {
    std::unique_ptr<TELV::CImage> image(new TELV::CImage(type, size, TELV::CSize(0, 0, 0)));
    image->Buffer().Set(0);
    return image;
}

// Strides are added before the cast to T*, so they count in units of Ptr(), not in pixels of T.
// Nothing is checked here: the caller keeps the indices inside the image and picks the T that
// matches its pixel type.
template <class T>
T* PixelAt(TELV::CImage& image, std::int64_t x, std::int64_t y, std::int64_t z) {
    const TELV::CSize& s = image.Stride();
    return reinterpret_cast<T*>(image.Buffer().Ptr() + x * s.x + y * s.y + z * s.z);
}

// Remainder 0 of the signed difference (coordinates below the offset count too).
bool OnPlane(std::int64_t c, std::int64_t offset, std::int64_t spacing) { return (c - offset) % spacing == 0; }

// floor(value) as a 64-bit integer; a value outside that range (or not a
// number) has no integer part to keep and gives 0.
std::int64_t Floor64(double value) {
    const double f = std::floor(value);
    // The negated range also catches NaN, for which both comparisons are false. The upper bound is
    // exclusive because the largest 64-bit integer is one below it, and casting a double outside
    // the range is undefined.
    if (!(f >= -9223372036854775808.0 && f < 9223372036854775808.0)) return 0;
    return static_cast<std::int64_t>(f);
}

// Both corners belong to the box, so first == last sets one pixel. The corners must already lie
// inside the image.
template <class T>
void FillBox(TELV::CImage& image, unsigned long dimension, const TELV::CPos& first, const TELV::CPos& last, T value) {
    const std::int64_t z0 = dimension == 3 ? first.z : 0, z1 = dimension == 3 ? last.z : 0;
    for (std::int64_t x = first.x; x <= last.x; ++x)
        for (std::int64_t y = first.y; y <= last.y; ++y)
            for (std::int64_t z = z0; z <= z1; ++z) *PixelAt<T>(image, x, y, z) = value;
}

}  // namespace

TELV::CImage* CGrids::Grid(unsigned long dimension, const TELV::CSize& size, const TELV::CSize& spacing) {
    constexpr char function[] = "Xelo::CGrids::Grid";
    if (size.x < 1 || size.y < 1) throw XELO_EXCEPTION(function)(" CGrids::Grid No positive size!");
    if (dimension == 3) {
        if (size.z < 1) throw XELO_EXCEPTION(function)(" CGrids::Grid No positive size!");
    } else if (dimension != 2) {
        throw XELO_EXCEPTION(function)("CGrids::Grid Function only implemented for dimension 2 and 3!");
    }
    if (spacing.x < 1 || spacing.y < 1) throw XELO_EXCEPTION(function)("CGrids::Grid  No positive spacing!");
    if (dimension == 3 && spacing.z < 1) throw XELO_EXCEPTION(function)("CGrids::Grid  No positive spacing!");
    // The dimensions must match exactly here, while LineGridOffset also accepts arguments with
    // more entries than needed.
    if (size.Dim() != dimension || spacing.Dim() != dimension)
        throw XELO_EXCEPTION(function)("CGrids::Grid Dimension of size or spacing too small!");
    auto image = NewImage(TELV::IMAGE_BINARY_FG, size);
    TELV::CZarnHeaderTools::SetSpacing(*image, static_cast<double>(spacing.x), static_cast<double>(spacing.y),
                                       static_cast<double>(spacing.z));
    // One pass in z for 2-D, where size.z is not read. With size 5 and spacing 2, the coordinates
    // 0, 2 and 4 count, so a 5 x 5 image gets 9 set pixels.
    const std::int64_t Z = dimension == 3 ? size.z : 1;
    for (std::int64_t x = 0; x < size.x; ++x)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t z = 0; z < Z; ++z)
                *PixelAt<std::uint8_t>(*image, x, y, z) =
                    x % spacing.x == 0 && y % spacing.y == 0 && (dimension != 3 || z % spacing.z == 0) ? 1 : 0;
    return image.release();
}

// A refused argument is reported under the name LineGridOffset, since the checks run there.
TELV::CImage* CGrids::LineGrid(unsigned long dimension, const TELV::CSize& size, const TELV::CSize& spacing) {
    return LineGridOffset(dimension, size, spacing, TELV::CSize(0, 0, 0));
}

TELV::CImage* CGrids::LineGridOffset(unsigned long dimension, const TELV::CSize& size, const TELV::CSize& spacing,
                                     const TELV::CSize& offset) {
    constexpr char function[] = "Xelo::CGrids::LineGridOffset";
    if (size.x < 1 || size.y < 1) throw XELO_EXCEPTION(function)(" CGrids::LineGridOffset No positive size!");
    if (dimension == 3) {
        if (size.z < 1) throw XELO_EXCEPTION(function)(" CGrids::LineGridOffset No positive size!");
    } else if (dimension != 2) {
        throw XELO_EXCEPTION(function)("CGrids::LineGridOffset Function only implemented for dimension 2 and 3!");
    }
    if (spacing.x < 1 || spacing.y < 1 || (dimension == 3 && spacing.z < 1))
        throw XELO_EXCEPTION(function)("CGrids::LineGridOffset  No positive spacing!");
    // Testing with < lets the three-entry zero offset from LineGrid pass for 2-D too.
    if (size.Dim() < dimension || spacing.Dim() < dimension || offset.Dim() < dimension)
        throw XELO_EXCEPTION(function)(
            "CGrids::LineGridOffset Dimension of size, spacing or offset not of correct dimension!");
    auto image = NewImage(TELV::IMAGE_BINARY_FG, size);
    TELV::CZarnHeaderTools::SetSpacing(*image, static_cast<double>(spacing.x), static_cast<double>(spacing.y),
                                       static_cast<double>(spacing.z));
    const std::int64_t Z = dimension == 3 ? size.z : 1;
    for (std::int64_t x = 0; x < size.x; ++x)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t z = 0; z < Z; ++z) {
                // Counts how many coordinates lie on a grid plane. In 3-D one hit would fill whole
                // planes, so two are required, which leaves the lines where planes cross. With
                // spacing 4 and offset 0, (4, 8, 3) has two hits and is set, (4, 1, 3) has one and
                // stays 0.
                const int on = static_cast<int>(OnPlane(x, offset.x, spacing.x)) +
                               static_cast<int>(OnPlane(y, offset.y, spacing.y)) +
                               (dimension == 3 ? static_cast<int>(OnPlane(z, offset.z, spacing.z)) : 0);
                *PixelAt<std::uint8_t>(*image, x, y, z) = on >= (dimension == 3 ? 2 : 1) ? 1 : 0;
            }
    return image.release();
}

TELV::CImage* CGrids::Constant(unsigned long dimension, const TELV::IImage::CType& type, const TELV::CSize& size,
                               double value) {
    // Checked before the corners are built, because any dimension other than 3 would otherwise get
    // 2-D corners.
    if (dimension != 2 && dimension != 3)
        throw XELO_EXCEPTION("Xelo::CGrids::Constant")("CBodies::Constant Function only implemented for dimension 2 and 3!");
    const TELV::CPos first = dimension == 3 ? TELV::CPos(0, 0, 0) : TELV::CPos(0, 0);
    // A size of 0 gives a last corner of -1, but ConstantSubwindow tests the size before the box,
    // so the size error is the one thrown.
    const TELV::CPos last =
        dimension == 3 ? TELV::CPos(size.x - 1, size.y - 1, size.z - 1) : TELV::CPos(size.x - 1, size.y - 1);
    return ConstantSubwindow(dimension, type, 1.0, size, first, last, value);
}

TELV::CImage* CGrids::ConstantSubwindow(unsigned long dimension, const TELV::IImage::CType& type, double spacing,
                                        const TELV::CSize& size, const TELV::CPos& first, const TELV::CPos& last,
                                        double value) {
    constexpr char function[] = "Xelo::CGrids::ConstantSubwindow";
    if (size.x < 1 || size.y < 1) throw XELO_EXCEPTION(function)(" CBodies::ConstantSubwindow No positive size!");
    if (dimension == 3) {
        if (size.z < 1) throw XELO_EXCEPTION(function)(" CBodies::ConstantSubwindow No positive size!");
    } else if (dimension != 2) {
        throw XELO_EXCEPTION(function)("CBodies::ConstantSubwindow Function only implemented for dimension 2 and 3!");
    }
    if (spacing <= 0.0) throw XELO_EXCEPTION(function)("CBodies::ConstantSubwindow  No positive spacing!");
    if (size.Dim() < dimension) throw XELO_EXCEPTION(function)("CBodies::ConstantSubwindow Dimension of size too small!");
    // True for a non-empty range a..b within 0..n-1. For n = 5, (1, 4) passes, while (1, 5) and
    // (3, 2) fail.
    auto inside = [](std::int64_t a, std::int64_t b, std::int64_t n) { return a >= 0 && b < n && a <= b && b >= 0; };
    if (!inside(first.x, last.x, size.x) || !inside(first.y, last.y, size.y) ||
        (dimension == 3 && !inside(first.z, last.z, size.z)))
        throw XELO_EXCEPTION(function)("CBodies::ConstantSubwindow Subwindow not included in image!");
    // Refused before allocating, against the same type list that the dispatch below uses.
    if (!TELV::IsPixelTypeIn<TELV::PixelTypes::Scalar>(type))
        throw XELO_EXCEPTION(function)("CBodies::ConstantSubwindow  No valid image type!");
    auto image = NewImage(type, size);
    // Whole numbers are floored, masks and bool take value > 0.
    const bool mask = type == TELV::IMAGE_BINARY_FG;
    // Turns the runtime type into the compile-time T. The mask flag is carried in separately
    // because T alone does not tell a mask from a plain integer image.
    TELV::DispatchPixelType<TELV::PixelTypes::Scalar>(type, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // A value of 2.7 becomes 2.7 in a floating-point image, 2 in an integer one and 1 in a
        // mask. Going through a 64-bit integer makes large and negative values wrap instead of
        // being an undefined cast: for 8-bit unsigned pixels 300.5 gives 300 and then 44, and -0.5
        // gives -1 and then 255.
        T v;
        if constexpr (std::is_same_v<T, bool>)
            v = value > 0.0;
        else if constexpr (std::is_floating_point_v<T>)
            v = static_cast<T>(value);
        else
            v = mask ? static_cast<T>(value > 0.0 ? 1 : 0) : static_cast<T>(Floor64(value));
        FillBox(*image, dimension, first, last, v);
    });
    TELV::CZarnHeaderTools::SetSpacing(*image, spacing, spacing, spacing);
    return image.release();
}

}  // namespace Xelo
