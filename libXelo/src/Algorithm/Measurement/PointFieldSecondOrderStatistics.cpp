// Second-order statistics of a point field: Ripley's K and Besag's L
// function, the pair correlation and the mark product correlation, all from
// the sorted list of point pairs with their edge-correction weights.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <typeinfo>

#include "Xelo/Algorithm/Measurement/PointFieldNeighbours.h"
#include "Xelo/Algorithm/Measurement/PointFieldStatistics.h"
#include "Xelo/Algorithm/Modelling/CheckedAccess.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Utils/CException.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueDouble.h"

#define XELO_STATISTICS_EXCEPTION(function) \
    ::Xelo::CException("libXelo/src/Algorithm/Measurement/PointFieldStatistics.cpp", (function), __LINE__)

namespace Xelo {

namespace {
using Matrix = TELV::CNumericMatrix<double>;
}

long CPointFieldStatistics::SearchPairs(const std::vector<TPair>& pairs, double r) {
    long lo = -1, hi = static_cast<long>(pairs.size());
    while (lo + 1 < hi) {
        const long mid = (lo + hi) >> 1;
        if (r < pairs[static_cast<std::size_t>(mid)].m_dDistance)
            hi = mid;
        else
            lo = mid;
    }
    if (pairs.empty()) Impl::ThrowSubscript();
    // A radius equal to the smallest distance counts nothing.
    if (r == pairs.front().m_dDistance) return -1;
    if (r == pairs.back().m_dDistance) return static_cast<long>(pairs.size()) - 1;
    return lo;
}

double CPointFieldStatistics::KernelSum(const std::vector<TPair>& pairs, double r, double h) {
    const long t = SearchPairs(pairs, r);
    const long P = static_cast<long>(pairs.size());
    double sum = 0.0;
    for (long u = t + 1; u < P; ++u) {
        const double x = pairs[static_cast<std::size_t>(u)].m_dDistance - r;
        if (x > h) break;
        sum += Epanechnikov(x, h) / pairs[static_cast<std::size_t>(u)].m_dWeight;
    }
    for (long u = t; u >= 0; --u) {
        const double x = pairs[static_cast<std::size_t>(u)].m_dDistance - r;
        if (x < -h) break;
        sum += Epanechnikov(x, h) / pairs[static_cast<std::size_t>(u)].m_dWeight;
    }
    return sum;
}

double CPointFieldStatistics::KernelFactor(const CMarkedPointField& field) {
    const double n = static_cast<double>(field.NumberPoints());
    const auto d = static_cast<long>(field.Dimension());
    const double P = n * (n - 1.0) / 2.0;
    const double volume = field.Window().VolumeCuboid();
    return volume * volume / (static_cast<double>(d) * P * VolBall(d));
}

Matrix* CPointFieldStatistics::KFunction(const CMarkedPointField& field, double rmax, double step, long edge) {
    if (!field.Simple())
        throw XELO_STATISTICS_EXCEPTION("Xelo::CPointFieldStatistics::KFunction")(
            "CPointFieldStatistics::KFunction This is not a simple point field!");
    std::unique_ptr<Matrix> result(RadiusMatrix(rmax, step));
    const std::uint32_t n = field.NumberPoints();
    if (n < 2) return result.release();
    const double volume = field.Window().VolumeCuboid();
    const double P = static_cast<double>(n) * static_cast<double>(n - 1) / 2.0;
    // Only the pairs up to the largest radius are ever counted: summed row by
    // row where the radii ascend, which gives the sums of the sorted list.
    std::vector<double> sums;
    double smallest = 0.0;
    if (RowSums(field, edge == 1 ? 1 : 0, "KFunction", *result, sums, smallest)) {
        for (std::uint32_t row = 0; row < result->Rows(); ++row) {
            // A radius equal to the smallest pair distance counts nothing.
            const double r = (*result)[row][0];
            (*result)[row][1] = r > smallest ? sums[row] * (volume * volume) / P : 0.0;
        }
        return result.release();
    }
    std::vector<TPair> pairs = PairList(field, edge == 1 ? 1 : 0, "KFunction", Reach(*result, 0.0));
    // The weights become the running sums of their inverses (a weight of 0
    // adds nothing), times |W|^2.
    double sum = 0.0;
    for (TPair& pair : pairs) {
        if (pair.m_dWeight != 0.0) sum += 1.0 / pair.m_dWeight;
        pair.m_dWeight = sum;
    }
    for (TPair& pair : pairs) pair.m_dWeight *= volume * volume;
    for (std::uint32_t row = 0; row < result->Rows(); ++row) {
        // Without a pair up to the largest radius every radius counts nothing.
        const long t = pairs.empty() ? -1 : SearchPairs(pairs, (*result)[row][0]);
        (*result)[row][1] = t != -1 ? pairs[static_cast<std::size_t>(t)].m_dWeight / P : 0.0;
    }
    return result.release();
}

Matrix* CPointFieldStatistics::LFunction(const CMarkedPointField& field, double rmax, double step, long edge) {
    if (!field.Simple())
        throw XELO_STATISTICS_EXCEPTION("Xelo::CPointFieldStatistics::LFunction")(
            "CPointFieldStatistics::LFunction This is not a simple point field!");
    std::unique_ptr<Matrix> result(KFunction(field, rmax, step, edge));
    const auto d = static_cast<long>(field.Dimension());
    for (std::uint32_t row = 0; row < result->Rows(); ++row)
        (*result)[row][1] = std::pow((*result)[row][1] / VolBall(d), 1.0 / static_cast<double>(d));
    return result.release();
}

Matrix* CPointFieldStatistics::Paircorrelation(const CMarkedPointField& field, double rmax, double step, double h,
                                               long edge) {
    if (!field.Simple())
        throw XELO_STATISTICS_EXCEPTION("Xelo::CPointFieldStatistics::Paircorrelation")(
            "CPointFieldStatistics::Paircorrelation This is not a simple point field!");
    const double kappa = KernelFactor(field);
    std::unique_ptr<Matrix> result(RadiusMatrix(rmax, step));
    // Without a pair no weight is asked for. The kernel reaches the pairs up
    // to h beyond the largest radius; a field of two points or more without
    // such a pair sums to 0 at every radius.
    const bool several = field.NumberPoints() >= 2;
    const std::vector<TPair> pairs =
        several ? PairList(field, edge == 1 ? 1 : 0, "Paircorrelation", Reach(*result, h)) : std::vector<TPair>();
    const double d = static_cast<double>(field.Dimension());
    for (std::uint32_t row = 0; row < result->Rows(); ++row) {
        const double r = (*result)[row][0];
        const double sum = r == 0.0 || (several && pairs.empty()) ? 0.0 : KernelSum(pairs, r, h);
        (*result)[row][1] = r != 0.0 ? kappa / std::pow(r, d - 1.0) * sum : 0.0;
    }
    return result.release();
}

Matrix* CPointFieldStatistics::MarkProductCorrelation(const CMarkedPointField& field, double rmax, double step,
                                                      double h) {
    constexpr char function[] = "Xelo::CPointFieldStatistics::MarkProductCorrelation";
    if (!field.Simple())
        throw XELO_STATISTICS_EXCEPTION(function)(
            "CPointFieldStatistics::MarkProductCorrelation This is not a simple point field!");
    const double kappa = KernelFactor(field);
    const std::uint32_t n = field.NumberPoints();
    std::vector<const CMarkedPoint*> points;
    std::vector<double> marks;
    for (std::uint32_t i = 0; i < n; ++i) {
        CMarkedPoint* p = field.PointAt(i);
        if (!p->Mark())
            throw XELO_STATISTICS_EXCEPTION(function)(
                "CPointFieldStatistics::MarkProductCorrelation Every point needs a mark!");
        points.push_back(p);
        marks.push_back(p->Mark()->Double());
    }
    double mean = 0.0;
    for (double m : marks) mean += m;
    mean /= static_cast<double>(n);
    std::cout << mean << std::endl;

    const CObservationWindow& window = field.Window();
    std::unique_ptr<Matrix> result(RadiusMatrix(rmax, step));
    // The pairs up to h beyond the largest radius, as the pair correlation's.
    std::vector<TPair> pairs;
    const auto distance = [](const CMarkedPoint& p, const CMarkedPoint& q) { return EuclideanDistance(p, q); };
    const double reach = Reach(*result, h);
    Impl::ForPairsWithin(
        points, reach, distance,
        [&](std::uint32_t i, std::uint32_t j, double dist) {
            const CMarkedPoint& p = *points[i];
            const CMarkedPoint& q = *points[j];
            double w = 1.0;
            for (std::size_t k = 0; k < p.size(); ++k)
                w *= window.Size(static_cast<unsigned long>(k)) - std::fabs(p[k] - q[k]);
            pairs.push_back({dist, w / marks[i] / marks[j]});
        },
        RoomForPairs(pairs, points, reach, PairMemory(), "MarkProductCorrelation"));
    SortPairs(pairs);
    const double d = static_cast<double>(field.Dimension());
    for (std::uint32_t row = 0; row < result->Rows(); ++row) {
        const double r = (*result)[row][0];
        const double sum = r == 0.0 || (n >= 2 && pairs.empty()) ? 0.0 : KernelSum(pairs, r, h);
        (*result)[row][1] = r != 0.0 ? kappa / std::pow(r, d - 1.0) * sum / mean / mean : 0.0;
    }
    return result.release();
}

}  // namespace Xelo
