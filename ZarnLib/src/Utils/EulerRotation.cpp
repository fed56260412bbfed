/*
 * Builds a 3 x 3 rotation matrix from angles, from a direction or from a given matrix, and applies
 * it to vectors. The methods read only R, and the angles are recomputed from it on demand. The
 * inverse is taken as the transpose, which holds only while R is orthogonal; the constructors see
 * to that, but R is public and later changes to it are not checked.
 */
#include "ZarnUtils/EulerRotation.h"

#include <cmath>
#include <numbers>
#include <sstream>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

namespace {
constexpr const char* kCtor = "TELV::CEulerRotation::CEulerRotation";
}

// Only the diagonal is written, so the zeros elsewhere have to come from R(3, 3).
CEulerRotation::CEulerRotation() : R(3, 3) {
    for (std::size_t i = 0; i < 3; ++i) R(i, i) = 1.0;
}

// Writes out the product of the three factors. With phi = pi/2 and the other angles 0, R(0, 1) is
// 1 and R(1, 0) is -1, so (1, 0, 0) becomes (0, -1, 0): the axes turn, not the vector.
CEulerRotation::CEulerRotation(double phi, double theta, double psi) : R(3, 3) {
    if (!std::isfinite(phi) || !std::isfinite(theta) || !std::isfinite(psi)) {
        throw CException(TELV_EXLOC0(kCtor),
                         CString("Invalid Parameter! %1 or %2 or %3.").Arg(phi, 0).Arg(theta, 0).Arg(psi, 0));
    }
    const double sf = std::sin(phi), cf = std::cos(phi);
    const double st = std::sin(theta), ct = std::cos(theta);
    const double ss = std::sin(psi), cs = std::cos(psi);
    R(0, 0) = cs * cf - ss * ct * sf;
    R(0, 1) = ss * ct * cf + cs * sf;
    R(0, 2) = ss * st;
    R(1, 0) = -ss * cf - cs * ct * sf;
    R(1, 1) = cs * ct * cf - ss * sf;
    R(1, 2) = cs * st;
    R(2, 0) = st * sf;
    R(2, 1) = -st * cf;
    R(2, 2) = ct;
}

// Column 2 of R is (sin psi sin theta, cos psi sin theta, cos theta). Putting psi = pi/2 - phi
// swaps sine and cosine and makes it the usual Cartesian form of the direction.
CEulerRotation::CEulerRotation(const CPolarCoordinates& direction, double angle)
    : CEulerRotation(angle, direction.theta, std::numbers::pi / 2 - direction.phi) {}

CEulerRotation::CEulerRotation(const CMatrix<double>& matrix) : R(matrix) {
    // The size tests must come first, because IsValid reads R as a 3 x 3 matrix.
    if (R.Rows() != 3 || R.Cols() != 3 || !IsValid()) {
        throw CException(TELV_EXLOC0(kCtor), "Invalid CMatrix in CEulerRotation constructor.");
    }
}

CTriple<double> CEulerRotation::rotateVector(const CTriple<double>& v) const {
    return CTriple<double>(R(0, 0) * v.x + R(0, 1) * v.y + R(0, 2) * v.z,
                           R(1, 0) * v.x + R(1, 1) * v.y + R(1, 2) * v.z,
                           R(2, 0) * v.x + R(2, 1) * v.y + R(2, 2) * v.z);
}

// Multiplies by the columns of R, which undoes rotateVector without building the inverse matrix.
CTriple<double> CEulerRotation::backRotateVector(const CTriple<double>& v) const {
    return CTriple<double>(R(0, 0) * v.x + R(1, 0) * v.y + R(2, 0) * v.z,
                           R(0, 1) * v.x + R(1, 1) * v.y + R(2, 1) * v.z,
                           R(0, 2) * v.x + R(1, 2) * v.y + R(2, 2) * v.z);
}

CTriple<double> CEulerRotation::getDirectionVector() const {
    return CTriple<double>(R(0, 2), R(1, 2), R(2, 2));
}

// Where sin theta is positive it cancels in both atan2 calls. A negative theta returns as an
// equivalent triple: (1, -0.5, 1) comes back as (1 - pi, 0.5, 1 - pi).
CTriple<double> CEulerRotation::getEulerAngles() const {
    return CTriple<double>(std::atan2(R(2, 0), -R(2, 1)), std::acos(R(2, 2)), std::atan2(R(0, 2), R(1, 2)));
}

CMatrix<double> CEulerRotation::getInverseRotationMatrix() const {
    CMatrix<double> t(3, 3);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) t(i, j) = R(j, i);
    return t;
}

bool CEulerRotation::IsValid() const {
    const CMatrix<double> p = R * getInverseRotationMatrix();
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            const double e = i == j ? p(i, j) - 1.0 : p(i, j);
            // Written as a negated comparison so that a NaN element counts as invalid.
            if (!(std::fabs(e) < 1e-10)) return false;
        }
    return true;
}

// The default format keeps six significant digits, so the text does not restore R exactly.
std::string CEulerRotation::ToString() const {
    std::ostringstream os;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            if (i + j > 0) os << '\t';
            os << R(i, j);
        }
    return os.str();
}

// Equality within a tolerance is not transitive: two steps of 0.6e-10 each compare equal, their
// sum does not.
bool CEulerRotation::operator==(const CEulerRotation& o) const {
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            if (!(std::fabs(R(i, j) - o.R(i, j)) < 1e-10)) return false;
    return true;
}

}  // namespace TELV
