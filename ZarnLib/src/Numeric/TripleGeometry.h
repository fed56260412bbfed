// Planes, lines, segments, circles and discs in three dimensions, with
// intersections, projections and Euclidean distances between them.
//
// Points and vectors are triples of doubles (x, y, z). Directions and normals
// must have unit length: a vector v passes when |1 - sqrt(v . v)| <= 2^-52;
// every other zero test uses the same tolerance.
#pragma once

#include "ZarnBase/CTriple.h"

namespace TELV::Geometry {

using CPoint = TELV::CTriple<double>;

// The plane n . x = d through p.
class CPlane {
public:
    // d = n . p. The normal must have unit length.
    CPlane(const CPoint& point, const CPoint& normal);
    // The point is d n. The normal must have unit length.
    CPlane(const CPoint& normal, double distance);

    CPoint GetPlanePoint() const { return m_point; }
    CPoint GetNormalVector() const { return m_normal; }
    double GetDistanceToOrigin() const { return m_distance; }

private:
    CPoint m_point;
    CPoint m_normal;
    double m_distance;
};

// The line q + lambda u.
class CLine {
public:
    // The direction must have unit length.
    CLine(const CPoint& direction, const CPoint& point);

    CPoint GetDirection() const { return m_direction; }
    CPoint GetCenter() const { return m_point; }
    CPoint GetPoint(double lambda) const;
    // The line parameter of the intersection with the plane; a line parallel
    // to the plane (|u . n| < 2^-52) is refused.
    double LambdaOfIntersectionWithPlane(const CPlane& plane) const;

private:
    CPoint m_direction;
    CPoint m_point;
};

// The segment from q - (h/2) u to q + (h/2) u.
class CSegment : public CLine {
public:
    CSegment(const CPoint& direction, const CPoint& centre, double height);

    double GetHeight() const { return m_height; }

private:
    double m_height;
};

// The circle of radius r about m in the plane through m with normal n.
class CCircle : public CPlane {
public:
    CCircle(const CPoint& centre, const CPoint& normal, double radius);
    // Centre distance * normal.
    CCircle(const CPoint& normal, double distance, double radius);

    CPoint GetCenter() const { return GetPlanePoint(); }
    double GetRadius() const { return m_radius; }

private:
    double m_radius;
};

// The filled disc of radius r about m in the plane through m with normal n.
class CDisk : public CPlane {
public:
    CDisk(const CPoint& centre, const CPoint& normal, double radius);
    CDisk(const CPoint& normal, double distance, double radius);

    CPoint GetCenter() const { return GetPlanePoint(); }
    double GetRadius() const { return m_radius; }

private:
    double m_radius;
};

// The point where the line meets the plane.
CPoint Intersection(const CPlane& plane, const CLine& line);
CPoint Intersection(const CLine& line, const CPlane& plane);
// The foot of the perpendicular from x onto the plane.
CPoint Projection(const CPoint& x, const CPlane& plane);

double Distance(const CLine& line, const CPoint& x);
double Distance(const CSegment& segment, const CPoint& x);
double Distance(const CSegment& first, const CSegment& second);
double Distance(const CCircle& circle, const CPoint& x);
double Distance(const CDisk& disk, const CPoint& x);
double Distance(const CLine& line, const CCircle& circle);

}  // namespace TELV::Geometry
