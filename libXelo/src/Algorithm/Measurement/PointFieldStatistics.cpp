#include "Xelo/Algorithm/Measurement/PointFieldStatistics.h"

#include <algorithm>
#include <cmath>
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
                weight *= window.Size(static_cast<unsigned long>(k)) - std::fabs(p[k] - q[k]);
        }
        pairs.push_back({dist, weight});
    });
    SortPairs(pairs);
    return pairs;
}

void CPointFieldStatistics::SortPairs(std::vector<TPair>& pairs) {
    std::sort(pairs.begin(), pairs.end(), [](const TPair& a, const TPair& b) {
        return a.m_dDistance < b.m_dDistance || (a.m_dDistance == b.m_dDistance && a.m_dWeight < b.m_dWeight);
    });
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
