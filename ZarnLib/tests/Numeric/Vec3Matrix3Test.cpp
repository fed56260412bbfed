// Three-vectors and 3 x 3 matrices.
#include "ZarnNumeric/CMatrix3.h"
#include "ZarnNumeric/CVec3.h"

#include <gtest/gtest.h>
#include <telvtest/ExceptionMatchers.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

using TELV::CMatrix3;
using TELV::CVec3;
using telvtest::ExKind;

namespace {

// Exposes the protected size guards.
struct CVec3Probe : CVec3 {
    using CVec3::Reshape;
};
struct CMatrix3Probe : CMatrix3 {
    using CMatrix3::Reshape;
};

// The comparison is exact, so callers must state the result as it is rounded, and a NaN component
// fails whatever is expected.
void ExpectVec(const CVec3& v, double x, double y, double z) {
    EXPECT_EQ(v[0], x);
    EXPECT_EQ(v[1], y);
    EXPECT_EQ(v[2], z);
}

TEST(Vec3, NormalizeAndNullTests) {
    // Normalizing a null vector leaves it unchanged instead of dividing by zero.
    CVec3 zero;
    zero.Normalize();
    ExpectVec(zero, 0, 0, 0);
    // The square of 1e-320 underflows to 0, so the computed length is 0 although the component is
    // not. The vector is treated like a null vector and keeps its value.
    CVec3 tiny(1e-320, 0, 0);
    tiny.Normalize();
    ExpectVec(tiny, 1e-320, 0, 0);
    ExpectVec(CVec3(0, 4, 0).NormalizedCopy(), 0, 1, 0);
    // Each component is multiplied by 1/5.
    ExpectVec(CVec3(3, 0, 4).Normalize(), 0.6000000000000001, 0, 0.8);

    // The square of 1e-200 underflows to 0, while that of 1e-100 is 1e-200 and still counts. A
    // vector with nonzero components can therefore be null in the sense of this test.
    EXPECT_TRUE(CVec3(1e-200, 0, 0).IsNull());
    EXPECT_FALSE(CVec3(1e-100, 0, 0).IsNull());
    EXPECT_TRUE(CVec3(1e-100, 0, 0).IsNotNull());
    // NaN is not null, so IsNull cannot be used to filter out invalid vectors.
    EXPECT_FALSE(CVec3(std::nan(""), 0, 0).IsNull());
    EXPECT_EQ(CVec3(1, 2, 2).Length(), 3.0);
    EXPECT_EQ(CVec3(1, 2, 2).SquaredLength(), 9.0);
}

TEST(Vec3, ComparisonsAndOrder) {
    // Equality has a small tolerance: a difference of 2e-16 in a component passes, 3e-16 does not.
    EXPECT_TRUE(CVec3(0, 0, 0) == CVec3(2e-16, 0, 0));
    EXPECT_FALSE(CVec3(0, 0, 0) == CVec3(3e-16, 0, 0));
    EXPECT_TRUE(CVec3(0, 0, 0) != CVec3(0, 0, 3e-16));
    // The last component decides first, then the middle one, then the first. So (5, 0, 1) is less
    // than (0, 0, 2), and (9, 0, 1) is less than (0, 1, 1) in spite of the 9.
    EXPECT_TRUE(CVec3(5, 0, 1) < CVec3(0, 0, 2));
    EXPECT_TRUE(CVec3(1, 1, 1) < CVec3(2, 1, 1));
    EXPECT_FALSE(CVec3(2, 1, 1) < CVec3(1, 1, 1));
    EXPECT_TRUE(CVec3(9, 0, 1) < CVec3(0, 1, 1));
    // A vector must not be less than itself, or the order could not be used for sorting or as a
    // map key.
    EXPECT_FALSE(CVec3(1, 2, 3) < CVec3(1, 2, 3));
    const double nan = std::nan("");
    // With a NaN in the deciding component, neither vector is less than the other.
    EXPECT_FALSE(CVec3(0, 0, nan) < CVec3(1, 1, 1));
    EXPECT_FALSE(CVec3(1, 1, 1) < CVec3(0, 0, nan));
    // The last components are equal, so the NaN in the middle decides and the answer is false. The
    // comparison does not move on to the first component, where 0 < 1 would give true.
    EXPECT_FALSE(CVec3(0, nan, 1) < CVec3(1, 0, 1));
}

TEST(Vec3, Arithmetic) {
    const CVec3 a(1, 2, 3), b(4, -5, 6);
    ExpectVec(a + b, 5, -3, 9);
    ExpectVec(a - b, -3, 7, -3);
    ExpectVec(-a, -1, -2, -3);
    ExpectVec(+a, 1, 2, 3);
    ExpectVec(a * 2.0, 2, 4, 6);
    // The product of two vectors is the dot product, a number: 4 - 10 + 18 = 12.
    EXPECT_EQ(a * b, 4 - 10 + 18);
    ExpectVec(a.CrossProd(b), 2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4);
    // Division multiplies by the reciprocal, which can differ from a true division in the last
    // bit. The expected values are written the same way so that the exact comparison holds.
    ExpectVec(CVec3(3, 6, 9) / 3.0, 3 * (1.0 / 3.0), 6 * (1.0 / 3.0), 9 * (1.0 / 3.0));
    CVec3 c(a);
    c += b;
    c -= a;
    c *= 2.0;
    // (a + b - a) * 2 is 2b, that is (8, -10, 12), and is exact for these small integers.
    ExpectVec(c, 8, -10, 12);
    // Dividing by zero does not throw; it follows floating-point rules, and 8 becomes infinity.
    c /= 0.0;
    EXPECT_TRUE(std::isinf(c[0]));
    ExpectVec(CVec3::E_x, 1, 0, 0);
    ExpectVec(CVec3::E_y, 0, 1, 0);
    ExpectVec(CVec3::E_z, 0, 0, 1);
    ExpectVec(CVec3::Null, 0, 0, 0);
}

TEST(Vec3, AccessAndConversions) {
    CVec3 v(1, 2, 3);
    EXPECT_EQ(v.Rows(), 3u);
    EXPECT_EQ(v.Cols(), 1u);
    v(2, 0) = 7;
    v[0] = 5;
    EXPECT_EQ(v.Row(2), 7.0);
    EXPECT_EQ(v(0, 0), 5.0);
    // These three numbers are exact in binary, so going from float to double leaves nothing to
    // round.
    const float f[3] = {0.5f, 1.5f, 2.5f};
    v.SetFromFloats(f);
    ExpectVec(v, 0.5, 1.5, 2.5);
    // 0.1 is not exact in binary. Writing it as a float must round to the nearest one, which is
    // the literal 0.1f.
    const double d[3] = {0.1, 0.2, 0.3};
    v.SetFromDoubles(d);
    float out[3];
    v.WriteFloats(out);
    EXPECT_EQ(out[0], 0.1f);
    double outd[3];
    v.WriteDoubles(outd);
    EXPECT_EQ(outd[2], 0.3);
    v.SetPosition(CVec3(9, 8, 7));
    ExpectVec(v, 9, 8, 7);

    // The const reference selects the const overloads. Calls through v take the non-const ones, so
    // the table covers the bounds checks of both.
    const CVec3& cv = v;
    CVec3Probe probe;
    // Asking for the size the vector already has is accepted without an exception.
    probe.Reshape(3, 1);
    telvtest::ExpectExceptionTable({
        {"() row", [&] { (void)cv(3, 0); },
         {ExKind::Generic, "Index exceeds matrix bounds. Tried to access index (3,0) but Matrix size is 3-by-1",
          "TELV::CVec3::operator ()"}},
        {"() col", [&] { v(0, 1) = 1; },
         {ExKind::Generic, "Index exceeds matrix bounds. Tried to access index (0,1) but Matrix size is 3-by-1"}},
        {"[] -1", [&] { (void)cv[-1]; },
         {ExKind::Generic, "Index exceeds matrix bounds. Tried to access index (-1) but Matrix size is 3-by-1",
          "TELV::CVec3::operator []"}},
        {"[] 3", [&] { v[3] = 0; },
         {ExKind::Generic, "Index exceeds matrix bounds. Tried to access index (3) but Matrix size is 3-by-1"}},
        {"Row", [&] { (void)cv.Row(3); },
         {ExKind::Generic, "Index exceeds matrix bounds. Tried to access index (3) but Matrix size is 3-by-1",
          "TELV::CVec3::Row"}},
        {"Reshape", [&] { probe.Reshape(1, 3); },
         {ExKind::Generic, "Reshape into other dimensions than (3,1) is not possible for an instance of CVec3.",
          "TELV::CVec3::Reshape"}},
    });
}

TEST(Matrix3, LayoutRowsAndColumns) {
    // The nine numbers fill the matrix column by column: 1, 2, 3 form column 0, so element (0, 1)
    // is 4 and row 0 reads 1, 4, 7.
    CMatrix3 m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_EQ(m(0, 1), 4.0);
    EXPECT_EQ(m(1, 0), 2.0);
    ExpectVec(m.Row(0), 1, 4, 7);
    ExpectVec(m.Col(0), 1, 2, 3);
    // Transpose changes m itself, while TransposedMatrix below returns a new matrix. Its row 0 is
    // 1, 4, 7 again, and m keeps the transposed layout.
    m.Transpose();
    ExpectVec(m.Row(0), 1, 2, 3);
    ExpectVec(m.TransposedMatrix().Row(0), 1, 4, 7);
    // The non-const Col gives access to the stored column, so assigning to it changes the matrix.
    m.Col(1) = CVec3(0, 0, 0);
    EXPECT_EQ(m(2, 1), 0.0);
    m(2, 2) = -1;
    EXPECT_EQ(m.Col(2)[2], -1.0);
    EXPECT_EQ(m.Rows(), 3u);
    EXPECT_EQ(m.Cols(), 3u);
    // Default construction gives zeros, not the identity.
    const CMatrix3 zero;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(zero(r, c), 0.0);
    EXPECT_TRUE(CMatrix3::Identity == CMatrix3(CVec3::E_x, CVec3::E_y, CVec3::E_z));
}

TEST(Matrix3, ProductsInverseAndAdjugate) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> uni(-4, 4);
    for (int round = 0; round < 20; ++round) {
        // The order in which the nine arguments are evaluated is left to the compiler, so the same
        // seed can give differently arranged matrices. The checks below hold for any arrangement.
        CMatrix3 B(uni(gen), uni(gen), uni(gen), uni(gen), uni(gen), uni(gen), uni(gen), uni(gen), uni(gen));
        EXPECT_TRUE(CMatrix3::Identity * B == B);
        EXPECT_TRUE(B * CMatrix3::Identity == B);
        // InverseMatrix throws on a singular matrix, so the test stops here if a draw happens to
        // be one.
        ASSERT_TRUE(B.IsInvertible());
        const CMatrix3 P = B * B.InverseMatrix();
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(P(r, c), r == c ? 1.0 : 0.0, 1e-12);
        // M * v against the row-by-row definition; M *= B is M * B.
        const CVec3 v(uni(gen), uni(gen), uni(gen));
        const CVec3 Bv = B * v;
        // The comparison is exact, so the product must add its terms in the same order as the dot
        // product of row and vector. Reordering the sum in either could fail here through rounding
        // alone.
        for (int r = 0; r < 3; ++r) EXPECT_EQ(Bv[r], B.Row(static_cast<std::size_t>(r)) * v);
        CMatrix3 C = B;
        C *= B.TransposedMatrix();
        EXPECT_TRUE(C == B * B.TransposedMatrix());
    }
    // The diagonal holds powers of two, whose reciprocals are exact, so the inverse can be
    // compared without a tolerance.
    const CMatrix3 D(CVec3(2, 0, 0), CVec3(0, 4, 0), CVec3(0, 0, 8));
    const CMatrix3 Dinv = D.InverseMatrix();
    EXPECT_EQ(Dinv(0, 0), 0.5);
    EXPECT_EQ(Dinv(1, 1), 0.25);
    EXPECT_EQ(Dinv(2, 2), 0.125);

    const CMatrix3 M(1, 2, 3, 4, 5, 6, 7, 8, 10);
    EXPECT_DOUBLE_EQ(M.Determinant(), -3.0);
    // AdjointMatrix is the adjugate, which gives the determinant times the identity when
    // multiplied by M: -3 on the diagonal and 0 elsewhere. The conjugate transpose, also called
    // adjoint, would not.
    const CMatrix3 Q = M.AdjointMatrix() * M;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(Q(r, c), r == c ? -3.0 : 0.0, 1e-12);

    const CMatrix3 ones(1, 1, 1, 1, 1, 1, 1, 1, 1);
    EXPECT_FALSE(ones.IsInvertible());
    try {
        (void)ones.InverseMatrix();
        ADD_FAILURE() << "no error for a singular matrix";
    } catch (const std::runtime_error& e) {
        // The text is compared in full, including the leading space.
        EXPECT_STREQ(e.what(), " EE Call of InverseMatrix() on singular matrix!");
    }
    // A determinant of exactly 2^-1022 counts as invertible but is refused.
    const double tiny = 2.2250738585072014e-308;
    const CMatrix3 edge(CVec3(tiny, 0, 0), CVec3(0, 1, 0), CVec3(0, 0, 1));
    EXPECT_TRUE(edge.IsInvertible());
    EXPECT_THROW((void)edge.InverseMatrix(), std::runtime_error);
    const CMatrix3 nanMatrix(CVec3(std::nan(""), 0, 0), CVec3(0, 1, 0), CVec3(0, 0, 1));
    // A NaN determinant makes IsInvertible false, yet InverseMatrix does not throw and returns
    // NaN. An exception handler alone will therefore not notice such input.
    EXPECT_FALSE(nanMatrix.IsInvertible());
    EXPECT_TRUE(std::isnan(nanMatrix.InverseMatrix()(0, 0)));
}

TEST(Matrix3, ElementWiseOperations) {
    const CMatrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const CMatrix3 b(9, 8, 7, 6, 5, 4, 3, 2, 1);
    // b holds the numbers of a in reverse, so each pair adds up to 10.
    EXPECT_TRUE(a + b == CMatrix3(10, 10, 10, 10, 10, 10, 10, 10, 10));
    EXPECT_TRUE(a - a == CMatrix3());
    EXPECT_TRUE(-a + a == CMatrix3());
    EXPECT_TRUE(a * 2.0 == a + a);
    CMatrix3 c(a);
    c += b;
    // Small integers add and subtract without rounding, so taking b away again restores a exactly.
    c -= b;
    EXPECT_TRUE(c == a);
    c *= 3.0;
    EXPECT_TRUE(c == a * 3.0);
    EXPECT_TRUE(a != b);
    // Doubles just above 9 are about 1.8e-15 apart, so 9 + 1e-15 rounds to the next one. That
    // single step in one element is enough to make the matrices unequal.
    EXPECT_FALSE(a == CMatrix3(1, 2, 3, 4, 5, 6, 7, 8, 9 + 1e-15));
}

TEST(Matrix3, IndexErrors) {
    CMatrix3 m;
    const CMatrix3& cm = m;
    CMatrix3Probe probe;
    probe.Reshape(3, 3);
    // Indices start at 0, so 3 is the first invalid one. Each guard has its own wording: Row
    // prints * for the open column, while Col prints 1 in the place of the row.
    telvtest::ExpectExceptionTable({
        {"()", [&] { (void)cm(0, 3); },
         {ExKind::Generic, "Index exceeds matrix bounds. Tried to access index (0,3) but Matrix size is 3-by-3",
          "TELV::CMatrix3::operator ()"}},
        {"() non-const", [&] { m(3, 0) = 1; },
         {ExKind::Generic, "Index exceeds matrix bounds. Tried to access index (3,0) but Matrix size is 3-by-3"}},
        {"Row", [&] { (void)cm.Row(3); },
         {ExKind::Generic, "Index exceeds matrix bounds. Tried to access index (3,*) but Matrix size is 3-by-3",
          "TELV::CMatrix3::Row"}},
        {"Col", [&] { (void)cm.Col(4); },
         {ExKind::Generic, "Index exceeds matrix bounds. Tried to access index (1,4) but Matrix size is 3-by-3",
          "TELV::CMatrix3::Col"}},
        {"Col non-const", [&] { m.Col(3) = CVec3(); },
         {ExKind::Generic, "Index exceeds matrix bounds. Tried to access index (1,3) but Matrix size is 3-by-3"}},
        {"Reshape", [&] { probe.Reshape(3, 1); },
         {ExKind::Generic, "Reshape into other dimensions than (3,3) is not possible for an instance of CMatrix3.",
          "TELV::CMatrix3::Reshape"}},
    });
}

}  // namespace
