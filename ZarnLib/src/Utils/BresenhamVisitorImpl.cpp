/*
 * Scans the area inside a path of corners, run by run: along y within a column in 2-D, along a
 * Bresenham line in 3-D. The constructors trace the edges into a sorted list of start points and
 * one of end points, adjust them for whether the border belongs to the area, count the points and
 * reset the scan; NextPoint then hands out one point per call. The n-th start belongs to the n-th
 * end, and the later steps rely on this pairing, so a change to one list must keep the other in
 * step. Sorting has to put x first, because the code takes the front and back of the lists for the
 * outer columns.
 */
#include "ZarnUtils/BresenhamVisitorImpl.h"

#include <algorithm>
#include <iostream>
#include <iterator>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {
namespace Impl {

namespace {

using Point = CTriple<long long>;

// Being noreturn, it can end a switch branch or a check without a return value after it.
[[noreturn]] void Fail(const char* function, const char* message) {
    throw CException(TELV_EXLOC0(function), CString(message));
}

constexpr const char* kBorder2 = "intern failure in Border Calculation in CBresenhamAreaVisitor2D";

// Walks the list from its front, so the cost grows with the index. The test inside the loop stops
// an index beyond the size before the iterator passes the end; the one after it catches an index
// equal to the size.
Point At(const std::list<Point>& list, long long index, const char* function) {
    if (index < 0) Fail(function, "index not valid");
    auto it = list.begin();
    for (long long i = 0; i < index; ++i) {
        if (it == list.end()) Fail(function, "index not valid");
        ++it;
    }
    if (it == list.end()) Fail(function, "index not valid");
    return *it;
}

// unique drops only adjacent repeats, hence the sort first. Repeats are normal: a corner between
// two edges of the same direction can be reported by both.
void SortUnique(std::list<Point>& l) {
    l.sort();
    l.unique();
}

template <typename Line>
void SignColumnExtremes(std::list<Point>& out, Point from, Line& line, bool lowest) {
    // c is the best point of the current column so far, q the moving point. Steps (0,1), (1,1),
    // (0,1) from (0,0) visit (0,0), (0,1), (1,2), (1,3): the highest points are (0,1) and (1,3),
    // the lowest (0,0) and (1,2). Only y is compared, so in 3-D the first point met wins among
    // equal y.
    Point c = from, q = from;
    for (std::int64_t i = 0; i < line.LastStep(); ++i) {
        q += line.Step(i);
        if (q.x != c.x) {
            out.push_back(c);
            c = q;
        } else if (lowest ? q.y < c.y : q.y > c.y) {
            c = q;
        }
    }
    // The last column has no column change after it, so its point is stored here.
    out.push_back(c);
}

// The start and end points of the border between consecutive corners: an
// edge running towards lower x marks the lowest point of each column it
// crosses as a start, one towards higher x the highest as an end. An edge
// within one column is a run of its own when the border belongs to the area
// ("lower" tells which of its corners starts it). Both lists come out
// sorted, without repeats.
template <typename Line, typename Lower>
void TraceBorder(const std::vector<Point>& corners, long long neighborhood, bool border, std::list<Point>& starts,
                 std::list<Point>& ends, Lower lower) {
    // No closing edge is added: the last corner is joined to the first only when the list repeats
    // the first at its end. Writing k + 1 < size also keeps an empty list from wrapping below
    // zero.
    for (std::size_t k = 0; k + 1 < corners.size(); ++k) {
        const Point a = corners[k], b = corners[k + 1];
        if (b.x == a.x) {
            if (!border) continue;
            const bool aLower = lower(a, b);
            starts.push_back(aLower ? a : b);
            ends.push_back(aLower ? b : a);
            continue;
        }
        Line line(b - a, neighborhood);
        if (b.x < a.x)
            SignColumnExtremes(starts, a, line, true);
        else
            SignColumnExtremes(ends, a, line, false);
    }
    SortUnique(starts);
    SortUnique(ends);
}

// Pairs the start and end points of a border that belongs to the area, from
// s and e on: a start that falls before the current end, or an end before
// the next start, is dropped, and a start equal to its end goes with it.
// "before" orders the points along the runs; "wrong" tells an end that
// cannot close its start.
template <typename Before, typename Wrong>
void MergeBorderRuns(std::list<Point>& S, std::list<Point>& E, std::list<Point>::iterator s,
                     std::list<Point>::iterator e, Before before, Wrong wrong, const char* function,
                     const char* message) {
    // Keeps the outermost points of overlapping runs. Starts (0,0), (0,2), (1,0) with ends (0,3),
    // (0,5), (1,4) lose the start (0,2) and the end (0,3), which leaves (0,0) to (0,5) and (1,0)
    // to (1,4).
    while (s != S.end() && e != E.end()) {
        if (wrong(*e, *s)) Fail(function, message);
        ++s;
        while (s != S.end() && before(*s, *e)) s = S.erase(s);
        if (s == S.end()) return;
        // A run that starts where the current one ends continues it. Starts (0,0), (0,3) and ends
        // (0,3), (0,6) become the single run (0,0) to (0,6).
        if (*s == *e) {
            s = S.erase(s);
            e = E.erase(e);
            if (s == S.end() || e == E.end()) return;
        }
        ++e;
        while (e != E.end() && before(*e, *s)) {
            // Erases the earlier end, not the one just reached, so the last end before the next
            // start survives. In a std::list this leaves e valid.
            E.erase(std::prev(e));
            ++e;
        }
    }
}

// Drops the runs of the first and of the last column (the border of the
// area); false when no run is left on one of the lists.
bool DropOuterColumns(std::list<Point>& S, std::list<Point>& E) {
    // Takes a start and an end off together to keep the pairing, so the lists must already be
    // paired. An area one column wide loses all its runs in the first loop and gives false.
    if (S.empty() || E.empty()) return false;
    const long long first = S.front().x;
    while (!S.empty() && !E.empty() && S.front().x == first) {
        S.pop_front();
        E.pop_front();
    }
    if (S.empty() || E.empty()) return false;
    const long long last = S.back().x;
    while (!S.empty() && !E.empty() && S.back().x == last) {
        S.pop_back();
        E.pop_back();
    }
    return true;
}

void PrintList(const std::list<Point>& l, bool withZ) {
    for (const Point& p : l) {
        std::cout << "(" << p.x << "," << p.y;
        if (withZ) std::cout << "," << p.z;
        std::cout << ") ";
    }
    std::cout << "\n";
}

}  // namespace

// ------------------------------------------------------------------- 2-D

CBresenhamAreaVisitor2D::CBresenhamAreaVisitor2D(std::vector<Point> corners, long long neighborhood, bool border)
    : CBresenhamAreaRuns(std::move(corners), neighborhood, border) {
    // Looks at m_Points because corners has been moved from by now.
    if (m_Points.size() < 3)
        Fail("TELV::Impl::CBresenhamAreaVisitor2D::CBresenhamAreaVisitor2D",
             "The area has to have at least three surrounding points!");
    SignBorder();
}

// The order matters: border points can be taken off only from paired runs, the runs are checked in
// their final form, and Reset needs the count from CountSteps to tell an empty area.
void CBresenhamAreaVisitor2D::SignBorder() {
    TraceBorder<CBresenhamVisitor2D>(m_Points, m_Neighborhood, m_Border, m_StartPoints, m_EndPoints,
                                     [](const Point& a, const Point& b) { return a.y < b.y; });
    EraseUselessBorders();
    if (!m_Border) EraseBorderPoints();
    CheckRuns();
    CountSteps();
    Reset();
}

void CBresenhamAreaVisitor2D::EraseUselessBorders() {
    auto& S = m_StartPoints;
    auto& E = m_EndPoints;
    auto s = S.begin();
    auto e = E.begin();
    const char* fn = "TELV::Impl::CBresenhamAreaVisitor2D::EraseUselessBorders";
    if (m_Border) {
        MergeBorderRuns(
            S, E, s, e, [](const Point& a, const Point& b) { return a < b; },
            [](const Point& end, const Point& start) { return end < start || end.x != start.x; }, fn, kBorder2);
    } else {
        // The opposite choice to the merge above: the innermost points survive, since everything
        // on the border is to go. Starts (1,0), (1,2) and ends (1,5), (1,7), followed by a start
        // in column 2, leave the run (1,2) to (1,5).
        while (s != S.end() && e != E.end()) {
            if (*e < *s) Fail(fn, kBorder2);
            ++s;
            while (s != S.end() && *s < *e) {
                S.erase(std::prev(s));
                ++s;
            }
            if (s == S.end()) return;
            ++e;
            while (e != E.end() && *e < *s) e = E.erase(e);
        }
    }
}

void CBresenhamAreaVisitor2D::EraseBorderPoints() {
    auto& S = m_StartPoints;
    auto& E = m_EndPoints;
    if (!DropOuterColumns(S, E)) return;
    auto s = S.begin();
    auto e = E.begin();
    while (s != S.end() && e != E.end()) {
        // Runs of one or two points consist of border only. Without this test a run (1,2) to (1,3)
        // would shrink to a start above its end; (1,2) to (1,5) correctly becomes (1,3) to (1,4).
        if (*s == *e || *e == Point(s->x, s->y + 1, s->z)) {
            s = S.erase(s);
            e = E.erase(e);
        } else {
            ++s->y;
            --e->y;
            ++s;
            ++e;
        }
    }
}

// Every run must lie in one column with its end not below its start;
// otherwise the scan could never meet the end (a corner path that is not
// convex or not clockwise).
void CBresenhamAreaVisitor2D::CheckRuns() const {
    auto s = m_StartPoints.begin();
    auto e = m_EndPoints.begin();
    for (; s != m_StartPoints.end() && e != m_EndPoints.end(); ++s, ++e)
        if (s->x != e->x || e->y < s->y) Fail("TELV::Impl::CBresenhamAreaVisitor2D::SignBorder", kBorder2);
}

void CBresenhamAreaVisitor2D::CountSteps() {
    m_Steps = 0;
    auto s = m_StartPoints.begin();
    auto e = m_EndPoints.begin();
    // Both ends count: a run from y = 3 to y = 6 adds 4.
    for (; s != m_StartPoints.end() && e != m_EndPoints.end(); ++s, ++e)
        if (e->y >= s->y) m_Steps += static_cast<unsigned long long>(e->y - s->y + 1);
}

// Status 0 means that the first point is still to be handed out, 1 that the scan is under way, 2
// that it is finished or had nothing to visit.
void CBresenhamAreaVisitor2D::Reset() {
    m_StartIndex = m_EndIndex = 0;
    if (m_StartPoints.empty() || m_EndPoints.empty()) {
        m_Status = 2;
        return;
    }
    m_Actual = m_StartPoints.front();
    m_Status = m_Steps == 0 ? 2 : 0;
}

// Throws once the run of the last start is finished, because the index then equals the list size;
// Reset makes it usable again.
CTriple<long long> CBresenhamAreaVisitor2D::GetCurrentStartPoint() const {
    return At(m_StartPoints, m_StartIndex, "TELV::Impl::CBresenhamAreaVisitor2D::GetCurrentStartPoint");
}

CTriple<long long> CBresenhamAreaVisitor2D::GetCurrentEndPoint() const {
    return At(m_EndPoints, m_EndIndex, "TELV::Impl::CBresenhamAreaVisitor2D::GetCurrentEndPoint");
}

CTriple<long long> CBresenhamAreaVisitor2D::NextPoint() {
    switch (m_Status) {
        // A finished scan gives (0,0,0), which can also be a real point of the area, so the value
        // alone does not tell the end.
        case 2: return Point(0, 0, 0);
        case 0: m_Status = 1; break;
        case 1: {
            const Point s = GetCurrentStartPoint();
            // The index already points to the next run when the last one has ended, so the old end
            // sorts before the new start and the scan jumps there; within a run it climbs in y.
            // Runs (0,0) to (0,1) and (1,0) to (1,0) give (0,0), (0,1), (1,0).
            if (m_Actual < s)
                m_Actual = s;
            else
                ++m_Actual.y;
            break;
        }
        default:
            Fail("TELV::Impl::CBresenhamAreaVisitor2D::NextPoint",
                 "intern failure with Status in CBresenhamAreaVisitor2D");
    }
    // Tested after the move, so a run of one point is closed by the same call that enters it, and
    // the last point is still returned although the status is already 2.
    if (m_Actual == GetCurrentEndPoint()) {
        ++m_StartIndex;
        ++m_EndIndex;
        if (m_StartIndex == static_cast<long long>(m_StartPoints.size()) ||
            m_EndIndex == static_cast<long long>(m_EndPoints.size()))
            m_Status = 2;
    }
    return m_Actual;
}

void CBresenhamAreaVisitor2D::PrintBorder() const {
    std::cout << "Startpoints:\n";
    PrintList(m_StartPoints, false);
    std::cout << "Endpoints:\n";
    PrintList(m_EndPoints, false);
}

// ------------------------------------------------------------------- 3-D

CBresenhamAreaVisitor3D::CBresenhamAreaVisitor3D(std::vector<Point> corners, long long neighborhood, bool border)
    : CBresenhamAreaRuns(std::move(corners), neighborhood, border) {
    const char* fn = "TELV::Impl::CBresenhamAreaVisitor3D::CBresenhamAreaVisitor3D";
    if (m_Points.size() < 3)
        Fail(fn, "The area has to have at least three surrounding points, notice that it is necessary to sign the "
                 "start point also as endpoint!");
    if (m_Neighborhood != 15 && m_Neighborhood != 21)
        Fail(fn, "Only 14_1 and 26 are valid neighborhoods for this application.");
    SignBorder();
}

void CBresenhamAreaVisitor3D::SignBorder() {
    TraceBorder<CBresenhamVisitor3D>(m_Points, m_Neighborhood, m_Border, m_StartPoints, m_EndPoints,
                                     [](const Point& a, const Point& b) {
                                         // Edges within one column can differ in z alone in 3-D,
                                         // so z decides when y is equal.
                                         return a.y < b.y || (a.y == b.y && a.z < b.z);
                                     });
    if (!m_Border) EraseBorderPoints();
    CountSteps();
    Reset();
}

void CBresenhamAreaVisitor3D::EraseUselessBorders() {
    auto& S = m_StartPoints;
    auto& E = m_EndPoints;
    auto s = S.begin();
    auto e = E.begin();
    // Leading pairs of equal points say nothing about the direction of the runs, so the first pair
    // that differs decides it. A start (0,4,0) with an end (0,1,0) sets reversed, and before then
    // compares the other way round.
    while (s != S.end() && e != E.end() && *s == *e) {
        ++s;
        ++e;
    }
    if (s == S.end() || e == E.end()) return;
    const bool reversed = *e < *s;
    const char* fn = "TELV::Impl::CBresenhamAreaVisitor3D::EraseUselessBorders";
    auto before = [&](const Point& a, const Point& b) { return reversed ? b < a : a < b; };
    if (!m_Border) {
        for (; s != S.end() && e != E.end(); ++s, ++e)
            if (before(*e, *s)) Fail(fn, "Failure in Start- and Endpoints");
        return;
    }
    MergeBorderRuns(S, E, s, e, before, before, fn, "Failure in Start- and Endpoints");
}

void CBresenhamAreaVisitor3D::EraseBorderPoints() {
    auto& S = m_StartPoints;
    auto& E = m_EndPoints;
    if (!DropOuterColumns(S, E)) return;
    auto s = S.begin();
    auto e = E.begin();
    while (s != S.end() && e != E.end()) {
        if (*s == *e) {
            s = S.erase(s);
            e = E.erase(e);
            continue;
        }
        const CBresenhamVisitor3D line(*e - *s, m_Neighborhood);
        // Fewer than two steps mean at most two points, both on the border. The line was built
        // from the untouched ends, so its first and last step can be taken off separately; with
        // exactly two steps both ends meet in the middle point.
        if (line.LastStep() < 2) {
            s = S.erase(s);
            e = E.erase(e);
            continue;
        }
        *s += line.Step(0);
        *e -= line.Step(line.LastStep() - 1);
        ++s;
        ++e;
    }
}

// Counts the points the scan hands out: the points of every run's line.
void CBresenhamAreaVisitor3D::CountSteps() {
    m_Steps = 0;
    auto s = m_StartPoints.begin();
    auto e = m_EndPoints.begin();
    for (; s != m_StartPoints.end() && e != m_EndPoints.end(); ++s, ++e)
        m_Steps += static_cast<unsigned long long>(CBresenhamVisitor3D(*e - *s, m_Neighborhood).LastStep()) + 1;
}

// Keeps the line of the current run, so that NextPoint needs only the next step from it. m_Actual
// is left alone: NextPoint calls this while it still has to return the end of the previous run.
void CBresenhamAreaVisitor3D::StartRun(const Point& s, const Point& e) {
    m_RunLine = CBresenhamVisitor3D(e - s, m_Neighborhood);
    m_RunStart = s;
    m_MoveIndex = 0;
    m_MoveCount = m_RunLine.LastStep();
}

// The line of the first run has to be loaded here, before NextPoint can take a step. Unlike in
// 2-D, status 0 returns at the beginning of each later run.
void CBresenhamAreaVisitor3D::Reset() {
    m_StartIndex = m_EndIndex = 0;
    m_Status = 0;
    if (m_StartPoints.empty() || m_EndPoints.empty()) {
        m_Status = 2;
        return;
    }
    StartRun(m_StartPoints.front(), m_EndPoints.front());
    m_Actual = m_RunStart;
    if (m_Steps == 0) m_Status = 2;
}

CTriple<long long> CBresenhamAreaVisitor3D::GetCurrentStartPoint() const {
    return At(m_StartPoints, m_StartIndex, "TELV::Impl::CBresenhamAreaVisitor3D::GetCurrentStartPoint");
}

CTriple<long long> CBresenhamAreaVisitor3D::GetCurrentEndPoint() const {
    return At(m_EndPoints, m_EndIndex, "TELV::Impl::CBresenhamAreaVisitor3D::GetCurrentEndPoint");
}

CTriple<long long> CBresenhamAreaVisitor3D::NextPoint() {
    switch (m_Status) {
        case 2: return Point(0, 0, 0);
        case 0:
            m_Status = 1;
            m_Actual = m_RunStart;
            break;
        case 1:
            // Reached only inside a run longer than one point; a run whose start is its end is
            // closed in the call that hands out the start.
            m_Actual += m_RunLine.Step(m_MoveIndex);
            ++m_MoveIndex;
            break;
        default:
            Fail("TELV::Impl::CBresenhamAreaVisitor3D::NextPoint",
                 "intern failure with Status in CBresenhamAreaVisitor3D");
    }
    if (m_Actual == GetCurrentEndPoint()) {
        ++m_StartIndex;
        ++m_EndIndex;
        if (m_StartIndex == static_cast<long long>(m_StartPoints.size()) ||
            m_EndIndex == static_cast<long long>(m_EndPoints.size())) {
            m_Status = 2;
        } else {
            StartRun(GetCurrentStartPoint(), GetCurrentEndPoint());
            // Makes the next call jump to the new start instead of adding a step of the new line
            // to the old end.
            m_Status = 0;
        }
    }
    return m_Actual;
}

void CBresenhamAreaVisitor3D::PrintBorder() const {
    std::cout << "Startpoints:\n";
    PrintList(m_StartPoints, true);
    std::cout << "Endpoints:\n";
    PrintList(m_EndPoints, true);
}

void CBresenhamAreaVisitor3D::PrintStatus() const {
    std::cout << "Startpoints: " << m_StartPoints.size() << "\n";
    PrintList(m_StartPoints, true);
    std::cout << "Endpoints: " << m_EndPoints.size() << "\n";
    PrintList(m_EndPoints, true);
    // Throws when the scan has passed the last run or the lists are empty; the two lists have been
    // printed by then.
    const Point s = GetCurrentStartPoint(), e = GetCurrentEndPoint();
    std::cout << "GetCurrentStartPoint = (" << s.x << "," << s.y << "," << s.z << ")\n";
    std::cout << "GetCurrentEndPoint = (" << e.x << "," << e.y << "," << e.z << ")\n";
    std::cout << "m_Actual = (" << m_Actual.x << "," << m_Actual.y << "," << m_Actual.z << ")\n";
    std::cout << "Status = " << m_Status << "\n";
}

}  // namespace Impl
}  // namespace TELV
