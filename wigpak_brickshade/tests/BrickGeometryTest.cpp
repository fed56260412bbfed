// The slicing geometry of the bricks: edges, plane crossings, merging and the
// ordering of a section into a polygon, against scipy's convex hull and the
// plane-box intersection computed independently in numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "korlib2core/System/CException.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"
#include "wigpak_brickshade/Gl/CTexture3d.h"

namespace brickgeometrytest {

using namespace Kalo;

namespace {

// The section of the brick by the plane, as the 3-D texture draws it.
std::vector<StEdgeIntersection> Section(const CBrick& brick, const double* point, const double* normal) {
    std::vector<StEdgeIntersection> p;
    brick.IntersectPlane(point, normal, p);
    // Merging leaves the surviving points at the front and returns their number, so the tail has
    // to be cut off before the points are used.
    const std::size_t count = MergeClosePoints(p, p.size());
    p.resize(count);
    // One or two points are a touched corner or edge without area, reported as an empty section.
    if (count < 3) return {};
    // The order holds indices into p, and may hold fewer than count when the chain of shared faces
    // breaks off.
    std::vector<std::size_t> order;
    OrderPolygon(p, count, order);
    std::vector<StEdgeIntersection> polygon;
    for (std::size_t i : order) polygon.push_back(p[i]);
    return polygon;
}

// Area of a planar polygon in 3-D: half the length of the summed cross products.
double Area(const std::vector<StEdgeIntersection>& poly) {
    // For a closed planar polygon the sum does not depend on the origin or the direction of
    // travel. The unit square (0,0), (1,0), (1,1), (0,1) at z = 0 sums to cz = 2, so its area is
    // 1. Points in a crossing order partly cancel, so the area also tests the ordering.
    double cx = 0, cy = 0, cz = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const auto& a = poly[i];
        const auto& b = poly[(i + 1) % poly.size()];
        cx += a.y * b.z - a.z * b.y;
        cy += a.z * b.x - a.x * b.z;
        cz += a.x * b.y - a.y * b.x;
    }
    return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
}

}  // namespace

TEST(BrickGeometry, EdgesSpanOneVoxelBeyondTheBackCorner) {
    // The last three arguments are the back corner and not a size; edges end one beyond it, here
    // at 257, 257 and 65.
    const CBrick brick(0, 0, 0, 256, 256, 64);
    double e[6];
    brick.GetEdge(0, e);
    // An edge is written as start x, y, z followed by end x, y, z, so edge 0 runs along x at y =
    // 257, z = 0.
    EXPECT_EQ(std::vector<double>(e, e + 6), (std::vector<double>{0, 257, 0, 257, 257, 0}));
    brick.GetEdge(9, e);
    EXPECT_EQ(std::vector<double>(e, e + 6), (std::vector<double>{257, 257, 65, 257, 0, 65}));
    for (int bad : {12, -1}) EXPECT_TELV_THROW(brick.GetEdge(bad, e), BadParam, "Unknown edge type");
}

TEST(BrickGeometry, AxisPlanesCutTheFourParallelEdges) {
    const CBrick brick(0, 0, 0, 256, 256, 64);
    const double normal[3] = {0, 0, 1};
    for (double z : {0.0, 17.0, 63.0, 65.0}) {
        const double point[3] = {0, 0, z};
        std::vector<StEdgeIntersection> p;
        brick.IntersectPlane(point, normal, p);
        // Planes on a face also meet that face's edges at their ends.
        if (z == 0 || z == 65) {
            EXPECT_GE(p.size(), 4u) << z;
            continue;
        }
        ASSERT_EQ(p.size(), 4u) << z;
        // Each mask has one bit for each of the two faces that meet at the cut edge. Neighbours
        // share a bit: 0x14 and 0x24 share 0x04, 0x24 and 0x28 share 0x20, and so on round to 0x18
        // and 0x14 with 0x10. OrderPolygon relies on such shared faces to chain points.
        const int masks[4] = {0x14, 0x24, 0x28, 0x18};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p[i].mask, masks[i]);
            EXPECT_DOUBLE_EQ(p[i].z, z);
        }
        EXPECT_NEAR(Area(Section(brick, point, normal)), 257.0 * 257.0, 1e-6);
    }
    // Offsets below the brick cross nothing.
    const double below[3] = {0, 0, -3};
    std::vector<StEdgeIntersection> none;
    brick.IntersectPlane(below, normal, none);
    EXPECT_TRUE(none.empty());
}

TEST(BrickGeometry, ACornerMergesIntoOnePointWithAllThreeFaces) {
    const CBrick brick(0, 0, 0, 9, 9, 9);
    // The plane x + y + z = 0 touches the brick only at its origin corner, where three edges meet,
    // so the corner is reported three times.
    const double normal[3] = {1, 1, 1};
    const double corner[3] = {0, 0, 0};
    std::vector<StEdgeIntersection> p;
    brick.IntersectPlane(corner, normal, p);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(MergeClosePoints(p, p.size()), 1u);
    // The merged point unites the masks of the three edges. The result is 0x29, three bits for
    // three faces, each of which occurs in two of the edges.
    EXPECT_EQ(p[0].mask, 0x21 | 0x09 | 0x28);
}

TEST(BrickGeometry, OrderingStopsWhenNoPointChains) {
    // Points that neither merge nor share a face with the chain: the ordering
    // places what it can and returns instead of looping.
    std::vector<StEdgeIntersection> p(4);
    // Points 0 and 1 share bit 0x01, but neither 0x10 nor 0x20 occurs in point 1, so the chain
    // ends after two. The spacing of 5 set below keeps the points too far apart to merge.
    p[0].mask = 0x01, p[1].mask = 0x01 | 0x04, p[2].mask = 0x10, p[3].mask = 0x20;
    for (int i = 0; i < 4; ++i) p[static_cast<std::size_t>(i)].x = 5.0 * i;
    std::vector<std::size_t> order;
    EXPECT_EQ(OrderPolygon(p, 4, order), 2u);
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1}));
    // Planes through an edge and through a corner of a brick end too.
    const CBrick brick(2, 3, 4, 10, 12, 7);
    struct Plane {
        double point[3], normal[3];
    };
    // This brick spans (2, 3, 4) to (11, 13, 8). The first, third and fourth planes only touch an
    // edge or a corner and give no polygon; the second and fifth contain an edge and go on through
    // the inside.
    for (const Plane& pl : {Plane{{11, 13, 0}, {1, 1, 0}}, Plane{{2, 3, 4}, {1, -1, 0}}, Plane{{2, 3, 4}, {1, 1, 1}},
                            Plane{{11, 13, 8}, {1, 1, 1}}, Plane{{2, 13, 8}, {0, -1, 1}}}) {
        const auto poly = Section(brick, pl.point, pl.normal);
        EXPECT_TRUE(poly.empty() || poly.size() >= 3);
    }
}

TEST(BrickGeometry, RandomSectionsAreConvexHullsOfThePlaneBoxIntersection) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    // The fixed seed gives the same planes on each run, so a reported failure can be repeated.
    std::mt19937 random(71);
    std::uniform_real_distribution<double> unit(0, 1), dir(-1, 1);
    const CBrick brick(4, 0, 10, 20, 8, 40);  // geometry (4, 0, 10) to (21, 9, 41)
    std::ostringstream planes, ours;
    // Seventeen digits carry a double to Python unchanged, so both sides cut with the same plane;
    // twelve are ample for results compared to 1e-6.
    ours.precision(12);
    planes.precision(17);
    int drawn = 0;
    for (int i = 0; i < 40; ++i) {
        // The point lies inside the brick, for example x in 4 to 21, so the plane meets it
        // whatever the normal.
        const double point[3] = {4 + 17 * unit(random), 9 * unit(random), 10 + 31 * unit(random)};
        double normal[3] = {dir(random), dir(random), dir(random)};
        if (i % 5 == 0) normal[i % 3] = 0;  // planes parallel to an axis
        const auto poly = Section(brick, point, normal);
        // Nothing is written to either stream for a skipped plane, since the script pairs the two
        // lists by position.
        if (poly.size() < 3) continue;
        ++drawn;
        planes << point[0] << " " << point[1] << " " << point[2] << " " << normal[0] << " " << normal[1] << " "
               << normal[2] << ";";
        ours << Area(poly);
        for (const auto& q : poly) ours << " " << q.x << "," << q.y << "," << q.z;
        ours << ";";
    }
    // Keeps the comparison from passing on a nearly empty list: at least 31 of the 40 planes must
    // have given a polygon.
    ASSERT_GT(drawn, 30);
    // The script merges crossings closer than 0.1 and compares the hull's area, which scipy calls
    // volume in two dimensions, with ours. A hull ignores the order of its points while Area
    // follows it, so a wrongly ordered polygon shows up. The final semicolon leaves an empty last
    // piece, which [:-1] drops.
    const auto result = telvtest::RunPython(R"(
import sys, itertools
import numpy as np
from scipy.spatial import ConvexHull
lo, hi = np.array([4.0, 0.0, 10.0]), np.array([21.0, 9.0, 41.0])
corners = [np.where(np.array(b) == 1, hi, lo) for b in itertools.product((0, 1), repeat=3)]
edges = [(a, b) for a, b in itertools.combinations(range(8), 2)
         if np.count_nonzero(corners[a] != corners[b]) == 1]
bad = 0
for plane, mine in zip(sys.argv[1].split(";")[:-1], sys.argv[2].split(";")[:-1]):
    v = [float(t) for t in plane.split()]
    p, n = np.array(v[:3]), np.array(v[3:])
    # the analytic vertices: where the plane crosses the box edges
    pts = []
    for a, b in edges:
        s, q = corners[a], corners[b]
        da, db = n @ (s - p), n @ (q - p)
        if da == db or da * db > 0:
            continue
        x = s + (q - s) * (da / (da - db))
        if not any(np.linalg.norm(x - y) < 0.1 for y in pts):
            pts.append(x)
    pts = np.array(pts)
    parts = mine.split()
    area = float(parts[0])
    poly = np.array([[float(c) for c in t.split(",")] for t in parts[1:]])
    # project into the plane
    u = np.cross(n, [1, 0, 0] if abs(n[0]) < 0.9 else [0, 1, 0]); u /= np.linalg.norm(u)
    w = np.cross(n / np.linalg.norm(n), u)
    hull = ConvexHull(np.c_[pts @ u, pts @ w]).volume
    same = len(poly) == len(pts) and all(min(np.linalg.norm(pts - q, axis=1)) < 1e-6 for q in poly)
    if abs(hull - area) > 1e-6 * max(1, hull) or not same:
        bad += 1
        print("plane", plane, "hull", hull, "ours", area, "points", len(pts), len(poly))
print("bad", bad)
)",
                                            {planes.str(), ours.str()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "bad 0\n");
}

}  // namespace brickgeometrytest
