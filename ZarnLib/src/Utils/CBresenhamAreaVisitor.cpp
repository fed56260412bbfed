/*
 * Reduces a list of integer points to the simplest shape it describes and passes the scan to a
 * stored point, a line walker, or a plane or spatial area scanner. The constructor settles
 * m_Dimension, and the public methods then switch on it to reach the engine chosen there. An area
 * in space with one shared coordinate is stripped of it before scanning, and Convert puts it back
 * as points leave. Callers take points with NextPoint while MorePoints is true.
 */
#include "ZarnUtils/CBresenhamAreaVisitor.h"

#include <algorithm>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

namespace {

// Being [[noreturn]], it lets the value-returning switches below end in a default branch without a
// return statement.
[[noreturn]] void Fail(const char* function, const char* message) {
    throw CException(TELV_EXLOC0(function), CString(message));
}

constexpr const char* kKind = "No valid m_Dimension!";

}  // namespace

// The order of the steps counts: the plane reduction comes first, the number of points may then
// override m_Dimension, and MakePathFitting runs last because it reads the final value. With
// dimension 3 an empty list throws from P.at(0).
CBresenhamAreaVisitor::CBresenhamAreaVisitor(std::vector<Point> P, long long dimension, long long neighborhood,
                                             bool border)
    : m_Dimension(dimension), m_PointPending(true) {
    // Two points with the border form a line, which is built in space from
    // the caller's points whatever coordinate they share.
    const Point first = dimension == 3 ? P.at(0) : Point();
    if (dimension == 3 && !(border && P.size() == 2)) {
        auto all = [&](auto get) {
            return std::all_of(P.begin(), P.end(), [&](const Point& p) { return get(p) == get(first); });
        };
        // The first shared coordinate wins, so at most one flag is set and Convert has one way
        // back. Corners (5,2,3), (5,8,3), (5,8,9) share x = 5 and become (2,3), (8,3), (8,9); a
        // scanned (7,4) leaves as (5,7,4).
        if (all([](const Point& p) { return p.x; })) {
            m_XConst = true;
            m_XValue = first.x;
        } else if (all([](const Point& p) { return p.y; })) {
            m_YConst = true;
            m_YValue = first.y;
        } else if (all([](const Point& p) { return p.z; })) {
            m_ZConst = true;
            m_ZValue = first.z;
        }
        if (m_XConst || m_YConst || m_ZConst) {
            m_Dimension = 2;
            for (Point& p : P)
                p = m_XConst ? Point(p.y, p.z, 0) : m_YConst ? Point(p.x, p.z, 0) : Point(p.x, p.y, 0);
            neighborhood = ConvertNeighborhood(neighborhood);
        }
    }
    if (border && P.size() == 2) m_Dimension = 1;
    if (P.size() == 1) {
        m_Dimension = 0;
        m_Point = P[0];
    }
    // Without the border, one or two points leave nothing to hand out. This overrides the
    // single-point case above, and the cleared flag makes MorePoints false from the start.
    if (!border && P.size() < 3) {
        m_Dimension = 0;
        m_PointPending = false;
    }
    if (P.size() >= 3) P = MakePathFitting(P);
    switch (m_Dimension) {
        case 0: break;
        // m_Dimension is 1 by now, so the caller's dimension is passed on. The neighborhood is
        // still the caller's too, as the plane reduction is skipped for such a line.
        case 1: m_LineVisitor = CBresenhamVisitor(P.at(0), P.at(1), dimension, neighborhood, true); break;
        case 2: m_AreaVisitor2D = Impl::CBresenhamAreaVisitor2D(P, neighborhood, border); break;
        case 3: m_AreaVisitor3D = Impl::CBresenhamAreaVisitor3D(P, neighborhood, border); break;
        default: Fail("TELV::CBresenhamAreaVisitor::CBresenhamAreaVisitor", "No valid dimension!");
    }
}

// Maps the spatial codes to those of the plane scanner, 21 to 9 and 12 to 0. Any other code
// throws, even for a single point in space, since that always counts as sharing a coordinate.
long long CBresenhamAreaVisitor::ConvertNeighborhood(long long neighborhood) const {
    if (neighborhood == 21) return 9;
    if (neighborhood == 12) return 0;
    Fail("TELV::CBresenhamAreaVisitor::ConvertNeighborhood", "no supported neighborhood");
}

CTriple<long long> CBresenhamAreaVisitor::Convert(const Point& q) const {
    if (m_XConst) return Point(m_XValue, q.x, q.y);
    if (m_YConst) return Point(q.x, m_YValue, q.y);
    if (m_ZConst) return Point(q.x, q.y, m_ZValue);
    return q;
}

// Rotation keeps the cyclic order of the corners while moving the smallest one, C, to the front;
// appending C closes the path. C then serves as the fixed corner from which the direction of
// travel is judged.
std::vector<CTriple<long long>> CBresenhamAreaVisitor::MakePathFitting(std::vector<Point> P) const {
    const auto smallest = std::min_element(P.begin(), P.end());
    std::rotate(P.begin(), smallest, P.end());
    const Point C = P.front();
    P.push_back(C);
    const std::size_t m = P.size();
    std::size_t ia = 1, ib = m - 2;
    while (P.at(ia) == P.at(ib)) {
        ++ia;
        ++ib;
    }
    // A path in space is closed but keeps its direction; the comparison below uses x and y alone.
    if (m_Dimension != 2) return P;
    const Point A = P[ia], B = P[ib];
    bool reverse = false;
    if (B.x == C.x) {
        reverse = true;
    } else if (A.x == C.x) {
        reverse = false;
    } else {
        // Height at B.x of the line from C through A, the corner after C; B is the corner before
        // C. If B lies above it, the path runs counter-clockwise. With C (0,0), A (4,2), B (2,3)
        // the height is 2 * (2/4) + 0 = 1, and 3 > 1 reverses the path. The branches above keep
        // A.x - C.x from being zero.
        const double y = double(A.y - C.y) * (double(B.x - C.x) / double(A.x - C.x)) + double(C.y);
        reverse = double(B.y) > y;
    }
    // Both ends hold C, so the path stays closed after the reversal.
    if (reverse) std::reverse(P.begin(), P.end());
    return P;
}

bool CBresenhamAreaVisitor::MorePoints() const {
    switch (m_Dimension) {
        case 0: return m_PointPending;
        case 1: return m_LineVisitor.MorePoints();
        case 2: return m_AreaVisitor2D.MorePoints();
        case 3: return m_AreaVisitor3D.MorePoints();
        default: Fail("TELV::CBresenhamAreaVisitor::MorePoints", kKind);
    }
}

CTriple<long long> CBresenhamAreaVisitor::NextPoint() {
    switch (m_Dimension) {
        case 0: m_PointPending = false; return Convert(m_Point);
        // No Convert here: the line was built from the caller's own coordinates.
        case 1: return m_LineVisitor.NextPoint();
        case 2: return Convert(m_AreaVisitor2D.NextPoint());
        case 3: return m_AreaVisitor3D.NextPoint();
        default: Fail("TELV::CBresenhamAreaVisitor::NextPoint", kKind);
    }
}

unsigned long long CBresenhamAreaVisitor::Steps() const {
    switch (m_Dimension) {
        case 0: return m_PointPending ? 1 : 0;
        case 1: return static_cast<unsigned long long>(m_LineVisitor.LastStep());
        case 2: return m_AreaVisitor2D.Steps();
        case 3: return m_AreaVisitor3D.Steps();
        default: Fail("TELV::CBresenhamAreaVisitor::Steps", kKind);
    }
}

void CBresenhamAreaVisitor::Reset() {
    switch (m_Dimension) {
        case 0: m_PointPending = true; break;
        case 1: m_LineVisitor.Reset(); break;
        case 2: m_AreaVisitor2D.Reset(); break;
        case 3: m_AreaVisitor3D.Reset(); break;
        default: Fail("TELV::CBresenhamAreaVisitor::Reset", kKind);
    }
}

void CBresenhamAreaVisitor::PrintBorder() const {
    switch (m_Dimension) {
        case 1: break;
        case 2: m_AreaVisitor2D.PrintBorder(); break;
        case 3: m_AreaVisitor3D.PrintBorder(); break;
        default: Fail("TELV::CBresenhamAreaVisitor::PrintBorder", kKind);
    }
}

}  // namespace TELV
