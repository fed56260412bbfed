#include "ZarnNumeric/TripleGeometry.h"

#include "ZarnNumeric/PolynomialRoots.h"
#include "ZarnNumeric/helpers/NumericError.h"

#include <cmath>

namespace TELV::Geometry {

namespace {

constexpr double kEps = 2.220446049250313e-16;

double Dot(const CPoint& a, const CPoint& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
CPoint Add(const CPoint& a, const CPoint& b) { return CPoint(a[0] + b[0], a[1] + b[1], a[2] + b[2]); }
CPoint Sub(const CPoint& a, const CPoint& b) { return CPoint(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }
CPoint Scale(double f, const CPoint& a) { return CPoint(f * a[0], f * a[1], f * a[2]); }
CPoint Cross(const CPoint& a, const CPoint& b) {
    return CPoint(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}
double Length(const CPoint& a) { return std::sqrt(Dot(a, a)); }
double PointDistance(const CPoint& a, const CPoint& b) { return Length(Sub(a, b)); }

bool IsUnit(const CPoint& v) { return std::fabs(1.0 - std::sqrt(Dot(v, v))) <= kEps; }

double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The foot parameter of x on the line: the intersection parameter with the
// plane through x whose normal is the line's direction.
double FootParameter(const CLine& line, const CPoint& x) {
    return line.LambdaOfIntersectionWithPlane(CPlane(x, line.GetDirection()));
}

// Nearest point of the circle or disc (centre m, plane) to x's projection.
double RoundDistance(const CPlane& plane, double radius, const CPoint& x, bool filled) {
    const CPoint m = plane.GetPlanePoint();
    const CPoint projected = Projection(x, plane);
    const CPoint offset = Sub(projected, m);
    const double rho = Length(offset);
    CPoint nearest;
    if (filled) {
        if (rho < radius)
            nearest = projected;
        else if (rho > 0.0)
            nearest = Add(m, Scale(radius / rho, offset));
        else
            nearest = m;  // a disc of radius 0 is its centre
    } else if (rho < kEps) {
        // Every point of the circle is equally far: take one.
        const CPoint n = plane.GetNormalVector();
        const int axis = std::fabs(n[0]) <= std::fabs(n[1]) ? (std::fabs(n[0]) <= std::fabs(n[2]) ? 0 : 2)
                                                             : (std::fabs(n[1]) <= std::fabs(n[2]) ? 1 : 2);
        CPoint e(0.0, 0.0, 0.0);
        e[axis] = 1.0;
        const CPoint w = Cross(n, e);
        nearest = Add(m, Scale(radius / Length(w), w));
    } else {
        nearest = Add(m, Scale(radius / rho, offset));
    }
    return PointDistance(x, nearest);
}

}  // namespace

CPlane::CPlane(const CPoint& point, const CPoint& normal) : m_point(point), m_normal(normal), m_distance(0.0) {
    if (!IsUnit(normal))
        ZARN_NUMERIC_THROW("TELV::Geometry::CPlane::CPlane", CString("Plane normal vector needs to be normalized!"));
    m_distance = Dot(normal, point);
}

CPlane::CPlane(const CPoint& normal, double distance)
    : m_point(Scale(distance, normal)), m_normal(normal), m_distance(distance) {
    if (!IsUnit(normal))
        ZARN_NUMERIC_THROW("TELV::Geometry::CPlane::CPlane", CString("Plane normal vector needs to be normalized!"));
}

CLine::CLine(const CPoint& direction, const CPoint& point) : m_direction(direction), m_point(point) {
    if (!IsUnit(direction))
        ZARN_NUMERIC_THROW("TELV::Geometry::CLine::CLine", CString("Line direction needs to be normalized!"));
}

CPoint CLine::GetPoint(double lambda) const { return Add(m_point, Scale(lambda, m_direction)); }

double CLine::LambdaOfIntersectionWithPlane(const CPlane& plane) const {
    const CPoint n = plane.GetNormalVector();
    const double un = Dot(m_direction, n);
    if (std::fabs(un) < kEps)
        ZARN_NUMERIC_THROW("TELV::Geometry::CLine::LambdaOfIntersectionWithPlane",
                           CString("Plane and Line are parallel -> no intersection"));
    return (plane.GetDistanceToOrigin() - Dot(m_point, n)) / un;
}

CSegment::CSegment(const CPoint& direction, const CPoint& centre, double height)
    : CLine(direction, centre), m_height(height) {}

CCircle::CCircle(const CPoint& centre, const CPoint& normal, double radius) : CPlane(centre, normal), m_radius(radius) {}

CCircle::CCircle(const CPoint& normal, double distance, double radius) : CPlane(normal, distance), m_radius(radius) {}

CDisk::CDisk(const CPoint& centre, const CPoint& normal, double radius) : CPlane(centre, normal), m_radius(radius) {}

CDisk::CDisk(const CPoint& normal, double distance, double radius) : CPlane(normal, distance), m_radius(radius) {}

CPoint Intersection(const CPlane& plane, const CLine& line) {
    return line.GetPoint(line.LambdaOfIntersectionWithPlane(plane));
}

CPoint Intersection(const CLine& line, const CPlane& plane) { return Intersection(plane, line); }

CPoint Projection(const CPoint& x, const CPlane& plane) {
    return Intersection(plane, CLine(plane.GetNormalVector(), x));
}

double Distance(const CLine& line, const CPoint& x) { return PointDistance(x, line.GetPoint(FootParameter(line, x))); }

double Distance(const CSegment& segment, const CPoint& x) {
    const double half = segment.GetHeight() / 2.0;
    return PointDistance(x, segment.GetPoint(Clamp(FootParameter(segment, x), -half, half)));
}

double Distance(const CSegment& first, const CSegment& second) {
    const CPoint u1 = first.GetDirection(), u2 = second.GetDirection();
    const CPoint q1 = first.GetCenter(), q2 = second.GetCenter();
    const double h1 = first.GetHeight() / 2.0, h2 = second.GetHeight() / 2.0;
    const double e = Dot(u1, u2);
    if (std::fabs(1.0 - e * e) < kEps) {
        // Parallel: the first segment's end against the second segment.
        const CPoint a = Sub(q1, Scale(h1, u1));
        const double mu = Clamp(Dot(u2, Sub(a, q2)), -h2, h2);
        return Distance(first, Add(q2, Scale(mu, u2)));
    }
    const CPoint w = Sub(q2, q1);
    const double u1w = Dot(u1, w), u2w = Dot(u2, w);
    // The mutually closest points of the two lines, then the segments: with
    // t1 clamped to the first segment, t2 is the foot of that point on the
    // second; when that foot leaves the second segment, t1 becomes the foot
    // of the second segment's end. (Clamping both line parameters each on its
    // own can miss the closest pair by far.)
    double t1 = Clamp((u1w - e * u2w) / (1.0 - e * e), -h1, h1);
    const CPoint p1 = Add(q1, Scale(t1, u1));
    const double foot2 = Dot(u2, Sub(p1, q2));
    const double t2 = Clamp(foot2, -h2, h2);
    const CPoint p2 = Add(q2, Scale(t2, u2));
    if (t2 != foot2) t1 = Clamp(Dot(u1, Sub(p2, q1)), -h1, h1);
    return PointDistance(Add(q1, Scale(t1, u1)), p2);
}

double Distance(const CCircle& circle, const CPoint& x) { return RoundDistance(circle, circle.GetRadius(), x, false); }

double Distance(const CDisk& disk, const CPoint& x) { return RoundDistance(disk, disk.GetRadius(), x, true); }

double Distance(const CLine& line, const CCircle& circle) {
    const CPoint u = line.GetDirection(), q = line.GetCenter();
    const CPoint m = circle.GetCenter(), n = circle.GetNormalVector();
    const double r = circle.GetRadius();
    const CPoint w = Sub(q, m);
    const double A = Dot(u, u), B = Dot(u, w), un = Dot(u, n), nw = Dot(n, w);
    const double E = B - nw * un;
    const double S = Dot(w, w) - nw * nw;
    const double K = A - un * un;
    const double r2 = r * r;
    // Stationary points of the distance from q + lambda u to the circle.
    const std::vector<double> roots =
        RootsOfPolynom4thOrder(A * A * K, 2.0 * (A * A * E + A * B * K), 4.0 * A * B * E + A * A * S + B * B * K - K * K * r2,
                               2.0 * (A * B * S + B * B * E - K * E * r2), B * B * S - r2 * E * E);
    double best = PointDistance(q, m) + r;
    for (const double lambda : roots) {
        const double d = Distance(circle, line.GetPoint(lambda));
        if (d < best) best = d;
    }
    // The line's closest approach to the centre is a stationary point the
    // quartic loses to rounding when the line lies in the circle's plane
    // outside the circle (a double root).
    const double d = Distance(circle, line.GetPoint(FootParameter(line, m)));
    if (d < best) best = d;
    return best;
}

}  // namespace TELV::Geometry
