// The voxels of a digital plane cut through a three-dimensional image. The
// plane is given by three points or by a normal n and a constant d (n.p = d).
// Once the image size is known the cut finds the polygon in which the plane
// meets the image box, takes one of its corners and spans the slice from it
// with two digital lines: one gives the row origins, the other the offsets
// within a row. Every sum inside the image is a voxel of the slice; each
// voxel is delivered once, row by row.
#pragma once

#include <cstdint>
#include <vector>

#include "ZarnBase/CTriple.h"

namespace TELV {
class CSize;

class CCutSlice {
public:
    using Point = CTriple<long long>;

    CCutSlice(const std::vector<Point>& points, long long neighborhood);
    CCutSlice(const CTriple<double>& normal, double d, long long neighborhood);

    void SetImageSize(const CSize& size);
    void SetImageSize(const Point& size);
    bool MorePoints() const { return m_Delivered != m_Steps; }
    Point NextPoint();
    std::uint64_t Steps() const { return m_Steps; }
    bool empty() const { return m_Steps == 0; }

    // The start corner and the two (lengthened) directions of the latest
    // SetImageSize, for diagnostics.
    Point StartCorner() const { return m_Start; }
    Point RowDirection() const { return m_RowDirection; }
    Point OffsetDirection() const { return m_OffsetDirection; }

protected:
    void ComputeMoves();
    void GetInitialization(Point& s, Point& r, Point& t, std::vector<CTriple<double>>& points);
    bool lineValid(const CTriple<double>& a, const CTriple<double>& b) const;

private:
    bool Inside(const Point& p) const;

    Point m_ImageSize;
    CTriple<double> m_Normal;
    double m_PlaneOffset = 0.0;
    long long m_Neighborhood = 0;
    std::vector<Point> m_RowOrigins;
    std::vector<Point> m_Offsets;
    std::vector<Point> m_Voxels;  // the slice, in delivery order
    std::uint64_t m_Delivered = 0;
    std::uint64_t m_Steps = 0;
    Point m_Start;
    Point m_RowDirection;
    Point m_OffsetDirection;
};

}  // namespace TELV
