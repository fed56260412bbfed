// Object features: the calculator and the entry points (see the header).
#include "Xelo/Algorithm/Measurement/ObjectFeatures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Algorithm/Measurement/FieldFeaturesImplementation.h"
#include "Xelo/Algorithm/Measurement/ObjectFeaturesImplementation.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/RunSteps.h"

namespace Xelo {

// Shared by all calculators and read anew for each object in both measurements, so changing it
// during a run would mix two settings in one result.
bool CObjectFeaturesCalculator::s_bStandardRotationAverageWithRespectToOctaederGroup = false;

namespace {

// Lower limit for usable values: a spacing at or below it is replaced by 1, and a 2-D projection
// at or below it counts as empty.
constexpr double c_dEps = 2.220446049250313e-16;
constexpr double c_dPi = 3.141592653589793;
const char* const c_szConstructor = "Xelo::CObjectFeaturesCalculator::CObjectFeaturesCalculator";
const char* const c_szCalculate = "Xelo::CObjectFeaturesCalculator::Calculate";

// The statistics fields of the records, in order.
constexpr int c_nFields3d = 26;
// Maps a running index to a field so that CSummary can loop over a record. Indices 11 to 23 fall
// through to the 13 diameters, so 11 is adDiameters[0] and 23 is adDiameters[12]; an index outside
// 0 to 25 would leave the array. A new statistics field needs a case here, a shifted diameter
// range if it comes earlier, and a larger c_nFields3d.
double& Field(StObjectFeaturesData3d& r, int i) {
    switch (i) {
        case 0: return r.dVolume;
        case 1: return r.dSurfaceArea;
        case 2: return r.dIntegralOfMeanCurvature;
        case 3: return r.dEulerNumber;
        case 4: return r.dIntegralOfTotalCurvature;
        case 5: return r.dShapeFactor1;
        case 6: return r.dShapeFactor2;
        case 7: return r.dShapeFactor3;
        case 8: return r.dDiameterOfBall;
        case 9: return r.dVolumeConvexHull;
        case 10: return r.dSurfaceAreaConvexHull;
        case 24: return r.dDiametersMean;
        case 25: return r.dDiametersStdDev;
        default: return r.adDiameters[i - 11];
    }
}
constexpr int c_nFields2d = 16;
// Same scheme with eight diameters: index 6 is adDiameters[0] and index 13 is adDiameters[7].
double& Field(StObjectFeaturesData2d& r, int i) {
    switch (i) {
        case 0: return r.dArea;
        case 1: return r.dBoundaryLength;
        case 2: return r.dEulerNumber;
        case 3: return r.dIntegralOfCurvature;
        case 4: return r.dMeanChordLength;
        case 5: return r.dDiameterOfCircle;
        case 14: return r.dDiametersMean;
        case 15: return r.dDiametersStdDev;
        default: return r.adDiameters[i - 6];
    }
}
// The pointer is never read; its type alone picks the field count for the record at hand.
constexpr int Fields(const StObjectFeaturesData3d*) { return c_nFields3d; }
constexpr int Fields(const StObjectFeaturesData2d*) { return c_nFields2d; }
void CopyDirections(const StObjectFeaturesData3d& from, StObjectFeaturesData3d& to) {
    // 39 is 13 directions of three components, copied as one run because the rows of the array lie
    // directly behind each other.
    std::copy(&from.aDirections[0][0], &from.aDirections[0][0] + 39, &to.aDirections[0][0]);
}
void CopyDirections(const StObjectFeaturesData2d& from, StObjectFeaturesData2d& to) {
    std::copy(from.adAngles, from.adAngles + 8, to.adAngles);
}

// Mean and deviation of every statistics field over the added objects.
template <class Record>
class CSummary {
public:
    // Reads the record as it stands, so it has to be complete and rescaled before it is added.
    void Add(Record& r) {
        for (int i = 0; i < Fields(&r); ++i) m_Sums[static_cast<std::size_t>(i)].Add(Field(r, i));
    }
    // Finishes the sums into summary records 0 and 1 (directions or angles
    // from the last measured object) and assigns all four to the block.
    void Finish(const Record* last, Record (&block)[4]) {
        Record summary[4];
        for (int i = 0; i < Fields(&summary[0]); ++i) {
            // Works on a copy, so the running sums stay open: the measurements call Finish for the
            // foreground, add the background and call Finish again.
            StStatisticsAccumulator a = m_Sums[static_cast<std::size_t>(i)];
            a.Finish();
            Field(summary[0], i) = a.mean;
            Field(summary[1], i) = a.deviation;
        }
        // Null when no label above 0 was measured; the directions then keep the values of a new
        // record.
        if (last) {
            CopyDirections(*last, summary[0]);
            CopyDirections(*last, summary[1]);
        }
        for (int i = 0; i < 4; ++i) block[i] = summary[i];
    }

private:
    // Sized for the larger 3-D record; a 2-D summary uses the first 16.
    StStatisticsAccumulator m_Sums[c_nFields3d];
};

// Widened to 64 bits so that a label can be compared before it is narrowed to the pixel type; an
// 8-bit unsigned type gives 255.
template <class T>
constexpr std::uint64_t Largest() {
    return std::numeric_limits<T>::max();
}

}  // namespace

// Keeps addresses of the image's pixels and type instead of copies, so the image must stay alive
// and its pixel buffer in place as long as the calculator is used.
CObjectFeaturesCalculator::CObjectFeaturesCalculator(const TELV::CImage& image, bool statistics, bool background,
                                                     std::int32_t neighborhoodId)
    : m_pData(image.Access().Ptr()),
      m_nNeighborhoodId(neighborhoodId),
      m_bStatistics(statistics),
      m_bBackground(background),
      m_pType(&image.Type()) {
    const auto dim = static_cast<std::int32_t>(image.Size().Dim());
    const TELV::IImage::CType& type = image.Type();
    if (!(type == TELV::IMAGE_BINARY_FG) && !(type == TELV::IMAGE_GREY_8) && !(type == TELV::IMAGE_GREY_16) &&
        !(type == TELV::IMAGE_GREY_32))
        throw XELO_EXCEPTION(c_szConstructor)("Wrong image type '%s' (whether mono nor gray 8/16/32 bit integer).",
                                              type.ToString() ? type.ToString() : "");
    if (dim != 2 && dim != 3)
        throw XELO_EXCEPTION(c_szConstructor)("Wrong image dimension '")(dim)("' (only 2d and 3d supported)");
    if (neighborhoodId != 3)
        throw XELO_EXCEPTION(c_szConstructor)(dim == 3 ? "Only neighborhood N14_1 is supported (for now)."
                                                       : "Only neighborhood N6_1 is supported (for now).");
    m_nDimension = dim;
    double s[3] = {1, 1, 1};
    // An axis whose spacing is zero, negative, infinite or not a number counts as 1, since the
    // spacings are divisors later on: (0.5, 0, NaN) becomes (0.5, 1, 1).
    if (TELV::CZarnHeaderTools::GetSpacing(image, s[0], s[1], s[2]))
        for (int i = 0; i < dim; ++i) m_dSpacing[i] = std::isfinite(s[i]) && s[i] > c_dEps ? s[i] : 1.0;
    // The boxes of the labeling data include this offset, so it is subtracted again before pixels
    // are addressed. A 2-D image gets 0 for z whatever its header holds.
    std::uint32_t o[3] = {0, 0, 0};
    if (TELV::CZarnHeaderTools::GetOffset(image, o[0], o[1], o[2]))
        for (int i = 0; i < 3; ++i) m_nOffset[i] = i < dim ? o[i] : 0;
    const TELV::CSize& size = image.Size();
    for (int i = 0; i < dim; ++i)
        if (size[i] < 2) {
            // The first and last characters of the size text are dropped because the message
            // brings its own parentheses.
            const std::string text = size.ToString();
            throw XELO_EXCEPTION(c_szConstructor)("image is degenerated - size is (%s).",
                                                  text.substr(1, text.size() - 2).c_str());
        }
    for (int i = 0; i < dim; ++i) {
        m_nSize[i] = static_cast<std::uint64_t>(size[i]);
        m_nStride[i] = image.Stride()[i];
    }
}

namespace {
// The labels that are measured: those with pixels (the background on request).
std::int64_t ObjectCount(const StLabelingData& labels, bool background) {
    // Adds 1 for each label with pixels: pixel counts 50, 3, 0, 7 for labels 0 to 3 give 2, or 3
    // with the background.
    std::int64_t n = 0;
    for (std::uint64_t l = background ? 0 : 1; l <= labels.uMaxLabel; ++l) n += labels.vNoOfPixels[l] != 0;
    return n;
}
// The planes the two pixel passes of the 3-D measurement visit: z size + 1
// planes of cells and z size slices of bounds per measured object.
std::int64_t SlicesOfPasses(const StLabelingData& labels, bool background) {
    std::int64_t n = 0;
    // Skips the same labels as the measuring loop, so that the total fits the steps taken. A box 4
    // slices deep adds 5 + 4 = 9.
    for (std::uint64_t l = background ? 0 : 1; l <= labels.uMaxLabel; ++l)
        if (labels.vNoOfPixels[l] != 0) n += 2 * static_cast<std::int64_t>(labels.vBoxSizeZ[l]) + 1;
    return n;
}
}  // namespace

bool CObjectFeaturesCalculator::UseStatistics(const StLabelingData& labels) const {
    // The highest label must be at least 2 and the label count at least 3, so an image whose only
    // object has label 1 gets no summary even when statistics were requested.
    return m_bStatistics && labels.uNoOfLabels > 2 && labels.uMaxLabel > 1;
}

// Labeling data read back from attributes are not those of an extraction:
// every box that will be measured must lie inside the image and every label
// must be a value of the pixel type, or the walks would leave the image.
void CObjectFeaturesCalculator::CheckLabels(const StLabelingData& labels, std::uint64_t largestValue) const {
    if (labels.uDim != static_cast<std::uint32_t>(m_nDimension))
        throw XELO_EXCEPTION(c_szCalculate)("labeling data of dimension ")(labels.uDim)(" do not belong to a ")(
            m_nDimension)("d image.");
    // Must hold before anything is indexed by label: the loops here and in the counting helpers
    // run up to and including uMaxLabel without checking further.
    const std::uint64_t count = labels.vNoOfPixels.size();
    if (labels.uMaxLabel >= count || labels.vBoxSizeX.size() != count || labels.vBoxSizeY.size() != count ||
        labels.vBoxSizeZ.size() != count || labels.vBoxOffsetX.size() != count || labels.vBoxOffsetY.size() != count ||
        labels.vBoxOffsetZ.size() != count || labels.vOnBorder.size() != count)
        throw XELO_EXCEPTION(c_szCalculate)("labeling data are inconsistent (maximum label ")(labels.uMaxLabel)(
            ", ")(static_cast<unsigned long long>(count))(" entries).");
    const std::vector<std::int64_t>* sizes[3] = {&labels.vBoxSizeX, &labels.vBoxSizeY, &labels.vBoxSizeZ};
    const std::vector<std::int64_t>* offsets[3] = {&labels.vBoxOffsetX, &labels.vBoxOffsetY, &labels.vBoxOffsetZ};
    for (std::uint64_t n = m_bBackground ? 0 : 1; n <= labels.uMaxLabel; ++n) {
        if (labels.vNoOfPixels[n] == 0) continue;
        // Narrowing would otherwise turn the label into a different one: 300 in an 8-bit image
        // would become 44 and measure that object instead.
        if (n > largestValue)
            throw XELO_EXCEPTION(c_szCalculate)("label ")(static_cast<unsigned long long>(n))(
                " cannot occur in an image of type '%s'.", m_pType->ToString() ? m_pType->ToString() : "");
        for (int a = 0; a < m_nDimension; ++a) {
            const std::int64_t first = (*offsets[a])[n] - static_cast<std::int64_t>(m_nOffset[a]);
            const std::int64_t size = (*sizes[a])[n];
            // The extent is reduced by first instead of adding first and size, so a huge size read
            // from attributes cannot overflow. With extent 100 and first 10, size 90 passes and 91
            // is refused.
            if (first < 0 || size < 1 || size > static_cast<std::int64_t>(m_nSize[a]) - first)
                throw XELO_EXCEPTION(c_szCalculate)("the box of label ")(static_cast<unsigned long long>(n))(
                    " lies outside the image (axis %c: offset ", "xyz"[a])((*offsets[a])[n])(", size ")(size)(
                    ", image offset ")(static_cast<unsigned long long>(m_nOffset[a]))(", extent ")(
                    static_cast<unsigned long long>(m_nSize[a]))(").");
        }
    }
}

void CObjectFeaturesCalculator::Calculate(const StLabelingData& labels, StAllObjectFeaturesData3d& result,
                                          TELV::IProgress* progress) const {
    const bool statistics = UseStatistics(labels);
    const TELV::IImage::CType& type = *m_pType;
    // Binary labels carry no grey-value statistics; any other type is read
    // as 32-bit labels.
    const bool binary = type == TELV::IMAGE_BINARY_FG;
    // The pixel type is known only at run time; the tag carries the matching C++ type, so that the
    // pixel loops are instantiated for it.
    TELV::DispatchPixelTypeOr<TELV::PixelTypes::Labels>(
        type,
        [&](auto tag) {
            this->template calculate3d<typename decltype(tag)::type>(labels, result, !binary && statistics, progress);
        },
        [&] { calculate3d<std::uint32_t>(labels, result, statistics, progress); });
    // Set after the measurement, so these two flags are not written when it ends with an exception
    // or a cancel.
    result.bStatistics = statistics;
    result.bWithBackground = m_bBackground;
}

void CObjectFeaturesCalculator::Calculate(const StLabelingData& labels, StAllObjectFeaturesData2d& result,
                                          TELV::IProgress* progress) const {
    const bool statistics = UseStatistics(labels);
    const TELV::IImage::CType& type = *m_pType;
    // Binary labels carry no grey-value statistics; any other type is read
    // as 32-bit labels.
    const bool binary = type == TELV::IMAGE_BINARY_FG;
    TELV::DispatchPixelTypeOr<TELV::PixelTypes::Labels>(
        type,
        [&](auto tag) {
            this->template calculate2d<typename decltype(tag)::type>(labels, result, !binary && statistics, progress);
        },
        [&] { calculate2d<std::uint32_t>(labels, result, statistics, progress); });
    result.bStatistics = statistics;
    result.bWithBackground = m_bBackground;
}

// Measures one label after the other in units relative to the mean spacing. The first pixel pass
// fills the histogram, from which the intrinsic volumes follow; the second finds the bounds, from
// which hull and diameters follow. Each record is then rescaled and, if it is not the background,
// added to the summary.
template <class T>
void CObjectFeaturesCalculator::calculate3d(const StLabelingData& labels, StAllObjectFeaturesData3d& result,
                                            bool statistics, TELV::IProgress* progress) const {
    // Comes before the result is touched, so refused labeling data leave the caller's result as it
    // was.
    CheckLabels(labels, Largest<T>());
    const double* s = m_dSpacing;
    // Dividing by the mean spacing keeps the numbers near 1; the factor comes back through Rescale
    // and the powers of m at the end. Spacing (1, 1, 4) gives m = 2, v = (0.5, 0.5, 2) and unit
    // volume 0.5, which times 8 is 4 again.
    const double m = (s[0] + s[1] + s[2]) / 3;
    const double v[3] = {s[0] / m, s[1] / m, s[2] / m};
    result.Resize(labels.uNoOfLabels, labels.uMaxLabel);
    result.stLabelingData = labels;
    result.uNoOfLabels = labels.uNoOfLabels;
    result.uMaxLabel = labels.uMaxLabel;
    result.uNoOfObjects = 0;
    result.uTotalVoxel = m_nSize[0] * m_nSize[1] * m_nSize[2];
    result.dUnitVolume = v[0] * v[1] * v[2];
    result.dTotalVolume = double(result.uTotalVoxel) * result.dUnitVolume;
    const std::vector<T> zeros(m_nSize[0] + 1, T(0)), ones(m_nSize[0] + 1, T(1));

    // What is the same for every object: the weights and directions of v,
    // the relative spacing r and the weights of the hull's r.
    double surfaceWeights[7], curvatureWeights[7], directions[39];
    CFieldFeaturesImplementation3d::directionWeights(v, surfaceWeights);
    CFieldFeaturesImplementation3d::normalWeights(v, curvatureWeights);
    CFieldFeaturesImplementation3d::directions(v, directions);
    // Hull and diameters are worked out in units of the smallest relative spacing, so the smallest
    // component of r is 1. For v = (0.5, 0.5, 2), h is 0.5 and r is (1, 1, 4). The fallback to 1
    // avoids a division by zero.
    const double h = std::min(v[0], std::min(v[1], v[2]));
    const double r[3] = {h > 0 ? v[0] / h : 1.0, h > 0 ? v[1] / h : 1.0, h > 0 ? v[2] / h : 1.0};
    const double hh = h > 0 ? h : 1.0;
    double hullWeights[7];
    CFieldFeaturesImplementation3d::directionWeights(r, hullWeights);
    // Lives outside the loop so that the memory taken for one hull can serve the next.
    std::vector<std::uint8_t> work;

    CSummary<StObjectFeaturesData3d> summary;
    // Points into a record owned by the result; it stays valid because each record has its own
    // allocation.
    const StObjectFeaturesData3d* last = nullptr;
    // A step per plane of an object's box in each of its two passes over the
    // pixels (the cells, the bounds), asked after each; per object when
    // those would be more steps than a bar counts.
    const std::int64_t planes = SlicesOfPasses(labels, m_bBackground);
    const bool perPlane = planes <= std::numeric_limits<int>::max();
    CRunSteps steps(progress, perPlane ? planes : ObjectCount(labels, m_bBackground), "Measuring objects ...",
                    "Xelo::CObjectFeaturesCalculator::Calculate");
    // Null switches off the steps inside the pixel passes. Steps are taken either there or once
    // per object below, not both, or the count would exceed the total.
    CRunSteps* const planeSteps = perPlane ? &steps : nullptr;
    for (std::uint64_t n = m_bBackground ? 0 : 1; n <= labels.uMaxLabel; ++n) {
        if (labels.vNoOfPixels[n] == 0) continue;
        if (!perPlane) steps.Step();
        // Records are stored under their label, not under a running number; a label without pixels
        // is passed over and gets no record.
        auto& slot = result.vpObjects[n];
        slot = std::make_unique<StObjectFeaturesData3d>();
        ++result.uNoOfObjects;
        StObjectFeaturesData3d& rec = *slot;
        rec.uLabel = n;
        const T label = static_cast<T>(n);
        StObjectBox box;
        // The box is relative to the image and half open: box offset 12, image offset 10 and size
        // 5 give x0 = 2 and x1 = 7, that is pixels 2 to 6.
        box.x0 = labels.vBoxOffsetX[n] - static_cast<std::int64_t>(m_nOffset[0]);
        box.y0 = labels.vBoxOffsetY[n] - static_cast<std::int64_t>(m_nOffset[1]);
        box.z0 = labels.vBoxOffsetZ[n] - static_cast<std::int64_t>(m_nOffset[2]);
        box.x1 = box.x0 + labels.vBoxSizeX[n];
        box.y1 = box.y0 + labels.vBoxSizeY[n];
        box.z1 = box.z0 + labels.vBoxSizeZ[n];
        CObjectFeaturesImplementation3d::objectHistogram<T>(box, m_pData, m_nStride, zeros.data(), ones.data(), label,
                                                            rec.auHistogram, planeSteps);
        // Gets no pixels, only the record, so the histogram must already be filled.
        CObjectFeaturesImplementation3d::intrinsicVolumes(v, m_nNeighborhoodId,
                                                          s_bStandardRotationAverageWithRespectToOctaederGroup,
                                                          surfaceWeights, curvatureWeights, rec);
        // Objects cut by the border get weight 0; the others are weighted by the inverse of the
        // chance that a box of their size fits inside the image. Extents of 100 and a box of 20 x
        // 50 x 50 give 1.25 * 2 * 2 = 5. The spacing cancels out. A box as long as the image would
        // divide by zero, so it relies on vOnBorder being set for it.
        if (labels.vOnBorder[n]) {
            rec.dWeightMilesLantuejoul = 0;
        } else {
            const double sizes[3] = {double(labels.vBoxSizeX[n]), double(labels.vBoxSizeY[n]),
                                     double(labels.vBoxSizeZ[n])};
            double w = 1;
            for (int a = 0; a < 3; ++a) w *= (double(m_nSize[a]) * v[a]) / ((double(m_nSize[a]) - sizes[a]) * v[a]);
            rec.dWeightMilesLantuejoul = w;
        }
        double bounds[20];
        // The cast cannot wrap, since CheckLabels has refused boxes that start before the image.
        const auto u = [](std::int64_t c) { return static_cast<std::uint64_t>(c); };
        CObjectFeaturesImplementation3d::getObjectBounds<T>(u(box.x0), u(box.x1), u(box.y0), u(box.y1), u(box.z0),
                                                            u(box.z1), m_pData, m_nStride, r, label, bounds,
                                                            planeSteps);
        double hullVolume = 0, hullSurface = 0;
        // Needs the bounds just found, as the diameters below do, and the same r with which they
        // were taken.
        CObjectFeaturesImplementation3d::convexHull(box, bounds, r, hullWeights, rec.auHistogramConvexHull, hullVolume,
                                                    hullSurface, work);
        // Back from units of h to those of v, by the third power for the volume and the second for
        // the surface. With h = 0.5 a hull volume of 32 becomes 4.
        rec.dVolumeConvexHull = hullVolume * hh * hh * hh;
        rec.dSurfaceAreaConvexHull = hullSurface * hh * hh;
        std::copy(directions, directions + 39, &rec.aDirections[0][0]);
        CObjectFeaturesImplementation3d::diameters(u(box.x0), u(box.x1), u(box.y0), u(box.y1), u(box.z0), u(box.z1),
                                                   bounds, r, rec.adDiameters);
        for (double& d : rec.adDiameters) d *= hh;
        double st[4];
        CFieldFeaturesImplementation::statistics(rec.adDiameters, rec.adDiameters + 13, st);
        rec.dDiametersMean = st[0];
        rec.dDiametersStdDev = st[1];
        rec.dDiametersMin = st[2];
        rec.dDiametersMax = st[3];
        // The middle of the bounding box, not the centre of mass, rounded down to a whole pixel
        // before scaling: x0 = 2, x1 = 7 and offset 10 give 4 + 10 = 14, times v[0].
        rec.dCenterX = double((u(box.x0) + u(box.x1)) / 2 + m_nOffset[0]) * v[0];
        rec.dCenterY = double((u(box.y0) + u(box.y1)) / 2 + m_nOffset[1]) * v[1];
        rec.dCenterZ = double((u(box.z0) + u(box.z1)) / 2 + m_nOffset[2]) * v[2];
        // Has to follow the last value set in units of v and precede the summary, or the sums
        // would mix scales.
        rec.Rescale(m);
        // The background is held back so that the first summary covers the objects alone; it is
        // added after that one has been written.
        if (statistics && n != 0) {
            summary.Add(rec);
            last = &rec;
        }
    }
    steps.Finish();
    result.dUnitVolume *= m * m * m;
    result.dTotalVolume *= m * m * m;
    if (statistics) {
        summary.Finish(last, result.astStatisticsWithoutBackground);
        // Record 0 exists only if label 0 was measured and has pixels, so both are tested before
        // it is dereferenced. Otherwise the two summaries are the same.
        if (m_bBackground && labels.vNoOfPixels[0] != 0) {
            summary.Add(*result.vpObjects[0]);
            summary.Finish(last, result.astStatisticsAll);
        } else {
            for (int i = 0; i < 4; ++i) result.astStatisticsAll[i] = result.astStatisticsWithoutBackground[i];
        }
    }
}

// Follows the course of the 3-D measurement, but takes the lengths from projections in eight
// directions, corrected by the fractal dimension of the outline, and needs neither hull nor
// bounds. Progress counts objects, not planes.
template <class T>
void CObjectFeaturesCalculator::calculate2d(const StLabelingData& labels, StAllObjectFeaturesData2d& result,
                                            bool statistics, TELV::IProgress* progress) const {
    CheckLabels(labels, Largest<T>());
    const double* s = m_dSpacing;
    const double m = (s[0] + s[1]) / 2;
    const double v[2] = {s[0] / m, s[1] / m};
    result.Resize(labels.uNoOfLabels, labels.uMaxLabel);
    result.stLabelingData = labels;
    result.uNoOfLabels = labels.uNoOfLabels;
    result.uMaxLabel = labels.uMaxLabel;
    result.uNoOfObjects = 0;
    result.uTotalPixel = m_nSize[0] * m_nSize[1];
    result.dUnitArea = v[0] * v[1];
    result.dTotalArea = double(result.uTotalPixel) * result.dUnitArea;
    const double a = std::atan2(v[0], v[1]);
    // For square pixels a is a quarter of pi, and the angles run from 0 to 315 degrees in steps of
    // 45.
    const double angles[8] = {0, a, c_dPi / 2, c_dPi - a, c_dPi, c_dPi + a, 3 * c_dPi / 2, 2 * c_dPi - a};
    const double diagonal = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    // Step lengths for the first four directions; the opposite four repeat them, hence the index k
    // % 4 below.
    const double lengths[4] = {v[0], diagonal, v[1], diagonal};
    const double mean = (v[0] + v[1]) / 2;

    CSummary<StObjectFeaturesData2d> summary;
    const StObjectFeaturesData2d* last = nullptr;
    CRunSteps steps(progress, ObjectCount(labels, m_bBackground), "Measuring objects ...",
                    "Xelo::CObjectFeaturesCalculator::Calculate");
    for (std::uint64_t n = m_bBackground ? 0 : 1; n <= labels.uMaxLabel; ++n) {
        if (labels.vNoOfPixels[n] == 0) continue;
        steps.Step();
        auto& slot = result.vpObjects[n];
        slot = std::make_unique<StObjectFeaturesData2d>();
        ++result.uNoOfObjects;
        StObjectFeaturesData2d& rec = *slot;
        rec.uLabel = n;
        const T label = static_cast<T>(n);
        const std::int64_t x0 = labels.vBoxOffsetX[n] - static_cast<std::int64_t>(m_nOffset[0]);
        const std::int64_t y0 = labels.vBoxOffsetY[n] - static_cast<std::int64_t>(m_nOffset[1]);
        const std::int64_t nxb = labels.vBoxSizeX[n], nyb = labels.vBoxSizeY[n];
        std::uint64_t hist[26] = {};
        CObjectFeaturesImplementation2d::objectHistogram<T>(x0, y0, nxb, nyb, m_pData, m_nStride, label, hist);
        rec.dArea = CFieldFeaturesImplementation2d::area(hist, v[0], v[1]);
        double p[8];
        CFieldFeaturesImplementation2d::projections(hist, v[0], v[1], p);
        const double dimension =
            CObjectFeaturesImplementation2d::boundaryFractalDimension<T>(x0, y0, nxb, nyb, m_pData, m_nStride, label);
        // Multiplies the projection by (step length / mean) to the power dimension - 1. An outline
        // of dimension 1 stays as it is; with square pixels and dimension 1.2 a diagonal
        // projection of 10 becomes about 10.7. The test keeps zero out of the logarithm. Boundary
        // length and diameters below use the corrected values.
        for (int k = 0; k < 8; ++k)
            p[k] = p[k] > c_dEps ? std::exp((dimension - 1) * std::log(lengths[k % 4] / mean) + std::log(p[k])) : 0.0;
        rec.dBoundaryLength = CFieldFeaturesImplementation2d::boundaryLength(p, v[0], v[1]);
        rec.dEulerNumber = CFieldFeaturesImplementation2d::eulerNumber(hist, m_nNeighborhoodId,
                                                                       s_bStandardRotationAverageWithRespectToOctaederGroup);
        // The total curvature of a closed outline is 2 pi times the Euler number: about 6.283 for
        // a disc and 0 for a ring with one hole.
        rec.dIntegralOfCurvature = 6.283185307179586 * rec.dEulerNumber;
        double chords = 0;
        for (int k = 0; k < 8; ++k) {
            // Area divided by projection is the mean chord length in that direction: area 12 and
            // projection 4 give 3. An empty projection gives 0 instead of a division by zero.
            rec.adDiameters[k] = p[k] > c_dEps ? rec.dArea / p[k] : 0.0;
            chords += rec.adDiameters[k];
        }
        rec.dMeanChordLength = chords * 0.125;
        std::copy(angles, angles + 8, rec.adAngles);
        double st[4];
        CFieldFeaturesImplementation::statistics(rec.adDiameters, rec.adDiameters + 8, st);
        rec.dDiametersMean = st[0];
        rec.dDiametersStdDev = st[1];
        rec.dDiametersMin = st[2];
        rec.dDiametersMax = st[3];
        rec.dCenterX = double(nxb / 2 + x0) * v[0];
        rec.dCenterY = double(nyb / 2 + y0) * v[1];
        // Diameter of the circle with the same area; an area of pi gives 2.
        rec.dDiameterOfCircle = std::sqrt(4 * rec.dArea / c_dPi);
        rec.Rescale(m);
        if (statistics && n != 0) {
            summary.Add(rec);
            last = &rec;
        }
    }
    steps.Finish();
    // The records were rescaled one by one; the image's own areas follow here with the square of
    // m.
    result.dUnitArea *= m * m;
    result.dTotalArea *= m * m;
    if (statistics) {
        // Written before the background is added; the sums stay open for the second summary.
        summary.Finish(last, result.astStatisticsWithoutBackground);
        if (m_bBackground && labels.vNoOfPixels[0] != 0) {
            summary.Add(*result.vpObjects[0]);
            summary.Finish(last, result.astStatisticsAll);
        } else {
            for (int i = 0; i < 4; ++i) result.astStatisticsAll[i] = result.astStatisticsWithoutBackground[i];
        }
    }
}

// ---- entry points ------------------------------------------------------------------------------

namespace {
// Put together at the first call, not at program start, so it does not depend on when the tag it
// uses is initialised.
const std::string& LabelingDataKey() {
    static const std::string key =
        TELV::CZarnHeaderTools::c_sTagFeatures.String() + "/" + CExtractorLabelData::KeyToLabelData();
    return key;
}
}  // namespace

void CObjectFeatures::Calculate(const TELV::CImage& image, TELV::CValueMap& map, bool statistics, bool background,
                                std::int32_t neighborhoodId, TELV::IProgress* progress) {
    const auto dim = static_cast<std::int32_t>(image.Size().Dim());
    if (dim != 2 && dim != 3)
        throw XELO_EXCEPTION("Xelo::CObjectFeatures::Calculate")("Wrong image dimension '")(dim)(
            "' (only 2d and 3d supported)");
    const TELV::CValue_Key key(LabelingDataKey());
    StLabelingData labels;
    // Labeling data stored with the image are preferred to a new extraction. They must belong to
    // the current pixels: the calculator checks dimension, table lengths, label range and boxes,
    // but does not notice labels that were changed inside their boxes.
    if (image.Attributes().HasEntry(key))
        labels.Set(*image.Attributes().Entry(key, true)->Map());
    else
        CExtractorLabelData::Extract(image, labels);
    const CObjectFeaturesCalculator calculator(image, statistics, background, neighborhoodId);
    // The record's value map, built straight into the new map.
    auto result = std::make_unique<TELV::CValueMap>();
    if (dim == 3) {
        StAllObjectFeaturesData3d all(labels.uNoOfLabels, labels.uMaxLabel);
        calculator.Calculate(labels, all, progress);
        all.Fill(*result);
    } else {
        StAllObjectFeaturesData2d all(labels.uNoOfLabels, labels.uMaxLabel);
        calculator.Calculate(labels, all, progress);
        all.Fill(*result);
    }
    // The map is touched only here, so an exception or a cancel before this point leaves earlier
    // features in place.
    map.SetEntry(TELV::CValue_Key(s_szTagObjectFeatures, true, true), result.release());
}

void CObjectFeatures::Calculate(TELV::CImage& image, bool statistics, bool background, std::int32_t neighborhoodId,
                                TELV::IProgress* progress) {
    TELV::CValueMap& attributes = image.Attributes();
    const TELV::CValue_Key features(TELV::CZarnHeaderTools::c_sTagFeatures.c_str(), true, true);
    // An existing map is kept along with its other entries. A new one is stored before the
    // measurement starts, so after a failure the image can be left with an empty features map.
    if (!attributes.HasEntry(features, typeid(TELV::CValueMap))) attributes.SetEntry(features, new TELV::CValueMap());
    Calculate(image, *attributes.Entry(features, true)->Map(), statistics, background, neighborhoodId, progress);
}

}  // namespace Xelo
