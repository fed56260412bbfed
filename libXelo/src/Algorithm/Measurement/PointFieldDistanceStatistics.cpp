// Nearest-neighbour distances, the distance distributions F, G and J, the
// Poisson references and the table of pair distances of a point field.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "Xelo/Algorithm/Measurement/PointFieldNeighbours.h"
#include "Xelo/Algorithm/Measurement/PointFieldStatistics.h"
#include "Xelo/Algorithm/Modelling/CheckedAccess.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Transformation/EuclideanDistanceTransformation.h"
#include "Xelo/Io/MarkedPointFieldIO.h"
#include "Xelo/Utils/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

// Every statistic reports from the one source of the class.
#define XELO_STATISTICS_EXCEPTION(function) \
    ::Xelo::CException("libXelo/src/Algorithm/Measurement/PointFieldStatistics.cpp", (function), __LINE__)

namespace Xelo {

namespace {

using Matrix = TELV::CNumericMatrix<double>;
constexpr double c_dNaN = std::numeric_limits<double>::quiet_NaN();

// Flattens the field's cells into one list, so a point is addressed by a single position in the
// searches below. The pointers are borrowed from the field, which must outlive the list.
std::vector<const CMarkedPoint*> Entries(const CMarkedPointField& field) {
    std::vector<const CMarkedPoint*> points;
    points.reserve(field.Entries());
    for (const auto& cell : field.Points())
        for (const CMarkedPoint* p : cell) points.push_back(p);
    return points;
}

// r^d by repeated squaring over the bits of d.
double PowerBits(double r, long d) {
    double result = 1.0, base = r;
    // The exponent is unsigned so that the right shift reaches zero and ends the loop. For d = 3
    // the bits 1 and 1 multiply in r and then r^2; for d = 0 the loop is skipped and the result is
    // 1.
    for (unsigned long e = static_cast<unsigned long>(d); e; e >>= 1) {
        if (e & 1UL) result *= base;
        base *= base;
    }
    return result;
}

}  // namespace

// Returns null for fewer than two points, but an empty vector when points exist and none has a
// neighbour that qualifies; callers must tell the two apart and own the result. With k = 1 the
// value is the nearest other entry, since the point itself counts as neighbour 0.
std::vector<double>* CPointFieldStatistics::NearestNeighbourDistance(const CMarkedPointField& field, long k) {
    if (field.NumberPoints() < 2) return nullptr;
    const std::vector<const CMarkedPoint*> points = Entries(field);
    const CObservationWindow& window = field.Window();
    const unsigned long d = field.Dimension();
    auto result = std::make_unique<std::vector<double>>(field.NumberPoints(), 0.0);
    // A distance is kept when it is no farther than every window face: not
    // above the smallest face distance (none is kept when that is not a
    // number). The point itself, at 0, is kept first when any is.
    std::vector<double> cap(points.size());
    bool keepsAny = false;
    for (std::size_t b = 0; b < points.size(); ++b) {
        // The cap ends up negative for a point outside the window, which rejects even its own
        // distance of 0.
        double m = std::numeric_limits<double>::infinity();
        for (unsigned long j = 0; j < d; ++j) {
            const double lo = Impl::At(*points[b], j) - window.Min(j), hi = window.Max(j) - (*points[b])[j];
            // The test has to be explicit: std::min(m, NaN) returns m, so a face distance that is
            // not a number would otherwise vanish from the minimum.
            if (std::isnan(lo) || std::isnan(hi)) {
                m = c_dNaN;
                break;
            }
            m = std::min(m, std::min(lo, hi));
        }
        cap[b] = m;
        keepsAny = keepsAny || m >= 0.0;
    }
    // Handled before the cast to std::size_t below, where a negative k would turn into a huge
    // count. It is an error only if some point keeps at least its own distance; otherwise the
    // answer is empty for whatever k.
    if (k < 0) {
        if (keepsAny) Impl::ThrowSubscript();
        result->clear();
        return result.release();
    }
    // Values are packed in the order of the points, so a position in the result does not identify
    // a point once one has been dropped. In a 1-D window from 0 to 10 with points at 1 and 5 the
    // caps are 1 and 5; the distance 4 is kept only for the second point, and the result is {4}.
    std::size_t stored = 0;
    const auto distance = [](const CMarkedPoint& p, const CMarkedPoint& q) { return EuclideanDistance(p, q); };
    Impl::KthNearestWithin(
        points, static_cast<std::size_t>(k), distance, [&](std::size_t b) { return cap[b]; },
        [&](std::size_t, double value) { (*result)[stored++] = value; });
    result->resize(stored);
    return result.release();
}

// Window faces compete with the points as neighbours, so no entry is dropped and the value of
// entry e stays at position e. In a 1-D window from 0 to 10 with points at 1 and 5, k = 1 gives 1
// for the first point (its face) and 4 for the second (the other point).
std::vector<double>* CPointFieldStatistics::ExtendedNearestNeighbourDistance(const CMarkedPointField& field, long k) {
    if (field.NumberPoints() < 2) return nullptr;
    const std::vector<const CMarkedPoint*> points = Entries(field);
    const CObservationWindow& window = field.Window();
    const unsigned long d = field.Dimension();
    auto result = std::make_unique<std::vector<double>>(field.NumberPoints(), 0.0);
    // Per point the k-th smallest of its 2d face distances and of its
    // distances to every point, each entered as often as that point occurs.
    const long values = static_cast<long>(2 * d) + static_cast<long>(field.NumberPoints());
    // Valid k run from 0 to the number of values less one: ten points in 2-D give 4 + 10 = 14
    // values, so k may be at most 13. The check also keeps the cast of k below from wrapping.
    if (k < 0 || k >= values) Impl::ThrowSubscript();
    std::vector<double> faces(points.size() * 2 * d);
    for (std::size_t e = 0; e < points.size(); ++e)
        for (unsigned long j = 0; j < d; ++j) {
            // Each entry owns a block of 2d values, lower and upper face side by side per axis.
            // For d = 3, entry 1 fills positions 6 to 11, the block that the lambda passed to the
            // search reads back as e * 2 * d + f.
            faces[(e * d + j) * 2] = Impl::At(*points[e], j) - window.Min(j);
            faces[(e * d + j) * 2 + 1] = window.Max(j) - (*points[e])[j];
        }
    const auto distance = [](const CMarkedPoint& p, const CMarkedPoint& q) { return EuclideanDistance(p, q); };
    // The infinite limit switches off the window cap of NearestNeighbourDistance; edge effects
    // enter through the face distances instead.
    Impl::KthSmallestWithin(
        points, static_cast<std::size_t>(k), distance,
        [](std::size_t) { return std::numeric_limits<double>::infinity(); },
        [&](std::size_t e, double value) { (*result)[e] = value; },
        [&](std::size_t i) { return static_cast<std::size_t>(points[i]->Multiplicity()); },
        [&](std::size_t e, auto&& add) {
            for (std::size_t f = 0; f < 2 * d; ++f) add(faces[e * 2 * d + f]);
        });
    return result.release();
}

// Element i of the result is the weighted mean of the distances raised to i + 1, so the first
// element is the mean distance. Both a null and an empty answer of the search end in the
// exception, as there is nothing to average.
std::vector<double>* CPointFieldStatistics::MomentsNearestNeighbourDistance(const CMarkedPointField& field, long m,
                                                                            long k) {
    auto result = std::make_unique<std::vector<double>>(static_cast<std::size_t>(m), 0.0);
    std::unique_ptr<std::vector<double>> distances(NearestNeighbourDistance(field, k));
    if (!distances || distances->empty())
        throw XELO_STATISTICS_EXCEPTION("Xelo::CPointFieldStatistics::MomentsNearestNeighbourDistance")(
            "CPointFieldStatistics::MomentsNearestNeighbourDistance Error in NearestNeighbourDistance!");
    // Hanisch's weights: the inverse volume of the window eroded by the distance.
    std::vector<double> weights;
    // Distances 1 and 2 in a 10 x 10 window get the weights 1/64 and 1/36, which makes the first
    // moment (1/64 + 2/36) / (1/64 + 1/36) = 1.64 rather than the plain mean 1.5: long distances
    // are kept less often and so count more.
    for (double dist : *distances) {
        double w = 1.0;
        // A kept distance is no larger than the distance to either face of an axis, so twice its
        // value does not exceed Max(j) - Min(j).
        for (unsigned long j = 0; j < field.Dimension(); ++j) w /= field.Window().Size(j) - 2.0 * dist;
        weights.push_back(w);
    }
    for (long i = 0; i < m; ++i) {
        double sum = 0.0, total = 0.0;
        for (std::size_t t = 0; t < distances->size(); ++t) {
            sum += std::pow((*distances)[t], static_cast<double>(i + 1)) * weights[t];
            total += weights[t];
        }
        (*result)[static_cast<std::size_t>(i)] = sum / total;
    }
    return result.release();
}

// Estimates F on a pixel grid: the points are drawn into an image, a distance transformation gives
// each pixel its nearest point, and each radius r counts the pixels within r of a point. Only
// pixels at least r from the image border take part. Column 0 of the table is the radius, column 1
// the estimate; the caller owns it.
Matrix* CPointFieldStatistics::EmptySpaceFunction(const CMarkedPointField& field, double rmax, double step) {
    constexpr char function[] = "Xelo::CPointFieldStatistics::EmptySpaceFunction";
    if (!field.Simple())
        throw XELO_STATISTICS_EXCEPTION(function)("CPointFieldStatistics::EmptySpaceFunction This is not a simple point field!");
    const unsigned long d = field.Dimension();
    if (d != 2 && d != 3)
        throw XELO_STATISTICS_EXCEPTION(function)(
            "CPointFieldStatistics::EmptySpaceFunction Only implemented for dimensions 2 and 3!");
    // About 1000 pixels per point.
    const std::uint32_t pixels = 1000u * field.NumberPoints();
    // The root is truncated, so the grid holds slightly fewer pixels than asked for. 100 points
    // ask for 100000 pixels and get 316 x 316 in 2-D or 46 x 46 x 46 in 3-D.
    const auto g = static_cast<std::int64_t>(std::pow(static_cast<double>(pixels), 1.0 / static_cast<double>(d)));
    const TELV::CSize size = d == 3 ? TELV::CSize(g, g, g) : TELV::CSize(g, g);
    std::unique_ptr<TELV::CImage> points(CMarkedPointFieldIO::PointField2Image(field, size));
    TELV::CImage distances(TELV::IMAGE_GREY_F, size, TELV::CSize(0, 0, 0));
    double s[3] = {1.0, 1.0, 1.0};
    // The spacing turns pixel steps into the units of the radii, separately per axis; without it
    // the face distances below could not be compared with r.
    if (!TELV::CZarnHeaderTools::GetSpacing(*points, s[0], s[1], s[2]))
        throw XELO_STATISTICS_EXCEPTION(function)("Spacing of image missing!");
    TELV::CZarnHeaderTools::SetSpacing(distances, s[0], s[1], s[2]);
    CEuclideanDistanceTransformation::EuclideanDistanceTransformation(distances, *points, 0, false);
    // The point image is not read again, so its memory is released before the two per-pixel lists
    // are built.
    points.reset();

    // Per pixel the distance to the nearest image face (its ball of radius r
    // lies inside for r up to it) and the distance to the nearest point.
    const std::int64_t n[3] = {size.x, size.y, d == 3 ? size.z : 1};
    // The strides are applied to a byte pointer, so they count bytes, not pixels.
    const TELV::CSize& stride = distances.Stride();
    const unsigned char* base = distances.Buffer().Ptr();
    std::vector<double> face, nearest;
    face.reserve(static_cast<std::size_t>(n[0] * n[1] * n[2]));
    nearest.reserve(face.capacity());
    for (std::int64_t x = 0; x < n[0]; ++x)
        for (std::int64_t y = 0; y < n[1]; ++y)
            for (std::int64_t z = 0; z < n[2]; ++z) {
                const std::int64_t i[3] = {x, y, z};
                double m = std::numeric_limits<double>::infinity();
                for (unsigned long k = 0; k < d; ++k) {
                    // Counting i + 1 steps to the low face and n - i to the high one treats both
                    // sides alike: with n = 4, pixel 0 gets 1 and 4, pixel 3 gets 4 and 1. A
                    // border pixel is therefore one spacing away, not zero.
                    m = std::min(m, static_cast<double>(i[k] + 1) * s[k]);
                    m = std::min(m, static_cast<double>(n[k] - i[k]) * s[k]);
                }
                const float value =
                    *reinterpret_cast<const float*>(base + x * stride.x + y * stride.y + z * stride.z);
                face.push_back(m);
                // The transformation's values are taken as squared distances, hence the root
                // before they are compared with r.
                nearest.push_back(static_cast<double>(std::sqrt(value)));
            }
    std::unique_ptr<Matrix> result(RadiusMatrix(rmax, step));
    for (std::uint32_t row = 0; row < result->Rows(); ++row) {
        const double r = (*result)[row][0];
        // Both counts start afresh for each radius because the set of eligible pixels shrinks as r
        // grows. The estimate is thus not bound to rise from row to row, and it is NaN once no
        // pixel is left.
        std::uint64_t eligible = 0, hits = 0;
        for (std::size_t p = 0; p < face.size(); ++p)
            if (r <= face[p]) {
                ++eligible;
                if (nearest[p] <= r) ++hits;
            }
        (*result)[row][1] = eligible ? static_cast<double>(hits) / static_cast<double>(eligible) : c_dNaN;
    }
    return result.release();
}

// G is the share of kept nearest-neighbour distances up to each radius. Column 1 is NaN throughout
// when there are fewer than two points or no distance was kept.
Matrix* CPointFieldStatistics::NearestNeighbourDistribution(const CMarkedPointField& field, double rmax, double step) {
    if (!field.Simple())
        throw XELO_STATISTICS_EXCEPTION("Xelo::CPointFieldStatistics::NearestNeighbourDistribution")(
            "CPointFieldStatistics::NearestNeighbourDistribution This is not a simple point field!");
    std::unique_ptr<Matrix> result(RadiusMatrix(rmax, step));
    std::unique_ptr<std::vector<double>> distances(NearestNeighbourDistance(field, 1));
    if (distances) std::sort(distances->begin(), distances->end());
    for (std::uint32_t row = 0; row < result->Rows(); ++row) {
        double value = c_dNaN;
        if (distances && !distances->empty()) {
            // The position found is used as that of the last distance counted for this radius,
            // with -1 for none. With three distances, t = 1 gives 2/3.
            const long t = SearchPartition(*distances, (*result)[row][0]);
            value = t == -1 ? 0.0 : static_cast<double>(t + 1) / static_cast<double>(distances->size());
        }
        (*result)[row][1] = value;
    }
    return result.release();
}

// J is (1 - G) / (1 - F), row by row. Both tables must be built from the same rmax and step so
// that their rows match; the G table is overwritten and returned.
Matrix* CPointFieldStatistics::JFunction(const CMarkedPointField& field, double rmax, double step) {
    if (!field.Simple())
        throw XELO_STATISTICS_EXCEPTION("Xelo::CPointFieldStatistics::JFunction")(
            "CPointFieldStatistics::JFunction This is not a simple point field!");
    std::unique_ptr<Matrix> g(NearestNeighbourDistribution(field, rmax, step));
    std::unique_ptr<Matrix> f(EmptySpaceFunction(field, rmax, step));
    for (std::uint32_t row = 0; row < g->Rows(); ++row) {
        // The value -1 marks radii where the quotient is undefined. The comparison is also false
        // for a NaN, so rows without an eligible pixel in F get -1 too. G = 0.4 and F = 0.5 give
        // 0.6 / 0.5 = 1.2.
        const double F = (*f)[row][1];
        (*g)[row][1] = F < 1.0 ? (1.0 - (*g)[row][1]) / (1.0 - F) : -1.0;
    }
    return g.release();
}

Matrix* CPointFieldStatistics::KFunctionPoisson(long d, double rmax, double step) {
    std::unique_ptr<Matrix> result(RadiusMatrix(rmax, step));
    for (std::uint32_t row = 0; row < result->Rows(); ++row) {
        const double rd = PowerBits((*result)[row][0], d);
        (*result)[row][1] = VolBall(d) * rd;
    }
    return result.release();
}

// The chance that a ball of radius r holds at least one point of a Poisson field of intensity
// lambda. For d = 2, lambda = 0.01 and r = 5 the exponent is -0.785 and the value about 0.544; r =
// 0 gives 0.
Matrix* CPointFieldStatistics::EmptySpaceFunctionPoisson(long d, double lambda, double rmax, double step) {
    std::unique_ptr<Matrix> result(RadiusMatrix(rmax, step));
    for (std::uint32_t row = 0; row < result->Rows(); ++row) {
        const double rd = PowerBits((*result)[row][0], d);
        (*result)[row][1] = 1.0 - std::exp(-(VolBall(d) * lambda * rd));
    }
    return result.release();
}

Matrix* CPointFieldStatistics::NearestNeighbourDistributionPoisson(long d, double lambda, double rmax, double step) {
    // For a Poisson field F and G coincide.
    return EmptySpaceFunctionPoisson(d, lambda, rmax, step);
}

Matrix* CPointFieldStatistics::PairDistance(const CMarkedPointField& field) { return PairDistance(field, PairMemory()); }

Matrix* CPointFieldStatistics::PairDistance(const CMarkedPointField& field, std::uint64_t memory) {
    if (!field.Simple())
        throw XELO_STATISTICS_EXCEPTION("Xelo::CPointFieldStatistics::PairDistance")(
            "CPointFieldStatistics::PairDistance This is not a simple point field!");
    // n x n doubles, refused as the pair lists are when they pass the memory.
    const std::uint64_t n = field.Entries();
    constexpr const char* what = "the table of pair distances";
    // Checked before anything is allocated, as the table grows with the square of the points:
    // 10000 points need 10^8 entries, or 800 MB.
    CheckRoom("PairDistance", "points", what, "entries", n * n, sizeof(double), memory);
    const std::vector<const CMarkedPoint*> points = Entries(field);
    auto result = std::make_unique<Matrix>();
    try {
        result->Resize(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n));
    } catch (const std::bad_alloc&) {
        // The allocation can fail even within the given limit. The table is null from here on, so
        // the loop below relies on RefuseRoom not returning.
        result.reset();
        RefuseRoom("PairDistance", "points", what, "entries", n * n, memory);
    }
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t k = 0; k < n; ++k) (*result)[i][k] = EuclideanDistance(*points[i], *points[k]);
    return result.release();
}

}  // namespace Xelo
