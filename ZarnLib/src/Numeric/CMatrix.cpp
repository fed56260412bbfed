#include "ZarnNumeric/CMatrix.h"

#include "ZarnNumeric/helpers/NumericError.h"

#include <algorithm>
#include <new>
#include <ostream>
#include <type_traits>
#include <utility>

namespace TELV {

namespace {

template <class T>
const char* Fn(const char* forDouble, const char* forFloat) {
    return std::is_same_v<T, double> ? forDouble : forFloat;
}

#define CMATRIX_FN(member) Fn<T>("TELV::CMatrix<double>::" member, "TELV::CMatrix<float>::" member)

// The offset of (row, col) in a rows x cols matrix; outside it, the message
// (filled with row, col, rows and cols) from the function.
std::size_t ElementOffset(std::size_t row, std::size_t col, std::size_t rows, std::size_t cols, const char* function,
                          const char* message) {
    if (row >= rows || col >= cols)
        ZARN_NUMERIC_THROW(function, CString(message).Arg(row).Arg(col).Arg(rows).Arg(cols));
    return row * cols + col;
}

}  // namespace

template <class T>
CMatrix<T>::CMatrix() : m_rows(0), m_cols(0), m_data(m_inline), m_capacity(kInline), m_inline{} {}

template <class T>
CMatrix<T>::CMatrix(std::size_t rows, std::size_t cols) : CMatrix() {
    Reshape(rows, cols);
}

template <class T>
CMatrix<T>::CMatrix(const CMatrix& src) : IMatrix<T>(src), m_rows(0), m_cols(0), m_data(m_inline), m_capacity(kInline), m_inline{} {
    Reshape(src.m_rows, src.m_cols);
    std::copy(src.m_data, src.m_data + src.m_rows * src.m_cols, m_data);
}

template <class T>
CMatrix<T>::CMatrix(CMatrix&& src) noexcept : IMatrix<T>(src), m_rows(0), m_cols(0), m_data(m_inline), m_capacity(kInline), m_inline{} {
    *this = std::move(src);
}

template <class T>
CMatrix<T>::~CMatrix() {
    Release();
}

template <class T>
void CMatrix<T>::Release() {
    if (m_data != m_inline) delete[] m_data;
    m_data = m_inline;
    m_capacity = kInline;
}

template <class T>
void CMatrix<T>::Resize(std::size_t count) {
    const std::size_t old = m_rows * m_cols;
    if (count <= m_capacity) {
        if (count > old) std::fill(m_data + old, m_data + count, T(0));
        return;
    }
    T* grown = new T[count];
    std::copy(m_data, m_data + old, grown);
    std::fill(grown + old, grown + count, T(0));
    Release();
    m_data = grown;
    m_capacity = count;
}

template <class T>
CMatrix<T>& CMatrix<T>::operator=(const CMatrix& src) {
    if (this != &src) {
        const std::size_t count = src.m_rows * src.m_cols;
        if (count > m_capacity) {
            T* grown = new T[count];
            Release();
            m_data = grown;
            m_capacity = count;
        }
        std::copy(src.m_data, src.m_data + count, m_data);
        m_rows = src.m_rows;
        m_cols = src.m_cols;
    }
    return *this;
}

template <class T>
CMatrix<T>& CMatrix<T>::operator=(CMatrix&& src) noexcept {
    if (this == &src) return *this;
    if (src.m_data != src.m_inline) {
        Release();
        m_data = src.m_data;
        m_capacity = src.m_capacity;
        src.m_data = src.m_inline;
        src.m_capacity = kInline;
    } else {
        // The source's elements live inside it: copy them (they fit here).
        std::copy(src.m_inline, src.m_inline + src.m_rows * src.m_cols, m_data);
    }
    m_rows = src.m_rows;
    m_cols = src.m_cols;
    src.m_rows = 0;
    src.m_cols = 0;
    return *this;
}

template <class T>
std::size_t CMatrix<T>::Rows() const {
    return m_rows;
}

template <class T>
std::size_t CMatrix<T>::Cols() const {
    return m_cols;
}

template <class T>
T& CMatrix<T>::operator()(std::size_t row, std::size_t col) {
    return m_data[ElementOffset(row, col, Rows(), Cols(), CMATRIX_FN("operator ()"),
                                "Index exceeds matrix bounds.Tried to access index (%1,%2) but Matrix size is %3-by-%4")];
}

template <class T>
T CMatrix<T>::operator()(std::size_t row, std::size_t col) const {
    return m_data[ElementOffset(row, col, Rows(), Cols(), CMATRIX_FN("operator ()"),
                                "Index exceeds matrix bounds. Tried to access index (%1,%2) but Matrix size is %3-by-%4")];
}

template <class T>
void CMatrix<T>::Reshape(std::size_t rows, std::size_t cols) {
    // rows * cols must not wrap around.
    if (cols != 0 && rows > static_cast<std::size_t>(-1) / cols) throw std::bad_array_new_length();
    Resize(rows * cols);
    m_rows = rows;
    m_cols = cols;
}

template <class T>
CMatrix<T> CMatrix<T>::GetCol(std::size_t col) const {
    const std::size_t n = Cols();
    if (col >= n)
        ZARN_NUMERIC_THROW(CMATRIX_FN("GetCol"),
                           CString("Index out of bounds. Tried to access Col %1 but matrix has only %2 Cols")
                               .Arg(col)
                               .Arg(n));
    const std::size_t rows = Rows();
    CMatrix result(rows, 1);
    for (std::size_t i = 0; i < rows; ++i) result.m_data[i] = m_data[i * n + col];
    return result;
}

template <class T>
CMatrix<T> CMatrix<T>::operator*(const IMatrix<T>& other) const {
    if (other.Rows() != Cols())
        ZARN_NUMERIC_THROW(CMATRIX_FN("operator *"), CString("Trying to multiply non-conform matrices."));
    CMatrix product(*this);
    product *= other;
    return product;
}

template <class T>
CMatrix<T> CMatrix<T>::GetWithoutCol(std::size_t k) const {
    const std::size_t rows = Rows();
    const std::size_t cols = Cols();
    CMatrix result(rows, cols == 0 ? 0 : cols - 1);
    // A k beyond the last column leaves one column too many, whose write
    // fails with the bounds error of the element access.
    for (std::size_t i = 0; i < rows; ++i) {
        std::size_t target = 0;
        for (std::size_t j = 0; j < cols; ++j)
            if (j != k) result(i, target++) = m_data[i * cols + j];
    }
    return result;
}

std::ostream& operator<<(std::ostream& os, const IMatrix<double>& m) {
    const std::size_t rows = m.Rows();
    const std::size_t cols = m.Cols();
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) {
            os.precision(12);
            os << m(i, j) << ' ';
        }
        os << std::endl;
    }
    return os;
}

template class CMatrix<double>;
template class CMatrix<float>;

}  // namespace TELV
