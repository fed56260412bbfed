/*
 * Builds assignment, comparison, arithmetic, transposition and concatenation on Rows, Cols,
 * Reshape and element access, which a concrete matrix such as CSymmMatrix overrides.
 * Multiplication, transposition and concatenation follow one order: take a Snapshot, call Reshape,
 * then write the elements from the snapshot. The order matters because Reshape may move or drop
 * elements. A concrete class can refuse a shape in Reshape, and its exception then ends the
 * operation before an element is written.
 */
#include "ZarnNumeric/IMatrix.h"

#include "ZarnNumeric/helpers/NumericError.h"

#include <string>
#include <type_traits>
#include <vector>

namespace TELV {

namespace {

// Function texts of the location records, one literal per element type.
template <class T>
const char* Fn(const char* forDouble, const char* forFloat) {
    return std::is_same_v<T, double> ? forDouble : forFloat;
}

// The pieces join as adjacent string literals, so member has to be a literal, and the element type
// must be called T where the macro is used.
#define IMATRIX_FN(member) Fn<T>("TELV::IMatrix<double>::" member, "TELV::IMatrix<float>::" member)

// Calls f(i, j) for every element of a rows x cols matrix, row by row.
template <class F>
void ForEachElement(std::size_t rows, std::size_t cols, F f) {
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) f(i, j);
}

// Row-major copy of every element, taken before a shape change.
template <class T>
std::vector<T> Snapshot(const IMatrix<T>& m) {
    const std::size_t rows = m.Rows();
    const std::size_t cols = m.Cols();
    std::vector<T> old(rows * cols);
    // Callers index the copy with the old column count, even after the matrix has taken its new
    // shape.
    ForEachElement(rows, cols, [&](std::size_t i, std::size_t j) { old[i * cols + j] = m(i, j); });
    return old;
}

// "Tried to <verb> %1-by-%2 and %3-by-%4 matrices" from the function unless
// both matrices have one shape.
template <class T>
void RequireSameShape(const IMatrix<T>& a, const IMatrix<T>& b, const char* function, const char* verb) {
    if (a.Rows() != b.Rows() || a.Cols() != b.Cols())
        ZARN_NUMERIC_THROW(function, CString(("Tried to " + std::string(verb) + " %1-by-%2 and %3-by-%4 matrices").c_str())
                                         .Arg(a.Rows())
                                         .Arg(a.Cols())
                                         .Arg(b.Rows())
                                         .Arg(b.Cols()));
}

}  // namespace

template <class T>
void IMatrix<T>::operator=(const IMatrix& src) {
    const std::size_t rows = src.Rows();
    const std::size_t cols = src.Cols();
    // Matching shapes skip Reshape, so the storage is kept and only the elements are overwritten.
    if (rows != Rows() || cols != Cols()) Reshape(rows, cols);
    IMatrix& self = *this;
    ForEachElement(rows, cols, [&](std::size_t i, std::size_t j) { self(i, j) = src(i, j); });
}

template <class T>
bool IMatrix<T>::operator==(const IMatrix& other) const {
    // The same object is equal to itself even if it holds a NaN; two separate matrices with a NaN
    // at the same place are not.
    if (this == &other) return true;
    const std::size_t rows = Rows();
    const std::size_t cols = Cols();
    if (rows != other.Rows() || cols != other.Cols()) return false;
    const IMatrix& self = *this;
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j)
            if (!(self(i, j) == other(i, j))) return false;
    return true;
}

template <class T>
IMatrix<T>& IMatrix<T>::operator*=(const IMatrix& other) {
    const std::size_t m = Rows();
    const std::size_t n = Cols();
    const std::size_t k = other.Rows();
    const std::size_t p = other.Cols();
    if (n != k)
        ZARN_NUMERIC_THROW(IMATRIX_FN("operator *="),
                           CString("Tried to multiply %1-by-%2 *= %3-by-%4 matrices")
                               .Arg(m)
                               .Arg(n)
                               .Arg(k)
                               .Arg(p));
    // Results overwrite elements that later sums still read, so the left factor has to come from a
    // copy.
    const std::vector<T> old = Snapshot(*this);
    Reshape(m, p);
    IMatrix& self = *this;
    // The general loop below reads other directly, which would mix new results into the sums when
    // it is this matrix.
    if (&other == this) {
        // Squaring in place: the right factor is the old matrix as well.
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t j = 0; j < p; ++j) {
                T sum = 0;
                // With the rows 1 2 and 3 4, element (0, 0) is 1 * 1 + 3 * 2 = 7.
                for (std::size_t r = 0; r < k; ++r) sum += old[r * p + j] * old[i * n + r];
                self(i, j) = sum;
            }
        return *this;
    }
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < p; ++j) {
            T sum = 0;
            for (std::size_t r = 0; r < k; ++r) sum += other(r, j) * old[i * n + r];
            self(i, j) = sum;
        }
    return *this;
}

template <class T>
IMatrix<T>& IMatrix<T>::operator*=(const T& factor) {
    const std::size_t rows = Rows();
    const std::size_t cols = Cols();
    IMatrix& self = *this;
    ForEachElement(rows, cols, [&](std::size_t i, std::size_t j) { self(i, j) *= factor; });
    return *this;
}

template <class T>
IMatrix<T>& IMatrix<T>::operator+=(const IMatrix& other) {
    RequireSameShape(*this, other, IMATRIX_FN("operator +="), "add");
    IMatrix& self = *this;
    // Each element depends only on its own position, so adding a matrix to itself works and
    // doubles it.
    ForEachElement(Rows(), Cols(), [&](std::size_t i, std::size_t j) { self(i, j) = self(i, j) + other(i, j); });
    return *this;
}

template <class T>
IMatrix<T>& IMatrix<T>::operator+=(const T& value) {
    const std::size_t rows = Rows();
    const std::size_t cols = Cols();
    IMatrix& self = *this;
    ForEachElement(rows, cols, [&](std::size_t i, std::size_t j) { self(i, j) += value; });
    return *this;
}

template <class T>
void IMatrix<T>::Transpose() {
    const std::size_t m = Rows();
    const std::size_t n = Cols();
    const std::vector<T> old = Snapshot(*this);
    Reshape(n, m);
    IMatrix& self = *this;
    // n is the old column count: a 2 x 3 matrix 1 2 3 4 5 6 becomes 3 x 2, and its element (2, 0)
    // is old[0 * 3 + 2] = 3.
    ForEachElement(n, m, [&](std::size_t i, std::size_t j) { self(i, j) = old[j * n + i]; });
}

template <class T>
IMatrix<T>& IMatrix<T>::operator-=(const IMatrix& other) {
    RequireSameShape(*this, other, IMATRIX_FN("operator -="), "subtract");
    IMatrix& self = *this;
    ForEachElement(Rows(), Cols(), [&](std::size_t i, std::size_t j) { self(i, j) = self(i, j) - other(i, j); });
    return *this;
}

template <class T>
void IMatrix<T>::AddRows(const IMatrix& other) {
    const std::size_t m = Rows();
    const std::size_t n = Cols();
    if (other.Cols() != n)
        ZARN_NUMERIC_THROW(IMATRIX_FN("AddRows"),
                           CString("Tried to concatenate %1-dim rows to %2-dim rows")
                               .Arg(other.Cols())
                               .Arg(n));
    // Read before Reshape, since other may be this matrix and its row count would then change.
    const std::size_t extra = other.Rows();
    const std::vector<T> old = Snapshot(*this);
    Reshape(m + extra, n);
    IMatrix& self = *this;
    ForEachElement(m, n, [&](std::size_t i, std::size_t j) { self(i, j) = old[i * n + j]; });
    // Runs after the old rows are restored: if other is this matrix, it reads rows 0 .. m - 1 here
    // and appends a duplicate of them.
    ForEachElement(extra, n, [&](std::size_t i, std::size_t j) { self(m + i, j) = other(i, j); });
}

template <class T>
void IMatrix<T>::AddCols(const IMatrix& other) {
    const std::size_t m = Rows();
    const std::size_t n = Cols();
    if (other.Rows() != m)
        ZARN_NUMERIC_THROW(IMATRIX_FN("AddCols"),
                           CString("Tried to concatenate %1-dim Cols to %2-dim Cols")
                               .Arg(other.Rows())
                               .Arg(m));
    const std::size_t extra = other.Cols();
    const std::vector<T> old = Snapshot(*this);
    Reshape(m, n + extra);
    IMatrix& self = *this;
    // old keeps the former width n, not n + extra. Restoring first also lets the next step append
    // a matrix to itself.
    ForEachElement(m, n, [&](std::size_t i, std::size_t j) { self(i, j) = old[i * n + j]; });
    ForEachElement(m, extra, [&](std::size_t i, std::size_t j) { self(i, n + j) = other(i, j); });
}

// The member templates are defined in this source file, so another element type needs its own
// instantiation here before it can be linked.
template class IMatrix<double>;
template class IMatrix<float>;

}  // namespace TELV
