// A 3 x 3 matrix of doubles made of three CVec3 columns (column-major):
// element (r, c) is component r of column c.
#pragma once

#include "ZarnNumeric/CVec3.h"

#include <cstddef>

namespace TELV {

class CMatrix3 {
public:
    // All nine elements 0.
    constexpr CMatrix3() : m_cols{CVec3(), CVec3(), CVec3()} {}
    constexpr CMatrix3(const CVec3& c0, const CVec3& c1, const CVec3& c2) : m_cols{c0, c1, c2} {}
    // Filled column by column: a0..a2 are column 0, a3..a5 column 1, a6..a8 column 2.
    constexpr CMatrix3(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                       double a8)
        : m_cols{CVec3(a0, a1, a2), CVec3(a3, a4, a5), CVec3(a6, a7, a8)} {}
    CMatrix3(const CMatrix3&) = default;
    CMatrix3& operator=(const CMatrix3&) = default;

    static const CMatrix3 Identity;

    std::size_t Rows() const { return 3; }
    std::size_t Cols() const { return 3; }

    // Requires row <= 2 and col <= 2.
    double operator()(std::size_t row, std::size_t col) const;
    double& operator()(std::size_t row, std::size_t col);
    // (M(k, 0), M(k, 1), M(k, 2)); requires k <= 2.
    CVec3 Row(std::size_t k) const;
    // Column k; requires k <= 2.
    CVec3 Col(std::size_t k) const;
    CVec3& Col(std::size_t k);

    // c0 . (c1 x c2).
    double Determinant() const;
    // |Determinant| >= 2^-1022 (false for NaN).
    bool IsInvertible() const;
    void Transpose();
    CMatrix3 TransposedMatrix() const;
    // The adjugate: its rows are c1 x c2, c2 x c0 and c0 x c1.
    CMatrix3 AdjointMatrix() const;
    // The adjugate times 1 / Determinant; a determinant of magnitude at most
    // 2^-1022 raises std::runtime_error.
    CMatrix3 InverseMatrix() const;

    CMatrix3& operator+=(const CMatrix3& B);
    CMatrix3& operator-=(const CMatrix3& B);
    CMatrix3& operator*=(const double& f);
    // M := M * B.
    CMatrix3& operator*=(const CMatrix3& B);
    CMatrix3 operator+(const CMatrix3& B) const;
    CMatrix3 operator-(const CMatrix3& B) const;
    CMatrix3 operator-() const;
    CMatrix3 operator*(double f) const;
    CVec3 operator*(const CVec3& v) const;
    CMatrix3 operator*(const CMatrix3& B) const;
    // All three columns equal as vectors (2^-52 per element).
    bool operator==(const CMatrix3& B) const;
    bool operator!=(const CMatrix3& B) const;

protected:
    // Accepts only its own size (3, 3).
    void Reshape(std::size_t rows, std::size_t cols);

private:
    CVec3 m_cols[3];
};

}  // namespace TELV
