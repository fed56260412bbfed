// Window, directional and delta walkers.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <vector>

#include "ZarnUtils/ImageWalker.h"
#include "telvtest/ExceptionMatchers.h"

namespace imagewalkertest {

using TELV::CDeltaVisitor;
using TELV::CDirectionalVisitor;
using TELV::CWindowVisitor;
using P = TELV::CTriple<long long>;

namespace {
// Drains the walker: afterwards it has no points left, and a walker that never ends would hang
// here.
template <typename W>
std::vector<P> All(W& w) {
    std::vector<P> out;
    while (w.MorePoints()) out.push_back(w.NextPoint());
    return out;
}
}  // namespace

TEST(ImageWalker, WindowWalkAndClipping) {
    // Both corners belong to the window: x from 0 to 2 and y from 0 to 1 give 3 * 2 * 1 = 6
    // points, with x running fastest.
    CWindowVisitor w(P(0, 0, 0), P(2, 1, 0));
    EXPECT_EQ(w.Steps(), 6u);
    EXPECT_EQ(All(w), (std::vector<P>{P(0, 0, 0), P(1, 0, 0), P(2, 0, 0), P(0, 1, 0), P(1, 1, 0), P(2, 1, 0)}));
    EXPECT_TELV_THROW(w.NextPoint(), Generic, "Point outside Window in CWindowVisitor");

    CWindowVisitor c(P(-1, -1, 0), P(5, 5, 5));
    // The size cuts the window from -1..5 to 0..1 on every axis, so 8 points remain and the walk
    // begins at the clipped corner.
    c.SetImageSize(P(2, 2, 2));
    EXPECT_EQ(c.Steps(), 8u);
    const auto pts = All(c);
    ASSERT_EQ(pts.size(), 8u);
    EXPECT_EQ(pts.front(), P(0, 0, 0));
    EXPECT_EQ(pts.back(), P(1, 1, 1));
    EXPECT_FALSE(CWindowVisitor().MorePoints());
}

TEST(ImageWalker, DirectionalWalks) {
    struct Case {
        P start, end, dir;
        std::vector<P> points;
    };
    // With direction (1,1,0) the 3x3 box is entered first along x=0, then along the rest of y=0.
    // In the box one row high every diagonal line is a single point. With (-1,0,0) each row starts
    // at its far end, x=2.
    const std::vector<Case> cases = {
        {P(0, 0, 0), P(2, 2, 0), P(1, 1, 0),
         {P(0, 0, 0), P(1, 1, 0), P(2, 2, 0), P(0, 1, 0), P(1, 2, 0), P(0, 2, 0), P(1, 0, 0), P(2, 1, 0), P(2, 0, 0)}},
        {P(0, 0, 0), P(3, 0, 0), P(1, 1, 0), {P(0, 0, 0), P(1, 0, 0), P(2, 0, 0), P(3, 0, 0)}},
        {P(0, 0, 0), P(2, 1, 0), P(-1, 0, 0),
         {P(2, 0, 0), P(1, 0, 0), P(0, 0, 0), P(2, 1, 0), P(1, 1, 0), P(0, 1, 0)}},
    };
    for (const Case& c : cases) {
        CDirectionalVisitor v(c.start, c.end, c.dir);
        // Much larger than the boxes, so nothing is clipped and the lists show the direction
        // alone.
        v.SetImageSize(P(100, 100, 100));
        EXPECT_EQ(All(v), c.points);
    }
    // Every one of the 26 directions covers a 3x4x5 box exactly once.
    for (long long dx = -1; dx <= 1; ++dx)
        for (long long dy = -1; dy <= 1; ++dy)
            for (long long dz = -1; dz <= 1; ++dz) {
                if (dx == 0 && dy == 0 && dz == 0) continue;
                CDirectionalVisitor v(P(1, 1, 1), P(3, 4, 5), P(dx, dy, dz));
                v.SetImageSize(P(10, 10, 10));
                const auto pts = All(v);
                const std::set<P> unique(pts.begin(), pts.end());
                // 3 * 4 * 5 = 60. The list length and the set size are both needed: together they
                // exclude missing points and repeated ones.
                EXPECT_EQ(pts.size(), 60u) << dx << dy << dz;
                EXPECT_EQ(unique.size(), 60u) << dx << dy << dz;
                for (std::size_t i = 1; i < pts.size(); ++i) {
                    const P d = pts[i] - pts[i - 1];
                    // Any step other than the direction must begin a new line. The point one step
                    // before it must then lie outside the box 1..3, 1..4, 1..5, or the line was
                    // entered in the middle.
                    if (d != P(dx, dy, dz)) {  // a new line starts on an entry face
                        const P before = pts[i] - P(dx, dy, dz);
                        EXPECT_TRUE(before.x < 1 || before.x > 3 || before.y < 1 || before.y > 4 || before.z < 1 ||
                                    before.z > 5);
                    }
                }
            }

    EXPECT_TELV_THROW(CDirectionalVisitor(P(0, 0, 0), P(1, 1, 1), P(2, 0, 0)), Generic,
                      "Invalid Direction given to CDirectionalIterator");
    // The zero direction passes the constructor and is refused only when the image size is set.
    CDirectionalVisitor zero(P(0, 0, 0), P(1, 1, 1), P(0, 0, 0));
    EXPECT_THROW(zero.SetImageSize(P(4, 4, 4)), std::out_of_range);
    CDirectionalVisitor keep(P(0, 0, 0), P(2, 0, 0), P(1, 0, 0));
    keep.SetImageSize(P(4, 4, 4));
    EXPECT_EQ(keep.NextPoint(), P(0, 0, 0));
    // The refused direction must not touch the walk: the next point is still one x step on.
    EXPECT_TELV_THROW(keep.SetDirection(P(0, 3, 0)), Generic, "Invalid Direction given to CDirectionalIterator");
    EXPECT_EQ(keep.NextPoint(), P(1, 0, 0));  // the walk in progress is unchanged
}

TEST(ImageWalker, DeltaWalks) {
    // Without a direction the walker runs along x, row by row.
    CDeltaVisitor rows;
    rows.SetImageSize(P(4, 3, 1));
    std::vector<P> pts;
    std::vector<bool> border;
    while (rows.MorePoints()) {
        pts.push_back(rows.NextPoint());
        border.push_back(rows.BorderPoint());
    }
    ASSERT_EQ(pts.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(pts[i], P(static_cast<long long>(i % 4), static_cast<long long>(i / 4), 0));
        // The border flag belongs to the point just returned and marks the first one of a line,
        // here x = 0.
        EXPECT_EQ(border[i], i % 4 == 0);
    }
    EXPECT_TELV_THROW(rows.NextPoint(), Generic, "No more Points");

    CDeltaVisitor back(TELV::CTriple<double>(-1, 0, 0));
    back.SetImageSize(P(4, 3, 1));
    // A negative direction starts at the high end of the axis.
    EXPECT_EQ(back.NextPoint(), P(3, 0, 0));
    EXPECT_EQ(back.NextPoint(), P(2, 0, 0));

    CDeltaVisitor diag(TELV::CTriple<double>(1, 1, 0));
    diag.SetImageSize(P(4, 3, 1));
    EXPECT_EQ(diag.NextPoint(), P(0, 0, 0));
    EXPECT_TRUE(diag.BorderPoint());
    EXPECT_EQ(diag.NextPoint(), P(1, 1, 0));
    EXPECT_FALSE(diag.BorderPoint());
    EXPECT_EQ(diag.NextPoint(), P(2, 2, 0));
    // After (2,2,0) the y coordinate would be 3, outside the image, so it wraps to 0 while x goes
    // on. The wrapped point counts as a border point.
    EXPECT_EQ(diag.NextPoint(), P(3, 0, 0));
    EXPECT_TRUE(diag.BorderPoint());

    // Every pixel exactly once, inside the image, for several directions.
    for (const auto& d : std::vector<TELV::CTriple<double>>{{0, 0, 1}, {1, 1, 0}, {-1, 0.5, 0.3}, {0.4, -1, 0.7},
                                                            {0.2, 0.3, -1}}) {
        CDeltaVisitor v(d);
        v.SetImageSize(P(2, 3, 4));
        // 2 * 3 * 4 = 24. The slanted directions rely on wrapping to stay inside and still reach
        // every pixel.
        EXPECT_EQ(v.Steps(), 24u);
        std::set<P> seen;
        while (v.MorePoints()) {
            const P p = v.NextPoint();
            EXPECT_TRUE(p.x >= 0 && p.x < 2 && p.y >= 0 && p.y < 3 && p.z >= 0 && p.z < 4);
            seen.insert(p);
        }
        EXPECT_EQ(seen.size(), 24u);
    }

    // Main axis z: the lines run along z, j over x fastest, then k over y.
    CDeltaVisitor alongZ(TELV::CTriple<double>(0, 0, 1));
    alongZ.SetImageSize(P(2, 3, 4));
    const auto z = All(alongZ);
    ASSERT_EQ(z.size(), 24u);
    for (std::size_t i = 0; i < z.size(); ++i) {
        const long long line = static_cast<long long>(i / 4);
        EXPECT_EQ(z[i], P(line % 2, line / 2, static_cast<long long>(i % 4)));
    }

    // The directions walked above have a largest component of magnitude 1. One of 0.5 is refused
    // once the size is set, and the visitor then offers no points.
    CDeltaVisitor shortLine(TELV::CTriple<double>(0.5, 0, 0));
    EXPECT_TELV_THROW(shortLine.SetImageSize(P(10, 1, 1)), Generic, "Invalid Calculation of Line in CDeltaVisitor");
    EXPECT_FALSE(shortLine.MorePoints());
    CDeltaVisitor unit;
    unit.SetImageSize(P(10, 1, 1));
    EXPECT_EQ(All(unit).size(), 10u);

    // The constructor takes the NaN; setting the size is what refuses it.
    CDeltaVisitor nan(TELV::CTriple<double>(std::nan(""), 1, 0));
    EXPECT_TELV_THROW(nan.SetImageSize(P(3, 3, 1)), Generic, "Invalid Direction given to CDeltaVisitor");
    // A two-dimensional size with a z extent of 0 counts as one plane; other
    // zero extents are refused.
    CDeltaVisitor flat;
    flat.SetImageSize(P(3, 2, 0));
    EXPECT_EQ(All(flat).size(), 6u);
    // The same visitor is used again, so a size is checked on every call and not just the first.
    EXPECT_TELV_THROW(flat.SetImageSize(P(0, 2, 1)), Generic, "Invalid image size given to CDeltaVisitor");
}

}  // namespace imagewalkertest
