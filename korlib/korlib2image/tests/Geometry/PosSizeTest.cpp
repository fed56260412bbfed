// Positions, sizes and strides.
#include <gtest/gtest.h>

#include <memory>

#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Geometry/CStride.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

// Pins down how CPos and CSize store three coordinates plus a dimension count, and that a CStride
// cannot be constructed. Values are made by constructors, SetDim, arithmetic or a CValueVector and
// then go to one helper that compares x, y, z and the count. The helper is needed because
// operator== skips coordinates beyond the count, so leftovers there would pass unnoticed. Sizes
// reach it as a const CPos&, so one check serves both types. Refusals are checked by exception
// kind and text, and in several tests also by the state the object is left in.
void ExpectXyzDim(const CPos& p, std::int64_t x, std::int64_t y, std::int64_t z, std::uint64_t dim) {
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
    EXPECT_EQ(p.z, z);
    EXPECT_EQ(p.Dim(), dim);
}

}  // namespace

TEST(PosSize, ConstructorsFillCoordinatesAndDefaults) {
    struct Case {
        const char* name;
        // The size rows are held as CPos too, so they also show that the filling with 1 survives
        // the copy into a position.
        CPos value;
        std::int64_t x, y, z;
        std::uint64_t dim;
    };
    const Case cases[] = {
        {"default position", CPos(), 0, 0, 0, 0},
        {"1-D position", CPos(7), 7, 0, 0, 1},
        {"2-D position", CPos(7, -8), 7, -8, 0, 2},
        {"3-D position", CPos(7, -8, 9), 7, -8, 9, 3},
        {"default size", CSize(), 1, 1, 1, 0},
        {"1-D size", CSize(7), 7, 1, 1, 1},
        {"2-D size", CSize(7, 8), 7, 8, 1, 2},
        {"3-D size", CSize(7, 8, 9), 7, 8, 9, 3},
        {"64-bit extent", CSize(std::int64_t(1) << 40, 2), std::int64_t(1) << 40, 2, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectXyzDim(c.value, c.x, c.y, c.z, c.dim);
    }
    // A size made from a position copies all four fields, zeros included.
    ExpectXyzDim(CSize(CPos(4, 5)), 4, 5, 0, 2);
}

TEST(PosSize, SetDimClearsOrFillsAndRefusesOutOfRange) {
    CSize s(4, 5, 6);
    s.SetDim(1);
    // Dropped coordinates become 1 in a size and 0 in a position, the same defaults the
    // constructors use. With 1 the products stay right: CSize(7) has volume 7 * 1 * 1 = 7.
    ExpectXyzDim(s, 4, 1, 1, 1);
    CPos p(4, 5, 6);
    p.SetDim(1);
    ExpectXyzDim(p, 4, 0, 0, 1);
    CPos q(4, 5, 6);
    q.SetDim(2);
    ExpectXyzDim(q, 4, 5, 0, 2);

    const char* msg = "CPos should be used to store 1d, 2d and 3d coordinates, only.";
    // One object goes through both refusals. Its count reads 4 and then 0, so a position stores
    // the count before the exception leaves SetDim, and code that catches it holds a position that
    // ToString refuses.
    CPos bad(1, 2, 3);
    EXPECT_TELV_THROW(bad.SetDim(4), Generic, msg);
    EXPECT_EQ(bad.Dim(), 4u);  // the position keeps the refused count
    EXPECT_TELV_THROW(bad.SetDim(0), Generic, msg);
    EXPECT_EQ(bad.Dim(), 0u);
    CSize badSize(1, 2, 3);
    EXPECT_TELV_THROW(badSize.SetDim(4), Generic, msg);
    ExpectXyzDim(badSize, 1, 2, 3, 3);  // the size stays unchanged
    EXPECT_TELV_THROW(badSize.SetDim(-1), Generic, msg);
    EXPECT_EQ(badSize.Dim(), 3u);
}

TEST(PosSize, EqualityLooksAtTheUsedCoordinatesOnly) {
    EXPECT_NE(CPos(1, 2), CPos(1, 2, 7));  // dims differ
    // These differ only in z. SetDim(2) also clears z to 0 in both, so the equality below does not
    // yet prove that z is skipped; the case with z = 99 does.
    CPos a(1, 2, 5), b(1, 2, 6);
    EXPECT_NE(a, b);
    a.SetDim(2);
    b.SetDim(2);
    EXPECT_EQ(a, b);
    // Coordinates beyond the count stay stored but do not count.
    CPos c(3, 4);
    c.z = 99;
    EXPECT_EQ(c, CPos(3, 4));
    EXPECT_NE(CPos(3, 4), CPos(3, 5));
    EXPECT_EQ(CPos(), CPos());
    CPos d;
    d.x = 1;
    EXPECT_NE(d, CPos());  // dim 0 still compares x
}

TEST(PosSize, IndexOperators) {
    // The const object selects the const operator[], which throws outside 0 to 2. The non-const
    // object further down selects the overload that returns a reference and falls back to x.
    const CPos c(10, 20, 30);
    EXPECT_EQ(c[0], 10);
    EXPECT_EQ(c[1], 20);
    EXPECT_EQ(c[2], 30);
    for (int i : {3, -1, 5}) {
        SCOPED_TRACE(i);
        EXPECT_TELV_THROW(c[i], Generic,
                          CString("Invalid access at %1: CPos has components x, y, and z, only.").Arg(i).Str());
    }
    CPos w(10, 20, 30);
    // Addresses are compared, not values, to prove which member the reference names: a write
    // through w[5] would land in x.
    EXPECT_EQ(&w[5], &w.x);
    EXPECT_EQ(&w[-1], &w.x);
    EXPECT_EQ(&w[0], &w.x);
    EXPECT_EQ(&w[1], &w.y);
    EXPECT_EQ(&w[2], &w.z);
    w[2] = 7;
    EXPECT_EQ(w.z, 7);
}

TEST(PosSize, Arithmetic) {
    CPos p(1, 2, 3);
    p += CPos(10, 20, 30);
    ExpectXyzDim(p, 11, 22, 33, 3);
    p -= CPos(1, 2, 3);
    ExpectXyzDim(p, 10, 20, 30, 3);

    CPos q(1, 2);
    q.z = 5;  // beyond the count: untouched by arithmetic
    // A scalar reaches only the counted coordinates: 1 + 3 = 4 and 2 + 3 = 5, while z keeps its 5.
    q += 3;
    ExpectXyzDim(q, 4, 5, 5, 2);
    q -= 1;
    ExpectXyzDim(q, 3, 4, 5, 2);

    // Division truncates toward zero, so -7 / 2 gives -3 and not -4; likewise -9 / 4 gives -2
    // below.
    ExpectXyzDim(CPos(7, -7) / 2, 3, -3, 0, 2);
    CPos r(-9, 9, 100);
    r /= 4;
    ExpectXyzDim(r, -2, 2, 25, 3);

    ExpectXyzDim(CPos(1, 2) + CPos(3, 4), 4, 6, 0, 2);
    ExpectXyzDim(CPos(1, 2) - CPos(3, 4), -2, -2, 0, 2);

    // The first number in the text is the count of the right-hand operand, the second that of the
    // left. Subtraction uses the same "add" wording, so the text does not tell which operator
    // failed.
    telvtest::ExpectExceptionTable({
        {"+= dims differ", [] { CPos a(1, 2); a += CPos(1, 2, 3); },
         {telvtest::ExKind::Generic, "Can't add object of dimension 3 to object of dimension 2"}},
        {"-= dims differ", [] { CPos a(1, 2, 3); a -= CPos(1); },
         {telvtest::ExKind::Generic, "Can't add object of dimension 1 to object of dimension 3"}},
        {"+ dims differ", [] { (void)(CPos(1) + CPos(1, 2)); },
         {telvtest::ExKind::Generic, "Can't add object of dimension 2 to object of dimension 1"}},
        {"- dims differ", [] { (void)(CPos(1, 2) - CPos(1)); },
         {telvtest::ExKind::Generic, "Can't add object of dimension 1 to object of dimension 2"}},
    });
}

TEST(PosSize, ToString) {
    EXPECT_EQ(CPos(-1, 20).ToString(), "(-1,20)");
    EXPECT_EQ(CPos(7).ToString(), "(7)");
    EXPECT_EQ(CPos(1, 2, -3).ToString(), "(1,2,-3)");
    // 5000000000 does not fit in 32 bits, so the text must be made from the full 64-bit
    // coordinate.
    EXPECT_EQ(CSize(std::int64_t(5000000000), 2).ToString(), "(5000000000,2)");
    EXPECT_TELV_THROW(CPos().ToString(), Generic, "Illegal dimension (0): CPos objects may only be 1d, 2d, or 3d!");
    CPos bad(1, 2, 3);
    try {
        // The exception is swallowed because only its after-effect is wanted: the count stays at
        // 4, a state ToString must refuse as it refuses 0.
        bad.SetDim(4);
    } catch (const CException&) {
    }
    EXPECT_TELV_THROW(bad.ToString(), Generic, "Illegal dimension (4): CPos objects may only be 1d, 2d, or 3d!");
}

TEST(PosSize, SizeProducts) {
    struct Case {
        CSize s;
        std::uint64_t plane, volume, elements;
    };
    // Expected values are plane, volume, elements. The last row needs 64-bit products: 100000 *
    // 100000 is already 10^10, above the 32-bit range.
    const Case cases[] = {
        {CSize(3, 4, 5), 12, 60, 60},
        {CSize(3, 4), 12, 12, 12},
        {CSize(7), 7, 7, 7},
        {CSize(100000, 100000, 100), 10000000000ull, 1000000000000ull, 1000000000000ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s.ToString());
        EXPECT_EQ(c.s.Plane(), c.plane);
        EXPECT_EQ(c.s.Volume(), c.volume);
        EXPECT_EQ(c.s.Elements(), c.elements);
    }
    // A 2-D size whose z was changed by hand: Elements ignores z, Volume does not.
    CSize s(3, 4);
    s.z = 5;
    EXPECT_EQ(s.Elements(), 12u);
    EXPECT_EQ(s.Volume(), 60u);

    // Three different extents make each plane recognisable by its product: 3 * 4 = 12, 3 * 5 = 15
    // and 4 * 5 = 20.
    const CSize t(3, 4, 5);
    EXPECT_EQ(t.Line(CSize::LINE_X), 3u);
    EXPECT_EQ(t.Line(CSize::LINE_Y), 4u);
    EXPECT_EQ(t.Line(CSize::LINE_Z), 5u);
    EXPECT_EQ(CSize(3, 4).Line(CSize::LINE_Z), 1u);
    // A value outside the enumeration gives 0 and no exception, here and for Plane below.
    EXPECT_EQ(t.Line(static_cast<CSize::EnLines>(3)), 0u);
    EXPECT_EQ(t.Plane(CSize::PLANE_XY), 12u);
    EXPECT_EQ(t.Plane(CSize::PLANE_XZ), 15u);
    EXPECT_EQ(t.Plane(CSize::PLANE_YZ), 20u);
    EXPECT_EQ(t.Plane(static_cast<CSize::EnPlanes>(3)), 0u);
}

TEST(PosSize, ValueVectorForm) {
    // Low 32 bits of each used coordinate.
    std::unique_ptr<CValueVector> v(CPos(std::int64_t(4294967301), -2, 9).Vectorize());
    // 4294967301 is 2^32 + 5, so its low 32 bits are 5. The size is asserted first because the
    // entry reads below rely on it.
    ASSERT_EQ(v->Size(), 3u);
    EXPECT_EQ(v->EntryLong(CValue_Key(0)), 5);
    EXPECT_EQ(v->EntryLong(CValue_Key(1)), -2);
    EXPECT_EQ(v->EntryLong(CValue_Key(2)), 9);

    std::unique_ptr<CValueVector> two(CPos(3, 4).Vectorize());
    EXPECT_EQ(two->Size(), 2u);

    // A default position gives one entry and comes back with dim 1.
    std::unique_ptr<CValueVector> one(CPos().Vectorize());
    EXPECT_EQ(one->Size(), 1u);
    // The count is not stored as an entry but taken from the vector's length, so one entry comes
    // back as one dimension and the original 0 is lost.
    ExpectXyzDim(CPos(*one), 0, 0, 0, 1);

    CValueVector in(new CValueLong(3), new CValueLong(-4));
    // Starting from 9, 9, 9 shows that the unused z is reset to 0 and does not keep its old value.
    CPos p(9, 9, 9);
    p.Devectorize(&in);
    ExpectXyzDim(p, 3, -4, 0, 2);
    // The same two entries give z = 1 here, because a size fills what the vector does not supply
    // with 1.
    ExpectXyzDim(CSize(in), 3, -4, 1, 2);
    ExpectXyzDim(CPos(in), 3, -4, 0, 2);

    // Sign extension of a negative long.
    CValueVector neg(new CValueLong(-1));
    ExpectXyzDim(CPos(neg), -1, 0, 0, 1);
}

TEST(PosSize, DevectorizeErrors) {
    CValueVector four(new CValueLong(1), new CValueLong(2), new CValueLong(3), new CValueLong(4));
    CPos p;
    EXPECT_TELV_THROW(p.Devectorize(&four), Generic, "CPos should be used to store 1d, 2d and 3d coordinates, only.");
    // Three entries were stored before the count of 4 was refused. There is no rollback, so after
    // a failure the old coordinates are gone.
    EXPECT_EQ(p.x, 1);  // coordinates already read
    EXPECT_EQ(p.z, 3);

    CValueVector empty;
    // Entry 0 is read even from an empty vector, so the failure is a missing entry and not the
    // dimension text.
    EXPECT_TELV_THROW(p.Devectorize(&empty), NoData, "Entry '0' is missing or NULL.");

    // A bool is not converted to a coordinate; the entry has to be a long.
    CValueVector wrongKind(new CValueBool(true));
    EXPECT_TRUE(telvtest::Raises([&] { p.Devectorize(&wrongKind); },
                                 {telvtest::ExKind::BadType, "A wrong type was assumed for .*", "", true}));
}

TEST(PosSize, StrideConstructorRefuses) {
    EXPECT_TELV_THROW(CStride(*reinterpret_cast<const CType*>(&typeid(int)), CSize(2, 2)), Generic,
                      "Class not yet implemented and interface is subject to changes.");
}
