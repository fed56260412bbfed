// Plane cuts through volumes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ZarnUtils/CCutSlice.h"
#include "korlib2image/Geometry/CSize.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using TELV::CCutSlice;
using P = TELV::CTriple<long long>;
using D = TELV::CTriple<double>;

namespace {
// Leaves the slice exhausted; SetImageSize() has to be called before it can be walked again.
std::vector<P> All(CCutSlice& c) {
    std::vector<P> out;
    while (c.MorePoints()) out.push_back(c.NextPoint());
    return out;
}
}  // namespace

TEST(CutSlice, WorkedExamples) {
    // The arguments are the plane's normal, its distance value d in n * p = d, and the
    // neighborhood. The box is unknown until SetImageSize(), which sets up the start corner, the
    // directions and the walk.
    CCutSlice a(D(0, 0, 1), 1, 21);
    a.SetImageSize(P(4, 4, 4));
    EXPECT_EQ(a.StartCorner(), P(3, 0, 1));
    EXPECT_EQ(a.RowDirection(), P(-6, 0, 0));
    EXPECT_EQ(a.OffsetDirection(), P(0, 6, 0));
    std::vector<P> expect;
    // The inner steps follow OffsetDirection (+y) and the outer ones RowDirection (-x), starting
    // from the corner (3, 0, 1).
    for (long long x = 3; x >= 0; --x)
        for (long long y = 0; y < 4; ++y) expect.push_back(P(x, y, 1));
    EXPECT_EQ(a.Steps(), 16u);
    EXPECT_EQ(All(a), expect);
    // Reading past the end throws, so callers must ask MorePoints() first.
    EXPECT_TELV_THROW(a.NextPoint(), Generic, "No more points available");
    a.SetImageSize(TELV::CSize(4, 4, 4));  // again: the same sequence from the start
    EXPECT_EQ(All(a), expect);

    CCutSlice b(D(1, 1, 1), 3, 21);
    b.SetImageSize(P(8, 8, 8));
    EXPECT_EQ(b.StartCorner(), P(0, 3, 0));
    // The directions are not unit vectors. What counts is that they lie in the plane: 12 - 12 + 0
    // = 0 against the normal (1, 1, 1).
    EXPECT_EQ(b.RowDirection(), P(12, -12, 0));
    EXPECT_EQ(b.OffsetDirection(), P(0, -12, 12));
    EXPECT_EQ(All(b), (std::vector<P>{P(0, 3, 0), P(0, 2, 1), P(0, 1, 2), P(0, 0, 3), P(1, 2, 0), P(1, 1, 1),
                                      P(1, 0, 2), P(2, 1, 0), P(2, 0, 1), P(3, 0, 0)}));

    // With N6 staircases a voxel can be reached twice; it is delivered once.
    CCutSlice b6(D(1, 1, 1), 3, 12);
    b6.SetImageSize(P(8, 8, 8));
    const auto pts6 = All(b6);
    EXPECT_EQ(std::set<P>(pts6.begin(), pts6.end()).size(), pts6.size());

    CCutSlice c(D(1, 2, 0), 10, 21);
    c.SetImageSize(P(10, 20, 30));
    // On x + 2y = 10 the exact point at x = 9 is y = 0.5, and the half rounds up to 1. The start
    // voxel therefore need not satisfy the plane equation exactly.
    EXPECT_EQ(c.StartCorner(), P(9, 1, 0));
    EXPECT_EQ(c.RowDirection(), P(-72, 36, 0));
    EXPECT_EQ(c.OffsetDirection(), P(0, 0, 58));

    // The plane touches the box in one corner only, so the slice shrinks to a single voxel.
    CCutSlice corner(D(1, 1, 1), 0, 21);
    corner.SetImageSize(P(5, 5, 5));
    EXPECT_EQ(All(corner), std::vector<P>{P(0, 0, 0)});
}

// A plane through three box corners: every intersection point arises three
// times. The slice must be the plane's 55 voxels, not a line repeated.
TEST(CutSlice, PlaneThroughBoxCornersDeliversThePlane) {
    CCutSlice c(D(1, 1, 1), 9, 21);
    c.SetImageSize(P(10, 10, 10));
    const auto pts = All(c);
    std::set<P> expect;
    for (long long x = 0; x < 10; ++x)
        for (long long y = 0; x + y < 10; ++y) expect.insert(P(x, y, 9 - x - y));
    // The rows hold 10, 9, down to 1 voxels, 55 in total. The size is checked apart from the set
    // because the set would hide repeated voxels.
    EXPECT_EQ(pts.size(), 55u);
    EXPECT_EQ(std::set<P>(pts.begin(), pts.end()), expect);
}

TEST(CutSlice, Failures) {
    EXPECT_TELV_THROW(CCutSlice(std::vector<P>{P(0, 0, 0), P(1, 1, 1)}, 21), Generic,
                      "The Slice has to be defined by exactly 3 points.");
    EXPECT_TELV_THROW(CCutSlice(std::vector<P>{P(0, 0, 0), P(1, 1, 1), P(2, 2, 2)}, 21), Generic,
                      "the three points are lying in a line");
    // These points on the x axis get through construction, and the failure comes from
    // SetImageSize(). Callers have to expect exceptions from both steps.
    CCutSlice axis(std::vector<P>{P(0, 0, 0), P(1, 0, 0), P(2, 0, 0)}, 21);
    EXPECT_TELV_THROW(axis.SetImageSize(P(4, 4, 4)), Generic, "plane not in image");
    // z = 10 lies outside the slices 0 to 3, which can only be noticed once the image size is
    // given.
    CCutSlice deep(D(0, 0, 1), 10, 21);
    EXPECT_TELV_THROW(deep.SetImageSize(P(4, 4, 4)), Generic, "plane not in image");
    EXPECT_TELV_THROW(deep.SetImageSize(TELV::CSize(4, 4)), Generic, "invalid dimension");

    // From three points: the plane z = 2.
    CCutSlice three(std::vector<P>{P(0, 0, 2), P(3, 0, 2), P(0, 3, 2)}, 21);
    three.SetImageSize(P(4, 4, 4));
    for (const P& p : All(three)) EXPECT_EQ(p.z, 2);
    // Steps() is read after the walk and still gives the total of 4 * 4, not the number of points
    // left.
    EXPECT_EQ(three.Steps(), 16u);
}

// Arbitrary planes through a 64^3 volume against numpy: the voxels whose
// centre lies within half a voxel of the plane along the normal's dominant
// axis (a centre exactly half-way belongs to the upper voxel).
TEST(CutSlice, ArbitraryPlanesMatchNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    // The script solves the plane equation for the dominant axis and rounds with floor(f + 0.5).
    // For the plane (1, 2, 0) with d = 50, x = 1 gives y = 24.5 and so voxel 25. It prints the
    // delivered, distinct, expected, surplus and missing counts, and exits with 0 only if both
    // sets agree and no voxel came twice.
    const std::string script = R"PY(
import sys
import numpy as np
n = np.array([float(v) for v in sys.argv[1:4]]); d = float(sys.argv[4])
got = np.loadtxt(sys.argv[5], dtype=np.int64, ndmin=2)
a = int(np.argmax(np.abs(n)))
u, v = [k for k in range(3) if k != a]
g = np.indices((64, 64, 64)).reshape(3, -1).T
rest = n[u] * g[:, u].astype(float) + n[v] * g[:, v].astype(float)
f = (d - rest) / n[a]
ref = g[g[:, a] == np.floor(f + 0.5)]
rs = set(map(tuple, ref)); gs = set(map(tuple, got))
print(len(got), len(gs), len(rs), len(gs - rs), len(rs - gs))
sys.exit(0 if len(got) == len(gs) and gs == rs else 1)
)PY";
    const telvtest::TempDir dir;
    const std::string file = dir.File("cut_slice.txt");
    struct Plane { double nx, ny, nz, d; long long nb; };
    // The planes mix negative components, a normal without a z part and three neighborhood codes.
    // The reference ignores the neighborhood, so the expected voxels do not depend on it.
    for (const Plane& pl : std::vector<Plane>{{2, 3, 7, 150, 21}, {3, -2, 5, 60, 21}, {5, 1, 2, 100, 21},
                                              {1, 2, 0, 50, 21}, {-1, 4, 2, 70, 12}, {1, 1, 1, 90, 15}}) {
        CCutSlice c(D(pl.nx, pl.ny, pl.nz), pl.d, pl.nb);
        c.SetImageSize(P(64, 64, 64));
        std::string text;
        std::uint64_t count = 0;
        while (c.MorePoints()) {
            const P p = c.NextPoint();
            text += std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
            ++count;
        }
        EXPECT_EQ(count, c.Steps());
        // The same file is overwritten for each plane, so the script has to run before the next
        // round.
        telvtest::WriteFile(file, text);
        // std::to_string keeps six decimals, which is exact for these whole-number planes. Finer
        // values would reach the script rounded.
        const auto r = telvtest::RunPython(script, {std::to_string(pl.nx), std::to_string(pl.ny),
                                                    std::to_string(pl.nz), std::to_string(pl.d), file});
        EXPECT_EQ(r.exitCode, 0) << "plane " << pl.nx << " " << pl.ny << " " << pl.nz << " " << pl.d << ": "
                                 << r.output;
    }
    std::remove(file.c_str());
}
