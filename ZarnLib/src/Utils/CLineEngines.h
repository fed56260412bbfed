// Engines of digital straight lines: each turns a difference vector into the
// sequence of unit moves of a line under a neighbourhood, computed once at
// construction; Step(i) is then a lookup. The caller adds the moves to its own
// running point. The public visitors (CBresenhamVisitor.h) walk them.
//
// Neighbourhood ids (ENeighborhood): 0 N4, 3 N6.1, 6 N6.2, 9 N8 in the plane;
// 12 N6, 15 N14.1, 18 N14.2, 21 N26 in space.
//
// A spatial line whose projection merge cannot complete it (a few directions
// under N14.1 / N14.2 and some case-driven lines) is finished rather than left
// short: moves still missing after the merge are appended as axis moves, and a
// direction whose merge is rejected is stepped by the axis-only merge. Every
// spatial line therefore ends exactly at its end point.
#pragma once

#include <cstdint>
#include <vector>

#include "ZarnBase/CTriple.h"

namespace TELV {
class CSize;

namespace Impl {

using Move = CTriple<long long>;

class CVisitPoint {
public:
    CVisitPoint() = default;
    explicit CVisitPoint(const Move& point) : m_Point(point) {}
    bool MorePoints() const { return m_State == 0; }
    Move NextPoint();
    std::uint64_t Steps() const { return 1; }
    void Reset() { m_State = 0; }
    void SetImageSize(const CSize&) {}
    void SetImageSize(const Move&) {}

private:
    Move m_Point;
    std::int64_t m_State = 0;
};

class CBresenhamVisitor1D {
public:
    CBresenhamVisitor1D() = default;
    explicit CBresenhamVisitor1D(std::int64_t n);
    Move Step(std::int64_t i) const;
    std::int64_t LastStep() const { return m_Length; }

private:
    Move m_Move;
    std::int64_t m_Length = 0;
};

class CBresenhamVisitor2D {
public:
    CBresenhamVisitor2D() = default;
    CBresenhamVisitor2D(std::int64_t dx, std::int64_t dy, std::int64_t neighborhood);
    CBresenhamVisitor2D(const Move& d, std::int64_t neighborhood);
    Move Step(std::int64_t i) const;
    std::int64_t LastStep() const { return static_cast<std::int64_t>(m_Nabla.size()); }
    void PrintSteps() const;
    const std::vector<std::int64_t>& Nabla() const { return m_Nabla; }

protected:
    void Init(std::int64_t dx, std::int64_t dy);
    void FillNabla(std::int64_t major, std::int64_t minor);
    bool DiagonalIn() const;

private:
    std::int64_t m_Neighborhood = 0;
    std::int64_t m_SignX = 0;
    std::int64_t m_SignY = 0;
    std::int64_t m_XMajor = 0;
    Move m_MainMove;
    Move m_SecondMove;
    std::vector<std::int64_t> m_Nabla;
};

class CBresenhamVisitor3D {
public:
    CBresenhamVisitor3D() = default;
    CBresenhamVisitor3D(std::int64_t dx, std::int64_t dy, std::int64_t dz, std::int64_t neighborhood);
    CBresenhamVisitor3D(const Move& d, std::int64_t neighborhood);
    CBresenhamVisitor3D(const Move& d, std::int64_t neighborhood, std::int64_t diagonalCase);
    Move Step(std::int64_t i) const;
    std::int64_t LastStep() const { return static_cast<std::int64_t>(m_Moves.size()); }
    void PrintMoves() const;
    void PrintProjMoves() const;

    // Read access for diagnostics and tests.
    Move Delta() const { return Move(m_Delta[0], m_Delta[1], m_Delta[2]); }
    Move Convert() const { return Move(m_Convert[0], m_Convert[1], m_Convert[2]); }
    std::int64_t DiagonalCase() const { return m_DiagonalIn; }
    // Whether the projection merge alone produced the line (false when it had
    // to be completed or replaced, see the file comment).
    bool MergedExactly() const { return m_MergedExactly; }

protected:
    void Init(std::int64_t dx, std::int64_t dy, std::int64_t dz);
    void Init(std::int64_t dx, std::int64_t dy, std::int64_t dz, std::int64_t diagonalCase);
    void ComputeMoves();
    Move ConvertFrom(const Move& t) const;

private:
    void SetSignsAndDelta(std::int64_t dx, std::int64_t dy, std::int64_t dz);
    void SortAxes();
    void BuildProjections();
    void MergeProjections();
    std::int64_t MergedLength() const;
    class CProjectionMerge;
    void CompleteMoves();

    std::int64_t m_Delta[3] = {0, 0, 0};
    std::int64_t m_Convert[3] = {0, 0, 0};
    std::int64_t m_Sign[3] = {0, 0, 0};
    std::int64_t m_Neighborhood = 0;
    std::vector<Move> m_Moves;
    CBresenhamVisitor2D m_Proj12;
    CBresenhamVisitor2D m_Proj13;
    CBresenhamVisitor2D m_Proj23;
    std::int64_t m_DiagonalIn = 0;
    bool m_MergedExactly = true;
};

}  // namespace Impl
}  // namespace TELV
