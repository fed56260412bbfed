/*
 * Scans a volume slice by slice along x, treating each slice as a plane area in y and z. Digital
 * lines between the given points leave their points in the border list of the slice they cross;
 * each list is then sorted, freed of duplicates and ordered into a corner path for a
 * CBresenhamAreaVisitor. The constructors must fill the lists before counting steps and calling
 * Reset, since both build slice visitors from them. NextPoint takes a plane point from the current
 * slice, adds the slice index as x, and lets Advance move on when that slice is used up.
 */
#include "ZarnUtils/CBresenhamVolumeVisitor.h"

#include <iostream>
#include <stdexcept>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Geometry/CSize.h"

namespace TELV {

namespace {

[[noreturn]] void Fail(const char* function, const char* message) {
    throw CException(TELV_EXLOC0(function), CString(message));
}

constexpr const char* kCtor = "TELV::CBresenhamVolumeVisitor::CBresenhamVolumeVisitor";

}  // namespace

// Tells whether offset de should be preferred to db when choosing the next path point. Only x and
// y count. Vertical offsets are handled apart because their slope would divide by zero. For two
// offsets to the right the steeper one wins: (1,3) against (2,2) compares 3 with 1 and returns
// true. A zero offset has no direction and throws.
bool Greater(const CTriple<long long>& de, const CTriple<long long>& db) {
    if (de == CTriple<long long>(0, 0, 0) || db == CTriple<long long>(0, 0, 0))
        Fail("TELV::Greater", "not possible to determine");
    const long long eu = de.x, ev = de.y, bu = db.x, bv = db.y;
    if (eu == 0) {
        if (bu > 0) return ev > 0;
        if (bu < 0) return true;
        return ev > bv;
    }
    if (eu < 0) {
        if (bu >= 0) return false;
        return double(ev) / double(eu) <= double(bv) / double(bu);
    }
    if (bu == 0) return bv < 0;
    if (bu < 0) return true;
    return double(ev) / double(eu) > double(bv) / double(bu);
}

CBresenhamVolumeVisitor::CBresenhamVolumeVisitor(std::vector<Point> points, long long neighborhood, bool border)
    : m_Points(std::move(points)), m_Neighborhood(neighborhood), m_Border(border) {
    SetNeighborhood(neighborhood);
    ComputeBorder();
    CountSteps();
    Reset();
}

// The points at equal positions in the two lists form a line, so both lists must have the same
// length; no other pairs are joined.
CBresenhamVolumeVisitor::CBresenhamVolumeVisitor(std::vector<Point> startPoints, std::vector<Point> endPoints,
                                                 long long neighborhood, bool border)
    : m_Points(std::move(startPoints)), m_PairEndPoints(std::move(endPoints)), m_Neighborhood(neighborhood),
      m_Border(border) {
    if (m_Points.size() != m_PairEndPoints.size()) Fail(kCtor, "not same account of start- and endpoints");
    SetNeighborhood(neighborhood);
    ComputeBorderFromPairs();
    CountSteps();
    Reset();
}

// The given code steers the spatial lines in AddLine, the derived one the plane scan of each
// slice. It must be set before CountSteps, which already builds slice visitors.
void CBresenhamVolumeVisitor::SetNeighborhood(long long neighborhood) {
    if (neighborhood == 12)
        m_SliceNeighborhood = 0;
    else if (neighborhood == 21)
        m_SliceNeighborhood = 9;
    else
        Fail(kCtor, "Neighborhood not supported");
}

void CBresenhamVolumeVisitor::SetImageSize(const CSize& size) { m_ImageSize = Point(size[0], size[1], size[2]); }

// Files points under their x and keeps the other two coordinates: (3,5,7) enters slice 3 as
// (5,7,0). The lists must already reach up to the largest x, and a negative x throws.
void CBresenhamVolumeVisitor::AddLine(const Point& a, const Point& b) {
    auto list = [&](long long x) -> std::list<Point>& {
        if (x < 0) throw std::out_of_range("slice index out of range");
        return m_SliceBorders.at(static_cast<std::size_t>(x));
    };
    // A line within one slice adds just its two ends; the slice's own area scan works from these
    // as corners.
    if (a.x == b.x) {
        list(a.x).push_back(Point(a.y, a.z, 0));
        list(b.x).push_back(Point(b.y, b.z, 0));
        return;
    }
    CBresenhamVisitor line(a, b, 3, m_Neighborhood, true);
    while (line.MorePoints()) {
        const Point p = line.NextPoint();
        list(p.x).push_back(Point(p.y, p.z, 0));
    }
}

// Joins every pair of points, so the order of the input does not matter: 4 points give 6 lines. A
// single point gives none and leaves its slice empty.
void CBresenhamVolumeVisitor::ComputeBorder() {
    long long xmax = 0;
    for (const Point& p : m_Points) xmax = std::max(xmax, p.x);
    m_SliceBorders.assign(static_cast<std::size_t>(xmax + 1), {});
    for (std::size_t j = 0; j < m_Points.size(); ++j)
        for (std::size_t k = j + 1; k < m_Points.size(); ++k) AddLine(m_Points[j], m_Points[k]);
    EraseUselessBorderPoints();
}

void CBresenhamVolumeVisitor::ComputeBorderFromPairs() {
    long long xmax = 0;
    for (const Point& p : m_Points) xmax = std::max(xmax, p.x);
    for (const Point& p : m_PairEndPoints) xmax = std::max(xmax, p.x);
    m_SliceBorders.assign(static_cast<std::size_t>(xmax + 1), {});
    for (std::size_t j = 0; j < m_Points.size(); ++j) AddLine(m_Points[j], m_PairEndPoints[j]);
    EraseUselessBorderPoints();
}

void CBresenhamVolumeVisitor::EraseUselessBorderPoints() {
    for (auto& l : m_SliceBorders) {
        // Sorting comes first because unique() drops only neighbouring duplicates. Duplicates are
        // normal here, as a corner is entered by each line that ends in it. ConvertListToPath
        // relies on their removal, since a repeated point would give Greater a zero offset.
        l.sort();
        l.unique();
    }
    if (m_Border) return;
    std::size_t first = 0;
    while (first < m_SliceBorders.size() && m_SliceBorders[first].empty()) ++first;
    // Without the border the outermost slices in x go entirely, as they are the end faces of the
    // volume. In the slices between them the area visitor leaves out the border itself.
    m_SliceBorders.at(first).clear();
    m_SliceBorders.back().clear();
}

// Starts at the front, the smallest point after sorting, and repeatedly moves to the remaining
// point whose offset Greater prefers. Every point is used once, and the nested search makes the
// cost grow with the square of the list length.
std::vector<CTriple<long long>> CBresenhamVolumeVisitor::ConvertListToPath(std::list<Point> list) const {
    std::vector<Point> result;
    if (list.empty()) return result;
    result.reserve(list.size());
    result.push_back(list.front());
    list.pop_front();
    while (!list.empty()) {
        const Point prev = result.back();
        auto best = list.begin();
        for (auto it = list.begin(); it != list.end(); ++it) {
            const Point db = *best - prev, de = *it - prev;
            // Skips the comparison of the current best with itself.
            if (de == db) continue;
            if (Greater(de, db)) best = it;
        }
        result.push_back(*best);
        list.erase(best);
    }
    return result;
}

CBresenhamAreaVisitor CBresenhamVolumeVisitor::SliceVisitor(std::size_t slice) const {
    return CBresenhamAreaVisitor(ConvertListToPath(m_SliceBorders.at(slice)), 2, m_SliceNeighborhood, m_Border);
}

void CBresenhamVolumeVisitor::CountSteps() {
    m_Steps = 0;
    for (std::size_t i = 0; i < m_SliceBorders.size(); ++i)
        if (!m_SliceBorders[i].empty()) m_Steps += SliceVisitor(i).Steps();
}

// Moves on to the next slice with points. Empty slices between parts of the
// volume are passed over, so that the traversal hands out every point that
// Steps counts.
void CBresenhamVolumeVisitor::Advance() {
    // A loop, because a slice with border points can still hand out nothing, such as one with two
    // points when the border is excluded.
    while (!m_AreaVisitor.MorePoints()) {
        ++m_Slice;
        while (m_Slice < m_SliceBorders.size() && m_SliceBorders[m_Slice].empty()) ++m_Slice;
        if (m_Slice >= m_SliceBorders.size()) return;
        m_AreaVisitor = SliceVisitor(m_Slice);
    }
}

// Looks for the first slice with points; at() throws std::out_of_range if there is none. Advance
// then passes over slices whose visitor is empty from the start.
void CBresenhamVolumeVisitor::Reset() {
    m_Slice = 0;
    while (m_SliceBorders.at(m_Slice).empty()) ++m_Slice;
    m_AreaVisitor = SliceVisitor(m_Slice);
    Advance();
}

CTriple<long long> CBresenhamVolumeVisitor::NextPoint() {
    const Point q = m_AreaVisitor.NextPoint();
    // Built before Advance, which may change m_Slice: plane point (5,7) in slice 3 becomes
    // (3,5,7).
    const Point result(static_cast<long long>(m_Slice), q.x, q.y);
    Advance();
    return result;
}

void CBresenhamVolumeVisitor::PrintBorder() const {
    for (std::size_t i = 0; i < m_SliceBorders.size(); ++i) {
        std::cout << "x = " << i << " : [" << m_SliceBorders[i].size() << "] ";
        // The printed pairs are y and z of the volume, stored as x and y in the slice.
        for (const Point& p : m_SliceBorders[i]) std::cout << "(" << p.x << "," << p.y << ") ";
        std::cout << "\n";
    }
    std::cout << "\n";
}

}  // namespace TELV
