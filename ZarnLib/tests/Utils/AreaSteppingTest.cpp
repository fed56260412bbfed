// Stepping of polygonal areas in the plane and in space.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ZarnUtils/BresenhamVisitorImpl.h"
#include "telvtest/ExceptionMatchers.h"

using TELV::Impl::CBresenhamAreaVisitor2D;
using TELV::Impl::CBresenhamAreaVisitor3D;
using P = TELV::CTriple<long long>;

namespace {
template <typename A>
std::vector<P> All(A& a) {
    std::vector<P> out;
    while (a.MorePoints()) {
        out.push_back(a.NextPoint());
        if (out.size() > 100000) break;  // a scan that never ends
    }
    return out;
}
const std::vector<P> kSquare = {P(0, 0, 0), P(0, 4, 0), P(4, 4, 0), P(4, 0, 0), P(0, 0, 0)};
}  // namespace

TEST(AreaStepping2D, SquareWithAndWithoutBorder) {
    CBresenhamAreaVisitor2D a(kSquare, 9, true);
    std::vector<P> expect;
    for (long long x = 0; x <= 4; ++x)
        for (long long y = 0; y <= 4; ++y) expect.push_back(P(x, y, 0));
    EXPECT_EQ(a.Steps(), 25u);
    EXPECT_EQ(All(a), expect);
    EXPECT_EQ(a.NextPoint(), P(0, 0, 0));
    EXPECT_FALSE(a.MorePoints());
    a.Reset();
    EXPECT_EQ(All(a), expect);

    CBresenhamAreaVisitor2D inner(kSquare, 9, false);
    expect.clear();
    for (long long x = 1; x <= 3; ++x)
        for (long long y = 1; y <= 3; ++y) expect.push_back(P(x, y, 0));
    EXPECT_EQ(inner.Steps(), 9u);
    EXPECT_EQ(All(inner), expect);
}

TEST(AreaStepping2D, ConvexPolygonsCoverTheirInterior) {
    // A clockwise triangle and a hexagon, each under N4 and N8: every point
    // once, column by column, and the count is what the scan hands out.
    const std::vector<std::vector<P>> shapes = {
        {P(0, 0, 0), P(3, 9, 0), P(8, 2, 0), P(0, 0, 0)},
        {P(0, 3, 0), P(2, 6, 0), P(6, 6, 0), P(8, 3, 0), P(6, 0, 0), P(2, 0, 0), P(0, 3, 0)},
    };
    for (const auto& shape : shapes)
        for (long long nb : {0LL, 9LL})
            for (bool border : {true, false}) {
                CBresenhamAreaVisitor2D a(shape, nb, border);
                const auto pts = All(a);
                EXPECT_EQ(pts.size(), a.Steps());
                EXPECT_EQ(std::set<P>(pts.begin(), pts.end()).size(), pts.size());
                for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_TRUE(pts[i - 1] < pts[i]);
            }
}

TEST(AreaStepping2D, FailuresAndDegenerateAreas) {
    std::vector<P> reversed(kSquare.rbegin(), kSquare.rend());
    EXPECT_TELV_THROW(CBresenhamAreaVisitor2D(reversed, 9, true), Generic,
                      "intern failure in Border Calculation in CBresenhamAreaVisitor2D");
    EXPECT_TELV_THROW(CBresenhamAreaVisitor2D(reversed, 9, false), Generic,
                      "intern failure in Border Calculation in CBresenhamAreaVisitor2D");
    EXPECT_TELV_THROW(CBresenhamAreaVisitor2D(std::vector<P>{P(0, 0, 0), P(1, 1, 0)}, 9, true), Generic,
                      "The area has to have at least three surrounding points!");
    EXPECT_TELV_THROW(CBresenhamAreaVisitor2D(std::vector<P>{P(0, 0, 0), P(1, 1, 1), P(0, 0, 0)}, 9, true),
                      Generic, "invalid Dimension");
    EXPECT_TELV_THROW(CBresenhamAreaVisitor2D(kSquare, 12, true), Generic,
                      "invalid neighborhood behavior, only 4, 6.1, 6.2 and 8 valid");

    // No inner points: empty at once.
    CBresenhamAreaVisitor2D thin({P(0, 0, 0), P(0, 1, 0), P(1, 1, 0), P(1, 0, 0), P(0, 0, 0)}, 9, false);
    EXPECT_EQ(thin.Steps(), 0u);
    EXPECT_FALSE(thin.MorePoints());
    EXPECT_EQ(thin.NextPoint(), P(0, 0, 0));

    // Arbitrary corner paths (not convex, either orientation): the area is
    // either refused at construction or handed out completely, never an
    // endless scan.
    unsigned long long seed = 12345;
    auto rnd = [&](long long n) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<long long>((seed >> 33) % static_cast<unsigned long long>(n));
    };
    int refused = 0, walked = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<P> path;
        for (int k = 0; k < 5; ++k) path.push_back(P(rnd(12), rnd(12), 0));
        path.push_back(path.front());
        for (bool border : {true, false}) {
            try {
                CBresenhamAreaVisitor2D a(path, 9, border);
                const auto pts = All(a);
                EXPECT_EQ(pts.size(), a.Steps());
                EXPECT_FALSE(a.MorePoints());
                ++walked;
            } catch (const TELV::CException&) {
                ++refused;
            }
        }
    }
    EXPECT_GT(walked, 0);
    EXPECT_GT(refused, 0);
}

TEST(AreaStepping3D, TiltedAreasAndFailures) {
    // The square in the plane z = 0 gives the same points as the 2-D class.
    CBresenhamAreaVisitor3D flat(kSquare, 21, true);
    CBresenhamAreaVisitor2D flat2(kSquare, 9, true);
    EXPECT_EQ(All(flat), All(flat2));
    EXPECT_EQ(flat.Steps(), 25u);

    // A square tilted about the x axis (z = y): every point lies on the plane.
    const std::vector<P> tilted = {P(0, 0, 0), P(0, 4, 4), P(4, 4, 4), P(4, 0, 0), P(0, 0, 0)};
    for (bool border : {true, false}) {
        CBresenhamAreaVisitor3D a(tilted, 21, border);
        const auto pts = All(a);
        EXPECT_EQ(pts.size(), a.Steps());
        EXPECT_EQ(pts.size(), border ? 25u : 9u);
        for (const P& p : pts) EXPECT_EQ(p.z, p.y);
    }

    EXPECT_TELV_THROW(CBresenhamAreaVisitor3D(std::vector<P>{P(0, 0, 0), P(1, 1, 1)}, 21, true), Generic,
                      "The area has to have at least three surrounding points, notice that it is necessary to sign "
                      "the start point also as endpoint!");
    EXPECT_TELV_THROW(CBresenhamAreaVisitor3D(kSquare, 12, true), Generic,
                      "Only 14_1 and 26 are valid neighborhoods for this application.");

    // Runs of one or two points with the border excluded: the count does not wrap.
    CBresenhamAreaVisitor3D small({P(0, 0, 0), P(0, 2, 1), P(2, 2, 1), P(2, 0, 0), P(0, 0, 0)}, 21, false);
    const auto pts = All(small);
    EXPECT_EQ(pts.size(), small.Steps());
    EXPECT_LT(small.Steps(), 100u);
}
