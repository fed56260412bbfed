/*
 * Hands out the points of a box one at a time through three walkers that share a protocol: ask
 * MorePoints, then call NextPoint, which returns the current point and already works out the
 * following one. CDirectionalVisitor uses a CWindowVisitor to run over the faces where its lines
 * enter the box, while CDeltaVisitor computes one digital line with CBresenhamVisitor and replays
 * its offsets from each start across the main axis. Before the first point, CDirectionalVisitor
 * needs SetDirection or SetImageSize, and CDeltaVisitor needs SetImageSize. A successful setter
 * call restarts the walk.
 */
#include "ZarnUtils/ImageWalker.h"

#include <algorithm>
#include <cmath>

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

// Both corners belong to the box, hence the + 1 on each axis: (0,0,0) to (3,2,0) holds 4 * 3 * 1 =
// 12 points.
std::uint64_t BoxSize(const CTriple<long long>& a, const CTriple<long long>& b) {
    return static_cast<std::uint64_t>((b.x - a.x + 1) * (b.y - a.y + 1) * (b.z - a.z + 1));
}

}  // namespace

// ------------------------------------------------------------- window walker

CWindowVisitor::CWindowVisitor(const Point& start, const Point& end)
    : m_Start(start), m_End(end), m_Stop(end + Point(1, 1, 1)), m_Current(start) {}

// Counts like an odometer with x fastest. m_Stop lies one past m_End on every axis and so is never
// a point of the window, which lets it serve as the end mark.
CTriple<long long> CWindowVisitor::NextPoint() {
    if (m_Current == m_Stop) Fail("TELV::CWindowVisitor::NextPoint", "Point outside Window in CWindowVisitor");
    const Point p = m_Current;
    if (m_Current.x < m_End.x) {
        ++m_Current.x;
    } else if (m_Current.y < m_End.y) {
        m_Current.x = m_Start.x;
        ++m_Current.y;
    } else if (m_Current.z < m_End.z) {
        m_Current.x = m_Start.x;
        m_Current.y = m_Start.y;
        ++m_Current.z;
    } else {
        m_Current = m_Stop;
    }
    return p;
}

std::uint64_t CWindowVisitor::Steps() const { return BoxSize(m_Start, m_End); }

void CWindowVisitor::SetImageSize(const CSize& extents) { SetImageSize(FromSize(extents)); }

void CWindowVisitor::SetImageSize(const Point& e) {
    // Clipping can only shrink the window: -2..9 with an extent of 5 becomes 0..4.
    for (int k = 0; k < 3; ++k) {
        m_Start[k] = std::max(m_Start[k], 0LL);
        m_End[k] = std::min(m_End[k], e[k] - 1);
    }
    m_Stop = m_End + Point(1, 1, 1);
    m_Current = m_Start;
}

// -------------------------------------------------------- directional walker

CDirectionalVisitor::CDirectionalVisitor(const Point& start, const Point& end, const Point& direction)
    : m_Start(start), m_End(end), m_Stop(end + Point(1, 1, 1)), m_Direction(direction) {
    if (!CheckDir_And_DefineFaces(direction))
        Fail("TELV::CDirectionalVisitor::CDirectionalVisitor", "Invalid Direction given to CDirectionalIterator");
}

// Rejects components outside -1..1 before touching a flag, so a refused direction leaves the old
// flags in place. A component of 1 means that lines enter through the low face of that axis, -1
// through the high face, and 0 that they run parallel to both. The zero direction passes with no
// flag set.
bool CDirectionalVisitor::CheckDir_And_DefineFaces(const Point& d) {
    for (int k = 0; k < 3; ++k)
        if (d[k] < -1 || d[k] > 1) return false;
    m_XLow = d.x == 1;
    m_YLow = d.y == 1;
    m_ZLow = d.z == 1;
    m_XHigh = d.x == -1;
    m_YHigh = d.y == -1;
    m_ZHigh = d.z == -1;
    return true;
}

// Lists the entry faces as pairs of corners. A later face leaves out the edges an earlier one has
// covered, so that no line is started twice. Direction (1,1,0) in a box 0..3 by 0..2 with one
// plane gives x = 0 with y 0..2, then y = 0 with x 1..3: six starts for the six diagonals.
void CDirectionalVisitor::FillBorderContours() {
    m_Faces.clear();
    const long long x0 = m_Start.x, y0 = m_Start.y, z0 = m_Start.z, x1 = m_End.x, y1 = m_End.y, z1 = m_End.z;
    const long long xl = m_XLow, yl = m_YLow, zl = m_ZLow, xh = m_XHigh, yh = m_YHigh;
    auto add = [&](const Point& a, const Point& b) {
        m_Faces.push_back(a);
        m_Faces.push_back(b);
    };
    if (m_XLow) add(Point(x0, y0, z0), Point(x0, y1, z1));
    if (m_YLow) add(Point(x0 + xl, y0, z0), Point(x1, y0, z1));
    if (m_ZLow) add(Point(x0 + xl, y0 + yl, z0), Point(x1, y1, z0));
    if (m_XHigh) add(Point(x1, y0 + yl, z0 + zl), Point(x1, y1, z1));
    if (m_YHigh) add(Point(x0 + xl, y1, z0 + zl), Point(x1 - xh, y1, z1));
    if (m_ZHigh) add(Point(x0 + xl, y0 + yl, z1), Point(x1 - xh, y1 - yh, z1));
}

CTriple<long long> CDirectionalVisitor::NextBorderPoint() {
    const Point p = m_Face.NextPoint();
    // The next face is loaded as soon as the current one is used up, not on the next call, because
    // MoreBorderPoints looks at m_Face alone and would otherwise report the end too soon.
    if (!m_Face.MorePoints() && m_Faces.size() >= 2) {
        m_Face = CWindowVisitor(m_Faces[0], m_Faces[1]);
        m_Faces.erase(m_Faces.begin(), m_Faces.begin() + 2);
    }
    return p;
}

void CDirectionalVisitor::Initialize() {
    FillBorderContours();
    // at() throws when the list is empty, which is how the zero direction is stopped.
    m_Face = CWindowVisitor(m_Faces.at(0), m_Faces.at(1));
    m_Faces.erase(m_Faces.begin(), m_Faces.begin() + 2);
    m_Current = NextBorderPoint();
}

bool CDirectionalVisitor::Inside(const Point& p) const {
    for (int k = 0; k < 3; ++k)
        if (p[k] < m_Start[k] || p[k] > m_End[k]) return false;
    return true;
}

// Follows the line until the next step would leave the box, then jumps to the next entry point.
// Unlike CWindowVisitor::NextPoint it does not test for the end, so MorePoints must be true before
// each call.
CTriple<long long> CDirectionalVisitor::NextPoint() {
    const Point p = m_Current;
    const Point next = m_Current + m_Direction;
    if (Inside(next))
        m_Current = next;
    else if (!MoreBorderPoints())
        m_Current = m_Stop;
    else
        m_Current = NextBorderPoint();
    return p;
}

std::uint64_t CDirectionalVisitor::Steps() const { return BoxSize(m_Start, m_End); }

void CDirectionalVisitor::SetDirection(const Point& direction) {
    // Initialize can throw after the flags, the direction and the faces have been overwritten. The
    // copy lets the catch block put the former walk back, its position included.
    const CDirectionalVisitor saved = *this;
    if (!CheckDir_And_DefineFaces(direction))
        Fail("TELV::CDirectionalVisitor::SetDirection", "Invalid Direction given to CDirectionalIterator");
    m_Direction = direction;
    try {
        Initialize();
    } catch (...) {
        *this = saved;
        throw;
    }
}

void CDirectionalVisitor::SetImageSize(const CSize& extents) { SetImageSize(FromSize(extents)); }

void CDirectionalVisitor::SetImageSize(const Point& e) {
    for (int k = 0; k < 3; ++k) {
        m_Start[k] = std::max(m_Start[k], 0LL);
        m_End[k] = std::min(m_End[k], e[k] - 1);
    }
    // m_Stop keeps its value from the constructor. m_End can only have shrunk, so m_Stop still
    // lies outside the box and works as the end mark.
    Initialize();
}

// -------------------------------------------------------------- delta walker

CDeltaVisitor::CDeltaVisitor(const CTriple<double>& direction) : m_Direction(direction) {}

// Puts the main axis first and keeps the other two in order, so that the walk can treat x as the
// main axis throughout. NextPoint has to undo exactly this order: with main axis 2, (x,y,z) is
// held as (z,x,y) and read back as (q.y,q.z,q.x).
template <typename T>
CTriple<T> CDeltaVisitor::Convert(const CTriple<T>& v) const {
    switch (m_MainAxis) {
        case 1: return CTriple<T>(v.y, v.x, v.z);
        case 2: return CTriple<T>(v.z, v.x, v.y);
        default: return v;
    }
}

void CDeltaVisitor::SetDirection(const CTriple<double>& direction) {
    m_Direction = direction;
    Initialize();
}

void CDeltaVisitor::SetImageSize(const CSize& extents) { SetImageSize(FromSize(extents)); }

void CDeltaVisitor::SetImageSize(const Point& e) {
    const long long z = e.z == 0 ? 1 : e.z;
    // Checked before m_Size is written, so a refused size leaves the current walk untouched.
    if (e.x < 1 || e.y < 1 || z < 1)
        Fail("TELV::CDeltaVisitor::SetImageSize", "Invalid image size given to CDeltaVisitor");
    m_Size[0] = e.x;
    m_Size[1] = e.y;
    m_Size[2] = z;
    Initialize();
}

void CDeltaVisitor::Initialize() {
    m_S0 = m_J = m_K = 0;
    m_Origin = Point(0, 0, 0);
    m_ReturnedIndex = m_PointIndex = 0;
    m_ReturnedBorder = m_NextBorder = true;
    m_Offsets.clear();
    const double ax = std::fabs(m_Direction.x), ay = std::fabs(m_Direction.y), az = std::fabs(m_Direction.z);
    // Ties go to the earlier axis, so (1,1,0) has main axis x. A NaN in any component fails all
    // three tests, and the direction is refused.
    if (ax >= ay && ax >= az) m_MainAxis = 0;
    else if (ay >= ax && ay >= az) m_MainAxis = 1;
    else if (az >= ax && az >= ay) m_MainAxis = 2;
    else Fail("TELV::CDeltaVisitor::Initialize", "Invalid Direction given to CDeltaVisitor");
    const Point n = Convert(Point(m_Size[0], m_Size[1], m_Size[2]));
    m_N[0] = n.x;
    m_N[1] = n.y;
    m_N[2] = n.z;
    const CTriple<double> d = Convert(m_Direction);
    if (d.x < 0) {
        m_S0 = m_N[0] - 1;
        m_Origin = Point(m_N[0] - 1, 0, 0);
    }
    if (m_N[0] == 0) return;  // no size yet: no points
    const Point lineStart(m_S0, d.y < 0 ? m_N[1] - 1 : 0, d.z < 0 ? m_N[2] - 1 : 0);
    const double length = std::sqrt(double(m_Size[0]) * m_Size[0] + double(m_Size[1]) * m_Size[1] +
                                    double(m_Size[2]) * m_Size[2]);
    const bool flat = m_Size[2] <= 1;
    CBresenhamVisitor line(lineStart, d, length, flat ? 2 : 3, flat ? 9 : 21, true);
    // Offsets are kept relative to the start, so one line of m_N[0] points serves every start and
    // NextPoint only has to add m_Origin.
    while (line.MorePoints() && static_cast<std::int64_t>(m_Offsets.size()) < m_N[0])
        m_Offsets.push_back(line.NextPoint() - lineStart);
    if (static_cast<std::int64_t>(m_Offsets.size()) < m_N[0]) {
        m_Offsets.clear();
        // With both at 0 MorePoints is false, so a caller that catches the exception finds no
        // points left rather than missing offsets.
        m_PointIndex = m_N[0] = 0;
        Fail("TELV::CDeltaVisitor::Initialize", "Invalid Calculation of Line in CDeltaVisitor");
    }
}

CTriple<long long> CDeltaVisitor::NextPoint() {
    if (m_PointIndex == m_N[0]) Fail("TELV::CDeltaVisitor::NextPoint", "No more Points");
    // The previous call worked out m_NextBorder for the point returned now, so BorderPoint always
    // speaks of the point handed out last.
    m_ReturnedBorder = m_NextBorder;
    m_ReturnedIndex = m_PointIndex;
    const Point q = m_Offsets[static_cast<std::size_t>(m_PointIndex)] + m_Origin;
    Point out;
    switch (m_MainAxis) {
        case 1: out = Point(q.y, q.x, q.z); break;
        case 2: out = Point(q.y, q.z, q.x); break;
        default: out = q; break;
    }
    ++m_PointIndex;
    m_NextBorder = false;
    bool newLine = false;
    if (m_PointIndex == m_N[0]) {
        ++m_J;
        m_PointIndex = 0;
        m_NextBorder = true;
        newLine = true;
        if (m_J == m_N[1]) {
            ++m_K;
            m_J = 0;
        }
        // An index equal to m_N[0] is the end mark. It is left standing only after the last line
        // of the last plane; between lines the index goes back to 0.
        if (m_K == m_N[2]) m_PointIndex = m_N[0];
    }
    if (newLine) m_Origin = Point(m_S0, m_J, m_K);
    if (m_PointIndex != m_N[0]) {
        const Point next = m_Offsets[static_cast<std::size_t>(m_PointIndex)] + m_Origin;
        // Looks one point ahead and shifts m_Origin, so the wrap holds for the rest of the line.
        // With m_N[1] = 4, next.y = 4 moves the origin by -4 and the point lands on y = 0. It
        // counts as a border point because the line enters the image again there.
        if (next.y >= m_N[1]) { m_Origin.y -= m_N[1]; m_NextBorder = true; }
        else if (next.y < 0) { m_Origin.y += m_N[1]; m_NextBorder = true; }
        if (next.z >= m_N[2]) { m_Origin.z -= m_N[2]; m_NextBorder = true; }
        else if (next.z < 0) { m_Origin.z += m_N[2]; m_NextBorder = true; }
    }
    return out;
}

std::uint64_t CDeltaVisitor::Steps() const {
    return static_cast<std::uint64_t>(m_Size[0] * m_Size[1] * m_Size[2]);
}

}  // namespace TELV
