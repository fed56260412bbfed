// The voxels of a digital volume given by its corner points or by pairs of
// points. The volume is cut into slices of constant x; the border of every
// slice is gathered from spatial digital lines, ordered into a path and
// filled by the area visitor. Voxels come slice after slice in increasing x.
// The visitor never clips to the image size.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "ZarnUtils/CBresenhamAreaVisitor.h"

namespace TELV {
class CSize;

// The path order of two border points seen from the previous point: true
// when the difference de is to be preferred to db.
bool Greater(const CTriple<long long>& de, const CTriple<long long>& db);

class CBresenhamVolumeVisitor {
public:
    using Point = CTriple<long long>;

    CBresenhamVolumeVisitor(std::vector<Point> points, long long neighborhood, bool border);
    CBresenhamVolumeVisitor(std::vector<Point> startPoints, std::vector<Point> endPoints, long long neighborhood,
                            bool border);

    void Reset();
    bool MorePoints() { return m_AreaVisitor.MorePoints(); }
    Point NextPoint();
    unsigned long long Steps() const { return m_Steps; }
    bool empty() const { return m_Steps == 0; }
    void SetImageSize(const CSize& size);
    void SetImageSize(const Point& size) { m_ImageSize = size; }

    // Exposed for diagnostics and tests.
    std::vector<Point> ConvertListToPath(std::list<Point> list) const;
    void PrintBorder() const;

protected:
    void ComputeBorder();
    void ComputeBorderFromPairs();
    void EraseUselessBorderPoints();
    void CountSteps();

private:
    void SetNeighborhood(long long neighborhood);
    void AddLine(const Point& a, const Point& b);
    CBresenhamAreaVisitor SliceVisitor(std::size_t slice) const;
    void Advance();

    std::vector<Point> m_Points;
    std::vector<Point> m_PairEndPoints;
    long long m_Neighborhood = 0;
    bool m_Border = false;
    long long m_SliceNeighborhood = 0;
    std::vector<std::list<Point>> m_SliceBorders;
    Point m_ImageSize;
    unsigned long long m_Steps = 0;
    std::size_t m_Slice = 0;
    CBresenhamAreaVisitor m_AreaVisitor;
};

}  // namespace TELV
