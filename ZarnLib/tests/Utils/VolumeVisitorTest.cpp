// The volume visitor: slice borders, path ordering and traversal.
#include <gtest/gtest.h>

#include <list>
#include <set>
#include <stdexcept>
#include <vector>

#include "ZarnUtils/CBresenhamVolumeVisitor.h"
#include "telvtest/ExceptionMatchers.h"

using TELV::CBresenhamVolumeVisitor;
using P = TELV::CTriple<long long>;

namespace {
// Drains the visitor: a second call gives points again only after Reset. The cap of 100000 points
// ends the loop if MorePoints never turns false, so such a run fails on its comparison instead of
// hanging.
std::vector<P> All(CBresenhamVolumeVisitor& v) {
    std::vector<P> out;
    while (v.MorePoints() && out.size() < 100000) out.push_back(v.NextPoint());
    return out;
}
}  // namespace

TEST(VolumeVisitor, PathOrderOfSliceBorders) {
    CBresenhamVolumeVisitor v(std::vector<P>{P(0, 0, 0), P(4, 0, 0), P(0, 4, 0), P(0, 0, 4)}, 21, true);
    const std::list<P> a = {P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(2, 0, 0),
                            P(2, 2, 0), P(3, 0, 0), P(3, 1, 0), P(4, 0, 0)};
    // The input is sorted by x, then y. The expected path goes out over the points with the larger
    // y, (1,1), (2,2), (3,1), to (4,0) and comes back along y = 0, so it closes next to its start.
    EXPECT_EQ(v.ConvertListToPath(a), (std::vector<P>{P(0, 0, 0), P(1, 1, 0), P(2, 2, 0), P(3, 1, 0), P(4, 0, 0),
                                                      P(3, 0, 0), P(2, 0, 0), P(1, 0, 0)}));
    const std::list<P> b = {P(0, 0, 0), P(0, 1, 0), P(0, 2, 0), P(1, 0, 0),
                            P(1, 2, 0), P(2, 0, 0), P(2, 1, 0), P(2, 2, 0)};
    // The ring of a 3 x 3 square. The expected order is no walk from neighbour to neighbour: it
    // jumps from (0,0) to (0,2), and the start's neighbours (0,1) and (1,0) come last.
    EXPECT_EQ(v.ConvertListToPath(b), (std::vector<P>{P(0, 0, 0), P(0, 2, 0), P(1, 2, 0), P(2, 2, 0), P(2, 1, 0),
                                                      P(2, 0, 0), P(0, 1, 0), P(1, 0, 0)}));
    // The points differ in x alone, and Greater refuses to order such a pair.
    EXPECT_TELV_THROW(TELV::Greater(P(0, 0, 0), P(1, 0, 0)), Generic, "not possible to determine");
}

// A tetrahedron from its corners: with N26 exactly the lattice points of
// x + y + z <= 4 (35), slice after slice; with N6 the border lines are
// staircases, and every counted point comes once.
TEST(VolumeVisitor, TetrahedronFromCorners) {
    const std::vector<P> corners = {P(0, 0, 0), P(4, 0, 0), P(0, 4, 0), P(0, 0, 4)};
    CBresenhamVolumeVisitor v(corners, 21, true);
    const auto pts = All(v);
    std::set<P> expect;
    // Per slice x = 0..4 this gives 15 + 10 + 6 + 3 + 1 = 35 points.
    for (long long x = 0; x <= 4; ++x)
        for (long long y = 0; x + y <= 4; ++y)
            for (long long z = 0; x + y + z <= 4; ++z) expect.insert(P(x, y, z));
    EXPECT_EQ(pts.size(), 35u);
    EXPECT_EQ(v.Steps(), 35u);
    EXPECT_EQ(std::set<P>(pts.begin(), pts.end()), expect);
    for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_LE(pts[i - 1].x, pts[i].x);
    v.Reset();
    EXPECT_EQ(All(v), pts);

    CBresenhamVolumeVisitor six(corners, 12, true);
    const auto p6 = All(six);
    // The N6 count is not fixed here: the traversal must agree with Steps(), and the set shows
    // that no point repeats.
    EXPECT_EQ(p6.size(), six.Steps());
    EXPECT_EQ(std::set<P>(p6.begin(), p6.end()).size(), p6.size());

    // Starting at x = 5: the first voxel lies in slice 5.
    CBresenhamVolumeVisitor shifted(std::vector<P>{P(5, 0, 0), P(9, 0, 0), P(5, 4, 0), P(5, 0, 4)}, 21, true);
    EXPECT_EQ(shifted.NextPoint().x, 5);
}

TEST(VolumeVisitor, PairFormAndFailures) {
    // Two boxes, slices 0..2 and 5..7, built from their edges: the empty
    // slices between them are passed over and every counted point comes.
    std::vector<P> s, e;
    for (long long x0 : {0LL, 5LL})
        for (long long y : {0LL, 2LL})
            for (long long z : {0LL, 2LL}) {
                s.push_back(P(x0, y, z));
                e.push_back(P(x0 + 2, y, z));
            }
    // Both diagonals of the four faces across x: 8 pairs beside the 8 edges along x, with starts
    // and ends kept equal in number.
    for (long long x : {0LL, 2LL, 5LL, 7LL}) {
        s.push_back(P(x, 0, 0)); e.push_back(P(x, 2, 2));
        s.push_back(P(x, 0, 2)); e.push_back(P(x, 2, 0));
    }
    CBresenhamVolumeVisitor pairs(s, e, 21, true);
    const auto pts = All(pairs);
    EXPECT_EQ(pts.size(), pairs.Steps());
    // Reaching slice 7 shows that the empty slices 3 and 4 did not end the traversal.
    EXPECT_EQ(pts.back().x, 7);

    using telvtest::ExKind;
    // The second row also passes the unsupported 9 but expects the message about the counts, so
    // the counts are checked before the neighbourhood.
    telvtest::ExpectExceptionTable({
        {"neighbourhood", [] { CBresenhamVolumeVisitor(std::vector<P>{P(0, 0, 0), P(4, 0, 0), P(0, 4, 0)}, 9, true); },
         {ExKind::Generic, "Neighborhood not supported", "TELV::CBresenhamVolumeVisitor::CBresenhamVolumeVisitor"}},
        {"pair counts", [] { CBresenhamVolumeVisitor({P(0, 0, 0), P(1, 1, 1), P(2, 2, 2)}, {P(0, 0, 0), P(1, 1, 1)}, 9, true); },
         {ExKind::Generic, "not same account of start- and endpoints"}},
    });
    EXPECT_THROW(CBresenhamVolumeVisitor({P(-1, 0, 0), P(2, 2, 2), P(2, 0, 0)}, 21, true), std::out_of_range);
    EXPECT_THROW(CBresenhamVolumeVisitor({}, 21, true), std::out_of_range);
    EXPECT_THROW(CBresenhamVolumeVisitor({P(0, 0, 0), P(1, 2, 2), P(1, 0, 2)}, 21, false), std::out_of_range);
}
