/*
 * Paints a 16-bit label image in which each pixel holds the index of the point with the least
 * value there: distance, distance minus mark, or squared distance minus squared mark. The four
 * public functions end in Tessellate, which checks its input, rescales the points to pixel units
 * and creates the image; CLabeller then writes the labels straight into the image buffer. Run
 * starts one recursion of Box over the whole image, which ends in Fill or Leaf, and pixels that no
 * point could claim are patched afterwards by Repeat. The caller owns the returned image, and
 * failed checks throw.
 */
#include "Xelo/Algorithm/Modelling/Tessellations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/RandomPointFields.h"
#include "Xelo/Utils/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace Xelo {

namespace {

// Selects the formula in Value and the matching interval in Bounds; the two switches must stay in
// step, or Box would prune points that could still win.
enum class EnKind { Voronoi, JohnsonMehl, Laguerre };

// Start value of every minimum search. A point whose value is not below it, such as a Johnson-Mehl
// point marked minus infinity, claims no pixel.
constexpr double c_dNoValue = 1e99;

// The labelling. The exhaustive rule (every pixel evaluates every point in
// index order and keeps the first strict minimum) is kept exactly, but each
// box of pixels evaluates only the points that can win somewhere in it: a
// point whose smallest possible value over the box exceeds the largest
// possible value of some other point cannot. Boxes are halved until they are
// small, filtering the candidates of their parent.
class CLabeller {
public:
    // Takes over the coordinates and marks but only borrows the pixel buffer, which must outlive
    // Run. The steps are in bytes, and the period of an axis is its pixel count because the
    // coordinates are already in pixel units.
    CLabeller(EnKind kind, int d, const std::int64_t* n, bool periodic, std::vector<double> coordinates,
              std::vector<double> marks, std::uint16_t* pixels, const std::int64_t* step)
        : m_kind(kind), m_d(d), m_periodic(periodic), m_coordinates(std::move(coordinates)), m_marks(std::move(marks)),
          m_pixels(pixels) {
        for (int k = 0; k < 3; ++k) {
            m_n[k] = n[k];
            m_step[k] = step[k];
            m_period[k] = static_cast<double>(n[k]);
        }
        double extent = 0.0, mark = 0.0;
        for (int k = 0; k < d; ++k) extent += static_cast<double>(n[k]) * 2.0;
        // Infinite marks are left out here, as one of them would make the margin infinite and stop
        // all pruning. For a 100 x 100 image with zero marks the extent is 400 and the margin
        // about 1.6e-4.
        for (double m : m_marks)
            if (std::isfinite(m)) mark = std::max(mark, std::fabs(m));
        // Far above the rounding of any value, far below the gaps that prune.
        m_dMargin = 1e-9 * (1.0 + extent * extent + mark * mark);
    }

    void Run() {
        const std::size_t count = m_marks.size();
        std::vector<std::uint32_t> all;
        all.reserve(count);
        // A NaN mark makes every comparison with that point's value false, so it could never win;
        // dropping it changes no label. The list holds point indices in ascending order, which the
        // tie rule in Leaf depends on.
        for (std::uint32_t k = 0; k < count; ++k)
            if (!std::isnan(m_marks[k])) all.push_back(k);
        std::int64_t lo[3] = {0, 0, 0}, hi[3] = {m_n[0] - 1, m_n[1] - 1, m_n[2] - 1};
        Box(lo, hi, all);
        // Must follow the complete recursion: boxes are not visited in scan order, so the pixel a
        // missing one copies from may be labelled late.
        if (m_bMissing) Repeat();
    }

private:
    // The exact value of point k at the pixel, as the exhaustive rule forms it.
    double Value(std::uint32_t k, const double* b) const {
        const double* a = &m_coordinates[static_cast<std::size_t>(k) * 3];
        double s = 0.0;
        for (int i = 0; i < m_d; ++i) {
            // The nearest periodic copy is chosen for each axis on its own, which gives the least
            // sum over all combinations of shifts. With period 10, a = 9 and b = 1 the differences
            // are 8, 18 and -2, so the axis adds 4.
            if (m_periodic) {
                const double plain = a[i] - b[i], down = a[i] - (b[i] - m_period[i]), up = a[i] - (b[i] + m_period[i]);
                double best = down * down;
                if (plain * plain < best) best = plain * plain;
                if (up * up < best) best = up * up;
                s += best;
            } else {
                s += (a[i] - b[i]) * (a[i] - b[i]);
            }
        }
        switch (m_kind) {
            // The root is compared, not the square: it can round two slightly different sums to
            // the same value, and then the lower index wins. Comparing s instead could change
            // labels at such ties.
            case EnKind::Voronoi: return std::sqrt(s);
            case EnKind::JohnsonMehl: return std::sqrt(s) - m_marks[k];
            default: return s - m_marks[k] * m_marks[k];
        }
    }

    // Smallest and largest distance along one axis from coordinate a to the
    // pixels lo..hi (wrapping when periodic).
    void AxisBounds(double a, double lo, double hi, double period, double& near, double& far) const {
        // The box is treated as a continuous interval, so near is 0 when a falls between two
        // pixels. Taking the smallest far over the shifts is still an upper bound, since the
        // wrapped distance of a pixel is at most its distance under any one shift. With period 10,
        // a = 9.5 and pixels 0..1, the shift by +10 gives near 0.5 and far 1.5.
        near = std::numeric_limits<double>::infinity();
        far = near;
        const int shifts = m_periodic ? 3 : 1;
        for (int s = 0; s < shifts; ++s) {
            const double shift = s == 0 ? 0.0 : (s == 1 ? -period : period);
            const double l = lo + shift, h = hi + shift;
            near = std::min(near, a < l ? l - a : (a > h ? a - h : 0.0));
            far = std::min(far, std::max(std::fabs(a - l), std::fabs(a - h)));
        }
    }

    // Encloses what Value can return for point k anywhere in the box, up to rounding, by adding
    // the squared axis bounds and applying the same formula to both sums. The margin in Box covers
    // the rounding.
    void Bounds(std::uint32_t k, const std::int64_t* lo, const std::int64_t* hi, double& lower, double& upper) const {
        const double* a = &m_coordinates[static_cast<std::size_t>(k) * 3];
        double n2 = 0.0, f2 = 0.0;
        for (int i = 0; i < m_d; ++i) {
            double near, far;
            AxisBounds(a[i], static_cast<double>(lo[i]), static_cast<double>(hi[i]), m_period[i], near, far);
            n2 += near * near;
            f2 += far * far;
        }
        const double m = m_marks[k];
        switch (m_kind) {
            case EnKind::Voronoi:
                lower = std::sqrt(n2);
                upper = std::sqrt(f2);
                break;
            case EnKind::JohnsonMehl:
                lower = std::sqrt(n2) - m;
                upper = std::sqrt(f2) - m;
                break;
            default:
                lower = n2 - m * m;
                upper = f2 - m * m;
        }
    }

    // Filters the parent's points, then fills, scans or splits the box. Passing only the survivors
    // down is valid because a child lies inside its parent: a point that cannot win anywhere in
    // the parent cannot win in the child.
    void Box(const std::int64_t* lo, const std::int64_t* hi, const std::vector<std::uint32_t>& parent) {
        // The points that can win in the box, in index order.
        std::vector<double> lower(parent.size());
        // The smallest upper bound: some point stays at or below it over the whole box. With
        // bounds 2..5 and 6..9 the threshold is 5, and the second point is dropped because its
        // lower bound is 6.
        double threshold = c_dNoValue;
        for (std::size_t c = 0; c < parent.size(); ++c) {
            double upper;
            Bounds(parent[c], lo, hi, lower[c], upper);
            threshold = std::min(threshold, upper);
        }
        std::vector<std::uint32_t> candidates;
        // (A value of minus infinity keeps exactly its own kind.)
        const double limit =
            std::isinf(threshold) ? threshold : threshold + m_dMargin + std::fabs(threshold) * 1e-12;
        // For a threshold of minus infinity the slack term would be plus infinity and the sum NaN,
        // which would reject every point; that is why the limit is then the threshold itself.
        // Pushing in parent order keeps the indices ascending.
        for (std::size_t c = 0; c < parent.size(); ++c)
            if (lower[c] <= limit) candidates.push_back(parent[c]);

        std::int64_t extent[3];
        bool leaf = true;
        for (int i = 0; i < 3; ++i) {
            extent[i] = hi[i] - lo[i] + 1;
            if (extent[i] > c_nLeafSide) leaf = false;
        }
        if (candidates.size() == 1 && m_kind == EnKind::Voronoi) {
            // A Voronoi value is always finite: the one candidate takes the box.
            Fill(lo, hi, static_cast<std::uint16_t>(candidates[0]));
            return;
        }
        // A single Johnson-Mehl or Laguerre candidate is still evaluated at each pixel, because an
        // infinite mark can leave it without a value below 1e99. With no candidates at all, Leaf
        // marks the whole box as missing.
        if (leaf || candidates.size() <= 1) {
            Leaf(lo, hi, candidates);
            return;
        }
        // Halve every axis longer than a leaf.
        std::int64_t cuts[3][3];
        int parts[3];
        for (int i = 0; i < 3; ++i) {
            if (extent[i] > c_nLeafSide) {
                // The cuts are half-open starts, so the children meet without gap or overlap. For
                // pixels 0..9 the middle is 5, giving 0..4 and 5..9; each of these is 5 long and
                // is halved once more, 0..4 into 0..1 and 2..4.
                const std::int64_t mid = lo[i] + extent[i] / 2;
                cuts[i][0] = lo[i];
                cuts[i][1] = mid;
                cuts[i][2] = hi[i] + 1;
                parts[i] = 2;
            } else {
                cuts[i][0] = lo[i];
                cuts[i][1] = hi[i] + 1;
                parts[i] = 1;
            }
        }
        for (int a = 0; a < parts[0]; ++a)
            for (int b = 0; b < parts[1]; ++b)
                for (int c = 0; c < parts[2]; ++c) {
                    const std::int64_t clo[3] = {cuts[0][a], cuts[1][b], cuts[2][c]};
                    const std::int64_t chi[3] = {cuts[0][a + 1] - 1, cuts[1][b + 1] - 1, cuts[2][c + 1] - 1};
                    Box(clo, chi, candidates);
                }
    }

    // The steps count bytes, hence the arithmetic on a byte pointer before the cast back to 16-bit
    // pixels.
    std::uint16_t* Pixel(std::int64_t x, std::int64_t y, std::int64_t z) const {
        return reinterpret_cast<std::uint16_t*>(reinterpret_cast<unsigned char*>(m_pixels) + x * m_step[0] +
                                                y * m_step[1] + z * m_step[2]);
    }

    void Fill(const std::int64_t* lo, const std::int64_t* hi, std::uint16_t label) {
        for (std::int64_t x = lo[0]; x <= hi[0]; ++x)
            for (std::int64_t y = lo[1]; y <= hi[1]; ++y)
                for (std::int64_t z = lo[2]; z <= hi[2]; ++z) *Pixel(x, y, z) = label;
    }

    void Leaf(const std::int64_t* lo, const std::int64_t* hi, const std::vector<std::uint32_t>& candidates) {
        double b[3];
        for (std::int64_t x = lo[0]; x <= hi[0]; ++x)
            for (std::int64_t y = lo[1]; y <= hi[1]; ++y)
                for (std::int64_t z = lo[2]; z <= hi[2]; ++z) {
                    b[0] = static_cast<double>(x);
                    b[1] = static_cast<double>(y);
                    b[2] = static_cast<double>(z);
                    double best = c_dNoValue;
                    // Signed and wider than a point index, so that -1 can mean no winner without
                    // colliding with index 0.
                    std::int64_t label = -1;
                    for (std::uint32_t k : candidates) {
                        const double v = Value(k, b);
                        // The strict comparison lets the first of equal values stand, so with
                        // ascending candidates a tie goes to the lowest point index, whatever way
                        // the boxes were split.
                        if (best > v) {
                            best = v;
                            label = k;
                        }
                    }
                    if (label < 0) {
                        Missing(x, y, z);
                        continue;
                    }
                    *Pixel(x, y, z) = static_cast<std::uint16_t>(label);
                }
    }

    // The flag array is allocated only at the first missing pixel, so the usual run pays nothing
    // for it. It is indexed with z fastest, the order in which Repeat counts: for extents 4, 5, 6
    // the pixel (1, 2, 3) has index (1 * 5 + 2) * 6 + 3 = 45.
    void Missing(std::int64_t x, std::int64_t y, std::int64_t z) {
        if (!m_bMissing) {
            m_missing.assign(static_cast<std::size_t>(m_n[0] * m_n[1] * m_n[2]), 0);
            m_bMissing = true;
        }
        m_missing[static_cast<std::size_t>((x * m_n[1] + y) * m_n[2] + z)] = 1;
    }

    // A pixel without a value below 1e99 repeats the label of the pixel
    // visited before it (0 for the first).
    void Repeat() {
        std::uint16_t label = 0;
        std::size_t i = 0;
        for (std::int64_t x = 0; x < m_n[0]; ++x)
            for (std::int64_t y = 0; y < m_n[1]; ++y)
                for (std::int64_t z = 0; z < m_n[2]; ++z, ++i) {
                    if (m_missing[i]) *Pixel(x, y, z) = label;
                    // Read back after a possible write, so a run of missing pixels carries the
                    // last real label through to its end.
                    label = *Pixel(x, y, z);
                }
    }

    // A box is scanned once no side exceeds this. It affects only speed: a larger side means fewer
    // bounds but more evaluations per pixel.
    static constexpr std::int64_t c_nLeafSide = 4;

    EnKind m_kind;
    int m_d;
    bool m_periodic;
    std::int64_t m_n[3];
    std::int64_t m_step[3];
    double m_period[3];
    std::vector<double> m_coordinates;  // three per point, pixel units
    std::vector<double> m_marks;        // 0 for Voronoi
    std::uint16_t* m_pixels;
    double m_dMargin;
    bool m_bMissing = false;
    std::vector<std::uint8_t> m_missing;
};

// Exception source and message texts for one kind, so that Tessellate can serve all three with the
// same checks. The marks text is used only for the kinds that read marks.
struct StNames {
    const char* function;
    const char* noPoints;
    const char* dimensions;
    const char* dimension;
    const char* tooMany;
    const char* marks;
    const char* edge;
    const char* spacingPlus;
    const char* spacingPeriodic;
};

const StNames& Names(EnKind kind) {
    static const StNames voronoi{"Xelo::CTessellations::Voronoi",
                                 " CTessellation::Voronoi No points in field!",
                                 " CTessellation::Voronoi Point field and size of different dimension!",
                                 " CTessellation::Voronoi Function only implemented for dimension 2 and 3!",
                                 " CTessellation::Voronoi Too many cells for GREY_16!",
                                 "",
                                 " CTessellations::Voronoi No valid edge treatment!",
                                 " CTessellation::Voronoi Spacing =0!",
                                 " CTessellation::Voronoi Spacing =0!"};
    static const StNames johnsonMehl{"Xelo::CTessellations::JohnsonMehl",
                                     " CTessellation::JohnsonMehl No points in field!",
                                     " CTessellation::JohnsonMehl Point field and size of different dimension!",
                                     " CTessellation::JohnsonMehl Function only implemented for dimension 2 and 3!",
                                     " CTessellation::JohnsonMehl Too many cells for GREY_16!",
                                     " CTessellation::JohnsonMehl Points have to be marked by double values!",
                                     " CTessellations::JohnsonMehl No valid edge treatment!",
                                     " CTessellation::JohnsonMehlSpacing =0!",
                                     " CTessellation::JohnsonMehl Spacing =0!"};
    static const StNames laguerre{"Xelo::CTessellations::Laguerre",
                                  " CTessellation::Laguerre No points in field!",
                                  " CTessellation::Laguerre Point field and size of different dimension!",
                                  " CTessellation::Laguerre Function only implemented for dimension 2 and 3!",
                                  " CTessellation::Laguerre Too many cells for GREY_16!",
                                  " CTessellation::Laguerre Points have to be marked by double values!",
                                  " CTessellations::Laguerre No valid edge treatment!",
                                  " CTessellation::Laguerre Spacing =0!",
                                  " CTessellation::Laguerre Spacing =0!"};
    return kind == EnKind::Voronoi ? voronoi : (kind == EnKind::JohnsonMehl ? johnsonMehl : laguerre);
}

// Shared path of all kinds. The checks run in a fixed order and the first failure decides the
// message; a field with both unsuitable marks and an unsupported edge treatment reports the marks.
TELV::CImage* Tessellate(EnKind kind, const CMarkedPointField& field, const TELV::CSize& size, enEdgeTreatment edge) {
    const StNames& names = Names(kind);
    if (field.NumberPoints() == 0) throw XELO_EXCEPTION(names.function)("%s", names.noPoints);
    const unsigned long d = field.Dimension();
    if (d != size.Dim()) throw XELO_EXCEPTION(names.function)("%s", names.dimensions);
    if (d != 2 && d != 3) throw XELO_EXCEPTION(names.function)("%s", names.dimension);
    if (field.NumberPoints() > CTessellations::c_nMaxCells) throw XELO_EXCEPTION(names.function)("%s", names.tooMany);
    const std::uint32_t entries = field.Entries();
    // Stays zero for Voronoi, whose points may therefore carry any mark or none. The other kinds
    // need a mark of exactly the double type on every entry.
    std::vector<double> marks(entries, 0.0);
    if (kind != EnKind::Voronoi)
        for (std::uint32_t k = 0; k < entries; ++k) {
            const TELV::CValue* mark = field.PointAt(k)->Mark();
            if (!mark || mark->Type() != typeid(TELV::CValueDouble))
                throw XELO_EXCEPTION(names.function)("%s", names.marks);
            marks[k] = mark->Double();
        }
    if (edge != PlusSampling && edge != Periodic) throw XELO_EXCEPTION(names.function)("%s", names.edge);

    // The pixel frame.
    const std::int64_t n[3] = {size.x, size.y, d == 3 ? size.z : 1};
    const CObservationWindow& window = field.Window();
    std::vector<double> guard(d), spacing(d), low(d), high(d);
    for (unsigned long i = 0; i < d; ++i) {
        const double W = window.Size(i);
        // Plus sampling images only the inner three quarters of each side, so cells at the image
        // border also feel points beyond it. With W = 8 and 60 pixels the guard is 1, the spacing
        // 0.1, and the window in pixel units runs from -10 to 70 around the image's 0 to 60.
        guard[i] = edge == PlusSampling ? W * 0.125 : 0.0;
        spacing[i] = edge == PlusSampling ? (W - 2.0 * guard[i]) / static_cast<double>(n[i])
                                          : W / static_cast<double>(n[i]);
        if (spacing[i] == 0.0)
            throw XELO_EXCEPTION(names.function)("%s", edge == PlusSampling ? names.spacingPlus : names.spacingPeriodic);
        low[i] = -(guard[i] / spacing[i]);
        high[i] = (W - guard[i]) / spacing[i];
    }
    CMarkedPointField working(d, 1, true);
    working.SetWindow(edge == PlusSampling ? CObservationWindow(d, low, high) : CObservationWindow(d, high));
    std::vector<double> coordinates(static_cast<std::size_t>(entries) * 3, 0.0);
    for (std::uint32_t k = 0; k < entries; ++k) {
        const CMarkedPoint& p = *field.PointAt(k);
        auto* q = new CMarkedPoint(static_cast<unsigned int>(d));
        for (unsigned long i = 0; i < d; ++i) {
            (*q)[i] = edge == PlusSampling ? (p[i] - window.Min(i) - guard[i]) / spacing[i]
                                           : (p[i] - window.Min(i)) / spacing[i];
            // Read back from the new point, so the labeller works on the coordinate as the point
            // stores it. Unused axes keep the 0 they were initialised with.
            coordinates[static_cast<std::size_t>(k) * 3 + i] = (*q)[i];
        }
        // Until the insertion succeeds the point belongs to this loop, so it is deleted here
        // before the exception travels on.
        try {
            working.InsertPoint(q);
        } catch (...) {
            delete q;
            throw;
        }
    }

    // Held by a smart pointer until the end, so an exception while labelling or setting the
    // spacing frees the image.
    std::unique_ptr<TELV::CImage> image(new TELV::CImage(TELV::IMAGE_GREY_16, size, TELV::CSize(0, 0, 0)));
    const TELV::CSize& stride = image->Stride();
    // A two-dimensional image is treated as one slice: its z extent is 1 and its z step 0, so the
    // three nested pixel loops need no special case.
    const std::int64_t step[3] = {stride.x, stride.y, d == 3 ? stride.z : 0};
    CLabeller labeller(kind, static_cast<int>(d), n, edge == Periodic, std::move(coordinates), std::move(marks),
                       reinterpret_cast<std::uint16_t*>(image->Buffer().Ptr()), step);
    labeller.Run();
    TELV::CZarnHeaderTools::SetSpacing(*image, spacing[0], spacing[1], d == 3 ? spacing[2] : 0.0);
    working.ClearPoints();
    return image.release();
}

}  // namespace

TELV::CImage* CTessellations::Voronoi(const CMarkedPointField& field, const TELV::CSize& size, enEdgeTreatment edge) {
    return Tessellate(EnKind::Voronoi, field, size, edge);
}

// A point can end up with no pixel at all. With two points one pixel apart and marks 0 and 5,
// without wrapping, the second has the smaller value everywhere, so label 0 does not occur in the
// image.
TELV::CImage* CTessellations::JohnsonMehl(const CMarkedPointField& field, const TELV::CSize& size,
                                          enEdgeTreatment edge) {
    return Tessellate(EnKind::JohnsonMehl, field, size, edge);
}

// The mark enters squared, so its sign has no effect: -3 and 3 give the same cell.
TELV::CImage* CTessellations::Laguerre(const CMarkedPointField& field, const TELV::CSize& size, enEdgeTreatment edge) {
    return Tessellate(EnKind::Laguerre, field, size, edge);
}

TELV::CImage* CTessellations::PoissonVoronoi(std::uint32_t nDim, const TELV::CSize& size, double intensity,
                                             CRandomGenerator* random, enEdgeTreatment edge) {
    constexpr char function[] = "Xelo::CTessellations::PoissonVoronoi";
    if (nDim != 2 && nDim != 3)
        throw XELO_EXCEPTION(function)(" CTessellation::PoissonVoronoi Function only implemented for dimension 2 or 3!");
    if (size.Dim() < nDim)
        throw XELO_EXCEPTION(function)(" CTessellation::PoissonVoronoi Dimension of size smaller than nDim!");
    if (intensity <= 0.0) throw XELO_EXCEPTION(function)(" CTessellation::PoissonVoronoi No positive density!");
    const std::int64_t n[3] = {size.x, size.y, size.z};
    TELV::CNumericVector<double> sides;
    // The sides are 4/3 of the image, which cancels the guard taken by plus sampling: 60 pixels
    // give a side of 80, a guard of 10 at each end and a spacing of (80 - 20) / 60 = 1. With
    // periodic edges there is no guard and the spacing becomes 4/3.
    for (std::uint32_t i = 0; i < nDim; ++i) sides.push_back(static_cast<double>(n[i]) * 4.0 / 3.0);
    std::unique_ptr<CMarkedPointField> points(CRandomPointFields::PoissonPointField(nDim, sides, intensity, random));
    if (!points) throw XELO_EXCEPTION(function)(" CTessellation::PoissonVoronoi No point field generated!");
    // A random draw may contain no points, in which case Voronoi throws its own message. The field
    // is only needed for this call and is freed on return or throw.
    return Voronoi(*points, size, edge);
}

}  // namespace Xelo
