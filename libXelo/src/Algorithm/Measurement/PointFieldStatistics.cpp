#include "Xelo/Algorithm/Measurement/PointFieldStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Xelo/Algorithm/Measurement/PointFieldNeighbours.h"
#include "Xelo/Algorithm/Measurement/SetCovariance.h"
#include "Xelo/Algorithm/Modelling/CheckedAccess.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {

namespace {
constexpr double c_dPi = 3.141592653589793;
}

double CPointFieldStatistics::Intensity(const CMarkedPointField& field) {
    return static_cast<double>(field.NumberPoints()) / field.Window().VolumeCuboid();
}

double CPointFieldStatistics::VolBall(long d) {
    if (d < 1)
        throw XELO_EXCEPTION("Xelo::CPointFieldStatistics::VolBall")("CPointFieldStatistics::VolBall No positive dimension!");
    double omega = (d % 2 == 1) ? 2.0 : c_dPi;
    for (long k = (d % 2 == 1) ? 3 : 4; k <= d; k += 2) omega = omega * 2.0 * c_dPi / static_cast<double>(k);
    return omega;
}

double CPointFieldStatistics::Epanechnikov(double x, double h) {
    if (h <= 0.0)
        throw XELO_EXCEPTION("Xelo::CPointFieldStatistics::Epanechnikov")(
            "CPointFieldStatistics::Epanechnikov Kernel width not positive!");
    if (h - std::fabs(x) > 0.0) return 0.75 / h * (1.0 - x * x / (h * h));
    return 0.0;
}

double CPointFieldStatistics::EuclideanDistance(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const double diff = a[k] - Impl::At(b, k);
        sum += diff * diff;
    }
    return std::sqrt(sum);
}

long CPointFieldStatistics::SearchPartition(const std::vector<double>& v, double x) {
    long lo = -1, hi = static_cast<long>(v.size());
    while (lo + 1 < hi) {
        const long mid = (lo + hi) >> 1;
        if (x < v[static_cast<std::size_t>(mid)])
            hi = mid;
        else
            lo = mid;
    }
    if (x == Impl::At(v, 0)) return -1;
    if (x == v.back()) return static_cast<long>(v.size()) - 1;
    return lo;
}

TELV::CNumericMatrix<double>* CPointFieldStatistics::RadiusMatrix(double rmax, double step) {
    const auto rows = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::ceil(rmax / step) + 1.0));
    auto matrix = std::make_unique<TELV::CNumericMatrix<double>>();
    matrix->Resize(rows, 2);
    double r = 0.0;
    for (std::uint32_t i = 0; i < rows; ++i) {
        (*matrix)[i][0] = r;
        r += step;
    }
    return matrix.release();
}

std::vector<CPointFieldStatistics::TPair> CPointFieldStatistics::PairList(const CMarkedPointField& field, int edge,
                                                                          const char* function, double reach) {
    const std::uint32_t n = field.NumberPoints();
    const std::string name = std::string("Xelo::CPointFieldStatistics::") + function;
    // n(n-1)/2 must fit the signed 32-bit pair count.
    if (n > c_nMaxPairPoints)
        throw XELO_EXCEPTION(name)("CPointFieldStatistics::%s Too many points for the list of point pairs (at most %u)!",
                                   function, static_cast<unsigned>(c_nMaxPairPoints));
    const CObservationWindow& window = field.Window();
    const unsigned long d = window.Dimension();
    const bool isotropic = edge == 1;
    if (isotropic && d != 2 && d != 3)
        throw XELO_EXCEPTION(name)("CPointFieldStatistics::%s Rotation edge correction only implemented for dimensions 2 and 3!",
                                   function);
    std::vector<const CMarkedPoint*> points;
    points.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) points.push_back(field.PointAt(i));
    std::vector<TPair> pairs;
    if (!(reach < std::numeric_limits<double>::infinity()))
        pairs.reserve(static_cast<std::size_t>(n) * (n > 0 ? n - 1 : 0) / 2);
    // The window's edge lengths for the coordinates of the points (the window
    // refuses a coordinate it does not have).
    std::vector<double> side;
    if (!isotropic && n > 1)
        for (std::size_t k = 0; k < points[0]->size(); ++k) side.push_back(window.Size(static_cast<unsigned long>(k)));
    const auto distance = [](const CMarkedPoint& p, const CMarkedPoint& q) { return EuclideanDistance(p, q); };
    Impl::ForPairsWithin(points, reach, distance, [&](std::uint32_t i, std::uint32_t j, double dist) {
        const CMarkedPoint& p = *points[i];
        const CMarkedPoint& q = *points[j];
        double weight;
        if (isotropic) {
            weight = d == 2 ? CSetCovariance::CovRectangle(window.Size(0), window.Size(1), dist)
                            : CSetCovariance::CovCuboid(window.Size(), dist);
        } else {
            weight = 1.0;
            for (std::size_t k = 0; k < p.size(); ++k)
                weight *= (k < side.size() ? side[k] : window.Size(static_cast<unsigned long>(k))) - std::fabs(p[k] - q[k]);
        }
        pairs.push_back({dist, weight});
    }, [&](std::size_t most) { pairs.reserve(most); });
    SortPairs(pairs);
    return pairs;
}

void CPointFieldStatistics::SortPairs(std::vector<TPair>& pairs) {
    const auto order = [](const TPair& a, const TPair& b) {
        return a.m_dDistance < b.m_dDistance || (a.m_dDistance == b.m_dDistance && a.m_dWeight < b.m_dWeight);
    };
    // Many pairs with finite distances: first into buckets of equal width of
    // distance (one pass; a bucket's distances all lie below the next one's),
    // then each bucket, small enough for the caches, on its own.
    double largest = 0.0;
    bool finite = pairs.size() > 65536;
    for (const TPair& p : pairs) {
        finite = finite && p.m_dDistance >= 0.0 && p.m_dDistance <= 1.7976931348623157e308;
        largest = std::max(largest, p.m_dDistance);
    }
    if (!finite || !(largest > 0.0)) {
        std::sort(pairs.begin(), pairs.end(), order);
        return;
    }
    const std::size_t buckets = pairs.size() / 2048;
    const double scale = double(buckets) / largest;
    const auto bucket = [&](const TPair& p) {
        return std::min<std::size_t>(static_cast<std::size_t>(p.m_dDistance * scale), buckets - 1);
    };
    std::vector<std::size_t> start(buckets + 1, 0);
    for (const TPair& p : pairs) ++start[bucket(p) + 1];
    for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    std::vector<TPair> sorted(pairs.size());
    {
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (const TPair& p : pairs) sorted[fill[bucket(p)]++] = p;
    }
    for (std::size_t b = 0; b < buckets; ++b)
        std::sort(sorted.begin() + std::ptrdiff_t(start[b]), sorted.begin() + std::ptrdiff_t(start[b + 1]), order);
    pairs.swap(sorted);
}

double CPointFieldStatistics::Reach(const TELV::CNumericMatrix<double>& radii, double extra) {
    // (A radius that is not a number finds its place past every pair.)
    double largest = 0.0;
    for (std::uint32_t row = 0; row < radii.Rows(); ++row) {
        if (std::isnan(radii[row][0])) return std::numeric_limits<double>::infinity();
        largest = std::max(largest, radii[row][0]);
    }
    const double reach = (largest + std::max(extra, 0.0)) * (1.0 + 1e-12);
    return std::isfinite(reach) && !std::isnan(extra) ? reach : std::numeric_limits<double>::infinity();
}

}  // namespace Xelo
