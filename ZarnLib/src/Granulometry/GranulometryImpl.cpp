/*
 * Turns a binary image into a float image of sphere diameters and counts its pixels per diameter.
 * The squared distances of the measured phase fill E, which the medial-axis filter may thin out to
 * fewer centres. The distinct values left in E drive DrawSpheres, which collects the positions of
 * a value or bin in one pass over E and has DrawSphereImpl raise the output pixels around them.
 * The count reads the finished output, so zeroing, drawing and counting must keep this order. A
 * cancellation is answered by a plain return before the result map is assigned.
 */
#include "ZarnGranulometry/GranulometryImpl.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <memory>
#include <utility>

#include "ZarnBase/EEdgeTreatment.h"
#include "ZarnBase/NeighborhoodTables.h"
#include "ZarnGranulometry/DiscreteDistanceTransformation.h"
#include "ZarnGranulometry/GranulometryVisitors.h"
#include "ZarnTransformation/EuclideanDistanceTransformation.h"
#include "ZarnTransformation/Morphology.h"
#include "ZarnTransformation/StructElement.h"
#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"

namespace TELV::Impl {

namespace {

const char* const c_szMain = "TELV::Impl::CGranulometryImpl::DoSphereGranulometryImpl";
const char* const c_szDraw = "TELV::Impl::CGranulometryImpl::DrawSphereImpl";
// The position records hold 16-bit coordinates.
constexpr std::int64_t c_nMaxExtent = 65536;

using FloatImage = std::unique_ptr<CImage>;

FloatImage NewImage(const IImage::CType& type, const CSize& size) { return std::make_unique<CImage>(type, size); }

// Spacing per pixel averaged over the axes the image has: 1, 1, 4 gives 2 in 3-D, while a 2-D
// image ignores z and gives 1. When no spacing can be read, all three are put back to 1, so
// distances then count in pixels.
double MeanSpacing(const IImage& image) {
    double x = 1.0, y = 1.0, z = 1.0;
    if (!CZarnHeaderTools::GetSpacing(image, x, y, z)) x = y = z = 1.0;
    return image.Size().Dim() == 2 ? (x + y) / 2.0 : (x + y + z) / 3.0;
}

// Runs before anything is allocated or written. The dimension is tested first because the later
// extent test looks at z for 3-D images only. An extent of exactly 65536 passes, since its last
// coordinate, 65535, still fits the 16-bit position records.
void CheckArguments(const IImage& in, const IImage& out, int edge) {
    const std::uint64_t dim = in.Size().Dim();
    if (dim != 2 && dim != 3)
        throw CException(TELV_EXLOC0(c_szMain),
                         CString("Invalid input image dimension '%1', 2 and 3d images supported only.")
                             .Arg(static_cast<std::int64_t>(dim), 0)
                             .c_str());
    if (!(out.Size() == in.Size()))
        throw CException(TELV_EXLOC0(c_szMain), CString("Output image size '%1' does not match input image size '%2'.")
                                                     .Arg(out.Size().ToString())
                                                     .Arg(in.Size().ToString())
                                                     .c_str());
    if (in.Type() != IMAGE_BINARY_FG)
        throw CException(TELV_EXLOC0(c_szMain),
                         CString("Invalid input image type '%1', only type 'IMAGE_BINARY' supported.")
                             .Arg(in.Type().ToString() ? in.Type().ToString() : "")
                             .c_str());
    if (out.Type() != IMAGE_GREY_F)
        throw CException(TELV_EXLOC0(c_szMain), CString("Invalid output image type '%1', must be 'IMAGE_GREY_F'.")
                                                     .Arg(out.Type().ToString() ? out.Type().ToString() : "")
                                                     .c_str());
    if (edge != 0 && edge != 2 && edge != 3 && edge != 5) {
        const char* name = EEdgeTreatment::IdToString(edge);
        throw CException(TELV_EXLOC0(c_szMain),
                         CString("Invalid edge treatmend '%1' ('%2'), supported are 'Embedded', 'Periodic' and "
                                 "'Reflective' only.")
                             .Arg(static_cast<std::int64_t>(edge), 0)
                             .Arg(name ? name : "")
                             .c_str());
    }
    const CSize& s = in.Size();
    if (s.x > c_nMaxExtent || s.y > c_nMaxExtent || (dim == 3 && s.z > c_nMaxExtent))
        throw CException(TELV_EXLOC0(c_szMain),
                         CString("Invalid input image size '%1', extents above 65536 are not supported.")
                             .Arg(s.ToString())
                             .c_str());
}

}  // namespace

float DiameterOf(float d) { return 2.0f * std::sqrt(d); }

// For d = 4 and a mean spacing of 0.5 the radius is 2 / 0.5 = 4 pixels. A finite quotient beyond
// the float range is clamped before the cast, because converting such a double to float is
// undefined; infinities and NaN skip both tests and go through the cast.
float RadiusOf(float d, double meanSpacing) {
    const double r = static_cast<double>(std::sqrt(d)) / meanSpacing;
    if (std::isfinite(r) && r > FLT_MAX) return FLT_MAX;
    if (std::isfinite(r) && r < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(r);
}

void CGranulometryImpl::DrawSphereImpl(IProgress& progress, IImage& out, std::int64_t cx, std::int64_t cy,
                                       std::int64_t cz, double radius, float value) {
    const CSize size = out.Size();
    const std::uint64_t dim = size.Dim();
    if (dim != 2 && dim != 3)
        throw CException(TELV_EXLOC0(c_szDraw),
                         CString("Invalid input image dimension '%1', 2 and 3d images supported only.")
                             .Arg(static_cast<std::int64_t>(dim), 0)
                             .c_str());
    // Lower corner of the box, rounded to the nearest pixel and clipped at 0: centre 10 and radius
    // 3 give 7.5, cut to 7. The cut acts as a floor only because values at or below 0 have already
    // been sent to 0.
    const auto low = [&](std::int64_t c) {
        const double v = static_cast<double>(c) - radius + 0.5;
        return v <= 0.0 ? std::int64_t(0) : static_cast<std::int64_t>(v);
    };
    // Upper corner, clipped to the last pixel: centre 10 and radius 3 give 13.5, cut to 13.
    // Comparing as double before the cast keeps huge radii out of the integer conversion.
    const auto high = [&](std::int64_t c, std::int64_t extent) {
        const double v = static_cast<double>(c) + radius + 0.5;
        return v >= static_cast<double>(extent - 1) ? extent - 1 : static_cast<std::int64_t>(v);
    };
    const std::int64_t x0 = low(cx), x1 = high(cx, size.x), y0 = low(cy), y1 = high(cy, size.y);
    const std::int64_t z0 = dim == 3 ? low(cz) : 0, z1 = dim == 3 ? high(cz, size.z) : 0;
    // The clipped box is empty when the centre lies far enough outside the image; returning here
    // avoids acquiring a region with reversed corners.
    if (x1 < x0 || y1 < y0 || z1 < z0) return;

    progress.Start(static_cast<int>(z1 - z0 + 1), "Drawing Sphere...");
    CAcquiredRegion access(out, dim == 3 ? CPos(x0, y0, z0) : CPos(x0, y0), dim == 3 ? CPos(x1, y1, z1) : CPos(x1, y1),
                           IImage::IAccess::MODE_READWRITE);
    unsigned char* base = access->Ptr();
    const CSize stride = access->Stride();
    // The sphere drawn is one pixel smaller than the radius: radius 3 gives t = 4, so offsets up
    // to 2 are reached along an axis. Below radius 1 the square grows again, but the box limits
    // the drawing: radius 0 gives t = 1, yet the box holds just the centre pixel.
    const double t = (radius - 1.0) * (radius - 1.0);
    for (std::int64_t z = z0; z <= z1; ++z) {
        const double dz = static_cast<double>(z - cz);
        for (std::int64_t y = y0; y <= y1; ++y) {
            const double dy = static_cast<double>(y - cy);
            // What the row and plane offsets leave for dx squared. With t = 4, dy = 1 and dz = 0
            // it is 3, so the reach is 1 and the row covers cx - 1 to cx + 1; a negative rest
            // means that the row misses the sphere.
            const double rest = t - (dy * dy + dz * dz);
            if (!(rest >= 0.0)) continue;
            // The offsets dx with dx^2 <= rest, exactly as the comparison q <= t would take them.
            double reach = std::floor(std::sqrt(rest));
            while ((reach + 1.0) * (reach + 1.0) <= rest) reach += 1.0;
            while (reach > 0.0 && reach * reach > rest) reach -= 1.0;
            // The cap of 1e18 keeps the conversion to 64 bits defined and the sum with cx from
            // overflowing; the box then cuts the span to pixels that were acquired.
            const std::int64_t from = std::max<std::int64_t>(x0, cx - static_cast<std::int64_t>(std::min(reach, 1e18)));
            const std::int64_t to = std::min<std::int64_t>(x1, cx + static_cast<std::int64_t>(std::min(reach, 1e18)));
            float* row = reinterpret_cast<float*>(base + (z - z0) * stride.z + (y - y0) * stride.y);
            for (std::int64_t x = from; x <= to; ++x) {
                float& pixel = *reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(row) + (x - x0) * stride.x);
                // Pixels are only ever raised, so overlapping spheres keep the largest diameter
                // whatever order they are drawn in.
                if (value > pixel) pixel = value;
            }
        }
        progress.Step(1, nullptr);
    }
    progress.Finish();
}

// Keeps a distance if it passes either of two tests. M holds the points whose chessboard distance
// D is not exceeded by a neighbour along an axis, C those where E equals the maximum of its 3-wide
// window, and the last step merges C into M. Both hold E's own value or 0 at a pixel, so merging
// cannot create a new distance.
void FilterMedialAxisPoints(const IImage& E, bool bOnForeground, const IImage& in, IImage& M) {
    const CSize size = in.Size();
    const bool threeD = size.Dim() == 3;
    auto D = NewImage(IMAGE_GREY_16, size);
    auto K = NewImage(IMAGE_GREY_16, size);
    auto L = NewImage(IMAGE_GREY_16, size);
    auto C = NewImage(IMAGE_GREY_F, size);
    {
        CDiscreteDistanceTransformation ddt;
        if (threeD) {
            CNeighborhood3dDiffN26 nb;
            ddt.DoTransform(*D, in, bOnForeground, nb, ddt.Progress());
        } else {
            CNeighborhood2dDiffN8 nb;
            ddt.DoTransform(*D, in, bOnForeground, nb, ddt.Progress());
        }
    }
    const auto dilate = [](IImage& out, const IImage& source, const CStructElement& element) {
        CMorphology morphology;
        morphology.Dilation(out, source, element, EEdgeTreatment::ReflectiveDoubledEdge,
                            CMorphology::PLACE_CENTER_FRONT);
    };
    const auto maxInto = [](IImage& target, const IImage& other) {
        visitors::COr<unsigned short, unsigned short> op;
        CPointOperations ops;
        VisitorHelper<0>::VisitImageData<unsigned short, const unsigned short>(target, other, op, ops.Progress());
    };
    // L collects the maximum of D over the three-pixel lines along each axis. K is scratch space:
    // its first result must be merged into L before the 3-D branch overwrites it with the z line.
    dilate(*K, *D, CStructElement3dLine(0, 3));
    dilate(*L, *D, CStructElement3dLine(1, 3));
    maxInto(*L, *K);
    if (threeD) {
        dilate(*K, *D, CStructElement3dLine(2, 3));
        maxInto(*L, *K);
    }
    {
        // The bounds span all finite floats, so the cast serves as a copy of E into M, which the
        // next step then thins out.
        visitors::CCast<float, float> cast;
        cast.m_lower = -FLT_MAX;
        cast.m_upper = FLT_MAX;
        CPointOperations ops;
        VisitorHelper<0>::VisitImageData<float, const float>(M, E, cast, ops.Progress());
    }
    {
        // D equals L just where no axis neighbour is larger. A row of distances 1 2 3 2 1 has the
        // line maxima 2 3 3 3 2, so only the middle pixel survives; on a plateau such as 1 2 2 1
        // both middle pixels stay.
        RemoveIfNotIsSameFromThird<unsigned short, float> keep;
        CPointOperations ops;
        IImage& d = *D;
        IImage& l = *L;
        VisitorHelper<0>::VisitImageData<unsigned short, unsigned short, float>(d, l, M, keep, ops.Progress());
    }
    dilate(*C, E, CStructElementCube(3));
    {
        // The exact float comparison works because the dilation picks one of E's values and does
        // no arithmetic on them. It clears C, not E, which is passed as const.
        RemoveIfNotIsSame<float> keep;
        CPointOperations ops;
        IImage& c = *C;
        VisitorHelper<0>::VisitImageData<const float, float>(E, c, keep, ops.Progress());
    }
    {
        visitors::COr<float, float> op;
        CPointOperations ops;
        const IImage& c = *C;
        VisitorHelper<0>::VisitImageData<float, const float>(M, c, op, ops.Progress());
    }
}

namespace {

// The walk of VisitorHelper<2> over a float image (raster order, x, y, z to
// the visitor, preprocess and postprocess around it), one slice (2-D: the
// image) at a time with a cancel question before each: false when cancelled.
template <class Visitor>
bool CollectBySlices(IProgress& progress, const IImage& image, Visitor& visitor) {
    const CSize size = image.Size();
    const bool threeD = size.Dim() == 3;
    const std::int64_t nz = threeD ? size.z : 1;
    // Clears what an earlier pass collected, which lets DrawSpheres reuse one visitor for all its
    // passes. A cancelled walk returns without postprocess and leaves a partial collection that
    // the caller must not draw.
    visitor.preprocess();
    for (std::int64_t z = 0; z < nz; ++z) {
        if (progress.IsCanceled()) return false;
        // The region lives for one turn of the loop, so a single slice is held at a time and is
        // released before the next cancel question.
        CAcquiredRegion access(image, threeD ? CPos(0, 0, z) : CPos(0, 0),
                               threeD ? CPos(size.x - 1, size.y - 1, z) : CPos(size.x - 1, size.y - 1),
                               IImage::IAccess::MODE_READ);
        const unsigned char* base = access->Ptr();
        const CSize stride = access->Stride();
        for (std::int64_t y = 0; y < size.y; ++y) {
            const unsigned char* row = base + y * stride.y;
            for (std::int64_t x = 0; x < size.x; ++x)
                visitor(*reinterpret_cast<const float*>(row + x * stride.x), x, y, z);
        }
    }
    visitor.postprocess();
    return true;
}

// Spheres are drawn in pieces of about this many pixels of their bounding
// boxes between two cancel questions.
constexpr double c_dSpherePixelsPerCheck = 1 << 22;

}  // namespace

bool CGranulometryImpl::DrawSpheres(IProgress& progress, IImage& E, IImage& out, const std::set<float>& S,
                                    double fStepWidth, double mean) {
    // The binned branch reads the last element of S, which an empty set does not have.
    if (S.empty()) return true;
    CollectPointsByGreyValue<float> collPts;
    // Written as a negation so that a NaN step width also ends up in exact mode.
    const bool exact = !(fStepWidth > 0.0);
    if (exact) {
        for (float d : S) {
            collPts.searchValue = d;
            // Each distinct distance costs a full walk over E, which is what the bins of the other
            // branch save.
            if (!CollectBySlices(progress, E, collPts)) return false;
            const float diameter = DiameterOf(d);
            const float radius = RadiusOf(d, mean);
            std::cout << "radius=" << radius << std::endl;
            // Estimated cost of one sphere, taken from its unclipped box: radius 9 in 3-D gives 20
            // cubed, 8000 pixels. The sum then passes 2^22 = 4194304 at the 525th sphere, and the
            // cancel question comes before that sphere is drawn.
            const double box = std::pow(2.0 * static_cast<double>(radius) + 2.0, E.Size().Dim() == 3 ? 3.0 : 2.0);
            double drawn = 0.0;
            for (const StPointU16& p : collPts.c) {
                if ((drawn += box) >= c_dSpherePixelsPerCheck) {
                    drawn = 0.0;
                    if (progress.IsCanceled()) return false;
                }
                DrawSphereImpl(progress, out, p.x, p.y, p.z, radius, diameter);
            }
            progress.Step(1, nullptr);
            if (progress.IsCanceled()) return false;
        }
    } else {
        // Bins (lower, upper] follow each other from 0 upward; the loop goes
        // on until a bin reaches the largest value, so that every value gets
        // its spheres.
        const float largest = *S.rbegin();
        CollectPointsByGreyValueBinned<float> binned;
        float lower = 0.0f;
        for (;;) {
            const double s = static_cast<double>(std::sqrt(lower));
            // Bins grow evenly in sqrt(d), not in d. With a step width of 0.5 and a mean spacing
            // of 1 the root advances by 1, which gives the bins (0, 1], (1, 4], (4, 9] and so on.
            const double widened = s + 2.0 * fStepWidth / mean;
            const double delta = widened * widened - static_cast<double>(lower);
            std::cout << "delta=" << delta << std::endl;
            float upper = static_cast<float>(static_cast<double>(lower) + delta);
            // A small delta can vanish in single precision: at 16777216 neighbouring floats are 2
            // apart, so adding 0.5 changes nothing. Without the step to the next float, lower
            // would stay where it is and the loop would not end.
            if (!(upper > lower)) upper = std::nextafter(lower, FLT_MAX);  // a bin is never empty of range
            binned.lowerValue = lower;
            binned.upperValue = upper;
            if (!CollectBySlices(progress, E, binned)) return false;
            std::cout << "d=" << lower << std::endl;
            std::cout << "d+fStepWidth=" << static_cast<double>(lower) + fStepWidth << std::endl;
            std::cout << "d=" << upper << std::endl;
            // Hands the positions over without copying them. The values stay behind in binned,
            // still in the same order, and the old vector that binned receives is cleared by the
            // next pass.
            std::swap(binned.c, collPts.c);
            std::cout << "collPts.searchValue=" << collPts.searchValue << std::endl;
            std::cout << "collPts.c.size()=" << static_cast<std::uint64_t>(collPts.c.size()) << std::endl;
            std::cout << "radius=" << RadiusOf(upper, mean) << std::endl;
            const double exponent = E.Size().Dim() == 3 ? 3.0 : 2.0;
            double drawn = 0.0;
            for (std::size_t i = 0; i < collPts.c.size(); ++i) {
                const float v = binned.values[i];
                const StPointU16& p = collPts.c[i];
                // The radius comes from the point's own distance, not from the bin's upper bound,
                // so binning changes the number of passes but not the size of a sphere.
                const float radius = RadiusOf(v, mean);
                if ((drawn += std::pow(2.0 * static_cast<double>(radius) + 2.0, exponent)) >= c_dSpherePixelsPerCheck) {
                    drawn = 0.0;
                    if (progress.IsCanceled()) return false;
                }
                DrawSphereImpl(progress, out, p.x, p.y, p.z, radius, DiameterOf(v));
            }
            progress.Step(1, nullptr);
            if (progress.IsCanceled()) return false;
            // The bin just drawn is the last one once it includes the largest value: with a
            // largest distance of 5 and the bins above, the loop ends after (4, 9].
            if (!(upper < largest)) break;
            lower = upper;
        }
    }

    return true;
}

void CGranulometryImpl::DoSphereGranulometryImpl(IProgress& progress, const IImage& in, IImage& out,
                                                 std::map<float, std::uint64_t>& result, double fStepWidth,
                                                 bool bMedialAxisFiltered, bool bOnForeground, int nEdgeTreatment) {
    CheckArguments(in, out, nEdgeTreatment);
    const double mean = MeanSpacing(in);
    if (progress.IsCanceled()) return;

    auto E = NewImage(IMAGE_GREY_F, in.Size());
    if (progress.IsCanceled()) return;
    {
        // The transform sees the run's cancel; its steps are not the run's.
        CEuclideanDistanceTransformation edt;
        edt.SetProgress(new CCancelOnlyProgress(&progress));
        edt.SquaredEdt(*E, in, nEdgeTreatment, bOnForeground);
    }
    if (progress.IsCanceled()) return;
    {
        // Drawing only raises pixels, so values already in the output would otherwise survive and
        // be counted. The transform comes first, which leaves the output untouched if the run is
        // cancelled during it.
        visitors::CInitializer<float> zero;
        zero.m_value = 0.0f;
        CPointOperations ops;
        VisitorHelper<0>::VisitImageData<float>(out, zero, ops.Progress());
    }
    if (progress.IsCanceled()) return;
    if (bMedialAxisFiltered) {
        auto M = NewImage(IMAGE_GREY_F, in.Size());
        FilterMedialAxisPoints(*E, bOnForeground, in, *M);
        // From here on the filtered image stands in for E; pixels that are no centres hold 0 and
        // are passed over by the collector. The swap has to precede the reference taken below,
        // which would otherwise refer to a destroyed image.
        E = std::move(M);
    }
    IImage& distances = *E;

    CollectNonZeroDistValues<float> collValues;
    {
        CPointOperations ops;
        VisitorHelper<0>::VisitImageData<float>(distances, collValues, ops.Progress());
    }
    if (progress.IsCanceled()) return;
    if (collValues.values.empty())
        throw CException("CGranulometry::DoSphereGranulometryImpl)",
                         "No distance values collected. Please choose annother edge treatment!", nullptr);
    const std::set<float>& S = collValues.values;

    progress.Start(static_cast<int>(S.size()), "Doing Sphere Granulometry...");
    // Must stay the same test as in DrawSpheres, so that the map is trimmed in exact mode only.
    const bool exact = !(fStepWidth > 0.0);
    if (!DrawSpheres(progress, distances, out, S, fStepWidth, mean)) return;

    CountValues<float> count;
    // With the diameters 0, 2, 2.83, 4 and 4.47 in the output, exact mode keeps just 4.47 in the
    // map. The maximum is taken after the trimming, so four or fewer diameters leave an empty map
    // and a maximum of 0, while the output image keeps all its values.
    count.dropSmallest = exact;
    {
        CPointOperations ops;
        VisitorHelper<0>::VisitImageData<float>(out, count, ops.Progress());
    }
    result = count.counts;
    // The input's attributes go in first, so that the value range and maximum distance set next
    // describe the output.
    CZarnHeaderTools::SetAttributes(out, in.Attributes());
    CValueVector range(new CValueDouble(0.0), new CValueDouble(static_cast<double>(count.maxValue)));
    CZarnHeaderTools::SetMetaInfo(out, CZarnHeaderTools::c_sMetaMinMax.c_str(), range);
    CZarnHeaderTools::SetMaxDistance(out, static_cast<double>(count.maxValue));
    progress.Finish();
}

}  // namespace TELV::Impl
