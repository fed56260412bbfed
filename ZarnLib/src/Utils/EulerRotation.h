// A rotation of 3-D space held as its 3x3 matrix R = Z(psi) X(theta) Z(phi)
// (z-x-z Euler angles, each factor a change of coordinates). Angles in radians.
#pragma once

#include <string>

#include "ZarnBase/CTriple.h"
#include "ZarnNumeric/CMatrix.h"
#include "ZarnUtils/PolarCoordinates.h"

namespace TELV {

struct CEulerRotation {
    CMatrix<double> R;

    // The identity.
    CEulerRotation();
    // From the angles; all three must be finite (CException "Invalid Parameter! %1 or %2 or %3.").
    CEulerRotation(double phi, double theta, double psi);
    // The rotation whose direction vector is the given direction and that turns
    // by angle about it: the angles (angle, direction.theta, pi/2 - direction.phi).
    CEulerRotation(const CPolarCoordinates& direction, double angle);
    // A copy of a 3x3 orthogonal matrix; any other matrix throws
    // "Invalid CMatrix in CEulerRotation constructor.".
    explicit CEulerRotation(const CMatrix<double>& matrix);
    CEulerRotation(const CEulerRotation&) = default;
    CEulerRotation& operator=(const CEulerRotation&) = default;
    ~CEulerRotation() = default;

    CTriple<double> rotateVector(const CTriple<double>& v) const;      // R v
    CTriple<double> backRotateVector(const CTriple<double>& v) const;  // R^T v
    // Column 2 of R, the image of the z axis.
    CTriple<double> getDirectionVector() const;
    // (phi, theta, psi) in x, y, z: phi, psi in (-pi, pi], theta in [0, pi].
    CTriple<double> getEulerAngles() const;
    CMatrix<double> getRotationMatrix() const { return R; }
    CMatrix<double> getInverseRotationMatrix() const;
    // R R^T is the identity within 1e-10 per element (a reflection passes).
    bool IsValid() const;
    // The nine elements row by row, tab separated, default stream format.
    std::string ToString() const;
    // All nine elements agree within 1e-10.
    bool operator==(const CEulerRotation& other) const;
};

}  // namespace TELV
