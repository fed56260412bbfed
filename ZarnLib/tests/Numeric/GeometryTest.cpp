// Planes, lines, segments, circles and discs: intersections, projections and
// distances, with the line-to-circle distance checked against a scipy
// minimisation over the circle.
#include "ZarnNumeric/TripleGeometry.h"

#include <gtest/gtest.h>
#include <telvtest/ExceptionMatchers.h>
#include <telvtest/TestUtil.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace geometrytest {

using namespace TELV::Geometry;
using telvtest::ExKind;

namespace {

// The tolerance is absolute and applies to each coordinate. Doubles near 5 are about 9e-16 apart,
// so the default allows a result there to be one step off.
void ExpectPoint(const CPoint& p, double x, double y, double z, double tol = 1e-15) {
    EXPECT_NEAR(p[0], x, tol);
    EXPECT_NEAR(p[1], y, tol);
    EXPECT_NEAR(p[2], z, tol);
}

// Axis vectors have a length of exactly 1 and so pass the constructors' length checks without
// rounding concerns.
const CPoint ex(1, 0, 0), ey(0, 1, 0), ez(0, 0, 1);

TEST(Geometry, UnitLengthChecks) {
    const double h = std::sqrt(0.5);
    CPlane tilted(CPoint(h, h, 0), 2.0);  // passes the length test
    ExpectPoint(tilted.GetPlanePoint(), 2 * h, 2 * h, 0);
    // Argument order differs between the types: a plane takes normal and distance, or point and
    // normal; lines and segments take the direction first, circles and discs the centre. The
    // length 1 + 1e-15 is already refused, so the check allows only a few rounding steps, and a
    // zero vector fails it too.
    telvtest::ExpectExceptionTable({
        {"plane normal", [] { CPlane p(CPoint(0, 0, 2), 5.0); },
         {ExKind::Generic, "Plane normal vector needs to be normalized!", "TELV::Geometry::CPlane::CPlane"}},
        {"plane through point", [] { CPlane p(CPoint(1, 1, 1), CPoint(0, 0, 1.0 + 1e-15)); },
         {ExKind::Generic, "Plane normal vector needs to be normalized!"}},
        {"line", [] { CLine l(CPoint(1, 1, 0), CPoint(0, 0, 0)); },
         {ExKind::Generic, "Line direction needs to be normalized!", "TELV::Geometry::CLine::CLine"}},
        {"segment", [] { CSegment s(CPoint(0, 0, 0), CPoint(0, 0, 0), 1.0); },
         {ExKind::Generic, "Line direction needs to be normalized!"}},
        {"circle", [] { CCircle c(CPoint(0, 0, 0), CPoint(0, 3, 4), 1.0); },
         {ExKind::Generic, "Plane normal vector needs to be normalized!"}},
        {"disc", [] { CDisk d(CPoint(0, 0, 0.5), 1.0, 1.0); },
         {ExKind::Generic, "Plane normal vector needs to be normalized!"}},
    });
}

TEST(Geometry, PlanesLinesAndIntersections) {
    const CPlane plane(ez, 5.0);
    ExpectPoint(plane.GetPlanePoint(), 0, 0, 5);
    EXPECT_EQ(plane.GetDistanceToOrigin(), 5.0);
    // The distance is the given point times the normal, here (7, 8, 3) along z.
    EXPECT_EQ(CPlane(CPoint(7, 8, 3), ez).GetDistanceToOrigin(), 3.0);

    const CLine up(ez, CPoint(1, 2, 3));
    // The parameter is the remaining distance along the normal divided by the direction's share of
    // it: (5 - 3) / 1 = 2. For the reversed line it is (5 - 3) / -1 = -2, yet both reach the same
    // point.
    EXPECT_EQ(up.LambdaOfIntersectionWithPlane(plane), 2.0);
    ExpectPoint(Intersection(plane, up), 1, 2, 5);
    const CLine down(CPoint(0, 0, -1), CPoint(1, 2, 3));
    EXPECT_EQ(down.LambdaOfIntersectionWithPlane(plane), -2.0);
    ExpectPoint(Intersection(down, plane), 1, 2, 5);
    ExpectPoint(up.GetPoint(-1.5), 1, 2, 1.5);
    // The direction is perpendicular to the normal, so the divisor would be 0; the call throws
    // instead of returning an infinite parameter.
    EXPECT_TRUE(telvtest::Raises([&] { (void)CLine(ex, CPoint(0, 0, 0)).LambdaOfIntersectionWithPlane(plane); },
                                 {ExKind::Generic, "Plane and Line are parallel -> no intersection",
                                  "TELV::Geometry::CLine::LambdaOfIntersectionWithPlane"}));

    ExpectPoint(Projection(CPoint(3, 4, 5), CPlane(ez, 1.0)), 3, 4, 1);
    ExpectPoint(Projection(CPoint(3, 4, 1), CPlane(ez, 1.0)), 3, 4, 1);
    const double h = std::sqrt(0.5);
    // The point lies 2h in front of the plane. Going back by 2h along (h, h, 0) takes off 2h * h =
    // 1 in x and y, which gives (1, -1, 0).
    ExpectPoint(Projection(CPoint(2, 0, 0), CPlane(CPoint(h, h, 0), 0.0)), 1, -1, 0, 1e-15);
}

TEST(Geometry, PointDistances) {
    EXPECT_DOUBLE_EQ(Distance(CLine(ex, CPoint(0, 0, 0)), CPoint(5, 3, 4)), 5.0);
    // The point given is the segment's middle and 2 is its full length, so it reaches from x = -1
    // to x = 1.
    const CSegment segment(ex, CPoint(0, 0, 0), 2.0);
    EXPECT_DOUBLE_EQ(Distance(segment, CPoint(4, 0, 0)), 3.0);
    EXPECT_DOUBLE_EQ(Distance(segment, CPoint(0, 3, 0)), 3.0);
    // The foot at x = -2 lies beyond the end, so the distance is taken to (-1, 0, 0): sqrt(1 +
    // 16).
    EXPECT_DOUBLE_EQ(Distance(segment, CPoint(-2, 0, 4)), std::sqrt(17.0));
    EXPECT_EQ(segment.GetHeight(), 2.0);

    const CCircle circle(CPoint(0, 0, 0), ez, 1.0);
    // On the axis every point of the circle is equally near, so no direction towards the circle
    // can be derived from the projected point; this and the centre below cover that case.
    EXPECT_DOUBLE_EQ(Distance(circle, CPoint(0, 0, 1)), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(Distance(circle, CPoint(2, 0, 0)), 1.0);
    EXPECT_DOUBLE_EQ(Distance(circle, CPoint(0.5, 0, 0)), 0.5);
    EXPECT_DOUBLE_EQ(Distance(circle, CPoint(0, 0, 0)), 1.0);
    const CDisk disk(CPoint(0, 0, 0), ez, 1.0);
    // The foot lies inside the rim, so only the height counts. The next point projects outside and
    // is measured to the rim, and the last shows that the distance has no sign below the disc.
    EXPECT_DOUBLE_EQ(Distance(disk, CPoint(0.5, 0, 2)), 2.0);
    EXPECT_DOUBLE_EQ(Distance(disk, CPoint(2, 0, 0)), 1.0);
    EXPECT_DOUBLE_EQ(Distance(disk, CPoint(0, 0, -3)), 3.0);
    // A disc of radius 0 is its centre, also on its axis.
    EXPECT_DOUBLE_EQ(Distance(CDisk(CPoint(1, 1, 1), ez, 0.0), CPoint(1, 1, 4)), 3.0);
    // The centre from normal and distance.
    const CCircle high(ez, 2.0, 1.0);
    // The centre is the normal times the distance, the point of the plane nearest the origin.
    ExpectPoint(high.GetCenter(), 0, 0, 2);
    EXPECT_EQ(high.GetRadius(), 1.0);
    EXPECT_DOUBLE_EQ(Distance(high, CPoint(1, 0, 2)), 0.0);
}

TEST(Geometry, SegmentToSegment) {
    // This segment covers x from -1 to 1 and is the first argument of every fixed case below.
    const CSegment a(ex, CPoint(0, 0, 0), 2.0);
    // Crossing above: closest points inside both.
    EXPECT_DOUBLE_EQ(Distance(a, CSegment(ey, CPoint(0, 0, 3), 2.0)), 3.0);
    // Clamped on both.
    EXPECT_DOUBLE_EQ(Distance(a, CSegment(ey, CPoint(4, 3, 0), 2.0)), std::hypot(3.0, 2.0));
    // The lines meet beyond both segments' ends, but the closest pair is the
    // second segment's end (-h, 3 - h, 0) and its foot on the first, inside
    // it: 3 - h, not the distance 2.311 between the two clamped points.
    const double h = std::sqrt(0.5);
    EXPECT_NEAR(Distance(a, CSegment(CPoint(h, h, 0), CPoint(0, 3, 0), 2.0)), 3.0 - h, 1e-12);
    // Parallel and overlapping, and parallel beyond the end.
    EXPECT_DOUBLE_EQ(Distance(a, CSegment(ex, CPoint(0.5, 2, 0), 2.0)), 2.0);
    // The directions are opposite here. The second segment covers x from 4 to 6, so the gap is 4 -
    // 1 = 3 whichever way it runs.
    EXPECT_DOUBLE_EQ(Distance(a, CSegment(CPoint(-1, 0, 0), CPoint(5, 0, 0), 2.0)), 3.0);
    // Against brute force on random segments.
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> uni(-2, 2);
    for (int i = 0; i < 200; ++i) {
        auto unit = [&] {
            double x = uni(gen), y = uni(gen), z = uni(gen);
            const double l = std::sqrt(x * x + y * y + z * z);
            return CPoint(x / l, y / l, z / l);
        };
        CPoint u1 = unit(), u2 = unit();
        const double len1 = std::sqrt(u1[0] * u1[0] + u1[1] * u1[1] + u1[2] * u1[2]);
        const double len2 = std::sqrt(u2[0] * u2[0] + u2[1] * u2[1] + u2[2] * u2[2]);
        // Dividing by the length can leave a vector a few rounding steps off 1, and the segment
        // constructor throws on a length it does not accept. Such draws are passed over, so fewer
        // than 200 pairs may be compared.
        if (std::fabs(1 - len1) > 2.220446049250313e-16 || std::fabs(1 - len2) > 2.220446049250313e-16) continue;
        const CSegment s1(u1, CPoint(uni(gen), uni(gen), uni(gen)), 1 + std::fabs(uni(gen)));
        const CSegment s2(u2, CPoint(uni(gen), uni(gen), uni(gen)), 1 + std::fabs(uni(gen)));
        double best = 1e300;
        const int steps = 400;
        for (int a1 = 0; a1 <= steps; ++a1) {
            // GetPoint counts from the middle, so the factor runs from -0.5 to 0.5 and both ends
            // are among the 401 samples.
            const CPoint p = s1.GetPoint(s1.GetHeight() * (a1 / double(steps) - 0.5));
            // Only the first segment is sampled; the distance from each sample to the second is
            // computed directly, using the function tested in PointDistances.
            best = std::min(best, Distance(s2, p));
        }
        // best is attained at a sampled point: it bounds from above, and no
        // point of the first segment is farther than h1 / (2 steps) from a sample.
        EXPECT_LE(Distance(s1, s2), best + 1e-12) << "case " << i;
        // Moving a point by some length changes its distance by no more than that length. For a
        // height of 2 the samples are 0.005 apart, so best can exceed the true distance by at most
        // 0.0025.
        EXPECT_GE(Distance(s1, s2), best - s1.GetHeight() / (2.0 * steps) - 1e-12) << "case " << i;
    }
}

TEST(Geometry, LineToCircle) {
    const CCircle circle(CPoint(0, 0, 0), ez, 1.0);
    // The line passes over the circle's points (1, 0, 0) and (-1, 0, 0), where only the height of
    // 5 remains.
    EXPECT_NEAR(Distance(CLine(ex, CPoint(0, 0, 5)), circle), 5.0, 1e-12);
    EXPECT_NEAR(Distance(CLine(ez, CPoint(0.5, 0, -3)), circle), 0.5, 1e-12);
    // In the circle's plane, passing outside and through it.
    EXPECT_NEAR(Distance(CLine(ex, CPoint(0, 3, 0)), circle), 2.0, 1e-12);
    EXPECT_NEAR(Distance(CLine(ex, CPoint(0, 0.5, 0)), circle), 0.0, 1e-12);
    // Along the circle's axis.
    EXPECT_NEAR(Distance(CLine(ez, CPoint(0, 0, 7)), circle), 1.0, 1e-12);
}

// Random lines and circles against a global minimisation over the circle
// angle of the distance from a circle point to the line.
TEST(Geometry, LineToCircleAgreesWithScipy) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> uni(-3, 3);
    // The line runs through q along u; the circle has centre m, normal n and radius r.
    struct StCase {
        CPoint u, q, m, n;
        double r;
    };
    std::vector<StCase> cases;
    // Rejected draws add nothing, so the loop goes on until exactly 150 usable cases exist.
    while (cases.size() < 150) {
        auto unit = [&] {
            double x = uni(gen), y = uni(gen), z = uni(gen);
            const double l = std::sqrt(x * x + y * y + z * z);
            return CPoint(x / l, y / l, z / l);
        };
        StCase c{unit(), CPoint(uni(gen), uni(gen), uni(gen)), CPoint(uni(gen), uni(gen), uni(gen)), unit(),
                 0.2 + std::fabs(uni(gen))};
        // The size grows only when a case is accepted, so a rejected draw is tried again as the
        // same kind. In this way 30 of the 150 cases have the line in the circle's plane.
        if (cases.size() % 5 == 0) {
            // In the circle's plane, 2.5 away from the centre.
            const CPoint& n = c.n;
            // The cross product of n and u is perpendicular to n and therefore a direction within
            // the circle's plane.
            const CPoint t(n[1] * c.u[2] - n[2] * c.u[1], n[2] * c.u[0] - n[0] * c.u[2], n[0] * c.u[1] - n[1] * c.u[0]);
            const double l = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            // If u is almost parallel to n the product nearly vanishes, and dividing by its length
            // would magnify rounding errors or divide by zero.
            if (l < 1e-3) continue;
            c.u = CPoint(t[0] / l, t[1] / l, t[2] / l);
            const CPoint side(n[1] * c.u[2] - n[2] * c.u[1], n[2] * c.u[0] - n[0] * c.u[2], n[0] * c.u[1] - n[1] * c.u[0]);
            // side is perpendicular to the new direction within the plane, so the line passes the
            // centre at 2.5. With radii from 0.2 to 3.2 some lines miss the circle and some cut
            // it: r = 1 gives 1.5, r = 3 gives 0.
            c.q = CPoint(c.m[0] + 2.5 * side[0], c.m[1] + 2.5 * side[1], c.m[2] + 2.5 * side[2]);
        }
        auto isUnit = [](const CPoint& v) {
            return std::fabs(1 - std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])) <= 2.220446049250313e-16;
        };
        // The check comes after the direction may have been replaced, so it covers the vectors
        // that the CLine and CCircle constructors will receive.
        if (isUnit(c.u) && isUnit(c.n)) cases.push_back(c);
    }
    telvtest::TempDir dir;
    std::ofstream in(dir.File("cases.txt"));
    // Seventeen significant digits carry a double through text unchanged, so both sides work on
    // identical numbers.
    in.precision(17);
    for (const StCase& c : cases) {
        // The order u, q, m, n, r must match the slices the script takes from the 13 numbers of a
        // line.
        for (const CPoint* p : {&c.u, &c.q, &c.m, &c.n}) in << (*p)[0] << ' ' << (*p)[1] << ' ' << (*p)[2] << ' ';
        in << c.r << '\n';
    }
    // Closing writes out the buffered text before the script opens the file.
    in.close();
    // The distance can have more than one local minimum over the angle, so 721 samples first pick
    // the right valley. They are about 0.0087 apart, less than the 0.01 on either side of the
    // bracket. Taking the smaller of the refined and the sampled value keeps a poor refinement
    // from raising the result.
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
from scipy.optimize import minimize_scalar
for line in open(sys.argv[1]):
    v = np.array([float(x) for x in line.split()])
    u, q, m, n, r = v[0:3], v[3:6], v[6:9], v[9:12], v[12]
    a = np.cross(n, [1.0, 0, 0]) if abs(n[0]) < 0.9 else np.cross(n, [0, 1.0, 0])
    a /= np.linalg.norm(a)
    b = np.cross(n, a)
    def dist(t):
        p = m + r * (np.cos(t) * a + np.sin(t) * b) - q
        return np.linalg.norm(p - np.dot(p, u) * u)
    ts = np.linspace(0, 2 * np.pi, 721)
    best = min(ts, key=dist)
    res = minimize_scalar(dist, bracket=(best - 0.01, best, best + 0.01), tol=1e-12)
    print(repr(float(min(res.fun, dist(best)))))
)",
                                            {dir.File("cases.txt")});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream out(result.output);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        double expected = 0;
        // The script prints one number per case in input order; a missing one ends the test here
        // instead of comparing against the 0 set above.
        ASSERT_TRUE(out >> expected);
        const StCase& c = cases[i];
        // The tolerance is wider than in the fixed cases because the expected value itself comes
        // from a numerical minimisation.
        EXPECT_NEAR(Distance(CLine(c.u, c.q), CCircle(c.m, c.n, c.r)), expected, 1e-7) << "case " << i;
    }
}

}  // namespace

}  // namespace geometrytest
