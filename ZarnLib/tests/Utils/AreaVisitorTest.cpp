// The area visitor: points, lines, plane areas and areas in space.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "ZarnUtils/CBresenhamAreaVisitor.h"
#include "telvtest/ExceptionMatchers.h"

using TELV::CBresenhamAreaVisitor;
using P = TELV::CTriple<long long>;

namespace {
// The cap of 100000 points turns a walk that fails to end into a failed comparison instead of a
// hang.
std::vector<P> All(CBresenhamAreaVisitor& a) {
    std::vector<P> out;
    while (a.MorePoints() && out.size() < 100000) out.push_back(a.NextPoint());
    return out;
}
// The order matters because callers compare whole vectors: x is the outer loop, so the points run
// column by column with y rising.
std::vector<P> SquarePoints() {
    std::vector<P> out;
    for (long long x = 0; x <= 4; ++x)
        for (long long y = 0; y <= 4; ++y) out.push_back(P(x, y, 0));
    return out;
}
}  // namespace

TEST(AreaVisitor, PointsAndLines) {
    CBresenhamAreaVisitor one({P(3, 4, 5)}, 2, 9, true);
    EXPECT_EQ(one.Steps(), 1u);
    EXPECT_EQ(one.NextPoint(), P(3, 4, 5));
    EXPECT_FALSE(one.MorePoints());
    // For a single point Steps() drops from 1 to 0 once the point is delivered. For the areas
    // below it still equals the full count after the walk.
    EXPECT_EQ(one.Steps(), 0u);
    one.Reset();
    EXPECT_TRUE(one.MorePoints());

    CBresenhamAreaVisitor space({P(3, 4, 5)}, 3, 21, true);
    EXPECT_EQ(All(space), std::vector<P>{P(3, 4, 5)});

    // A lone point and a line consist of border only, so excluding the border leaves nothing to
    // visit.
    for (const auto& pts : std::vector<std::vector<P>>{{P(1, 1, 0)}, {P(0, 0, 0), P(4, 2, 0)}}) {
        CBresenhamAreaVisitor none(pts, 2, 9, false);
        EXPECT_TRUE(none.empty());
        EXPECT_FALSE(none.MorePoints());
    }

    CBresenhamAreaVisitor line({P(0, 0, 0), P(4, 2, 0)}, 2, 9, true);
    // Exact halves round up: at x = 1 the line is at y = 0.5 and gives 1, at x = 3 it is at 1.5
    // and gives 2.
    EXPECT_EQ(All(line), (std::vector<P>{P(0, 0, 0), P(1, 1, 0), P(2, 1, 0), P(3, 2, 0), P(4, 2, 0)}));
    // Two points in space sharing a coordinate: a line in space.
    CBresenhamAreaVisitor line3({P(5, 0, 0), P(5, 3, 3)}, 3, 21, true);
    EXPECT_EQ(All(line3), (std::vector<P>{P(5, 0, 0), P(5, 1, 1), P(5, 2, 2), P(5, 3, 3)}));
}

TEST(AreaVisitor, SquaresInEitherOrientation) {
    // These corner lists are open, with no repeated start point. Orientation and starting corner
    // must not change the result, not even the order of the points.
    const std::vector<std::vector<P>> orders = {
        {P(0, 0, 0), P(4, 0, 0), P(4, 4, 0), P(0, 4, 0)},  // counter-clockwise
        {P(4, 4, 0), P(4, 0, 0), P(0, 0, 0), P(0, 4, 0)},  // clockwise from (4,4)
        {P(0, 4, 0), P(4, 4, 0), P(4, 0, 0), P(0, 0, 0)},
    };
    for (const auto& order : orders) {
        CBresenhamAreaVisitor a(order, 2, 9, true);
        EXPECT_EQ(a.Steps(), 25u);
        EXPECT_EQ(All(a), SquarePoints());
    }
    CBresenhamAreaVisitor inner(orders[0], 2, 9, false);
    EXPECT_EQ(inner.Steps(), 9u);
}

TEST(AreaVisitor, AreasInSpace) {
    // A triangle in the plane x = 5: scanned in (y, z).
    CBresenhamAreaVisitor tri({P(5, 0, 0), P(5, 6, 0), P(5, 0, 6)}, 3, 21, true);
    const auto pts = All(tri);
    EXPECT_EQ(pts.size(), tri.Steps());
    // The columns hold 7, 6, 5, 4, 3, 2 and 1 points, which makes 28.
    EXPECT_EQ(pts.size(), 28u);  // y + z <= 6
    for (const P& p : pts) {
        EXPECT_EQ(p.x, 5);
        EXPECT_LE(p.y + p.z, 6);
    }
    // A triangle in a general plane (x + y + z = 6).
    CBresenhamAreaVisitor gen({P(6, 0, 0), P(0, 6, 0), P(0, 0, 6)}, 3, 21, true);
    const auto g = All(gen);
    EXPECT_EQ(g.size(), gen.Steps());
    for (const P& p : g) EXPECT_EQ(p.x + p.y + p.z, 6);

    using telvtest::ExKind;
    // Each constructor runs inside a lambda so that the table can catch its exception. The same
    // triangle shapes pass above with neighborhood 21, so in the first two rows it is the
    // neighborhood code that is refused.
    telvtest::ExpectExceptionTable({
        {"plane area with N14.1", [] { CBresenhamAreaVisitor({P(5, 0, 0), P(5, 6, 0), P(5, 0, 6)}, 3, 15, true); },
         {ExKind::Generic, "no supported neighborhood"}},
        {"general plane with N6", [] { CBresenhamAreaVisitor({P(6, 0, 0), P(0, 6, 0), P(0, 0, 6)}, 3, 12, true); },
         {ExKind::Generic, "Only 14_1 and 26 are valid neighborhoods for this application."}},
        {"dimension 4", [] { CBresenhamAreaVisitor({P(0, 0, 0), P(1, 0, 0), P(0, 1, 0)}, 4, 9, true); },
         {ExKind::Generic, "No valid dimension!", "TELV::CBresenhamAreaVisitor::CBresenhamAreaVisitor"}},
        {"plane area across z", [] { CBresenhamAreaVisitor({P(0, 0, 0), P(4, 0, 1), P(0, 4, 0)}, 2, 9, true); },
         {ExKind::Generic, "invalid Dimension"}},
    });
    // An empty list surfaces as a standard library exception, so the TELV matcher does not apply
    // here.
    EXPECT_THROW(CBresenhamAreaVisitor({}, 3, 21, true), std::out_of_range);

    // Dimension 0 is accepted at construction, unlike 4. The corners are then ignored: the walk
    // yields the origin alone, and only PrintBorder() throws.
    CBresenhamAreaVisitor kind0({P(1, 1, 0), P(3, 1, 0), P(1, 3, 0)}, 0, 9, true);
    EXPECT_EQ(All(kind0), std::vector<P>{P(0, 0, 0)});
    EXPECT_TELV_THROW(kind0.PrintBorder(), Generic, "No valid m_Dimension!");
}
