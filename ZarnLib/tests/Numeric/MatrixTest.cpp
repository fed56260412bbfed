// Dense matrices and the generic operations of the matrix interface.
#include "ZarnNumeric/CMatrix.h"
#include "MatrixTestUtil.h"

#include <gtest/gtest.h>
#include <telvtest/ExceptionMatchers.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

using TELV::CMatrix;
using TELV::IMatrix;
using telvtest::ExKind;
using zarntest::Make;

namespace {

// Compares whole results of the dense matrix, and of the operations it shares through the matrix
// interface, with numbers worked out by hand. Make fills a matrix row after row and Values reads
// it back in the same order through the interface, so an expected list reads the same whatever the
// storage layout. A second implementation with column-major storage is run through some of the
// same operations. Failing calls are matched by their message and often by the function name they
// report, and several tests then read the target again to see that it kept its values.
template <class T>
std::vector<double> Values(const IMatrix<T>& m) {
    std::vector<double> v;
    for (std::size_t i = 0; i < m.Rows(); ++i)
        for (std::size_t j = 0; j < m.Cols(); ++j) v.push_back(m(i, j));
    return v;
}

// A second implementation of the interface: the generic operations must work
// through the four virtual members alone.
class CColumnMajor : public IMatrix<double> {
public:
    // The buffer length is taken from the parameters r and c.
    CColumnMajor(std::size_t r, std::size_t c) : m_r(r), m_c(c), m_v(r * c, 0.0) {}
    std::size_t Rows() const override { return m_r; }
    std::size_t Cols() const override { return m_c; }
    // Element (i, j) lies at j * m_r + i, so in a 2-by-3 matrix (1, 2) is at 2 * 2 + 1 = 5. at()
    // throws std::out_of_range for a position past the end of the buffer.
    double& operator()(std::size_t i, std::size_t j) override { return m_v.at(j * m_r + i); }
    double operator()(std::size_t i, std::size_t j) const override { return m_v.at(j * m_r + i); }
    // Values stay in buffer order, which runs down the columns, so after a change of the row count
    // they sit at other indices than in the dense matrix. Resizing first means that a failed
    // allocation leaves the old size matching the old buffer.
    void Reshape(std::size_t r, std::size_t c) override {
        m_v.resize(r * c, 0.0);
        m_r = r;
        m_c = c;
    }
    using IMatrix<double>::operator=;

private:
    // m_r is also the distance between two columns in m_v, so it must change together with the
    // buffer.
    std::size_t m_r, m_c;
    std::vector<double> m_v;
};

TEST(Matrix, ConstructionIsZeroAndCopiesAreDeep) {
    CMatrix<double> m(2, 3);
    EXPECT_EQ(m.Rows(), 2u);
    EXPECT_EQ(m.Cols(), 3u);
    EXPECT_EQ(Values(m), std::vector<double>(6, 0.0));
    m(1, 2) = 7.0;
    CMatrix<double> copy(m);
    // Writing to the copy must not reach the original, which still has 7 at (1, 2).
    copy(1, 2) = 8.0;
    EXPECT_EQ(m(1, 2), 7.0);
    CMatrix<double> big(3, 3);  // larger than the inline storage
    big(2, 2) = 5.0;
    CMatrix<double> bigCopy(big);
    // The reverse of the small case: the original changes after the copy, and the copy has to keep
    // its 5.
    big(2, 2) = 1.0;
    EXPECT_EQ(bigCopy(2, 2), 5.0);
    CMatrix<double> empty;
    EXPECT_EQ(empty.Rows(), 0u);
    EXPECT_EQ(empty.Cols(), 0u);
}

TEST(Matrix, ProductAndItsSizeError) {
    CMatrix<double> a = Make(3, 2, {1, 2, 3, 4, 5, 6});
    CMatrix<double> b = Make(2, 4, {1, 0, 2, -1, 0, 1, 1, 3});
    // The target changes from 3-by-2 to 3-by-4. Its first row is (1, 2) times the columns of b:
    // 1*1+2*0 = 1, 1*0+2*1 = 2, 1*2+2*1 = 4 and 1*(-1)+2*3 = 5.
    a *= b;
    ASSERT_EQ(a.Rows(), 3u);
    ASSERT_EQ(a.Cols(), 4u);
    EXPECT_EQ(Values(a), (std::vector<double>{1, 2, 4, 5, 3, 4, 10, 9, 5, 6, 16, 13}));

    CMatrix<double> c = Make(3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(telvtest::Raises([&] { c *= c; }, {ExKind::Generic, "Tried to multiply 3-by-2 *= 3-by-2 matrices",
                                                   "TELV::IMatrix<double>::operator *="}));
    // The size error must come before any write to the target.
    EXPECT_EQ(Values(c), (std::vector<double>{1, 2, 3, 4, 5, 6}));

    // Squaring in place uses the old matrix on both sides.
    CMatrix<double> s = Make(2, 2, {1, 2, 3, 4});
    s *= s;
    // If entries were overwritten during the product, the 7 at (0, 0) would enter the next sum and
    // give 7*2+2*4 = 22 instead of 1*2+2*4 = 10.
    EXPECT_EQ(Values(s), (std::vector<double>{7, 10, 15, 22}));

    // The non-virtual product of the dense matrix.
    CMatrix<double> p = Make(2, 2, {1, 2, 3, 4}) * Make(2, 1, {1, 1});
    EXPECT_EQ(Values(p), (std::vector<double>{3, 7}));
    EXPECT_TRUE(telvtest::Raises([&] { (void)(Make(2, 2, {1, 2, 3, 4}) * Make(3, 1, {1, 1, 1})); },
                                 {ExKind::Generic, "Trying to multiply non-conform matrices.",
                                  "TELV::CMatrix<double>::operator *"}));
}

TEST(Matrix, ElementAccessBoundsMessages) {
    CMatrix<double> m(2, 2);
    // The const references select the const overload of the element access. Its message has a
    // blank after "bounds.", the non-const one has none, so the table needs both ways of access.
    const CMatrix<double>& cm = m;
    CMatrix<float> f(1, 3);
    const CMatrix<float>& cf = f;
    telvtest::ExpectExceptionTable({
        {"const row", [&] { (void)cm(2, 0); },
         {ExKind::Generic, "Index exceeds matrix bounds. Tried to access index (2,0) but Matrix size is 2-by-2",
          "TELV::CMatrix<double>::operator ()"}},
        {"non-const row (no blank after bounds.)", [&] { m(2, 0) = 1; },
         {ExKind::Generic, "Index exceeds matrix bounds.Tried to access index (2,0) but Matrix size is 2-by-2",
          "TELV::CMatrix<double>::operator ()"}},
        {"const column", [&] { (void)cm(0, 5); },
         {ExKind::Generic, "Index exceeds matrix bounds. Tried to access index (0,5) but Matrix size is 2-by-2"}},
        {"float instance", [&] { (void)cf(0, 3); },
         {ExKind::Generic, "Index exceeds matrix bounds. Tried to access index (0,3) but Matrix size is 1-by-3",
          "TELV::CMatrix<float>::operator ()"}},
        {"GetCol", [] { (void)CMatrix<double>(4, 3).GetCol(3); },
         {ExKind::Generic, "Index out of bounds. Tried to access Col 3 but matrix has only 3 Cols",
          "TELV::CMatrix<double>::GetCol"}},
    });
}

TEST(Matrix, ReshapeKeepsStorageOrder) {
    CMatrix<double> m = Make(2, 3, {1, 2, 3, 4, 5, 6});
    CMatrix<double> narrow(m);
    narrow.Reshape(3, 2);
    EXPECT_EQ(Values(narrow), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // In three rows of two, (1, 0) is position 1 * 2 + 0 = 2 of the row order, which holds 3.
    EXPECT_EQ(narrow(1, 0), 3.0);
    CMatrix<double> wide(m);
    wide.Reshape(2, 4);
    // The values close up instead of keeping their indices: the 4 moves from (1, 0) to (0, 3), and
    // the zeros fill the end.
    EXPECT_EQ(Values(wide), (std::vector<double>{1, 2, 3, 4, 5, 6, 0, 0}));
    // Shrinking and growing again fills with zeros, also across the inline/heap border.
    CMatrix<double> grow = Make(2, 2, {1, 2, 3, 4});
    // This drops 2, 3 and 4. They must not reappear when the matrix grows again.
    grow.Reshape(1, 1);
    grow.Reshape(3, 3);
    EXPECT_EQ(Values(grow), (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Matrix, TransposeAndConcatenation) {
    CMatrix<double> row = Make(1, 3, {1, 2, 3});
    row.Transpose();
    EXPECT_EQ(row.Rows(), 3u);
    EXPECT_EQ(row.Cols(), 1u);
    // A row and its transpose have the same values in row order, so the size checks above are what
    // shows the change.
    EXPECT_EQ(Values(row), (std::vector<double>{1, 2, 3}));
    CMatrix<double> t = Make(2, 3, {1, 2, 3, 4, 5, 6});
    t.Transpose();
    EXPECT_EQ(Values(t), (std::vector<double>{1, 4, 2, 5, 3, 6}));

    CMatrix<double> rows = Make(2, 3, {1, 2, 3, 4, 5, 6});
    rows.AddRows(Make(1, 3, {7, 8, 9}));
    EXPECT_EQ(rows.Rows(), 3u);
    EXPECT_EQ(Values(rows), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    CMatrix<double> cols = Make(2, 3, {1, 2, 3, 4, 5, 6});
    cols.AddCols(Make(2, 1, {7, 8}));
    EXPECT_EQ(cols.Cols(), 4u);
    // The new column lands at the end of each row, so 7 and 8 are at positions 3 and 7 and the old
    // second row moves back by one.
    EXPECT_EQ(Values(cols), (std::vector<double>{1, 2, 3, 7, 4, 5, 6, 8}));
    // Concatenating a matrix to itself.
    CMatrix<double> self = Make(1, 2, {1, 2});
    // Target and argument are one object, which grows during the call. The row count and values
    // read from the argument must be the old ones.
    self.AddRows(self);
    EXPECT_EQ(Values(self), (std::vector<double>{1, 2, 1, 2}));

    CMatrix<double> a = Make(2, 3, {1, 2, 3, 4, 5, 6});
    telvtest::ExpectExceptionTable({
        {"AddRows", [&] { a.AddRows(CMatrix<double>(1, 2)); },
         {ExKind::Generic, "Tried to concatenate 2-dim rows to 3-dim rows", "TELV::IMatrix<double>::AddRows"}},
        {"AddCols", [&] { a.AddCols(CMatrix<double>(3, 1)); },
         {ExKind::Generic, "Tried to concatenate 3-dim Cols to 2-dim Cols", "TELV::IMatrix<double>::AddCols"}},
    });
    // Neither failed concatenation may have resized or changed the target.
    EXPECT_EQ(Values(a), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(Matrix, SumsDifferencesAndScalars) {
    CMatrix<double> a = Make(2, 2, {1, 2, 3, 4});
    a += Make(2, 2, {10, 20, 30, 40});
    EXPECT_EQ(Values(a), (std::vector<double>{11, 22, 33, 44}));
    a -= Make(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(Values(a), (std::vector<double>{10, 20, 30, 40}));
    a *= 0.5;
    a += 1.0;
    // For example 10 * 0.5 + 1 = 6. Halves and whole numbers are exact in binary, so no tolerance
    // is needed.
    EXPECT_EQ(Values(a), (std::vector<double>{6, 11, 16, 21}));

    CMatrix<float> f = Make<float>(1, 2, {1, 2});
    telvtest::ExpectExceptionTable({
        {"add", [&] { a += CMatrix<double>(2, 3); },
         {ExKind::Generic, "Tried to add 2-by-2 and 2-by-3 matrices", "TELV::IMatrix<double>::operator +="}},
        {"subtract", [&] { a -= CMatrix<double>(1, 2); },
         {ExKind::Generic, "Tried to subtract 2-by-2 and 1-by-2 matrices", "TELV::IMatrix<double>::operator -="}},
        {"float add", [&] { f += CMatrix<float>(2, 1); },
         {ExKind::Generic, "Tried to add 1-by-2 and 2-by-1 matrices", "TELV::IMatrix<float>::operator +="}},
    });
    EXPECT_EQ(Values(a), (std::vector<double>{6, 11, 16, 21}));
}

TEST(Matrix, AssignmentAndComparison) {
    CMatrix<double> small(2, 3);
    CMatrix<double> wide = Make(2, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // Through this reference the assignment operator is looked up in the interface, not in the
    // dense class.
    IMatrix<double>& target = small;
    target = wide;  // the interface's assignment reshapes
    EXPECT_EQ(small.Rows(), 2u);
    EXPECT_EQ(small.Cols(), 5u);
    EXPECT_TRUE(small == wide);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    CMatrix<double> withNan = Make(1, 2, {1, nan});
    CMatrix<double> otherNan = Make(1, 2, {1, nan});
    // NaN is unequal to itself, so a comparison by value alone would be false here. A matrix still
    // equals itself, while two matrices with the same contents and a NaN do not.
    EXPECT_TRUE(withNan == withNan);
    EXPECT_FALSE(withNan == otherNan);
    // Both have six zeros, so the shape has to be part of the comparison.
    EXPECT_FALSE(CMatrix<double>(2, 3) == CMatrix<double>(3, 2));
    EXPECT_TRUE(CMatrix<double>() == CMatrix<double>());
    CMatrix<double> empty;
    // With no elements these calls have nothing to do, but they must neither throw nor change the
    // size.
    empty.Transpose();
    empty *= 2.0;
    empty += 1.0;
    EXPECT_EQ(empty.Rows(), 0u);

    // Assignment between two implementations of the interface.
    CColumnMajor other(1, 1);
    // The target starts as 1-by-1 and must be reshaped to 2-by-3 before the elements are copied.
    other = Make(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(Values(other), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    other.Transpose();
    other *= Make(2, 1, {1, 1});
    // The transpose has the rows (1, 4), (2, 5) and (3, 6). Times a column of ones this gives the
    // row sums 5, 7 and 9.
    EXPECT_EQ(Values(other), (std::vector<double>{5, 7, 9}));
}

TEST(Matrix, ColumnsAndColumnRemoval) {
    CMatrix<double> m = Make(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(Values(m.GetCol(1)), (std::vector<double>{2, 5}));
    // A middle, the first and the last column are removed in turn, since the columns behind the
    // gap have to move up by one.
    EXPECT_EQ(Values(m.GetWithoutCol(1)), (std::vector<double>{1, 3, 4, 6}));
    EXPECT_EQ(Values(m.GetWithoutCol(0)), (std::vector<double>{2, 3, 5, 6}));
    EXPECT_EQ(Values(m.GetWithoutCol(2)), (std::vector<double>{1, 2, 4, 5}));
    // A column beyond the last runs into the element access's bounds error.
    EXPECT_TELV_THROW(m.GetWithoutCol(3), Generic,
                      "Index exceeds matrix bounds.Tried to access index (0,2) but Matrix size is 2-by-2");
}

TEST(Matrix, TextOutput) {
    std::ostringstream os;
    os << Make(2, 2, {1, 2, 3, 4});
    // A blank follows each value, the last of a row included, and each row ends with a newline.
    EXPECT_EQ(os.str(), "1 2 \n3 4 \n");
    // The output operator leaves its precision of 12 set on the caller's stream.
    EXPECT_EQ(os.precision(), 12);
    std::ostringstream digits;
    digits << Make(1, 2, {1.0 / 3.0, 1e-20});
    EXPECT_EQ(digits.str(), "0.333333333333 1e-20 \n");
    std::ostringstream none;
    // Without rows there is not even a newline, although the matrix has three columns.
    none << CMatrix<double>(0, 3);
    EXPECT_EQ(none.str(), "");
}

}  // namespace
