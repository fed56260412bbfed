// Synthetic test images: a point grid, a grid of one-pixel lines (lattice
// edges in 3-D), an image of one value and an image holding a value inside an
// axis-parallel box. Every image is new, owned by the caller, and carries a
// spacing attribute (the grid spacing, or the given spacing in all three
// entries).
//
//   std::unique_ptr<TELV::CImage> g(Xelo::CGrids::LineGridOffset(2, TELV::CSize(64, 64), TELV::CSize(4, 4),
//                                                                TELV::CSize(1, 2)));
#pragma once

#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {
class CImage;
}

namespace Xelo {

class CGrids {
public:
    // IMAGE_BINARY_FG: 1 where every coordinate is a multiple of the spacing.
    static TELV::CImage* Grid(unsigned long dimension, const TELV::CSize& size, const TELV::CSize& spacing);
    // LineGridOffset with the offset (0, 0, 0).
    static TELV::CImage* LineGrid(unsigned long dimension, const TELV::CSize& size, const TELV::CSize& spacing);
    // IMAGE_BINARY_FG: 1 where at least one (2-D) or two (3-D) coordinates
    // minus the offset are multiples of the spacing.
    static TELV::CImage* LineGridOffset(unsigned long dimension, const TELV::CSize& size, const TELV::CSize& spacing,
                                        const TELV::CSize& offset);
    // Every pixel the value (converted by type as ConstantSubwindow does); spacing 1.
    static TELV::CImage* Constant(unsigned long dimension, const TELV::IImage::CType& type, const TELV::CSize& size,
                                  double value);
    // The value inside the box from the first to the last corner (both
    // included), 0 elsewhere. Integer types take floor(value) modulo their
    // range, binary types value > 0.
    static TELV::CImage* ConstantSubwindow(unsigned long dimension, const TELV::IImage::CType& type, double spacing,
                                           const TELV::CSize& size, const TELV::CPos& first, const TELV::CPos& last,
                                           double value);
};

}  // namespace Xelo
