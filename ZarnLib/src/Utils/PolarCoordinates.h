// A direction on the unit sphere: polar angle theta from +z and azimuth phi
// in the x-y plane measured from +x towards +y. Angles in radians.
#pragma once

#include "ZarnBase/CTriple.h"

namespace TELV {

struct CPolarCoordinates {
    double theta;
    double phi;

    // Checked: both finite, 0 <= theta <= pi and 0 <= phi < 2 pi, otherwise
    // CException "Invalid Parameter! %1 or %2." / "Parameter not in valid range! %1 or %2.".
    CPolarCoordinates(double theta, double phi);
    // The direction of a Cartesian vector, unchecked: phi lies in (-pi, pi],
    // the zero vector gives NaN angles.
    CPolarCoordinates(double x, double y, double z);
    CPolarCoordinates(const CPolarCoordinates&) = default;
    CPolarCoordinates& operator=(const CPolarCoordinates&) = default;

    // The two directions differ by less than 1e-6 radians. The cosine of the
    // angle is clamped to [-1, 1] so that equal directions always compare equal.
    bool operator==(const CPolarCoordinates& other) const;

    // (cos phi sin theta, sin phi sin theta, cos theta)
    CTriple<double> ConvertToCartesianRepresentation() const;
    operator CTriple<double>() const { return ConvertToCartesianRepresentation(); }
};

}  // namespace TELV
