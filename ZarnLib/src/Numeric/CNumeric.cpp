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

// 1-based m x n working array of doubles: row pointers 1..m into one block.
// Arrays of up to c_nSmallCells cells (every matrix decomposed per pixel)
// live in the object itself, so that no memory is allocated for them.
class COneBasedArray {
public:
    COneBasedArray(int rows, int cols)
        : m_rows(static_cast<std::size_t>(rows > 0 ? rows : 0)), m_width(static_cast<std::size_t>(cols > 0 ? cols : 0) + 1) {
        const std::size_t cells = (m_rows + 1) * m_width;
        double* block = m_smallCells;
        if (cells > c_nSmallCells) {
            m_cells.reset(new double[cells]);
            block = m_cells.get();
        }
        std::fill(block, block + cells, 0.0);
        double** pointers = m_smallPointers;
        if (m_rows + 1 > c_nSmallRows) {
            m_pointers.reset(new double*[m_rows + 1]);
            pointers = m_pointers.get();
        }
        for (std::size_t i = 0; i <= m_rows; ++i) pointers[i] = block + i * m_width;
        m_rowPointers = pointers;
    }
    COneBasedArray(const COneBasedArray&) = delete;
    COneBasedArray& operator=(const COneBasedArray&) = delete;
    double** Get() { return m_rowPointers; }
    double* operator[](int i) { return m_rowPointers[static_cast<std::size_t>(i)]; }

private:
    static constexpr std::size_t c_nSmallCells = 9 * 9, c_nSmallRows = 9;
    std::size_t m_rows, m_width;
    double m_smallCells[c_nSmallCells];
    double* m_smallPointers[c_nSmallRows];
    std::unique_ptr<double[]> m_cells;
    std::unique_ptr<double*[]> m_pointers;
    double** m_rowPointers = nullptr;
};

// A 0-based array of n + 1 entries, in the object for small n.
template <class T>
class CSmallArray {
public:
    explicit CSmallArray(int n) : m_size(static_cast<std::size_t>(n > 0 ? n : 0) + 1) {
        if (m_size > c_nSmall) {
            m_large.reset(new T[m_size]);
            m_data = m_large.get();
        }
        std::fill(m_data, m_data + m_size, T());
    }
    CSmallArray(const CSmallArray&) = delete;
    CSmallArray& operator=(const CSmallArray&) = delete;
    T* data() { return m_data; }
    T& operator[](std::size_t i) { return m_data[i]; }

private:
    static constexpr std::size_t c_nSmall = 17;
    std::size_t m_size;
    T m_small[c_nSmall];
    std::unique_ptr<T[]> m_large;
    T* m_data = m_small;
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
    CSmallArray<double> w(n);
    COneBasedArray v(n, n);

    if (!CNrSvd::svdcmp(a.Get(), m, n, w.data(), v.Get())) return false;
    for (int j = 1; j <= n; ++j) w[static_cast<std::size_t>(j)] = std::ldexp(w[static_cast<std::size_t>(j)], exponent);

    // perm[j] is the 1-based index of the singular value that goes to place j.
    CSmallArray<int> perm(n);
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
