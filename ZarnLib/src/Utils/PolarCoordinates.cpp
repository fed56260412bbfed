/*
 * Converts between a pair of angles and a unit vector, and compares two directions by the angle
 * between them.
 */
#include "ZarnUtils/PolarCoordinates.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

CPolarCoordinates::CPolarCoordinates(double theta_, double phi_) : theta(theta_), phi(phi_) {
    // Tested first because NaN makes every comparison below false and would pass the range check.
    if (!std::isfinite(theta) || !std::isfinite(phi)) {
        throw CException(TELV_EXLOC0("TELV::CPolarCoordinates::CPolarCoordinates"),
                         CString("Invalid Parameter! %1 or %2.").Arg(theta, 0).Arg(phi, 0));
    }
    if (theta < 0.0 || phi < 0.0 || theta > std::numbers::pi || phi >= 2.0 * std::numbers::pi) {
        throw CException(TELV_EXLOC0("TELV::CPolarCoordinates::CPolarCoordinates"),
                         CString("Parameter not in valid range! %1 or %2.").Arg(theta, 0).Arg(phi, 0));
    }
}

CPolarCoordinates::CPolarCoordinates(double x, double y, double z) {
    const double r = std::sqrt(x * x + y * y + z * z);
    theta = std::acos(z / r);
    // The vector (0,-1,0) gives phi = -pi/2, which the checked constructor would refuse.
    phi = std::atan2(y / r, x / r);
}

bool CPolarCoordinates::operator==(const CPolarCoordinates& o) const {
    // This is the dot product of the two unit vectors, so phi has no effect at the poles and
    // values 2 pi apart still match. NaN angles equal nothing, not even themselves.
    const double d = std::cos(phi) * std::sin(theta) * std::sin(o.theta) * std::cos(o.phi) +
                     std::sin(phi) * std::sin(theta) * std::sin(o.theta) * std::sin(o.phi) +
                     std::cos(o.theta) * std::cos(theta);
    if (std::isnan(d)) return false;
    return std::acos(std::clamp(d, -1.0, 1.0)) < 1e-6;
}

CTriple<double> CPolarCoordinates::ConvertToCartesianRepresentation() const {
    return CTriple<double>(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
}

}  // namespace TELV
