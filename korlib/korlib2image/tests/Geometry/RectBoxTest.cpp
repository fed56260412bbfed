// Rectangles and boxes.
#include <gtest/gtest.h>

#include <memory>

#include "korlib2image/Geometry/CBox.h"
#include "korlib2image/Geometry/CRect.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

// Checks CRect and CBox, regions spanned by two corner positions, where Point0 is inclusive and
// Point1 exclusive. The two helpers compare edges only, so dimension counts, and z in a rectangle,
// are checked separately where they matter. Operations such as Intersect, Inflate and MoveTo
// change the object and also return a region, so several tests check both, and later steps on the
// same object build on earlier ones. The corners are positions with their own counts, and
// arithmetic between corners of different counts throws.
void ExpectRect(const CRect& r, std::int64_t l, std::int64_t t, std::int64_t rr, std::int64_t b) {
    EXPECT_EQ(r.Left(), l);
    EXPECT_EQ(r.Top(), t);
    EXPECT_EQ(r.Right(), rr);
    EXPECT_EQ(r.Bottom(), b);
}

// Arguments run through the whole first corner and then the whole second one, the order that the
// constructor, Set and operator[] of a box use too. Front and back are the z edges.
void ExpectBox(const CBox& r, std::int64_t x0, std::int64_t y0, std::int64_t z0, std::int64_t x1, std::int64_t y1,
               std::int64_t z1) {
    EXPECT_EQ(r.left(), x0);
    EXPECT_EQ(r.top(), y0);
    EXPECT_EQ(r.front(), z0);
    EXPECT_EQ(r.right(), x1);
    EXPECT_EQ(r.bottom(), y1);
    EXPECT_EQ(r.back(), z1);
}

}  // namespace

TEST(RectBox, DefaultsAreEmptyValidAndContainNothing) {
    const CRect r;
    // The three predicates answer different questions. Equal corners are not reversed, so the
    // region is valid and not null, yet its extents are zero, so it is empty.
    EXPECT_TRUE(r.IsValid());
    EXPECT_FALSE(r.IsNull());
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(r.Width(), 0);
    EXPECT_EQ(r.Height(), 0);
    // With both corners at 0 the point passes 0 >= 0 but fails 0 < 0, so not even the corner
    // itself is a member.
    EXPECT_FALSE(r.Contains(CPos(0, 0)));
    // The corners need a count of 2 here and 3 in a box, although a plain CPos() has 0; otherwise
    // moving a default region by a matching position would throw.
    EXPECT_EQ(r.Point0().Dim(), 2u);

    const CBox b;
    EXPECT_FALSE(b.IsNull());
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Depth(), 0);
    EXPECT_FALSE(b.Contains(CPos(0, 0, 0)));
    EXPECT_EQ(b.Point0().Dim(), 3u);
    EXPECT_EQ(b.Point1().Dim(), 3u);
}

TEST(RectBox, HalfOpenMembership) {
    const CRect r(0, 0, 10, 10);
    struct Case {
        CPos p;
        bool in;
    };
    const Case rectCases[] = {
        {CPos(0, 0), true},  {CPos(9, 9), true},   {CPos(0, 5), true},  {CPos(10, 5), false},
        {CPos(5, 10), false}, {CPos(-1, 5), false}, {CPos(5, 5, 99), true},  // z and dim ignored
    };
    for (const auto& c : rectCases) {
        SCOPED_TRACE(c.p.ToString());
        EXPECT_EQ(r.Contains(c.p), c.in);
    }
    const CBox b(0, 0, 0, 10, 10, 5);
    EXPECT_TRUE(b.Contains(CPos(0, 0, 0)));
    EXPECT_TRUE(b.Contains(CPos(9, 9, 4)));
    EXPECT_FALSE(b.Contains(CPos(9, 9, 5)));

    // A region does not contain itself: its Point1 lies on the exclusive edge.
    EXPECT_FALSE(r.Contains(r));
    // Containment asks whether both corners are members. Point1 is (10,8) and 10 < 10 fails,
    // although every point inside this rectangle also lies in r.
    EXPECT_FALSE(r.Contains(CRect(2, 2, 10, 8)));
    EXPECT_TRUE(r.Contains(CRect(2, 2, 9, 9)));
    EXPECT_FALSE(b.Contains(b));
    // Only z decides between these two boxes: 5 < 5 fails, 4 < 5 holds.
    EXPECT_FALSE(b.Contains(CBox(1, 1, 1, 5, 5, 5)));
    EXPECT_TRUE(b.Contains(CBox(1, 1, 1, 5, 5, 4)));
}

TEST(RectBox, Overlaps) {
    struct Case {
        const char* name;
        CRect a, b;
        bool overlap;
    };
    // Two regions overlap when, on every axis, each starts before the other ends. Touching fails
    // on 10 < 10, and the corner case holds on 9 < 10. The zero-width rectangle passes with 5 < 10
    // and 0 < 5 although it contains no point.
    const Case rects[] = {
        {"touching", CRect(0, 0, 10, 10), CRect(10, 0, 20, 10), false},
        {"corner", CRect(0, 0, 10, 10), CRect(9, 9, 20, 20), true},
        {"other first", CRect(9, 9, 20, 20), CRect(0, 0, 10, 10), true},
        {"zero width inside", CRect(5, 0, 5, 10), CRect(0, 0, 10, 10), true},
        {"apart on y", CRect(0, 0, 10, 10), CRect(0, 20, 10, 30), false},
    };
    for (const auto& c : rects) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.Overlaps(c.b), c.overlap);
    }
    EXPECT_TRUE(CBox(0, 0, 0, 10, 10, 6).Overlaps(CBox(0, 0, 5, 10, 10, 8)));
    EXPECT_FALSE(CBox(0, 0, 0, 10, 10, 5).Overlaps(CBox(0, 0, 5, 10, 10, 8)));
}

TEST(RectBox, IntersectAndUniteChangeThisRegion) {
    CRect a(0, 0, 10, 10);
    // Intersect takes the larger start and the smaller end: max(0, 5) = 5 and min(10, 20) = 10.
    // The returned region is checked here, the changed object on the next line.
    ExpectRect(a.Intersect(CRect(5, 5, 20, 20)), 5, 5, 10, 10);
    ExpectRect(a, 5, 5, 10, 10);

    CRect u(0, 0, 10, 10);
    // Unite gives the bounding rectangle, which also covers points of neither operand, such as
    // (15,2).
    ExpectRect(u.Unite(CRect(5, 5, 20, 20)), 0, 0, 20, 20);
    ExpectRect(u, 0, 0, 20, 20);

    // A reversed operand gives this region unchanged.
    CRect c(0, 0, 10, 10);
    // Being reversed on x alone (10 > 0) is enough for the whole operand to be ignored.
    ExpectRect(c.Intersect(CRect(10, 0, 0, 10)), 0, 0, 10, 10);
    ExpectRect(c.Unite(CRect(10, 0, 0, 10)), 0, 0, 10, 10);
    ExpectRect(c, 0, 0, 10, 10);
    // A reversed region gives the other one and stays reversed.
    CRect rev(10, 10, 0, 0);
    // Here the returned region is not the new state of the object, so a caller that drops the
    // return value and reads rev sees no change.
    ExpectRect(rev.Intersect(CRect(1, 2, 3, 4)), 1, 2, 3, 4);
    ExpectRect(rev, 10, 10, 0, 0);

    // Disjoint regions are not detected.
    CRect d(0, 0, 10, 10);
    const CRect res = d.Intersect(CRect(20, 20, 30, 30));
    // The larger start is 20 and the smaller end is 10, so the result is reversed. A caller has to
    // ask IsValid or IsNull before using it, because a later Intersect or Unite would ignore it as
    // an operand.
    ExpectRect(res, 20, 20, 10, 10);
    EXPECT_FALSE(res.IsValid());
    EXPECT_TRUE(res.IsNull());

    // The free operators leave both operands unchanged.
    const CRect x(0, 0, 10, 10), y(5, 5, 20, 20);
    ExpectRect(x & y, 5, 5, 10, 10);
    ExpectRect(x | y, 0, 0, 20, 20);
    ExpectRect(x, 0, 0, 10, 10);
    ExpectRect(y, 5, 5, 20, 20);

    CBox b(0, 0, 0, 10, 10, 10);
    ExpectBox(b.Intersect(CBox(5, 5, 5, 20, 20, 20)), 5, 5, 5, 10, 10, 10);
    ExpectBox(b, 5, 5, 5, 10, 10, 10);
    CBox bu(0, 0, 0, 10, 10, 10);
    ExpectBox(bu.Unite(CBox(5, 5, 5, 20, 20, 20)), 0, 0, 0, 20, 20, 20);
    CBox bn(0, 0, 0, 10, 10, 10);
    ExpectBox(bn.Intersect(CBox(0, 0, 5, 10, 10, 1)), 0, 0, 0, 10, 10, 10);  // reversed on z
}

TEST(RectBox, ExtentsSizeAndNormalize) {
    const CRect rev(10, 0, 0, 0);
    // Width is the absolute distance, while Size keeps the sign of Point1 - Point0: 0 - 10 = -10.
    EXPECT_EQ(rev.Width(), 10);
    EXPECT_EQ(rev.Size().x, -10);
    EXPECT_EQ(rev.Size().z, 1);
    EXPECT_EQ(rev.Size().Dim(), 2u);
    CRect n(rev);
    ExpectRect(n.Normalize(), 0, 0, 10, 0);

    // Empty means that both extents are zero. A 0 by 5 rectangle is not empty, though it contains
    // no point.
    EXPECT_FALSE(CRect(0, 0, 0, 5).IsEmpty());
    EXPECT_TRUE(CRect(3, 3, 3, 3).IsEmpty());

    // The value moved into Point1 passes through 32 bits in a rectangle ...
    CRect big(CPos(std::int64_t(1) << 33 | 7, 0), CPos(0, 0));
    // The start is 2^33 + 7, whose low 32 bits are 7. It exceeds the end of 0, so the two are
    // swapped and the 7 arrives on the right.
    big.Normalize();
    EXPECT_EQ(big.Left(), 0);
    EXPECT_EQ(big.Right(), 7);
    // ... but not in a box.
    CBox bigBox(CPos(std::int64_t(1) << 33 | 7, 0, 0), CPos(0, 0, 0));
    bigBox.Normalize();
    EXPECT_EQ(bigBox.right(), (std::int64_t(1) << 33) | 7);

    // Width works on the low 32 bits.
    const CRect wide(CPos(0, 0), CPos((std::int64_t(1) << 32) + 3, 0));
    EXPECT_EQ(wide.Width(), 3);

    const CBox b(1, 2, 3, 11, 22, 33);
    EXPECT_EQ(b.Width(), 10);
    EXPECT_EQ(b.Height(), 20);
    EXPECT_EQ(b.Depth(), 30);
    const CSize s = b.Size();
    EXPECT_EQ(s.x, 10);
    EXPECT_EQ(s.y, 20);
    EXPECT_EQ(s.z, 30);
    // The centre is the sum of the corners divided by 2: (1 + 11) / 2 = 6. Halves go toward zero,
    // so -3 / 2 gives -1 and 5 / 2 gives 2 below.
    EXPECT_EQ(b.Center(), CPos(6, 12, 18));
    EXPECT_EQ(CBox(-3, 0, 0, 0, 0, 0).Center(), CPos(-1, 0, 0));
    EXPECT_EQ(CRect(0, 0, 5, 7).Center(), CPos(2, 3));
}

TEST(RectBox, MovesAndInflation) {
    CRect r(0, 0, 10, 10);
    // Both corners move outward, so the width grows by twice the amount, from 10 to 12. Each
    // following line starts from the rectangle the line before left behind.
    ExpectRect(r.Inflate(1), -1, -1, 11, 11);
    ExpectRect(r.Deflate(1), 0, 0, 10, 10);
    ExpectRect(r.Inflate(CPos(1, 2)), -1, -2, 11, 12);
    ExpectRect(r.Deflate(CPos(1, 2)), 0, 0, 10, 10);
    ExpectRect(r.Move(CPos(3, 4)), 3, 4, 13, 14);

    CRect m(2, 3, 5, 7);
    // MoveTo puts Point0 at the target and keeps the extents of 3 and 4: 10 + 3 = 13 and 10 + 4 =
    // 14.
    ExpectRect(m.MoveTo(CPos(10, 10)), 10, 10, 13, 14);

    CBox b(0, 0, 0, 2, 2, 2);
    ExpectBox(b.Inflate(2), -2, -2, -2, 4, 4, 4);
    // The extents are 6 after the inflation, so the box ends at 1 + 6 = 7.
    ExpectBox(b.MoveTo(CPos(1, 1, 1)), 1, 1, 1, 7, 7, 7);

    // Position arithmetic with a position of another dimension count.
    CRect half(0, 0, 10, 10);
    EXPECT_TELV_THROW(half.Move(CPos(1, 1, 1)), Generic, "Can't add object of dimension 3 to object of dimension 2");
    EXPECT_TELV_THROW(CRect(CPos(0, 0), CPos(1, 1, 1)).Center(), Generic,
                      "Can't add object of dimension 3 to object of dimension 2");
    // The counts in the text are swapped compared with Center: Size subtracts the 2-D Point0 from
    // the 3-D Point1, while Center adds Point1 to Point0.
    EXPECT_TELV_THROW(CBox(CPos(0, 0), CPos(1, 1, 1)).Size(), Generic,
                      "Can't add object of dimension 2 to object of dimension 3");
}

TEST(RectBox, CopyAssignEqualityAndIndex) {
    // Construction from positions keeps their counts and z, even in a rectangle. The copy
    // constructor below resets them to 2 and 0, while assignment carries them over.
    const CRect src(CPos(1, 2, 3), CPos(4, 5, 6));
    EXPECT_EQ(src.Point0().Dim(), 3u);
    const CRect copy(src);
    EXPECT_EQ(copy.Point0().Dim(), 2u);
    EXPECT_EQ(copy.Point0().z, 0);
    EXPECT_EQ(copy, src);  // dimension counts and z are not compared
    CRect assigned;
    assigned = src;
    EXPECT_EQ(assigned.Point1().Dim(), 3u);
    EXPECT_EQ(assigned.Point1().z, 6);

    const CBox bsrc(CPos(1, 2), CPos(3, 4));
    const CBox bcopy(bsrc);
    // Copying a box goes the other way and raises the count from 2 to 3.
    EXPECT_EQ(bcopy.Point0().Dim(), 3u);
    EXPECT_NE(CBox(0, 0, 0, 1, 1, 1), CBox(0, 0, 0, 1, 1, 2));

    const CRect r(1, 2, 3, 4);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 2);
    EXPECT_EQ(r[2], 3);
    EXPECT_EQ(r[3], 4);
    // An index outside the range does not throw but gives the last edge, bottom here and back in a
    // box. A non-const CPos falls back to its first coordinate instead.
    EXPECT_EQ(r[99], 4);
    EXPECT_EQ(r[-1], 4);
    const CBox b(1, 2, 3, 4, 5, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b[i], i + 1);
    EXPECT_EQ(b[7], 6);

    CRect c(1, 2, 3, 4);
    c.Clear();
    ExpectRect(c, 0, 0, 0, 0);
    c.Set(-1, -2, 3, 4);
    ExpectRect(c, -1, -2, 3, 4);
    CBox cb(CPos(1, 2), CPos(3, 4));
    cb.Set(1, 2, 3, 4, 5, 6);
    // Set writes only coordinates. The z edges read back as 3 and 6 although the corners still
    // count two dimensions.
    EXPECT_EQ(cb.Point0().Dim(), 2u);  // counts stay
    ExpectBox(cb, 1, 2, 3, 4, 5, 6);
}

TEST(RectBox, ValueVectorForm) {
    std::unique_ptr<CValueVector> v(CRect(1, 2, 3, 4).Vectorize());
    ASSERT_EQ(v->Size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v->EntryLong(CValue_Key(i)), i + 1);
    CRect back;
    back.Devectorize(v.get());
    ExpectRect(back, 1, 2, 3, 4);

    std::unique_ptr<CValueVector> bv(CBox(-1, 2, 3, 4, 5, 6).Vectorize());
    ASSERT_EQ(bv->Size(), 6u);
    CBox bb;
    bb.Devectorize(bv.get());
    ExpectBox(bb, -1, 2, 3, 4, 5, 6);

    // Low 32 bits are written, sign-extended on reading.
    std::unique_ptr<CValueVector> lv(CRect(CPos((std::int64_t(1) << 32) - 1, 0), CPos(0, 0)).Vectorize());
    // 2^32 - 1 has all of its low 32 bits set, which reads as -1 in a signed long.
    EXPECT_EQ(lv->EntryLong(CValue_Key(0)), -1);

    // A missing entry fails after the entries before it were stored.
    CValueVector partial(new CValueLong(7), new CValueLong(8));
    CRect p(1, 1, 1, 1);
    EXPECT_TELV_THROW(p.Devectorize(&partial), NoData, "Entry '2' is missing or NULL.");
    // The result mixes new left and top with old right and bottom, so a rectangle whose reading
    // failed must not be used as if unchanged.
    ExpectRect(p, 7, 8, 1, 1);
    // The double is refused even though 8.0 is a whole number; entries are not converted.
    CValueVector wrong(new CValueLong(7), new CValueDouble(8.0), new CValueLong(9), new CValueLong(10));
    EXPECT_TRUE(telvtest::Raises([&] { p.Devectorize(&wrong); },
                                 {telvtest::ExKind::BadType, "A wrong type was assumed for .*", "", true}));
}
