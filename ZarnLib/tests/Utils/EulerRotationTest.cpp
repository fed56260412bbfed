/*
 * Checks rotations built from three angles, a matrix or a direction, and the polar coordinates
 * that describe such directions. Most checks go round a circle, turning a vector forth and back or
 * reading the angles out and rebuilding, so they hold without a table of results. Absolute signs
 * and the matrix layout are pinned by a few closed forms and by a comparison with SciPy. Bad input
 * must raise an exception with an exact message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>

#include "ZarnUtils/EulerRotation.h"
#include "ZarnUtils/PolarCoordinates.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
namespace {
constexpr double kPi = std::numbers::pi;

// The tolerance is absolute and applies per component, which suits the small values used here.
void ExpectTriple(const CTriple<double>& t, double x, double y, double z, double tol = 1e-12) {
    EXPECT_NEAR(t.x, x, tol);
    EXPECT_NEAR(t.y, y, tol);
    EXPECT_NEAR(t.z, z, tol);
}
}  // namespace

TEST(EulerRotation, IdentityFormsAgree) {
    CMatrix<double> id(3, 3);
    // Only the diagonal is set; the test relies on a new CMatrix being zero elsewhere.
    for (int i = 0; i < 3; ++i) id(i, i) = 1;
    EXPECT_TRUE(CEulerRotation() == CEulerRotation(0, 0, 0));
    EXPECT_TRUE(CEulerRotation() == CEulerRotation(id));
    EXPECT_EQ(CEulerRotation().ToString(), "1\t0\t0\t0\t1\t0\t0\t0\t1");
}

TEST(EulerRotation, TurnAboutZAndRoundTrips) {
    const double phi = 0.4, psi = 0.9;
    // With theta 0 both remaining turns are about z and add up to 1.3. The minus sign of the sine
    // fixes the direction: the x axis goes to (cos, -sin), not (cos, sin).
    ExpectTriple(CEulerRotation(phi, 0, psi).rotateVector({1, 0, 0}), std::cos(phi + psi), -std::sin(phi + psi), 0);
    const CEulerRotation r(0.3, 1.2, -2.0);
    const CTriple<double> v(0.2, -1.5, 3.0);
    const CTriple<double> back = r.backRotateVector(r.rotateVector(v));
    ExpectTriple(back, v.x, v.y, v.z);
    const CMatrix<double> p = r.getRotationMatrix() * r.getInverseRotationMatrix();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(p(i, j), i == j ? 1.0 : 0.0, 1e-10);
    // The angles come back unchanged because theta 1.2 lies between 0 and pi.
    ExpectTriple(r.getEulerAngles(), 0.3, 1.2, -2.0);
    // A negative theta comes back positive with phi and psi shifted by pi.
    const CTriple<double> a = CEulerRotation(0.3, -1.2, 0.5).getEulerAngles();
    ExpectTriple(a, 0.3 - kPi, 1.2, 0.5 - kPi);
    // Different angles but the same rotation, so equality must not be decided on the angles.
    EXPECT_TRUE(CEulerRotation(a.x, a.y, a.z) == CEulerRotation(0.3, -1.2, 0.5));
}

TEST(EulerRotation, DirectionConstructorPointsAlongTheDirection) {
    ExpectTriple(CEulerRotation(CPolarCoordinates(kPi / 2, 0), 0).getDirectionVector(), 1, 0, 0);
    // The extra angle 0.7 only spins about the direction and must not move it. The values of phi
    // cover all four quadrants.
    for (double th : {0.1, 1.0, 2.5})
        for (double ph : {0.0, 1.3, 4.0, 6.0}) {
            const CPolarCoordinates d(th, ph);
            const CTriple<double> u = d;
            const CTriple<double> g = CEulerRotation(d, 0.7).getDirectionVector();
            ExpectTriple(g, u.x, u.y, u.z);
        }
}

TEST(EulerRotation, Errors) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The bad value moves through the three positions, so each argument is shown to be checked;
    // the message repeats all three in order.
    EXPECT_TELV_THROW(CEulerRotation(inf, 0, 0), Generic, "Invalid Parameter! inf or 0 or 0.");
    EXPECT_TELV_THROW(CEulerRotation(0, nan, 0), Generic, "Invalid Parameter! 0 or nan or 0.");
    EXPECT_TELV_THROW(CEulerRotation(0, 0, -inf), Generic, "Invalid Parameter! 0 or 0 or -inf.");
    CMatrix<double> m = CEulerRotation(0.3, 1.2, -2.0).getRotationMatrix();
    // Scaling one row by 1.001 raises its squared length to about 1.002, a deviation that must
    // already be refused.
    for (int j = 0; j < 3; ++j) m(1, j) *= 1.001;
    EXPECT_TELV_THROW(CEulerRotation{m}, Generic, "Invalid CMatrix in CEulerRotation constructor.");
    EXPECT_TELV_THROW(CEulerRotation{CMatrix<double>(2, 2)}, Generic, "Invalid CMatrix in CEulerRotation constructor.");
    CMatrix<double> tall(4, 3);
    // The upper three rows form the identity, so only the extra row can be the reason for the
    // refusal.
    for (int i = 0; i < 3; ++i) tall(i, i) = 1;
    EXPECT_TELV_THROW(CEulerRotation{tall}, Generic, "Invalid CMatrix in CEulerRotation constructor.");
    CMatrix<double> refl(3, 3);
    // The rows are orthonormal but the determinant is -1; such a matrix is accepted.
    refl(0, 0) = 1, refl(1, 1) = 1, refl(2, 2) = -1;
    EXPECT_TRUE(CEulerRotation(refl).IsValid());
}

TEST(PolarCoordinates, RangesConversionAndEquality) {
    // Theta may reach pi, but phi must stay below 2 pi: 6.28 passes and 6.28319 does not.
    EXPECT_NO_THROW(CPolarCoordinates(kPi, 0.0));
    EXPECT_NO_THROW(CPolarCoordinates(0.0, 6.28));
    EXPECT_TELV_THROW(CPolarCoordinates(0.0, 2 * kPi), Generic, "Parameter not in valid range! 0 or 6.28319.");
    EXPECT_TELV_THROW(CPolarCoordinates(-0.1, 0.0), Generic, "Parameter not in valid range! -0.1 or 0.");
    EXPECT_TELV_THROW(CPolarCoordinates(3.2, 1.0), Generic, "Parameter not in valid range! 3.2 or 1.");
    EXPECT_TELV_THROW(CPolarCoordinates(std::nan(""), 1.0), Generic, "Invalid Parameter! nan or 1.");
    const CPolarCoordinates z(0.0, 0.0, 5.0);
    EXPECT_DOUBLE_EQ(z.theta, 0);
    EXPECT_DOUBLE_EQ(z.phi, 0);
    // Built from a vector, phi may be negative: (0,-1,0) gives -pi/2, a value the constructor from
    // two angles would refuse.
    const CPolarCoordinates y(0.0, -1.0, 0.0);
    EXPECT_DOUBLE_EQ(y.theta, kPi / 2);
    EXPECT_DOUBLE_EQ(y.phi, -kPi / 2);
    // Equality has a tolerance: at the equator a gap of 1e-7 in phi is equal, 1e-5 is not.
    EXPECT_TRUE(CPolarCoordinates(kPi / 2, 0.0) == CPolarCoordinates(kPi / 2, 1e-7));
    EXPECT_FALSE(CPolarCoordinates(kPi / 2, 0.0) == CPolarCoordinates(kPi / 2, 1e-5));
    // Rounding may push the cosine of equal directions above 1; they still compare equal.
    const CPolarCoordinates d(0.7, 2.1);
    EXPECT_TRUE(d == d);
}

TEST(EulerRotation, MatchesScipyRotation) {
    TELV_REQUIRE_PYTHON("scipy");
    const double sets[][3] = {{0.3, 1.2, -2.0}, {-1.0, 0.4, 2.9}, {2.5, 2.9, 0.1}, {0, 0, 0.7}};
    std::ostringstream args;
    // 17 significant digits carry a double through text unchanged; fewer would use up part of the
    // 1e-12 tolerance.
    args.precision(17);
    for (auto& s : sets) args << s[0] << "," << s[1] << "," << s[2] << ";";
    // Upper-case ZXZ means turns about the moving axes in SciPy. The transpose matches R, which
    // turns the other way, as the minus sine for theta 0 shows. The script prints nine numbers per
    // angle set, row by row.
    const auto res = telvtest::RunPython(
        "import sys\n"
        "from scipy.spatial.transform import Rotation\n"
        "for t in sys.argv[1].strip(';').split(';'):\n"
        "    a=[float(v) for v in t.split(',')]\n"
        "    m=Rotation.from_euler('ZXZ',a).as_matrix().T\n"
        "    print(' '.join(repr(float(v)) for v in m.ravel()))\n",
        {args.str()});
    ASSERT_EQ(res.exitCode, 0) << res.output;
    // The numbers are read in the order they were printed, so the loops must run over sets, then
    // rows, then columns.
    std::istringstream in(res.output);
    for (auto& s : sets) {
        const CEulerRotation r(s[0], s[1], s[2]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double v = 0;
                in >> v;
                EXPECT_NEAR(r.R(i, j), v, 1e-12) << s[0] << " " << s[1] << " " << s[2] << " (" << i << "," << j << ")";
            }
    }
}
