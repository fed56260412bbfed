// Walkers over the grid points of a digital straight line in a 1-, 2- or
// 3-dimensional image (CBresenhamVisitor), and over the first stretch of such
// a line that lies inside an image of given size (CBresenhamVisitorSelect).
//
//   CBresenhamVisitor line(start, end, 2, 9 /*N8*/, true);
//   while (line.MorePoints()) use(line.NextPoint());
#pragma once

#include <cstdint>
#include <vector>

#include "ZarnUtils/CLineEngines.h"

namespace TELV {
class CSize;

// Only the engine that matches m_Dim is set up; the other two stay default-constructed. A
// default-constructed walker has dimension 0, so its Step, NextPoint, LastStep and Reset throw
// until a real one is assigned to it.
class CBresenhamVisitor {
public:
    using Point = CTriple<long long>;

    CBresenhamVisitor() = default;
    CBresenhamVisitor(const Point& start, const Point& end, std::int64_t dim, std::int64_t neighborhood,
                      bool includeEnds);
    CBresenhamVisitor(const CSize& start, const CSize& end, std::int64_t dim, std::int64_t neighborhood,
                      bool includeEnds);
    CBresenhamVisitor(const Point& start, const CTriple<double>& direction, double length, std::int64_t dim,
                      std::int64_t neighborhood, bool includeEnds);
    // A spatial line from the origin to delta, set up by the given diagonal case.
    CBresenhamVisitor(const Point& delta, std::int64_t diagonalCase);

    Point NextPoint();
    // Shows the point NextPoint would return, without advancing.
    Point TestNextPoint() const { return m_Current; }
    // The comparison includes equality because n moves join n + 1 points: with m_LastIndex = 5,
    // six points are handed out.
    bool MorePoints() const { return m_LastIndex >= m_Index; }
    Point Step(std::int64_t i) const;
    std::int64_t Step(std::int64_t i, std::int64_t xStride, std::int64_t yStride, Point& position) const;
    std::int64_t FirstStep() const { return 0; }
    // Counts the moves between handed-out points, so valid move indices run from FirstStep() up to
    // but not including this value.
    std::int64_t LastStep() const;
    std::uint64_t Steps() const { return static_cast<std::uint64_t>(LastStep()); }
    bool empty() const { return LastStep() == 0; }
    std::int64_t Dim() const { return m_Dim; }
    void Reset();
    // The size is ignored: this walk is not clipped, and its points may lie outside the image.
    void SetImageSize(const CSize&) {}
    void SetImageSize(const Point&) {}
    // Reads the spatial engine whatever m_Dim is, so the output describes the walk only in
    // dimension 3.
    void PrintMoves() const { m_Line3D.PrintMoves(); }
    void PrintProjMoves() const { m_Line3D.PrintProjMoves(); }

private:
    void Build();
    // Number of engine moves skipped at the start of the walk.
    std::int64_t Offset() const { return m_IncludeEnds ? 0 : 1; }
    Point EngineStep(std::int64_t i, const char* function, const char* message) const;
    std::int64_t EngineMoves(const char* function, const char* message) const;

    Point m_Delta;
    std::int64_t m_Dim = 0;
    std::int64_t m_Neighborhood = 0;
    bool m_IncludeEnds = false;
    Impl::CBresenhamVisitor1D m_Line1D;
    Impl::CBresenhamVisitor2D m_Line2D;
    Impl::CBresenhamVisitor3D m_Line3D;
    Point m_Point;
    // The next point to hand out, while m_Point holds the one handed out last.
    Point m_Current;
    Point m_Start;
    std::int64_t m_Index = 0;
    // Index of the last point, not a count of points. It is negative when excluding the end points
    // leaves none.
    std::int64_t m_LastIndex = 0;
};

// SetImageSize has to run before the first NextPoint: until then no moves are stored and m_Current
// has not been set to the entry point.
class CBresenhamVisitorSelect {
public:
    using Point = CTriple<long long>;

    CBresenhamVisitorSelect() = default;
    CBresenhamVisitorSelect(const CSize& start, const CSize& end, std::int64_t dim, std::int64_t neighborhood,
                            bool includeEnds);
    CBresenhamVisitorSelect(const Point& start, const Point& end, std::int64_t dim, std::int64_t neighborhood,
                            bool includeEnds);
    CBresenhamVisitorSelect(const Point& delta, std::int64_t diagonalCase);

    void SetImageSize(const Point& size);
    void SetImageSize(const CSize& size);
    Point NextPoint();
    Point TestNextPoint() const { return m_Current; }
    // As in the full walker, n stored moves mean n + 1 points, hence the equality.
    bool MorePoints() const { return static_cast<std::int64_t>(m_SelectedMoves.size()) >= m_Index; }
    Point Step(std::int64_t i) const;
    std::int64_t FirstStep() const { return 0; }
    std::int64_t LastStep() const { return static_cast<std::int64_t>(m_SelectedMoves.size()); }
    std::uint64_t Steps() const { return m_SelectedMoves.size(); }
    bool empty() const { return m_SelectedMoves.empty(); }
    void Reset();

private:
    CBresenhamVisitor m_Visitor;
    // Start point at construction, replaced by the first inside point found when clipping; Reset
    // returns here.
    Point m_Entry;
    // Guards m_SelectedMoves against being filled a second time.
    bool m_Clipped = false;
    std::vector<Point> m_SelectedMoves;
    Point m_Point;
    Point m_Current;
    std::int64_t m_Index = 0;
};

}  // namespace TELV
