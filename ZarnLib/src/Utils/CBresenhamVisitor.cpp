/*
 * Walks a digital line by adding up single moves supplied by a 1-, 2- or 3-dimensional engine. The
 * engine knows only the difference between end and start; the start point enters through
 * m_Current, which NextPoint returns and then moves on. CBresenhamVisitorSelect runs through such
 * a line once in SetImageSize, stores the moves of the first stretch inside the image, and replays
 * them from the entry point. Both walkers keep their place in m_Index and m_Current, which must
 * change together, and Reset rewinds them.
 */
#include "ZarnUtils/CBresenhamVisitor.h"

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Geometry/CSize.h"

namespace TELV {

namespace {

[[noreturn]] void Fail(const char* function, const char* message) {
    throw CException(TELV_EXLOC0(function), CString(message));
}

CTriple<long long> FromSize(const CSize& s) { return CTriple<long long>(s[0], s[1], s[2]); }

constexpr const char* kStep = "TELV::CBresenhamVisitor::Step";
constexpr const char* kLast = "TELV::CBresenhamVisitor::LastStep";

}  // namespace

CBresenhamVisitor::CBresenhamVisitor(const Point& start, const Point& end, std::int64_t dim,
                                     std::int64_t neighborhood, bool includeEnds)
    : m_Delta(end - start), m_Dim(dim), m_Neighborhood(neighborhood), m_IncludeEnds(includeEnds),
      m_Current(start), m_Start(start) {
    Build();
}

CBresenhamVisitor::CBresenhamVisitor(const CSize& start, const CSize& end, std::int64_t dim,
                                     std::int64_t neighborhood, bool includeEnds)
    : CBresenhamVisitor(FromSize(start), FromSize(end), dim, neighborhood, includeEnds) {}

// The direction is not normalised, so length acts as a factor: direction (2,0,0) with length 3
// gives the offset (6,0,0).
CBresenhamVisitor::CBresenhamVisitor(const Point& start, const CTriple<double>& direction, double length,
                                     std::int64_t dim, std::int64_t neighborhood, bool includeEnds)
    : CBresenhamVisitor(start,
                        start + Point(CTriple<double>(direction.x * length, direction.y * length,
                                                      direction.z * length)),
                        dim, neighborhood, includeEnds) {}

// Bypasses Build, so m_LastIndex has to be set here. m_Start and m_Current keep their default
// value.
CBresenhamVisitor::CBresenhamVisitor(const Point& delta, std::int64_t diagonalCase)
    : m_Delta(delta), m_Dim(3), m_Neighborhood(0), m_IncludeEnds(true),
      m_Line3D(delta, 0, diagonalCase) {
    m_LastIndex = m_Line3D.LastStep();
}

// The engine must be in place before its moves are counted or its first move is read. Leaving out
// the end points starts the walk one move later and shortens it by two: an engine with 5 moves
// joins 6 points, m_LastIndex becomes 3, and indices 0 to 3 hand out the 4 inner points. With a
// single move it becomes -1 and MorePoints is false at once.
void CBresenhamVisitor::Build() {
    switch (m_Dim) {
        case 1: m_Line1D = Impl::CBresenhamVisitor1D(m_Delta.x); break;
        case 2: m_Line2D = Impl::CBresenhamVisitor2D(m_Delta.x, m_Delta.y, m_Neighborhood); break;
        case 3: m_Line3D = Impl::CBresenhamVisitor3D(m_Delta, m_Neighborhood); break;
        default: Fail("TELV::CBresenhamVisitor::CBresenhamVisitor", "invalid dimension\n");
    }
    m_LastIndex = EngineMoves(kLast, "invalid dimension");
    if (!m_IncludeEnds) {
        m_Current = m_Start + EngineStep(0, kStep, "invalid dimension");
        m_LastIndex -= 2;
    }
}

// The function and message arguments let the exception name the operation that met the invalid
// dimension.
CTriple<long long> CBresenhamVisitor::EngineStep(std::int64_t i, const char* function, const char* message) const {
    switch (m_Dim) {
        case 1: return m_Line1D.Step(i);
        case 2: return m_Line2D.Step(i);
        case 3: return m_Line3D.Step(i);
        default: Fail(function, message);
    }
}

std::int64_t CBresenhamVisitor::EngineMoves(const char* function, const char* message) const {
    switch (m_Dim) {
        case 1: return m_Line1D.LastStep();
        case 2: return m_Line2D.LastStep();
        case 3: return m_Line3D.LastStep();
        default: Fail(function, message);
    }
}

CTriple<long long> CBresenhamVisitor::NextPoint() {
    // Fetched before any member changes, so an exception for an invalid dimension leaves the walk
    // where it was. At the last point with end points included, m_Index equals the number of
    // moves, so the engine is asked for one index past its last move and has to accept it.
    const Point move = Step(m_Index);
    m_Point = m_Current;
    m_Current += move;
    ++m_Index;
    return m_Point;
}

// Index i counts the moves of this walk, not those of the engine: without the end points, i = 0 is
// engine move 1.
CTriple<long long> CBresenhamVisitor::Step(std::int64_t i) const {
    return EngineStep(i + Offset(), kStep, "invalid dimension");
}

// Turns a move into a distance in a buffer while position follows along. With strides 1 and 640
// the move (1,1,0) returns 641. A move in z changes position but adds nothing to the result.
std::int64_t CBresenhamVisitor::Step(std::int64_t i, std::int64_t xStride, std::int64_t yStride,
                                     Point& position) const {
    const Point m = Step(i);
    position += m;
    return xStride * m.x + yStride * m.y;
}

std::int64_t CBresenhamVisitor::LastStep() const {
    return EngineMoves(kLast, "invalid dimension") - (m_IncludeEnds ? 0 : 2);
}

// The dimension is checked first, so a failing call changes nothing. Without the end points the
// first engine move has to be applied again, as in Build.
void CBresenhamVisitor::Reset() {
    if (m_Dim < 1 || m_Dim > 3) Fail("TELV::CBresenhamVisitor::Reset", "invalid dimension\n");
    m_Point = Point(0, 0, 0);
    m_Current = m_Start;
    if (!m_IncludeEnds) m_Current += EngineStep(0, kStep, "invalid dimension");
    m_Index = 0;
}

// ---------------------------------------------------------------- selection

CBresenhamVisitorSelect::CBresenhamVisitorSelect(const CSize& start, const CSize& end, std::int64_t dim,
                                                 std::int64_t neighborhood, bool includeEnds)
    : m_Visitor(start, end, dim, neighborhood, includeEnds), m_Entry(FromSize(start)) {}

CBresenhamVisitorSelect::CBresenhamVisitorSelect(const Point& start, const Point& end, std::int64_t dim,
                                                 std::int64_t neighborhood, bool includeEnds)
    : m_Visitor(start, end, dim, neighborhood, includeEnds), m_Entry(start) {}

CBresenhamVisitorSelect::CBresenhamVisitorSelect(const Point& delta, std::int64_t diagonalCase)
    : m_Visitor(delta, diagonalCase) {}

void CBresenhamVisitorSelect::SetImageSize(const CSize& size) { SetImageSize(FromSize(size)); }

// Clipping is done once; a later call with another size just rewinds the walk. For a 1-D line from
// -2 to 3 with five moves of +1 and width 3, the first loop skips -2 and -1, the entry is 0, the
// moves to 1 and 2 are stored, and the step to 3 ends the stretch.
void CBresenhamVisitorSelect::SetImageSize(const Point& size) {
    if (!m_Clipped) {
        const std::int64_t dim = m_Visitor.Dim();
        auto inside = [&](const Point& p) {
            if (p.x < 0 || p.x >= size.x) return false;
            if (dim >= 2 && (p.y < 0 || p.y >= size.y)) return false;
            if (dim >= 3 && (p.z < 0 || p.z >= size.z)) return false;
            return true;
        };
        // The walk's first point: the visitor's own, which skips the start
        // point when the end points are excluded.
        CBresenhamVisitor fresh = m_Visitor;
        fresh.Reset();
        Point p = fresh.TestNextPoint();
        const std::int64_t last = m_Visitor.LastStep();
        std::int64_t i = 0;
        while (!inside(p) && i < last) {
            p += m_Visitor.Step(i);
            ++i;
        }
        m_Entry = p;
        if (i < last) {
            while (true) {
                const Point move = m_Visitor.Step(i);
                p += move;
                // Leaving the image ends the selection for good, even if the line were to enter it
                // again. The move that leaves is not stored.
                if (!inside(p)) break;
                m_SelectedMoves.push_back(move);
                ++i;
                if (i >= last) break;
            }
        }
        m_Clipped = true;
    }
    Reset();
}

// Past the stored moves Step yields a zero move, so m_Current stays on the last point and further
// calls repeat it.
CTriple<long long> CBresenhamVisitorSelect::NextPoint() {
    m_Point = m_Current;
    m_Current += Step(m_Index);
    ++m_Index;
    return m_Point;
}

// A negative index becomes a huge unsigned value, and at() throws.
CTriple<long long> CBresenhamVisitorSelect::Step(std::int64_t i) const {
    if (i >= static_cast<std::int64_t>(m_SelectedMoves.size())) return Point(0, 0, 0);
    return m_SelectedMoves.at(static_cast<std::size_t>(i));
}

void CBresenhamVisitorSelect::Reset() {
    m_Point = m_Current = m_Entry;
    m_Index = 0;
}

}  // namespace TELV
