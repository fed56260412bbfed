/*
 * Implements arithmetic, comparison and element access for a vector of three doubles. The compound
 * operators change the vector in place and return it; binary division and NormalizedCopy run the
 * in-place form on a copy, so both forms give identical results. Equality allows a small tolerance
 * while ordering compares exactly. The index accessors check their range and throw, whereas the
 * functions that take raw pointers rely on the caller to provide three elements.
 */
#include "ZarnNumeric/CVec3.h"

#include "ZarnNumeric/helpers/NumericError.h"

#include <cmath>

namespace TELV {

namespace {

// 2^-52: absolute tolerance of the comparison.
constexpr double kEqualTolerance = 2.220446049250313e-16;
// 2^-1022, the smallest normal double: a length at most this is zero.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

}  // namespace

// Constant-initialised: usable from any other static initialiser.
const CVec3 CVec3::Null(0.0, 0.0, 0.0);
const CVec3 CVec3::E_x(1.0, 0.0, 0.0);
const CVec3 CVec3::E_y(0.0, 1.0, 0.0);
const CVec3 CVec3::E_z(0.0, 0.0, 1.0);

double CVec3::SquaredLength() const { return m_x * m_x + m_y * m_y + m_z * m_z; }

double CVec3::Length() const { return std::sqrt(SquaredLength()); }

// Squares that underflow count as zero too: 1e-200 squares to 0, so (1e-200, 0, 0) is null.
bool CVec3::IsNull() const { return SquaredLength() <= 0.0; }

bool CVec3::IsNotNull() const { return !IsNull(); }

CVec3& CVec3::Normalize() {
    const double length = Length();
    // Keeps the reciprocal below from dividing by zero. (3, 0, 4) has length 5 and becomes (0.6,
    // 0, 0.8). A NaN length does not stop here and spreads to all three components.
    if (length <= kSmallestNormal) return *this;
    const double inverse = 1.0 / length;
    m_x *= inverse;
    m_y *= inverse;
    m_z *= inverse;
    return *this;
}

CVec3 CVec3::NormalizedCopy() const {
    CVec3 copy(*this);
    return copy.Normalize();
}

CVec3& CVec3::operator+=(const CVec3& v) {
    m_x += v.m_x;
    m_y += v.m_y;
    m_z += v.m_z;
    return *this;
}

CVec3& CVec3::operator-=(const CVec3& v) {
    m_x -= v.m_x;
    m_y -= v.m_y;
    m_z -= v.m_z;
    return *this;
}

CVec3& CVec3::operator*=(double f) {
    m_x *= f;
    m_y *= f;
    m_z *= f;
    return *this;
}

CVec3& CVec3::operator/=(double f) {
    // With one division and three multiplications, the result can differ in the last bit from
    // dividing each component.
    const double inverse = 1.0 / f;
    return *this *= inverse;
}

CVec3 CVec3::operator-() const { return CVec3(-m_x, -m_y, -m_z); }

CVec3 CVec3::operator+() const { return *this; }

CVec3 CVec3::operator+(const CVec3& v) const { return CVec3(m_x + v.m_x, m_y + v.m_y, m_z + v.m_z); }

CVec3 CVec3::operator-(const CVec3& v) const { return CVec3(m_x - v.m_x, m_y - v.m_y, m_z - v.m_z); }

CVec3 CVec3::operator*(double f) const { return CVec3(f * m_x, f * m_y, f * m_z); }

double CVec3::operator*(const CVec3& v) const { return m_x * v.m_x + m_y * v.m_y + m_z * v.m_z; }

CVec3 CVec3::operator/(double f) const {
    CVec3 copy(*this);
    return copy /= f;
}

CVec3 CVec3::CrossProd(const CVec3& v) const {
    // The order of the factors sets the sign: E_x.CrossProd(E_y) is E_z, and swapping them gives
    // its negative.
    return CVec3(m_y * v.m_z - m_z * v.m_y, m_z * v.m_x - m_x * v.m_z, m_x * v.m_y - m_y * v.m_x);
}

bool CVec3::operator==(const CVec3& v) const {
    // For values of 2 and above, neighbouring doubles lie further apart than the tolerance, so
    // there the test is exact. A vector with a NaN component is not equal even to itself.
    return std::fabs(m_x - v.m_x) <= kEqualTolerance && std::fabs(m_y - v.m_y) <= kEqualTolerance &&
           std::fabs(m_z - v.m_z) <= kEqualTolerance;
}

bool CVec3::operator!=(const CVec3& v) const { return !(*this == v); }

// z decides first, so (5, 0, 1) is less than (0, 0, 2). No tolerance applies: two vectors that
// operator== calls equal may still be ordered here.
bool CVec3::operator<(const CVec3& v) const {
    // An unordered pair (NaN) is "different" and then not less.
    if (m_z != v.m_z) return m_z < v.m_z;
    if (m_y != v.m_y) return m_y < v.m_y;
    return m_x < v.m_x;
}

double CVec3::operator()(std::size_t row, std::size_t col) const {
    if (row > 2 || col != 0)
        ZARN_NUMERIC_THROW("TELV::CVec3::operator ()",
                           CString("Index exceeds matrix bounds. Tried to access index (%1,%2) but Matrix size is 3-by-1")
                               .Arg(row)
                               .Arg(col));
    return row == 0 ? m_x : (row == 1 ? m_y : m_z);
}

double& CVec3::operator()(std::size_t row, std::size_t col) {
    if (row > 2 || col != 0)
        ZARN_NUMERIC_THROW("TELV::CVec3::operator ()",
                           CString("Index exceeds matrix bounds. Tried to access index (%1,%2) but Matrix size is 3-by-1")
                               .Arg(row)
                               .Arg(col));
    return row == 0 ? m_x : (row == 1 ? m_y : m_z);
}

double CVec3::operator[](int i) const {
    // The signed index needs a test at both ends; otherwise -1 would fall through to m_z.
    if (i < 0 || i > 2)
        ZARN_NUMERIC_THROW("TELV::CVec3::operator []",
                           CString("Index exceeds matrix bounds. Tried to access index (%1) but Matrix size is 3-by-1").Arg(i));
    return i == 0 ? m_x : (i == 1 ? m_y : m_z);
}

double& CVec3::operator[](int i) {
    if (i < 0 || i > 2)
        ZARN_NUMERIC_THROW("TELV::CVec3::operator []",
                           CString("Index exceeds matrix bounds. Tried to access index (%1) but Matrix size is 3-by-1").Arg(i));
    return i == 0 ? m_x : (i == 1 ? m_y : m_z);
}

double CVec3::Row(int i) const {
    if (i < 0 || i > 2)
        ZARN_NUMERIC_THROW("TELV::CVec3::Row",
                           CString("Index exceeds matrix bounds. Tried to access index (%1) but Matrix size is 3-by-1").Arg(i));
    return i == 0 ? m_x : (i == 1 ? m_y : m_z);
}

void CVec3::SetPosition(double x, double y, double z) {
    m_x = x;
    m_y = y;
    m_z = z;
}

void CVec3::SetPosition(const CVec3& v) { *this = v; }

void CVec3::SetFromDoubles(const double* xyz) { SetPosition(xyz[0], xyz[1], xyz[2]); }

// Widening float to double is exact, so finite values read here and written by WriteFloats come
// back unchanged.
void CVec3::SetFromFloats(const float* xyz) { SetPosition(xyz[0], xyz[1], xyz[2]); }

void CVec3::WriteDoubles(double* xyz) const {
    xyz[0] = m_x;
    xyz[1] = m_y;
    xyz[2] = m_z;
}

void CVec3::WriteFloats(float* xyz) const {
    xyz[0] = static_cast<float>(m_x);
    xyz[1] = static_cast<float>(m_y);
    xyz[2] = static_cast<float>(m_z);
}

void CVec3::Reshape(std::size_t rows, std::size_t cols) {
    // The size is fixed, so a request for 3 x 1 succeeds without doing anything.
    if (rows != 3 || cols != 1)
        ZARN_NUMERIC_THROW("TELV::CVec3::Reshape",
                           CString("Reshape into other dimensions than (3,1) is not possible for an instance of CVec3."));
}

}  // namespace TELV
