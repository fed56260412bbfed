// Summary statistics of point fields in a box window. This class holds what
// they share: the intensity, the unit-ball volume, the Epanechnikov kernel,
// the search of a sorted list, the radius grid on which every function of r
// is tabulated and the list of all point pairs with their edge-correction
// weights.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Xelo/Algorithm/Measurement/NumericMatrix.h"

namespace Xelo {

class CMarkedPointField;

class CPointFieldStatistics {
public:
    // Most points whose unordered pairs a 32-bit signed count holds.
    static constexpr std::uint32_t c_nMaxPairPoints = 46341;

    // NumberPoints over the window's volume.
    static double Intensity(const CMarkedPointField& field);
    // Volume of the unit ball in d dimensions (d >= 1).
    static double VolBall(long d);

protected:
    // One unordered pair: its distance and edge-correction weight.
    struct TPair {
        double m_dDistance;
        double m_dWeight;
    };

    // 0.75 / h (1 - x^2 / h^2) inside (-h, h), else 0; h must be positive.
    static double Epanechnikov(double x, double h);
    static double EuclideanDistance(const std::vector<double>& a, const std::vector<double>& b);
    // The last position whose element is <= x (-1 when none), except that x
    // equal to the first element gives -1.
    static long SearchPartition(const std::vector<double>& v, double x);

    // ceil(rmax / step) + 1 rows of two columns: r in column 0 (0, step,
    // 2 step, ... by repeated addition), zeros in column 1.
    static TELV::CNumericMatrix<double>* RadiusMatrix(double rmax, double step);

    // All n(n-1)/2 pairs of the field's points, sorted by distance, weighted
    // by the window's isotropic set covariance (edge 1) or its set covariance
    // at the difference vector (any other edge). `function` names the
    // statistic in its messages ("KFunction", "Paircorrelation", ...). More
    // than c_nMaxPairPoints points are refused.
    static std::vector<TPair> PairList(const CMarkedPointField& field, int edge, const char* function);
};

}  // namespace Xelo
