#include "ZarnNumeric/CNumeric.h"

#include "ZarnNumeric/CMatrix.h"
#include "ZarnNumeric/helpers/CNrSvd.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace TELV {

namespace {

// 1-based m x n working array of doubles: row pointers 1..m, one allocation
// per row.
class COneBasedArray {
public:
    COneBasedArray(int rows, int cols) : m_rows(static_cast<std::size_t>(rows > 0 ? rows : 0) + 1) {
        const std::size_t width = static_cast<std::size_t>(cols > 0 ? cols : 0) + 1;
        m_pointers.assign(m_rows.size(), nullptr);
        for (std::size_t i = 1; i < m_rows.size(); ++i) {
            m_rows[i].reset(new double[width]());
            m_pointers[i] = m_rows[i].get();
        }
    }
    double** Get() { return m_pointers.data(); }
    double* operator[](int i) { return m_pointers[static_cast<std::size_t>(i)]; }

private:
    std::vector<std::unique_ptr<double[]>> m_rows;
    std::vector<double*> m_pointers;
};

template <class T>
T Narrow(double value);

template <>
double Narrow<double>(double value) {
    return value;
}

template <>
float Narrow<float>(double value) {
    constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
    if (std::isfinite(value)) {
        if (value < -largest) return -std::numeric_limits<float>::max();
        if (value > largest) return std::numeric_limits<float>::max();
    }
    return static_cast<float>(value);
}

template <class T>
bool SvdT(const IMatrix<T>& A, IMatrix<T>& U, IMatrix<T>& W, IMatrix<T>& V, bool sort) {
    const int m = static_cast<int>(A.Rows());
    const int n = static_cast<int>(A.Cols());

    COneBasedArray a(m, n);
    double largest = 0.0;
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= n; ++j) {
            a[i][j] = static_cast<double>(A(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(j - 1)));
            largest = std::max(largest, std::fabs(a[i][j]));
        }
    // The QR sweeps square the entries: matrices with entries near 1e+-200
    // would overflow or underflow there. Scaling by the power of two that
    // brings the largest entry to [0.5, 1) is exact, so the result depends
    // on the matrix's condition only, and rounding is the same as unscaled.
    int exponent = 0;
    if (largest > 0.0 && std::isfinite(largest)) {
        std::frexp(largest, &exponent);
        for (int i = 1; i <= m; ++i)
            for (int j = 1; j <= n; ++j) a[i][j] = std::ldexp(a[i][j], -exponent);
    }
    std::vector<double> w(static_cast<std::size_t>(n > 0 ? n : 0) + 1, 0.0);
    COneBasedArray v(n, n);

    if (!CNrSvd::svdcmp(a.Get(), m, n, w.data(), v.Get())) return false;
    for (int j = 1; j <= n; ++j) w[static_cast<std::size_t>(j)] = std::ldexp(w[static_cast<std::size_t>(j)], exponent);

    // perm[j] is the 1-based index of the singular value that goes to place j.
    std::vector<int> perm(static_cast<std::size_t>(n > 0 ? n : 0));
    for (int j = 0; j < n; ++j) perm[static_cast<std::size_t>(j)] = j;
    if (sort) {
        // Bubble sort by descending value; equal values keep their order.
        bool swapped = true;
        while (swapped) {
            swapped = false;
            for (int j = 0; j + 1 < n; ++j) {
                const std::size_t p = static_cast<std::size_t>(j);
                if (w[static_cast<std::size_t>(perm[p + 1] + 1)] > w[static_cast<std::size_t>(perm[p] + 1)]) {
                    std::swap(perm[p], perm[p + 1]);
                    swapped = true;
                }
            }
        }
    }

    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= n; ++j)
            U(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(j - 1)) =
                Narrow<T>(a[i][perm[static_cast<std::size_t>(j - 1)] + 1]);
    for (int i = 1; i <= n; ++i)
        W(static_cast<std::size_t>(i - 1), 0) = Narrow<T>(w[static_cast<std::size_t>(perm[static_cast<std::size_t>(i - 1)] + 1)]);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            V(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(j - 1)) =
                Narrow<T>(v[i][perm[static_cast<std::size_t>(j - 1)] + 1]);
    return true;
}

template <class T>
int RankT(const IMatrix<T>& A, T tolerance) {
    const std::size_t m = A.Rows();
    const std::size_t n = A.Cols();
    CMatrix<T> U(m, n), W(n, 1), V(n, n);
    if (!CNumeric::Svd(A, U, W, V, false)) return -1;
    int rank = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!(W(i, 0) <= tolerance)) ++rank;
    return rank;
}

}  // namespace

bool CNumeric::Svd(const IMatrix<double>& A, IMatrix<double>& U, IMatrix<double>& W, IMatrix<double>& V,
                   bool sort) {
    return SvdT(A, U, W, V, sort);
}

bool CNumeric::Svd(const IMatrix<float>& A, IMatrix<float>& U, IMatrix<float>& W, IMatrix<float>& V, bool sort) {
    return SvdT(A, U, W, V, sort);
}

int CNumeric::Rank(const IMatrix<double>& A, double tolerance) { return RankT(A, tolerance); }

int CNumeric::Rank(const IMatrix<float>& A, float tolerance) { return RankT(A, tolerance); }

}  // namespace TELV
