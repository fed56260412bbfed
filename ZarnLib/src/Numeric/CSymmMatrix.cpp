/*
 * Implements a dense square matrix and finds its eigenvalues by repeated plane rotations.
 * SolveEigenProblem ties the parts together: it refuses a matrix that IsSymmetric rejects, lets
 * GetMaxOffDiagonal choose the next element to eliminate, and rotates working copies until that
 * element is small enough. The storage vector and the order m_n describe one matrix and must
 * change together, so that m_data holds m_n * m_n values. SetColumnLength turns wanted lengths
 * into factors and hands them to ScaleColumns.
 */
#include "ZarnNumeric/CSymmMatrix.h"

#include "ZarnNumeric/helpers/NumericError.h"

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace TELV {

namespace {

// 2^-52, the absolute tolerance of the symmetry test.
constexpr double kSymmetryTolerance = 2.220446049250313e-16;

// Bounds-tested vector access.
template <class V>
auto& CheckedAt(V& values, std::size_t i) {
    if (i >= values.size()) throw std::out_of_range("invalid vector<T> subscript");
    return values[i];
}

}  // namespace

CSymmMatrix<double>::CSymmMatrix(std::size_t n) : m_data(n * n, 0.0), m_n(n) {
    for (std::size_t i = 0; i < n; ++i) m_data[i * n + i] = 1.0;
}

CSymmMatrix<double>::CSymmMatrix(const std::vector<double>& values, std::size_t n) : m_n(n) {
    if (values.size() != n * n)
        ZARN_NUMERIC_THROW("TELV::CSymmMatrix<double>::CSymmMatrix", CString("invalid parameter vector"));
    m_data = values;
}

CSymmMatrix<double>::CSymmMatrix(const CSymmMatrix& src) : IMatrix<double>(src), m_data(src.m_data), m_n(src.m_n) {}

CSymmMatrix<double>::~CSymmMatrix() {}

CSymmMatrix<double>& CSymmMatrix<double>::operator=(const CSymmMatrix& src) {
    if (this == &src) return *this;
    IMatrix<double>::operator=(src);
    m_data = src.m_data;
    m_n = src.m_n;
    return *this;
}

std::size_t CSymmMatrix<double>::Rows() const { return m_n; }

std::size_t CSymmMatrix<double>::Cols() const { return m_n; }

double& CSymmMatrix<double>::operator()(std::size_t i, std::size_t j) { return CheckedAt(m_data, i * m_n + j); }

double CSymmMatrix<double>::operator()(std::size_t i, std::size_t j) const { return CheckedAt(m_data, i * m_n + j); }

double& CSymmMatrix<double>::Element(std::size_t i, std::size_t j) { return CheckedAt(m_data, i * m_n + j); }

void CSymmMatrix<double>::Reshape(std::size_t rows, std::size_t cols) {
    if (rows != cols)
        ZARN_NUMERIC_THROW("TELV::CSymmMatrix<double>::Reshape",
                           CString("Symmetric matrix must have an equal number of rows and columns."));
    // The vector is only lengthened or cut, so elements change position with the order: 1 2 3 4 of
    // a 2 x 2 matrix becomes the rows 1 2 3, 4 0 0 and 0 0 0 of a 3 x 3 one.
    m_data.resize(rows * rows, 0.0);
    m_n = rows;
}

std::vector<double> CSymmMatrix<double>::GetValues() const { return m_data; }

std::vector<double> CSymmMatrix<double>::GetColumnVector(std::size_t j) const {
    std::vector<double> column(m_n);
    for (std::size_t i = 0; i < m_n; ++i) column[i] = (*this)(i, j);
    return column;
}

bool CSymmMatrix<double>::IsSymmetric() const {
    // Writing the test as a negated <= makes a NaN difference count as asymmetric; the diagonal is
    // not looked at.
    for (std::size_t i = 0; i < m_n; ++i)
        for (std::size_t j = i + 1; j < m_n; ++j)
            if (!(std::fabs(m_data[i * m_n + j] - m_data[j * m_n + i]) <= kSymmetryTolerance)) return false;
    return true;
}

std::ostream& CSymmMatrix<double>::Print(std::ostream& os) const {
    for (std::size_t i = 0; i < m_n; ++i) {
        for (std::size_t j = 0; j < m_n; ++j) os << m_data[i * m_n + j] << ' ';
        os << std::endl;
    }
    return os;
}

double CSymmMatrix<double>::GetMaxOffDiagonal(std::size_t& row, std::size_t& col) const {
    double best = 0.0;
    for (std::size_t i = 0; i < m_n; ++i)
        for (std::size_t j = 0; j < m_n; ++j) {
            if (j == i) continue;
            const double magnitude = std::fabs(m_data[i * m_n + j]);
            // The strict comparison means that an exactly symmetric matrix yields row < col, and
            // that a NaN is never chosen.
            if (magnitude > best) {
                best = magnitude;
                row = i;
                col = j;
            }
        }
    return best;
}

double CSymmMatrix<double>::GetColumnLength(std::size_t j) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < m_n; ++i) {
        const double a = (*this)(i, j);
        sum += a * a;
    }
    return std::sqrt(sum);
}

void CSymmMatrix<double>::ScaleColumns(const std::vector<double>& factors) {
    // Scaling a copy leaves this matrix unchanged if factors is too short and CheckedAt throws.
    CSymmMatrix copy(m_data, m_n);
    for (std::size_t i = 0; i < m_n; ++i)
        for (std::size_t j = 0; j < m_n; ++j) copy(i, j) *= CheckedAt(factors, j);
    *this = copy;
}

void CSymmMatrix<double>::SetColumnLength(const std::vector<double>& lengths) {
    if (lengths.size() != m_n)
        ZARN_NUMERIC_THROW("TELV::CSymmMatrix<double>::SetColumnLength",
                           CString("invalid vector length in SetColumnLength"));
    std::vector<double> factors(m_n);
    // A column (3, 4) has length 5, so a wanted length of 10 gives the factor 2 and the column (6,
    // 8).
    for (std::size_t j = 0; j < m_n; ++j) factors[j] = lengths[j] / GetColumnLength(j);
    ScaleColumns(factors);
}

void CSymmMatrix<double>::SolveEigenProblem(CSymmMatrix& vectors, std::vector<double>& values,
                                            double tolerance) const {
    if (!IsSymmetric()) {
        std::cout << "Print Matrix:\n";
        Print(std::cout);
        std::cout << std::endl;
        ZARN_NUMERIC_THROW("TELV::CSymmMatrix<double>::SolveEigenProblem", CString("Matrix is not symmetric"));
    }
    const std::size_t n = m_n;
    CSymmMatrix A(m_data, n);
    CSymmMatrix B(m_data, n);
    CSymmMatrix V(n);
    CSymmMatrix Vnext(n);
    double* a = A.m_data.data();
    double* b = B.m_data.data();

    std::size_t p = 0, q = 0;
    double largest = A.GetMaxOffDiagonal(p, q);
    while (tolerance < largest) {
        // The loop condition with a non-negative tolerance ensures that apq is not 0, so the
        // division below is defined.
        const double apq = a[p * n + q];
        const double theta = (a[q * n + q] - a[p * n + p]) / (2.0 * apq);
        // Always the root t = sqrt(theta^2 + 1) - theta of t^2 + 2 theta t - 1 = 0,
        // whatever the sign of theta. For theta >= 0 it is evaluated as
        // 1 / (theta + sqrt(theta^2 + 1)), the same root without the
        // cancellation that would cost half the digits for large theta;
        // hypot keeps large values from overflowing.
        const double root = std::hypot(theta, 1.0);
        // For the matrix with rows 2 1 and 1 2, theta is 0, so t is 1, c and s are both 1/sqrt(2),
        // and the diagonal becomes 1 and 3, its eigenvalues.
        const double t = theta >= 0.0 ? 1.0 / (theta + root) : root - theta;
        const double c = 1.0 / std::hypot(t, 1.0);
        const double s = t * c;

        // Only rows and columns p and q change, so the rest is carried over. New values are
        // computed from a, because each needs both old elements of its pair.
        B.m_data = A.m_data;
        b = B.m_data.data();
        b[p * n + q] = 0.0;
        b[q * n + p] = 0.0;
        b[p * n + p] = a[p * n + p] - t * apq;
        b[q * n + q] = a[q * n + q] + t * apq;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == p || i == q) continue;
            b[i * n + p] = c * a[i * n + p] - s * a[i * n + q];
            b[p * n + i] = b[i * n + p];
            b[i * n + q] = c * a[i * n + q] + s * a[i * n + p];
            b[q * n + i] = b[i * n + q];
        }
        A.m_data.swap(B.m_data);
        // The swap exchanged the buffers, so a has to be fetched again to point at the rotated
        // matrix.
        a = A.m_data.data();

        Vnext.m_data = V.m_data;
        double* v = V.m_data.data();
        double* vn = Vnext.m_data.data();
        for (std::size_t j = 0; j < n; ++j) {
            // The same rotation is applied to the columns of V, which starts as the identity, so
            // column i ends up as the eigenvector for diagonal element i.
            vn[j * n + p] = c * v[j * n + p] - s * v[j * n + q];
            vn[j * n + q] = s * v[j * n + p] + c * v[j * n + q];
        }
        V.m_data.swap(Vnext.m_data);

        largest = A.GetMaxOffDiagonal(p, q);
    }

    vectors = V;
    // values is not resized here and must already have at least n entries; a shorter one raises
    // std::out_of_range after vectors has been written.
    for (std::size_t i = 0; i < n; ++i) CheckedAt(values, i) = a[i * n + i];
}

}  // namespace TELV
