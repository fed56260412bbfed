#include "ZarnUtils/CCutSlice.h"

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

double Norm2(const CTriple<double>& v) { return v.y * v.y + v.x * v.x + v.z * v.z; }

}  // namespace

CCutSlice::CCutSlice(const std::vector<Point>& points, long long neighborhood) : m_Neighborhood(neighborhood) {
    if (points.size() != 3) Fail("TELV::CCutSlice::CCutSlice", "The Slice has to be defined by exactly 3 points.");
    const Point e1 = points[1] - points[0], e2 = points[2] - points[0];
    const double rx = double(e1.x) / double(e2.x), ry = double(e1.y) / double(e2.y), rz = double(e1.z) / double(e2.z);
    if (rx == ry && rx == rz) Fail("TELV::CCutSlice::CCutSlice", "the three points are lying in a line");
    m_Normal = CTriple<double>(double(e1.y * e2.z - e1.z * e2.y), double(e1.z * e2.x - e1.x * e2.z),
                               double(e1.x * e2.y - e1.y * e2.x));
    const Point& p0 = points[0];
    m_PlaneOffset = (double(p0.y) * m_Normal.y + double(p0.x) * m_Normal.x) + double(p0.z) * m_Normal.z;
}

CCutSlice::CCutSlice(const CTriple<double>& normal, double d, long long neighborhood)
    : m_Normal(normal), m_PlaneOffset(d), m_Neighborhood(neighborhood) {}

void CCutSlice::SetImageSize(const CSize& size) {
    if (size.Dim() != 3) Fail("TELV::CCutSlice::SetImageSize", "invalid dimension");
    SetImageSize(Point(size[0], size[1], size[2]));
}

void CCutSlice::SetImageSize(const Point& size) {
    m_ImageSize = size;
    ComputeMoves();
}

bool CCutSlice::Inside(const Point& p) const {
    return p.x >= 0 && p.x < m_ImageSize.x && p.y >= 0 && p.y < m_ImageSize.y && p.z >= 0 && p.z < m_ImageSize.z;
}

bool CCutSlice::lineValid(const CTriple<double>& a, const CTriple<double>& b) const {
    const double dx = a.x + (0 - b.x), dy = a.y + (0 - b.y), dz = a.z + (0 - b.z);
    const double X = double(m_ImageSize.x), Y = double(m_ImageSize.y), Z = double(m_ImageSize.z);
    return (dx == 0 && (a.x == 0 || a.x == X - 1)) || (dy == 0 && (a.y == 0 || a.y == Y - 1)) ||
           (dz == 0 && (a.z == 0 || a.z == Z - 1));
}

void CCutSlice::ComputeMoves() {
    m_RowOrigins.clear();
    m_Offsets.clear();
    m_Voxels.clear();
    m_Delivered = m_Steps = 0;
    const double X1 = double(m_ImageSize.x - 1), Y1 = double(m_ImageSize.y - 1), Z1 = double(m_ImageSize.z - 1);
    const CTriple<double>& n = m_Normal;
    const double d = m_PlaneOffset;
    const CTriple<double> edges[12] = {
        {((d - 0 * n.y) - 0 * n.z) / n.x, 0, 0},      {0, ((d - 0 * n.x) - 0 * n.z) / n.y, 0},
        {X1, ((d - X1 * n.x) - 0 * n.z) / n.y, 0},    {((d - Y1 * n.y) - 0 * n.z) / n.x, Y1, 0},
        {0, 0, ((d - 0 * n.x) - 0 * n.y) / n.z},      {X1, 0, ((d - X1 * n.x) - 0 * n.y) / n.z},
        {0, Y1, ((d - 0 * n.x) - Y1 * n.y) / n.z},    {X1, Y1, ((d - X1 * n.x) - Y1 * n.y) / n.z},
        {((d - 0 * n.y) - Z1 * n.z) / n.x, 0, Z1},    {0, ((d - 0 * n.x) - Z1 * n.z) / n.y, Z1},
        {X1, ((d - X1 * n.x) - Z1 * n.z) / n.y, Z1},  {((d - Y1 * n.y) - Z1 * n.z) / n.x, Y1, Z1},
    };
    // A plane through a corner or along an edge of the box meets several
    // edges in the same point; each intersection point is kept once, so that
    // the corner search sees the polygon's real corners (otherwise two equal
    // directions span a single line instead of the plane).
    std::vector<CTriple<double>> points;
    for (const CTriple<double>& p : edges) {
        if (!(p.x >= 0 && p.x <= X1 && p.y >= 0 && p.y <= Y1 && p.z >= 0 && p.z <= Z1)) continue;
        bool seen = false;
        for (const CTriple<double>& q : points)
            seen = seen || (std::fabs(p.x - q.x) < 1e-9 && std::fabs(p.y - q.y) < 1e-9 && std::fabs(p.z - q.z) < 1e-9);
        if (!seen) points.push_back(p);
    }
    if (points.empty()) Fail("TELV::CCutSlice::ComputeMoves", "plane not in image");
    Point s(0, 0, 0), r(0, 0, 0), t(0, 0, 0);
    GetInitialization(s, r, t, points);
    m_Start = s;
    m_RowDirection = r;
    m_OffsetDirection = t;

    CBresenhamVisitor rows(s, s + r, 3, m_Neighborhood, true);
    while (rows.MorePoints()) m_RowOrigins.push_back(rows.NextPoint());
    CBresenhamVisitor offsets(Point(0, 0, 0), t, 3, m_Neighborhood, true);
    m_Offsets.push_back(Point(0, 0, 0));
    for (std::int64_t i = 0; i < offsets.LastStep(); ++i) m_Offsets.push_back(m_Offsets.back() + offsets.Step(i));

    // The slice is the digital plane: in every column along the normal's
    // dominant axis a (ties: x before y before z) the voxel whose centre lies
    // within half a voxel of the plane, measured along a (a centre exactly
    // half-way belongs to the upper voxel). The lattice of row origins and
    // offsets gives the order: each sum is moved along a onto the plane and
    // delivered once, row by row; columns that the lattice misses (two
    // digital lines do not always span every column) follow at the end.
    const double an[3] = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
    const int a = (an[0] >= an[1] && an[0] >= an[2]) ? 0 : (an[1] >= an[2] ? 1 : 2);
    const int u = a == 0 ? 1 : 0, v = a == 2 ? 1 : 2;
    const double nn[3] = {n.x, n.y, n.z};
    auto onPlane = [&](Point p) {
        const double rest = nn[u] * double(p[u]) + nn[v] * double(p[v]);
        const double f = (d - rest) / nn[a];
        p[a] = static_cast<long long>(std::floor(f + 0.5));
        return p;
    };
    // One voxel per column: a flag per column of the face spanned by u and v.
    std::vector<char> taken(static_cast<std::size_t>(m_ImageSize[u] * m_ImageSize[v]), 0);
    auto take = [&](const Point& p) {
        if (!Inside(p)) return;
        char& t = taken[static_cast<std::size_t>(p[u] + m_ImageSize[u] * p[v])];
        if (t) return;
        t = 1;
        m_Voxels.push_back(p);
    };
    for (const Point& o : m_RowOrigins)
        for (const Point& off : m_Offsets) {
            const Point p = o + off;
            if (Inside(p)) take(onPlane(p));
        }
    Point q;
    for (q[u] = 0; q[u] < m_ImageSize[u]; ++q[u])
        for (q[v] = 0; q[v] < m_ImageSize[v]; ++q[v]) take(onPlane(q));
    m_Steps = m_Voxels.size();
}

void CCutSlice::GetInitialization(Point& s, Point& r, Point& t, std::vector<CTriple<double>>& V) {
    const std::size_t n = V.size();
    double best = -1.0;
    const long long M = std::max({m_ImageSize.x, m_ImageSize.y, m_ImageSize.z});
    const double T2 = (double(M) * 2.0) * double(M);
    const double T3 = double(M * M) * 3.0;
    for (std::size_t P = 0; P < n; ++P) {
        const std::size_t Q = (P + 1) % n, R = (P + 2) % n;
        if (!lineValid(V[P], V[Q]) && P + 2 < n) {
            bool found = false;
            for (std::size_t k = P + 2; k < n && !found; ++k)
                if (lineValid(V[P], V[k])) {
                    std::swap(V[k], V[Q]);
                    found = true;
                }
            if (!found) Fail("TELV::CCutSlice::GetInitialization", "no valid configuration possible");
        }
        if (!lineValid(V[Q], V[R]) && P + 3 < n) {
            bool found = false;
            for (std::size_t k = P + 3; k < n && !found; ++k)
                if (lineValid(V[Q], V[k])) {
                    std::swap(V[k], V[R]);
                    found = true;
                }
            if (!found) Fail("TELV::CCutSlice::GetInitialization", "no valid configuration possible");
        }
        CTriple<double> u(V[P].x + (0 - V[Q].x), V[P].y + (0 - V[Q].y), V[P].z + (0 - V[Q].z));
        CTriple<double> w(V[R].x + (0 - V[Q].x), V[R].y + (0 - V[Q].y), V[R].z + (0 - V[Q].z));
        const double c = (w.y * u.y + w.x * u.x + w.z * u.z) / (std::sqrt(Norm2(u)) * std::sqrt(Norm2(w)));
        if (c >= best) {
            while (T2 > Norm2(u)) u = CTriple<double>(u.x * 2, u.y * 2, u.z * 2);
            while (T2 > Norm2(w)) w = CTriple<double>(w.x * 2, w.y * 2, w.z * 2);
            while (T3 > Norm2(CTriple<double>(u.x + w.x, u.y + w.y, u.z + w.z))) {
                u = CTriple<double>(u.x * 2, u.y * 2, u.z * 2);
                w = CTriple<double>(w.x * 2, w.y * 2, w.z * 2);
            }
            s = Point(V[Q]);
            r = Point(u);
            t = Point(w);
            best = c;
        }
        if (c >= 0) break;
    }
}

CTriple<long long> CCutSlice::NextPoint() {
    if (m_Delivered == m_Steps) Fail("TELV::CCutSlice::NextPoint", "No more points available");
    return m_Voxels[static_cast<std::size_t>(m_Delivered++)];
}

}  // namespace TELV
