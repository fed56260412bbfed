/*
 * Implements element access, arithmetic, transposition and inversion for a 3 x 3 matrix kept as
 * three column vectors. Work by columns goes straight to m_cols, while work by rows goes through
 * Row, which gathers one component from the three columns. Inversion chains the other methods: the
 * determinant is tested, then the adjugate is built from cross products and scaled by the
 * reciprocal. For sums, differences and scaling the compound operators do the work and the binary
 * ones call them on a copy; for the matrix product it is the other way round.
 */
#include "ZarnNumeric/CMatrix3.h"

#include "ZarnNumeric/helpers/NumericError.h"

#include <cmath>
#include <stdexcept>

namespace TELV {

namespace {

// 2^-1022, the smallest normal double: a determinant at most this is zero.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

}  // namespace

const CMatrix3 CMatrix3::Identity(CVec3(1.0, 0.0, 0.0), CVec3(0.0, 1.0, 0.0), CVec3(0.0, 0.0, 1.0));

// The column index picks the vector and the row index its component, the reverse of the argument
// order. Both are unsigned, so a negative argument wraps to a huge value and fails the same test.
double CMatrix3::operator()(std::size_t row, std::size_t col) const {
    if (row > 2 || col > 2)
        ZARN_NUMERIC_THROW("TELV::CMatrix3::operator ()",
                           CString("Index exceeds matrix bounds. Tried to access index (%1,%2) but Matrix size is 3-by-3")
                               .Arg(row)
                               .Arg(col));
    return m_cols[col][static_cast<int>(row)];
}

double& CMatrix3::operator()(std::size_t row, std::size_t col) {
    if (row > 2 || col > 2)
        ZARN_NUMERIC_THROW("TELV::CMatrix3::operator ()",
                           CString("Index exceeds matrix bounds. Tried to access index (%1,%2) but Matrix size is 3-by-3")
                               .Arg(row)
                               .Arg(col));
    return m_cols[col][static_cast<int>(row)];
}

CVec3 CMatrix3::Row(std::size_t k) const {
    if (k > 2)
        ZARN_NUMERIC_THROW("TELV::CMatrix3::Row",
                           CString("Index exceeds matrix bounds. Tried to access index (%1,*) but Matrix size is 3-by-3").Arg(k));
    const int r = static_cast<int>(k);
    return CVec3(m_cols[0][r], m_cols[1][r], m_cols[2][r]);
}

CVec3 CMatrix3::Col(std::size_t k) const {
    if (k > 2)
        ZARN_NUMERIC_THROW("TELV::CMatrix3::Col",
                           CString("Index exceeds matrix bounds. Tried to access index (1,%2) but Matrix size is 3-by-3").Arg(k));
    return m_cols[k];
}

// Returns a reference into the matrix, so writing through it changes the column in place; it must
// not outlive the matrix.
CVec3& CMatrix3::Col(std::size_t k) {
    if (k > 2)
        ZARN_NUMERIC_THROW("TELV::CMatrix3::Col",
                           CString("Index exceeds matrix bounds. Tried to access index (1,%2) but Matrix size is 3-by-3").Arg(k));
    return m_cols[k];
}

// For columns (2,0,0), (0,3,0), (0,0,4) the cross product is (12,0,0) and the result 2 * 12 = 24.
double CMatrix3::Determinant() const { return m_cols[0] * m_cols[1].CrossProd(m_cols[2]); }

bool CMatrix3::IsInvertible() const { return std::fabs(Determinant()) >= kSmallestNormal; }

void CMatrix3::Transpose() { *this = TransposedMatrix(); }

// Hands the rows to the constructor that expects columns, which is the whole transposition.
CMatrix3 CMatrix3::TransposedMatrix() const { return CMatrix3(Row(0), Row(1), Row(2)); }

CMatrix3 CMatrix3::AdjointMatrix() const {
    // Rows c1 x c2, c2 x c0, c0 x c1: build them as columns and transpose.
    CMatrix3 rows(m_cols[1].CrossProd(m_cols[2]), m_cols[2].CrossProd(m_cols[0]), m_cols[0].CrossProd(m_cols[1]));
    return rows.TransposedMatrix();
}

CMatrix3 CMatrix3::InverseMatrix() const {
    const double determinant = Determinant();
    if (std::fabs(determinant) <= kSmallestNormal)
        throw std::runtime_error(" EE Call of InverseMatrix() on singular matrix!");
    // With the columns (2,0,0), (0,3,0), (0,0,4) the adjugate has the diagonal 12, 8, 6, and the
    // factor 1/24 turns it into 1/2, 1/3, 1/4.
    CMatrix3 inverse = AdjointMatrix();
    const double factor = 1.0 / determinant;
    inverse *= factor;
    return inverse;
}

CMatrix3& CMatrix3::operator+=(const CMatrix3& B) {
    for (int k = 0; k < 3; ++k) m_cols[k] += B.m_cols[k];
    return *this;
}

CMatrix3& CMatrix3::operator-=(const CMatrix3& B) {
    for (int k = 0; k < 3; ++k) m_cols[k] -= B.m_cols[k];
    return *this;
}

CMatrix3& CMatrix3::operator*=(const double& f) {
    // The copy matters because f may refer to an element of this matrix: in M *= M(0, 0) the first
    // column's scaling would otherwise change the factor used for the other two.
    const double factor = f;
    for (int k = 0; k < 3; ++k) m_cols[k] *= factor;
    return *this;
}

// The product is finished in a temporary before the assignment, so B may be this same matrix.
CMatrix3& CMatrix3::operator*=(const CMatrix3& B) {
    *this = *this * B;
    return *this;
}

CMatrix3 CMatrix3::operator+(const CMatrix3& B) const {
    CMatrix3 sum(*this);
    return sum += B;
}

CMatrix3 CMatrix3::operator-(const CMatrix3& B) const {
    CMatrix3 difference(*this);
    return difference -= B;
}

CMatrix3 CMatrix3::operator-() const { return CMatrix3(-m_cols[0], -m_cols[1], -m_cols[2]); }

CMatrix3 CMatrix3::operator*(double f) const {
    CMatrix3 product(*this);
    return product *= f;
}

CVec3 CMatrix3::operator*(const CVec3& v) const { return CVec3(Row(0) * v, Row(1) * v, Row(2) * v); }

CMatrix3 CMatrix3::operator*(const CMatrix3& B) const {
    CMatrix3 product;
    for (std::size_t i = 0; i < 3; ++i) {
        // Element (i, j) is row i of this matrix times column j of B; the row is gathered once and
        // reused for the three columns.
        const CVec3 row = Row(i);
        for (std::size_t j = 0; j < 3; ++j) product.m_cols[j][static_cast<int>(i)] = row * B.m_cols[j];
    }
    return product;
}

bool CMatrix3::operator==(const CMatrix3& B) const {
    return m_cols[0] == B.m_cols[0] && m_cols[1] == B.m_cols[1] && m_cols[2] == B.m_cols[2];
}

bool CMatrix3::operator!=(const CMatrix3& B) const { return !(*this == B); }

void CMatrix3::Reshape(std::size_t rows, std::size_t cols) {
    if (rows != 3 || cols != 3)
        ZARN_NUMERIC_THROW("TELV::CMatrix3::Reshape",
                           CString("Reshape into other dimensions than (3,3) is not possible for an instance of CMatrix3."));
}

}  // namespace TELV
