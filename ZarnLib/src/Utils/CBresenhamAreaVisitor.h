// The grid points of the set a list of integer points describes: one point,
// the digital line between two points (border included), or the flat
// polygonal area with three or more corners, in a plane z = const
// (dimension 2) or anywhere in space (dimension 3). An area in space whose
// corners share one coordinate is scanned as a plane area in the other two
// and handed out in space coordinates. Corners are given open, in order
// around the polygon; the visitor closes and orients the path itself.
#pragma once

#include <cstdint>
#include <vector>

#include "ZarnUtils/BresenhamVisitorImpl.h"
#include "ZarnUtils/CBresenhamVisitor.h"

namespace TELV {
class CSize;

class CBresenhamAreaVisitor {
public:
    using Point = CTriple<long long>;

    CBresenhamAreaVisitor() = default;
    CBresenhamAreaVisitor(std::vector<Point> points, long long dimension, long long neighborhood, bool border);

    Point NextPoint();
    bool MorePoints() const;
    unsigned long long Steps() const;
    bool empty() const { return Steps() == 0; }
    void Reset();
    void SetImageSize(const CSize&) {}
    void SetImageSize(const Point&) {}
    void PrintBorder() const;

protected:
    Point Convert(const Point& q) const;
    long long ConvertNeighborhood(long long neighborhood) const;
    std::vector<Point> MakePathFitting(std::vector<Point> points) const;

private:
    long long m_Dimension = 0;
    bool m_XConst = false;
    bool m_YConst = false;
    bool m_ZConst = false;
    long long m_XValue = 0;
    long long m_YValue = 0;
    long long m_ZValue = 0;
    Point m_Point;
    bool m_PointPending = false;
    CBresenhamVisitor m_LineVisitor;
    Impl::CBresenhamAreaVisitor2D m_AreaVisitor2D;
    Impl::CBresenhamAreaVisitor3D m_AreaVisitor3D;
};

}  // namespace TELV
