// The square matrix of doubles of the moments: the matrix interface plus the
// symmetric eigenproblem (classical Jacobi: each rotation removes the largest
// off-diagonal element) and scaling of columns to given lengths.
//
// All n * n elements are stored row-major (no packed triangle); element
// access mirrors nothing. Symmetry is a property of the contents that only
// the eigenproblem checks.
#pragma once

#include "ZarnNumeric/IMatrix.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace TELV {

template <class T>
class CSymmMatrix;

template <>
class CSymmMatrix<double> : public IMatrix<double> {
public:
    // The n x n identity.
    explicit CSymmMatrix(std::size_t n);
    // values holds the n * n elements row-major; any other count raises
    // "invalid parameter vector".
    CSymmMatrix(const std::vector<double>& values, std::size_t n);
    CSymmMatrix(const CSymmMatrix& src);
    ~CSymmMatrix() override;

    // The interface's assignment, then the storage and the order are copied.
    CSymmMatrix& operator=(const CSymmMatrix& src);
    using IMatrix<double>::operator=;

    std::size_t Rows() const override;
    std::size_t Cols() const override;
    // The element at i * n + j. Only the flat index is checked (std::out_of_range
    // beyond the n * n elements): (0, n) addresses element (1, 0).
    double& operator()(std::size_t i, std::size_t j) override;
    double operator()(std::size_t i, std::size_t j) const override;
    // The same checked reference, without a virtual call.
    double& Element(std::size_t i, std::size_t j);
    // rows must equal cols; keeps the leading elements in storage order.
    void Reshape(std::size_t rows, std::size_t cols) override;

    // A copy of the n * n elements, row-major.
    std::vector<double> GetValues() const;
    // Column j as n values.
    std::vector<double> GetColumnVector(std::size_t j) const;
    // |a(i, j) - a(j, i)| <= 2^-52 for every pair i < j.
    bool IsSymmetric() const;
    // Each row, every element with the stream's default formatting followed
    // by one blank, then an end of line.
    std::ostream& Print(std::ostream& os) const;
    // The largest off-diagonal magnitude; the first in row-major order wins
    // among equals. Returns 0 and leaves row and col untouched when there is
    // no non-zero off-diagonal element.
    double GetMaxOffDiagonal(std::size_t& row, std::size_t& col) const;
    // The Euclidean length of column j.
    double GetColumnLength(std::size_t j) const;
    // Multiplies every element (i, j) by factors[j].
    void ScaleColumns(const std::vector<double>& factors);
    // Scales every column j to the length lengths[j].
    void SetColumnLength(const std::vector<double>& lengths);
    // Eigenvalues (diagonal order, unsorted) and unit eigenvectors (column i
    // of vectors for values[i]); runs rotations until the largest
    // off-diagonal magnitude is at most tolerance, which must not be
    // negative. The matrix itself is left unchanged.
    void SolveEigenProblem(CSymmMatrix& vectors, std::vector<double>& values, double tolerance) const;

private:
    std::vector<double> m_data;
    std::uint64_t m_n;
};

}  // namespace TELV
