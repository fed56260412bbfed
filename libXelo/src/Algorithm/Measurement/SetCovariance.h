// Isotropic set covariances of a rectangle, a ball and a box, and the
// distribution of the length of isotropic uniform random chords of a cube and
// of a box. The point-field statistics take their isotropic edge-correction
// weights from the window's set covariance.
#pragma once

#include <vector>

namespace Xelo {

class CSetCovariance {
public:
    // The mean over directions u of the area of K and K + r u, K the a x b rectangle.
    static double CovRectangle(double a, double b, double r);
    // The same volume for the ball of the diameter.
    static double CovSphere(double diameter, double r);
    // The same volume for the box of the three sides (any order); a negative
    // shift counts as its length.
    static double CovCuboid(const std::vector<double>& sides, double r);
};

class CChordLengthDistribution {
public:
    // Density and distribution function of the chord length of the unit cube.
    static double ChordLengthDensityCube(double l);
    static double ChordLengthDistributionCube(double l);
    // The same for the box of the three sides (any order).
    static double ChordLengthDensityCuboid(const std::vector<double>& sides, double l);
    static double ChordLengthDistributionCuboid(const std::vector<double>& sides, double l);

private:
    friend class CSetCovariance;
    // sqrt(l^2 - x^2) (2 l^2 + x^2) / 3 for 0 < x < l, else 0.
    static double fP(double l, double x);
};

}  // namespace Xelo
