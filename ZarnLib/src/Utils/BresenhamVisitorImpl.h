// Stepping of flat polygonal areas with integer corners. The border is traced
// with digital lines from corner to corner; every column (all points of one
// x) that the area crosses receives a start and an end point per stretch
// inside the area (a run). The points are then handed out column after
// column in ascending x, each run from its start to its end: in steps of +1
// in y (2-D class), or along a spatial digital line (3-D class).
//
// The corner path must be closed (its last point repeats the first); for a
// convex area the corners run clockwise when seen with x to the right and y
// upwards. A path whose runs cannot be paired within their columns is
// refused at construction.
#pragma once

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "ZarnUtils/CLineEngines.h"

namespace TELV {
namespace Impl {

// The state both visitors share: the corner path, the sorted start and end
// points of the runs, the current run and point, and the scan's status
// (0 at the start of a run, 1 within it, 2 done).
class CBresenhamAreaRuns {
public:
    using Point = CTriple<long long>;

    bool MorePoints() const { return m_Status != 2; }
    // The number of points the scan hands out.
    unsigned long long Steps() const { return m_Steps; }

    const std::list<Point>& StartPoints() const { return m_StartPoints; }
    const std::list<Point>& EndPoints() const { return m_EndPoints; }

protected:
    CBresenhamAreaRuns() = default;
    CBresenhamAreaRuns(std::vector<Point> corners, long long neighborhood, bool border)
        : m_Neighborhood(neighborhood), m_Border(border), m_Points(std::move(corners)) {}

    long long m_Neighborhood = 0;
    bool m_Border = false;
    std::vector<Point> m_Points;
    std::list<Point> m_StartPoints;
    std::list<Point> m_EndPoints;
    long long m_StartIndex = 0;
    long long m_EndIndex = 0;
    Point m_Actual;
    long long m_Status = 2;
    unsigned long long m_Steps = 0;
};

class CBresenhamAreaVisitor2D : public CBresenhamAreaRuns {
public:
    CBresenhamAreaVisitor2D() = default;
    CBresenhamAreaVisitor2D(std::vector<Point> corners, long long neighborhood, bool border);

    Point NextPoint();
    void Reset();
    void PrintBorder() const;

protected:
    void SignBorder();
    void EraseUselessBorders();
    void EraseBorderPoints();
    void CountSteps();
    Point GetCurrentStartPoint() const;
    Point GetCurrentEndPoint() const;

private:
    void CheckRuns() const;
};

class CBresenhamAreaVisitor3D : public CBresenhamAreaRuns {
public:
    CBresenhamAreaVisitor3D() = default;
    CBresenhamAreaVisitor3D(std::vector<Point> corners, long long neighborhood, bool border);

    Point NextPoint();
    void Reset();
    void PrintBorder() const;

protected:
    void SignBorder();
    void EraseUselessBorders();
    void EraseBorderPoints();
    void CountSteps();
    Point GetCurrentStartPoint() const;
    Point GetCurrentEndPoint() const;
    void PrintStatus() const;

private:
    void StartRun(const Point& s, const Point& e);

    Point m_RunStart;
    CBresenhamVisitor3D m_RunLine;
    long long m_MoveIndex = 0;
    long long m_MoveCount = 0;
};

}  // namespace Impl
}  // namespace TELV
