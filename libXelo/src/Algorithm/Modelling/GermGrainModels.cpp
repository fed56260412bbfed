/*
 * Renders balls of one radius around the points of a field into a binary image. Both public
 * functions check their arguments, convert the germs to pixel units as a flat list of three
 * coordinates each, clear a new image and let DrawBalls set the covered pixels. They differ in
 * where the germs come from and in the unit of the radius: BooleanModelBalls draws its own germs
 * and divides the radius by the spacing, while GermGrainModelBalls takes a given field and a
 * radius already in pixels.
 */
#include "Xelo/Algorithm/Modelling/GermGrainModels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Xelo/Algorithm/Modelling/CheckedAccess.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/RandomPointFields.h"
#include "Xelo/Utils/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace Xelo {

namespace {

// Sets every pixel within the distance r of a centre (pixel units, three
// coordinates per centre, d of them used). A pixel is covered when the square
// root of its summed squared differences is at most r; only the pixels of
// each centre's bounding box are tested, which covers every such pixel.
void DrawBalls(TELV::CImage& image, int d, const std::vector<double>& centres, double r) {
    const TELV::CSize& size = image.Size();
    // In 2-D the third extent is taken as 1, whatever size.z holds.
    const std::int64_t n[3] = {size.x, size.y, d == 3 ? size.z : 1};
    const TELV::CSize& stride = image.Stride();
    const std::int64_t step[3] = {stride.x, stride.y, stride.z};
    unsigned char* base = image.Buffer().Ptr();
    for (std::size_t c = 0; c + 2 < centres.size(); c += 3) {
        const double* g = &centres[c];
        std::int64_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        bool empty = false;
        for (int a = 0; a < d; ++a) {
            // One extra pixel on either side absorbs rounding; the exact test below decides. For g
            // = 10.3 and r = 2 the box runs from 7 to 14, and pixels 9 to 12 are covered along the
            // axis.
            const double from = std::floor(g[a] - r) - 1.0, to = std::ceil(g[a] + r) + 1.0;
            // The comparisons are negated so that a NaN coordinate counts as outside and the
            // centre is skipped.
            if (!(to >= 0.0) || !(from <= static_cast<double>(n[a] - 1))) {
                empty = true;
                break;
            }
            // Clamping happens before the cast, so bounds far outside the image are never
            // converted to an integer.
            lo[a] = from < 0.0 ? 0 : static_cast<std::int64_t>(from);
            hi[a] = to > static_cast<double>(n[a] - 1) ? n[a] - 1 : static_cast<std::int64_t>(to);
        }
        if (empty) continue;
        // Pixels are only ever set to 1, so overlapping balls form their union and the order of
        // the centres does not matter.
        for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
            const double dx = g[0] - static_cast<double>(x);
            for (std::int64_t y = lo[1]; y <= hi[1]; ++y) {
                const double dy = g[1] - static_cast<double>(y);
                const double sxy = dx * dx + dy * dy;
                // Addresses go through the image's strides, so no assumption is made about which
                // axis is contiguous in memory.
                unsigned char* row = base + x * step[0] + y * step[1];
                if (d == 2) {
                    // The comparison includes equality: a pixel exactly r away is covered.
                    if (std::sqrt(sxy) <= r) row[0] = 1;
                    continue;
                }
                for (std::int64_t z = lo[2]; z <= hi[2]; ++z) {
                    const double dz = g[2] - static_cast<double>(z);
                    if (std::sqrt(sxy + dz * dz) <= r) row[z * step[2]] = 1;
                }
            }
        }
    }
}

}  // namespace

TELV::CImage* CGermGrainModels::BooleanModelBalls(unsigned long nDim, const TELV::CSize& size, double spacing,
                                                  double density, double radius, CRandomGenerator* random) {
    constexpr char function[] = "Xelo::CGermGrainModels::BooleanModelBalls";
    if (nDim != 2 && nDim != 3)
        throw XELO_EXCEPTION(function)(
            " CGermGrainModels::BooleanModelBalls Function only implemented for dimension 2 or 3!");
    if (size.Dim() < nDim)
        throw XELO_EXCEPTION(function)(" CGermGrainModels::BooleanModelBalls Dimension of size smaller than nDim!");
    // The third extent matters only in 3-D, so a 2-D call may leave size.z at any value.
    if (size.x < 1 || size.y < 1 || (nDim == 3 && size.z < 1))
        throw XELO_EXCEPTION(function)(" CGermGrainModels::BooleanModelBalls No positive size!");
    if (density <= 0.0) throw XELO_EXCEPTION(function)("CGermGrainModels::BooleanModelBalls No positive density!");
    if (radius <= 0.0) throw XELO_EXCEPTION(function)("CGermGrainModels::BooleanModelBalls No positive radius!");
    if (spacing <= 0.0) throw XELO_EXCEPTION(function)("CGermGrainModels::BooleanModelBalls No positive spacing!");
    const std::int64_t n[3] = {size.x, size.y, size.z};
    TELV::CNumericVector<double> extents{0.0, 0.0, 0.0};
    // The margin admits germs outside the image whose balls reach into it. For 100 pixels of
    // spacing 0.5 and radius 2 the extent is 54; after the mapping below, coordinates 0 and 54
    // become pixel positions -4 and 104, with a ball radius of 4 pixels.
    for (unsigned long a = 0; a < nDim; ++a) extents[a] = static_cast<double>(n[a]) * spacing + 2.0 * radius;
    std::unique_ptr<CMarkedPointField> germs(CRandomPointFields::PoissonPointField(nDim, extents, density, random));
    if (!germs) throw XELO_EXCEPTION(function)("CGermGrainModels::BooleanModelBalls No point field generated!");
    std::unique_ptr<TELV::CImage> image(new TELV::CImage(TELV::IMAGE_BINARY_FG, size, TELV::CSize(0, 0, 0)));
    // DrawBalls never writes background, so the buffer must be zeroed first. Without germs the
    // image simply stays empty.
    image->Buffer().Set(0);
    if (germs->NumberPoints() > 0) {
        std::vector<double> centres;
        centres.reserve(static_cast<std::size_t>(germs->Entries()) * 3);
        for (std::uint32_t k = 0; k < germs->Entries(); ++k) {
            const CMarkedPoint& p = *germs->PointAt(k);
            // Subtracting the radius undoes the lower margin before the division by the spacing.
            // DrawBalls steps through the list in threes, so 2-D points are padded with 0.0.
            for (unsigned long a = 0; a < 3; ++a) centres.push_back(a < nDim ? (Impl::At(p, a) - radius) / spacing : 0.0);
        }
        DrawBalls(*image, static_cast<int>(nDim), centres, radius / spacing);
    }
    TELV::CZarnHeaderTools::SetSpacing(*image, spacing, spacing, spacing);
    // The caller takes ownership. Until this point the unique_ptr frees the image if something
    // throws.
    return image.release();
}

TELV::CImage* CGermGrainModels::GermGrainModelBalls(const CMarkedPointField& field, const TELV::CSize& size,
                                                    double radius) {
    constexpr char function[] = "Xelo::CGermGrainModels::GermGrainModelBalls";
    const unsigned long d = field.Dimension();
    if (d != 2 && d != 3)
        throw XELO_EXCEPTION(function)(
            " CGermGrainModels::GermGrainModelBalls Function only implemented for dimension 2 or 3!");
    if (size.Dim() < d)
        throw XELO_EXCEPTION(function)(" CGermGrainModels::GermGrainModelBalls Dimension of size smaller than nDim!");
    if (size.x < 1 || size.y < 1 || (d == 3 && size.z < 1))
        throw XELO_EXCEPTION(function)(" CGermGrainModels::GermGrainModelBalls No positive size!");
    if (radius <= 0.0) throw XELO_EXCEPTION(function)("CGermGrainModels::GermGrainModelBalls  No positive radius!");
    const CObservationWindow& window = field.Window();
    const std::int64_t n[3] = {size.x, size.y, size.z};
    // The field's points mapped into pixel units (the field itself stays as it is).
    std::vector<double> centres;
    // The cast comes before the multiplication so that the product is formed in std::size_t.
    centres.reserve(static_cast<std::size_t>(field.Entries()) * 3);
    for (std::uint32_t k = 0; k < field.Entries(); ++k) {
        // Each axis is scaled on its own: in a window from 0 to 20 shown on 100 pixels, coordinate
        // 5 becomes 25. The radius is not scaled, so the balls are round in pixels even when the
        // axes are stretched differently.
        const CMarkedPoint& p = *field.PointAt(k);
        for (unsigned long a = 0; a < 3; ++a)
            centres.push_back(a < d ? (Impl::At(p, a) - window.Min(a)) / window.Size(a) * static_cast<double>(n[a])
                                    : 0.0);
    }
    std::unique_ptr<TELV::CImage> image(new TELV::CImage(TELV::IMAGE_BINARY_FG, size, TELV::CSize(0, 0, 0)));
    image->Buffer().Set(0);
    if (field.NumberPoints() > 0) DrawBalls(*image, static_cast<int>(d), centres, radius);
    // The spacing is the window length per pixel, 20 / 100 = 0.2 in the example above, so the
    // image keeps the physical size of the window. In 2-D the third spacing is 0.0.
    if (d == 2)
        TELV::CZarnHeaderTools::SetSpacing(*image, window.Size(0) / static_cast<double>(n[0]),
                                           window.Size(1) / static_cast<double>(n[1]), 0.0);
    else
        TELV::CZarnHeaderTools::SetSpacing(*image, window.Size(0) / static_cast<double>(n[0]),
                                           window.Size(1) / static_cast<double>(n[1]),
                                           window.Size(2) / static_cast<double>(n[2]));
    return image.release();
}

}  // namespace Xelo
