// A statistic of a feature kept as its mean and standard deviation.
#pragma once

#include <cfloat>
#include <cmath>

namespace TELV {

template <class T>
struct CStatisticsTemplate {
    T mean;
    T stddev;
};

struct CStatistics {
    double mean;
    double stddev;

    CStatistics(double m = 0.0, double s = 0.0) : mean(m), stddev(s) {}
    CStatistics(const CStatistics&) = default;
    CStatistics& operator=(const CStatistics&) = default;
    CStatistics& operator=(const CStatisticsTemplate<double>& o) {
        mean = o.mean;
        stddev = o.stddev;
        return *this;
    }

    // Both members agree within DBL_EPSILON, an absolute tolerance; any NaN compares unequal.
    bool operator==(CStatistics o) const {
        return std::fabs(mean - o.mean) <= DBL_EPSILON && std::fabs(stddev - o.stddev) <= DBL_EPSILON;
    }
    bool operator!=(CStatistics o) const { return !(*this == o); }
};

}  // namespace TELV
